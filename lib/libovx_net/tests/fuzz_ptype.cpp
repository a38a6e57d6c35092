/*
 * ovx_net_get_ptype over arbitrary bytes. The input is split into 1 to 4
 * segments (chosen by its first bytes); the segmented frame must give the
 * same type and lengths as the contiguous one, and the lengths must never
 * add up to more than the packet. Buffers live on ordinary memory: the
 * runtime is not started.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "ovx_net_ptype.h"
#include "test_mbuf_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 4)
		return 0;
	const unsigned nsegs = 1 + (data[0] & 3);
	const uint32_t layers = (data[1] & 1) ? OVX_PTYPE_ALL_MASK
					      : ((uint32_t)data[1] << 20 | (uint32_t)data[2] << 12 |
						 data[3] << 4 | (data[1] >> 4)) & OVX_PTYPE_ALL_MASK;
	const uint8_t *frame = data + 4;
	const size_t len = size - 4;

	std::vector<size_t> cuts;
	for (unsigned i = 1; i < nsegs && len != 0; i++)
		cuts.push_back((size_t)data[1 + i] * len / 256);
	std::sort(cuts.begin(), cuts.end());

	test_mbuf_chain whole(frame, len);
	test_mbuf_chain split(frame, len, cuts);
	ovx_net_hdr_lens a, b;
	memset(&a, 0x55, sizeof(a));
	memset(&b, 0xAA, sizeof(b));
	const uint32_t ta = ovx_net_get_ptype(whole.head(), &a, layers);
	const uint32_t tb = ovx_net_get_ptype(split.head(), &b, layers);
	if (ta != tb || memcmp(&a, &b, sizeof(a)) != 0)
		abort();
	const size_t sum = (size_t)a.l2_len + a.l3_len + a.l4_len + a.tunnel_len + a.inner_l2_len +
			   a.inner_l3_len + a.inner_l4_len;
	if (sum > len)
		abort();
	if ((ta & ~OVX_PTYPE_ALL_MASK) != 0 || ((layers & OVX_PTYPE_L2_MASK) == 0 && ta != 0))
		abort();
	return 0;
}
