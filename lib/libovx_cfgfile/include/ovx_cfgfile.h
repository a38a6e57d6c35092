/*
 * Configuration files: named sections of name=value entries, read into
 * memory in file order, queried by section and entry name or by section
 * index, changed and written back.
 *
 *   ; a comment: from the comment character to the end of the line
 *   [section]
 *   name = value      ; white space around names and values is dropped
 *   path = a\;b       ; a backslash keeps the comment character: "a;b"
 *
 * Lines end at "\n", "\r\n" or a lone "\r". A file may repeat a heading:
 * the record then holds two sections of that name, and lookups by name see
 * the first. Names keep 63 characters and
 * values 255. Errors of loading and of set_entry are printed on standard
 * output. A record is used by one thread at a time.
 */
#ifndef OVX_CFGFILE_H
#define OVX_CFGFILE_H

#include <stddef.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

#define OVX_CFG_NAME_LEN 64
#define OVX_CFG_VALUE_LEN 256

/* A record made with it starts with a section named "GLOBAL", which takes
 * the entries before the first heading of a file and those under the
 * file's first "[GLOBAL]" heading (the one a saved record writes). */
#define OVX_CFGFILE_FLAG_GLOBAL_SECTION 1
/* Entries may have empty values. */
#define OVX_CFGFILE_FLAG_EMPTY_VALUES 2

#define OVX_CFGFILE_DEFAULT_COMMENT_CHARACTER ';'

struct ovx_cfgfile;

struct ovx_cfgfile_entry {
	char name[OVX_CFG_NAME_LEN];
	char value[OVX_CFG_VALUE_LEN];
};

struct ovx_cfgfile_params {
	char comment_char; /* '!', '#', '%', ';' or '@' */
};

/* An empty record, or null when memory runs out. */
struct ovx_cfgfile *ovx_cfgfile_create(int flags);

/* ovx_cfgfile_load_with_params() with ';' as the comment character. */
struct ovx_cfgfile *ovx_cfgfile_load(const char *filename, int flags);

/*
 * The file's record, or null: for null parameters or another comment
 * character (printed), a file that cannot be opened or read, a line longer
 * than 322 characters, a heading without ']', an empty value without
 * OVX_CFGFILE_FLAG_EMPTY_VALUES (printed with the line number), an entry
 * before any heading without OVX_CFGFILE_FLAG_GLOBAL_SECTION, or when
 * memory runs out.
 */
struct ovx_cfgfile *ovx_cfgfile_load_with_params(const char *filename, int flags,
						 const struct ovx_cfgfile_params *params);

/*
 * Names may not hold '\n', '\r', '=', '[', ']' or the record's comment
 * character, values no '\n' or '\r': they would not read back as written.
 * The editing calls leave the record as it was when they fail.
 */

/* 0; -EINVAL for a null argument or a name refused above; -ENOMEM. */
int ovx_cfgfile_add_section(struct ovx_cfgfile *cfg, const char *sectionname);

/* Appends an entry to the first section of that name: 0; -EINVAL for a
 * null argument, a refused name or value, or no such section; -EEXIST when
 * the section has an entry of that name; -ENOMEM. */
int ovx_cfgfile_add_entry(struct ovx_cfgfile *cfg, const char *sectionname,
			  const char *entryname, const char *entryvalue);

/* Replaces the value (null: empty) of an existing entry of the first
 * section of that name: 0, else -EINVAL (a missing entry is printed). */
int ovx_cfgfile_set_entry(struct ovx_cfgfile *cfg, const char *sectionname,
			  const char *entryname, const char *entryvalue);

/*
 * Writes the record to the file, created or truncated: "[name]" lines and
 * "name=value" lines, the comment character in values written as
 * backslash and comment character (the record's: the one it was loaded
 * with, ';' for a record made by ovx_cfgfile_create). 0; -1 when a write
 * failed; -EINVAL for a null argument, a file that cannot be created, or a
 * line that would be too long for the loader (the file is not touched).
 */
int ovx_cfgfile_save(struct ovx_cfgfile *cfg, const char *filename);

/* 0 after freeing the record; -1 for null. */
int ovx_cfgfile_close(struct ovx_cfgfile *cfg);

/* Sections whose name begins with the first `length` characters of
 * sec_name. */
int ovx_cfgfile_num_sections(struct ovx_cfgfile *cfg, const char *sec_name, size_t length);

/* Copies up to max_sections names, in file order, into buffers of
 * OVX_CFG_NAME_LEN bytes; returns how many. */
int ovx_cfgfile_sections(struct ovx_cfgfile *cfg, char *sections[], int max_sections);

/* 1 or 0. */
int ovx_cfgfile_has_section(struct ovx_cfgfile *cfg, const char *sectionname);

/* Entries of the first section of that name; -1 when there is none. */
int ovx_cfgfile_section_num_entries(struct ovx_cfgfile *cfg, const char *sectionname);

/* Entries of section `index`, whose name goes to `sectionname`
 * (OVX_CFG_NAME_LEN bytes); -1 for an index out of range. */
int ovx_cfgfile_section_num_entries_by_index(struct ovx_cfgfile *cfg, char *sectionname,
					     int index);

/* Copies up to max_entries entries of the first section of that name;
 * returns how many (0 for a maximum of 0 or less), -1 when there is none. */
int ovx_cfgfile_section_entries(struct ovx_cfgfile *cfg, const char *sectionname,
				struct ovx_cfgfile_entry *entries, int max_entries);

/* As above for section `index`, whose name goes to `sectionname`; -1 for
 * an index out of range. */
int ovx_cfgfile_section_entries_by_index(struct ovx_cfgfile *cfg, int index, char *sectionname,
					 struct ovx_cfgfile_entry *entries, int max_entries);

/* The value inside the record (valid until the record changes or is
 * closed), or null. */
const char *ovx_cfgfile_get_entry(struct ovx_cfgfile *cfg, const char *sectionname,
				  const char *entryname);

/* 1 or 0. */
int ovx_cfgfile_has_entry(struct ovx_cfgfile *cfg, const char *sectionname,
			  const char *entryname);

OVX_EXTERN_C_END

#endif /* OVX_CFGFILE_H */
