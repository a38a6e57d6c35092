/*
 * ovx_pktmbuf_read over arbitrary bytes split into 1 to 4 segments, with an
 * arbitrary offset and length (up to the full 32-bit range): the result is
 * null exactly when the range is not inside the packet, and otherwise holds
 * the same bytes as the contiguous frame. No runtime is started.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "ovx_mbuf.h"
#include "test_mbuf_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 12)
		return 0;
	uint32_t off, len;
	memcpy(&off, data, 4);
	memcpy(&len, data + 4, 4);
	/* Mostly small ranges, sometimes anything at all. */
	if ((data[8] & 0x80) == 0) {
		off %= 512;
		len %= 512;
	}
	const unsigned nsegs = 1 + (data[8] & 3);
	const uint8_t *frame = data + 12;
	const size_t n = size - 12;
	std::vector<size_t> cuts;
	for (unsigned i = 1; i < nsegs; i++)
		cuts.push_back((size_t)data[8 + i] * n / 256);
	std::sort(cuts.begin(), cuts.end());

	test_mbuf_chain chain(frame, n, cuts);
	const bool inside = (uint64_t)off + len <= n;
	std::vector<uint8_t> buf(inside ? len : 0);
	const void *p = ovx_pktmbuf_read(chain.head(), off, len, buf.data());
	if (inside != (p != nullptr))
		abort();
	if (inside && len != 0 && memcmp(p, frame + off, len) != 0)
		abort();
	return 0;
}
