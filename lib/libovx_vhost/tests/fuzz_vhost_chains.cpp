/*
 * Descriptor chains a guest lays out: the input becomes the first 64 KiB
 * of guest memory (available rings, descriptor tables, indirect tables and
 * buffers alike) under two rings of 64 entries set up by a well-behaved
 * front end, then one burst each way walks whatever chains it finds.
 * Nothing may be read or written outside guest memory, and every buffer
 * goes back to its pool.
 *
 * Two bits of the first byte make the guest hostile while the bursts run:
 * one starts a thread that flips the receive ring's available index
 * between two values taken from the input (an index read twice would let
 * a burst run past its shadow ring), the other shrinks the memory file to
 * a length taken from the input first (every access past it faults; the
 * device must stop, not the process).
 */
#include <atomic>
#include <thread>

#include "fuzz_frontend.h"
#include "ovx_mbuf.h"

using namespace vhost_fuzz;

namespace {

constexpr uint32_t RING = 64;
/* The input's first bytes are what steers the walks most: the available
 * rings, then the descriptor tables, then room for indirect tables and
 * buffers. The used rings lie beyond the input. */
struct ring_layout {
	size_t avail, desc, used;
};
constexpr ring_layout rings[2] = {{0, 1024, 0x10000}, {256, 2048, 0x11000}};
constexpr size_t FUZZED = 64 * 1024;
ovx_mempool *pool;

bool set_up(device &dev, uint64_t features)
{
	guest &g = guest_mem();
	vhost_msg m = msg(VHOST_USER_SET_FEATURES, 8);
	m.payload.u64 = features;
	if (!dev.run(m))
		return false;
	m = msg(VHOST_USER_SET_MEM_TABLE, sizeof(vhost_msg_mem_table));
	m.payload.memory.nregions = 1;
	/* Guest physical addresses start at 0; front-end addresses are
	 * where the memfd is mapped here. */
	m.payload.memory.regions[0] = {0, GUEST_SIZE, uint64_t(uintptr_t(g.base)), 0};
	if (!dev.run(m, &g.fd, 1))
		return false;
	for (uint32_t idx : {0u, 1u}) {
		const ring_layout &r = rings[idx];
		m = msg(VHOST_USER_SET_VRING_NUM, 8);
		m.payload.state = {idx, RING};
		if (!dev.run(m))
			return false;
		m = msg(VHOST_USER_SET_VRING_ADDR, sizeof(vhost_msg_vring_addr));
		uint64_t base = uint64_t(uintptr_t(g.base));
		m.payload.addr = {idx, 0, base + r.desc, base + r.used, base + r.avail, 0};
		if (!dev.run(m))
			return false;
		m = msg(VHOST_USER_SET_VRING_KICK, 8);
		m.payload.u64 = idx | VHOST_USER_VRING_NOFD_MASK;
		if (!dev.run(m))
			return false;
		m = msg(VHOST_USER_SET_VRING_CALL, 8);
		m.payload.u64 = idx | VHOST_USER_VRING_NOFD_MASK;
		if (!dev.run(m))
			return false;
	}
	return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	init("fzvhchain");
	pool = ovx_pktmbuf_pool_create("fz_chain", 256, 0, 0, 2176, 0);
	if (pool == nullptr)
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > FUZZED + 1)
		return 0;
	guest &g = guest_mem();
	memset(g.base, 0, FUZZED);
	/* The first byte picks the features: mergeable buffers, the 12-byte
	 * header, a transmit header to parse. */
	uint64_t features = 0;
	if (data[0] & 1)
		features |= 1ULL << VIRTIO_NET_F_MRG_RXBUF;
	if (data[0] & 2)
		features |= 1ULL << VIRTIO_F_VERSION_1;
	if (data[0] & 4)
		features |= 1ULL; /* checksum offload: the guest's header is read */
	bool flip = data[0] & 8, shrink = data[0] & 16;
	uint16_t flip_to[2] = {uint16_t(size > 2 ? data[1] | data[2] << 8 : 64), uint16_t(size > 4 ? data[3] | data[4] << 8 : 0x4000)};
	/* The first page (available rings) stays: the flipping thread
	 * writes there and would fault itself. */
	size_t shrink_to = 4096 + (size > 5 ? (size_t(data[5]) << 12) : 0);
	{
		device dev;
		if (!set_up(dev, features))
			abort();
		memcpy(g.base, data + 1, size - 1);
		std::atomic<bool> stop{false};
		std::thread flipper;
		if (flip) {
			auto *idx = reinterpret_cast<uint16_t *>(g.base + rings[0].avail + 2);
			flipper = std::thread([&stop, &flip_to, idx] {
				for (int k = 0; k < 100000 && !stop.load(std::memory_order_relaxed); k++)
					__atomic_store_n(idx, flip_to[k & 1], __ATOMIC_RELEASE);
			});
		}
		if (shrink && ftruncate(g.fd, off_t(shrink_to)) < 0)
			abort();
		unsigned npkts = flip ? 32 : 8;
		ovx_mbuf *pkts[32];
		for (unsigned i = 0; i < npkts; i++) {
			pkts[i] = ovx_pktmbuf_alloc(pool);
			ovx_pktmbuf_append(pkts[i], uint16_t(60 + (i % 8) * 200));
			pkts[i]->ol_flags = (i & 1) ? (PKT_TX_TCP_SEG | PKT_TX_IPV4 | PKT_TX_IP_CKSUM) : 0;
			pkts[i]->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, 1400, 0, 0);
		}
		for (int burst = 0; burst < (flip ? 8 : 1); burst++)
			ovx_vhost_enqueue_burst(dev.vid, 0, pkts, uint16_t(npkts));
		stop = true;
		if (flipper.joinable())
			flipper.join();
		for (unsigned i = 0; i < npkts; i++)
			ovx_pktmbuf_free(pkts[i]);
		ovx_mbuf *out[32];
		uint16_t n = ovx_vhost_dequeue_burst(dev.vid, 1, pool, out, 32);
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(out[i]);
		if (shrink && ftruncate(g.fd, GUEST_SIZE) < 0)
			abort();
	}
	if (ovx_mempool_avail_count(pool) != 256)
		abort();
	return 0;
}
