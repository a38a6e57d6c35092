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
	int term_signal = 0; /* the signal that ended it, else 0 */
	bool timed_out = false;
	std::string output;
};

struct rovan_run_options {
	int timeout_s = 60;
	std::string signal_after; /* send `signum` once this text shows */
	int signum = 0;
	/* Standard output is a pipe of its own whose reader goes away after
	 * this many lines, as "| head -n N" does (-1: output and error share
	 * one pipe that is read to the end). */
	int head_lines = -1;
	std::string head_until; /* the same, once this text has shown */
	/* SIGTERM this long after the reader went, to a child still running
	 * (it may have written everything before the reader went). */
	int term_after_s = 0;
	std::vector<std::string> env; /* "NAME=value", set in the child */
	int uid = -1;                 /* user (and group) id the child runs as */
};

/* argv excludes the program itself. */
rovan_run_result rovan_spawn(const std::vector<std::string> &args, const rovan_run_options &opt = {});

/* rovan running as a child while the test talks to it: its output is
 * collected by a thread of its own, every wait is bounded, and a child
 * still running when the record goes is killed. */
class rovan_child {
public:
	rovan_child() = default;
	~rovan_child();
	rovan_child(const rovan_child &) = delete;
	rovan_child &operator=(const rovan_child &) = delete;

	bool start(const std::vector<std::string> &args);
	int pid() const { return pid_; }
	bool running();
	/* Waits until text appears in the output (counting from `from`). */
	bool wait_output(const std::string &text, int timeout_ms, size_t from = 0);
	std::string output();
	void signal(int signum);
	/* Waits for the exit; kills the child and reports a time-out when it
	 * outlives the bound. */
	rovan_run_result wait_exit(int timeout_ms);

private:
	void reader();
	int pid_ = -1;
	int out_ = -1;
	bool reaped_ = false;
	int status_ = 0;
	struct shared;
	shared *sh_ = nullptr;
};

/* A file prefix no other process uses. */
std::string rovan_unique_prefix(const char *tag);

#endif
