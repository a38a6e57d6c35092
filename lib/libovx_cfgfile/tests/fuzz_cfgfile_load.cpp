/*
 * The loader on arbitrary bytes, with the flags and comment character
 * taken from the first byte. A record that loads is walked through every
 * query, saved and loaded again: it must come back the same, except that a
 * name or value cut to its length limit loses the white space it then ends
 * with (the loader strips every name and value); and a record read back
 * from a saved file must survive a second save and load unchanged. Every
 * reload uses the flags of the first load.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "ovx_cfgfile.h"

namespace {

using content = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

std::string in_path, out_path;

void check(bool ok, const char *what)
{
	if (!ok) {
		fprintf(stderr, "cfgfile fuzz: %s\n", what);
		abort();
	}
}

std::string rstripped(std::string s)
{
	while (!s.empty() && strchr(" \t\n\v\f\r", s.back()) != nullptr)
		s.pop_back();
	return s;
}

content walk(struct ovx_cfgfile *cfg)
{
	content c;
	const int sections = ovx_cfgfile_num_sections(cfg, "", 0);
	std::vector<std::vector<char>> bufs(sections, std::vector<char>(OVX_CFG_NAME_LEN));
	std::vector<char *> names;
	for (auto &b : bufs)
		names.push_back(b.data());
	check(ovx_cfgfile_sections(cfg, names.data(), sections) == sections, "section names");
	for (int i = 0; i < sections; i++) {
		char name[OVX_CFG_NAME_LEN];
		const int n = ovx_cfgfile_section_num_entries_by_index(cfg, name, i);
		check(n >= 0 && strcmp(name, names[i]) == 0, "section by index");
		std::vector<struct ovx_cfgfile_entry> e(n + 1);
		check(ovx_cfgfile_section_entries_by_index(cfg, i, name, e.data(), n + 1) == n,
		      "entries by index");
		check(ovx_cfgfile_has_section(cfg, name) == 1, "has section");
		/* By name only the first section of a name is seen. */
		bool first = true;
		for (const auto &s : c)
			first = first && s.first != name;
		c.emplace_back(name, std::vector<std::pair<std::string, std::string>>{});
		for (int j = 0; j < n; j++) {
			check(strlen(e[j].name) < OVX_CFG_NAME_LEN && strlen(e[j].value) < OVX_CFG_VALUE_LEN,
			      "terminated");
			check(!first || ovx_cfgfile_get_entry(cfg, name, e[j].name) != nullptr,
			      "get entry");
			c.back().second.emplace_back(e[j].name, e[j].value);
		}
	}
	check(ovx_cfgfile_section_num_entries_by_index(cfg, nullptr, sections) == -1, "index bound");
	return c;
}

content rstripped(content c)
{
	for (auto &[name, entries] : c) {
		name = rstripped(name);
		for (auto &[k, v] : entries) {
			k = rstripped(k);
			v = rstripped(v);
		}
	}
	return c;
}

/* Saves and reloads; false when the save refuses (a line grown too long
 * by escaping) or fails. */
bool reload(struct ovx_cfgfile *cfg, int flags, const struct ovx_cfgfile_params *params,
	    content *back)
{
	if (ovx_cfgfile_save(cfg, out_path.c_str()) != 0)
		return false;
	struct ovx_cfgfile *again = ovx_cfgfile_load_with_params(out_path.c_str(), flags, params);
	check(again != nullptr, "a saved file loads");
	*back = walk(again);
	ovx_cfgfile_close(again);
	return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	/* Memory-backed when the machine has it: two files per run. */
	const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
	const std::string base = std::string(dir) + "/fuzz_cfgfile." + std::to_string(getpid());
	in_path = base + ".in";
	out_path = base + ".out";
	/* The loader prints its errors on standard output. */
	if (freopen("/dev/null", "w", stdout) == nullptr)
		abort();
	atexit([] {
		unlink(in_path.c_str());
		unlink(out_path.c_str());
	});
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	const int flags = data[0] & (OVX_CFGFILE_FLAG_GLOBAL_SECTION | OVX_CFGFILE_FLAG_EMPTY_VALUES);
	const struct ovx_cfgfile_params params = {"!#%;@"[(data[0] >> 2) % 5]};
	FILE *f = fopen(in_path.c_str(), "wb");
	check(f != nullptr, "scratch file");
	fwrite(data + 1, 1, size - 1, f);
	fclose(f);

	struct ovx_cfgfile *cfg = ovx_cfgfile_load_with_params(in_path.c_str(), flags, &params);
	if (cfg == nullptr)
		return 0;
	const content first = walk(cfg);
	/* With the same flags: the record's own "GLOBAL" section takes the
	 * saved file's first "[GLOBAL]" heading again. */
	const int reload_flags = flags;
	content second, third;
	if (reload(cfg, reload_flags, &params, &second)) {
		check(second == rstripped(first), "a saved record reloads the same");
		struct ovx_cfgfile *again =
			ovx_cfgfile_load_with_params(out_path.c_str(), reload_flags, &params);
		check(again != nullptr && reload(again, reload_flags, &params, &third) &&
			      third == second,
		      "a second save reloads the same");
		ovx_cfgfile_close(again);
	}
	ovx_cfgfile_close(cfg);
	return 0;
}
