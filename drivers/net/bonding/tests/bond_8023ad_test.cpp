/* 802.3ad between two bonded ports of one process over crossed ring ports,
 * the LACPDU on the wire (checked by tshark when it is installed), marker
 * answers, and the refusals of the mode's interface. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "bond_test_kit.h"
#include "log_capture.h"
#include "test_pcap.h"
#include "test_vdev_port.h"

using namespace std::chrono_literals;

using namespace bond_test;

namespace {

class Bond8023ad : public VdevPortTest {
protected:
	void SetUp() override
	{
		VdevPortTest::SetUp();
		mp = ovx_pktmbuf_pool_create("lacp_mp", 2047, 0, 0, 2176, -1);
		ASSERT_NE(mp, nullptr);
	}

	int make_bond(const char *name, const std::vector<ring_slave> &sl)
	{
		int b = ovx_eth_bond_create(name, BOND_MODE_8023AD, 0);
		EXPECT_GE(b, 0);
		ovx_eth_bond_8023ad_conf c = fast_conf();
		EXPECT_EQ(ovx_eth_bond_8023ad_setup(uint16_t(b), &c), 0);
		for (const ring_slave &s : sl)
			EXPECT_EQ(ovx_eth_bond_slave_add(uint16_t(b), s.port), 0);
		return b;
	}

	/* Runs the bursts the mode needs (receive and an empty transmit on
	 * every bond) until `cond` holds or `ms` have passed. */
	template <class Cond> bool pump(const std::vector<int> &bonds, Cond cond, unsigned ms = 5000)
	{
		return ovx_test::wait_for([&] {
			for (int b : bonds) {
				ovx_mbuf *m[32];
				uint16_t n = ovx_eth_rx_burst(uint16_t(b), 0, m, 32);
				for (uint16_t i = 0; i < n; i++)
					ovx_pktmbuf_free(m[i]);
				ovx_eth_tx_burst(uint16_t(b), 0, nullptr, 0);
			}
			return cond();
		}, std::chrono::milliseconds(ms));
	}

	static uint8_t actor_state(int b, uint16_t slave)
	{
		struct ovx_eth_bond_8023ad_slave_info info{};
		if (ovx_eth_bond_8023ad_slave_info(uint16_t(b), slave, &info) != 0)
			return 0;
		return info.actor_state;
	}

	ovx_mempool *mp = nullptr;
};

/* Two bonds of two slaves each over crossed rings. */
struct bond_pair {
	std::vector<ring_slave> a, z;
	int ba = -1, bz = -1;
};

/* An LACPDU frame from `src`: actor and partner information as given,
 * the TLVs of the frame format, 124 bytes. */
std::vector<uint8_t> lacpdu(const uint8_t src[6], const lacp_port_params &actor, uint8_t actor_state,
			    const lacp_port_params &partner, uint8_t partner_state)
{
	std::vector<uint8_t> f(124, 0);
	const uint8_t head[] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02};
	memcpy(f.data(), head, 6);
	memcpy(f.data() + 6, src, 6);
	const uint8_t body[] = {0x88, 0x09, 1, 1, 1, 20};
	memcpy(f.data() + 12, body, sizeof(body));
	memcpy(f.data() + 18, &actor, 14);
	f[32] = actor_state;
	f[36] = 2;
	f[37] = 20;
	memcpy(f.data() + 38, &partner, 14);
	f[52] = partner_state;
	f[56] = 3;
	f[57] = 16;
	return f;
}

TEST_F(Bond8023ad, TwoBondsReachCollectingAndDistributing)
{
	std::vector<ring_slave> a, z;
	for (unsigned i = 0; i < 2; i++) {
		std::string n = std::to_string(i);
		ovx_ring *az = ovx_ring_create(("az" + n).c_str(), 1024, -1, 0);
		ovx_ring *za = ovx_ring_create(("za" + n).c_str(), 1024, -1, 0);
		a.push_back(make_slave_on("la" + n, uint8_t(1 + i), za, az));
		z.push_back(make_slave_on("lz" + n, uint8_t(0x11 + i), az, za));
	}
	int ba = make_bond("net_bonding_la", a), bz = make_bond("net_bonding_lz", z);
	ASSERT_EQ(start_port(uint16_t(ba), mp), 0);
	ASSERT_EQ(start_port(uint16_t(bz), mp), 0);

	auto all_synced = [&] {
		for (unsigned i = 0; i < 2; i++)
			if ((actor_state(ba, a[i].port) & SYNCED) != SYNCED || (actor_state(bz, z[i].port) & SYNCED) != SYNCED)
				return false;
		return true;
	};
	ASSERT_TRUE(pump({ba, bz}, all_synced)) << std::hex << int(actor_state(ba, a[0].port)) << " "
						<< int(actor_state(bz, z[0].port));

	for (const auto &[b, sl] : {std::pair{ba, &a}, std::pair{bz, &z}}) {
		for (const ring_slave &sv : *sl) {
			struct ovx_eth_bond_8023ad_slave_info i{};
			ASSERT_EQ(ovx_eth_bond_8023ad_slave_info(uint16_t(b), sv.port, &i), 0);
			EXPECT_EQ(i.selected, LACP_SELECTED);
			EXPECT_EQ(__builtin_bswap16(i.actor.key), 0x0021) << "10 Gb/s full duplex";
			EXPECT_TRUE(i.partner_state & LACP_STATE_COLLECTING);
		}
	}

	/* Data crosses from one bond to the other. */
	ovx_ether_addr zmac;
	ovx_eth_macaddr_get(uint16_t(bz), &zmac);
	std::vector<ovx_mbuf *> v;
	for (unsigned i = 0; i < 8; i++) {
		uint8_t f[64] = {};
		memcpy(f, zmac.addr_bytes, 6);
		f[11] = uint8_t(i);
		f[12] = 0x08;
		v.push_back(frame_buf(mp, f, sizeof(f)));
	}
	ASSERT_EQ(ovx_eth_tx_burst(uint16_t(ba), 0, v.data(), 8), 8);
	unsigned got = 0;
	ASSERT_TRUE(ovx_test::wait_for([&] {
		ovx_mbuf *m[16];
		uint16_t n = ovx_eth_rx_burst(uint16_t(bz), 0, m, 16);
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(m[i]);
		got += n;
		/* The far bond's LACPDUs go on too: a wait stretched by load
		 * must not let the partners' short timeouts expire. */
		for (uint16_t i = 0, k = ovx_eth_rx_burst(uint16_t(ba), 0, m, 16); i < k; i++)
			ovx_pktmbuf_free(m[i]);
		ovx_eth_tx_burst(uint16_t(ba), 0, nullptr, 0);
		return got >= 8;
	}, 5000ms));
	EXPECT_EQ(got, 8u);

	/* A slave's link goes: its partner stops receiving LACPDUs and expires. */
	ASSERT_EQ(ovx_eth_dev_set_link_down(a[1].port), 0);
	EXPECT_TRUE(pump({ba, bz}, [&] { return (actor_state(bz, z[1].port) & SYNCED) == 0; }, 10000));
	EXPECT_EQ(actor_state(bz, z[0].port) & SYNCED, SYNCED);

	ovx_eth_dev_stop(uint16_t(ba));
	ovx_eth_dev_stop(uint16_t(bz));
	ovx_eth_dev_close(uint16_t(ba));
	ovx_eth_dev_close(uint16_t(bz));
}

/* Senders inside one slave queue at once, seen by a pre-transmit callback
 * that stays a little while in the queue. */
struct queue_watch {
	std::atomic<int> inside{0};
	std::atomic<unsigned> overlaps{0};
	std::atomic<unsigned> slow{0}; /* slow frames that went through */
};

uint16_t watch_tx(uint16_t, uint16_t, ovx_mbuf *pkts[], uint16_t n, void *arg)
{
	auto *w = static_cast<queue_watch *>(arg);
	if (w->inside.fetch_add(1) != 0)
		w->overlaps++;
	for (uint16_t i = 0; i < n; i++)
		if (pkts[i]->data_len > 14 && ovx_pktmbuf_mtod(pkts[i], const uint8_t *)[12] == 0x88)
			w->slow++;
	timespec t0, t;
	clock_gettime(CLOCK_MONOTONIC, &t0);
	do
		clock_gettime(CLOCK_MONOTONIC, &t);
	while ((t.tv_sec - t0.tv_sec) * 1000000000L + (t.tv_nsec - t0.tv_nsec) < 500000);
	w->inside.fetch_sub(1);
	return n;
}

class Bond8023adPair : public Bond8023ad {
protected:
	void SetUp() override
	{
		Bond8023ad::SetUp();
		for (unsigned i = 0; i < 2; i++) {
			std::string n = std::to_string(i);
			ovx_ring *az = ovx_ring_create(("paz" + n).c_str(), 1024, -1, 0);
			ovx_ring *za = ovx_ring_create(("pza" + n).c_str(), 1024, -1, 0);
			a.push_back(make_slave_on("pa" + n, uint8_t(1 + i), za, az));
			z.push_back(make_slave_on("pz" + n, uint8_t(0x11 + i), az, za));
		}
		ba = make_bond("net_bonding_pa", a);
		bz = make_bond("net_bonding_pz", z);
		/* Partner information lives 5 s: a test thread held off by a
		 * loaded machine does not let the aggregate time out. */
		ovx_eth_bond_8023ad_conf c = fast_conf();
		c.long_timeout_ms = 5000;
		ASSERT_EQ(ovx_eth_bond_8023ad_setup(uint16_t(ba), &c), 0);
		ASSERT_EQ(ovx_eth_bond_8023ad_setup(uint16_t(bz), &c), 0);
		ASSERT_EQ(start_port(uint16_t(ba), mp), 0);
		ASSERT_EQ(start_port(uint16_t(bz), mp), 0);
	}
	void TearDown() override
	{
		ovx_eth_dev_stop(uint16_t(ba));
		ovx_eth_dev_stop(uint16_t(bz));
		ovx_eth_dev_close(uint16_t(ba));
		ovx_eth_dev_close(uint16_t(bz));
	}

	bool synced(unsigned i) const
	{
		return (actor_state(ba, a[i].port) & SYNCED) == SYNCED && (actor_state(bz, z[i].port) & SYNCED) == SYNCED;
	}
	bool all_synced() const { return synced(0) && synced(1); }

	/* Receives on both bonds (data frames counted on `ba`); transmits
	 * (nothing) only on `ba`: the application never calls transmit on
	 * `bz`. */
	unsigned poll_rx_only_z()
	{
		ovx_mbuf *m[32];
		unsigned data = 0;
		uint16_t n = ovx_eth_rx_burst(uint16_t(ba), 0, m, 32);
		for (uint16_t i = 0; i < n; i++) {
			data += ovx_pktmbuf_mtod(m[i], const uint8_t *)[12] == 0x08;
			ovx_pktmbuf_free(m[i]);
		}
		ovx_eth_tx_burst(uint16_t(ba), 0, nullptr, 0);
		n = ovx_eth_rx_burst(uint16_t(bz), 0, m, 32);
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(m[i]);
		return data;
	}

	std::vector<ring_slave> a, z;
	int ba = -1, bz = -1;
};

/* A bond the application never transmits on still sends its LACPDUs (the
 * update alarm sends them when no transmit call came for a period), so
 * the aggregate forms. When the application then transmits in bursts with
 * pauses, it and the alarm never send on one slave queue at once, and the
 * aggregate stays up. */
TEST_F(Bond8023adPair, IdleTransmitSideStillAggregates)
{
	/* LACPDUs every 30 ms: the alarm has frames to send in most pauses. */
	ovx_eth_bond_8023ad_conf c = fast_conf();
	c.fast_periodic_ms = 20;
	c.slow_periodic_ms = 30;
	c.long_timeout_ms = 5000;
	ASSERT_EQ(ovx_eth_bond_8023ad_setup(uint16_t(ba), &c), 0);
	ASSERT_EQ(ovx_eth_bond_8023ad_setup(uint16_t(bz), &c), 0);
	queue_watch watch[2];
	for (unsigned i = 0; i < 2; i++)
		ASSERT_NE(ovx_eth_add_tx_callback(z[i].port, 0, watch_tx, &watch[i]), nullptr);
	ASSERT_TRUE(ovx_test::wait_for([&] { poll_rx_only_z(); return all_synced(); }, 5000ms))
		<< std::hex << int(actor_state(ba, a[0].port)) << " " << int(actor_state(bz, z[0].port));
	for (unsigned i = 0; i < 2; i++)
		EXPECT_GT(watch[i].slow.load(), 0u) << "slow frames went out without a transmit call";

	ovx_ether_addr amac;
	ovx_eth_macaddr_get(uint16_t(ba), &amac);
	/* Every other burst is aimed at a moment the alarm is inside a slave
	 * queue (the test thread is not): it comes back whole at once, unless
	 * the alarm was done by the time it came. */
	unsigned accepted = 0, got = 0, aimed = 0, refused = 0;
	for (unsigned round = 0; round < 60; round++) {
		if (round % 2) {
			/* Sleeping between looks: the alarm's thread may share
			 * this thread's processor. */
			bool inside = false;
			for (uint64_t end = now_ms() + 300; !inside && now_ms() < end; usleep(50)) {
				got += poll_rx_only_z();
				inside = watch[0].inside.load() + watch[1].inside.load() != 0;
			}
			if (!inside)
				continue;
			aimed++;
		}
		ovx_mbuf *v[8];
		for (unsigned i = 0; i < 8; i++) {
			uint8_t f[64] = {};
			memcpy(f, amac.addr_bytes, 6);
			f[11] = uint8_t(i);
			f[12] = 0x08;
			v[i] = frame_buf(mp, f, sizeof(f));
		}
		const uint16_t n = ovx_eth_tx_burst(uint16_t(bz), 0, v, 8);
		accepted += n;
		refused += round % 2 && n == 0;
		for (unsigned i = n; i < 8; i++)
			ovx_pktmbuf_free(v[i]);
		/* Longer than an update period without a call: the alarm sends. */
		for (uint64_t end = now_ms() + 15 + round % 3 * 5; now_ms() < end; usleep(500))
			got += poll_rx_only_z();
	}
	EXPECT_TRUE(ovx_test::wait_for([&] { got += poll_rx_only_z(); return got >= accepted; }, 2000ms));
	EXPECT_EQ(got, accepted);
	EXPECT_GT(accepted, 30u * 8 / 2) << "free bursts are sent";
	EXPECT_GT(aimed, 0u);
	EXPECT_GT(refused, 0u) << "a burst meeting the alarm in the queue returns at once";
	EXPECT_TRUE(all_synced());
	for (unsigned i = 0; i < 2; i++)
		EXPECT_EQ(watch[i].overlaps.load(), 0u) << "two senders on slave queue " << i;
}

/* LACPDUs whose version or actor, partner and collector TLVs are not those
 * of the frame format are dropped, logged (once a second), and never read
 * as the partner; a flood of them leaves the aggregate up. The last row is
 * the same hostile content well formed: it is taken and does take the
 * slave out of distributing, so the rows above really were refused. */
TEST_F(Bond8023adPair, MalformedLacpdusAreDropped)
{
	LogCapture log;
	ASSERT_TRUE(ovx_test::wait_for([&] { poll_rx_only_z(); return all_synced(); }, 5000ms));
	struct ovx_eth_bond_8023ad_slave_info info{};
	ASSERT_EQ(ovx_eth_bond_8023ad_slave_info(uint16_t(ba), a[0].port, &info), 0);
	/* The partner's own actor with another port priority, neither in
	 * synchronisation nor collecting: read, it is recorded as the partner
	 * (the priority shows that it was) and unselects a[0]. */
	lacp_port_params forged = info.partner;
	forged.port_priority = __builtin_bswap16(0x1234);
	const std::vector<uint8_t> hostile =
		lacpdu(z[0].mac.addr_bytes, forged, LACP_STATE_ACTIVITY | LACP_STATE_AGGREGATION, info.actor,
		       info.actor_state);
	auto forged_recorded = [&] {
		struct ovx_eth_bond_8023ad_slave_info i{};
		return ovx_eth_bond_8023ad_slave_info(uint16_t(ba), a[0].port, &i) == 0 &&
		       i.partner.port_priority == forged.port_priority;
	};
	struct bad_pdu {
		const char *what;
		unsigned off;
		uint8_t value;
	} rows[] = {
		{"version 0", 15, 0},        {"actor type 0", 16, 0},     {"actor type 2", 16, 2},
		{"actor length 19", 17, 19}, {"actor length 0", 17, 0},   {"partner type 1", 36, 1},
		{"partner type 3", 36, 3},   {"partner length 21", 37, 21}, {"collector type 0", 56, 0},
		{"collector type 4", 56, 4}, {"collector length 15", 57, 15},
	};
	for (const bad_pdu &r : rows) {
		SCOPED_TRACE(r.what);
		std::vector<uint8_t> f = hostile;
		f[r.off] = r.value;
		/* One per update period, for 20 periods: far above the partner's
		 * own rate. */
		for (unsigned k = 0; k < 20; k++) {
			ASSERT_EQ(ovx_ring_enqueue(a[0].rx, frame_buf(mp, f.data(), f.size())), 0);
			for (uint64_t end = now_ms() + 10; now_ms() < end; usleep(500))
				poll_rx_only_z();
			ASSERT_FALSE(forged_recorded());
			ASSERT_TRUE(synced(0)) << std::hex << int(actor_state(ba, a[0].port));
		}
	}
	EXPECT_TRUE(all_synced());
	EXPECT_TRUE(ovx_test::wait_for([&] {
		poll_rx_only_z();
		return log.has("PMD: Slave " + std::to_string(a[0].port) + ": ignoring malformed LACPDU\n");
	}, 2000ms));

	/* Well formed, the same content is the partner's word. */
	uint64_t next = 0;
	EXPECT_TRUE(ovx_test::wait_for([&] {
		if (now_ms() >= next) {
			next = now_ms() + 10;
			EXPECT_EQ(ovx_ring_enqueue(a[0].rx, frame_buf(mp, hostile.data(), hostile.size())), 0);
		}
		poll_rx_only_z();
		return forged_recorded() && !(actor_state(ba, a[0].port) & LACP_STATE_DISTRIBUTING);
	}, 1000ms));
}

/* Unknown slow frames and marker types are logged as whole lines. */
TEST_F(Bond8023adPair, SlowFrameWarningsEndTheirLines)
{
	LogCapture log;
	std::vector<uint8_t> f(124, 0);
	const uint8_t head[] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02, 0x02, 0xEE, 0, 0, 0, 1, 0x88, 0x09, 3};
	memcpy(f.data(), head, sizeof(head));
	ASSERT_EQ(ovx_ring_enqueue(a[0].rx, frame_buf(mp, f.data(), f.size())), 0);
	f[14] = 2; /* a marker */
	f[16] = 2; /* response, not request */
	ASSERT_EQ(ovx_ring_enqueue(a[1].rx, frame_buf(mp, f.data(), f.size())), 0);
	const std::string p0 = "PMD: Slave " + std::to_string(a[0].port) + ": ";
	const std::string p1 = "PMD: Slave " + std::to_string(a[1].port) + ": ";
	/* Sent again now and then: a slave logs once a second at most. */
	uint64_t next = now_ms() + 100;
	EXPECT_TRUE(ovx_test::wait_for([&] {
		if (now_ms() >= next) {
			next = now_ms() + 100;
			f[14] = 3;
			EXPECT_EQ(ovx_ring_enqueue(a[0].rx, frame_buf(mp, f.data(), f.size())), 0);
			f[14] = 2;
			EXPECT_EQ(ovx_ring_enqueue(a[1].rx, frame_buf(mp, f.data(), f.size())), 0);
		}
		poll_rx_only_z();
		return log.has(p0 + "ignoring unknown slow protocol frame type\n") &&
		       log.has(p1 + "ignoring unknown marker type\n");
	}, 3000ms)) << log.text();
}

/* The bytes of the first LACPDU of a lone slave. */
class LoneSlave : public Bond8023ad {
protected:
	void SetUp() override
	{
		Bond8023ad::SetUp();
		s = make_slave("lone", 5);
		b = make_bond("net_bonding_lone", {s});
		ASSERT_EQ(start_port(uint16_t(b), mp), 0);
		ASSERT_TRUE(ovx_test::wait_for([&] { return active_count(uint16_t(b)) == 1; }, 5000ms));
	}
	void TearDown() override
	{
		ovx_eth_dev_stop(uint16_t(b));
		ovx_eth_dev_close(uint16_t(b));
		drain_free(s.tx);
		drain_free(s.rx);
	}

	/* The next frame the slave sends, or null. */
	ovx_mbuf *next_sent(unsigned ms = 2000)
	{
		ovx_mbuf *got = nullptr;
		ovx_test::wait_for([&] {
			ovx_mbuf *m[4];
			uint16_t n = ovx_eth_rx_burst(uint16_t(b), 0, m, 4);
			for (uint16_t i = 0; i < n; i++)
				ovx_pktmbuf_free(m[i]);
			ovx_eth_tx_burst(uint16_t(b), 0, nullptr, 0);
			void *o;
			if (ovx_ring_dequeue(s.tx, &o) == 0)
				got = static_cast<ovx_mbuf *>(o);
			return got != nullptr;
		}, std::chrono::milliseconds(ms));
		return got;
	}

	ring_slave s;
	int b = -1;
};

TEST_F(LoneSlave, LacpduBytesAndDecoder)
{
	ovx_mbuf *m = next_sent();
	ASSERT_NE(m, nullptr);
	ASSERT_EQ(m->pkt_len, 124u);
	const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
	std::vector<uint8_t> frame(p, p + 124);
	ovx_pktmbuf_free(m);

	const uint8_t head[] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02};
	EXPECT_EQ(memcmp(frame.data(), head, 6), 0);
	EXPECT_EQ(memcmp(frame.data() + 6, s.mac.addr_bytes, 6), 0);
	struct field {
		unsigned off;
		std::vector<uint8_t> want;
	} fields[] = {
		{12, {0x88, 0x09, 1, 1, 1, 20, 0xFF, 0xFF}},
		{20, {s.mac.addr_bytes[0], s.mac.addr_bytes[1], s.mac.addr_bytes[2], s.mac.addr_bytes[3],
		      s.mac.addr_bytes[4], s.mac.addr_bytes[5]}},
		{26, {0x00, 0x21, 0x00, 0xFF, 0x00, uint8_t(s.port + 1)}},
		{33, {0, 0, 0, 2, 20, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0xFF, 0, 0}},
		{53, {0, 0, 0, 3, 16, 0, 0}},
		{72, {0, 0}},
	};
	for (const field &f : fields) {
		SCOPED_TRACE(f.off);
		EXPECT_EQ(std::vector<uint8_t>(frame.begin() + f.off, frame.begin() + f.off + f.want.size()), f.want);
	}
	EXPECT_EQ(frame[32] & (LACP_STATE_ACTIVITY | LACP_STATE_AGGREGATION), LACP_STATE_ACTIVITY | LACP_STATE_AGGREGATION);
	for (unsigned i = 74; i < 124; i++)
		EXPECT_EQ(frame[i], 0) << i;

	if (system("command -v tshark > /dev/null 2>&1") != 0)
		GTEST_SKIP() << "tshark is not installed";
	std::string path = ovx_test::write_pcap({frame}, "bond_lacp");
	ASSERT_FALSE(path.empty());
	std::string out = ovx_test::command_output("tshark -r " + path + " -V 2>&1");
	unlink(path.c_str());
	EXPECT_NE(out.find("Link Aggregation Control Protocol"), std::string::npos) << out;
	EXPECT_NE(out.find("Actor Port: " + std::to_string(s.port + 1)), std::string::npos) << out;
	EXPECT_NE(out.find("Actor Key: 33"), std::string::npos) << out;
	EXPECT_EQ(out.find("Malformed"), std::string::npos) << out;
	EXPECT_EQ(out.find("[Expert Info (Error"), std::string::npos) << out;
}

/* A marker request: a marker response from the slave's address, once per
 * marker period; short slow frames are dropped unread. */
TEST_F(LoneSlave, MarkerAnsweredOncePerPeriod)
{
	/* Let the first LACPDUs go by (they keep coming, every fast period). */
	for (uint64_t end = now_ms() + 300; now_ms() < end;)
		if (ovx_mbuf *m = next_sent(50))
			ovx_pktmbuf_free(m);
	std::vector<uint8_t> req(124, 0);
	const uint8_t head[] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02, 0x02, 0xEE, 0, 0, 0, 1, 0x88, 0x09, 2, 1, 1, 16};
	memcpy(req.data(), head, sizeof(head));
	for (unsigned i = 18; i < 34; i++)
		req[i] = uint8_t(i);
	auto send_marker = [&] { ASSERT_EQ(ovx_ring_enqueue(s.rx, frame_buf(mp, req.data(), req.size())), 0); };

	auto next_marker = [&](unsigned ms) -> ovx_mbuf * {
		const uint64_t end = now_ms() + ms;
		while (now_ms() < end) {
			ovx_mbuf *m = next_sent(ms);
			if (m == nullptr)
				return nullptr;
			if (ovx_pktmbuf_mtod(m, const uint8_t *)[14] == 2)
				return m;
			ovx_pktmbuf_free(m);
		}
		return nullptr;
	};
	/* The slave's one-frame transmit ring may hold an LACPDU just then: that
	 * drops the request and lets the next one through at once. */
	uint64_t sent_at = 0; /* when the last request answered() sent was queued */
	auto answered = [&]() -> ovx_mbuf * {
		for (int tries = 0; tries < 3; tries++) {
			sent_at = now_ms();
			send_marker();
			if (ovx_mbuf *m = next_marker(200))
				return m;
		}
		return nullptr;
	};
	ovx_mbuf *r = answered();
	ASSERT_NE(r, nullptr);
	const uint8_t *p = ovx_pktmbuf_mtod(r, const uint8_t *);
	EXPECT_EQ(r->pkt_len, 124u);
	EXPECT_EQ(p[16], 2) << "a response";
	EXPECT_EQ(memcmp(p + 6, s.mac.addr_bytes, 6), 0);
	EXPECT_EQ(memcmp(p + 17, req.data() + 17, 124 - 17), 0);
	ovx_pktmbuf_free(r);

	send_marker(); /* inside the marker period */
	ovx_mbuf *early = next_marker(100);
	/* Only a verdict if this thread was not held off so long that the
	 * period (300 ms, from when the answered request was read) ran out. */
	if (now_ms() - sent_at < 300) {
		EXPECT_EQ(early, nullptr);
	}
	if (early != nullptr)
		ovx_pktmbuf_free(early);
	usleep(300 * 1000);
	r = answered();
	EXPECT_NE(r, nullptr);
	if (r != nullptr)
		ovx_pktmbuf_free(r);

	/* Cut-off marker and LACPDU: neither answered nor recorded. */
	usleep(300 * 1000);
	ASSERT_EQ(ovx_ring_enqueue(s.rx, frame_buf(mp, req.data(), 16)), 0);
	EXPECT_EQ(next_marker(100), nullptr);
	std::vector<uint8_t> pdu(124, 0);
	memcpy(pdu.data(), head, 14);
	pdu[14] = 1;
	for (unsigned i = 18; i < 124; i++)
		pdu[i] = 0x5A;
	ASSERT_EQ(ovx_ring_enqueue(s.rx, frame_buf(mp, pdu.data(), 40)), 0);
	for (uint64_t end = now_ms() + 100; now_ms() < end;)
		if (ovx_mbuf *m = next_sent(20))
			ovx_pktmbuf_free(m);
	struct ovx_eth_bond_8023ad_slave_info info{};
	ASSERT_EQ(ovx_eth_bond_8023ad_slave_info(uint16_t(b), s.port, &info), 0);
	EXPECT_NE(info.partner.system[0], 0x5A) << "partner read from a cut-off LACPDU";
}

/* Without a partner the slave neither collects nor distributes: transmit
 * leaves every packet with the caller, receive drops what it may judge and
 * keeps what the slave already typed beyond plain Ethernet. */
TEST_F(LoneSlave, NothingPassesWithoutPartner)
{
	std::vector<ovx_mbuf *> v;
	for (unsigned i = 0; i < 4; i++) {
		uint8_t f[64] = {0x02, 0, 0, 0, 0, 0x77, 0x02, 0, 0, 0, 0, 0x66, 0x08, 0x00};
		v.push_back(frame_buf(mp, f, sizeof(f)));
	}
	std::vector<ovx_mbuf *> arr = v;
	EXPECT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, arr.data(), 4), 0);
	EXPECT_EQ(arr, v);
	v[1]->packet_type = OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4;
	for (ovx_mbuf *m : v)
		ASSERT_EQ(ovx_ring_enqueue(s.rx, m), 0);
	ovx_mbuf *got[8];
	ASSERT_EQ(ovx_eth_rx_burst(uint16_t(b), 0, got, 8), 1);
	EXPECT_EQ(got[0], v[1]);
	ovx_pktmbuf_free(got[0]);
}

void set_link(uint16_t port, uint32_t speed, uint16_t duplex)
{
	ovx_eth_dev *dev = &ovx_eth_devices[port];
	ovx_eth_link l;
	ovx_eth_link_load(dev, &l);
	l.link_speed = speed;
	l.link_duplex = duplex;
	ovx_eth_link_store(dev, &l);
}

/* The actor key follows the link; LACP runs only on full duplex. */
TEST_F(LoneSlave, KeyFollowsTheLink)
{
	struct key_case {
		uint32_t speed;
		uint16_t duplex;
		uint16_t key;
	} cases[] = {
		{1000, OVX_ETH_LINK_FULL_DUPLEX, 0x0011},
		{25000, OVX_ETH_LINK_FULL_DUPLEX, 0xFFFF},
		{40000, OVX_ETH_LINK_FULL_DUPLEX, 0x0025},
		{100, OVX_ETH_LINK_HALF_DUPLEX, 0x0008},
	};
	for (const key_case &c : cases) {
		SCOPED_TRACE(c.speed);
		set_link(s.port, c.speed, c.duplex);
		ASSERT_TRUE(pump({b}, [&] {
			struct ovx_eth_bond_8023ad_slave_info i{};
			return ovx_eth_bond_8023ad_slave_info(uint16_t(b), s.port, &i) == 0 &&
			       __builtin_bswap16(i.actor.key) == c.key;
		}, 1000));
	}
	/* Half duplex: no LACPDU leaves any more. */
	pump({b}, [] { return false; }, 50);
	drain_free(s.tx);
	pump({b}, [] { return false; }, 150);
	EXPECT_EQ(drain_free(s.tx), 0u);
}

std::atomic<int> ext_received;
void ext_rx(uint16_t, ovx_mbuf *m)
{
	ext_received++;
	ovx_pktmbuf_free(m);
}

/* With a slow-receive callback the application runs the protocol: it gets
 * the LACPDUs, decides collecting and distributing, and sends its own. */
TEST_F(LoneSlave, ExternalMode)
{
	ovx_eth_bond_8023ad_conf c = fast_conf();
	c.slow_rx_callback = ext_rx;
	ASSERT_EQ(ovx_eth_bond_8023ad_setup(uint16_t(b), &c), 0);
	const uint8_t peer[6] = {0x02, 0xEE, 0, 0, 0, 1};
	const lacp_port_params none{};
	std::vector<uint8_t> pdu = lacpdu(peer, none, LACP_STATE_ACTIVITY, none, 0);
	ASSERT_EQ(ovx_ring_enqueue(s.rx, frame_buf(mp, pdu.data(), pdu.size())), 0);
	EXPECT_TRUE(pump({b}, [] { return ext_received.load() == 1; }, 1000));

	ovx_ether_addr bm;
	ovx_eth_macaddr_get(uint16_t(b), &bm);
	uint8_t f[64] = {};
	memcpy(f, bm.addr_bytes, 6);
	f[12] = 0x08;
	auto receive_one = [&] {
		EXPECT_EQ(ovx_ring_enqueue(s.rx, frame_buf(mp, f, sizeof(f))), 0);
		ovx_mbuf *m[2];
		uint16_t n = ovx_eth_rx_burst(uint16_t(b), 0, m, 2);
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(m[i]);
		return n;
	};
	auto send_one = [&] {
		ovx_mbuf *m = frame_buf(mp, f, sizeof(f));
		uint16_t n = ovx_eth_tx_burst(uint16_t(b), 0, &m, 1);
		if (n == 0)
			ovx_pktmbuf_free(m);
		return n;
	};
	EXPECT_EQ(receive_one(), 0);
	EXPECT_EQ(send_one(), 0);
	ASSERT_EQ(ovx_eth_bond_8023ad_ext_collect(uint16_t(b), s.port, 1), 0);
	ASSERT_EQ(ovx_eth_bond_8023ad_ext_distrib(uint16_t(b), s.port, 1), 0);
	EXPECT_EQ(ovx_eth_bond_8023ad_ext_collect_get(uint16_t(b), s.port), 1);
	EXPECT_EQ(receive_one(), 1);
	EXPECT_EQ(send_one(), 1);
	drain_free(s.tx);

	ovx_mbuf *short_pdu = frame_buf(mp, pdu.data(), 60);
	EXPECT_EQ(ovx_eth_bond_8023ad_ext_slowtx(uint16_t(b), s.port, short_pdu), -EINVAL);
	ovx_pktmbuf_free(short_pdu);
	ovx_mbuf *own = frame_buf(mp, pdu.data(), pdu.size());
	ASSERT_EQ(ovx_eth_bond_8023ad_ext_slowtx(uint16_t(b), s.port, own), 0);
	ovx_mbuf *again = frame_buf(mp, pdu.data(), pdu.size());
	const int r = ovx_eth_bond_8023ad_ext_slowtx(uint16_t(b), s.port, again);
	/* Unless the update sent `own` in between, finding no transmit call
	 * for a period (this thread held off that long). */
	if (ovx_ring_count(s.tx) == 0) {
		EXPECT_EQ(r, -ENOBUFS) << "one frame fits";
	}
	if (r != 0)
		ovx_pktmbuf_free(again);
	ovx_eth_tx_burst(uint16_t(b), 0, nullptr, 0);
	/* What waited goes out: `own`, then `again` when it was taken. */
	ovx_test::wait_for([&] { return ovx_ring_count(s.tx) >= (r == 0 ? 2u : 1u); }, 1000ms);
	auto sent = drain(s.tx);
	ASSERT_EQ(sent.size(), r == 0 ? 2u : 1u);
	EXPECT_EQ(sent[0], own);
	for (ovx_mbuf *m : sent)
		ovx_pktmbuf_free(m);
}

/* Configuration checks and the refusals of the mode's interface. */
TEST_F(Bond8023ad, ConfigurationAndRefusals)
{
	int b = ovx_eth_bond_create("net_bonding_cf", BOND_MODE_8023AD, 0);
	ASSERT_GE(b, 0);
	ovx_eth_bond_8023ad_conf c{};
	ASSERT_EQ(ovx_eth_bond_8023ad_conf_get(uint16_t(b), &c), 0);
	const uint32_t want[] = {900, 29000, 3000, 90000, 2000, 500, 2000, 100};
	const uint32_t have[] = {c.fast_periodic_ms, c.slow_periodic_ms, c.short_timeout_ms, c.long_timeout_ms,
				 c.aggregate_wait_ms, c.tx_period_ms, c.marker_period_ms, c.update_period_ms};
	for (unsigned i = 0; i < 8; i++)
		EXPECT_NEAR(double(have[i]), double(want[i]), 1.0) << i;

	struct bad {
		const char *what;
		void (*spoil)(ovx_eth_bond_8023ad_conf &);
	} bads[] = {
		{"fast = slow", [](ovx_eth_bond_8023ad_conf &x) { x.fast_periodic_ms = x.slow_periodic_ms; }},
		{"short = long", [](ovx_eth_bond_8023ad_conf &x) { x.short_timeout_ms = x.long_timeout_ms; }},
		{"no update period", [](ovx_eth_bond_8023ad_conf &x) { x.update_period_ms = 0; }},
	};
	for (const bad &x : bads) {
		SCOPED_TRACE(x.what);
		ovx_eth_bond_8023ad_conf d = fast_conf();
		x.spoil(d);
		EXPECT_EQ(ovx_eth_bond_8023ad_setup(uint16_t(b), &d), -EINVAL);
	}
	ovx_eth_bond_8023ad_conf d = fast_conf();
	d.agg_selection = BOND_AGG_COUNT;
	ASSERT_EQ(ovx_eth_bond_8023ad_setup(uint16_t(b), &d), 0);
	EXPECT_EQ(ovx_eth_bond_8023ad_agg_selection_get(uint16_t(b)), BOND_AGG_STABLE);
	EXPECT_EQ(ovx_eth_bond_8023ad_agg_selection_set(uint16_t(b), ovx_bond_8023ad_agg_selection(3)), 0);
	EXPECT_EQ(ovx_eth_bond_8023ad_agg_selection_get(uint16_t(b)), BOND_AGG_STABLE);
	EXPECT_EQ(ovx_eth_bond_8023ad_ext_collect(uint16_t(b), 0, 1), -EINVAL) << "stopped, internal machines";
	/* Ring slaves cannot steer slow frames into a queue of their own. */
	auto s0 = make_slave("cf0", 1);
	ASSERT_EQ(ovx_eth_bond_slave_add(uint16_t(b), s0.port), 0);
	EXPECT_EQ(ovx_eth_bond_8023ad_dedicated_queues_enable(uint16_t(b)), -1);
	ASSERT_EQ(ovx_eth_bond_slave_remove(uint16_t(b), s0.port), 0);
	EXPECT_EQ(ovx_eth_bond_8023ad_setup(s0.port, nullptr), -EINVAL) << "not a bonded port";
	EXPECT_EQ(ovx_eth_bond_free("net_bonding_cf"), 0);
}

} // namespace
