/* The record behind struct ovx_cfgfile and what the loader shares with the
 * editing calls. Process heap only. */
#ifndef CFGFILE_PRIVATE_H
#define CFGFILE_PRIVATE_H

#include "ovx_cfgfile.h"

struct ovx_cfgfile_section {
	char name[OVX_CFG_NAME_LEN];
	int num_entries;
	int allocated_entries;
	struct ovx_cfgfile_entry *entries; /* null until the first entry of a grown array */
};

struct ovx_cfgfile {
	int flags;
	int num_sections;
	int allocated_sections;
	struct ovx_cfgfile_section *sections;
	/* Escaped in values on save: the loader's, or ';' for a new record. */
	char comment_char;
};

namespace ovx::cfgfile {

/* The longest line the loader takes, its newline not counted. */
constexpr int MAX_LINE = 322;

/* Appends without checking the name: 0 or -ENOMEM. */
int append_section(struct ovx_cfgfile *cfg, const char *name);
/* Appends to a section without checking names or duplicates: 0 or -ENOMEM. */
int append_entry(struct ovx_cfgfile_section *sect, const char *name, const char *value);

/* White space as the C locale sees it. */
inline bool is_space(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace ovx::cfgfile

#endif /* CFGFILE_PRIVATE_H */
