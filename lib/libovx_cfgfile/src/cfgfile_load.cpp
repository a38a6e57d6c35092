/* Loading a configuration file line by line. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <utility>

#include "cfgfile_private.h"

using namespace ovx::cfgfile;

namespace {

/* Room for the longest line, its newline and the terminator. */
constexpr int LINE_BUF = MAX_LINE + 2;

bool allowed_comment_char(char c)
{
	return c != '\0' && strchr("!#%;@", c) != nullptr;
}

/* Closes the file when loading ends, and frees the record unless kept. */
struct load_state {
	FILE *f;
	struct ovx_cfgfile *cfg;
	~load_state()
	{
		fclose(f);
		ovx_cfgfile_close(cfg);
	}
	struct ovx_cfgfile *keep() { return std::exchange(cfg, nullptr); }
};

constexpr int END_OF_FILE = -1;
constexpr int LINE_TOO_LONG = -2;

/* Reads one line without its line end into buf: its length, END_OF_FILE at
 * the end of the file, LINE_TOO_LONG for a line too long (the rest of it is
 * left unread). A line ends at "\n", "\r\n" or a lone "\r", as in files
 * written on any system. */
int read_line(FILE *f, char *buf)
{
	int n = 0;
	int c;
	while ((c = getc(f)) != EOF && c != '\n') {
		if (c == '\r') {
			const int next = getc(f);
			if (next != '\n' && next != EOF)
				ungetc(next, f);
			break;
		}
		if (n == MAX_LINE)
			return LINE_TOO_LONG;
		buf[n++] = (char)c;
	}
	buf[n] = '\0';
	return c == EOF && n == 0 ? END_OF_FILE : n;
}

/* Strips white space at both ends in place; returns the new start. */
char *strip(char *s)
{
	while (is_space(*s))
		s++;
	size_t n = strlen(s);
	while (n > 0 && is_space(s[n - 1]))
		s[--n] = '\0';
	return s;
}

/* The line ends at its first comment character unless a backslash keeps
 * it; only the first one is looked at. */
void cut_comment(char *line, char comment)
{
	char *p = strchr(line, comment);
	if (p != nullptr && (p == line || p[-1] != '\\'))
		*p = '\0';
}

/* Drops the backslash of every escaped comment character. */
void unescape(char *value, char comment)
{
	char *out = value;
	for (const char *in = value; *in != '\0'; in++) {
		if (in[0] == '\\' && in[1] == comment)
			continue;
		*out++ = *in;
	}
	*out = '\0';
}

/* Where the loader puts the entries it reads. */
struct section_cursor {
	struct ovx_cfgfile *cfg;
	int current = -1; /* the section entries go to; -1 before any */
	/* The record's own "GLOBAL" section still waits for its heading. */
	bool global_heading_due = false;
};

/* A heading: a new section, or the record's "GLOBAL" section again for the
 * first "[GLOBAL]" of the file, which is how a saved record writes it; a
 * new one would grow the record by a section on every save and load. */
int open_section(section_cursor *cur, const char *name)
{
	if (cur->global_heading_due && strncmp(name, "GLOBAL", OVX_CFG_NAME_LEN) == 0) {
		cur->global_heading_due = false;
		cur->current = 0;
		return 0;
	}
	/* Out of memory fails the load: skipping the heading would put its
	 * entries into the section before it. */
	if (append_section(cur->cfg, name) < 0)
		return -1;
	cur->current = cur->cfg->num_sections - 1;
	return 0;
}

/* 0 for a line taken or ignored, -1 to fail the load. */
int parse_line(section_cursor *cur, char *buf, int lineno, char comment)
{
	struct ovx_cfgfile *cfg = cur->cfg;
	cut_comment(buf, comment);
	char *line = strip(buf);
	if (line[0] == '[') {
		char *end = strchr(line, ']');
		if (end == nullptr) {
			printf("Error line %d - no terminating ']'character found\n", lineno);
			return -1;
		}
		*end = '\0';
		return open_section(cur, strip(line + 1));
	}
	char *eq = strchr(line, '=');
	if (eq == nullptr)
		return 0;
	*eq = '\0';
	char *name = strip(line);
	char *value = strip(eq + 1);
	unescape(value, comment);
	if (value[0] == '\0' && (cfg->flags & OVX_CFGFILE_FLAG_EMPTY_VALUES) == 0) {
		printf("Error at line %d - cannot use empty values\n", lineno);
		return -1;
	}
	if (cur->current < 0)
		return -1;
	/* Out of memory fails the load rather than losing the entry. */
	return append_entry(&cfg->sections[cur->current], name, value) < 0 ? -1 : 0;
}

} // namespace

struct ovx_cfgfile *ovx_cfgfile_load(const char *filename, int flags)
{
	struct ovx_cfgfile_params params = {OVX_CFGFILE_DEFAULT_COMMENT_CHARACTER};
	return ovx_cfgfile_load_with_params(filename, flags, &params);
}

struct ovx_cfgfile *ovx_cfgfile_load_with_params(const char *filename, int flags,
						 const struct ovx_cfgfile_params *params)
{
	if (params == nullptr) {
		printf("Error - missing cfgfile parameters\n");
		return nullptr;
	}
	if (!allowed_comment_char(params->comment_char)) {
		printf("Error - invalid comment characters %c\n", params->comment_char);
		return nullptr;
	}
	if (filename == nullptr)
		return nullptr;
	FILE *f = fopen(filename, "r");
	if (f == nullptr)
		return nullptr;
	load_state st{f, ovx_cfgfile_create(flags)};
	if (st.cfg == nullptr)
		return nullptr;
	st.cfg->comment_char = params->comment_char;
	section_cursor cur{st.cfg};
	if ((flags & OVX_CFGFILE_FLAG_GLOBAL_SECTION) != 0) {
		cur.current = 0;
		cur.global_heading_due = true;
	}

	char buf[LINE_BUF];
	for (int lineno = 1;; lineno++) {
		const int n = read_line(f, buf);
		if (n == END_OF_FILE)
			break;
		if (n == LINE_TOO_LONG) {
			printf("Error line %d - no \\n found on string. Check if line too long\n",
			       lineno);
			return nullptr;
		}
		if (parse_line(&cur, buf, lineno, params->comment_char) < 0)
			return nullptr;
	}
	/* A read error (a directory, an I/O failure) is not the end of the
	 * file: the record would be cut short. */
	if (ferror(f))
		return nullptr;
	return st.keep();
}
