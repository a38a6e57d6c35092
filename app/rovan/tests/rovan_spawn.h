/*
 * Runs the rovan program as a child process and collects what it prints
 * (standard output and error together). Optionally sends a signal once a
 * given text has appeared.
 */
#ifndef ROVAN_SPAWN_H
#define ROVAN_SPAWN_H

#include <string>
#include <vector>

struct rovan_run_result {
	int exit_code = -1; /* -1 when killed by a signal or timed out */
	bool timed_out = false;
	std::string output;
};

struct rovan_run_options {
	int timeout_s = 60;
	std::string signal_after; /* send `signum` once this text shows */
	int signum = 0;
};

/* argv excludes the program itself. */
rovan_run_result rovan_spawn(const std::vector<std::string> &args, const rovan_run_options &opt = {});

/* A file prefix no other process uses. */
std::string rovan_unique_prefix(const char *tag);

#endif
