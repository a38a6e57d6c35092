/* Collects what the framework logs while a test case runs. */
#ifndef TEST_LOG_CAPTURE_H
#define TEST_LOG_CAPTURE_H

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "ovx_log.h"

/*
 * Sends the log to memory for the lifetime of the object, at the global
 * level given (KEEP_LEVEL: the level as it is), and restores the stream and
 * the global level afterwards.
 */
class LogCapture {
public:
	static constexpr uint32_t KEEP_LEVEL = 0;

	explicit LogCapture(uint32_t global_level = OVX_LOG_DEBUG)
		: saved_level_(ovx_log_get_global_level())
	{
		stream_ = open_memstream(&buf_, &len_);
		ovx_openlog_stream(stream_);
		if (global_level != KEEP_LEVEL)
			ovx_log_set_global_level(global_level);
	}
	~LogCapture()
	{
		ovx_log_set_global_level(saved_level_);
		ovx_openlog_stream(nullptr);
		fclose(stream_);
		free(buf_);
	}
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	/* Safe while other threads log: the stream's lock covers the copy. */
	std::string text()
	{
		flockfile(stream_);
		fflush_unlocked(stream_);
		std::string s(buf_, len_);
		funlockfile(stream_);
		return s;
	}
	bool has(const std::string &line) { return text().find(line) != std::string::npos; }
	FILE *stream() { return stream_; }

private:
	uint32_t saved_level_;
	FILE *stream_;
	char *buf_ = nullptr;
	size_t len_ = 0;
};

#endif
