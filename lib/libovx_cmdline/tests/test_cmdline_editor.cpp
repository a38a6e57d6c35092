// Circular buffer, VT100 decoder, line editor and the command-line object.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cmdline.h"
#include "cmdline_cirbuf.h"
#include "cmdline_frontend.h"
#include "cmdline_parse_num.h"
#include "cmdline_parse_string.h"
#include "cmdline_rdline.h"
#include "cmdline_vt100.h"

namespace {

// Checks the ring buffer, the escape-sequence decoder, the line editor and the command-line object
// by feeding them bytes and comparing output, return codes and state. The editor tests use the
// Editor fixture, whose command line has no descriptors and whose write_char is replaced, so
// echoed characters land in g_out. Its feed method empties g_out before each batch, so the string
// it returns covers that batch alone. The object tests use pipes or a script file instead. The
// recording globals are shared between tests and must be cleared before a test relies on them.
std::string contents(cirbuf *c)
{
	std::string s(c->len, '\0');
	cirbuf_get_buf_head(c, s.data(), c->len);
	return s;
}

TEST(CmdlineCirbuf, WrapsKeepsOrderAndChecksRoom)
{
	char mem[8];
	cirbuf c;
	// Starting at index 6 of 8 makes the third byte added at the tail wrap to index 0.
	ASSERT_EQ(cirbuf_init(&c, mem, 6, sizeof(mem)), 0);
	EXPECT_EQ(cirbuf_init(&c, mem, 8, sizeof(mem)), -EINVAL);
	EXPECT_EQ(cirbuf_init(nullptr, mem, 0, sizeof(mem)), -EINVAL);
	// Set up again so that the steps below don't depend on what the two refused calls left in c.
	ASSERT_EQ(cirbuf_init(&c, mem, 6, sizeof(mem)), 0);

	cirbuf_add_tail(&c, 'c'); /* lands at the start index itself */
	// An empty buffer and a buffer of one byte both have start equal to end, so only len tells
	// them apart.
	EXPECT_EQ(c.start, 6u);
	EXPECT_EQ(c.end, 6u);
	EXPECT_EQ(cirbuf_add_buf_tail(&c, "def", 3), 3); /* wraps past the end */
	// The tail went to indexes 6, 7, 0 and 1, and the head now grows down to 4, so "abcdef" is
	// stored in two pieces. The two bytes "gh" added later take 2 and 3 and fill the buffer.
	EXPECT_EQ(cirbuf_add_buf_head(&c, "ab", 2), 2);
	EXPECT_EQ(contents(&c), "abcdef");
	EXPECT_EQ(cirbuf_get_head(&c), 'a');
	EXPECT_EQ(cirbuf_get_tail(&c), 'f');
	// Only two places are free. The call adds all bytes or none, which the later "abcdefgh"
	// confirms.
	EXPECT_EQ(cirbuf_add_buf_tail(&c, "xyz", 3), -EINVAL); /* does not fit */
	EXPECT_EQ(cirbuf_add_buf_tail(&c, "xy", 0), -EINVAL);
	EXPECT_EQ(cirbuf_add_buf_tail(&c, "gh", 2), 2);
	EXPECT_EQ(cirbuf_add_tail_safe(&c, 'i'), -EINVAL);
	EXPECT_EQ(cirbuf_add_head_safe(&c, 'i'), -EINVAL);

	char out[8] = {};
	EXPECT_EQ(cirbuf_get_buf_tail(&c, out, 3), 3);
	EXPECT_EQ(std::string(out, 3), "fgh");
	// A read longer than the content is cut to it: 20 asked for, 8 returned. Deleting more than
	// the content, as below with 6 of 5 bytes, is an error instead.
	EXPECT_EQ(cirbuf_get_buf_head(&c, out, 20), 8);
	EXPECT_EQ(std::string(out, 8), "abcdefgh");

	EXPECT_EQ(cirbuf_del_buf_head(&c, 2), 0);
	EXPECT_EQ(cirbuf_del_buf_tail(&c, 1), 0);
	EXPECT_EQ(cirbuf_del_buf_tail(&c, 6), -EINVAL);
	EXPECT_EQ(contents(&c), "cdefg");

	ASSERT_EQ(cirbuf_align_left(&c), 0);
	EXPECT_EQ(c.start, 0u);
	EXPECT_EQ(std::string(mem, 5), "cdefg");
	ASSERT_EQ(cirbuf_align_right(&c), 0);
	EXPECT_EQ(c.end, 7u);
	EXPECT_EQ(std::string(mem + 3, 5), "cdefg");
	EXPECT_EQ(contents(&c), "cdefg");

	while (cirbuf_del_head_safe(&c) == 0) {
	}
	EXPECT_EQ(c.len, 0u);
	EXPECT_EQ(c.start, c.end);
	EXPECT_EQ(cirbuf_del_tail_safe(&c), -EINVAL);
	cirbuf_add_head(&c, 'z');
	EXPECT_EQ(contents(&c), "z");
}

TEST(CmdlineVt100, DecodesKnownSequencesAndIgnoresOthers)
{
	cmdline_vt100 vt;
	vt100_init(&vt);
	for (int code = 0; code < CMDLINE_KEY_COUNT; code++) {
		// The decoder's result for a complete sequence is its index in this table, and -2 asks for
		// more bytes. One-byte sequences skip the inner loop and are recognised at once.
		const char *seq = cmdline_vt100_commands[code];
		size_t n = std::strlen(seq);
		for (size_t i = 0; i + 1 < n; i++)
			ASSERT_EQ(vt100_parser(&vt, seq[i]), -2) << code;
		EXPECT_EQ(vt100_parser(&vt, seq[n - 1]), code);
	}
	EXPECT_EQ(vt100_parser(&vt, 'a'), -1);
	EXPECT_EQ(vt100_parser(&vt, '\033'), -2);
	EXPECT_EQ(vt100_parser(&vt, '['), -2);
	EXPECT_EQ(vt100_parser(&vt, 'Z'), -1); /* unknown, and the decoder starts over */
	EXPECT_EQ(vt100_parser(&vt, '\t'), CMDLINE_KEY_TAB);

	/* ESC '[' and six parameter bytes fill the buffer: the ninth byte starts over. */
	for (char c : std::string("\033[123456"))
		ASSERT_EQ(vt100_parser(&vt, c), -2);
	// The newline is decoded as a key of its own and not swallowed by the unfinished sequence
	// before it.
	EXPECT_EQ(vt100_parser(&vt, '\n'), CMDLINE_KEY_RETURN);
}

/* ---- the editor ---- */

std::vector<std::string> g_validated;
// Holds the size passed with each line in record_line. It is kept apart because the stored string
// stops at the terminator and can't show whether the size counts it.
std::vector<unsigned int> g_sizes;

void quit_cb(void *, cmdline *cl, void *)
{
	g_validated.push_back("quit");
	cmdline_quit(cl);
}
void echo_cb(void *r, cmdline *cl, void *)
{
	// The second word lies at STR_TOKEN_SIZE because that is the offset given in e_what. The two
	// must change together.
	auto *words = static_cast<char *>(r);
	cmdline_printf(cl, "got %s\n", words + STR_TOKEN_SIZE);
}

cmdline_token_string e_show = {{&cmdline_token_string_ops, 0}, "show"};
cmdline_token_string e_what = {{&cmdline_token_string_ops, STR_TOKEN_SIZE}, "version#verbose#status"};
cmdline_token_hdr *ek_show[] = {&e_show.hdr, &e_what.hdr, nullptr};
cmdline_parse_inst ei_show = {echo_cb, nullptr, "Show", ek_show};
cmdline_token_string e_quit = {{&cmdline_token_string_ops, 0}, "quit"};
cmdline_token_hdr *ek_quit[] = {&e_quit.hdr, nullptr};
cmdline_parse_inst ei_quit = {quit_cb, nullptr, nullptr, ek_quit};
cmdline_parse_ctx_t editor_ctx[] = {&ei_show, &ei_quit, nullptr};

std::string g_out;
int capture_char(rdline *, char c)
{
	g_out += c;
	return 1;
}
void record_line(rdline *rdl, const char *buf, unsigned int size)
{
	g_validated.emplace_back(buf);
	g_sizes.push_back(size);
	(void)rdl;
}

/* A command line whose terminal output is captured. */
struct Editor : ::testing::Test {
	cmdline *cl = nullptr;
	rdline *rdl = nullptr;
	void SetUp() override
	{
		g_out.clear();
		g_validated.clear();
		g_sizes.clear();
		cl = cmdline_new(editor_ctx, "> ", -1, -1);
		ASSERT_NE(cl, nullptr);
		rdl = &cl->rdl;
		// Replaced after cmdline_new, so anything written during construction doesn't reach g_out.
		rdl->write_char = capture_char;
	}
	void TearDown() override { cmdline_free(cl); }

	/* Feeds bytes; returns the output they produced. */
	std::string feed(const std::string &bytes, int *last = nullptr)
	{
		// Output from earlier calls, such as a prompt, is dropped here. Of the return codes only
		// the one for the last byte reaches the caller.
		g_out.clear();
		int r = 0;
		for (char c : bytes)
			r = rdline_char_in(rdl, c);
		if (last != nullptr)
			*last = r;
		return g_out;
	}
	std::string line()
	{
		std::string s = rdline_get_buffer(rdl);
		return s.substr(0, s.size() - 1); /* without its "\n" */
	}
};

#define LEFT "\033[D"
#define RIGHT "\033[C"
#define CLR "\033[0K"
// ESC M goes up one line and ESC E to the start of the next, which together bring the cursor to
// the start of the current line.
#define HOME "\033M\033E"

TEST_F(Editor, CursorMovesEchoTheTerminalSequences)
{
	struct row {
		// Some literals are split so that an escape ends where intended: in "\x02b" the b would be
		// read as a further hex digit.
		const char *keys;
		const char *out;
		const char *line;
	};
	// In the second row X goes in before "c": the editor echoes X, clears to the end of the line,
	// writes "c" again and moves one column back.
	const row rows[] = {
		{"abc", "abc", "abc"},
		{"abc" LEFT "X", "abc" LEFT "X" CLR "c\033[1D", "abXc"},
		{"ab" "\002\002\002" "Z", "ab" LEFT LEFT "Z" CLR "ab\033[2D", "Zab"}, /* ctrl-B stops at the start */
		{"ab" LEFT RIGHT RIGHT, "ab" LEFT RIGHT, "ab"},
		{"abcd" "\001", "abcd\033[4D", "abcd"},
		{"abcd" "\001" "\005" "\005", "abcd\033[4D\033[4C", "abcd"},
		{"\001\005", "", ""},                                     /* no zero-column moves */
		{"one two" "\033b" "\033b" "\033f", "one two" LEFT LEFT LEFT LEFT LEFT LEFT LEFT RIGHT RIGHT RIGHT, "one two"},
		{"ab\177", "ab\b" CLR, "a"},
		{"abc" LEFT "\177", "abc" LEFT "\b" CLR "c\033[1D", "ac"},
		{"abc" LEFT LEFT "\004", "abc" LEFT LEFT CLR "c\033[1D", "ac"}, /* ctrl-D deletes under the cursor */
		{"abc" LEFT "\033[3~", "abc" LEFT CLR, "ab"},
		{"abc\004", "abc", "abc"},                                /* nothing under the cursor */
		{"foo bar  \027", "foo bar  \b\b\b\b\b" CLR, "foo "},
		{"foo bar\001\033d", "foo bar\033[7D" CLR " bar\033[4D", " bar"},
		{"a\033[Zb", "ab", "ab"},                                 /* unknown sequence ignored */
		{"a\x01\x7f\x02" "b", "a\033[1D" "b" CLR "a\033[1D", "ba"},
		{"x\014", "x" HOME "> x" CLR, "x"},                       /* ctrl-L redisplays */
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.keys);
		// The rows share one editor, so each needs a fresh, empty line. The prompt this prints is
		// discarded by feed.
		rdline_newline(rdl, "> ");
		EXPECT_EQ(feed(r.keys), r.out);
		EXPECT_EQ(line(), r.line);
	}
}

TEST_F(Editor, KillAndYank)
{
	feed("hello big world");
	feed("\033b\033b");
	// Two word moves have put the cursor before "big", so this kills "big world" and keeps it for
	// the yanks. Yanking doesn't use the text up: it is inserted twice below.
	EXPECT_EQ(feed("\013"), CLR);
	EXPECT_EQ(line(), "hello ");
	EXPECT_EQ(feed("\005\031"), "big world" CLR);
	EXPECT_EQ(line(), "hello big world");
	/* Yank in the middle redraws what follows. */
	EXPECT_EQ(feed("\001\031"), "\033[15Dbig world" CLR "hello big world\033[15D");
	EXPECT_EQ(line(), "big worldhello big world");
}

TEST_F(Editor, LineNeverExceeds512Characters)
{
	feed(std::string(600, 'a'));
	EXPECT_EQ(line().size(), 512u);
	feed("\001\013");               /* kill all 512 */
	feed("\031\031");               /* the second yank finds the line full */
	EXPECT_EQ(line().size(), 512u);
	feed("\001\033d" "xy");        /* room for two again: "xy" typed at the start */
	EXPECT_EQ(line().size(), 2u);
	feed("\031");
	// The yank is shortened, not refused: after "xy" there are 510 places left, and that many of
	// the killed characters go in.
	EXPECT_EQ(line().size(), 512u);
	EXPECT_EQ(line().substr(0, 4), "xyaa");
}

TEST_F(Editor, ReturnValidatesTheWholeLine)
{
	rdl->validate = record_line;
	int r;
	feed("show version" LEFT LEFT "\r", &r);
	EXPECT_EQ(r, RDLINE_RES_VALIDATED);
	ASSERT_EQ(g_validated.size(), 1u);
	EXPECT_EQ(g_validated[0], "show version\n");
	/* Line, "\n" and terminator, wherever the cursor was. */
	EXPECT_EQ(g_sizes[0], 14u);
	// Once a line is validated, the editor takes no input until rdline_newline starts another.
	// Here record_line doesn't do that, so the next character is turned away.
	EXPECT_EQ(rdl->status, RDLINE_INIT);
	EXPECT_EQ(rdline_char_in(rdl, 'x'), RDLINE_RES_NOT_RUNNING);
	rdline_quit(rdl);
	EXPECT_EQ(rdline_char_in(rdl, 'x'), RDLINE_RES_EXITED);
	EXPECT_EQ(rdline_char_in(nullptr, 'x'), -EINVAL);
}

TEST_F(Editor, CtrlDOnAnEmptyLineEndsInput)
{
	int r;
	feed("\004", &r);
	EXPECT_EQ(r, RDLINE_RES_EOF);
	// End of input leaves the editor running, so it can be reported again, and the next call still
	// takes text.
	EXPECT_EQ(cmdline_in(cl, "\004", 1), -1);
	EXPECT_EQ(cmdline_in(cl, "ab\004", 3), 3); /* with text it only deletes */
}

TEST_F(Editor, CtrlCDropsTheLine)
{
	EXPECT_EQ(feed("abc\003"), "abc\r\n> ");
	EXPECT_EQ(line(), "");
	EXPECT_STREQ(rdl->prompt, "> ");
}

TEST_F(Editor, HistoryUpAndDown)
{
	// Neither line is a known command, yet both enter the history: storing doesn't depend on a
	// match.
	ASSERT_EQ(cmdline_in(cl, "first\rsecond\r", 13), 13);
	feed("draft");
	EXPECT_EQ(feed("\033[A"), HOME "> second" CLR);
	EXPECT_EQ(feed("\020"), HOME "> first" CLR);
	EXPECT_EQ(feed("\033[A"), "");                 /* nothing older */
	EXPECT_EQ(feed("\033[B"), HOME "> second" CLR);
	EXPECT_EQ(feed("\016"), HOME "> draft" CLR);   /* back to the line being typed */
	EXPECT_EQ(feed("\033[B"), "");
	EXPECT_EQ(line(), "draft");
	EXPECT_EQ(feed("\033[A"), HOME "> second" CLR);
	// The x is appended to the recalled "second" and validated as "secondx". The entry it was
	// copied from stays unchanged, as the checks below show.
	EXPECT_EQ(cmdline_in(cl, "x\r", 2), 2);

	/* The line being typed never stays behind as an entry. */
	EXPECT_STREQ(rdline_get_history_item(rdl, 0), "secondx");
	EXPECT_STREQ(rdline_get_history_item(rdl, 1), "second");
	EXPECT_STREQ(rdline_get_history_item(rdl, 2), "first");
	EXPECT_EQ(rdline_get_history_item(rdl, 3), nullptr);
}

TEST_F(Editor, AbandonedLineLeavesNoHistoryEntry)
{
	ASSERT_EQ(cmdline_in(cl, "first\r", 6), 6);
	// Going up sets "typed" aside for a later return to it. Ctrl-C has to discard that copy along
	// with the line.
	feed("typed\033[A\003");
	EXPECT_STREQ(rdline_get_history_item(rdl, 0), "first");
	EXPECT_EQ(rdline_get_history_item(rdl, 1), nullptr);
}

TEST_F(Editor, HistoryStoresRepeatsOnceAndNoEmptyLines)
{
	std::string in = "quit\rquit\r\r  \r";
	/* quit exits the editor: the first line ends the call. */
	EXPECT_EQ(cmdline_in(cl, in.data(), static_cast<int>(in.size())), -1);
	EXPECT_EQ(g_validated, std::vector<std::string>{"quit"});
	EXPECT_EQ(rdl->status, RDLINE_EXITED);

	// Starting a new line also brings an exited editor back to running.
	rdline_newline(rdl, "> ");
	in = "show a\rshow a\r\rshow b\r";
	EXPECT_EQ(cmdline_in(cl, in.data(), static_cast<int>(in.size())), static_cast<int>(in.size()));
	EXPECT_STREQ(rdline_get_history_item(rdl, 0), "show b");
	EXPECT_STREQ(rdline_get_history_item(rdl, 1), "show a");
	// Only two entries exist, so the "quit" that ended the first call was not stored.
	EXPECT_EQ(rdline_get_history_item(rdl, 2), nullptr);
}

TEST_F(Editor, FullHistoryDropsOldestEntries)
{
	std::string entry(100, 'h');
	for (int i = 0; i < 80; i++) { /* 80 x 101 bytes = 8080 of 8192 */
		// The number makes neighbouring entries differ, so none is skipped as a repeat, and tells
		// which ones survive.
		entry[0] = static_cast<char>('0' + i / 10);
		entry[1] = static_cast<char>('0' + i % 10);
		ASSERT_EQ(rdline_add_history(rdl, entry.c_str()), 0);
	}
	EXPECT_EQ(std::string(rdline_get_history_item(rdl, 79), 2), "00");
	std::string large(511, 'z');
	// With 8080 bytes used, 112 are free. Dropping three entries would give 415, too few for 512,
	// and dropping four gives 516.
	ASSERT_EQ(rdline_add_history(rdl, large.c_str()), 0); /* 512 more: the oldest four go */
	EXPECT_EQ(rdline_get_history_item(rdl, 0), large);
	// Index 0 is the newest entry, the large one, so 1 is "79" and 76 is "04".
	EXPECT_EQ(std::string(rdline_get_history_item(rdl, 76), 2), "04");
	EXPECT_EQ(rdline_get_history_item(rdl, 77), nullptr);
	EXPECT_EQ(rdl->history.len, 76u * 101 + 512);

	ASSERT_EQ(rdline_add_history(rdl, "one\ntwo"), 0); /* up to the first line end */
	EXPECT_STREQ(rdline_get_history_item(rdl, 0), "one");
	rdline_clear_history(rdl);
	EXPECT_EQ(rdline_get_history_item(rdl, 0), nullptr);
}

TEST_F(Editor, TabCompletesAndHelpLists)
{
	int r;
	EXPECT_EQ(feed("sh\t", &r), "show " CLR);
	EXPECT_EQ(r, RDLINE_RES_COMPLETE);
	EXPECT_EQ(feed("s\t"), "status " CLR);
	EXPECT_EQ(line(), "show status ");
	// Ctrl-W takes the blank after "status" together with the word, leaving the line ready for
	// another second word.
	feed("\027");
	EXPECT_EQ(line(), "show ");
	/* "v": the common part first, then the choices on their own lines. */
	EXPECT_EQ(feed("v\t"), "ver" CLR);
	const std::string listing = "\r\n version [Mul-choice STRING]: Show\r\n"
				    " verbose [Mul-choice STRING]: Show\r\n" HOME "> show ver" CLR;
	EXPECT_EQ(feed("\t", &r), listing);
	EXPECT_EQ(r, RDLINE_RES_COMPLETE);
	// The question mark lists at once and isn't inserted, so the "b" that follows still continues
	// "ver".
	EXPECT_EQ(feed("?"), listing);
	EXPECT_EQ(feed("b\t"), "bose " CLR);
	EXPECT_EQ(line(), "show verbose ");

	/* Completion never grows the line past 512. */
	rdline_newline(rdl, "> ");
	// The line has 511 characters and the cursor stands right after "sh". Completion offers "ow ",
	// but with one place left only the "o" goes in.
	feed("sh" + std::string(509, ' ') + "\001\033f");
	feed("\t");
	EXPECT_EQ(line().size(), 512u);
	EXPECT_EQ(line().substr(0, 4), "sho ");
}

TEST(CmdlineObject, RunsCommandsAndWritesMessages)
{
	int in[2], out[2];
	ASSERT_EQ(pipe(in), 0);
	ASSERT_EQ(pipe(out), 0);
	cmdline *cl = cmdline_new(editor_ctx, "cmd> ", in[0], out[1]);
	ASSERT_NE(cl, nullptr);
	EXPECT_EQ(cl->rdl.opaque, cl);
	const char text[] = "show status\rbogus\rshow\r";
	EXPECT_EQ(cmdline_in(cl, text, sizeof(text) - 1), static_cast<int>(sizeof(text) - 1));
	char buf[512] = {};
	ssize_t n = read(out[0], buf, sizeof(buf) - 1);
	ASSERT_GT(n, 0);
	// The three lines show the three outcomes: a match runs its callback, an unknown word is not
	// found, and "show" without its second word has bad arguments.
	EXPECT_STREQ(buf, "cmd> show status\r\ngot status\ncmd> bogus\r\nCommand not found\n"
			  "cmd> show\r\nBad arguments\ncmd> ");

	/* cmdline_poll: one byte per call, the status back; then end of input. */
	EXPECT_EQ(cmdline_poll(cl), RDLINE_RUNNING); /* nothing ready */
	ASSERT_EQ(write(in[1], "q", 1), 1);
	EXPECT_EQ(cmdline_poll(cl), RDLINE_RUNNING);
	// Closing the write end makes the read end report end of input. That read end now belongs to
	// cl and is closed by cmdline_free.
	close(in[1]);
	EXPECT_EQ(cmdline_poll(cl), -1);
	cmdline_quit(cl);
	// After quitting, the status is returned instead of the -1 for end of input, although the pipe
	// is still at its end.
	EXPECT_EQ(cmdline_poll(cl), RDLINE_EXITED);
	EXPECT_EQ(cmdline_poll(nullptr), -EINVAL);

	cmdline_set_prompt(cl, "a-prompt-that-is-longer-than-thirty-one");
	EXPECT_EQ(std::strlen(cl->prompt), 31u);
	cmdline_free(cl); /* closes both descriptors */
	EXPECT_EQ(close(in[0]), -1);
	EXPECT_EQ(close(out[1]), -1);
	close(out[0]);

	EXPECT_EQ(cmdline_new(nullptr, "x", -1, -1), nullptr);
	EXPECT_EQ(cmdline_new(editor_ctx, nullptr, -1, -1), nullptr);
}

TEST(CmdlineObject, FileFrontEndRunsUntilQuit)
{
	// This must be a writable array, because mkstemp replaces the X characters in place.
	char path[] = "/tmp/ovx_cmdline_file_XXXXXX";
	int fd = mkstemp(path);
	ASSERT_GE(fd, 0);
	const char script[] = "show version\nquit\nshow status\n";
	ASSERT_EQ(write(fd, script, sizeof(script) - 1), static_cast<ssize_t>(sizeof(script) - 1));
	close(fd);

	g_validated.clear();
	cmdline *cl = cmdline_file_new(editor_ctx, "> ", path);
	ASSERT_NE(cl, nullptr);
	EXPECT_EQ(cl->s_out, -1);
	cmdline_interact(cl);
	// The callback for "show" records nothing here, so this list only proves that "quit" ran once.
	// The history check below shows that "show status" was never taken in.
	EXPECT_EQ(g_validated, std::vector<std::string>{"quit"});
	EXPECT_EQ(cl->rdl.status, RDLINE_EXITED);
	EXPECT_STREQ(rdline_get_history_item(&cl->rdl, 0), "show version");
	cmdline_free(cl);
	unlink(path);

	EXPECT_EQ(cmdline_file_new(editor_ctx, "> ", "/nonexistent/ovx_cmdline"), nullptr);
}

} // namespace
