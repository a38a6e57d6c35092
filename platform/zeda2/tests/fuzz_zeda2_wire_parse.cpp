/*
 * Wire frames into the model library's parser and the network-interface
 * model's reading of it (annotation words, parse summary, distribution
 * key): truncated headers, IHL below 5, IPv6 extension chains that loop
 * or run off the frame, deep tag stacks. Nothing may be read outside the
 * frame (the sanitizers watch), and what the parser reports must lie in
 * the frame.
 *
 * Input: the frame itself. Its first byte, when the input is longer than
 * one byte, also picks the key profile's extracts for the distribution
 * key (a data extract at the offset and size of bytes 1 and 2).
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "model_offload.h"
#include "zeda2_dpni_model.h"

namespace z = ovx::zeda2_model;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const ovx::model::Frame f(data, data + size);
	const z::DpniModel::Parsed p = z::DpniModel::parse(f, true, true);
	const ovx::model::FrameInfo &fi = p.fi;
	if (fi.l3 > f.size() || fi.l4 > f.size() || fi.l4 + fi.l4_len > f.size() || fi.tci_off + 2 > f.size() + 2)
		abort();
	if ((fi.tcp || fi.udp || fi.sctp) && (fi.l4 == 0 || fi.fragment))
		abort();
	if (fi.tags > ovx::model::FrameInfo::MAX_TAGS)
		abort();
	z::KeyProfile k;
	k.count = 6;
	k.extracts[0].type = 0, k.extracts[0].prot = 6, k.extracts[0].field = 0x20;
	k.extracts[1].type = 0, k.extracts[1].prot = 6, k.extracts[1].field = 0x40;
	k.extracts[2].type = 0, k.extracts[2].prot = 6, k.extracts[2].field = 0x10;
	k.extracts[3].type = 0, k.extracts[3].prot = 7, k.extracts[3].field = 1;
	k.extracts[4].type = 0, k.extracts[4].prot = 2, k.extracts[4].field = 8;
	k.extracts[5].type = 1;
	k.extracts[5].offset = size > 1 ? data[1] : 0;
	k.extracts[5].size = size > 2 ? data[2] : 0;
	const std::vector<uint8_t> key = z::DpniModel::extract_key(k, f, fi);
	if (key.size() > 16 + 16 + 1 + 2 + 2 + 255)
		abort();
	return 0;
}
