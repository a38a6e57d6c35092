/*
 * Decodes key bytes into key codes, one byte per call. The parser collects bytes until a sequence
 * is complete and then looks it up in a table whose index is the key code. It returns -2 while
 * more bytes are needed and -1 for an unknown sequence.
 */
#include "cmdline_vt100.h"

#include <cstring>

extern "C" {

// The order must match the CMDLINE_KEY_ constants that the line editor switches on.
const char *const cmdline_vt100_commands[CMDLINE_KEY_COUNT] = {
	"\033[A", "\033[B", "\033[C", "\033[D", "\177", "\n", "\001", "\005", "\013",
	"\031", "\003", "\006", "\002", "\033[3~", "\t", "\004", "\014", "\r",
	"\033\177", "\033b", "\033f", "?", "\027", "\020", "\016", "\033d",
};

void vt100_init(cmdline_vt100 *vt)
{
	if (vt == nullptr)
		return;
	vt->bufpos = 0;
	vt->state = CMDLINE_VT100_INIT;
}

static int vt100_lookup(const char *seq, unsigned int len)
{
	for (int i = 0; i < CMDLINE_KEY_COUNT; i++) {
		const char *cmd = cmdline_vt100_commands[i];
		if (std::strlen(cmd) == len && std::memcmp(cmd, seq, len) == 0)
			return i;
	}
	return -1;
}

int vt100_parser(cmdline_vt100 *vt, char ch)
{
	if (vt == nullptr)
		return -1;
	if (vt->bufpos >= CMDLINE_VT100_BUF_SIZE)
		vt100_init(vt);

	const unsigned char c = static_cast<unsigned char>(ch);
	vt->buf[vt->bufpos++] = ch;

	switch (vt->state) {
	case CMDLINE_VT100_INIT:
		if (c == 033) {
			vt->state = CMDLINE_VT100_ESCAPE;
			return -2;
		}
		break;
	case CMDLINE_VT100_ESCAPE:
		if (c == '[') {
			vt->state = CMDLINE_VT100_ESCAPE_CSI;
			return -2;
		}
		if (c < 0x30 || c > 0x7f)
			return -2;
		break;
	case CMDLINE_VT100_ESCAPE_CSI:
		// In "\033[3~" the '3' is a parameter below 0x40, so decoding goes on until '~'.
		if (c < 0x40 || c > 0x7e)
			return -2;
		break;
	default:
		vt100_init(vt);
		return -1;
	}

	unsigned int len = vt->bufpos;
	// Resets only the position and state; the bytes in buf remain for the lookup, which is why len
	// is saved first.
	vt100_init(vt);
	return vt100_lookup(vt->buf, len);
}

} // extern "C"
