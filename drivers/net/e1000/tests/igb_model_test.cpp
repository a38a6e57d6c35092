/*
 * The igb port on the i350 model, found and probed the way a controller
 * is: the fake PCI tree scanned by the bus, BAR 0 mapped through the UIO
 * path and probed by the port driver during start-up, packet memory in
 * hugepages. The model is attached to the driver's view of BAR 0 the
 * moment the bus maps it, so probe already talks to the model.
 *
 * Checked against what nobody here computed the same way: the Toeplitz
 * hash against its published verification vectors, received queues
 * against that hash, transmitted frames' checksums and segments by
 * recomputing them over the captured bytes.
 */
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_datapath.h"
#include "e1000_model.h"
#include "ovx_bus_pci.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_io.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "test_model_world.h"

namespace {

using ovx::model::E1000Card;
using ovx::model::E1000Variant;
using Frame = std::vector<uint8_t>;

// Bus address of function 0, which is also the name its port is looked up by. The tests reach
// functions 1 to 3 by changing the last digit.
constexpr const char *ADDR0 = "0000:07:00.0";


/* ---- the world of one test process ---------------------------------------------- */

struct World : ovx_test::ModelWorld {
	// Set by build() and not owned here; the fixture reads ports, MAC addresses and captured
	// frames through it.
	E1000Card *i350 = nullptr;

	bool build(ovx_test::ModelBoard &board) override
	{
		i350 = &board.e1000(E1000Variant::i350, ADDR0, 5);
		// Setting IGB_MODEL_LOG to any value, even an empty one, adds the log option, since only
		// its presence is tested.
		if (getenv("IGB_MODEL_LOG") != nullptr)
			runtime_options.push_back("--log-level=8");
		return true;
	}
};
// Runs as a static initialiser, so the world is registered before any test body. SetUp still
// checks the pointer and its `up` flag, and prints `why` if start-up failed.
World *const g_world = ovx_test::ModelWorld::install<World>();

/* ---- frames and sums --------------------------------------------------------------- */

/* Toeplitz hash of `n` bytes under a 40-byte key, bit by bit. */
uint32_t toeplitz(const uint8_t *key, const uint8_t *data, size_t n)
{
	uint32_t hash = 0;
	// The window holds the 32 key bits lined up with the current data bit, starting with key bytes
	// 0 to 3. It is 64 bits wide so the left shift cannot overflow before the mask trims it.
	uint64_t window = uint64_t(key[0]) << 24 | uint64_t(key[1]) << 16 | uint64_t(key[2]) << 8 | key[3];
	size_t next = 4;
	for (size_t i = 0; i < n; i++)
		for (int b = 7; b >= 0; b--) {
			if (data[i] & (1u << b))
				hash ^= uint32_t(window);
			window = (window << 1) & 0xFFFFFFFFULL;
			// The key bit shifted in has the same position b as the data bit just used, but four
			// bytes further on: data byte 0 pulls in key byte 4. Past byte 39 zeros are shifted
			// in; the 12-byte inputs used here stop at key byte 15.
			if (next < 40 && ((key[next] >> b) & 1))
				window |= 1;
			if (b == 0)
				next++;
		}
	return hash;
}

constexpr const uint8_t *default_key = ovx::ethdev::default_rss_key;

// Adds big-endian 16-bit words without folding, so partial sums can be chained through `s`. An odd
// last byte counts as the high half of a word padded with zero.
uint32_t sum16(const uint8_t *p, size_t n, uint32_t s = 0)
{
	for (size_t i = 0; i + 1 < n; i += 2)
		s += uint32_t(p[i]) << 8 | p[i + 1];
	if (n & 1)
		s += uint32_t(p[n - 1]) << 8;
	return s;
}

uint16_t fold(uint32_t s)
{
	// One pass may itself carry, hence the loop: 0x1FFFF becomes 0x10000, then 1.
	while (s >> 16)
		s = (s & 0xFFFF) + (s >> 16);
	return uint16_t(s);
}

// Sums with the stored checksums included, so a correct header or segment folds to 0xFFFF and the
// checksum field need not be located. That lets one function serve both UDP and TCP.
bool ipv4_l4_valid(const Frame &f)
{
	if (f.size() < 34)
		return false;
	const uint8_t *ip = f.data() + 14;
	const unsigned ihl = (ip[0] & 0xF) * 4u, len = unsigned(ip[2]) << 8 | ip[3];
	// The IP total length, not the frame size, bounds the L4 sum, so it must fit in the captured
	// bytes.
	if (fold(sum16(ip, ihl)) != 0xFFFF || 14 + len > f.size())
		return false;
	// Seeds the L4 sum with the pseudo-header: both addresses (8 bytes from offset 12), the
	// protocol and the L4 length.
	return fold(sum16(ip + ihl, len - ihl, sum16(ip + 12, 8) + ip[9] + len - ihl)) == 0xFFFF;
}

/* A UDP/IPv4 frame to `dst` with addresses and ports from `flow`. */
Frame udp_frame(const uint8_t dst[6], uint32_t flow, unsigned payload = 18)
{
	// The default payload gives 14 + 20 + 8 + 18 = 60 bytes, the minimum Ethernet frame without
	// its CRC. The zero fill also leaves the UDP checksum at 0, which in IPv4 means none was
	// computed.
	Frame f(14 + 20 + 8 + payload, 0);
	memcpy(&f[0], dst, 6);
	const uint8_t src[6] = {0x02, 0, 0, 0, 0, 9};
	memcpy(&f[6], src, 6);
	f[12] = 0x08;
	uint8_t *ip = &f[14];
	ip[0] = 0x45;
	ip[2] = uint8_t((28 + payload) >> 8);
	ip[3] = uint8_t(28 + payload);
	ip[8] = 64;
	ip[9] = 17;
	const uint8_t sa[4] = {10, uint8_t(flow >> 16), uint8_t(flow >> 8), uint8_t(flow)};
	const uint8_t da[4] = {192, 168, uint8_t(flow * 7), uint8_t(flow * 13)};
	memcpy(ip + 12, sa, 4);
	memcpy(ip + 16, da, 4);
	const uint16_t sport = uint16_t(1024 + flow * 31), dport = uint16_t(4000 + flow % 977);
	ip[20] = uint8_t(sport >> 8), ip[21] = uint8_t(sport);
	ip[22] = uint8_t(dport >> 8), ip[23] = uint8_t(dport);
	ip[24] = uint8_t((8 + payload) >> 8), ip[25] = uint8_t(8 + payload);
	// Must come after every other header field is set and while the checksum bytes are still zero.
	const uint16_t hc = uint16_t(~fold(sum16(ip, 20)));
	ip[10] = uint8_t(hc >> 8), ip[11] = uint8_t(hc);
	return f;
}

/* The RSS input of a UDP/IPv4 frame: addresses, then ports. */
uint32_t udp_hash(const Frame &f)
{
	uint8_t in[12];
	// Offset 26 is the source address (14 + 12) and 34 the ports, which holds only for an IP
	// header without options.
	memcpy(in, &f[26], 8);
	memcpy(in + 8, &f[34], 4);
	return toeplitz(default_key, in, 12);
}

class IgbModel : public testing::Test {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_NE(g_world, nullptr);
		ASSERT_TRUE(g_world->up) << g_world->why;
		ASSERT_EQ(ovx_eth_dev_get_port_by_name(ADDR0, &port_), 0) << "the driver probed function 0";
		dp_ = &g_world->i350->port(0).data();
		mp_ = ovx_pktmbuf_pool_create("igb_model", 1023, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
		ASSERT_NE(mp_, nullptr);
		ovx_eth_macaddr_get(port_, &mac_);
	}

	// Configures `nq` receive queues and one transmit queue, in the order the port needs:
	// configure, queue set-up, start. Returns void because the ASSERT macros return from the
	// function they are in.
	void start(unsigned nq, const ovx_eth_conf &conf, uint16_t ring = 128)
	{
		ASSERT_EQ(ovx_eth_dev_configure(port_, nq, 1, &conf), 0);
		ovx_eth_dev_info info{};
		ovx_eth_dev_info_get(port_, &info);
		ovx_eth_rxconf rxc = info.default_rxconf;
		for (unsigned q = 0; q < nq; q++)
			ASSERT_EQ(ovx_eth_rx_queue_setup(port_, q, ring, 0, &rxc, mp_), 0);
		ovx_eth_txconf txc = info.default_txconf;
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, 256, 0, &txc), 0);
		ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	}

	ovx_mbuf *tx_packet(const Frame &f, uint64_t flags, unsigned l4_len = 8, unsigned mss = 0)
	{
		ovx_mbuf *m = ovx_pktmbuf_alloc(mp_);
		EXPECT_NE(m, nullptr);
		memcpy(ovx_pktmbuf_append(m, uint16_t(f.size())), f.data(), f.size());
		m->ol_flags = flags;
		// Header lengths are fixed at 14 and 20, so frames passed in must be untagged IPv4 without
		// options. `l4_len` defaults to the UDP header; segmentation needs the TCP length and a
		// non-zero `mss`.
		m->tx_offload = ovx_mbuf_tx_offload(14, 20, l4_len, mss, 0, 0);
		return m;
	}

	void send(ovx_mbuf *m)
	{
		ovx_eth_dev *dev = &ovx_eth_devices[port_];
		// Prepare must accept the packet with its offload flags before the burst takes it. After
		// the burst the mbuf belongs to the driver and the caller must not touch it.
		ASSERT_EQ(dev->tx_prepare(dev->data->tx_queues[0], &m, 1), 1);
		ASSERT_EQ(ovx_eth_tx_burst(port_, 0, &m, 1), 1);
	}

	uint16_t port_ = 0;
	ovx::model::E1000DataPath *dp_ = nullptr;
	ovx_mempool *mp_ = nullptr;
	ovx_ether_addr mac_{};
};

// Checks the local hash on its own, since the receive test uses it as the reference. The first 8
// input bytes give the address-only hash, all 12 the one with ports, each in network byte order.
TEST(IgbToeplitz, PublishedVerificationVectors)
{
	struct {
		uint8_t src[4], dst[4];
		uint16_t sport, dport;
		uint32_t ip_only, with_ports;
	} vectors[] = {
		{{66, 9, 149, 187}, {161, 142, 100, 80}, 2794, 1766, 0x323e8fc2, 0x51ccc178},
		{{199, 92, 111, 2}, {65, 69, 140, 83}, 14230, 4739, 0xd718262a, 0xc626b0ea},
		{{24, 19, 198, 95}, {12, 22, 207, 184}, 12898, 38024, 0xd2d0a5de, 0x5c2b394a},
		{{38, 27, 205, 30}, {209, 142, 163, 6}, 48228, 2217, 0x82989176, 0xafc7327f},
		{{153, 39, 163, 191}, {202, 188, 127, 2}, 44251, 1303, 0x5d1809c5, 0x10e828a2},
	};
	for (const auto &v : vectors) {
		uint8_t in[12];
		memcpy(in, v.src, 4);
		memcpy(in + 4, v.dst, 4);
		in[8] = uint8_t(v.sport >> 8), in[9] = uint8_t(v.sport);
		in[10] = uint8_t(v.dport >> 8), in[11] = uint8_t(v.dport);
		EXPECT_EQ(toeplitz(default_key, in, 8), v.ip_only);
		EXPECT_EQ(toeplitz(default_key, in, 12), v.with_ports);
	}
}

TEST_F(IgbModel, ProbedFromTheNvmAddress)
{
	const auto want = g_world->i350->mac(0);
	EXPECT_EQ(memcmp(mac_.addr_bytes, want.data(), 6), 0);
	uint16_t port1;
	EXPECT_EQ(ovx_eth_dev_get_port_by_name("0000:07:00.1", &port1), 0) << "function 1 is a port too";
	/* All four functions are on UIO: each is a port with its own address from the shared NVM. */
	for (unsigned f = 1; f < 4; f++) {
		SCOPED_TRACE(f);
		uint16_t p;
		ASSERT_EQ(ovx_eth_dev_get_port_by_name(("0000:07:00." + std::to_string(f)).c_str(), &p), 0);
		ovx_ether_addr a{};
		ovx_eth_macaddr_get(p, &a);
		EXPECT_EQ(memcmp(a.addr_bytes, g_world->i350->mac(f).data(), 6), 0);
	}
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port_, &info);
	EXPECT_EQ(info.max_rx_queues, 8);
	EXPECT_EQ(info.max_vmdq_pools, 8);
}

TEST_F(IgbModel, RssSpreadsTenThousandFlowsAsTheHashSays)
{
	ovx_eth_conf conf{};
	conf.rxmode.mq_mode = OVX_ETH_MQ_RX_RSS;
	conf.rxmode.hw_strip_crc = 1;
	// No key is given here, and the expected hashes are computed with default_key.
	conf.rx_adv_conf.rss_conf.rss_hf = OVX_ETH_RSS_IPV4 | OVX_ETH_RSS_NONFRAG_IPV4_UDP;
	start(4, conf);
	constexpr unsigned FLOWS = 10000, BATCH = 256;
	unsigned received = 0, wrong_queue = 0, wrong_hash = 0, per_queue[4] = {};
	for (unsigned base = 0; base < FLOWS; base += BATCH) {
		// 10000 flows make 39 full batches and a last one of 16. Each batch is drained before the
		// next is injected, which limits how many frames wait in the 128-entry rings.
		const unsigned n = std::min(BATCH, FLOWS - base);
		for (unsigned i = 0; i < n; i++)
			dp_->capture().inject(udp_frame(mac_.addr_bytes, base + i));
		// The spin limit ends the wait if a frame is lost; the shortfall then shows in the final
		// `received` check.
		for (unsigned spins = 0; spins < 100 && received < base + n; spins++) {
			dp_->pump();
			for (uint16_t q = 0; q < 4; q++) {
				ovx_mbuf *pkts[32];
				const uint16_t k = ovx_eth_rx_burst(port_, q, pkts, 32);
				for (uint16_t j = 0; j < k; j++) {
					Frame f(ovx_pktmbuf_mtod(pkts[j], uint8_t *),
						ovx_pktmbuf_mtod(pkts[j], uint8_t *) + pkts[j]->data_len);
					const uint32_t h = udp_hash(f);
					// The low 7 bits of the hash pick one of 128 table entries, expected to be
					// dealt out to the queues in turn: a low part of 14 means queue 2.
					wrong_queue += (h & 0x7F) % 4 != q;
					// A frame without the hash flag counts as wrong even if the value happens to
					// match.
					wrong_hash += !(pkts[j]->ol_flags & PKT_RX_RSS_HASH) || pkts[j]->hash.rss != h;
					per_queue[q]++;
					ovx_pktmbuf_free(pkts[j]);
				}
				received += k;
			}
		}
	}
	EXPECT_EQ(received, FLOWS);
	EXPECT_EQ(wrong_queue, 0u);
	EXPECT_EQ(wrong_hash, 0u);
	// An even share is 2500 per queue; the floor is half of that, 1250.
	for (unsigned q = 0; q < 4; q++)
		EXPECT_GT(per_queue[q], FLOWS / 8) << "queue " << q;

	/* The extended statistics are the model's counters under their names. */
	const int total = ovx_eth_xstats_get_names(port_, nullptr, 0);
	ASSERT_GE(total, 51) << "the class's own entries and the port's 51";
	std::vector<ovx_eth_xstat_name> names(static_cast<size_t>(total));
	ASSERT_EQ(ovx_eth_xstats_get_names(port_, names.data(), unsigned(total)), total);
	std::vector<ovx_eth_xstat> xs(static_cast<size_t>(total));
	ASSERT_EQ(ovx_eth_xstats_get(port_, xs.data(), unsigned(total)), total);
	std::map<std::string, uint64_t> by_name;
	// Names are looked up by the id in each value, so the two arrays need not be in the same
	// order.
	for (int i = 0; i < total; i++)
		by_name[names[xs[i].id].name] = xs[i].value;
	// Presence is checked first because operator[] creates a missing key with value 0, which would
	// let the rx_crc_errors check below pass without the counter existing.
	for (const char *n : {"rx_crc_errors", "rx_total_packets", "tx_size_1023_to_max_packets", "interrupt_assert_count"})
		EXPECT_EQ(by_name.count(n), 1u) << n;
	EXPECT_EQ(by_name["rx_total_packets"], FLOWS);
	EXPECT_EQ(by_name["rx_size_64_packets"], FLOWS) << "60 bytes and the CRC";
	EXPECT_EQ(by_name["rx_total_bytes"], uint64_t(FLOWS) * 60);
	EXPECT_EQ(by_name["rx_crc_errors"], 0u);
	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	EXPECT_EQ(st.ipackets, FLOWS);
	EXPECT_EQ(st.ibytes, uint64_t(FLOWS) * 60);
	ovx_eth_dev_stop(port_);
}

TEST_F(IgbModel, TransmitOffloadsOnTheCapturedFrames)
{
	ovx_eth_conf conf{};
	conf.rxmode.hw_strip_crc = 1;
	start(1, conf);
	dp_->capture().captured.clear();

	/* Checksums zeroed: the device fills them. */
	Frame u = udp_frame(mac_.addr_bytes, 77, 300);
	// Bytes 24 and 25 are the IP header checksum; udp_frame already leaves the UDP one at zero.
	u[24] = u[25] = 0;
	send(tx_packet(u, PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM));

	/* A TCP packet of 4 x 500 payload bytes, cut by the device. */
	Frame t(14 + 20 + 20 + 1900, 0);
	memcpy(&t[0], g_world->i350->mac(1).data(), 6);
	memcpy(&t[6], mac_.addr_bytes, 6);
	t[12] = 0x08;
	t[14] = 0x45;
	t[16] = uint8_t((40 + 1900) >> 8), t[17] = uint8_t(40 + 1900);
	t[22] = 64, t[23] = 6;
	const uint8_t addrs[8] = {10, 0, 0, 1, 10, 0, 0, 2};
	memcpy(&t[26], addrs, 8);
	t[34] = 0x12, t[35] = 0x34, t[36] = 0x00, t[37] = 0x50;
	// A header length of 5 words (20 bytes), then the PSH and ACK flags. The sequence number stays
	// 0, so segments should start at 0, 500, 1000 and 1500.
	t[46] = 0x50, t[47] = 0x18, t[48] = 0xFF;
	// The pattern repeats every 256 bytes, which does not divide 500, so swapped segments fail the
	// comparison: they begin with 54, 42, 30 and 18.
	for (unsigned i = 54; i < t.size(); i++)
		t[i] = uint8_t(i);
	send(tx_packet(t, PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_SEG, 20, 500));

	std::deque<Frame> &cap = dp_->capture().captured;
	// One UDP frame and four TCP segments.
	ASSERT_EQ(cap.size(), 5u);
	EXPECT_TRUE(ipv4_l4_valid(cap[0])) << "UDP checksum filled";
	EXPECT_EQ(cap[0].size(), u.size());
	unsigned payload = 0;
	uint32_t expect_seq = 0;
	for (unsigned i = 1; i < 5; i++) {
		SCOPED_TRACE(testing::Message() << "segment " << i);
		const Frame &s = cap[i];
		EXPECT_TRUE(ipv4_l4_valid(s));
		// Fatal, since `s.size() - 54` is unsigned and would wrap on a shorter frame.
		ASSERT_GE(s.size(), 54u);
		const uint32_t seq = uint32_t(s[38]) << 24 | uint32_t(s[39]) << 16 | uint32_t(s[40]) << 8 | s[41];
		EXPECT_EQ(seq, expect_seq);
		EXPECT_LE(s.size() - 54, 500u);
		EXPECT_EQ(memcmp(&s[54], &t[54 + payload], s.size() - 54), 0);
		payload += unsigned(s.size() - 54);
		expect_seq = seq + unsigned(s.size() - 54);
	}
	EXPECT_EQ(payload, 1900u);
	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	uint64_t bytes = 0;
	for (const Frame &f : cap)
		bytes += f.size();
	// Packets are counted as sent on the wire, five for two mbufs. Each segment repeats the 54
	// header bytes, so the total is 342 + 3 x 554 + 454 = 2458.
	EXPECT_EQ(st.opackets, cap.size());
	EXPECT_EQ(st.obytes, bytes);
	ovx_eth_dev_stop(port_);
}

/* The driver's view of the port's BAR 0. */
void *dev_bar(const ovx_eth_dev *dev)
{
	// Steps from the generic device embedded in the PCI device back to the structure around it, so
	// it is valid only for ports on the PCI bus.
	return container_of(dev->device, ovx_pci_device, device)->mem_resource[0].addr;
}

// `last` is published by `calls`: it is written first, and read only after the count has been seen
// to rise. The test starts the next link change only once it has read it.
struct LinkEvents {
	int calls = 0;
	ovx_eth_link last{};
};

int on_link(uint16_t port, ovx_eth_event_type, void *arg, void *)
{
	auto *ev = static_cast<LinkEvents *>(arg);
	ovx_eth_link l;
	ovx_eth_link_get_nowait(port, &l);
	ev->last = l;
	// The release order pairs with the acquire in wait_calls, making `last` visible to the waiting
	// thread.
	__atomic_add_fetch(&ev->calls, 1, __ATOMIC_RELEASE);
	return 0;
}

// `n` is the total number of calls since registration, not the number of new ones.
bool wait_calls(const LinkEvents &ev, int n)
{
	return ovx_test::wait_for([&] { return __atomic_load_n(&ev.calls, __ATOMIC_ACQUIRE) >= n; },
				  std::chrono::seconds(10));
}

TEST_F(IgbModel, LinkChangeRaisesTheLinkStateCallback)
{
	LinkEvents ev;
	// Registered before start, or the first link-up event could be missed.
	ASSERT_EQ(ovx_eth_dev_callback_register(port_, OVX_ETH_EVENT_INTR_LSC, on_link, &ev), 0);
	ovx_eth_conf conf{};
	conf.intr_conf.lsc = 1;
	start(1, conf);
	/* Auto-negotiation at start ends in the first link interrupt. */
	ASSERT_TRUE(wait_calls(ev, 1)) << "no callback for the link coming up at start";
	EXPECT_EQ(ev.last.link_status, 1);
	EXPECT_EQ(ev.last.link_speed, 1000u);

	/* A link interrupt that finds the link as it was raises no event. */
	ovx_eth_dev *dev = &ovx_eth_devices[port_];
	// Raises the link interrupt through the driver's own mapping and leaves the PHY alone, so the
	// handler finds the same link state.
	ovx_io_write32(static_cast<uint8_t *>(dev_bar(dev)) + 0x00C8, 1u << 2);
	// There is no event to wait for, so the handler gets a fixed time in which it could wrongly
	// raise one.
	usleep(200 * 1000);
	EXPECT_EQ(__atomic_load_n(&ev.calls, __ATOMIC_ACQUIRE), 1) << "an unchanged link raised an event";

	/* The partner changes under the port's register-file lock, which the
	 * model's register handlers (the driver's MDIO accesses) run under. */
	E1000Card &card = *g_world->i350;
	ovx::model::E1000Phy &phy = card.port(0).phy();
	// The partner's abilities are set before the restart, under one hold of the lock, so no
	// register access from the driver can see one without the other. Register 0 is read back first
	// to keep its other bits.
	auto renegotiate = [&](uint16_t adv, uint16_t gig) {
		std::lock_guard<std::recursive_mutex> guard(card.port(0).regs().lock());
		phy.partner_adv = adv;
		phy.partner_gig = gig;
		phy.write(0, uint16_t(phy.read(0) | 0x1200)); /* restart auto-negotiation */
	};
	uint16_t adv, gig;
	{
		std::lock_guard<std::recursive_mutex> guard(card.port(0).regs().lock());
		// Kept so that the link can later be brought back to the same 1000 speed.
		adv = phy.partner_adv;
		gig = phy.partner_gig;
	}
	// A partner offering nothing shares no mode with the port, so negotiation ends with the link
	// down.
	renegotiate(0, 0);
	ASSERT_TRUE(wait_calls(ev, 2)) << "no callback for the link going down";
	EXPECT_EQ(ev.last.link_status, 0);

	renegotiate(adv, gig);
	ASSERT_TRUE(wait_calls(ev, 3)) << "no callback for the link coming back";
	EXPECT_EQ(ev.last.link_status, 1);
	EXPECT_EQ(ev.last.link_speed, 1000u);
	// `ev` lives on this stack frame, so the callback must be removed before the test returns;
	// doing it before the stop also keeps a stop-time event from reaching it.
	ovx_eth_dev_callback_unregister(port_, OVX_ETH_EVENT_INTR_LSC, on_link, &ev);
	ovx_eth_dev_stop(port_);
}

} // namespace
