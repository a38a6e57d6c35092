/*
 * Implements a line editor that is fed one character at a time and sends its output through a
 * write callback. The line lives in two circular buffers, left for the text before the cursor and
 * right for the text after it, so moving the cursor moves characters between them. rdline_char_in
 * passes each byte to the VT100 decoder, then either runs a key action or inserts the byte as
 * text. Return hands the joined line to the validate callback, and Tab or help calls the complete
 * callback. After rdline_init, rdline_newline must run before input is accepted.
 */
#include "cmdline_rdline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void puts_out(rdline *rdl, const char *s)
{
	for (; *s != '\0'; s++)
		rdl->write_char(rdl, *s);
}

/* A count of 0 would still move one column on a VT100: callers skip it. */
void move_columns(rdline *rdl, const char *fmt, unsigned int n)
{
	char tmp[24];
	std::snprintf(tmp, sizeof(tmp), fmt, n);
	puts_out(rdl, tmp);
}

bool is_blank(char c)
{
	return c == ' ' || c == '\t';
}

unsigned int line_len(const rdline *rdl)
{
	// Insertion stops when this sum reaches RDLINE_BUF_SIZE, so either side alone can hold the
	// whole line when the cursor moves to an end.
	return rdl->left.len + rdl->right.len;
}

void display_right_buffer(rdline *rdl, bool force)
{
	// When text is merely added at the end of the line there is nothing to repaint. Deletions pass
	// force, because old characters may still be on the screen even though the right side is
	// empty.
	if (!force && CIRBUF_IS_EMPTY(&rdl->right))
		return;
	puts_out(rdl, vt100_clear_right);
	for (unsigned int i = 0; i < rdl->right.len; i++)
		rdl->write_char(rdl, rdl->right.buf[(rdl->right.start + i) % rdl->right.maxlen]);
	// Writing the right side left the terminal cursor at the end of the line; this brings it back
	// to the editing position.
	if (!CIRBUF_IS_EMPTY(&rdl->right))
		move_columns(rdl, vt100_multi_left, rdl->right.len);
}

void reset_sides(rdline *rdl)
{
	vt100_init(&rdl->vt100);
	cirbuf_init(&rdl->left, rdl->left_buf, 0, RDLINE_BUF_SIZE);
	cirbuf_init(&rdl->right, rdl->right_buf, 0, RDLINE_BUF_SIZE);
}

/* The newest entry, i.e. the one that browsing stores. */
void remove_newest_history_item(rdline *rdl)
{
	cirbuf *h = &rdl->history;
	if (CIRBUF_IS_EMPTY(h))
		return;
	cirbuf_del_tail(h); /* its terminator */
	// Stops at the terminator of the entry before, which must stay: "ab\0cd\0" becomes "ab\0".
	while (!CIRBUF_IS_EMPTY(h) && cirbuf_get_tail(h) != '\0')
		cirbuf_del_tail(h);
}

void remove_oldest_history_item(rdline *rdl)
{
	cirbuf *h = &rdl->history;
	while (!CIRBUF_IS_EMPTY(h)) {
		char c = cirbuf_get_head(h);
		cirbuf_del_head(h);
		if (c == '\0')
			break;
	}
}

void load_line(rdline *rdl, const char *text)
{
	reset_sides(rdl);
	unsigned int n = static_cast<unsigned int>(strnlen(text, RDLINE_BUF_SIZE));
	// The whole text goes to the left side, so the cursor ends up after its last character.
	if (n > 0)
		cirbuf_add_buf_tail(&rdl->left, text, n);
	rdline_redisplay(rdl);
}

void move_left_one(rdline *rdl)
{
	char c = cirbuf_get_tail(&rdl->left);
	cirbuf_del_tail(&rdl->left);
	cirbuf_add_head(&rdl->right, c);
}

void move_right_one(rdline *rdl)
{
	char c = cirbuf_get_head(&rdl->right);
	cirbuf_del_head(&rdl->right);
	cirbuf_add_tail(&rdl->left, c);
}

void insert_chars(rdline *rdl, const char *s, unsigned int n)
{
	// Text that does not fit is cut off where the line becomes full.
	for (unsigned int i = 0; i < n && line_len(rdl) < RDLINE_BUF_SIZE; i++) {
		cirbuf_add_tail(&rdl->left, s[i]);
		rdl->write_char(rdl, s[i]);
	}
}

int complete_line(rdline *rdl, int complete_state)
{
	static_assert(RDLINE_COMPLETE_BUF_SIZE > 1);
	char out[RDLINE_COMPLETE_BUF_SIZE];
	out[0] = '\0';

	// The callback receives a plain C string holding only the text before the cursor, so the bytes
	// must first be contiguous from the start of left_buf.
	cirbuf_align_left(&rdl->left);
	rdl->left_buf[rdl->left.len] = '\0';

	int ret = rdl->complete(rdl, rdl->left_buf, out, sizeof(out), &complete_state);
	if (ret <= 0)
		return RDLINE_RES_COMPLETE;
	/* The callback is outside code: never trust it to terminate. */
	out[sizeof(out) - 1] = '\0';

	// This value means that out holds text to insert at the cursor. Other positive values start a
	// listing, one choice per call, which runs until the callback returns 0; complete_state
	// carries the position between calls.
	if (ret == RDLINE_RES_COMPLETE) {
		insert_chars(rdl, out, static_cast<unsigned int>(std::strlen(out)));
		display_right_buffer(rdl, true);
		return RDLINE_RES_COMPLETE;
	}

	puts_out(rdl, vt100_crnl);
	while (ret != 0) {
		rdl->write_char(rdl, ' ');
		puts_out(rdl, out);
		puts_out(rdl, vt100_crnl);
		// Cleared so that a callback that writes nothing does not show the previous choice again.
		out[0] = '\0';
		ret = rdl->complete(rdl, rdl->left_buf, out, sizeof(out), &complete_state);
		out[sizeof(out) - 1] = '\0';
	}
	rdline_redisplay(rdl);
	return RDLINE_RES_COMPLETE;
}

int validate_line(rdline *rdl)
{
	rdline_get_buffer(rdl);
	// Set before the callback runs, because the callback may change the status itself through
	// rdline_newline, rdline_restart or rdline_quit. Setting it afterwards would undo that.
	rdl->status = RDLINE_INIT;
	puts_out(rdl, vt100_crnl);
	// While browsing, the newest history entry is the stored copy of the unfinished line, not a
	// line that was entered, so it is dropped here.
	if (rdl->history_cur_line != -1) {
		remove_newest_history_item(rdl);
		rdl->history_cur_line = -1;
	}
	/* The size covers the whole line (both sides), its "\n" and terminator,
	 * wherever the cursor stands. */
	rdl->validate(rdl, rdl->left_buf, line_len(rdl) + 2);
	if (rdl->status == RDLINE_EXITED)
		return RDLINE_RES_EXITED;
	return RDLINE_RES_VALIDATED;
}

void history_up(rdline *rdl)
{
	// history_cur_line is -1 when not browsing, 0 on the stored unfinished line and higher on
	// older entries. At 0 the stored copy may be out of date, so it is replaced by the current
	// text. With history "a", "b" and "c" being typed, the first press stores "c" as item 0 and
	// loads "b" from item 1; the second loads "a".
	if (rdl->history_cur_line == 0)
		remove_newest_history_item(rdl);
	if (rdl->history_cur_line <= 0) {
		rdline_add_history(rdl, rdline_get_buffer(rdl));
		rdl->history_cur_line = 0;
	}
	const char *item = rdline_get_history_item(rdl, rdl->history_cur_line + 1);
	if (item == nullptr)
		return;
	rdl->history_cur_line++;
	load_line(rdl, item);
}

void history_down(rdline *rdl)
{
	if (rdl->history_cur_line <= 0)
		return;
	const char *item = rdline_get_history_item(rdl, rdl->history_cur_line - 1);
	if (item == nullptr)
		return;
	rdl->history_cur_line--;
	// item points into history_buf, which load_line leaves alone. Stepping from 1 to 0 brings back
	// the unfinished line.
	load_line(rdl, item);
}

int handle_key(rdline *rdl, int cmd)
{
	switch (cmd) {
	case CMDLINE_KEY_CTRL_B:
	case CMDLINE_KEY_LEFT_ARR:
		if (CIRBUF_IS_EMPTY(&rdl->left))
			break;
		move_left_one(rdl);
		puts_out(rdl, vt100_left_arr);
		break;

	case CMDLINE_KEY_CTRL_F:
	case CMDLINE_KEY_RIGHT_ARR:
		if (CIRBUF_IS_EMPTY(&rdl->right))
			break;
		move_right_one(rdl);
		puts_out(rdl, vt100_right_arr);
		break;

	case CMDLINE_KEY_WLEFT:
		// Skips the blanks next to the cursor first and then the word, so the cursor stops on the
		// word's first character.
		while (!CIRBUF_IS_EMPTY(&rdl->left) && is_blank(cirbuf_get_tail(&rdl->left))) {
			puts_out(rdl, vt100_left_arr);
			move_left_one(rdl);
		}
		while (!CIRBUF_IS_EMPTY(&rdl->left) && !is_blank(cirbuf_get_tail(&rdl->left))) {
			puts_out(rdl, vt100_left_arr);
			move_left_one(rdl);
		}
		break;

	case CMDLINE_KEY_WRIGHT:
		while (!CIRBUF_IS_EMPTY(&rdl->right) && is_blank(cirbuf_get_head(&rdl->right))) {
			puts_out(rdl, vt100_right_arr);
			move_right_one(rdl);
		}
		while (!CIRBUF_IS_EMPTY(&rdl->right) && !is_blank(cirbuf_get_head(&rdl->right))) {
			puts_out(rdl, vt100_right_arr);
			move_right_one(rdl);
		}
		break;

	case CMDLINE_KEY_CTRL_A:
		if (CIRBUF_IS_EMPTY(&rdl->left))
			break;
		// The column count must be taken before the loop empties the left side.
		move_columns(rdl, vt100_multi_left, rdl->left.len);
		while (!CIRBUF_IS_EMPTY(&rdl->left))
			move_left_one(rdl);
		break;

	case CMDLINE_KEY_CTRL_E:
		if (CIRBUF_IS_EMPTY(&rdl->right))
			break;
		move_columns(rdl, vt100_multi_right, rdl->right.len);
		while (!CIRBUF_IS_EMPTY(&rdl->right))
			move_right_one(rdl);
		break;

	case CMDLINE_KEY_BKSPACE:
		if (cirbuf_del_tail_safe(&rdl->left) != 0)
			break;
		// The backspace only moves the cursor; the forced repaint below wipes the deleted
		// character.
		rdl->write_char(rdl, '\b');
		display_right_buffer(rdl, true);
		break;

	case CMDLINE_KEY_CTRL_D:
		// On an empty line this key reports end of input; otherwise it deletes the character at
		// the cursor.
		if (CIRBUF_IS_EMPTY(&rdl->left) && CIRBUF_IS_EMPTY(&rdl->right))
			return RDLINE_RES_EOF;
		[[fallthrough]];
	case CMDLINE_KEY_SUPPR:
		if (cirbuf_del_head_safe(&rdl->right) != 0)
			break;
		display_right_buffer(rdl, true);
		break;

	case CMDLINE_KEY_META_BKSPACE:
	case CMDLINE_KEY_CTRL_W:
		while (!CIRBUF_IS_EMPTY(&rdl->left) && is_blank(cirbuf_get_tail(&rdl->left))) {
			rdl->write_char(rdl, '\b');
			cirbuf_del_tail(&rdl->left);
		}
		while (!CIRBUF_IS_EMPTY(&rdl->left) && !is_blank(cirbuf_get_tail(&rdl->left))) {
			rdl->write_char(rdl, '\b');
			cirbuf_del_tail(&rdl->left);
		}
		display_right_buffer(rdl, true);
		break;

	case CMDLINE_KEY_META_D:
		// The cursor does not move when deleting forward, so a single repaint at the end is
		// enough.
		while (!CIRBUF_IS_EMPTY(&rdl->right) && is_blank(cirbuf_get_head(&rdl->right)))
			cirbuf_del_head(&rdl->right);
		while (!CIRBUF_IS_EMPTY(&rdl->right) && !is_blank(cirbuf_get_head(&rdl->right)))
			cirbuf_del_head(&rdl->right);
		display_right_buffer(rdl, true);
		break;

	case CMDLINE_KEY_CTRL_K:
		// The text is copied to kill_buf before it is deleted. It stays there after a paste and
		// can be inserted again.
		rdl->kill_size = static_cast<unsigned int>(
			cirbuf_get_buf_head(&rdl->right, rdl->kill_buf, RDLINE_BUF_SIZE));
		cirbuf_del_buf_head(&rdl->right, rdl->kill_size);
		puts_out(rdl, vt100_clear_right);
		break;

	case CMDLINE_KEY_CTRL_Y:
		insert_chars(rdl, rdl->kill_buf, rdl->kill_size);
		display_right_buffer(rdl, true);
		break;

	case CMDLINE_KEY_CTRL_C: {
		/* An abandoned line leaves no trace in the history, browsed or not. */
		if (rdl->history_cur_line != -1)
			remove_newest_history_item(rdl);
		char prompt[RDLINE_PROMPT_SIZE];
		std::memcpy(prompt, rdl->prompt, sizeof(prompt));
		puts_out(rdl, vt100_crnl);
		// This call resets history_cur_line to -1, so the stored line had to be removed before it.
		rdline_newline(rdl, prompt);
		break;
	}

	case CMDLINE_KEY_CTRL_L:
		rdline_redisplay(rdl);
		break;

	case CMDLINE_KEY_TAB:
		return complete_line(rdl, 0);
	case CMDLINE_KEY_HELP:
		return complete_line(rdl, -1);

	case CMDLINE_KEY_RETURN:
	case CMDLINE_KEY_RETURN2:
		return validate_line(rdl);

	case CMDLINE_KEY_UP_ARR:
	case CMDLINE_KEY_CTRL_P:
		history_up(rdl);
		break;

	case CMDLINE_KEY_DOWN_ARR:
	case CMDLINE_KEY_CTRL_N:
		history_down(rdl);
		break;

	default:
		break;
	}
	return RDLINE_RES_SUCCESS;
}

} // namespace

extern "C" {

int rdline_init(rdline *rdl, rdline_write_char_t *write_char, rdline_validate_t *validate,
		rdline_complete_t *complete)
{
	if (rdl == nullptr || write_char == nullptr || validate == nullptr || complete == nullptr)
		return -EINVAL;
	// This clears opaque as well, so a caller has to set that field after rdline_init.
	std::memset(rdl, 0, sizeof(*rdl));
	rdl->status = RDLINE_INIT;
	rdl->write_char = write_char;
	rdl->validate = validate;
	rdl->complete = complete;
	rdl->history_cur_line = -1;
	reset_sides(rdl);
	cirbuf_init(&rdl->history, rdl->history_buf, 0, RDLINE_HISTORY_BUF_SIZE);
	return 0;
}

void rdline_newline(rdline *rdl, const char *prompt)
{
	if (rdl == nullptr || prompt == nullptr)
		return;
	reset_sides(rdl);
	/* Copied through a local so that passing rdl->prompt itself is fine. */
	char tmp[RDLINE_PROMPT_SIZE];
	// A longer prompt is cut to RDLINE_PROMPT_SIZE - 1 characters.
	std::snprintf(tmp, sizeof(tmp), "%s", prompt);
	std::memcpy(rdl->prompt, tmp, sizeof(tmp));
	rdl->prompt_size = static_cast<unsigned int>(std::strlen(rdl->prompt));
	for (unsigned int i = 0; i < rdl->prompt_size; i++)
		rdl->write_char(rdl, rdl->prompt[i]);
	rdl->status = RDLINE_RUNNING;
	rdl->history_cur_line = -1;
}

void rdline_reset(rdline *rdl)
{
	if (rdl == nullptr)
		return;
	reset_sides(rdl);
	rdl->status = RDLINE_RUNNING;
	rdl->history_cur_line = -1;
}

void rdline_stop(rdline *rdl)
{
	// The text of the line is kept, so rdline_restart can continue editing where it stopped.
	if (rdl != nullptr)
		rdl->status = RDLINE_INIT;
}

void rdline_restart(rdline *rdl)
{
	if (rdl != nullptr)
		rdl->status = RDLINE_RUNNING;
}

void rdline_quit(rdline *rdl)
{
	if (rdl != nullptr)
		rdl->status = RDLINE_EXITED;
}

const char *rdline_get_buffer(rdline *rdl)
{
	if (rdl == nullptr)
		return nullptr;
	// Aligning both sides lets a single memcpy append the right one. The lengths do not change, so
	// editing can go on afterwards. A full line needs RDLINE_BUF_SIZE + 2 bytes in left_buf, for
	// the newline and the terminator.
	cirbuf_align_left(&rdl->left);
	cirbuf_align_left(&rdl->right);
	unsigned int len_l = rdl->left.len, len_r = rdl->right.len;
	/* left_buf beyond left's own bytes is free: both sides hold 512 at most. */
	std::memcpy(rdl->left_buf + len_l, rdl->right_buf, len_r);
	rdl->left_buf[len_l + len_r] = '\n';
	rdl->left_buf[len_l + len_r + 1] = '\0';
	return rdl->left_buf;
}

void rdline_redisplay(rdline *rdl)
{
	if (rdl == nullptr)
		return;
	puts_out(rdl, vt100_home);
	for (unsigned int i = 0; i < rdl->prompt_size; i++)
		rdl->write_char(rdl, rdl->prompt[i]);
	for (unsigned int i = 0; i < rdl->left.len; i++)
		rdl->write_char(rdl, rdl->left.buf[(rdl->left.start + i) % rdl->left.maxlen]);
	display_right_buffer(rdl, true);
}

int rdline_char_in(rdline *rdl, char c)
{
	if (rdl == nullptr)
		return -EINVAL;
	if (rdl->status == RDLINE_EXITED)
		return RDLINE_RES_EXITED;
	if (rdl->status != RDLINE_RUNNING)
		return RDLINE_RES_NOT_RUNNING;

	/* Only a sequence of one byte may be text: the last byte of an unknown
	 * escape sequence is not typed by the user. */
	bool single = c != '\033' &&
		      (rdl->vt100.state == CMDLINE_VT100_INIT ||
		       rdl->vt100.bufpos >= CMDLINE_VT100_BUF_SIZE);
	// Must come after single is computed, since the parser resets its state when a sequence ends.
	// Keys take precedence over text: '?' is in the key table, so it is never inserted as typed.
	int cmd = vt100_parser(&rdl->vt100, c);
	if (cmd == -2)
		return RDLINE_RES_SUCCESS;
	if (cmd >= 0)
		return handle_key(rdl, cmd);

	unsigned char uc = static_cast<unsigned char>(c);
	if (!single || uc < 0x20 || uc > 0x7e || line_len(rdl) >= RDLINE_BUF_SIZE)
		return RDLINE_RES_SUCCESS;
	cirbuf_add_tail(&rdl->left, c);
	rdl->write_char(rdl, c);
	display_right_buffer(rdl, false);
	return RDLINE_RES_SUCCESS;
}

int rdline_add_history(rdline *rdl, const char *buf)
{
	if (rdl == nullptr || buf == nullptr)
		return -EINVAL;
	unsigned int len = static_cast<unsigned int>(strnlen(buf, RDLINE_BUF_SIZE));
	// The text from rdline_get_buffer ends in a newline, which is not stored.
	if (const void *nl = std::memchr(buf, '\n', len))
		len = static_cast<unsigned int>(static_cast<const char *>(nl) - buf);
	if (len >= RDLINE_HISTORY_BUF_SIZE)
		return -1;
	// Ends because len + 1 is no more than the whole buffer, so an emptied history has room.
	while (len + 1 > CIRBUF_GET_FREELEN(&rdl->history))
		remove_oldest_history_item(rdl);
	if (len > 0)
		cirbuf_add_buf_tail(&rdl->history, buf, len);
	cirbuf_add_tail(&rdl->history, '\0');
	return 0;
}

void rdline_clear_history(rdline *rdl)
{
	if (rdl == nullptr)
		return;
	cirbuf_init(&rdl->history, rdl->history_buf, 0, RDLINE_HISTORY_BUF_SIZE);
	rdl->history_cur_line = -1;
}

char *rdline_get_history_item(rdline *rdl, unsigned int idx)
{
	if (rdl == nullptr)
		return nullptr;
	cirbuf *h = &rdl->history;
	// Entries may wrap around the ring; aligning makes each one a contiguous C string. The
	// returned pointer refers to history_buf and holds only until the history changes.
	cirbuf_align_left(h);
	/* Walk back from the newest entry's terminator. */
	unsigned int pos = h->len;
	for (unsigned int n = 0;; n++) {
		if (pos == 0)
			return nullptr;
		unsigned int end = pos - 1; /* terminator of this entry */
		unsigned int begin = end;
		while (begin > 0 && h->buf[begin - 1] != '\0')
			begin--;
		// Index 0 is the newest entry. For "ab\0cd\0" the first round gives begin 3, "cd", and the
		// second gives begin 0, "ab".
		if (n == idx)
			return h->buf + begin;
		pos = begin;
	}
}

} // extern "C"
