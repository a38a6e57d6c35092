/* What this process has mapped, read from /proc/self/maps. */
#ifndef TEST_MAPS_H
#define TEST_MAPS_H

#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

/* Permissions ("rw-s", "---p") of the mapping that starts at addr, or "". */
inline std::string test_mapping_perms(const void *addr)
{
	char start[32];
	snprintf(start, sizeof(start), "%lx-", (unsigned long)addr);
	std::ifstream f("/proc/self/maps");
	std::string line;
	while (std::getline(f, line))
		if (line.rfind(start, 0) == 0) {
			std::istringstream in(line);
			std::string range, perms;
			in >> range >> perms;
			return perms;
		}
	return "";
}

#endif
