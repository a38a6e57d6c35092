/* Buffer dumps: 16 bytes a line with characters, or one line of hex. */
#include <stdint.h>
#include <stdio.h>

#include "ovx_hexdump.h"

namespace {
// Formats a buffer piece by piece into a fixed line array and writes each filled line to the
// stream, either as offset, hex and character columns or as one colon-separated run of hex.
constexpr unsigned LINE_LEN = 128;
constexpr unsigned BYTES_PER_LINE = 16;
} // namespace

extern "C" {

void ovx_hexdump(FILE *f, const char *title, const void *buf, unsigned int len)
{
	const auto *data = static_cast<const uint8_t *>(buf);
	char line[LINE_LEN];

	fprintf(f, "%s at [%p], len=%u\n", title != nullptr ? title : "  Dump data", buf, len);
	unsigned ofs = 0;
	while (ofs < len) {
		int out = snprintf(line, LINE_LEN, "%08X:", ofs);
		unsigned i;
		for (i = 0; ofs + i < len && i < BYTES_PER_LINE; i++)
			out += snprintf(line + out, LINE_LEN - out, " %02X", data[ofs + i]);
		/* Keeps the character column aligned on a short last line. */
		for (; i <= BYTES_PER_LINE; i++)
			out += snprintf(line + out, LINE_LEN - out, " | ");
		// Only this pass moves ofs: it rereads the bytes just printed in hex and leaves ofs at the
		// next row.
		for (i = 0; ofs < len && i < BYTES_PER_LINE; i++, ofs++) {
			unsigned char c = data[ofs];
			if (c < 0x20 || c > 0x7E)
				c = '.';
			out += snprintf(line + out, LINE_LEN - out, "%c", c);
		}
		fprintf(f, "%s\n", line);
	}
	fflush(f);
}

void ovx_memdump(FILE *f, const char *title, const void *buf, unsigned int len)
{
	const auto *data = static_cast<const uint8_t *>(buf);
	char line[LINE_LEN];
	unsigned out = 0;

	if (title != nullptr)
		fprintf(f, "%s: ", title);
	line[0] = '\0';
	for (unsigned i = 0; i < len; i++) {
		out += snprintf(line + out, LINE_LEN - out, "%02x%s", data[i], i + 1 < len ? ":" : "");
		// Each byte adds at most three characters, so going on from 123 reaches 126 and still
		// leaves room for the terminator.
		if (out > LINE_LEN - 5) {
			fprintf(f, "%s", line);
			out = 0;
			line[0] = '\0';
		}
	}
	if (out > 0)
		fprintf(f, "%s", line);
	fprintf(f, "\n");
	fflush(f);
}

} // extern "C"
