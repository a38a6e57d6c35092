/* What this process has mapped, read from /proc/self/maps. */
#ifndef TEST_MAPS_H
#define TEST_MAPS_H

#include <stdint.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

/* Permissions ("rw-s", "---p") of the mapping that holds addr, or "" when
 * nothing is mapped there. The line that holds it is looked for rather than
 * one that starts at addr: the kernel (and an emulator's own map listing)
 * joins an inaccessible reservation to an inaccessible neighbour, such as a
 * thread stack's guard page, into one line that starts below it. */
inline std::string test_mapping_perms(const void *addr)
{
	const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
	std::ifstream f("/proc/self/maps");
	std::string line;
	while (std::getline(f, line)) {
		std::istringstream in(line);
		std::string range, perms;
		in >> range >> perms;
		const size_t dash = range.find('-');
		if (dash == std::string::npos)
			continue;
		const uintptr_t lo = strtoull(range.substr(0, dash).c_str(), nullptr, 16);
		const uintptr_t hi = strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
		if (a >= lo && a < hi)
			return perms;
	}
	return "";
}

#endif
