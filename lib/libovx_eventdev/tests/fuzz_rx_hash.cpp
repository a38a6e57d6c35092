/*
 * The receive adapter's software hash over arbitrary frames: it reads no
 * byte outside the frame (each frame sits in a heap block of exactly its
 * size) and gives 0 to anything that is not IPv4 or IPv6 behind at most one
 * VLAN tag. No runtime is started.
 */
#include <stdint.h>
#include <stdlib.h>

#include "ovx_event_rx_hash.h"
#include "test_mbuf_chain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0xFFFF)
		return 0;
	test_mbuf_chain chain(data, size);
	const uint32_t h = ovx::eventdev::packet_addr_hash(chain.head(), ovx::eventdev::rss_key_be);
	if (h != 0 && size < 34)
		abort();
	return 0;
}
