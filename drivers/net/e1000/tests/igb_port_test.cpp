/*
 * The igb port's queue, unit and burst code on a register window of plain
 * memory: the test plays the device, writing receive descriptors back and
 * reading what the driver put in its rings and registers. Memory registers
 * keep what is written and clear nothing on read, which is all these
 * checks need; the device-model and guest tests cover the rest.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "../igb_ethdev.h"
#include "e1000_82575_regs.h"
#include "ovx_errno.h"
#include "ovx_ethdev.h"
#include "ovx_interrupts.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"

namespace {

using namespace ovx::igb;

// A multiple of the 4096-byte alignment, as aligned_alloc requires. reg() does no bounds check, so
// each register offset a test or the driver uses must lie below this size.
constexpr size_t BAR_SIZE = 128 * 1024;

// Fixture that builds a port by hand instead of probing a device. The driver reaches registers
// through hw.hw_addr and the tests through reg(); both lead to the same bar_ memory, so a test can
// preset what the driver reads and inspect what it wrote.
class IgbPort : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		ASSERT_GE(args.init(), 0);
		bar_ = static_cast<uint8_t *>(aligned_alloc(4096, BAR_SIZE));
		memset(bar_, 0, BAR_SIZE);
		dev_ = ovx_eth_dev_allocate("igb_test0");
		ASSERT_NE(dev_, nullptr);
		ad_ = static_cast<e1000_adapter *>(ovx_zmalloc("igb test", sizeof(e1000_adapter), 64));
		ASSERT_NE(ad_, nullptr);
		ad_->hw.hw_addr = bar_;
		// The default type for all tests. Those that need another MAC overwrite it before the
		// driver call under test, since the driver reads the type during that call.
		ad_->hw.mac.type = e1000_i350;
		// Matches the 32 addresses of 6 bytes allocated for mac_addrs below; the two must change
		// together.
		ad_->hw.mac.rar_entry_count = 32;
		// 64 words are 128 bytes, the EEPROM length the control operations test expects.
		ad_->hw.nvm.word_size = 64;
		dev_->data->dev_private = ad_;
		dev_->data->mac_addrs = static_cast<ovx_ether_addr *>(ovx_zmalloc("igb test", 6 * 32, 0));
		dev_->dev_ops = &eth_igb_ops;
		// The device keeps a pointer to this member, so a test can change the interrupt setup by
		// assigning to intr_ without touching the device again.
		dev_->intr_handle = &intr_;
		dev_->rx_burst = eth_igb_recv_pkts;
		dev_->tx_burst = eth_igb_xmit_pkts;
		port_ = dev_->data->port_id;
	}

	void TearDown() override { free(bar_); }

	// The offset is in bytes. The result is a reference, so the same call serves to preset a
	// register and to read it back.
	uint32_t &reg(uint32_t off) { return *reinterpret_cast<uint32_t *>(bar_ + off); }

	// The data room includes 128 bytes of headroom: 2176 leaves 2048 bytes for packet data. The
	// counter in the name keeps pools created in one test apart. A failure is reported with EXPECT
	// because ASSERT cannot be used in a function that returns a value.
	ovx_mempool *pool(uint16_t data_room, unsigned n = 1024)
	{
		char name[32];
		snprintf(name, sizeof(name), "igbp%u", pools_++);
		ovx_mempool *mp = ovx_pktmbuf_pool_create(name, n, 0, 0, data_room, 0);
		EXPECT_NE(mp, nullptr);
		return mp;
	}

	/* Configures nq queues each way with `conf` and sets them up. */
	void configure(unsigned nq, ovx_eth_conf conf, ovx_mempool *mp, uint16_t nb_desc = 64)
	{
		// A failed ASSERT leaves only this helper, not the calling test, which then goes on with
		// queues that may not exist.
		ASSERT_EQ(ovx_eth_dev_configure(port_, nq, nq, &conf), 0);
		ovx_eth_rxconf rxc{};
		// Low enough that a test with a handful of packets makes the driver hand descriptors back
		// and write the tail register.
		rxc.rx_free_thresh = 4;
		ovx_eth_txconf txc{};
		for (unsigned q = 0; q < nq; q++) {
			ASSERT_EQ(ovx_eth_rx_queue_setup(port_, q, nb_desc, 0, &rxc, mp), 0);
			ASSERT_EQ(ovx_eth_tx_queue_setup(port_, q, nb_desc, 0, &txc), 0);
		}
	}

	// With strip_crc false the length in a descriptor still counts the 4 CRC bytes and the driver
	// has to take them off: 64 becomes 60. With true the length is passed on unchanged.
	static ovx_eth_conf plain_conf(bool strip_crc = false)
	{
		ovx_eth_conf c{};
		c.rxmode.hw_strip_crc = strip_crc;
		return c;
	}

	// Valid only after configure() or a queue setup call has filled the slot. Setting a queue up
	// again may replace the object, so the tests fetch it afresh instead of keeping the pointer.
	igb_rx_queue *rxq(unsigned q = 0) { return static_cast<igb_rx_queue *>(dev_->data->rx_queues[q]); }
	igb_tx_queue *txq(unsigned q = 0) { return static_cast<igb_tx_queue *>(dev_->data->tx_queues[q]); }

	/* The device writes descriptor `i` of receive queue 0 back. */
	void write_back(unsigned i, uint16_t len, uint32_t status, uint16_t pkt_info = 0, uint16_t vlan = 0,
			uint32_t rss = 0)
	{
		volatile e1000_adv_rx_desc *d = &rxq()->rx_ring[i];
		d->wb.pkt_info = pkt_info;
		d->wb.hdr_info = 0;
		d->wb.rss = rss;
		d->wb.length = len;
		d->wb.vlan = vlan;
		// Written last, as the done bit tells the driver that the other fields are valid. The bit
		// is added here, so callers pass only the remaining status bits.
		d->wb.status_error = status | E1000_RXD_STAT_DD;
	}

	uint8_t *bar_ = nullptr;
	ovx_eth_dev *dev_ = nullptr;
	e1000_adapter *ad_ = nullptr;
	ovx_intr_handle intr_{};
	uint16_t port_ = 0;
	unsigned pools_ = 0;
};

// Ring sizes from 32 to 4096 pass. 24 and 4104 are multiples of 8 and fail on range alone, while
// 36 is in range and fails on alignment. The free threshold matters only to the receive side: a
// ring of 64 gives the device at most 63 descriptors, and the driver hands them back once more
// than the threshold are held, so 62 works and 63 could never be exceeded.
TEST_F(IgbPort, QueueSetupChecksRingSizeAndFreeThreshold)
{
	ovx_eth_conf conf = plain_conf();
	ASSERT_EQ(ovx_eth_dev_configure(port_, 1, 1, &conf), 0);
	ovx_mempool *mp = pool(2176);
	struct {
		uint16_t nb_desc;
		uint16_t free_thresh;
		int rx, tx;
	} cases[] = {
		{32, 0, 0, 0},		     {4096, 32, 0, 0},		  {24, 0, -EINVAL, -EINVAL},
		{4104, 0, -EINVAL, -EINVAL}, {36, 0, -EINVAL, -EINVAL},	  {64, 62, 0, 0},
		/* a threshold the ring can never pass would stall reception */
		{64, 63, -EINVAL, 0},	     {32, 32, -EINVAL, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << c.nb_desc << " descriptors, free threshold " << c.free_thresh);
		ovx_eth_rxconf rxc{};
		rxc.rx_free_thresh = c.free_thresh;
		EXPECT_EQ(ovx_eth_rx_queue_setup(port_, 0, c.nb_desc, 0, &rxc, mp), c.rx);
		ovx_eth_txconf txc{};
		EXPECT_EQ(ovx_eth_tx_queue_setup(port_, 0, c.nb_desc, 0, &txc), c.tx);
	}
}

// Buffers of 1 KB and more are sized in SRRCTL in whole KB, so 2048 bytes give 2. Smaller ones
// leave that field 0 and use the RCTL code of the largest size that fits: 600 bytes give 512, 300
// give 256. Scatter starts when the maximum length plus 8 exceeds the buffer: 2040 + 8 = 2048
// still fits, 2041 + 8 does not.
TEST_F(IgbPort, ReceiveBufferSizingAndScatter)
{
	struct {
		uint16_t data_room;
		uint32_t max_len;
		uint32_t srrctl_size;
		uint32_t rctl_size;
		bool scatter;
	} cases[] = {
		{2176, 1518, 2, 0, false},
		{2176, 2040, 2, 0, false},
		{2176, 2041, 2, 0, true},
		{128 + 600, 1518, 0, E1000_RCTL_SZ_512, true},
		{128 + 300, 1518, 0, E1000_RCTL_SZ_256, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "data room " << c.data_room << ", max length " << c.max_len);
		ovx_eth_conf conf = plain_conf();
		conf.rxmode.jumbo_frame = c.max_len > 1518;
		conf.rxmode.max_rx_pkt_len = c.max_len;
		configure(1, conf, pool(c.data_room, 128));
		// Cleared with RCTL below so that the values checked come from this case's init and not
		// from the case before.
		dev_->data->scattered_rx = 0;
		reg(E1000_RCTL) = 0;
		ASSERT_EQ(eth_igb_rx_init(dev_), 0);
		EXPECT_EQ(reg(E1000_SRRCTL(0)), E1000_SRRCTL_DESCTYPE_ADV_ONEBUF | c.srrctl_size);
		// The mask picks the two buffer-size bits out of RCTL, which also holds the enable bit
		// checked further down.
		EXPECT_EQ(reg(E1000_RCTL) & 0x00030000u, c.rctl_size);
		EXPECT_EQ(dev_->data->scattered_rx, c.scatter);
		EXPECT_EQ(dev_->rx_burst == eth_igb_recv_scattered_pkts, c.scatter);
		// The tail stays one short of the 64 descriptors, since a tail equal to the head would
		// mean an empty ring.
		EXPECT_EQ(reg(E1000_RDT(0)), 63u);
		EXPECT_TRUE(reg(E1000_RCTL) & E1000_RCTL_EN);
		igb_dev_clear_queues(dev_);
	}
}

// One table word holds four entries, lowest byte first, and the entries run through queues 0 to 3,
// giving 0x03020100. The 82575 takes the queue number in the top two bits of each byte: 1 << 6 =
// 0x40, 2 << 6 = 0x80, 3 << 6 = 0xC0.
TEST_F(IgbPort, RssTableKeyAndHashFunctions)
{
	for (e1000_mac_type type : {e1000_i350, e1000_82575}) {
		SCOPED_TRACE(type == e1000_82575 ? "82575" : "i350");
		ad_->hw.mac.type = type;
		ovx_eth_conf conf = plain_conf();
		conf.rxmode.mq_mode = OVX_ETH_MQ_RX_RSS;
		conf.rx_adv_conf.rss_conf.rss_hf = OVX_ETH_RSS_IPV4 | OVX_ETH_RSS_NONFRAG_IPV4_UDP;
		configure(4, conf, pool(2176));
		ASSERT_EQ(eth_igb_rx_init(dev_), 0);
		const uint32_t want = type == e1000_82575 ? 0xC0804000u : 0x03020100u;
		for (unsigned k = 0; k < 32; k++)
			ASSERT_EQ(reg(E1000_RETA0 + 4 * k), want) << "word " << k;
		// No key was configured, so the driver's default is loaded. Bytes go in lowest first: key
		// byte 0 is 0x6D here, and byte 39 is the top byte 0xFA of the tenth word, which the query
		// further down reads back.
		EXPECT_EQ(reg(E1000_RSSRK0), 0xDA565A6Du);
		EXPECT_EQ(reg(E1000_RSSRK0 + 36), 0xFA01ACBEu);
		EXPECT_EQ(reg(E1000_MRQC), 2u | E1000_MRQC_RSS_FIELD_IPV4 | E1000_MRQC_RSS_FIELD_IPV4_UDP);
		igb_dev_free_queues(dev_);
	}

	/* Turning RSS off through the update is refused and changes nothing. */
	ovx_eth_rss_conf off{nullptr, 0, 0};
	EXPECT_EQ(eth_igb_rss_hash_update(dev_, &off), -EINVAL);
	EXPECT_EQ(reg(E1000_MRQC) & 7, 2u);

	/* A key shorter than the 40 bytes copied is refused both ways. */
	uint8_t key[40] = {};
	ovx_eth_rss_conf short_key{key, 16, OVX_ETH_RSS_IPV4};
	EXPECT_EQ(eth_igb_rss_hash_update(dev_, &short_key), -EINVAL);
	EXPECT_EQ(eth_igb_rss_hash_conf_get(dev_, &short_key), -EINVAL);
	// The refused update must fail before its first register write; a zero here would mean that
	// part of the short key was loaded.
	EXPECT_EQ(reg(E1000_RSSRK0), 0xDA565A6Du);

	// A length of 0 with a key pointer is accepted by the query, which then reports 40. The buffer
	// must therefore have room for 40 bytes whatever the length field says.
	ovx_eth_rss_conf get{key, 0, 0};
	ASSERT_EQ(eth_igb_rss_hash_conf_get(dev_, &get), 0);
	EXPECT_EQ(get.rss_key_len, 40);
	EXPECT_EQ(key[0], 0x6D);
	EXPECT_EQ(key[39], 0xFA);
	EXPECT_EQ(get.rss_hf, OVX_ETH_RSS_IPV4 | OVX_ETH_RSS_NONFRAG_IPV4_UDP);

	// With the mode bits cleared RSS counts as off. The update cannot switch it on either, and the
	// query succeeds but reports no hash functions.
	reg(E1000_MRQC) = 0;
	ovx_eth_rss_conf on{nullptr, 0, OVX_ETH_RSS_IPV4};
	EXPECT_EQ(eth_igb_rss_hash_update(dev_, &on), -EINVAL);
	EXPECT_EQ(eth_igb_rss_hash_conf_get(dev_, &get), 0);
	EXPECT_EQ(get.rss_hf, 0u);
}

// 64 maps are given but the last table entry is number 31, so the driver has to stop there. An
// entry has its valid flag in bit 31, the VLAN id at the bottom and the pool mask from bit 12: map
// 31 is VLAN 100 + 31 = 131 for pool 31 % 8 = 7, mask 0x80.
TEST_F(IgbPort, VmdqPoolMapsStayInsideTheFilterTable)
{
	ovx_eth_conf conf = plain_conf();
	conf.rxmode.mq_mode = OVX_ETH_MQ_RX_VMDQ_ONLY;
	ovx_eth_vmdq_rx_conf &v = conf.rx_adv_conf.vmdq_rx_conf;
	v.nb_queue_pools = OVX_ETH_8_POOLS;
	v.nb_pool_maps = 64;
	for (unsigned i = 0; i < 64; i++)
		v.pool_map[i] = {uint16_t(100 + i), 1ULL << (i % 8)};
	configure(1, conf, pool(2176));
	const uint32_t after = E1000_VLVF0 + 4 * E1000_VLVF_ENTRIES;
	// Guard word directly behind the table. It is not zero because the window starts zeroed, and a
	// stray write of zero would otherwise go unseen.
	reg(after) = 0x5A5A5A5A;
	ASSERT_EQ(eth_igb_rx_init(dev_), 0);
	EXPECT_EQ(reg(E1000_VLVF0), 0x80000000u | 100u | (1u << 12));
	EXPECT_EQ(reg(E1000_VLVF0 + 4 * 31), 0x80000000u | 131u | (0x80u << 12));
	EXPECT_EQ(reg(after), 0x5A5A5A5Au);
	EXPECT_EQ(reg(E1000_MRQC) & 3, 3u);
	EXPECT_TRUE(reg(E1000_RCTL) & E1000_RCTL_VFE);
}

// Each row is one descriptor and the packet it must turn into. The packet type sits in pkt_info
// from bit 4 and the RSS type in its lowest bits. The lengths asked for are 4 below the
// descriptor's because the CRC is not stripped.
TEST_F(IgbPort, ReceiveDeliversLengthsFlagsAndTypes)
{
	configure(1, plain_conf(/*strip_crc=*/false), pool(2176));
	ASSERT_EQ(eth_igb_rx_init(dev_), 0);
	// Both bits are needed for the swap: on the i350 a looped-back packet carries its tag in the
	// other byte order, so 0x0500 reads as 0x0005. The last row has the tag without the loop-back
	// bit and keeps 0x0500.
	const uint32_t lb = E1000_RXDEXT_STATERR_LB | E1000_RXD_STAT_VP;
	struct {
		const char *what;
		uint16_t len;
		uint32_t status;
		uint16_t pkt_info;
		uint16_t vlan;
		uint16_t want_len, want_vlan;
		uint32_t want_type;
		uint64_t want_flags;
	} cases[] = {
		{"64 bytes with CRC", 64, E1000_RXD_STAT_EOP, 0x21 << 4, 0, 60, 0, 0x211,
		 PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD},
		{"no packet type", 100, E1000_RXD_STAT_EOP, 0x8000 | (0x11 << 4), 0, 96, 0, 0,
		 PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD},
		{"IPv4 options and TCP is unknown", 100, E1000_RXD_STAT_EOP, 0x13 << 4, 0, 96, 0, 0,
		 PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD},
		{"checksum errors and hash", 100, E1000_RXD_STAT_EOP | E1000_RXDEXT_STATERR_IPE | E1000_RXDEXT_STATERR_L4E,
		 (0x11 << 4) | 1, 0, 96, 0, 0x111, PKT_RX_IP_CKSUM_BAD | PKT_RX_L4_CKSUM_BAD | PKT_RX_RSS_HASH},
		{"loop-back tag swapped on i350", 100, E1000_RXD_STAT_EOP | lb, 0x01 << 4, 0x0500, 96, 0x0005, 0x11,
		 PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD | PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED},
		{"tag of a wire packet as it is", 100, E1000_RXD_STAT_EOP | E1000_RXD_STAT_VP, 0x01 << 4, 0x0500, 96,
		 0x0500, 0x11, PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD | PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED},
	};
	unsigned i = 0;
	for (const auto &c : cases)
		write_back(i++, c.len, c.status, c.pkt_info, c.vlan, 0x1234);
	ovx_mbuf *pkts[8];
	// Eight packets are asked for but only six descriptors are done; the burst has to stop at the
	// first one without the done bit.
	const uint16_t n = ovx_eth_rx_burst(port_, 0, pkts, 8);
	ASSERT_EQ(n, sizeof(cases) / sizeof(cases[0]));
	for (i = 0; i < n; i++) {
		SCOPED_TRACE(cases[i].what);
		EXPECT_EQ(pkts[i]->pkt_len, cases[i].want_len);
		EXPECT_EQ(pkts[i]->data_len, cases[i].want_len);
		EXPECT_EQ(pkts[i]->packet_type, cases[i].want_type);
		EXPECT_EQ(pkts[i]->ol_flags, cases[i].want_flags);
		EXPECT_EQ(pkts[i]->vlan_tci, cases[i].want_vlan);
		EXPECT_EQ(pkts[i]->port, port_);
		// The hash value is copied for every packet. Only PKT_RX_RSS_HASH, set in one row, tells
		// an application whether it means anything.
		EXPECT_EQ(pkts[i]->hash.rss, 0x1234u);
		ovx_pktmbuf_free(pkts[i]);
	}
	/* Six held, above the threshold of 4: handed back one behind the next. */
	EXPECT_EQ(reg(E1000_RDT(0)), 5u);
	// The hold count starts again from zero once the tail has been written.
	EXPECT_EQ(rxq()->nb_rx_hold, 0);
	// The offset counts from the driver's next descriptor, here number 6, which the test never
	// completed. An offset equal to the ring size is out of range.
	EXPECT_EQ(eth_igb_rx_descriptor_status(rxq(), 0), 0);
	EXPECT_EQ(eth_igb_rx_descriptor_status(rxq(), 64), -EINVAL);
}

// Same status bits as the loop-back row for the i350, but this MAC delivers the tag in the usual
// order. The length stays 100 because the CRC is stripped by hardware here.
TEST_F(IgbPort, LoopbackTagKeptOn82576)
{
	ad_->hw.mac.type = e1000_82576;
	configure(1, plain_conf(true), pool(2176));
	ASSERT_EQ(eth_igb_rx_init(dev_), 0);
	write_back(0, 100, E1000_RXD_STAT_EOP | E1000_RXDEXT_STATERR_LB | E1000_RXD_STAT_VP, 0, 0x0500);
	ovx_mbuf *m;
	ASSERT_EQ(ovx_eth_rx_burst(port_, 0, &m, 1), 1);
	EXPECT_EQ(m->vlan_tci, 0x0500);
	EXPECT_EQ(m->pkt_len, 100u);
	ovx_pktmbuf_free(m);
}

TEST_F(IgbPort, ScatteredReceiveTrimsTheCrc)
{
	ovx_eth_conf conf = plain_conf(false);
	// Forces the scattered receive function even though a standard frame would fit one buffer of
	// 2048 bytes.
	conf.rxmode.enable_scatter = 1;
	configure(1, conf, pool(2176));
	ASSERT_EQ(eth_igb_rx_init(dev_), 0);
	ASSERT_EQ(dev_->rx_burst, eth_igb_recv_scattered_pkts);
	/* 2050 bytes with the CRC: the last buffer holds 2 of its 4 bytes. */
	write_back(0, 2048, 0, 0x01 << 4);
	// All 2 bytes of this buffer are CRC, so the buffer is dropped and the other 2 CRC bytes come
	// off the one before: 2048 - 2 = 2046, in a single segment.
	write_back(1, 2, E1000_RXD_STAT_EOP, 0x01 << 4);
	/* 3000 bytes: the CRC lies whole in the second buffer. */
	write_back(2, 2048, 0);
	write_back(3, 952, E1000_RXD_STAT_EOP);
	ovx_mbuf *pkts[4];
	ASSERT_EQ(ovx_eth_rx_burst(port_, 0, pkts, 4), 2);
	EXPECT_EQ(pkts[0]->nb_segs, 1);
	EXPECT_EQ(pkts[0]->pkt_len, 2046u);
	EXPECT_EQ(pkts[0]->data_len, 2046);
	EXPECT_EQ(pkts[0]->next, nullptr);
	EXPECT_EQ(pkts[0]->packet_type, 0x11u);
	EXPECT_EQ(pkts[1]->nb_segs, 2);
	EXPECT_EQ(pkts[1]->pkt_len, 2996u);
	ASSERT_NE(pkts[1]->next, nullptr);
	// 952 - 4 = 948; the first segment keeps its 2048 bytes, which makes the 2996 checked above.
	EXPECT_EQ(pkts[1]->next->data_len, 948);
	ovx_pktmbuf_free(pkts[0]);
	ovx_pktmbuf_free(pkts[1]);

	/* A packet not ended yet is carried to the next call. */
	write_back(4, 2048, 0);
	EXPECT_EQ(ovx_eth_rx_burst(port_, 0, pkts, 4), 0);
	// The queue keeps the unfinished chain here between calls. The next call appends the ending
	// buffer and delivers 2048 + 100 - 4 = 2144 bytes.
	EXPECT_NE(rxq()->pkt_first_seg, nullptr);
	write_back(5, 100, E1000_RXD_STAT_EOP);
	ASSERT_EQ(ovx_eth_rx_burst(port_, 0, pkts, 4), 1);
	EXPECT_EQ(pkts[0]->pkt_len, 2144u);
	ovx_pktmbuf_free(pkts[0]);

	/* A buffer of nothing but CRC bytes is no packet; its buffer goes back. */
	const unsigned in_use = ovx_mempool_in_use_count(rxq()->mb_pool);
	write_back(6, 3, E1000_RXD_STAT_EOP);
	EXPECT_EQ(ovx_eth_rx_burst(port_, 0, pkts, 4), 0);
	EXPECT_EQ(rxq()->pkt_first_seg, nullptr);
	// A buffer taken off the ring is replaced by a new one from the pool, so the count stays equal
	// only if the dropped one was freed.
	EXPECT_EQ(ovx_mempool_in_use_count(rxq()->mb_pool), in_use);
}

// Adds one queue pair with a ring of 32 and helpers to build and send packets. The test reads the
// descriptors straight from the ring after each send.
class IgbTransmit : public IgbPort {
protected:
	void SetUp() override
	{
		IgbPort::SetUp();
		mp_ = pool(2176);
		configure(1, plain_conf(true), mp_, 32);
		// Only the transmit side is initialised. The receive ring therefore takes no buffers from
		// the shared pool, and the pool's use count covers just the packets the tests made.
		eth_igb_tx_init(dev_);
	}
	// The payload is left unwritten; tests that need headers fill them in. The caller owns the
	// packet until a burst accepts it.
	ovx_mbuf *packet(uint64_t flags, unsigned l2 = 14, unsigned l3 = 20, unsigned l4 = 20, unsigned tso = 0,
			 unsigned len = 200)
	{
		ovx_mbuf *m = ovx_pktmbuf_alloc(mp_);
		EXPECT_NE(m, nullptr);
		ovx_pktmbuf_append(m, uint16_t(len));
		m->ol_flags = flags;
		m->tx_offload = ovx_mbuf_tx_offload(l2, l3, l4, tso, 0, 0);
		return m;
	}
	/* Sends one packet; the slot index of its first descriptor. */
	unsigned send(ovx_mbuf *m)
	{
		// Read before the burst moves it. With an offload that needs a new context, this slot
		// holds the context descriptor and the next one the data descriptor.
		const unsigned at = txq()->tx_tail;
		EXPECT_EQ(ovx_eth_tx_burst(port_, 0, &m, 1), 1);
		return at;
	}
	bool is_context(unsigned slot)
	{
		// Bits 20 to 23 hold the descriptor type at the same place in both layouts, so any slot
		// may be read as a data descriptor: 2 is a context, 3 is data.
		return ((txq()->tx_ring[slot].cmd_type_len >> 20) & 0xF) == 2;
	}
	ovx_mempool *mp_ = nullptr;
};

// The queue remembers two contexts, and a miss replaces the one not used last. Here a goes to slot
// 1 and b to slot 0; after b was used, c evicts a from slot 1; b still hits, and the final a
// misses and evicts c.
TEST_F(IgbTransmit, ContextCacheHoldsTwoRequests)
{
	const uint64_t a = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
	const uint64_t b = PKT_TX_IPV4 | PKT_TX_UDP_CKSUM;
	const uint64_t c = PKT_TX_IPV4 | PKT_TX_IP_CKSUM;
	struct {
		uint64_t flags;
		bool new_context;
	} steps[] = {{a, true}, {a, false}, {b, true}, {a, false}, {b, false}, {c, true}, {b, false}, {a, true}};
	// Eight packets and four contexts take 12 of the 32 slots, so the ring does not wrap and slots
	// 0 and 1 still hold the first packet's pair when they are examined below.
	unsigned n = 0;
	for (const auto &s : steps) {
		SCOPED_TRACE(testing::Message() << "packet " << n++);
		const unsigned at = send(packet(s.flags));
		EXPECT_EQ(is_context(at), s.new_context);
	}
	/* Context descriptor of a TCP checksum over IPv4: lengths, type, L4 length. */
	const auto *ctx = reinterpret_cast<volatile e1000_adv_tx_context_desc *>(&txq()->tx_ring[0]);
	EXPECT_EQ(ctx->vlan_macip_lens, 20u | 14u << 9);
	EXPECT_EQ(ctx->type_tucmd_mlhl, 0x20200C00u);
	/* The first context goes into the other slot of the cache: index 1. */
	EXPECT_EQ(ctx->mss_l4len_idx, 20u << 8 | 1u << 4);
	const volatile e1000_adv_tx_desc &d = txq()->tx_ring[1];
	EXPECT_EQ(d.cmd_type_len, 0x2B300000u | 200u);
	// Payload length from bit 14, two checksum request bits for IP and TCP, and the cache index
	// from bit 4, which has to name the slot the context was stored in.
	EXPECT_EQ(d.olinfo_status, (200u << 14) | 0x300u | 1u << 4);
	EXPECT_EQ(reg(E1000_TDT(0)), txq()->tx_tail);
}

TEST_F(IgbTransmit, OversizedSegmentationFallsBackToChecksum)
{
	const uint64_t tso = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_SEG;
	ovx_mbuf *ok = packet(tso, 14, 20, 20, 1460, 1000);
	const unsigned at = send(ok);
	const auto *ctx = reinterpret_cast<volatile e1000_adv_tx_context_desc *>(&txq()->tx_ring[at]);
	EXPECT_EQ(ctx->mss_l4len_idx, 1460u << 16 | 20u << 8 | 1u << 4);
	EXPECT_EQ(txq()->tx_ring[at + 1].cmd_type_len & E1000_ADVTXD_DCMD_TSE, E1000_ADVTXD_DCMD_TSE);
	// With segmentation the length field counts only the payload, so the 14 + 20 + 20 header bytes
	// are left out.
	EXPECT_EQ(txq()->tx_ring[at + 1].olinfo_status >> 14, 1000u - 54u);

	ovx_mbuf *big = packet(tso, 14, 20, 20, 9217, 1000);
	ovx_mbuf *probe = big;
	// The prepare function returns how many packets are good, counted up to the first bad one, and
	// leaves a negative code in ovx_errno.
	EXPECT_EQ(eth_igb_prep_pkts(txq(), &probe, 1), 0);
	EXPECT_EQ(ovx_errno, -EINVAL);
	// The burst does not refuse what prepare refused: it sends the packet with plain checksum
	// offload. The segmentation bit is then clear and the length field counts all 1000 bytes
	// again.
	const unsigned at2 = send(big);
	ASSERT_TRUE(is_context(at2));
	const volatile e1000_adv_tx_desc &d = txq()->tx_ring[at2 + 1];
	EXPECT_EQ(d.cmd_type_len & E1000_ADVTXD_DCMD_TSE, 0u);
	EXPECT_EQ(d.olinfo_status >> 14, 1000u);
	EXPECT_TRUE(d.olinfo_status & E1000_ADVTXD_POPTS_TXSM);
}

TEST_F(IgbTransmit, FullRingReturnsZeroWithoutTouchingTheTail)
{
	/* The device completes nothing: clear every done bit. */
	for (unsigned i = 0; i < 32; i++)
		txq()->tx_ring[i].olinfo_status = 0;
	// A value the driver would not write, as tail values on this ring are below 32; if it
	// survives, the register was not written at all.
	reg(E1000_TDT(0)) = 0xBEEF;
	ovx_mbuf *m = packet(0);
	EXPECT_EQ(ovx_eth_tx_burst(port_, 0, &m, 1), 0);
	EXPECT_EQ(reg(E1000_TDT(0)), 0xBEEFu);
	// The burst returned 0, so the packet still belongs to the test.
	ovx_pktmbuf_free(m);
}

TEST_F(IgbTransmit, ChainLongerThanTheRingStaysWithTheCaller)
{
	/* 40 segments on a ring of 32 would overwrite its own descriptors. */
	ovx_mbuf *head = packet(0, 14, 20, 20, 0, 60);
	ovx_mbuf *last = head;
	// The chain is linked by hand, so the head's segment count and total length have to be kept in
	// step with it; the driver judges the need for descriptors by them.
	for (int i = 1; i < 40; i++) {
		last->next = packet(0, 14, 20, 20, 0, 60);
		last = last->next;
		head->nb_segs++;
		head->pkt_len += 60;
	}
	ovx_mbuf *probe = head;
	EXPECT_EQ(eth_igb_prep_pkts(txq(), &probe, 1), 0);
	EXPECT_EQ(ovx_errno, -EINVAL);
	reg(E1000_TDT(0)) = 0xBEEF;
	EXPECT_EQ(ovx_eth_tx_burst(port_, 0, &head, 1), 0);
	EXPECT_EQ(reg(E1000_TDT(0)), 0xBEEFu);
	EXPECT_EQ(txq()->tx_tail, 0);
	// Frees all 40 segments through the head, which the burst left untouched.
	ovx_pktmbuf_free(head);
}

TEST_F(IgbTransmit, DoneCleanupFreesCompletedPackets)
{
	// Packets without offloads need no context descriptor, so the three occupy slots 0 to 2, the
	// ones marked done below.
	for (int i = 0; i < 3; i++)
		send(packet(0));
	EXPECT_EQ(ovx_mempool_in_use_count(mp_), 3u);
	/* Descriptors written by the driver are not done until the device says so. */
	EXPECT_EQ(eth_igb_tx_done_cleanup(txq(), 0), 0);
	for (unsigned i = 0; i < 3; i++)
		txq()->tx_ring[i].olinfo_status = txq()->tx_ring[i].olinfo_status | E1000_TXD_STAT_DD;
	// The second argument limits the number of packets freed, and 0 means no limit: 2 of the 3 go
	// here and the remaining one in the next call.
	EXPECT_EQ(eth_igb_tx_done_cleanup(txq(), 2), 2);
	EXPECT_EQ(eth_igb_tx_done_cleanup(txq(), 0), 1);
	EXPECT_EQ(eth_igb_tx_done_cleanup(nullptr, 0), -ENODEV);
	EXPECT_EQ(ovx_mempool_in_use_count(mp_), 0u);
}

/* One's-complement sum of 16-bit big-endian words, not inverted. */
uint16_t ref_sum(const std::vector<uint8_t> &bytes)
{
	uint32_t s = 0;
	// An odd last byte counts as the high half of a word whose low half is zero.
	for (size_t i = 0; i < bytes.size(); i += 2)
		s += uint32_t(bytes[i]) << 8 | (i + 1 < bytes.size() ? bytes[i + 1] : 0);
	// Folds the carries back in until the sum fits 16 bits: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF.
	while (s >> 16)
		s = (s & 0xFFFF) + (s >> 16);
	return uint16_t(s);
}

// Prepare must leave the pseudo-header sum in the L4 checksum field for the device to complete.
// For the UDP row the words 0A00, 0001, C0A8, 0709, 0011 and 00A6 add up to 0xD269. The row with
// IP options checks that the L4 header is found at 24 bytes rather than 20.
TEST_F(IgbTransmit, PrepareSeedsThePseudoHeaderSum)
{
	struct {
		const char *what;
		unsigned ihl_words;
		uint64_t flags;
		unsigned l4_len, csum_at;
		uint8_t proto;
	} cases[] = {
		{"UDP over IPv4", 5, PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM, 8, 6, 17},
		{"TCP over IPv4 with options", 6, PKT_TX_IPV4 | PKT_TX_TCP_CKSUM, 20, 16, 6},
		{"TCP segmentation", 5, PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_SEG, 20, 16, 6},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// The IP packet without its 14-byte Ethernet header: 186 bytes, of which 166 belong to L4
		// when the IP header has 20.
		const unsigned l3 = c.ihl_words * 4, total = 200 - 14;
		ovx_mbuf *m = packet(c.flags, 14, l3, c.l4_len, c.flags & PKT_TX_TCP_SEG ? 1000 : 0);
		uint8_t *ip = ovx_pktmbuf_mtod(m, uint8_t *) + 14;
		memset(ip, 0, total);
		ip[0] = uint8_t(0x40 | c.ihl_words);
		ip[2] = uint8_t(total >> 8);
		ip[3] = uint8_t(total);
		ip[9] = c.proto;
		// Marker in the IP checksum field. Prepare has to zero it when the IP checksum is
		// requested and must leave it alone otherwise.
		ip[10] = 0xAB;
		const uint8_t addrs[8] = {10, 0, 0, 1, 192, 168, 7, 9};
		memcpy(ip + 12, addrs, 8);
		ASSERT_EQ(eth_igb_prep_pkts(txq(), &m, 1), 1);
		// Segments differ in length, so with segmentation the seed must leave the length out.
		const unsigned l4_bytes = c.flags & PKT_TX_TCP_SEG ? 0 : total - l3;
		std::vector<uint8_t> phdr(addrs, addrs + 8);
		phdr.insert(phdr.end(), {0, c.proto, uint8_t(l4_bytes >> 8), uint8_t(l4_bytes)});
		const uint16_t got = uint16_t(ip[l3 + c.csum_at] << 8 | ip[l3 + c.csum_at + 1]);
		EXPECT_EQ(got, ref_sum(phdr));
		EXPECT_EQ(ip[10], c.flags & PKT_TX_IP_CKSUM ? 0 : 0xAB);
		ovx_pktmbuf_free(m);
	}
	ovx_mbuf *m = packet(PKT_TX_IEEE1588_TMST);
	EXPECT_EQ(eth_igb_prep_pkts(txq(), &m, 1), 0);
	EXPECT_EQ(ovx_errno, -ENOTSUP);
	ovx_pktmbuf_free(m);
}

// The CRC comes off the byte counters at 4 bytes a packet: 300 - 3 x 4 = 288 received, and 2^32 -
// 2 x 4 sent. The sent bytes are spread over a low and a high register, with only the high one
// set.
TEST_F(IgbPort, StatisticsRemoveTheCrcAndNameEveryCounter)
{
	ad_->hw.phy.media_type = e1000_media_type_copper;
	reg(0x4074) = 3;   /* good packets received */
	reg(0x4088) = 300; /* their bytes, CRC included */
	reg(0x4080) = 2;
	reg(0x4090) = 0;
	reg(0x4094) = 1; /* 4 GiB sent */
	reg(0x4010) = 7;
	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	EXPECT_EQ(st.ipackets, 3u);
	EXPECT_EQ(st.ibytes, 288u);
	EXPECT_EQ(st.obytes, (1ULL << 32) - 8);
	EXPECT_EQ(st.imissed, 7u);

	ovx_eth_xstat xs[51];
	// An array too small gets the needed count back and leaves the registers unread, so the missed
	// counter is not added to again.
	EXPECT_EQ(eth_igb_ops.xstats_get(dev_, xs, 50), 51);
	EXPECT_EQ(ad_->stats.rx_good_packets, 3u) << "a short array reads nothing";
	ASSERT_EQ(eth_igb_ops.xstats_get(dev_, xs, 51), 51);
	ovx_eth_xstat_name names[51];
	ASSERT_EQ(eth_igb_ops.xstats_get_names(dev_, names, 51), 51);
	EXPECT_STREQ(names[3].name, "rx_missed_packets");
	// Second read of the same 7: one from the basic statistics, one from this call.
	EXPECT_EQ(xs[3].value, 14u);
	EXPECT_STREQ(names[50].name, "interrupt_assert_count");
	uint64_t ids[] = {3, 51}, values[2];
	// Id 51 is one past the last counter. The call fails but has already added the registers in,
	// which makes it the third read.
	EXPECT_EQ(eth_igb_ops.xstats_get_by_id(dev_, ids, values, 2), -1);
	EXPECT_EQ(eth_igb_ops.xstats_get_names_by_id(dev_, names, ids, 2), -1);
	/* Every read adds the registers again (memory does not clear on read):
	 * the fourth read of the missed counter. */
	EXPECT_EQ(eth_igb_ops.xstats_get_by_id(dev_, ids, values, 1), 1);
	EXPECT_EQ(values[0], 28u);
}

// The table has 128 entries in groups of 64, each with its own mask, and a size other than that is
// refused. Mask bit 1 selects entry 1, the second byte of the first word, so 0x22 becomes 0x07 and
// its neighbours must survive the rewrite.
TEST_F(IgbPort, RedirectionTableUpdateTouchesOnlySelectedEntries)
{
	ovx_eth_rss_reta_entry64 reta[2] = {};
	EXPECT_EQ(eth_igb_ops.rss_reta_update(dev_, reta, 64), -EINVAL);
	reg(E1000_RETA0) = 0x44332211;
	reta[0].mask = 1u << 1;
	reta[0].reta[1] = 7;
	ASSERT_EQ(eth_igb_ops.rss_reta_update(dev_, reta, 128), 0);
	EXPECT_EQ(reg(E1000_RETA0), 0x44330711u);
	reta[0].mask = 0xF;
	ASSERT_EQ(eth_igb_ops.rss_reta_query(dev_, reta, 128), 0);
	EXPECT_EQ(reta[0].reta[0], 0x11);
	EXPECT_EQ(reta[0].reta[3], 0x44);
}

// The mask 0x18 covers the unicast and multicast promiscuous bits. Promiscuous mode sets both, and
// both modes need the multicast bit, so turning one off may clear it only when the other is off
// too.
TEST_F(IgbPort, ReceiveModesKeepEachOther)
{
	reg(E1000_RCTL) = 0;
	dev_->data->all_multicast = 1;
	eth_igb_ops.promiscuous_enable(dev_);
	EXPECT_EQ(reg(E1000_RCTL) & 0x18, 0x18u);
	eth_igb_ops.promiscuous_disable(dev_);
	EXPECT_EQ(reg(E1000_RCTL) & 0x18, E1000_RCTL_MPE);
	dev_->data->promiscuous = 1;
	eth_igb_ops.allmulticast_disable(dev_);
	EXPECT_EQ(reg(E1000_RCTL) & 0x18, E1000_RCTL_MPE);
}

// A speed mask of 0 negotiates all speeds. A fixed link needs exactly one speed, so none or two
// are refused.
TEST_F(IgbPort, LinkSpeedsAndMtu)
{
	struct {
		uint32_t speeds;
		int ret;
		uint16_t adv;
		uint32_t autoneg;
	} cases[] = {
		{0, 0, 0x2F, 1},
		{0x41, -EINVAL, 0, 0},
		{OVX_ETH_LINK_SPEED_FIXED | OVX_ETH_LINK_SPEED_10M | OVX_ETH_LINK_SPEED_100M, -EINVAL, 0, 0},
		{OVX_ETH_LINK_SPEED_FIXED, -EINVAL, 0, 0},
		{OVX_ETH_LINK_SPEED_FIXED | OVX_ETH_LINK_SPEED_1G, 0, 0x20, 0},
		{OVX_ETH_LINK_SPEED_100M | OVX_ETH_LINK_SPEED_1G, 0, 0x28, 1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "speeds 0x" << std::hex << c.speeds);
		ASSERT_EQ(igb_link_speeds(&ad_->hw, c.speeds), c.ret);
		// The last two columns mean nothing for refused rows, so they are compared only on
		// success.
		if (c.ret == 0) {
			EXPECT_EQ(ad_->hw.phy.autoneg_advertised, c.adv);
			EXPECT_EQ(ad_->hw.mac.autoneg, c.autoneg);
		}
	}
	dev_->data->scattered_rx = 1;
	// The frame is the MTU plus 22 bytes: 1496 gives 1518 and stays a standard frame, 1497 gives
	// 1519 and needs long packets enabled, and 16362 gives 16384, just too long. At the other end
	// 67 is below the smallest MTU.
	EXPECT_EQ(eth_igb_mtu_set(dev_, 1496), 0);
	EXPECT_EQ(reg(E1000_RCTL) & E1000_RCTL_LPE, 0u);
	EXPECT_EQ(eth_igb_mtu_set(dev_, 1497), 0);
	EXPECT_EQ(reg(E1000_RCTL) & E1000_RCTL_LPE, E1000_RCTL_LPE);
	EXPECT_EQ(reg(E1000_RLPML), 1519u);
	EXPECT_EQ(eth_igb_mtu_set(dev_, 16362), -EINVAL);
	EXPECT_EQ(eth_igb_mtu_set(dev_, 67), -EINVAL);
}

TEST(IgbClock, FortyBitCounterWrapsForward)
{
	ovx_timecounter tc{};
	tc.cycle_mask = (1ULL << 40) - 1;
	// Brings the counter to 10 ticks before its wrap. The next reading of 5 is smaller, but the
	// masked difference is 10 + 5 = 15, so time goes forward.
	timecounter_update(&tc, (1ULL << 40) - 10);
	const uint64_t before = tc.nsec;
	EXPECT_EQ(timecounter_update(&tc, 5), before + 15);
	ovx_timecounter t82576{};
	t82576.cycle_mask = ~0ULL;
	// Cycles carry 16 fraction bits here. The first reading is 3.5 ns and returns 3 with the half
	// kept; the next adds 1.5, and with the kept half the clock reaches 5 rather than 4.
	t82576.cycle_shift = 16;
	t82576.nsec_mask = 0xFFFF;
	EXPECT_EQ(timecounter_update(&t82576, 3ULL << 16 | 0x8000), 3u);
	EXPECT_EQ(timecounter_update(&t82576, 5ULL << 16), 5u) << "the fraction carries";
}

} // namespace

namespace {

TEST_F(IgbPort, ControlOperationsRefuseWhatTheyCannotDo)
{
	/* Flow control: high water below low water. */
	reg(E1000_RXPBS) = 0x2; /* 144 KB on the i350 */
	ovx_eth_fc_conf fc{};
	// Has to equal the MAC's setting, or the call would stop at the autonegotiation check before
	// it looks at the water marks. The flip below shows that order: the marks are still wrong, yet
	// the answer is -ENOTSUP.
	fc.autoneg = uint8_t(ad_->hw.mac.autoneg);
	fc.high_water = 0x1000;
	fc.low_water = 0x2000;
	EXPECT_EQ(eth_igb_ops.flow_ctrl_set(dev_, &fc), -EINVAL);
	fc.autoneg = !fc.autoneg;
	EXPECT_EQ(eth_igb_ops.flow_ctrl_set(dev_, &fc), -ENOTSUP);

	/* EEPROM: a range must end before the last word. */
	uint16_t words[64];
	ovx_eth_eeprom_access all{words, 0, 128, 0};
	EXPECT_EQ(eth_igb_ops.get_eeprom(dev_, &all), -EINVAL);
	EXPECT_EQ(eth_igb_ops.get_eeprom_length(dev_), 128);

	/* Time stamps: nothing stamped yet; the 82575 has no clock. */
	timespec ts{};
	EXPECT_EQ(eth_igb_ops.timesync_read_tx_timestamp(dev_, &ts), -EINVAL);
	EXPECT_EQ(eth_igb_ops.timesync_read_rx_timestamp(dev_, &ts, 0), -EINVAL);
	ASSERT_EQ(eth_igb_ops.timesync_enable(dev_), 0);
	EXPECT_EQ(reg(E1000_TIMINCA), 1u);
	EXPECT_EQ(reg(E1000_ETQF3), 0x440088F7u);
	// Set after the clock was enabled with the registers at zero, so the whole value counts as
	// elapsed time: 2 x 2^32 + 500 ns. Memory does not tick, so the second reading differs only by
	// the adjustment of -500.
	reg(E1000_SYSTIML) = 500;
	reg(E1000_SYSTIMH) = 2;
	ASSERT_EQ(eth_igb_ops.timesync_read_time(dev_, &ts), 0);
	EXPECT_EQ(uint64_t(ts.tv_sec) * 1000000000 + uint64_t(ts.tv_nsec), (2ULL << 32) + 500);
	ASSERT_EQ(eth_igb_ops.timesync_adjust_time(dev_, -500), 0);
	ASSERT_EQ(eth_igb_ops.timesync_read_time(dev_, &ts), 0);
	EXPECT_EQ(uint64_t(ts.tv_sec) * 1000000000 + uint64_t(ts.tv_nsec), 2ULL << 32);
	ad_->hw.mac.type = e1000_82575;
	EXPECT_EQ(eth_igb_ops.timesync_enable(dev_), -ENOTSUP);

	/* Register dump: the count first, then only a whole dump. */
	ovx_eth_dev_reg_info regs{};
	// With no data buffer the call only fills in the register count and width. With a buffer, a
	// length of 100 out of 206 is refused rather than cut short.
	ASSERT_EQ(eth_igb_ops.get_regs(dev_, &regs), 0);
	EXPECT_EQ(regs.length, 206u);
	EXPECT_EQ(regs.width, 4u);
	std::vector<uint32_t> dump(206);
	regs.data = dump.data();
	regs.length = 100;
	EXPECT_EQ(eth_igb_ops.get_regs(dev_, &regs), -ENOTSUP);

	/* A pool beyond the eight pool bits of an address entry. */
	ovx_ether_addr a = {{0x02, 0, 0, 0, 0, 1}};
	EXPECT_EQ(eth_igb_ops.mac_addr_add(dev_, &a, 1, 8), -EINVAL);
	// Pools 0 to 7 each have a bit in the high address register, starting at E1000_RAH_POOL_1.
	EXPECT_EQ(eth_igb_ops.mac_addr_add(dev_, &a, 1, 3), 0);
	EXPECT_TRUE(reg(E1000_RAH(1)) & (E1000_RAH_POOL_1 << 3));
}

// Calls the driver's configure function directly, with queue counts and modes written into the
// device data by hand, so each refusal comes from the driver and not from the generic layer.
TEST_F(IgbPort, ConfigureChecksQueueModes)
{
	struct {
		const char *what;
		uint8_t sriov;
		unsigned nq;
		ovx_eth_rx_mq_mode rx;
		ovx_eth_tx_mq_mode tx;
		int ret;
	} cases[] = {
		{"DCB receive", 0, 1, OVX_ETH_MQ_RX_DCB, OVX_ETH_MQ_TX_NONE, -EINVAL},
		{"DCB transmit", 0, 1, OVX_ETH_MQ_RX_NONE, OVX_ETH_MQ_TX_DCB, -EINVAL},
		{"VMDq with RSS", 0, 1, OVX_ETH_MQ_RX_VMDQ_RSS, OVX_ETH_MQ_TX_NONE, -EINVAL},
		{"RSS", 0, 4, OVX_ETH_MQ_RX_RSS, OVX_ETH_MQ_TX_NONE, 0},
		{"SR-IOV, two queues", 8, 2, OVX_ETH_MQ_RX_NONE, OVX_ETH_MQ_TX_NONE, -EINVAL},
		{"SR-IOV, RSS", 8, 1, OVX_ETH_MQ_RX_RSS, OVX_ETH_MQ_TX_NONE, -EINVAL},
		{"SR-IOV, one queue", 8, 1, OVX_ETH_MQ_RX_NONE, OVX_ETH_MQ_TX_NONE, 0},
	};
	uint8_t key[40] = {};
	dev_->data->conf.rx_adv_conf.rss_conf = {key, 39, OVX_ETH_RSS_IPV4};
	EXPECT_EQ(eth_igb_configure(dev_), -EINVAL) << "a key shorter than 40 bytes";
	// A full-length key from here on, so that the rows fail or pass by their modes and queue
	// counts alone.
	dev_->data->conf.rx_adv_conf.rss_conf = {key, 40, OVX_ETH_RSS_IPV4};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		dev_->data->sriov.active = c.sriov;
		dev_->data->nb_rx_queues = uint16_t(c.nq);
		dev_->data->nb_tx_queues = uint16_t(c.nq);
		dev_->data->conf.rxmode.mq_mode = c.rx;
		dev_->data->conf.txmode.mq_mode = c.tx;
		EXPECT_EQ(eth_igb_configure(dev_), c.ret);
		if (c.ret == 0 && c.sriov) {
			// Under SR-IOV the driver rewrites the stored mode, which is why the loop sets both
			// modes again for every row.
			EXPECT_EQ(dev_->data->conf.rxmode.mq_mode, OVX_ETH_MQ_RX_VMDQ_ONLY);
		}
	}
	dev_->data->sriov.active = 0;
	// The counts named queues that were never set up; zero keeps later code from walking them.
	dev_->data->nb_rx_queues = dev_->data->nb_tx_queues = 0;
}

// On the 82576 any non-zero write-back threshold is stored as 1, while 0 stays 0. The MAC type has
// to be set before the queues are, as the adjustment is made during setup.
TEST_F(IgbPort, WriteBackThresholdOf82576)
{
	ad_->hw.mac.type = e1000_82576;
	ovx_eth_conf conf = plain_conf();
	ASSERT_EQ(ovx_eth_dev_configure(port_, 2, 2, &conf), 0);
	ovx_mempool *mp = pool(2176);
	for (uint8_t w : {uint8_t(8), uint8_t(0)}) {
		SCOPED_TRACE(testing::Message() << "write-back threshold " << unsigned(w));
		ovx_eth_rxconf rxc{};
		rxc.wthresh = w;
		ovx_eth_txconf txc{};
		txc.wthresh = w;
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_, 0, 64, 0, &rxc, mp), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, 64, 0, &txc), 0);
		EXPECT_EQ(rxq()->wthresh, w ? 1 : 0);
		EXPECT_EQ(txq()->wthresh, w ? 1 : 0);
	}
}

} // namespace

namespace {

TEST_F(IgbPort, DeviceInformationFollowsTheMacType)
{
	struct {
		e1000_mac_type type;
		uint16_t queues, pools, vmdq_queues;
		uint8_t rx_pthresh, rx_wthresh, tx_pthresh, tx_wthresh;
	} cases[] = {
		{e1000_82575, 4, 0, 0, 8, 4, 8, 16},  {e1000_82576, 16, 8, 16, 8, 1, 8, 1},
		{e1000_82580, 8, 8, 8, 8, 4, 8, 16},  {e1000_i350, 8, 8, 8, 8, 4, 8, 16},
		{e1000_i354, 8, 0, 0, 12, 4, 20, 16}, {e1000_i210, 4, 0, 0, 8, 4, 8, 16},
		{e1000_i211, 2, 0, 0, 8, 4, 8, 16},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(int(c.type));
		ad_->hw.mac.type = c.type;
		// A fresh structure for every type, so that no value carries over from the row before.
		ovx_eth_dev_info info{};
		eth_igb_infos_get(dev_, &info);
		EXPECT_EQ(info.max_rx_queues, c.queues);
		EXPECT_EQ(info.max_tx_queues, c.queues);
		EXPECT_EQ(info.max_vmdq_pools, c.pools);
		EXPECT_EQ(info.vmdq_queue_num, c.vmdq_queues);
		EXPECT_EQ(info.default_rxconf.pthresh, c.rx_pthresh);
		EXPECT_EQ(info.default_rxconf.hthresh, 8);
		EXPECT_EQ(info.default_rxconf.wthresh, c.rx_wthresh);
		EXPECT_EQ(info.default_txconf.pthresh, c.tx_pthresh);
		EXPECT_EQ(info.default_txconf.hthresh, 1);
		EXPECT_EQ(info.default_txconf.wthresh, c.tx_wthresh);
		EXPECT_EQ(info.reta_size, 128);
	}
	/* A VF: its own queue counts, the thresholds of a type that is neither
	 * the 82576 nor the i354. */
	for (e1000_mac_type vf : {e1000_vfadapt, e1000_vfadapt_i350}) {
		ad_->hw.mac.type = vf;
		ovx_eth_dev_info info{};
		eth_igbvf_infos_get(dev_, &info);
		EXPECT_EQ(info.max_rx_queues, vf == e1000_vfadapt ? 2 : 1);
		EXPECT_EQ(info.default_rxconf.pthresh, 8);
		EXPECT_EQ(info.default_rxconf.wthresh, 4);
		EXPECT_EQ(info.default_txconf.pthresh, 8);
		EXPECT_EQ(info.default_txconf.wthresh, 16);
	}
	ad_->hw.mac.type = e1000_i350;
}

// Two event descriptors serve four queues. Vector 0 is reserved, so queue 0 gets vector 1 and
// queues 1 to 3 share vector 2. A map byte is the vector with the valid bit 0x80, hence 0x81 and
// 0x82; the MAC types differ only in where a queue's byte lies.
TEST_F(IgbPort, SurplusQueuesShareTheLastVector)
{
	struct {
		e1000_mac_type type;
		uint32_t ivar0, ivar1; /* the first two mapping words */
	} cases[] = {
		/* queue q in word q / 2, byte 16 x (q & 1) */
		{e1000_i350, 0x00820081u, 0x00820082u},
		/* queue q in word q % 8, byte 16 x bit 3 of q */
		{e1000_82576, 0x00000081u, 0x00000082u},
	};
	int vec[4] = {};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.type == e1000_i350 ? "i350" : "82576");
		ad_->hw.mac.type = c.type;
		// Each queue fills one byte of a word, so bytes left by the previous MAC type would show
		// up in the words compared below.
		memset(bar_ + E1000_IVAR0, 0, 64);
		intr_ = {};
		intr_.type = OVX_INTR_HANDLE_VFIO_MSIX;
		intr_.max_intr = 3; /* vector 0 left for the other causes */
		intr_.nb_efd = 2;
		intr_.intr_vec = vec;
		dev_->data->nb_rx_queues = 4;
		eth_igb_configure_msix_intr(dev_);
		EXPECT_EQ(vec[0], 1);
		EXPECT_EQ(vec[1], 2);
		EXPECT_EQ(vec[2], 2);
		EXPECT_EQ(vec[3], 2);
		EXPECT_EQ(reg(E1000_IVAR0), c.ivar0);
		EXPECT_EQ(reg(E1000_IVAR0 + 4), c.ivar1);
		EXPECT_EQ(reg(E1000_EIAM) & 0x7, 0x6u) << "vectors 1 and 2";
		EXPECT_EQ(reg(E1000_GPIE), 0xC0000011u);
		EXPECT_EQ(reg(E1000_IVAR_MISC), (4u | 0x80u) << 8);
	}
	// Drops the pointer to the local vec array before it goes out of scope, as the device still
	// refers to intr_.
	intr_ = {};
	dev_->data->nb_rx_queues = 0;
}

} // namespace
