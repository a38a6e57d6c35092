/* The ring port: ports over the caller's rings, the driver's own rings, device arguments and removal. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "ovx_bus_vdev.h"
#include "ovx_errno.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_ring.h"
#include "ovx_test_env.h"
#include "test_vdev_port.h"

namespace {

class RingPort : public VdevPortTest {
protected:
	/* Configures the queues and starts the port (the class wants a pool
	 * for every receive queue; the port itself never takes from it). */
	static void start_port(uint16_t port, uint16_t nb_rx = 1, uint16_t nb_tx = 1)
	{
		static ovx_mempool *mp = ovx_pktmbuf_pool_create("ring_rxq", 8, 0, 0, 2176, -1);
		ASSERT_NE(mp, nullptr);
		ovx_eth_conf conf{};
		ASSERT_EQ(ovx_eth_dev_configure(port, nb_rx, nb_tx, &conf), 0);
		for (uint16_t q = 0; q < nb_rx; q++)
			ASSERT_EQ(ovx_eth_rx_queue_setup(port, q, 128, 0, nullptr, mp), 0);
		for (uint16_t q = 0; q < nb_tx; q++)
			ASSERT_EQ(ovx_eth_tx_queue_setup(port, q, 128, 0, nullptr), 0);
		ASSERT_EQ(ovx_eth_dev_start(port), 0);
	}

	static int port_of(const char *name)
	{
		ovx_eth_dev *dev = ovx_eth_dev_allocated(name);
		return dev != nullptr ? dev->data->port_id : -1;
	}
};

/* Two ports wired to each other through two rings pass bursts both ways. */
TEST_F(RingPort, CrossWiredPortsPassBurstsBothWays)
{
	ovx_mempool *mp = ovx_pktmbuf_pool_create("ring_xw", 128, 0, 0, 2176, -1);
	ASSERT_NE(mp, nullptr);
	ovx_ring *a = ovx_ring_create("xw_a", 64, -1, 0);
	ovx_ring *b = ovx_ring_create("xw_b", 64, -1, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);

	int p0 = ovx_eth_from_rings("x0", &a, 1, &b, 1, 0); /* receives from a, sends on b */
	int p1 = ovx_eth_from_rings("x1", &b, 1, &a, 1, 0);
	ASSERT_GE(p0, 0);
	ASSERT_GE(p1, 0);
	ASSERT_NE(p0, p1);
	EXPECT_EQ(port_of("net_ring_x0"), p0);
	start_port(uint16_t(p0));
	start_port(uint16_t(p1));

	struct Way {
		int from, to;
		unsigned count;
	} ways[] = {{p0, p1, 32}, {p1, p0, 20}, {p0, p1, 1}};
	for (const Way &w : ways) {
		SCOPED_TRACE(std::to_string(w.from) + "->" + std::to_string(w.to));
		std::vector<ovx_mbuf *> sent(w.count);
		for (unsigned i = 0; i < w.count; i++) {
			sent[i] = ovx_pktmbuf_alloc(mp);
			ASSERT_NE(sent[i], nullptr);
			char *d = ovx_pktmbuf_append(sent[i], 64);
			ASSERT_NE(d, nullptr);
			for (unsigned j = 0; j < 64; j++)
				d[j] = char(i * 7 + j);
		}
		EXPECT_EQ(ovx_eth_tx_burst(uint16_t(w.from), 0, sent.data(), uint16_t(w.count)), w.count);
		std::vector<ovx_mbuf *> got(64);
		ASSERT_EQ(ovx_eth_rx_burst(uint16_t(w.to), 0, got.data(), 64), w.count);
		EXPECT_EQ(ovx_eth_rx_burst(uint16_t(w.from), 0, got.data() + w.count, 1), 0)
			<< "nothing comes back to the sender";
		for (unsigned i = 0; i < w.count; i++) {
			ASSERT_EQ(got[i], sent[i]) << "packets arrive in order, not copied";
			ASSERT_EQ(got[i]->data_len, 64);
			const char *d = ovx_pktmbuf_mtod(got[i], const char *);
			for (unsigned j = 0; j < 64; j++)
				ASSERT_EQ(d[j], char(i * 7 + j));
			ovx_pktmbuf_free(got[i]);
		}
	}

	ovx_eth_stats s0{}, s1{};
	ASSERT_EQ(ovx_eth_stats_get(uint16_t(p0), &s0), 0);
	ASSERT_EQ(ovx_eth_stats_get(uint16_t(p1), &s1), 0);
	EXPECT_EQ(s0.opackets, 33u);
	EXPECT_EQ(s0.q_opackets[0], 33u);
	EXPECT_EQ(s0.ipackets, 20u);
	EXPECT_EQ(s1.opackets, 20u);
	EXPECT_EQ(s1.ipackets, 33u);
	EXPECT_EQ(s1.q_ipackets[0], 33u);
	EXPECT_EQ(s0.oerrors + s1.oerrors, 0u);
	EXPECT_EQ(ovx_mempool_avail_count(mp), 128u);

	/* Removing the ports leaves the application's rings in place. */
	ovx_eth_dev_stop(uint16_t(p0));
	ovx_eth_dev_close(uint16_t(p0));
	EXPECT_EQ(ovx_vdev_uninit("net_ring_x0"), 0);
	EXPECT_EQ(ovx_vdev_uninit("net_ring_x1"), 0);
	EXPECT_EQ(ovx_eth_dev_count(), 0);
	EXPECT_EQ(ovx_ring_lookup("xw_a"), a);
	EXPECT_EQ(ovx_ring_lookup("xw_b"), b);
	EXPECT_EQ(ovx_ring_enqueue(a, a), 0);
	void *obj = nullptr;
	EXPECT_EQ(ovx_ring_dequeue(a, &obj), 0);
}

/* Short bursts from a single-consumer ring that holds more than a burst
 * (the receive looks at the entries behind it): each burst takes the next
 * packets in order, the rest stay queued, and every packet is counted
 * once. Buffers with a private area put their frames elsewhere. */
TEST_F(RingPort, ShortBurstsTakeTheQueueInOrder)
{
	ovx_mempool *mp = ovx_pktmbuf_pool_create("ring_sb", 64, 0, 64, 2176, -1);
	ASSERT_NE(mp, nullptr);
	ovx_ring *rx = ovx_ring_create("sb_rx", 64, -1, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	ovx_ring *tx = ovx_ring_create("sb_tx", 64, -1, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	ASSERT_NE(rx, nullptr);
	ASSERT_NE(tx, nullptr);
	const int p = ovx_eth_from_rings("sb", &rx, 1, &tx, 1, 0);
	ASSERT_GE(p, 0);
	start_port(uint16_t(p));

	constexpr unsigned N = 20;
	ovx_mbuf *queued[N];
	for (unsigned i = 0; i < N; i++) {
		queued[i] = ovx_pktmbuf_alloc(mp);
		ASSERT_NE(queued[i], nullptr);
		ASSERT_NE(ovx_pktmbuf_append(queued[i], 60), nullptr);
	}
	ASSERT_EQ(ovx_ring_enqueue_burst(rx, reinterpret_cast<void *const *>(queued), N, nullptr), N);

	const unsigned expect[] = {8, 8, 4, 0};
	unsigned next = 0;
	for (unsigned want : expect) {
		SCOPED_TRACE("burst at " + std::to_string(next));
		ovx_mbuf *got[8];
		ASSERT_EQ(ovx_eth_rx_burst(uint16_t(p), 0, got, 8), want);
		for (unsigned i = 0; i < want; i++) {
			EXPECT_EQ(got[i], queued[next + i]);
			ovx_pktmbuf_free(got[i]);
		}
		next += want;
		EXPECT_EQ(ovx_ring_count(rx), N - next);
	}
	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(uint16_t(p), &st), 0);
	EXPECT_EQ(st.ipackets, uint64_t(N));
	EXPECT_EQ(ovx_mempool_avail_count(mp), 64u);

	ovx_eth_dev_stop(uint16_t(p));
	ovx_eth_dev_close(uint16_t(p));
	EXPECT_EQ(ovx_vdev_uninit("net_ring_sb"), 0);
	ovx_ring_free(rx);
	ovx_ring_free(tx);
	ovx_mempool_free(mp);
}

TEST_F(RingPort, FromRingsRefusals)
{
	ovx_ring *r = ovx_ring_create("fr_r", 16, -1, 0);
	ASSERT_NE(r, nullptr);
	std::vector<ovx_ring *> many(17, r);
	struct Case {
		const char *what;
		ovx_ring *const *rx;
		unsigned nb_rx;
		ovx_ring *const *tx;
		unsigned nb_tx;
	} cases[] = {
		{"17 receive rings", many.data(), 17, &r, 1},
		{"17 transmit rings", &r, 1, many.data(), 17},
		{"null transmit array", &r, 1, nullptr, 1},
		{"null receive array", nullptr, 2, &r, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ovx_errno = 0;
		EXPECT_EQ(ovx_eth_from_rings("fr", c.rx, c.nb_rx, c.tx, c.nb_tx, 0), -1);
		EXPECT_EQ(ovx_errno, 22);
		EXPECT_EQ(ovx_eth_dev_count(), 0);
	}
	/* Sixteen of each is the limit, and a direction may have none. */
	int port = ovx_eth_from_rings("fr16", many.data(), 16, nullptr, 0, 0);
	ASSERT_GE(port, 0);
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(uint16_t(port), &info);
	EXPECT_EQ(info.max_rx_queues, 16);
	EXPECT_EQ(info.max_tx_queues, 0);
	EXPECT_EQ(ovx_vdev_uninit("net_ring_fr16"), 0);
	/* A second port of the same name is refused. */
	ASSERT_GE(ovx_eth_from_rings("dup", &r, 1, &r, 1, 0), 0);
	EXPECT_EQ(ovx_eth_from_rings("dup", &r, 1, &r, 1, 0), -1);
	EXPECT_EQ(ovx_vdev_uninit("net_ring_dup"), 0);
}

/* "internal" from outside never becomes a pointer: only a record that
 * ovx_eth_from_rings() of this process is handing over is accepted. */
TEST_F(RingPort, InternalArgumentFromOutsideIsRefused)
{
	ovx_ring *r = ovx_ring_create("int_r", 16, -1, 0);
	ASSERT_NE(r, nullptr);
	/* A record that looks right (its own address in the last field) but
	 * that nobody registered. */
	struct {
		ovx_ring *const *rx;
		uint32_t nb_rx;
		ovx_ring *const *tx;
		uint32_t nb_tx;
		uint32_t node;
		void *addr;
	} forged = {&r, 1, &r, 1, 0, nullptr};
	forged.addr = &forged;
	char forged_arg[64];
	snprintf(forged_arg, sizeof(forged_arg), "internal=%p", static_cast<void *>(&forged));

	for (const char *args : {"internal=0x1234", "internal=0", "internal=junk", "internal=0x1234x",
				 static_cast<const char *>(forged_arg)}) {
		SCOPED_TRACE(args);
		EXPECT_NE(ovx_vdev_init("net_ring_evil", args), 0);
		EXPECT_EQ(ovx_eth_dev_count(), 0);
	}
}

TEST_F(RingPort, OwnRingsCreatedAndFreedWithThePort)
{
	ASSERT_EQ(ovx_vdev_init("net_ring0", nullptr), 0);
	int port = port_of("net_ring0");
	ASSERT_GE(port, 0);
	for (unsigned i = 0; i < 16; i++) {
		char name[32];
		snprintf(name, sizeof(name), "ETH_RXTX%u_net_ring0", i);
		ovx_ring *r = ovx_ring_lookup(name);
		ASSERT_NE(r, nullptr) << name;
		EXPECT_EQ(ovx_ring_get_size(r), 1024u);
		EXPECT_EQ(r->flags & (OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ), OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	}
	/* Queue i receives what was sent on queue i; configured with fewer
	 * queues, the port still frees all sixteen rings at removal. */
	start_port(uint16_t(port), 2, 2);
	ovx_mbuf *fake[3] = {reinterpret_cast<ovx_mbuf *>(0x10), reinterpret_cast<ovx_mbuf *>(0x20),
			     reinterpret_cast<ovx_mbuf *>(0x30)};
	EXPECT_EQ(ovx_eth_tx_burst(uint16_t(port), 1, fake, 3), 3);
	ovx_mbuf *got[4] = {};
	EXPECT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, got, 4), 0);
	EXPECT_EQ(ovx_eth_rx_burst(uint16_t(port), 1, got, 4), 3);
	EXPECT_EQ(got[2], fake[2]);

	ovx_eth_dev_stop(uint16_t(port));
	ovx_eth_dev_close(uint16_t(port));
	EXPECT_EQ(ovx_vdev_uninit("net_ring0"), 0);
	EXPECT_EQ(ovx_ring_lookup("ETH_RXTX0_net_ring0"), nullptr);
	EXPECT_EQ(ovx_ring_lookup("ETH_RXTX15_net_ring0"), nullptr);
	/* The same name can be made again. */
	ASSERT_EQ(ovx_vdev_init("eth_ring0", nullptr), 0);
	EXPECT_EQ(ovx_vdev_uninit("eth_ring0"), 0);
}

TEST_F(RingPort, ExistingRingsAreAttached)
{
	/* Another user (here: this test) made the rings first; the port then
	 * attaches to them and leaves them in place when removed. */
	std::vector<ovx_ring *> own;
	for (unsigned i = 0; i < 16; i++) {
		char name[32];
		snprintf(name, sizeof(name), "ETH_RXTX%u_net_ring7", i);
		own.push_back(ovx_ring_create(name, 1024, -1, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ));
		ASSERT_NE(own.back(), nullptr);
	}
	ASSERT_EQ(ovx_vdev_init("net_ring7", ""), 0);
	int port = port_of("net_ring7");
	ASSERT_GE(port, 0);
	start_port(uint16_t(port));
	ovx_mbuf *fake = reinterpret_cast<ovx_mbuf *>(0x40);
	EXPECT_EQ(ovx_eth_tx_burst(uint16_t(port), 0, &fake, 1), 1);
	void *obj = nullptr;
	EXPECT_EQ(ovx_ring_dequeue(own[0], &obj), 0);
	EXPECT_EQ(obj, fake);
	ovx_eth_dev_close(uint16_t(port));
	EXPECT_EQ(ovx_vdev_uninit("net_ring7"), 0);
	EXPECT_EQ(ovx_ring_lookup("ETH_RXTX3_net_ring7"), own[3]);
}

TEST_F(RingPort, NodeActionArguments)
{
	/* Each entry makes a port of its own, named by the entry. */
	ASSERT_EQ(ovx_vdev_init("net_ring_na", "nodeaction=p0:0:CREATE,nodeaction=p1:0:CREATE"), 0);
	EXPECT_GE(port_of("p0"), 0);
	EXPECT_GE(port_of("p1"), 0);
	EXPECT_NE(ovx_ring_lookup("ETH_RXTX15_p0"), nullptr);
	EXPECT_NE(ovx_ring_lookup("ETH_RXTX15_p1"), nullptr);
	/* Removing the device removes every port it made, and their rings. */
	EXPECT_EQ(ovx_vdev_uninit("net_ring_na"), 0);
	EXPECT_EQ(ovx_eth_dev_count(), 0);
	EXPECT_EQ(ovx_ring_lookup("ETH_RXTX0_p0"), nullptr);
	EXPECT_EQ(ovx_ring_lookup("ETH_RXTX0_p1"), nullptr);

	for (const char *args : {"nodeaction=p2:0", "nodeaction=p2", "nodeaction=p2:0:create",
				 "nodeaction=p2:x:CREATE", "nodeaction=p2:1x:ATTACH", "nodeaction=:0:CREATE",
				 "internal=0x10,internal=0x20"}) {
		SCOPED_TRACE(args);
		EXPECT_NE(ovx_vdev_init("net_ring_bad", args), 0);
		EXPECT_EQ(ovx_eth_dev_count(), 0);
	}
	/* An attach entry for rings nobody made fails; being the last entry, it
	 * fails the device, and the ports made before it go too. */
	EXPECT_NE(ovx_vdev_init("net_ring_bad", "nodeaction=p3:0:ATTACH"), 0);
	EXPECT_EQ(ovx_eth_dev_count(), 0);
	EXPECT_NE(ovx_vdev_init("net_ring_bad", "nodeaction=p4:0:CREATE,nodeaction=p5:0:ATTACH"), 0);
	EXPECT_EQ(ovx_eth_dev_count(), 0);
	EXPECT_EQ(ovx_ring_lookup("ETH_RXTX0_p4"), nullptr);
	/* Keys the driver does not know are ignored: the default port is made. */
	ASSERT_EQ(ovx_vdev_init("net_ring_unk", "colour=blue"), 0);
	EXPECT_GE(port_of("net_ring_unk"), 0);
	EXPECT_EQ(ovx_vdev_uninit("net_ring_unk"), 0);
}

TEST_F(RingPort, FullRingCountsUnsentPacketsAsErrors)
{
	ovx_ring *r = ovx_ring_create("full_r", 8, -1, 0); /* holds 7 */
	ASSERT_NE(r, nullptr);
	int port = ovx_eth_from_ring(r);
	ASSERT_GE(port, 0);
	EXPECT_EQ(port_of("net_ring_full_r"), port);
	start_port(uint16_t(port));
	ovx_mbuf *fake[8];
	for (unsigned i = 0; i < 8; i++)
		fake[i] = reinterpret_cast<ovx_mbuf *>(uintptr_t(0x100 + i * 8));
	ASSERT_EQ(ovx_eth_tx_burst(uint16_t(port), 0, fake, 2), 2);
	EXPECT_EQ(ovx_eth_tx_burst(uint16_t(port), 0, fake, 8), 5);
	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(uint16_t(port), &st), 0);
	EXPECT_EQ(st.opackets, 7u);
	EXPECT_EQ(st.oerrors, 3u);
	EXPECT_EQ(st.q_errors[0], 3u);
	/* The port receives what it sent. */
	ovx_mbuf *got[8];
	EXPECT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, got, 8), 7);
	EXPECT_EQ(got[0], fake[0]);
	EXPECT_EQ(got[2], fake[0]);
	ASSERT_EQ(ovx_eth_stats_reset(uint16_t(port)), 0);
	ASSERT_EQ(ovx_eth_stats_get(uint16_t(port), &st), 0);
	EXPECT_EQ(st.opackets + st.oerrors + st.ipackets, 0u);
	ovx_eth_dev_close(uint16_t(port));
	EXPECT_EQ(ovx_vdev_uninit("net_ring_full_r"), 0);
	EXPECT_EQ(ovx_ring_lookup("full_r"), r);
}

TEST_F(RingPort, LinkAndCreateRemoveCycles)
{
	ovx_ring *r = ovx_ring_create("cyc_r", 16, -1, 0);
	ASSERT_NE(r, nullptr);
	int first = -1;
	uint32_t blocks = 0;
	for (int i = 0; i < 100; i++) {
		if (i == 1)
			blocks = heap_blocks(); /* after the first port made the shared zone */
		int port = ovx_eth_from_rings("cyc", &r, 1, &r, 1, 0);
		ASSERT_GE(port, 0) << "cycle " << i;
		if (first < 0)
			first = port;
		ASSERT_EQ(port, first);
		ovx_eth_link link{};
		ovx_eth_link_get_nowait(uint16_t(port), &link);
		EXPECT_EQ(link.link_status, OVX_ETH_LINK_DOWN);
		EXPECT_EQ(ovx_eth_dev_set_link_up(uint16_t(port)), 0);
		ovx_eth_link_get_nowait(uint16_t(port), &link);
		EXPECT_EQ(link.link_status, OVX_ETH_LINK_UP);
		EXPECT_EQ(link.link_speed, uint32_t(OVX_ETH_SPEED_NUM_10G));
		if (i % 2 == 0)
			start_port(uint16_t(port));
		ASSERT_EQ(ovx_vdev_uninit("net_ring_cyc"), 0);
	}
	EXPECT_EQ(heap_blocks(), blocks) << "every cycle gives back what it took";
	/* The driver's own rings go with their port too. */
	ASSERT_EQ(ovx_vdev_init("net_ring_own", nullptr), 0);
	ASSERT_EQ(ovx_vdev_uninit("net_ring_own"), 0);
	blocks = heap_blocks();
	for (int i = 0; i < 20; i++) {
		ASSERT_EQ(ovx_vdev_init("net_ring_own", nullptr), 0);
		ASSERT_EQ(ovx_vdev_uninit("net_ring_own"), 0);
	}
	EXPECT_EQ(heap_blocks(), blocks);
}

} // namespace
