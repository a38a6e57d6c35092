/* What a dump function writes to its stream, as text. */
#ifndef TEST_DUMP_H
#define TEST_DUMP_H

#include <stdio.h>
#include <stdlib.h>

#include <string>

/* dump(f) writes to f; the text it wrote. */
template <class Dump>
std::string dump_text(Dump dump)
{
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	dump(f);
	fclose(f);
	std::string s(buf, len);
	free(buf);
	return s;
}

#endif
