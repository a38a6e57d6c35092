#pragma once
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "ovx_log.h"

/* Sends the log to memory for the lifetime of the object and restores the
 * stream and the global level afterwards. */
class LogCapture {
public:
	LogCapture() : level_(ovx_log_get_global_level())
	{
		f_ = open_memstream(&buf_, &len_);
		ovx_openlog_stream(f_);
	}
	~LogCapture()
	{
		ovx_openlog_stream(nullptr);
		ovx_log_set_global_level(level_);
		fclose(f_);
		free(buf_);
	}
	std::string text()
	{
		fflush(f_);
		return std::string(buf_, len_);
	}
	FILE *stream() { return f_; }

private:
	uint32_t level_;
	FILE *f_;
	char *buf_ = nullptr;
	size_t len_ = 0;
};
