/*
 * A receive queue of the virtio port against a device that writes what it
 * likes into the used ring: any id, any length, an index that claims more
 * than it returned, headers with any offload request. The first two bytes
 * pick the path (plain, mergeable, vector), the header size, offload
 * parsing and VLAN stripping; the rest is a script of device actions and
 * bursts. Every buffer must end in the ring, with the caller, or back in
 * the pool: a buffer lost is a failure. The runtime is started once,
 * without hugepages.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "ovx_eal.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "virtio_hw.h"
#include "virtio_rx_ring.h"
#include "virtio_rxtx.h"
#include "virtio_rxtx_vec.h"

using namespace ovx::virtio;

namespace {

constexpr uint16_t kRing = 64;
constexpr unsigned kPool = 1023;
ovx_mempool *mp;

/* The input, read front to back; zeros once it runs out. */
struct Input {
	const uint8_t *p;
	size_t left;
	template <typename T> T take()
	{
		T v{};
		const size_t n = left < sizeof(v) ? left : sizeof(v);
		memcpy(&v, p, n);
		p += n;
		left -= n;
		return v;
	}
};

struct Queue : virtio_test::RxRing {
	Queue(uint8_t path, uint8_t flags)
		: RxRing(kRing, mp, (flags & 1) ? sizeof(virtio_net_hdr_mrg_rxbuf) : sizeof(virtio_net_hdr), 0)
	{
		if (flags & 2)
			hw.features |= 1ULL << VIRTIO_NET_F_GUEST_CSUM | 1ULL << VIRTIO_NET_F_GUEST_TSO4;
		if (path == 1)
			hw.features |= 1ULL << VIRTIO_NET_F_MRG_RXBUF;
		hw.vlan_strip = (flags & 4) != 0;
		hw.vector_rx = path == 2;
		if (hw.vector_rx) {
			virtio_rxq_vec_fill(vq);
			return;
		}
		while (vq->free_count > 0) {
			ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
			if (m == nullptr || virtqueue_enqueue_recv_refill(vq, m) != 0)
				abort();
		}
		vq_update_avail_idx(vq);
	}
	/* The buffer the driver offered in descriptor `slot`, if any. */
	ovx_mbuf *offered(uint16_t slot) const
	{
		return hw.vector_rx ? vq->rx_buffers[slot] : vq->slots[slot].cookie;
	}
	uint16_t burst(ovx_mbuf **pkts, uint16_t n)
	{
		if (hw.vector_rx)
			return virtio_recv_pkts_vec(&vq->rxq, pkts, n);
		if (vtpci_with_feature(&hw, VIRTIO_NET_F_MRG_RXBUF))
			return virtio_recv_mergeable_pkts(&vq->rxq, pkts, n);
		return virtio_recv_pkts(&vq->rxq, pkts, n);
	}
};

void run(Queue &q, Input &in)
{
	vring &r = q.vq->vq_ring;
	ovx_mbuf *pkts[64];
	for (unsigned steps = 0; in.left > 0 && steps < 256; steps++) {
		switch (in.take<uint8_t>() % 4) {
		case 0: { /* a used element, as the device writes it */
			const auto id = in.take<uint16_t>();
			const auto len = in.take<uint32_t>();
			r.used->ring[r.used->idx & (kRing - 1)] = {id, len};
			__atomic_store_n(&r.used->idx, (uint16_t)(r.used->idx + 1), __ATOMIC_RELEASE);
			break;
		}
		case 1: { /* header and frame bytes into an offered buffer */
			const uint16_t slot = in.take<uint8_t>() % kRing;
			const size_t n = in.take<uint8_t>();
			ovx_mbuf *m = q.offered(slot);
			if (m == nullptr)
				break;
			auto *dst = static_cast<uint8_t *>(m->buf_addr) + OVX_PKTMBUF_HEADROOM - q.hw.hdr_size;
			const size_t room = (size_t)m->buf_len - OVX_PKTMBUF_HEADROOM + q.hw.hdr_size;
			for (size_t i = 0; i < n && i < room; i++)
				dst[i] = in.take<uint8_t>();
			break;
		}
		case 2: /* an index that runs ahead of the elements written */
			__atomic_store_n(&r.used->idx, (uint16_t)(r.used->idx + in.take<uint8_t>()), __ATOMIC_RELEASE);
			break;
		default: {
			const uint16_t n = q.burst(pkts, (uint16_t)(in.take<uint8_t>() % 65));
			for (uint16_t i = 0; i < n; i++) {
				if (pkts[i]->pkt_len > 65535 || pkts[i]->data_len > pkts[i]->buf_len)
					abort();
				ovx_pktmbuf_free(pkts[i]);
			}
			break;
		}
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	std::string prefix = "--file-prefix=fzvio" + std::to_string(getpid());
	const char *argv[] = {"fuzz_virtio_rx", "--no-pci", "--no-huge", "-m", "128", prefix.c_str(), nullptr};
	if (ovx_eal_init(6, const_cast<char **>(argv)) < 0)
		abort();
	mp = ovx_pktmbuf_pool_create("fz_vio", kPool, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
	if (mp == nullptr)
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	Input in{data + 2, size - 2};
	{
		Queue q(data[0] % 3, data[1]);
		run(q, in);
	}
	if (ovx_mempool_avail_count(mp) != kPool)
		abort(); /* a buffer went missing */
	return 0;
}
