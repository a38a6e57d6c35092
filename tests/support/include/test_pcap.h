/*
 * Frames handed to a decoder nobody here wrote (tshark): a classic pcap
 * file of Ethernet frames, and the text a command prints.
 */
#ifndef TEST_PCAP_H
#define TEST_PCAP_H

#include <stdint.h>

#include <string>
#include <vector>

namespace ovx_test {

/* Writes the frames to a new file /tmp/<tag>_XXXXXX as a pcap capture
 * (link type Ethernet); its path, or "" when it could not be made. */
std::string write_pcap(const std::vector<std::vector<uint8_t>> &frames, const std::string &tag);

/* The bytes as tshark's options and fields write them: "0x" and two
 * lower-case hex digits a byte. */
std::string hex_text(const std::vector<uint8_t> &b);

/* What `cmd` prints on its standard output, run through the shell. */
std::string command_output(const std::string &cmd);

} // namespace ovx_test

#endif /* TEST_PCAP_H */
