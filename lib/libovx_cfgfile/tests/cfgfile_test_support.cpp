/* Scratch files, record contents and the configparser peer. */
#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include "cfgfile_test.h"

// Turns cfgfile records into plain cfg_content values and back, so that tests can compare whole
// records with == and print them on failure. A record is read through the by-index queries and
// built through the editing calls. The same shape is filled from the output of a Python script run
// over the same files, which makes the two readers' results directly comparable. The files live in
// a scratch directory that is removed with its object.
std::ostream &operator<<(std::ostream &os, const cfg_content &c)
{
	if (!c.refused.empty())
		os << "refused: " << c.refused << "\n";
	for (const auto &[name, entries] : c.sections) {
		os << "[" << name << "]\n";
		for (const auto &[k, v] : entries)
			os << "  '" << k << "' = '" << v << "'\n";
	}
	return os;
}

cfg_content content_of(struct ovx_cfgfile *cfg)
{
	cfg_content c;
	for (int i = 0;; i++) {
		char name[OVX_CFG_NAME_LEN];
		const int n = ovx_cfgfile_section_num_entries_by_index(cfg, name, i);
		if (n < 0)
			break;
		// The spare slot keeps the array real for a section without entries, and lets a query that
		// returns more than n entries show up in the count checked next.
		std::vector<struct ovx_cfgfile_entry> e(n + 1);
		EXPECT_EQ(ovx_cfgfile_section_entries_by_index(cfg, i, name, e.data(), n + 1), n);
		cfg_content::entries entries;
		for (int j = 0; j < n; j++)
			entries.emplace_back(e[j].name, e[j].value);
		c.sections.emplace_back(name, std::move(entries));
	}
	return c;
}

// The caller closes the record. Entries are added by section name, which finds the first match, so
// contents with a repeated section name cannot be rebuilt this way.
struct ovx_cfgfile *record_of(const cfg_content &c, int flags)
{
	struct ovx_cfgfile *cfg = ovx_cfgfile_create(flags);
	EXPECT_NE(cfg, nullptr);
	for (const auto &[name, entries] : c.sections) {
		EXPECT_EQ(ovx_cfgfile_add_section(cfg, name.c_str()), 0) << name;
		for (const auto &[k, v] : entries)
			EXPECT_EQ(ovx_cfgfile_add_entry(cfg, name.c_str(), k.c_str(), v.c_str()), 0)
				<< k;
	}
	return cfg;
}

namespace {

// Names and values travel as hex digits because the output is split at white space: "6b31" gives
// "k1". An empty value leaves its field empty and comes back as "".
std::string unhex(const std::string &h)
{
	std::string s;
	for (size_t i = 0; i + 1 < h.size(); i += 2)
		s += (char)std::stoi(h.substr(i, 2), nullptr, 16);
	return s;
}

} // namespace

std::vector<cfg_content> configparser_view(char comment, const std::vector<std::string> &files,
					   bool own_read)
{
	/* The paths are the scratch directory's and the comment character one
	 * of five punctuation marks: nothing here needs more quoting. */
	std::string cmd = std::string("python3 '") + CFGFILE_VIEW_SCRIPT + "'" +
			  (own_read ? " --read" : "") + " '" + comment + "'";
	for (const auto &f : files)
		cmd += " '" + f + "'";
	std::vector<cfg_content> views;
	FILE *p = popen(cmd.c_str(), "r");
	if (p == nullptr) {
		ADD_FAILURE() << "cannot run " << cmd;
		return views;
	}
	std::string out;
	char buf[4096];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
		out.append(buf, n);
	EXPECT_EQ(pclose(p), 0) << "python3 with configparser is needed: " << cmd;
	std::istringstream lines(out);
	std::string line;
	// "F" opens a file's view, and the "X", "S" and "E" lines after it fill that view; "E 6b 31"
	// adds k=1 to the latest section.
	while (std::getline(lines, line)) {
		std::istringstream f(line);
		std::string tag, a, b;
		f >> tag >> a >> b;
		if (tag == "F")
			views.emplace_back();
		else if (views.empty())
			ADD_FAILURE() << "unexpected output: " << line;
		else if (tag == "X")
			views.back().refused = a;
		else if (tag == "S")
			views.back().sections.emplace_back(unhex(a), cfg_content::entries{});
		else if (tag == "E" && !views.back().sections.empty())
			views.back().sections.back().second.emplace_back(unhex(a), unhex(b));
		else
			ADD_FAILURE() << "unexpected output: " << line;
	}
	EXPECT_EQ(views.size(), files.size()) << out;
	return views;
}

cfg_content unescaped(cfg_content c, char comment)
{
	// One backslash goes per comment character: in "a\;b" the match at 1 is erased, at++ steps
	// over the ';' now there, and the search goes on from "b".
	const std::string escaped = std::string("\\") + comment;
	for (auto &[name, entries] : c.sections)
		for (auto &[k, v] : entries)
			for (size_t at = 0; (at = v.find(escaped, at)) != std::string::npos; at++)
				v.erase(at, 1);
	return c;
}

ScratchDir::ScratchDir()
{
	const char *tmp = getenv("TMPDIR");
	std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/cfgfile.XXXXXX";
	if (mkdtemp(templ.data()) == nullptr)
		ADD_FAILURE() << "mkdtemp: " << strerror(errno);
	dir_ = templ;
}

ScratchDir::~ScratchDir()
{
	DIR *d = opendir(dir_.c_str());
	if (d != nullptr) {
		// Plain files only: a subdirectory survives unlink() and then makes the rmdir() below
		// fail, so a test that creates one removes it itself.
		while (struct dirent *e = readdir(d))
			if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
				unlink(path(e->d_name).c_str());
		closedir(d);
	}
	rmdir(dir_.c_str());
}

std::string ScratchDir::write(const std::string &name, const std::string &bytes) const
{
	const std::string p = path(name);
	std::ofstream(p, std::ios::binary) << bytes;
	return p;
}

std::string ScratchDir::read(const std::string &path)
{
	std::ifstream f(path, std::ios::binary);
	std::stringstream s;
	s << f.rdbuf();
	return s.str();
}
