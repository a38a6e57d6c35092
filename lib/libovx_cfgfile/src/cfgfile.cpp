/* Configuration records: creation, editing, queries and saving. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cfgfile_private.h"

namespace ovx::cfgfile {

namespace {

// ovx_cfgfile_create() allocates eight section slots and gives each one an array of ENTRIES_STEP
// entries, so a small record needs no reallocation while it is filled.
constexpr int SECTIONS_FIRST = 8;
constexpr int SECTIONS_STEP = 8;
constexpr int ENTRIES_STEP = 16;

/* Copies at most size - 1 characters and terminates. */
void copy_text(char *dst, const char *src, size_t size)
{
	// snprintf terminates even when it cuts, so a 70-character name is stored as its first 63
	// characters.
	snprintf(dst, size, "%s", src);
}

bool same_name(const char *a, const char *b)
{
	return strncmp(a, b, OVX_CFG_NAME_LEN) == 0;
}

struct ovx_cfgfile_section *find_section(struct ovx_cfgfile *cfg, const char *name)
{
	// Only the first num_sections slots are in use; the allocated ones after them hold no section
	// yet. The scan runs in file order, so the first of several sections with one name wins.
	for (int i = 0; i < cfg->num_sections; i++)
		if (same_name(cfg->sections[i].name, name))
			return &cfg->sections[i];
	return nullptr;
}

struct ovx_cfgfile_entry *find_entry(struct ovx_cfgfile_section *sect, const char *name)
{
	for (int i = 0; i < sect->num_entries; i++)
		if (same_name(sect->entries[i].name, name))
			return &sect->entries[i];
	return nullptr;
}

/* Text that a saved file gives back as it stands: no line breaks, and in
 * a name nothing the loader takes for a heading, a separator or a comment. */
bool valid_value(const char *value)
{
	return strpbrk(value, "\n\r") == nullptr;
}

bool valid_name(const struct ovx_cfgfile *cfg, const char *name)
{
	// The comment character must not be '\0' here: strchr would then find the terminator and every
	// name would be refused. Creation sets ';' and the loader stores only characters from its own
	// list.
	return strpbrk(name, "\n\r=[]") == nullptr && strchr(name, cfg->comment_char) == nullptr;
}

/* The characters a value takes in a saved file. */
size_t escaped_length(const char *value, char comment)
{
	size_t n = strlen(value);
	// The step past each match keeps the search from finding the same character forever. With ';'
	// as the comment character, "a;b;c" has 5 characters and counts as 7.
	for (const char *p = value; (p = strchr(p, comment)) != nullptr; p++)
		n++;
	return n;
}

// Checks each entry as it will be written: name, '=' and escaped value within MAX_LINE. The
// longest name and value take 63 + 1 + 255 = 319 characters, so three escapes still fit in 322 and
// a fourth does not. Headings need no check, as a name of 63 characters plus brackets stays far
// below the limit.
bool lines_fit(const struct ovx_cfgfile *cfg)
{
	for (int i = 0; i < cfg->num_sections; i++) {
		const struct ovx_cfgfile_section &s = cfg->sections[i];
		for (int j = 0; j < s.num_entries; j++)
			if (strlen(s.entries[j].name) + 1 +
				    escaped_length(s.entries[j].value, cfg->comment_char) >
			    (size_t)MAX_LINE)
				return false;
	}
	return true;
}

/* The value with a backslash before every comment character, which the
 * loader takes away again. */
void write_value(FILE *f, const char *value, char comment)
{
	for (const char *p = value; *p != '\0'; p++) {
		if (*p == comment)
			fputc('\\', f);
		fputc(*p, f);
	}
}

} // namespace

namespace {

/* Grows an array to `want` records, the new ones zeroed; false (nothing
 * changed) when memory runs out. */
template <class T> bool grow(T *&array, int &allocated, int want)
{
	// On failure realloc leaves the old block alone and `array` still owns it. On success the
	// block may have moved, so earlier pointers into the array are no longer valid. `want` must be
	// greater than `allocated`.
	auto *a = static_cast<T *>(realloc(array, (size_t)want * sizeof(T)));
	if (a == nullptr)
		return false;
	// Zeroed section slots have a null entry array with a capacity of 0, which append_entry()
	// grows from and ovx_cfgfile_close() can pass to free().
	memset(&a[allocated], 0, (size_t)(want - allocated) * sizeof(T));
	array = a;
	allocated = want;
	return true;
}

/* The section array doubles: a file of many sections loads in linear
 * time. */
int more_sections(int allocated)
{
	return allocated < SECTIONS_STEP ? SECTIONS_STEP : allocated * 2;
}

/* An entry array starts at one record and doubles up to ENTRIES_STEP, then
 * grows by ENTRIES_STEP: entry records are large, and a file of many small
 * sections must not cost a full batch per section. */
int more_entries(int allocated)
{
	// From nothing the capacity runs 1, 2, 4, 8, 16, 32, 48; a section that starts with 16 entries
	// goes straight to 32.
	if (allocated == 0)
		return 1;
	return allocated < ENTRIES_STEP ? allocated * 2 : allocated + ENTRIES_STEP;
}

} // namespace

int append_section(struct ovx_cfgfile *cfg, const char *name)
{
	/* Sections added by growth get their entry array with their first
	 * entry. */
	if (cfg->num_sections == cfg->allocated_sections &&
	    !grow(cfg->sections, cfg->allocated_sections, more_sections(cfg->allocated_sections)))
		return -ENOMEM;
	// Taken only after the growth above, which may have moved the section array.
	struct ovx_cfgfile_section &s = cfg->sections[cfg->num_sections];
	copy_text(s.name, name, sizeof(s.name));
	// The slot's entry array is left as it is, so a slot prepared at creation keeps its capacity.
	s.num_entries = 0;
	cfg->num_sections++;
	return 0;
}

int append_entry(struct ovx_cfgfile_section *sect, const char *name, const char *value)
{
	if (sect->num_entries == sect->allocated_entries &&
	    !grow(sect->entries, sect->allocated_entries, more_entries(sect->allocated_entries)))
		return -ENOMEM;
	struct ovx_cfgfile_entry &e = sect->entries[sect->num_entries];
	copy_text(e.name, name, sizeof(e.name));
	copy_text(e.value, value, sizeof(e.value));
	// Counted last, so a failed growth returns with the section unchanged.
	sect->num_entries++;
	return 0;
}

} // namespace ovx::cfgfile

using namespace ovx::cfgfile;

struct ovx_cfgfile *ovx_cfgfile_create(int flags)
{
	// The zeroed record and slots matter for the error paths below: ovx_cfgfile_close() may meet
	// slots whose entry array was never allocated.
	auto *cfg = static_cast<struct ovx_cfgfile *>(calloc(1, sizeof(struct ovx_cfgfile)));
	if (cfg == nullptr)
		return nullptr;
	cfg->flags = flags;
	cfg->comment_char = OVX_CFGFILE_DEFAULT_COMMENT_CHARACTER;
	cfg->sections = static_cast<struct ovx_cfgfile_section *>(
		calloc(SECTIONS_FIRST, sizeof(struct ovx_cfgfile_section)));
	if (cfg->sections == nullptr) {
		free(cfg);
		return nullptr;
	}
	// Set before the loop so that ovx_cfgfile_close() visits all slots if an allocation fails
	// halfway.
	cfg->allocated_sections = SECTIONS_FIRST;
	for (int i = 0; i < SECTIONS_FIRST; i++) {
		struct ovx_cfgfile_section &s = cfg->sections[i];
		s.entries = static_cast<struct ovx_cfgfile_entry *>(
			calloc(ENTRIES_STEP, sizeof(struct ovx_cfgfile_entry)));
		if (s.entries == nullptr) {
			ovx_cfgfile_close(cfg);
			return nullptr;
		}
		s.allocated_entries = ENTRIES_STEP;
	}
	// "GLOBAL" becomes section 0, the index the loader uses for entries before the first heading.
	if ((flags & OVX_CFGFILE_FLAG_GLOBAL_SECTION) != 0 && append_section(cfg, "GLOBAL") < 0) {
		ovx_cfgfile_close(cfg);
		return nullptr;
	}
	return cfg;
}

// Names are not checked for duplicates. A second section of the same name is appended, but calls
// that take a section name keep reaching the first; the later one is reached by index.
int ovx_cfgfile_add_section(struct ovx_cfgfile *cfg, const char *sectionname)
{
	if (cfg == nullptr || sectionname == nullptr || !valid_name(cfg, sectionname))
		return -EINVAL;
	return append_section(cfg, sectionname);
}

int ovx_cfgfile_add_entry(struct ovx_cfgfile *cfg, const char *sectionname,
			  const char *entryname, const char *entryvalue)
{
	if (cfg == nullptr || sectionname == nullptr || entryname == nullptr ||
	    entryvalue == nullptr || !valid_name(cfg, entryname) || !valid_value(entryvalue))
		return -EINVAL;
	// The section name needs no check of its own, as it must match a section already in the
	// record.
	struct ovx_cfgfile_section *sect = find_section(cfg, sectionname);
	if (sect == nullptr)
		return -EINVAL;
	if (find_entry(sect, entryname) != nullptr)
		return -EEXIST;
	return append_entry(sect, entryname, entryvalue);
}

int ovx_cfgfile_set_entry(struct ovx_cfgfile *cfg, const char *sectionname,
			  const char *entryname, const char *entryvalue)
{
	if (cfg == nullptr || sectionname == nullptr || entryname == nullptr)
		return -EINVAL;
	if (entryvalue == nullptr)
		entryvalue = "";
	if (!valid_value(entryvalue))
		return -EINVAL;
	struct ovx_cfgfile_section *sect = find_section(cfg, sectionname);
	if (sect == nullptr)
		return -EINVAL;
	for (int i = 0; i < sect->num_entries; i++) {
		if (strcmp(sect->entries[i].name, entryname) == 0) {
			// Overwritten in place without allocation, so a pointer from ovx_cfgfile_get_entry()
			// to this value stays valid and shows the new text.
			copy_text(sect->entries[i].value, entryvalue, OVX_CFG_VALUE_LEN);
			return 0;
		}
	}
	printf("Error - entry name doesn't exist\n");
	return -EINVAL;
}

int ovx_cfgfile_save(struct ovx_cfgfile *cfg, const char *filename)
{
	// The length check has to come before fopen, because mode "w" empties an existing file at
	// once.
	if (cfg == nullptr || filename == nullptr || !lines_fit(cfg))
		return -EINVAL;
	FILE *f = fopen(filename, "w");
	if (f == nullptr)
		return -EINVAL;
	for (int i = 0; i < cfg->num_sections; i++) {
		const struct ovx_cfgfile_section &s = cfg->sections[i];
		fprintf(f, "[%s]\n", s.name);
		for (int j = 0; j < s.num_entries; j++) {
			fprintf(f, "%s=", s.entries[j].name);
			write_value(f, s.entries[j].value, cfg->comment_char);
			fputc('\n', f);
		}
	}
	/* A write that failed before the last flush leaves only the error
	 * flag behind. */
	const bool failed = ferror(f) != 0;
	// fclose comes first in the condition so that the file is closed even after a failed write. It
	// also flushes the remaining buffer, so a full disk may show up only here.
	return fclose(f) != 0 || failed ? -1 : 0;
}

int ovx_cfgfile_close(struct ovx_cfgfile *cfg)
{
	if (cfg == nullptr)
		return -1;
	// Runs over allocated slots, not just used ones, since unused slots may own entry arrays too.
	if (cfg->sections != nullptr)
		for (int i = 0; i < cfg->allocated_sections; i++)
			free(cfg->sections[i].entries);
	free(cfg->sections);
	free(cfg);
	return 0;
}

int ovx_cfgfile_num_sections(struct ovx_cfgfile *cfg, const char *sec_name, size_t length)
{
	if (cfg == nullptr || sec_name == nullptr)
		return 0;
	int n = 0;
	// With sections "dev0", "dev1" and "bus", the prefix "dev" and length 3 give 2. Length 0
	// counts every section; a length beyond the end of sec_name makes the comparison exact.
	for (int i = 0; i < cfg->num_sections; i++)
		n += strncmp(cfg->sections[i].name, sec_name, length) == 0;
	return n;
}

int ovx_cfgfile_sections(struct ovx_cfgfile *cfg, char *sections[], int max_sections)
{
	if (cfg == nullptr || sections == nullptr)
		return 0;
	int i = 0;
	for (; i < cfg->num_sections && i < max_sections; i++)
		copy_text(sections[i], cfg->sections[i].name, OVX_CFG_NAME_LEN);
	return i;
}

int ovx_cfgfile_has_section(struct ovx_cfgfile *cfg, const char *sectionname)
{
	return cfg != nullptr && sectionname != nullptr && find_section(cfg, sectionname) != nullptr;
}

// An existing section without entries gives 0, which keeps it distinct from the -1 of a missing
// one.
int ovx_cfgfile_section_num_entries(struct ovx_cfgfile *cfg, const char *sectionname)
{
	if (cfg == nullptr || sectionname == nullptr)
		return -1;
	const struct ovx_cfgfile_section *s = find_section(cfg, sectionname);
	return s == nullptr ? -1 : s->num_entries;
}

namespace {

struct ovx_cfgfile_section *section_at(struct ovx_cfgfile *cfg, int index)
{
	if (cfg == nullptr || index < 0 || index >= cfg->num_sections)
		return nullptr;
	return &cfg->sections[index];
}

// A null buffer gives 0, not the number of entries available; the num_entries calls report that.
int copy_entries(const struct ovx_cfgfile_section *s, struct ovx_cfgfile_entry *entries,
		 int max_entries)
{
	if (entries == nullptr)
		return 0;
	int i = 0;
	for (; i < s->num_entries && i < max_entries; i++)
		entries[i] = s->entries[i];
	return i;
}

} // namespace

int ovx_cfgfile_section_num_entries_by_index(struct ovx_cfgfile *cfg, char *sectionname,
					     int index)
{
	const struct ovx_cfgfile_section *s = section_at(cfg, index);
	if (s == nullptr)
		return -1;
	// Reached only for a valid index, so the caller's buffer is left untouched on failure.
	if (sectionname != nullptr)
		copy_text(sectionname, s->name, OVX_CFG_NAME_LEN);
	return s->num_entries;
}

int ovx_cfgfile_section_entries(struct ovx_cfgfile *cfg, const char *sectionname,
				struct ovx_cfgfile_entry *entries, int max_entries)
{
	if (cfg == nullptr || sectionname == nullptr)
		return -1;
	const struct ovx_cfgfile_section *s = find_section(cfg, sectionname);
	return s == nullptr ? -1 : copy_entries(s, entries, max_entries);
}

int ovx_cfgfile_section_entries_by_index(struct ovx_cfgfile *cfg, int index, char *sectionname,
					 struct ovx_cfgfile_entry *entries, int max_entries)
{
	const struct ovx_cfgfile_section *s = section_at(cfg, index);
	if (s == nullptr)
		return -1;
	// The name is copied even if no entries are, as with a null buffer or a maximum of 0.
	if (sectionname != nullptr)
		copy_text(sectionname, s->name, OVX_CFG_NAME_LEN);
	return copy_entries(s, entries, max_entries);
}

const char *ovx_cfgfile_get_entry(struct ovx_cfgfile *cfg, const char *sectionname,
				  const char *entryname)
{
	if (cfg == nullptr || sectionname == nullptr || entryname == nullptr)
		return nullptr;
	struct ovx_cfgfile_section *s = find_section(cfg, sectionname);
	if (s == nullptr)
		return nullptr;
	const struct ovx_cfgfile_entry *e = find_entry(s, entryname);
	// Points into the section's entry array, which append_entry() may move when it grows. An empty
	// value gives a pointer to "", not null.
	return e == nullptr ? nullptr : e->value;
}

int ovx_cfgfile_has_entry(struct ovx_cfgfile *cfg, const char *sectionname,
			  const char *entryname)
{
	// An entry with an empty value therefore counts as present.
	return ovx_cfgfile_get_entry(cfg, sectionname, entryname) != nullptr;
}
