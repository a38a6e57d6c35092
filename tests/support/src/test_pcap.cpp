/* Frames to a pcap file and a command's output, for tests that hand
 * frames to an outside decoder. */
#include "test_pcap.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace ovx_test {

// Writes frames to a new temporary pcap file, turns bytes into hex text and collects what a
// command prints. The file stays on disk after the return, and an empty path means it could not be
// opened.
std::string write_pcap(const std::vector<std::vector<uint8_t>> &frames, const std::string &tag)
{
	std::string path = "/tmp/" + tag + "_XXXXXX";
	// Replaces the X's in place, so path then holds the real name.
	int fd = mkstemp(path.data());
	if (fd < 0)
		return "";
	FILE *f = fdopen(fd, "wb");
	if (f == nullptr) {
		close(fd);
		return "";
	}
	const uint32_t hdr[6] = {0xa1b2c3d4, 0x00040002, 0, 0, 65535, 1};
	fwrite(hdr, sizeof(hdr), 1, f);
	for (const auto &fr : frames) {
		// Equal lengths mark the frame as stored whole.
		const uint32_t rec[4] = {0, 0, uint32_t(fr.size()), uint32_t(fr.size())};
		fwrite(rec, sizeof(rec), 1, f);
		fwrite(fr.data(), fr.size(), 1, f);
	}
	fclose(f);
	return path;
}

std::string hex_text(const std::vector<uint8_t> &b)
{
	std::string s = "0x";
	char t[3];
	for (uint8_t x : b) {
		snprintf(t, sizeof(t), "%02x", x);
		s += t;
	}
	return s;
}

std::string command_output(const std::string &cmd)
{
	std::string out;
	FILE *p = popen(cmd.c_str(), "r");
	if (p == nullptr)
		return out;
	char buf[512];
	while (fgets(buf, sizeof(buf), p) != nullptr)
		out += buf;
	pclose(p);
	return out;
}

} // namespace ovx_test
