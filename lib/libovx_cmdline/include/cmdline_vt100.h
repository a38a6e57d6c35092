/* VT100 key-sequence decoder: turns the bytes of a terminal into key codes. */
#ifndef CMDLINE_VT100_H
#define CMDLINE_VT100_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Key codes: indexes into cmdline_vt100_commands. */
enum {
	CMDLINE_KEY_UP_ARR = 0,
	CMDLINE_KEY_DOWN_ARR = 1,
	CMDLINE_KEY_RIGHT_ARR = 2,
	CMDLINE_KEY_LEFT_ARR = 3,
	CMDLINE_KEY_BKSPACE = 4,
	CMDLINE_KEY_RETURN = 5,
	CMDLINE_KEY_CTRL_A = 6,
	CMDLINE_KEY_CTRL_E = 7,
	CMDLINE_KEY_CTRL_K = 8,
	CMDLINE_KEY_CTRL_Y = 9,
	CMDLINE_KEY_CTRL_C = 10,
	CMDLINE_KEY_CTRL_F = 11,
	CMDLINE_KEY_CTRL_B = 12,
	CMDLINE_KEY_SUPPR = 13,
	CMDLINE_KEY_TAB = 14,
	CMDLINE_KEY_CTRL_D = 15,
	CMDLINE_KEY_CTRL_L = 16,
	CMDLINE_KEY_RETURN2 = 17,
	CMDLINE_KEY_META_BKSPACE = 18,
	CMDLINE_KEY_WLEFT = 19,
	CMDLINE_KEY_WRIGHT = 20,
	CMDLINE_KEY_HELP = 21,
	CMDLINE_KEY_CTRL_W = 22,
	CMDLINE_KEY_CTRL_P = 23,
	CMDLINE_KEY_CTRL_N = 24,
	CMDLINE_KEY_META_D = 25,
	CMDLINE_KEY_COUNT = 26,
};

#define CMDLINE_VT100_BUF_SIZE 8

enum cmdline_vt100_parser_state {
	CMDLINE_VT100_INIT = 0,
	CMDLINE_VT100_ESCAPE = 1,
	CMDLINE_VT100_ESCAPE_CSI = 2,
};

struct cmdline_vt100 {
	uint8_t bufpos;
	char buf[CMDLINE_VT100_BUF_SIZE];
	enum cmdline_vt100_parser_state state;
};

/* The byte sequence of each key code (zero-terminated). */
extern const char *const cmdline_vt100_commands[CMDLINE_KEY_COUNT];

/* Terminal output sequences. */
#define vt100_left_arr "\033[D"
#define vt100_right_arr "\033[C"
#define vt100_multi_left "\033[%uD"
#define vt100_multi_right "\033[%uC"
#define vt100_clear_right "\033[0K"
#define vt100_home "\033M\033E"
#define vt100_crnl "\r\n"

void vt100_init(struct cmdline_vt100 *vt);

/* A key code, -2 while a sequence is incomplete, -1 for an unknown sequence. */
int vt100_parser(struct cmdline_vt100 *vt, char c);

#ifdef __cplusplus
}
#endif

#endif
