/*
 * The loader against Python's configparser reading the same files, and
 * records changed and saved, read back by both.
 *
 * The two formats agree on sections, '=' entries, white space around
 * names and values, whole-line comments and comments after white space.
 * They differ, and these tests stay clear of it, on: a comment character
 * right after a value (configparser keeps it), text after a heading's ']'
 * and white space inside the brackets, indented lines (configparser's
 * continuation lines), repeated sections and names (configparser merges
 * them), lines without '=' and entries before the first heading
 * (configparser refuses those files), and escaped comment characters,
 * which configparser keeps as written: its values are compared after
 * taking away the backslash before the comment character.
 *
 * Line ends: configparser reading a file itself (read()) takes "\n",
 * "\r\n" and a lone "\r" as line ends, and so does the loader. A saved
 * record with the "GLOBAL" section is read back by the loader (with the
 * flag) as configparser reads it; configparser merges every repeated
 * heading, the loader only the record's own first "[GLOBAL]" (a repeated
 * heading otherwise stays a section of its own, by the loader's rules).
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../src/cfgfile_private.h"
#include "cfgfile_test.h"

namespace {

constexpr char COMMENT_CHARS[] = {';', '#', '!', '%', '@'};

/* Files both formats read alike; '`' stands for the comment character. */
const std::vector<std::string> agreed_files = {
	"[main]\nname = value\nother=1\n",
	"` leading comment\n[s]\n` whole-line comment\nk = v ` inline after white space\n\n"
	"[t]\nk2 = a=b=c\n",
	"[spaces]\nkey   =   spaced value  \nk\t=\tv\t\n",
	"[brackets]\nv = [x] and ]y[\nw = {a}\n",
	"[crlf]\r\nk = v\r\n",
	"[empty]\n[after]\nk=v\n",
	"[last]\nk = no newline at end",
	"[bytes]\nk = caf\xe9 \xff\x01\n",
	"[long]\nk = " + std::string(250, 'x') + "\n",
	"[a]\nk = 1\n[b]\nk = 2\n`[not a section]\n",
	"[Mixed Case]\nKey = Value\nkey = other\n",
	"[sym]\np = 50 percent\nq = $^&*()_+-~<>?\"'/\\\n",
	"[e]\nk =\nj = \n",
};

std::string with_comment(std::string text, char comment)
{
	for (auto &c : text)
		if (c == '`')
			c = comment;
	return text;
}

class CfgfilePeer : public ::testing::Test {
protected:
	ScratchDir dir_;
};

TEST_F(CfgfilePeer, LoadsLikeConfigparser)
{
	for (char comment : COMMENT_CHARS) {
		std::vector<std::string> files;
		for (size_t i = 0; i < agreed_files.size(); i++)
			files.push_back(dir_.write("f" + std::to_string(i) + ".ini",
						   with_comment(agreed_files[i], comment)));
		const auto peer = configparser_view(comment, files);
		ASSERT_EQ(peer.size(), files.size());
		struct ovx_cfgfile_params params = {comment};
		for (size_t i = 0; i < files.size(); i++) {
			struct ovx_cfgfile *cfg = ovx_cfgfile_load_with_params(
				files[i].c_str(), OVX_CFGFILE_FLAG_EMPTY_VALUES, &params);
			ASSERT_NE(cfg, nullptr) << files[i];
			EXPECT_EQ(content_of(cfg), peer[i])
				<< comment << "\n" << with_comment(agreed_files[i], comment);
			ovx_cfgfile_close(cfg);
		}
	}
}

/* A file loaded, changed through every editing call and saved: both read
 * the saved file as the changed record, and it reloads to the same. */
TEST_F(CfgfilePeer, ChangedAndSaved)
{
	for (char comment : COMMENT_CHARS) {
		const std::string c(1, comment);
		const std::string in = dir_.write(
			"in.ini", with_comment("` settings\n[main]\nname = value ` note\n"
					       "count = 3\n[paths]\nroot = /srv\n",
					       comment));
		struct ovx_cfgfile_params params = {comment};
		struct ovx_cfgfile *cfg = ovx_cfgfile_load_with_params(in.c_str(), 0, &params);
		ASSERT_NE(cfg, nullptr);
		ASSERT_EQ(ovx_cfgfile_set_entry(cfg, "main", "name", ("v" + c + " [x] = y").c_str()), 0);
		ASSERT_EQ(ovx_cfgfile_set_entry(cfg, "paths", "root", ("C:\\a\\" + c + "b").c_str()),
			  0);
		ASSERT_EQ(ovx_cfgfile_add_entry(cfg, "main", "list", "a, b; c # d ! e % f @ g"), 0);
		ASSERT_EQ(ovx_cfgfile_add_section(cfg, "added section"), 0);
		ASSERT_EQ(ovx_cfgfile_add_entry(cfg, "added section", "k.1", (c + "starts").c_str()),
			  0);
		const cfg_content changed = content_of(cfg);
		EXPECT_EQ(changed.sections.size(), 3U);

		const std::string out = dir_.path("out.ini");
		ASSERT_EQ(ovx_cfgfile_save(cfg, out.c_str()), 0);
		ovx_cfgfile_close(cfg);
		struct ovx_cfgfile *back = ovx_cfgfile_load_with_params(out.c_str(), 0, &params);
		ASSERT_NE(back, nullptr);
		EXPECT_EQ(content_of(back), changed) << ScratchDir::read(out);
		ovx_cfgfile_close(back);
		const auto peer = configparser_view(comment, {out});
		ASSERT_EQ(peer.size(), 1U);
		EXPECT_EQ(unescaped(peer[0], comment), changed) << ScratchDir::read(out);
	}
}

/* Random records of names and values that both formats can hold, saved:
 * the loader gives each back exactly, configparser too. */
TEST_F(CfgfilePeer, RandomRecordsRoundTrip)
{
	std::mt19937 rng(104);
	auto text = [&](const std::string &alphabet, size_t max) {
		std::string s;
		const size_t n = 1 + rng() % max;
		for (size_t i = 0; i < n; i++)
			s += alphabet[rng() % alphabet.size()];
		return s;
	};
	const std::string name_chars =
		"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.-:/ ";
	const std::string value_chars = name_chars + "!#%;@=[]\\\"'$&*()+,<>?^`{|}~\t";
	auto trimmed = [](std::string s) {
		while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
			s.pop_back();
		while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
			s.erase(0, 1);
		return s.empty() ? std::string("x") : s;
	};
	for (char comment : COMMENT_CHARS) {
		std::vector<std::string> files;
		std::vector<cfg_content> records;
		for (int r = 0; r < 20; r++) {
			cfg_content c;
			const int sections = 1 + (int)(rng() % 12);
			for (int s = 0; s < sections; s++) {
				cfg_content::entries e;
				const int n = (int)(rng() % 20);
				for (int i = 0; i < n; i++)
					e.emplace_back("k" + std::to_string(i) + trimmed(text(name_chars, 40)),
						       trimmed(text(value_chars, 120)));
				c.sections.emplace_back("s" + std::to_string(s) + trimmed(text(name_chars, 40)),
							std::move(e));
			}
			struct ovx_cfgfile *cfg = ovx_cfgfile_create(0);
			ASSERT_NE(cfg, nullptr);
			if (comment != ';') {
				/* A record takes the comment character of its load. */
				ovx_cfgfile_close(cfg);
				const std::string empty = dir_.write("empty.ini", "");
				struct ovx_cfgfile_params params = {comment};
				cfg = ovx_cfgfile_load_with_params(empty.c_str(), 0, &params);
				ASSERT_NE(cfg, nullptr);
			}
			for (const auto &[name, entries] : c.sections) {
				ASSERT_EQ(ovx_cfgfile_add_section(cfg, name.c_str()), 0);
				for (const auto &[k, v] : entries)
					ASSERT_EQ(ovx_cfgfile_add_entry(cfg, name.c_str(), k.c_str(),
									v.c_str()),
						  0);
			}
			ASSERT_EQ(content_of(cfg), c);
			const std::string path = dir_.path("r" + std::to_string(r) + ".ini");
			ASSERT_EQ(ovx_cfgfile_save(cfg, path.c_str()), 0);
			ovx_cfgfile_close(cfg);

			struct ovx_cfgfile_params params = {comment};
			struct ovx_cfgfile *back = ovx_cfgfile_load_with_params(path.c_str(), 0, &params);
			ASSERT_NE(back, nullptr) << ScratchDir::read(path);
			EXPECT_EQ(content_of(back), c) << ScratchDir::read(path);
			ovx_cfgfile_close(back);
			files.push_back(path);
			records.push_back(std::move(c));
		}
		const auto peer = configparser_view(comment, files);
		ASSERT_EQ(peer.size(), files.size());
		for (size_t i = 0; i < files.size(); i++)
			EXPECT_EQ(unescaped(peer[i], comment), records[i])
				<< comment << "\n" << ScratchDir::read(files[i]);
	}
}

/* Files with every kind of line end, read by configparser's own read(). */
TEST_F(CfgfilePeer, LineEndsLikeConfigparsersOwnRead)
{
	const std::vector<std::string> texts = {
		"[a]\rk = 1\r[b]\rk = 2\r",
		"[a]\rk = 1\r[b]\rk = 2",
		"[mixed]\r\nk = 1\r\rj = 2\n[next]\rx = y\r\n",
		"; comment\r[c]\rv = ab ; note\rw = [x]\r",
		"[a]\rk = v\rw = x\n",
	};
	std::vector<std::string> files;
	for (size_t i = 0; i < texts.size(); i++)
		files.push_back(dir_.write("cr" + std::to_string(i) + ".ini", texts[i]));
	const auto peer = configparser_view(';', files, true);
	ASSERT_EQ(peer.size(), files.size());
	for (size_t i = 0; i < files.size(); i++) {
		ASSERT_TRUE(peer[i].refused.empty()) << peer[i].refused;
		ASSERT_FALSE(peer[i].sections.empty());
		struct ovx_cfgfile *cfg = ovx_cfgfile_load(files[i].c_str(), 0);
		ASSERT_NE(cfg, nullptr) << i;
		EXPECT_EQ(content_of(cfg), peer[i]) << i;
		ovx_cfgfile_close(cfg);
	}
}

/* A record with the GLOBAL section, saved: configparser and the loader with
 * the flag read the same sections. */
TEST_F(CfgfilePeer, SavedGlobalRecordReadsLikeConfigparser)
{
	struct ovx_cfgfile *cfg = ovx_cfgfile_create(OVX_CFGFILE_FLAG_GLOBAL_SECTION);
	ASSERT_NE(cfg, nullptr);
	ASSERT_EQ(ovx_cfgfile_add_entry(cfg, "GLOBAL", "name", "value"), 0);
	ASSERT_EQ(ovx_cfgfile_add_entry(cfg, "GLOBAL", "n2", "v2"), 0);
	ASSERT_EQ(ovx_cfgfile_add_section(cfg, "port"), 0);
	ASSERT_EQ(ovx_cfgfile_add_entry(cfg, "port", "mtu", "1500"), 0);
	const std::string path = dir_.path("g.ini");
	ASSERT_EQ(ovx_cfgfile_save(cfg, path.c_str()), 0);
	const cfg_content saved = content_of(cfg);
	ovx_cfgfile_close(cfg);
	const auto peer = configparser_view(';', {path});
	ASSERT_EQ(peer.size(), 1U);
	EXPECT_EQ(peer[0], saved) << ScratchDir::read(path);
	struct ovx_cfgfile *back = ovx_cfgfile_load(path.c_str(), OVX_CFGFILE_FLAG_GLOBAL_SECTION);
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(content_of(back), peer[0]) << ScratchDir::read(path);
	ovx_cfgfile_close(back);
}

/* The memory a record holds in its arrays. */
size_t held_bytes(const struct ovx_cfgfile *cfg, size_t *needed)
{
	size_t held = (size_t)cfg->allocated_sections * sizeof(struct ovx_cfgfile_section);
	*needed = (size_t)cfg->num_sections * sizeof(struct ovx_cfgfile_section);
	for (int i = 0; i < cfg->allocated_sections; i++) {
		held += (size_t)cfg->sections[i].allocated_entries * sizeof(struct ovx_cfgfile_entry);
		*needed += (size_t)cfg->sections[i].num_entries * sizeof(struct ovx_cfgfile_entry);
	}
	return held;
}

/* A file of 100,000 one-entry sections (about 1.3 MB): read whole, into
 * arrays at most twice what its records need (and the first sections'
 * fixed batches), not a batch of entries per section. (configparser takes
 * seconds over a file this size; the other tests compare with it.) */
TEST_F(CfgfilePeer, ManySmallSectionsHoldMemoryInProportion)
{
	constexpr int SECTIONS = 100000;
	std::string text;
	for (int i = 0; i < SECTIONS; i++)
		text += "[s" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
	const std::string path = dir_.write("many.ini", text);
	struct ovx_cfgfile *cfg = ovx_cfgfile_load(path.c_str(), 0);
	ASSERT_NE(cfg, nullptr);
	EXPECT_EQ(cfg->num_sections, SECTIONS);
	size_t needed = 0;
	const size_t held = held_bytes(cfg, &needed);
	const size_t first_batches = 8 * 16 * sizeof(struct ovx_cfgfile_entry);
	EXPECT_LE(held, 2 * needed + first_batches) << "file " << text.size() << " bytes";
	for (int i = 0; i < SECTIONS; i += 997) {
		const std::string name = "s" + std::to_string(i);
		ASSERT_EQ(ovx_cfgfile_section_num_entries(cfg, name.c_str()), 1) << name;
		EXPECT_STREQ(ovx_cfgfile_get_entry(cfg, name.c_str(), "k"), std::to_string(i).c_str()) << name;
	}
	ovx_cfgfile_close(cfg);
}

} // namespace
