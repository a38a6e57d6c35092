/* For the configuration-file tests: a scratch directory, the content of a
 * record as plain values, and what Python's configparser reads from the
 * same files. */
#ifndef CFGFILE_TEST_H
#define CFGFILE_TEST_H

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_cfgfile.h"

/* Sections in file order, each with its entries in file order. */
struct cfg_content {
	using entries = std::vector<std::pair<std::string, std::string>>;
	using section_list = std::vector<std::pair<std::string, entries>>;

	cfg_content() = default;
	cfg_content(section_list s) : sections(std::move(s)) {}

	section_list sections;
	std::string refused; /* configparser's error class, if it refused the file */

	bool operator==(const cfg_content &o) const
	{
		return sections == o.sections && refused == o.refused;
	}
};

std::ostream &operator<<(std::ostream &os, const cfg_content &c);

/* What the record holds, through the query calls. */
cfg_content content_of(struct ovx_cfgfile *cfg);

/* A record built through the editing calls; every call must succeed. */
struct ovx_cfgfile *record_of(const cfg_content &c, int flags = 0);

/* What configparser reads from each file, with `comment` as the comment
 * character. With `own_read` configparser opens the files itself (every
 * line end Python knows), else only "\n" ends a line. */
std::vector<cfg_content> configparser_view(char comment, const std::vector<std::string> &files,
					   bool own_read = false);

/* The content with every backslash before `comment` in a value taken
 * away: configparser knows no escapes, the loader does. */
cfg_content unescaped(cfg_content c, char comment);

/* A directory of its own under $TMPDIR (or /tmp), removed with its files. */
class ScratchDir {
public:
	ScratchDir();
	~ScratchDir();
	ScratchDir(const ScratchDir &) = delete;
	ScratchDir &operator=(const ScratchDir &) = delete;

	/* Path of a file in the directory. */
	std::string path(const std::string &name) const { return dir_ + "/" + name; }
	/* Writes the bytes to a file of the directory; returns its path. */
	std::string write(const std::string &name, const std::string &bytes) const;
	static std::string read(const std::string &path);

private:
	std::string dir_;
};

#endif
