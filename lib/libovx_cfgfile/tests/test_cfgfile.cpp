/* Configuration files on their own: the loader's rules and messages, the
 * editing calls and their refusals, queries, and saving. */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cfgfile_test.h"

namespace {

using entries = cfg_content::entries;

/* Loads `text` with the flags and comment character; the record (or null)
 * and what was printed. */
struct loaded {
	// Owned by this struct. load() returns a braced temporary that C++17 builds directly in the
	// caller's variable, so the destructor runs once; copying a loaded would close the record
	// twice.
	struct ovx_cfgfile *cfg;
	std::string printed;
	// Runs for refused files too: closing a null record does nothing but return -1, as
	// EditingAndQueries checks.
	~loaded() { ovx_cfgfile_close(cfg); }
};

class CfgfileTest : public ::testing::Test {
protected:
	loaded load(const std::string &text, int flags = 0, char comment = ';')
	{
		const std::string path = dir_.write("in.ini", text);
		struct ovx_cfgfile_params params = {comment};
		testing::internal::CaptureStdout();
		struct ovx_cfgfile *cfg = ovx_cfgfile_load_with_params(path.c_str(), flags, &params);
		// The loader's messages may still sit in the stdio buffer; they have to reach the capture
		// before it is read back.
		fflush(stdout);
		return {cfg, testing::internal::GetCapturedStdout()};
	}

	// GoogleTest builds a new fixture for each test, so fixed names such as "in.ini" are reused
	// within a test but never shared between two.
	ScratchDir dir_;
};

TEST_F(CfgfileTest, LoaderRules)
{
	// Wanted sections stand in record order, which can differ from file order: with the GLOBAL
	// flag that section comes first even when "[s]" precedes "[GLOBAL]" in the text.
	struct {
		const char *text;
		int flags;
		cfg_content want;
	} cases[] = {
		{"[s]\nkey = value ; note\n", 0, {{{"s", {{"key", "value"}}}}}},
		{"[s]\nkey = a\\;b\n", 0, {{{"s", {{"key", "a;b"}}}}}},
		/* only the first comment character is looked at */
		{"[s]\nkey = a\\;b ; c\n", 0, {{{"s", {{"key", "a;b ; c"}}}}}},
		{"[s]\nkey=v;x\n;k2=v2\n", 0, {{{"s", {{"key", "v"}}}}}},
		{"x=1\n[s]\n", OVX_CFGFILE_FLAG_GLOBAL_SECTION,
		 {{{"GLOBAL", {{"x", "1"}}}, {"s", {}}}}},
		{"[s]\nk =\n", OVX_CFGFILE_FLAG_EMPTY_VALUES, {{{"s", {{"k", ""}}}}}},
		{"[ name ] trailing\n", 0, {{{"name", {}}}}},
		{"[s]\nstray text\n\n  \t\na = b = c\n", 0, {{{"s", {{"a", "b = c"}}}}}},
		{"[s]\r\nk = v\r\n[t]\nlast=line", 0, {{{"s", {{"k", "v"}}}, {"t", {{"last", "line"}}}}}},
		{"[a]\nk=1\n[a]\nk=2\n", 0, {{{"a", {{"k", "1"}}}, {"a", {{"k", "2"}}}}}},
		{"", 0, {}},
		/* a lone carriage return ends a line as "\n" and "\r\n" do */
		{"[a]\rk=1\r[b]\rk=2", 0, {{{"a", {{"k", "1"}}}, {"b", {{"k", "2"}}}}}},
		{"[a]\r\n\rk=1\r\r\n[b]\n\rk=2\r", 0, {{{"a", {{"k", "1"}}}, {"b", {{"k", "2"}}}}}},
		{"[a]\rk=x\ry=z\n", 0, {{{"a", {{"k", "x"}, {"y", "z"}}}}}},
		/* the record's GLOBAL section takes the file's first [GLOBAL] */
		{"x=1\n[GLOBAL]\ny=2\n[s]\n[GLOBAL]\nz=3\n", OVX_CFGFILE_FLAG_GLOBAL_SECTION,
		 {{{"GLOBAL", {{"x", "1"}, {"y", "2"}}}, {"s", {}}, {"GLOBAL", {{"z", "3"}}}}}},
		{"[s]\nk=v\n[GLOBAL]\ny=2\n[t]\nj=w\n", OVX_CFGFILE_FLAG_GLOBAL_SECTION,
		 {{{"GLOBAL", {{"y", "2"}}}, {"s", {{"k", "v"}}}, {"t", {{"j", "w"}}}}}},
		{"[GLOBAL]\ny=2\n", 0, {{{"GLOBAL", {{"y", "2"}}}}}},
	};
	for (auto &c : cases) {
		loaded l = load(c.text, c.flags);
		ASSERT_NE(l.cfg, nullptr) << c.text << l.printed;
		EXPECT_EQ(content_of(l.cfg), c.want) << c.text;
		// Lines the loader skips, such as "stray text", are dropped without a message.
		EXPECT_EQ(l.printed, "") << c.text;
	}
	/* Names keep 63 characters, values 255. */
	loaded l = load("[" + std::string(70, 's') + "]\n" + std::string(70, 'k') + "=v\nk=" +
			std::string(300, 'v') + "\n");
	// The longest line here is "k=" and 300 characters, 302 in all and below the line limit of
	// 322, so the value is cut to 255 instead of the file being refused.
	ASSERT_NE(l.cfg, nullptr);
	EXPECT_EQ(content_of(l.cfg),
		  (cfg_content{{{std::string(63, 's'),
				 {{std::string(63, 'k'), "v"}, {"k", std::string(255, 'v')}}}}}));
}

TEST_F(CfgfileTest, LoaderErrors)
{
	struct {
		std::string text;
		int flags;
		std::string printed;
	} cases[] = {
		{"[s]\nk =\n", 0, "Error at line 2 - cannot use empty values\n"},
		{"[s]\n\n[name\n", 0, "Error line 3 - no terminating ']'character found\n"},
		{"x=1\n[s]\n", 0, ""},
		{"[s]\n" + std::string(323, 'x') + "\n", 0,
		 "Error line 2 - no \\n found on string. Check if line too long\n"},
		{"[s]\n" + std::string(323, 'x'), 0,
		 "Error line 2 - no \\n found on string. Check if line too long\n"},
		/* lines counted with every kind of line end */
		{"[s]\r\rk =\r", 0, "Error at line 3 - cannot use empty values\n"},
		{"[s]\r\n\r[name\r[t]\r", 0, "Error line 3 - no terminating ']'character found\n"},
		{"[s]\r" + std::string(323, 'x') + "\r", 0,
		 "Error line 2 - no \\n found on string. Check if line too long\n"},
	};
	for (auto &c : cases) {
		loaded l = load(c.text, c.flags);
		EXPECT_EQ(l.cfg, nullptr) << c.text;
		EXPECT_EQ(l.printed, c.printed) << c.text;
	}
	/* 322 characters are the longest line, with or without newline. */
	const std::string longest = "k=" + std::string(320, 'v');
	// The line limit and the value limit are separate: 2 + 320 = 322 characters are accepted as a
	// line, then the value is cut to 255. One character more is the 323 refused above.
	for (const std::string &text : {"[s]\n" + longest + "\n", "[s]\n" + longest}) {
		loaded l = load(text);
		ASSERT_NE(l.cfg, nullptr);
		EXPECT_STREQ(ovx_cfgfile_get_entry(l.cfg, "s", "k"), std::string(255, 'v').c_str());
	}

	testing::internal::CaptureStdout();
	// The file itself is valid, so only the parameters can be the reason for either refusal. The
	// second call reuses the file this one writes.
	EXPECT_EQ(ovx_cfgfile_load_with_params(dir_.write("p.ini", "[s]\n").c_str(), 0, nullptr),
		  nullptr);
	struct ovx_cfgfile_params bad = {'x'};
	EXPECT_EQ(ovx_cfgfile_load_with_params(dir_.path("p.ini").c_str(), 0, &bad), nullptr);
	fflush(stdout);
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
		  "Error - missing cfgfile parameters\nError - invalid comment characters x\n");

	/* Files that cannot be read give nothing, not an empty record. */
	testing::internal::CaptureStdout();
	EXPECT_EQ(ovx_cfgfile_load(dir_.path("missing.ini").c_str(), 0), nullptr);
	EXPECT_EQ(ovx_cfgfile_load(nullptr, 0), nullptr);
	// On Linux a directory can be opened for reading and only the read fails, so checking the open
	// alone would let this through as an empty file.
	mkdir(dir_.path("d").c_str(), 0700);
	EXPECT_EQ(ovx_cfgfile_load(dir_.path("d").c_str(), 0), nullptr);
	// Has to go before the test ends, because ScratchDir's destructor removes files but not
	// directories.
	rmdir(dir_.path("d").c_str());
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(CfgfileTest, OtherCommentCharacters)
{
	for (char c : {'!', '#', '%', '@'}) {
		// Each 'C' becomes the comment character under test; for '#' the text reads "k = v #
		// note", "# k2 = gone" and "esc = x\#y". The "semi" line shows that ';' is then an
		// ordinary character that cuts nothing.
		std::string text = "[s]\nk = v C note\nC k2 = gone\nsemi = a;b\nesc = x\\Cy\n";
		for (auto &ch : text)
			if (ch == 'C')
				ch = c;
		loaded l = load(text, 0, c);
		ASSERT_NE(l.cfg, nullptr) << c;
		EXPECT_EQ(content_of(l.cfg),
			  (cfg_content{{{"s",
					 {{"k", "v"}, {"semi", "a;b"}, {"esc", std::string("x") + c + "y"}}}}}))
			<< c;
	}
}

TEST_F(CfgfileTest, EditingAndQueries)
{
	// The flag creates "GLOBAL" at once, at index 0, so sec0 to sec19 take the indexes 1 to 20 and
	// 21 is the first one out of range.
	struct ovx_cfgfile *cfg = ovx_cfgfile_create(OVX_CFGFILE_FLAG_GLOBAL_SECTION);
	ASSERT_NE(cfg, nullptr);
	EXPECT_EQ(ovx_cfgfile_has_section(cfg, "GLOBAL"), 1);
	/* More sections and entries than the first arrays hold. */
	for (int s = 0; s < 20; s++) {
		const std::string sec = "sec" + std::to_string(s);
		ASSERT_EQ(ovx_cfgfile_add_section(cfg, sec.c_str()), 0);
		for (int e = 0; e < 40; e++)
			ASSERT_EQ(ovx_cfgfile_add_entry(cfg, sec.c_str(), ("k" + std::to_string(e)).c_str(),
							std::to_string(s * 100 + e).c_str()),
				  0);
	}
	// The last argument is how many characters of the name are compared. With 4, "sec1" matches
	// itself and sec10 to sec19, 11 in all; with 64 the comparison runs past its end, so only the
	// exact name matches.
	EXPECT_EQ(ovx_cfgfile_num_sections(cfg, "sec", 3), 20);
	EXPECT_EQ(ovx_cfgfile_num_sections(cfg, "sec1", 4), 11);
	EXPECT_EQ(ovx_cfgfile_num_sections(cfg, "sec1", 64), 1);
	EXPECT_STREQ(ovx_cfgfile_get_entry(cfg, "sec19", "k39"), "1939");
	EXPECT_EQ(ovx_cfgfile_has_entry(cfg, "sec19", "k40"), 0);
	EXPECT_EQ(ovx_cfgfile_get_entry(cfg, "nosuch", "k0"), nullptr);
	EXPECT_EQ(ovx_cfgfile_section_num_entries(cfg, "sec5"), 40);
	EXPECT_EQ(ovx_cfgfile_section_num_entries(cfg, "nosuch"), -1);

	char names[3][OVX_CFG_NAME_LEN];
	char *ptrs[3] = {names[0], names[1], names[2]};
	// Room for 3 of the 21 sections: the call fills what fits, in record order, and returns the
	// number filled, not the total.
	EXPECT_EQ(ovx_cfgfile_sections(cfg, ptrs, 3), 3);
	EXPECT_STREQ(names[0], "GLOBAL");
	EXPECT_STREQ(names[2], "sec1");
	char name[OVX_CFG_NAME_LEN];
	EXPECT_EQ(ovx_cfgfile_section_num_entries_by_index(cfg, name, 21), -1);
	EXPECT_EQ(ovx_cfgfile_section_num_entries_by_index(cfg, name, -1), -1);
	EXPECT_EQ(ovx_cfgfile_section_num_entries_by_index(cfg, name, 20), 40);
	EXPECT_STREQ(name, "sec19");
	struct ovx_cfgfile_entry e[4];
	// Again a short array: 4 of the 40 entries are copied, and e[3] is k3 with the value 3 * 100 +
	// 3.
	EXPECT_EQ(ovx_cfgfile_section_entries(cfg, "sec3", e, 4), 4);
	EXPECT_STREQ(e[3].value, "303");
	// A size of zero or less is an empty request and gives 0, which stays distinct from the -1 for
	// an unknown section.
	EXPECT_EQ(ovx_cfgfile_section_entries(cfg, "sec3", e, 0), 0);
	EXPECT_EQ(ovx_cfgfile_section_entries(cfg, "sec3", e, -5), 0);
	EXPECT_EQ(ovx_cfgfile_section_entries(cfg, "nosuch", e, 4), -1);
	EXPECT_EQ(ovx_cfgfile_section_entries_by_index(cfg, 0, name, e, 4), 0);
	EXPECT_EQ(ovx_cfgfile_section_entries_by_index(cfg, 99, name, e, 4), -1);

	/* Adding and setting. */
	EXPECT_EQ(ovx_cfgfile_add_entry(cfg, "sec0", "k0", "again"), -EEXIST);
	EXPECT_EQ(ovx_cfgfile_add_entry(cfg, "nosuch", "k", "v"), -EINVAL);
	EXPECT_EQ(ovx_cfgfile_add_entry(cfg, "sec0", "k", nullptr), -EINVAL);
	EXPECT_EQ(ovx_cfgfile_add_section(cfg, nullptr), -EINVAL);
	EXPECT_EQ(ovx_cfgfile_add_section(nullptr, "x"), -EINVAL);
	EXPECT_EQ(ovx_cfgfile_set_entry(cfg, "sec0", "k0", "new"), 0);
	EXPECT_STREQ(ovx_cfgfile_get_entry(cfg, "sec0", "k0"), "new");
	// Setting a null value stores an empty string, unlike add_entry, which refuses null.
	EXPECT_EQ(ovx_cfgfile_set_entry(cfg, "sec0", "k0", nullptr), 0);
	EXPECT_STREQ(ovx_cfgfile_get_entry(cfg, "sec0", "k0"), "");
	EXPECT_EQ(ovx_cfgfile_set_entry(cfg, "sec0", "k1", std::string(300, 'v').c_str()), 0);
	EXPECT_EQ(strlen(ovx_cfgfile_get_entry(cfg, "sec0", "k1")), 255U);
	testing::internal::CaptureStdout();
	// Both calls return -EINVAL, but the capture holds a single message, so the return code is
	// what callers can rely on.
	EXPECT_EQ(ovx_cfgfile_set_entry(cfg, "sec0", "missing", "v"), -EINVAL);
	EXPECT_EQ(ovx_cfgfile_set_entry(cfg, "nosuch", "k0", "v"), -EINVAL);
	fflush(stdout);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error - entry name doesn't exist\n");
	EXPECT_EQ(ovx_cfgfile_has_entry(cfg, "sec0", "missing"), 0);

	/* Two sections of one name: by name, the first. */
	ASSERT_EQ(ovx_cfgfile_add_section(cfg, "sec0"), 0);
	EXPECT_EQ(ovx_cfgfile_num_sections(cfg, "sec0", 64), 2);
	// The entry goes to the older sec0, which grows from 40 to 41 entries, while the new one at
	// index 21 stays empty and can be reached only by index.
	ASSERT_EQ(ovx_cfgfile_add_entry(cfg, "sec0", "k40", "first"), 0);
	EXPECT_EQ(ovx_cfgfile_section_num_entries(cfg, "sec0"), 41);
	EXPECT_EQ(ovx_cfgfile_section_num_entries_by_index(cfg, name, 21), 0);

	EXPECT_EQ(ovx_cfgfile_close(cfg), 0);
	EXPECT_EQ(ovx_cfgfile_close(nullptr), -1);
}

/* Text that would come back from a saved file as something else: another
 * section or entry, a cut value, an unloadable file. */
TEST_F(CfgfileTest, RefusesTextThatWouldNotReadBack)
{
	struct ovx_cfgfile *cfg = ovx_cfgfile_create(0);
	ASSERT_NE(cfg, nullptr);
	ASSERT_EQ(ovx_cfgfile_add_section(cfg, "s"), 0);
	ASSERT_EQ(ovx_cfgfile_add_entry(cfg, "s", "k", "kept"), 0);
	// Each name would be parsed differently once written: a line end splits it, '=' ends it early,
	// a bracket reads as part of a heading, and ';' starts a comment.
	for (const char *name : {"a\nb", "x\r", "a=b", "[t", "t]", "a;b"}) {
		EXPECT_EQ(ovx_cfgfile_add_section(cfg, name), -EINVAL) << name;
		EXPECT_EQ(ovx_cfgfile_add_entry(cfg, "s", name, "v"), -EINVAL) << name;
	}
	// Written out, the first value would become a heading "[evil]" with an entry of its own. A ';'
	// in a value is not refused, since saving escapes it.
	for (const char *value : {"v\n[evil]\nk=1", "v\rx"}) {
		EXPECT_EQ(ovx_cfgfile_add_entry(cfg, "s", "k2", value), -EINVAL) << value;
		EXPECT_EQ(ovx_cfgfile_set_entry(cfg, "s", "k", value), -EINVAL) << value;
	}
	// The refused calls must leave no trace: no extra section or entry, and "k" still has its
	// first value.
	EXPECT_EQ(content_of(cfg), (cfg_content{{{"s", {{"k", "kept"}}}}}));
	ovx_cfgfile_close(cfg);

	/* The record's comment character is the one refused in names. */
	loaded l = load("[s]\n", 0, '#');
	ASSERT_NE(l.cfg, nullptr);
	// This record was loaded with '#', so ';' means nothing special in its names.
	EXPECT_EQ(ovx_cfgfile_add_entry(l.cfg, "s", "a;b", "v"), 0);
	EXPECT_EQ(ovx_cfgfile_add_entry(l.cfg, "s", "a#b", "v"), -EINVAL);
}

/* A record with the GLOBAL section, saved and loaded again with the flag,
 * round after round: the same record and the same bytes every time. */
TEST_F(CfgfileTest, GlobalSectionSaveLoadIsStable)
{
	// The empty section "t" is there to show that a heading without entries survives saving too.
	const cfg_content want{{{"GLOBAL", {{"g", "1"}}}, {"s", {{"k", "v"}}}, {"t", {}}}};
	struct ovx_cfgfile *cfg = ovx_cfgfile_create(OVX_CFGFILE_FLAG_GLOBAL_SECTION);
	ASSERT_NE(cfg, nullptr);
	ASSERT_EQ(ovx_cfgfile_add_entry(cfg, "GLOBAL", "g", "1"), 0);
	ASSERT_EQ(ovx_cfgfile_add_section(cfg, "s"), 0);
	ASSERT_EQ(ovx_cfgfile_add_entry(cfg, "s", "k", "v"), 0);
	ASSERT_EQ(ovx_cfgfile_add_section(cfg, "t"), 0);
	ASSERT_EQ(content_of(cfg), want);
	const std::string path = dir_.path("global.ini");
	std::string first;
	// Round 0 saves the record built by hand, and rounds 1 to 3 save what the round before loaded.
	// A second "GLOBAL" section gained on each load would therefore show as changed bytes or
	// contents. Each round closes its record and leaves the reloaded one in cfg.
	for (int round = 0; round < 4; round++) {
		ASSERT_EQ(ovx_cfgfile_save(cfg, path.c_str()), 0);
		ovx_cfgfile_close(cfg);
		const std::string bytes = ScratchDir::read(path);
		if (round == 0)
			first = bytes;
		EXPECT_EQ(bytes, first) << "round " << round;
		cfg = ovx_cfgfile_load(path.c_str(), OVX_CFGFILE_FLAG_GLOBAL_SECTION);
		ASSERT_NE(cfg, nullptr) << bytes;
		EXPECT_EQ(content_of(cfg), want) << "round " << round << "\n" << bytes;
		// A lookup by name sees the first "GLOBAL" only, so it would find nothing if the file's
		// heading had opened a second section beside the built-in one.
		EXPECT_STREQ(ovx_cfgfile_get_entry(cfg, "GLOBAL", "g"), "1");
	}
	ovx_cfgfile_close(cfg);
	EXPECT_EQ(first, "[GLOBAL]\ng=1\n[s]\nk=v\n[t]\n");
}

TEST_F(CfgfileTest, SaveEscapesAndReportsFailures)
{
	// The "path" value already has a backslash before its ';'. Saving adds one more and loading
	// takes one away, so it comes back exact; the other backslashes are written as they are.
	cfg_content want{{{"s", {{"k", "a;b"}, {"path", "C:\\dir\\;x"}, {"plain", "x"}}}}};
	struct ovx_cfgfile *cfg = record_of(want);
	const std::string out = dir_.path("out.ini");
	ASSERT_EQ(ovx_cfgfile_save(cfg, out.c_str()), 0);
	/* The saved bytes carry a backslash before each comment character. */
	EXPECT_EQ(ScratchDir::read(out), "[s]\nk=a\\;b\npath=C:\\dir\\\\;x\nplain=x\n");
	struct ovx_cfgfile *back = ovx_cfgfile_load(out.c_str(), 0);
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(content_of(back), want);
	ovx_cfgfile_close(back);

	/* A record loaded with '#' escapes '#', not ';'. */
	loaded l = load("[s]\nk = a\\#b;c\n", 0, '#');
	ASSERT_NE(l.cfg, nullptr);
	// Overwrites out.ini; these bytes are what the refused save further down must leave in place.
	ASSERT_EQ(ovx_cfgfile_save(l.cfg, out.c_str()), 0);
	EXPECT_EQ(ScratchDir::read(out), "[s]\nk=a\\#b;c\n");

	/* A value full of comment characters would make a line longer than
	 * the loader takes: refused, the file left as it was. */
	ASSERT_EQ(ovx_cfgfile_add_entry(cfg, "s", "long", std::string(200, ';').c_str()), 0);
	EXPECT_EQ(ovx_cfgfile_save(cfg, out.c_str()), -EINVAL);
	EXPECT_EQ(ScratchDir::read(out), "[s]\nk=a\\#b;c\n");
	// Each ';' takes two characters in the file, so the line is 5 + 2 * 158 = 321 long and fits in
	// 322. With 159 it would be 323, and the 200 above make 405.
	ASSERT_EQ(ovx_cfgfile_set_entry(cfg, "s", "long", std::string(158, ';').c_str()), 0);
	EXPECT_EQ(ovx_cfgfile_save(cfg, out.c_str()), 0);
	back = ovx_cfgfile_load(out.c_str(), 0);
	ASSERT_NE(back, nullptr);
	// The escaped text is 316 characters, more than a value may keep, so the full 158 show that
	// the 255 limit applies after the backslashes are removed.
	EXPECT_EQ(strlen(ovx_cfgfile_get_entry(back, "s", "long")), 158U);
	ovx_cfgfile_close(back);

	// A path that cannot be opened gives -EINVAL like a null argument, while a write that fails
	// after opening gives -1.
	EXPECT_EQ(ovx_cfgfile_save(cfg, dir_.path("no/such/dir.ini").c_str()), -EINVAL);
	EXPECT_EQ(ovx_cfgfile_save(cfg, nullptr), -EINVAL);
	EXPECT_EQ(ovx_cfgfile_save(nullptr, out.c_str()), -EINVAL);
	/* Writes that fail are failures, small records and large ones. */
	EXPECT_EQ(ovx_cfgfile_save(cfg, "/dev/full"), -1);
	// Adds about 40 KB. /dev/full opens normally and fails on writing: a small record may sit in a
	// buffer until the final flush, while a large one meets the error midway, and both have to be
	// reported.
	for (int i = 0; i < 200; i++)
		ASSERT_EQ(ovx_cfgfile_add_entry(cfg, "s", ("k" + std::to_string(i)).c_str(),
						std::string(200, 'v').c_str()),
			  0);
	EXPECT_EQ(ovx_cfgfile_save(cfg, "/dev/full"), -1);
	ovx_cfgfile_close(cfg);
}

} // namespace
