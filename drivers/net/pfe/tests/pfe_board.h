/*
 * The eth_pfe ports on the zeda board's packet-forwarding engine: the
 * fixture boots the runtime on made-up IO addresses below 2 GiB (the
 * engine's 31-bit reach) with the given vdevs, and sets ports up; frames of
 * a mixed corpus for the traffic tests.
 */
#ifndef PFE_BOARD_H
#define PFE_BOARD_H

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_ring.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_memory.h"
#include "ovx_test_env.h"
#include "pfe_ethdev.h"
#include "pfe_model.h"
#include "test_zeda_board.h"

namespace pfe_test {

using ovx::model::Frame;

/* The first made-up IO address, and the node's DDR region at it. */
constexpr uint64_t IOVA_BASE = 0x40000000;
constexpr uint32_t SOC_REV1 = 0x87040010;
constexpr uint32_t SOC_REV2 = 0x87040011;

class PfeBoard : public ovx_test::ZedaBoardTest {
protected:
	void SetUp() override
	{
		topo.pfe = true;
		/* The engine alone: no frame-manager interfaces or security
		 * engine for the zeda bus to make devices (and a pool handler) of. */
		topo.fmans[0].macs.clear();
		topo.sec = false;
		topo.soc_id = SOC_REV2;
		topo.pfe_ddr_iova = IOVA_BASE;
	}
	void TearDown() override
	{
		for (uint16_t p = 0; p < OVX_MAX_ETHPORTS; p++)
			if (ovx_eth_dev_is_valid_port(p))
				ovx_eth_dev_close(p);
		ZedaBoardTest::TearDown();
	}

	/* The board, then the runtime with `vdevs`; false on a failure. */
	bool boot(const std::vector<std::string> &vdevs, unsigned mb = 256)
	{
		if (!start())
			return false;
		if (ovx_mem_set_made_up_iova(IOVA_BASE) != 0)
			return false;
		ovx_test::EalArgs eal;
		eal.no_huge().mem_mb(mb);
		for (const std::string &v : vdevs)
			eal.arg("--vdev=" + v);
		return eal.init() >= 0;
	}
	ovx::zeda_model::PfeModel &pfe() { return *board().pfe(); }

	/* A pool of `room`-byte buffers (plus headroom). */
	ovx_mempool *pool(const char *name, unsigned n = 2047, uint16_t room = 2048)
	{
		return ovx_pktmbuf_pool_create(name, n, 0, 0, uint16_t(room + OVX_PKTMBUF_HEADROOM), 0);
	}
	/* Configured with one queue each way on `mp`, and started. */
	bool port_up(uint16_t port, ovx_mempool *mp)
	{
		ovx_eth_conf conf{};
		return ovx_eth_dev_configure(port, 1, 1, &conf) == 0 && ovx_eth_rx_queue_setup(port, 0, 64, 0, nullptr, mp) == 0 &&
		       ovx_eth_tx_queue_setup(port, 0, 2048, 0, nullptr) == 0 && ovx_eth_dev_start(port) == 0;
	}
};

/* The port's MAC address (what its address slot 1 holds). */
inline void port_mac(uint16_t port, uint8_t out[6])
{
	ovx_ether_addr a;
	ovx_eth_macaddr_get(port, &a);
	memcpy(out, a.addr_bytes, 6);
}

/* A frame for `dst` of `len` bytes: Ethernet (tagged when `vlan`), then by
 * `kind` 0 IPv4/UDP, 1 IPv4 with options/TCP, 2 IPv6/UDP, 3 IPv6 with a
 * hop-by-hop header/TCP, 4 IPv4/SCTP; payload bytes from `seed`. */
inline Frame corpus_frame(const uint8_t dst[6], size_t len, unsigned kind, bool vlan, unsigned seed)
{
	Frame f;
	f.insert(f.end(), dst, dst + 6);
	const uint8_t src[6] = {0x02, 0, 0, 0, 0x5e, uint8_t(seed)};
	f.insert(f.end(), src, src + 6);
	if (vlan)
		f.insert(f.end(), {0x81, 0x00, 0x00, uint8_t(seed % 4095 + 1)});
	const bool v6 = kind == 2 || kind == 3;
	f.insert(f.end(), {uint8_t(v6 ? 0x86 : 0x08), uint8_t(v6 ? 0xDD : 0x00)});
	const size_t l3 = f.size();
	const uint8_t l4proto = kind == 1 || kind == 3 ? 6 : kind == 4 ? 132 : 17;
	size_t l4;
	if (!v6) {
		const unsigned ihl = kind == 1 ? 6 : 5;
		f.resize(l3 + ihl * 4, 0);
		f[l3] = uint8_t(0x40 | ihl);
		f[l3 + 8] = 64;
		f[l3 + 9] = l4proto;
		f[l3 + 12] = 10, f[l3 + 15] = 1, f[l3 + 16] = 10, f[l3 + 19] = 2;
		if (kind == 1)
			f[l3 + 20] = 1, f[l3 + 21] = 1, f[l3 + 22] = 1, f[l3 + 23] = 0; /* NOP, NOP, NOP, end */
		l4 = f.size();
	} else {
		f.resize(l3 + 40, 0);
		f[l3] = 0x60;
		f[l3 + 6] = kind == 3 ? 0 : l4proto;
		f[l3 + 7] = 64;
		f[l3 + 23] = 1, f[l3 + 39] = 2;
		if (kind == 3)
			f.insert(f.end(), {l4proto, 0, 1, 4, 0, 0, 0, 0}); /* hop-by-hop, a PadN */
		l4 = f.size();
	}
	f.resize(l4 + (l4proto == 6 ? 20 : l4proto == 132 ? 12 : 8), 0);
	f[l4 + 1] = 11, f[l4 + 3] = 22;
	if (l4proto == 6)
		f[l4 + 12] = 0x50;
	if (f.size() < len)
		for (size_t i = f.size(); i < len; i++)
			f.push_back(uint8_t(seed * 31 + i));
	const size_t l3_len = f.size() - l3;
	if (!v6) {
		f[l3 + 2] = uint8_t(l3_len >> 8), f[l3 + 3] = uint8_t(l3_len);
	} else {
		f[l3 + 4] = uint8_t((l3_len - 40) >> 8), f[l3 + 5] = uint8_t(l3_len - 40);
	}
	if (l4proto == 17) {
		const size_t ul = f.size() - l4;
		f[l4 + 4] = uint8_t(ul >> 8), f[l4 + 5] = uint8_t(ul);
	}
	return f;
}

/* A frame's bytes in a packet (any number of segments). */
inline Frame bytes_of(const ovx_mbuf *m)
{
	Frame f;
	for (const ovx_mbuf *s = m; s != nullptr; s = s->next) {
		const uint8_t *p = ovx_pktmbuf_mtod(s, const uint8_t *);
		f.insert(f.end(), p, p + s->data_len);
	}
	return f;
}

/* A packet of `pool` holding f, chained over buffers of at most `seg` bytes. */
inline ovx_mbuf *packet_of(ovx_mempool *pool, const Frame &f, size_t seg)
{
	ovx_mbuf *head = nullptr, *prev = nullptr;
	for (size_t off = 0; off < f.size(); off += seg) {
		ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
		if (m == nullptr) {
			ovx_pktmbuf_free(head);
			return nullptr;
		}
		const size_t n = std::min(seg, f.size() - off);
		memcpy(ovx_pktmbuf_mtod(m, uint8_t *), f.data() + off, n);
		m->data_len = uint16_t(n);
		if (head == nullptr) {
			head = m;
			head->pkt_len = 0;
		} else {
			prev->next = m;
			head->nb_segs++;
		}
		head->pkt_len += uint32_t(n);
		prev = m;
	}
	return head;
}

} // namespace pfe_test

#endif /* PFE_BOARD_H */
