// Configuration, offload conversion, queue set-up and shrinking, start
// replay, stop/close, link reads and descriptor adjustment.
#include <string.h>

#include "ethdev_fixture.h"
#include "ovx_malloc.h"

namespace {

using EthdevConfig = EthdevTest;

// The mock logs its driver calls by slot number, so counting this slot shows whether a configure
// request got as far as the driver (1) or was refused before it (0).
constexpr unsigned S_CONFIGURE = MOCK_ETH_SLOT(dev_configure);

// One row holds a whole configure request and its expected outcome. Refused rows carry 0 in
// stored_len as filler, since that column is compared on success only.
struct ConfigureCase {
	const char *what;
	uint16_t nb_rx, nb_tx;
	uint64_t offloads;     // with ignore_offload_bitfield
	uint32_t max_len;
	// Raw image of the interrupt bit-fields, copied in as one word. The values therefore depend on
	// the bit order of intr_conf and must change with it.
	uint32_t intr;         // 1 lsc, 4 rmv
	uint32_t dev_flags;
	int ret;
	uint32_t stored_len;   // when ret == 0
};

// Each row runs on a port of its own. The checks count dev_configure calls from zero and expect
// null queue arrays after a refusal, and neither would hold on a port that an earlier row had
// configured.
TEST_F(EthdevConfig, ConfigureChecksLimits)
{
	const uint64_t J = OVX_ETH_RX_OFFLOAD_JUMBO_FRAME;
	// A frame length out of range is treated in two ways. Without the jumbo bit it is replaced and
	// the call succeeds: 1519 and 63 are both stored as 1518, while 64 is kept. With the jumbo bit
	// it is refused: 9728 passes, but 9729 and 63 give -EINVAL.
	const ConfigureCase cases[] = {
		{"no queues", 0, 0, 0, 1518, 0, 0, -EINVAL, 0},
		{"1025 rx", 1025, 1, 0, 1518, 0, 0, -EINVAL, 0},
		{"1025 tx", 1, 1025, 0, 1518, 0, 0, -EINVAL, 0},
		{"rx above driver max", 17, 1, 0, 1518, 0, 0, -EINVAL, 0},
		{"tx above driver max", 1, 17, 0, 1518, 0, 0, -EINVAL, 0},
		{"rx only", 1, 0, 0, 1518, 0, 0, 0, 1518},
		{"1519 without jumbo", 1, 1, 0, 1519, 0, 0, 0, 1518},
		{"64 kept", 1, 1, 0, 64, 0, 0, 0, 64},
		{"63 replaced", 1, 1, 0, 63, 0, 0, 0, 1518},
		{"jumbo at driver max", 1, 1, J, 9728, 0, 0, 0, 9728},
		{"jumbo above driver max", 1, 1, J, 9729, 0, 0, -EINVAL, 0},
		{"jumbo below 64", 1, 1, J, 63, 0, 0, -EINVAL, 0},
		{"lsc without flag", 1, 1, 0, 1518, 1, 0, -EINVAL, 0},
		{"lsc with flag", 1, 1, 0, 1518, 1, OVX_ETH_DEV_INTR_LSC, 0, 1518},
		{"rmv without flag", 1, 1, 0, 1518, 4, OVX_ETH_DEV_INTR_LSC, -EINVAL, 0},
		{"rmv with flag", 1, 1, 0, 1518, 4, OVX_ETH_DEV_INTR_RMV, 0, 1518},
	};
	int i = 0;
	for (const ConfigureCase &c : cases) {
		mock_eth_config cfg = mock_eth_default_config();
		// The interrupt capabilities belong to the port, so they go into the mock's settings
		// before the port is created; the request itself only asks for them.
		cfg.dev_flags = c.dev_flags;
		struct mock_eth_port *m = create(("cfg" + std::to_string(i++)).c_str(), cfg);
		ASSERT_NE(m, nullptr);
		struct ovx_eth_conf conf = {};
		// Makes the offloads word the authority. Without it the zeroed legacy bits would win, the
		// jumbo flag would be lost and the jumbo rows would be handled as plain frames.
		conf.rxmode.ignore_offload_bitfield = 1;
		conf.rxmode.offloads = c.offloads;
		conf.rxmode.max_rx_pkt_len = c.max_len;
		// Copies the column over the bit-fields in one go, which spares a setter for each flag.
		memcpy(&conf.intr_conf, &c.intr, sizeof(c.intr));
		EXPECT_EQ(ovx_eth_dev_configure(m->port_id, c.nb_rx, c.nb_tx, &conf), c.ret) << c.what;
		const struct ovx_eth_dev_data *d = m->dev->data;
		// On success the counts are those asked for, including 0 transmit queues in the "rx only"
		// row, and the driver is called exactly once.
		if (c.ret == 0) {
			EXPECT_EQ(d->conf.rxmode.max_rx_pkt_len, c.stored_len) << c.what;
			EXPECT_EQ(d->nb_rx_queues, c.nb_rx) << c.what;
			EXPECT_EQ(d->nb_tx_queues, c.nb_tx) << c.what;
			EXPECT_EQ(mock_eth_count(m, S_CONFIGURE), 1u) << c.what;
		} else {
			// A refusal has to come before any side effect: the driver isn't called and no receive
			// array is left behind.
			EXPECT_EQ(mock_eth_count(m, S_CONFIGURE), 0u) << c.what;
			EXPECT_EQ(d->rx_queues, nullptr) << c.what;
		}
		destroy(m);
	}
}

// These refusals depend on the port's state or on the driver, not on the numbers in the request.
TEST_F(EthdevConfig, ConfigureRefusals)
{
	struct ovx_eth_conf conf = {};
	// Has to run before the first create: port 0 is refused only as long as no port has that
	// number.
	EXPECT_EQ(ovx_eth_dev_configure(0, 1, 1, &conf), -EINVAL) << "no port";
	EXPECT_EQ(ovx_eth_dev_configure(OVX_MAX_ETHPORTS, 1, 1, &conf), -EINVAL);

	// Configure needs both slots, because it checks the request against the limits the driver
	// reports before it hands the request over. Leaving out either one gives -ENOTSUP.
	for (unsigned slot : {MOCK_ETH_SLOT(dev_configure), MOCK_ETH_SLOT(dev_info_get)}) {
		mock_eth_config cfg = mock_eth_default_config();
		mock_eth_omit(&cfg, slot);
		struct mock_eth_port *m = create(("omit" + std::to_string(slot)).c_str(), cfg);
		EXPECT_EQ(ovx_eth_dev_configure(m->port_id, 1, 1, &conf), -ENOTSUP) << slot;
	}

	struct mock_eth_port *m = ready("started", 1, 1);
	ASSERT_NE(m, nullptr);
	ASSERT_EQ(ovx_eth_dev_start(m->port_id), 0);
	// A started port keeps its configuration and queues fixed. All three calls answer -EBUSY until
	// the port is stopped.
	EXPECT_EQ(ovx_eth_dev_configure(m->port_id, 1, 1, &conf), -EBUSY);
	EXPECT_EQ(ovx_eth_rx_queue_setup(m->port_id, 0, 128, 0, nullptr, pool()), -EBUSY);
	EXPECT_EQ(ovx_eth_tx_queue_setup(m->port_id, 0, 128, 0, nullptr), -EBUSY);
	ovx_eth_dev_stop(m->port_id);

	// The driver refuses: the configuration stays stored, no queue arrays.
	mock_eth_config cfg = mock_eth_default_config();
	cfg.configure_ret = -EIO;
	struct mock_eth_port *f = create("refuses", cfg);
	// 1000 lies within the plain frame range, so it is stored as given and can be recognised after
	// the failure.
	conf.rxmode.max_rx_pkt_len = 1000;
	EXPECT_EQ(ovx_eth_dev_configure(f->port_id, 2, 2, &conf), -EIO);
	EXPECT_EQ(f->dev->data->conf.rxmode.max_rx_pkt_len, 1000u);
	// After the driver's refusal the count and the arrays must agree. A count left at 2 beside a
	// null array would let queue calls accept indexes 0 and 1 with nothing behind them.
	EXPECT_EQ(f->dev->data->rx_queues, nullptr);
	EXPECT_EQ(f->dev->data->tx_queues, nullptr);
	EXPECT_EQ(f->dev->data->nb_rx_queues, 0);
}

// Pairs one legacy flag with the offload word it stands for. The flag is set through a function
// because C++ has no pointer to a bit-field.
struct RxBitCase {
	const char *bit;
	void (*set)(struct ovx_eth_rxmode *);
	uint64_t offloads;
};

// Builds a row from the field name: its text becomes the label, and a lambda without captures,
// which converts to a plain function pointer, becomes the setter.
#define RXBIT(f, o) {#f, [](struct ovx_eth_rxmode *m) { m->f = 1; }, o}

// Checks each flag in both directions first, then the two cases where a conversion loses or widens
// something, and last which form configure believes.
TEST_F(EthdevConfig, ReceiveOffloadsConvertBothWays)
{
	// The rows map one flag to one offload, except hw_ip_checksum, which stands for the three bits
	// of 0xe.
	const RxBitCase cases[] = {
		RXBIT(header_split, OVX_ETH_RX_OFFLOAD_HEADER_SPLIT),
		RXBIT(hw_ip_checksum, 0xe),
		RXBIT(hw_vlan_filter, OVX_ETH_RX_OFFLOAD_VLAN_FILTER),
		RXBIT(hw_vlan_strip, OVX_ETH_RX_OFFLOAD_VLAN_STRIP),
		RXBIT(hw_vlan_extend, OVX_ETH_RX_OFFLOAD_VLAN_EXTEND),
		RXBIT(jumbo_frame, OVX_ETH_RX_OFFLOAD_JUMBO_FRAME),
		RXBIT(hw_strip_crc, OVX_ETH_RX_OFFLOAD_CRC_STRIP),
		RXBIT(enable_scatter, OVX_ETH_RX_OFFLOAD_SCATTER),
		RXBIT(enable_lro, OVX_ETH_RX_OFFLOAD_TCP_LRO),
		RXBIT(hw_timestamp, OVX_ETH_RX_OFFLOAD_TIMESTAMP),
		RXBIT(security, OVX_ETH_RX_OFFLOAD_SECURITY),
	};
	for (const RxBitCase &c : cases) {
		struct ovx_eth_rxmode bits = {};
		c.set(&bits);
		// Starts with all bits set, so a conversion that only added bits would leave the word at
		// ~0 and fail.
		uint64_t o = ~0ULL;
		ovx_eth_convert_rx_offload_bitfield(&bits, &o);
		EXPECT_EQ(o, c.offloads) << c.bit << ": the whole word is rewritten";

		struct ovx_eth_rxmode back = {};
		// The comparison below covers the whole structure, so this flag is set on both sides. It
		// also proves that the conversion touches only the legacy bits: back.offloads, for one,
		// must still be 0.
		back.ignore_offload_bitfield = 1;
		ovx_eth_convert_rx_offloads(c.offloads, &back);
		struct ovx_eth_rxmode want = bits;
		want.ignore_offload_bitfield = 1;
		EXPECT_EQ(memcmp(&back, &want, sizeof(back)), 0) << c.bit;
	}
	// Any one checksum flag sets the checksum bit; bits are rewritten.
	struct ovx_eth_rxmode m = {};
	// Set in advance although the word below doesn't contain it, to show that the conversion
	// clears flags as well as setting them.
	m.hw_vlan_strip = 1;
	// Going to the legacy form and back can widen a request: UDP checksum alone sets
	// hw_ip_checksum, and that flag converts back to all of 0xe.
	ovx_eth_convert_rx_offloads(OVX_ETH_RX_OFFLOAD_UDP_CKSUM, &m);
	EXPECT_TRUE(m.hw_ip_checksum);
	EXPECT_FALSE(m.hw_vlan_strip);

	// Through configure: the form the caller filled wins.
	struct mock_eth_port *p = create("conv");
	struct ovx_eth_conf conf = {};
	// With ignore_offload_bitfield left at 0 the legacy flags decide, so the stored word is
	// exactly 0xe and the scatter request below leaves no trace.
	conf.rxmode.hw_ip_checksum = 1;
	conf.rxmode.offloads = OVX_ETH_RX_OFFLOAD_SCATTER; // ignored: bits are authoritative
	ASSERT_EQ(ovx_eth_dev_configure(p->port_id, 1, 1, &conf), 0);
	EXPECT_EQ(p->dev->data->conf.rxmode.offloads, 0xeu);
	// Clears the checksum flag of the first round. The same port can be configured again because
	// it was never started.
	conf = {};
	conf.rxmode.ignore_offload_bitfield = 1;
	conf.rxmode.offloads = OVX_ETH_RX_OFFLOAD_VLAN_FILTER;
	conf.rxmode.enable_lro = 1; // ignored: offloads are authoritative
	ASSERT_EQ(ovx_eth_dev_configure(p->port_id, 1, 1, &conf), 0);
	EXPECT_TRUE(p->dev->data->conf.rxmode.hw_vlan_filter);
	EXPECT_FALSE(p->dev->data->conf.rxmode.enable_lro);
	EXPECT_TRUE(p->dev->data->conf.rxmode.ignore_offload_bitfield);
}

// Reads the mock's log to see what the driver was handed: for queue set-up calls, field c holds
// the offloads and, on the transmit side, b holds txq_flags.
TEST_F(EthdevConfig, QueueSetupConvertsOffloads)
{
	struct ovx_eth_conf conf = {};
	conf.rxmode.hw_vlan_strip = 1; // legacy form: the queue gets the port's flags
	struct mock_eth_port *m = create("qconv");
	// Four transmit queues, one for each row of the table below.
	ASSERT_EQ(ovx_eth_dev_configure(m->port_id, 1, 4, &conf), 0);
	struct ovx_eth_rxconf rxc = {};
	// Differs from the port's own offloads on purpose. In the legacy form the class overwrites it,
	// so the driver sees VLAN strip and no scatter.
	rxc.offloads = OVX_ETH_RX_OFFLOAD_SCATTER;
	ASSERT_EQ(ovx_eth_rx_queue_setup(m->port_id, 0, 128, 0, &rxc, pool()), 0);
	// mock_eth_find takes the position of the call among those of its slot, counted from 0. The
	// result is checked before it is used as an index, since a call that was not found would give
	// none.
	int i = mock_eth_find(m, MOCK_ETH_SLOT(rx_queue_setup), 0);
	ASSERT_GE(i, 0);
	EXPECT_EQ(m->calls[i].c, OVX_ETH_RX_OFFLOAD_VLAN_STRIP);

	// 0x8000 in txq_flags makes the offloads word count. Such rows keep their offloads and get
	// matching flags: 0x8f01 without offloads, 0x8f06 with the two named ones. Rows without that
	// bit go the other way, and their offloads are computed from the flags alone: 0 gives 0x801d,
	// and 0x0f07 gives fast free.
	struct TxCase {
		uint32_t txq_flags;
		uint64_t offloads;
		uint32_t want_flags;
		uint64_t want_offloads;
	} cases[] = {
		{0x8000, 0, 0x8f01, 0},
		{0x8000, OVX_ETH_TX_OFFLOAD_MBUF_FAST_FREE | OVX_ETH_TX_OFFLOAD_MULTI_SEGS, 0x8f06,
		 OVX_ETH_TX_OFFLOAD_MBUF_FAST_FREE | OVX_ETH_TX_OFFLOAD_MULTI_SEGS},
		{0, OVX_ETH_TX_OFFLOAD_TCP_TSO, 0, 0x801d},
		{0x0f07, 0, 0x0f07, OVX_ETH_TX_OFFLOAD_MBUF_FAST_FREE},
	};
	// Serves as queue index and as position in the log. The two stay equal because each row makes
	// one set-up call, in order, and the log is not cleared in between.
	uint16_t q = 0;
	for (const TxCase &c : cases) {
		struct ovx_eth_txconf txc = {};
		txc.txq_flags = c.txq_flags;
		txc.offloads = c.offloads;
		ASSERT_EQ(ovx_eth_tx_queue_setup(m->port_id, q, 128, 0, &txc), 0);
		int k = mock_eth_find(m, MOCK_ETH_SLOT(tx_queue_setup), q);
		ASSERT_GE(k, 0);
		EXPECT_EQ(m->calls[k].b, c.want_flags) << q;
		EXPECT_EQ(m->calls[k].c, c.want_offloads) << q;
		q++;
	}
}

// Runs one port through 4, 2, 6 and 0 receive queues. The release counters add up over the whole
// test, so the steps can't be reordered without new totals.
TEST_F(EthdevConfig, ReconfigureReleasesQueuesBeyondTheNewCount)
{
	struct mock_eth_port *m = ready("shrink", 4, 4);
	ASSERT_NE(m, nullptr);
	// Remembers the driver's objects of the two surviving queues. They must come through the
	// resizing unchanged, since the class doesn't set them up again.
	void *kept[2] = {m->dev->data->rx_queues[0], m->dev->data->rx_queues[1]};
	struct ovx_eth_conf conf = {};
	ASSERT_EQ(ovx_eth_dev_configure(m->port_id, 2, 4, &conf), 0);
	EXPECT_EQ(m->released_rx, 2u);
	EXPECT_EQ(m->released_tx, 0u);
	// The surplus queues are released in ascending order, 2 and then 3. Checking the second hit
	// alone is enough, because a second call implies a first.
	int a = mock_eth_find(m, MOCK_ETH_SLOT(rx_queue_release), 0);
	int b = mock_eth_find(m, MOCK_ETH_SLOT(rx_queue_release), 1);
	ASSERT_GE(b, 0);
	EXPECT_EQ(m->calls[a].a, 2u);
	EXPECT_EQ(m->calls[b].a, 3u);
	EXPECT_EQ(m->dev->data->rx_queues[0], kept[0]);
	EXPECT_EQ(m->dev->data->rx_queues[1], kept[1]);

	// Growing again leaves new slots empty; to zero frees the array.
	ASSERT_EQ(ovx_eth_dev_configure(m->port_id, 6, 4, &conf), 0);
	EXPECT_EQ(m->dev->data->rx_queues[1], kept[1]);
	EXPECT_EQ(m->dev->data->rx_queues[5], nullptr);
	ASSERT_EQ(ovx_eth_dev_configure(m->port_id, 0, 1, &conf), 0);
	EXPECT_EQ(m->dev->data->rx_queues, nullptr);
	// Two more releases, for queues 0 and 1, bring the total to 4; entries 2 to 5 were empty and
	// add nothing. On the transmit side going from 4 queues to 1 releases queues 1 to 3.
	EXPECT_EQ(m->released_rx, 4u);
	EXPECT_EQ(m->released_tx, 3u);

	mock_eth_config cfg = mock_eth_default_config();
	// Without the release slot a queue object can't be given up. Both operations that would drop
	// one, shrinking and setting up a queue again, are refused.
	mock_eth_omit(&cfg, MOCK_ETH_SLOT(rx_queue_release));
	struct mock_eth_port *n = ready("noshrink", 2, 1, cfg);
	ASSERT_NE(n, nullptr);
	EXPECT_EQ(ovx_eth_dev_configure(n->port_id, 1, 1, &conf), -ENOTSUP);
	EXPECT_EQ(ovx_eth_rx_queue_setup(n->port_id, 0, 128, 0, nullptr, pool()), -ENOTSUP)
		<< "the old queue cannot be released";
}

// Checks the pool and the ring size against limits that each row gives to a port of its own.
TEST_F(EthdevConfig, ReceiveQueueSetupChecks)
{
	// 128 bytes of the data room don't count as buffer: 2176 - 128 = 2048 just meets a minimum of
	// 2048 and misses 2049 by one. For the ring size each bad row breaks one rule only: 1001 is
	// not a multiple of 8, 4104 (513 * 8) is above 4096, and 8 is aligned but below 64.
	struct Case {
		const char *what;
		uint32_t min_bufsize;
		uint16_t data_room; // 0: a pool that is not a packet pool
		uint16_t nb_desc;
		int ret;
	} cases[] = {
		{"room exactly enough", 2048, 2176, 1000, 0},
		{"one byte short", 2049, 2176, 1000, -EINVAL},
		{"not a packet pool", 0, 0, 1000, -ENOSPC},
		{"not aligned", 0, 2176, 1001, -EINVAL},
		{"above max", 0, 2176, 4104, -EINVAL},
		{"below min", 0, 2176, 8, -EINVAL},
	};
	// Used by one row only, but freed after the loop, when the port that was offered it is already
	// gone.
	struct ovx_mempool *plain = ovx_mempool_create("plain", 63, 256, 0, 0, nullptr, nullptr, nullptr,
						       nullptr, 0, 0);
	ASSERT_NE(plain, nullptr);
	int i = 0;
	for (const Case &c : cases) {
		mock_eth_config cfg = mock_eth_default_config();
		cfg.info.min_rx_bufsize = c.min_bufsize;
		// Maximum 4096, minimum 64, multiples of 8. The value 1000 used by the pool rows is 125 *
		// 8, so the ring size can't be what refuses them.
		cfg.info.rx_desc_lim = {4096, 64, 8, 0, 0};
		struct mock_eth_port *m = create(("rxq" + std::to_string(i++)).c_str(), cfg);
		struct ovx_eth_conf conf = {};
		ASSERT_EQ(ovx_eth_dev_configure(m->port_id, 1, 1, &conf), 0);
		struct ovx_mempool *mp = c.data_room ? pool(c.data_room) : plain;
		EXPECT_EQ(ovx_eth_rx_queue_setup(m->port_id, 0, c.nb_desc, 0, nullptr, mp), c.ret) << c.what;
		// The size is recorded only after an accepted set-up, and it is the full data room, 2176,
		// with the 128 bytes still included.
		EXPECT_EQ(m->dev->data->min_rx_buf_size, c.ret == 0 ? c.data_room : 0u) << c.what;
		// The port has one queue, so index 1 is out of range whatever the outcome of the row.
		EXPECT_EQ(ovx_eth_rx_queue_setup(m->port_id, 1, c.nb_desc, 0, nullptr, mp), -EINVAL) << "queue 1";
		destroy(m);
	}
	ovx_mempool_free(plain);

	// The smallest data room among the queues is kept; a queue set up again
	// has its old object released first.
	struct mock_eth_port *m = create("rooms");
	struct ovx_eth_conf conf = {};
	ASSERT_EQ(ovx_eth_dev_configure(m->port_id, 2, 1, &conf), 0);
	ASSERT_EQ(ovx_eth_rx_queue_setup(m->port_id, 0, 128, 0, nullptr, pool(4096)), 0);
	ASSERT_EQ(ovx_eth_rx_queue_setup(m->port_id, 1, 128, 0, nullptr, pool(2176)), 0);
	// Queue 1 moves from the 2176 pool to the 4096 pool. The recorded size still reads 2176
	// afterwards, because a larger room doesn't raise it, and the single release is queue 1's
	// first object.
	ASSERT_EQ(ovx_eth_rx_queue_setup(m->port_id, 1, 128, 0, nullptr, pool(4096)), 0);
	EXPECT_EQ(m->dev->data->min_rx_buf_size, 2176u);
	EXPECT_EQ(m->released_rx, 1u);
}

// A driver that sets the queue counts itself but leaves no queue arrays:
// the calls that take a queue object refuse instead of following the
// missing array.
TEST_F(EthdevConfig, QueueCallsWithoutQueueArrays)
{
	struct mock_eth_port *m = create("noarrays");
	struct ovx_eth_dev_data *d = m->dev->data;
	ASSERT_EQ(d->rx_queues, nullptr);
	ASSERT_EQ(d->tx_queues, nullptr);
	// Writes the counts straight into the shared data. Indexes 0 and 1 now pass the range check,
	// so only the check for a missing array can refuse the calls.
	d->nb_rx_queues = 2;
	d->nb_tx_queues = 2;
	EXPECT_EQ(ovx_eth_rx_queue_setup(m->port_id, 0, 128, 0, nullptr, pool(2176)), -EINVAL);
	EXPECT_EQ(ovx_eth_tx_queue_setup(m->port_id, 1, 128, 0, nullptr), -EINVAL);
	EXPECT_EQ(ovx_eth_tx_done_cleanup(m->port_id, 0, 0), -EINVAL);
	EXPECT_EQ(mock_eth_count(m, MOCK_ETH_SLOT(rx_queue_setup)), 0u);
	EXPECT_EQ(mock_eth_count(m, MOCK_ETH_SLOT(tx_queue_setup)), 0u);
	// Puts the counts back in step with the null arrays before the fixture takes the port down.
	d->nb_rx_queues = 0;
	d->nb_tx_queues = 0;
}

// After the driver's start, the class replays the MAC table (default
// address, then every further entry once per pool, lowest pool first), then
// the promiscuous and all-multicast modes, then reads the link.
TEST_F(EthdevConfig, StartReplaysAddressesAndModesInOrder)
{
	mock_eth_config cfg = mock_eth_default_config();
	cfg.max_mac_addrs = 200; // the class uses only the first 128
	struct mock_eth_port *m = ready("replay", 1, 1, cfg);
	ASSERT_NE(m, nullptr);
	struct ovx_eth_dev_data *d = m->dev->data;
	// Entry 5 is filled in before entry 2 so that the expected order can only come from walking
	// the table by index.
	d->mac_addrs[5] = {{0x02, 0, 0, 0, 0, 5}};
	// Pools 0 and 3 are selected, which must give two mac_addr_add calls for this one address.
	d->mac_pool_sel[5] = (1u << 0) | (1u << 3);
	d->mac_addrs[2] = {{0x02, 0, 0, 0, 0, 2}};
	d->mac_pool_sel[2] = 1u << 1;
	// Lies past entry 127, so no call for it may appear in the log.
	d->mac_addrs[150] = {{0x02, 0, 0, 0, 0, 150}};
	ovx_eth_promiscuous_enable(m->port_id);
	// Drops the calls made by the set-up and by the promiscuous switch, leaving only what start
	// does.
	mock_eth_clear_log(m);

	ASSERT_EQ(ovx_eth_dev_start(m->port_id), 0);
	// For mac_addr_add, a is the table index and b the pool. For mac_addr_set, a is the address as
	// a number. All-multicast was never switched on, so its replay is a disable call. The link
	// read has a = 0, the form that doesn't wait.
	struct Want {
		unsigned slot;
		uint64_t a, b;
	} want[] = {
		{MOCK_ETH_SLOT(dev_start), 0, 0},
		{MOCK_ETH_SLOT(mac_addr_set), 0x020000000000ULL | m->port_id, 0},
		{MOCK_ETH_SLOT(mac_addr_add), 2, 1},
		{MOCK_ETH_SLOT(mac_addr_add), 5, 0},
		{MOCK_ETH_SLOT(mac_addr_add), 5, 3},
		{MOCK_ETH_SLOT(promiscuous_enable), 0, 0},
		{MOCK_ETH_SLOT(allmulticast_disable), 0, 0},
		{MOCK_ETH_SLOT(link_update), 0, 0},
	};
	// The exact count rejects extra calls and also keeps the loop below within want[].
	ASSERT_EQ(m->nb_calls, sizeof(want) / sizeof(want[0]));
	for (unsigned i = 0; i < m->nb_calls; i++) {
		EXPECT_EQ(m->calls[i].slot, want[i].slot) << i;
		EXPECT_EQ(m->calls[i].a, want[i].a) << i;
		EXPECT_EQ(m->calls[i].b, want[i].b) << i;
	}
	EXPECT_EQ(d->dev_started, 1);

	mock_eth_clear_log(m);
	// Starting a running port succeeds without calling the driver, so the replay isn't done twice.
	EXPECT_EQ(ovx_eth_dev_start(m->port_id), 0);
	EXPECT_EQ(m->nb_calls, 0u) << "already started";
}

// Each variant changes one condition of the start and uses its own port.
TEST_F(EthdevConfig, StartVariants)
{
	// Without mac_addr_set the default address goes through mac_addr_add.
	mock_eth_config cfg = mock_eth_default_config();
	mock_eth_omit(&cfg, MOCK_ETH_SLOT(mac_addr_set));
	struct mock_eth_port *a = ready("noset", 1, 1, cfg);
	ASSERT_NE(a, nullptr);
	mock_eth_clear_log(a);
	ASSERT_EQ(ovx_eth_dev_start(a->port_id), 0);
	ASSERT_GE(a->nb_calls, 2u);
	// Call 0 is dev_start itself. The default address follows as an add at index 0 for pool 0.
	EXPECT_EQ(a->calls[1].slot, MOCK_ETH_SLOT(mac_addr_add));
	EXPECT_EQ(a->calls[1].a, 0u);
	EXPECT_EQ(a->calls[1].b, 0u);

	// A refused start leaves the port stopped and replays nothing.
	cfg = mock_eth_default_config();
	cfg.start_ret = -EIO;
	struct mock_eth_port *b = ready("refused", 1, 1, cfg);
	mock_eth_clear_log(b);
	EXPECT_EQ(ovx_eth_dev_start(b->port_id), -EIO);
	EXPECT_EQ(b->dev->data->dev_started, 0);
	// The one logged call is the failed dev_start; no address, mode or link call comes after it.
	EXPECT_EQ(b->nb_calls, 1u);

	// Without link_update the port starts, and the caller is told -ENOTSUP.
	cfg = mock_eth_default_config();
	mock_eth_omit(&cfg, MOCK_ETH_SLOT(link_update));
	struct mock_eth_port *c = ready("nolink", 1, 1, cfg);
	// A negative result doesn't always mean the port is stopped. Here only the link read failed,
	// after the driver had started, so the port counts as running.
	EXPECT_EQ(ovx_eth_dev_start(c->port_id), -ENOTSUP);
	EXPECT_EQ(c->dev->data->dev_started, 1);

	// With link-state interrupts the link is not polled at start.
	cfg = mock_eth_default_config();
	// The port has to announce the capability, or configure would already refuse the lsc request
	// with -EINVAL.
	cfg.dev_flags = OVX_ETH_DEV_INTR_LSC;
	struct ovx_eth_conf conf = {};
	conf.intr_conf.lsc = 1;
	struct mock_eth_port *e = ready("lsc", 1, 1, cfg, &conf);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(ovx_eth_dev_start(e->port_id), 0);
	EXPECT_EQ(mock_eth_count(e, MOCK_ETH_SLOT(link_update)), 0u);

	// A configured queue that was never set up: the driver is not called.
	for (bool rx : {true, false}) {
		SCOPED_TRACE(rx);
		struct mock_eth_port *g = create(rx ? "halfrx" : "halftx", mock_eth_default_config());
		ASSERT_NE(g, nullptr);
		struct ovx_eth_conf two = {};
		ASSERT_EQ(ovx_eth_dev_configure(g->port_id, 2, 2, &two), 0);
		for (uint16_t q = 0; q < 2; q++) {
			if (!rx || q == 0) {
				ASSERT_EQ(ovx_eth_rx_queue_setup(g->port_id, q, 128, 0, nullptr, pool()), 0);
			}
			if (rx || q == 0) {
				ASSERT_EQ(ovx_eth_tx_queue_setup(g->port_id, q, 128, 0, nullptr), 0);
			}
		}
		mock_eth_clear_log(g);
		EXPECT_EQ(ovx_eth_dev_start(g->port_id), -EINVAL);
		EXPECT_EQ(g->dev->data->dev_started, 0);
		EXPECT_EQ(mock_eth_count(g, MOCK_ETH_SLOT(dev_start)), 0u);
	}

	mock_eth_config nostart = mock_eth_default_config();
	mock_eth_omit(&nostart, MOCK_ETH_SLOT(dev_start));
	struct mock_eth_port *f = ready("nostart", 1, 1, nostart);
	EXPECT_EQ(ovx_eth_dev_start(f->port_id), -ENOTSUP);
	// Port number 30 is not attached. Start answers -EINVAL for that, where many other calls
	// answer -ENODEV.
	EXPECT_EQ(ovx_eth_dev_start(30), -EINVAL);
}

// Follows one port through its whole life. The states build on one another, so the order of the
// calls is part of the test.
TEST_F(EthdevConfig, StopCloseAndQueueStates)
{
	struct mock_eth_port *m = ready("life", 2, 2);
	ASSERT_NE(m, nullptr);
	uint16_t p = m->port_id;
	// The two directions differ before the port is started: stopping a queue is refused, while
	// starting one is passed on to the driver.
	EXPECT_EQ(ovx_eth_dev_rx_queue_stop(p, 0), -EINVAL) << "port not started";
	EXPECT_EQ(ovx_eth_dev_rx_queue_start(p, 0), 0);
	EXPECT_EQ(mock_eth_count(m, MOCK_ETH_SLOT(rx_queue_start)), 1u);
	// The class remembers the state of each queue and answers a repeated request with 0, leaving
	// the driver alone.
	EXPECT_EQ(ovx_eth_dev_rx_queue_start(p, 0), 0);
	EXPECT_EQ(mock_eth_count(m, MOCK_ETH_SLOT(rx_queue_start)), 1u) << "already started";
	EXPECT_EQ(ovx_eth_dev_rx_queue_start(p, 2), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_tx_queue_start(p, 1), 0);

	ASSERT_EQ(ovx_eth_dev_start(p), 0);
	EXPECT_EQ(ovx_eth_dev_rx_queue_stop(p, 0), 0);
	// A second stop is answered from the recorded state as well, so the driver sees only one.
	EXPECT_EQ(ovx_eth_dev_rx_queue_stop(p, 0), 0);
	EXPECT_EQ(mock_eth_count(m, MOCK_ETH_SLOT(rx_queue_stop)), 1u);
	EXPECT_EQ(ovx_eth_dev_tx_queue_stop(p, 1), 0);

	ovx_eth_dev_stop(p);
	EXPECT_EQ(m->dev->data->dev_started, 0);
	EXPECT_EQ(mock_eth_count(m, MOCK_ETH_SLOT(dev_stop)), 1u);
	ovx_eth_dev_stop(p);
	EXPECT_EQ(mock_eth_count(m, MOCK_ETH_SLOT(dev_stop)), 1u) << "not started";

	// Close follows the stop. It releases the two queues of each direction and takes arrays and
	// counts down together.
	ovx_eth_dev_close(p);
	EXPECT_EQ(m->dev->data->rx_queues, nullptr);
	EXPECT_EQ(m->dev->data->tx_queues, nullptr);
	EXPECT_EQ(m->dev->data->nb_rx_queues, 0);
	EXPECT_EQ(m->released_rx, 2u);
	EXPECT_EQ(m->released_tx, 2u);

	// Without dev_stop, stop leaves the port marked started.
	mock_eth_config cfg = mock_eth_default_config();
	mock_eth_omit(&cfg, MOCK_ETH_SLOT(dev_stop));
	struct mock_eth_port *n = ready("nostop", 1, 1, cfg);
	ASSERT_EQ(ovx_eth_dev_start(n->port_id), 0);
	ovx_eth_dev_stop(n->port_id);
	EXPECT_EQ(n->dev->data->dev_started, 1);
	// Cleared by hand, because without the slot the stop call can't do it and the port would go
	// into teardown marked as started.
	n->dev->data->dev_started = 0;
}

// Two resets are at work. The public one stops the port, and the internal one then releases the
// queues and clears the counts, but acts only on a stopped port.
TEST_F(EthdevConfig, ResetReturnsThePortToUnconfigured)
{
	struct mock_eth_port *m = ready("reset", 3, 2);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(ovx_eth_dev_start(m->port_id), 0);
	// Called too early on purpose: the port is running, so the three receive queues must survive.
	_ovx_eth_dev_reset(m->dev);
	EXPECT_EQ(m->dev->data->nb_rx_queues, 3) << "a started port is left alone";
	EXPECT_EQ(ovx_eth_dev_reset(m->port_id), 0);
	EXPECT_EQ(m->dev->data->dev_started, 0);
	_ovx_eth_dev_reset(m->dev);
	EXPECT_EQ(m->dev->data->nb_rx_queues, 0);
	EXPECT_EQ(m->dev->data->nb_tx_queues, 0);
	EXPECT_EQ(m->dev->data->rx_queues, nullptr);
	EXPECT_EQ(m->released_rx, 3u);
	EXPECT_EQ(m->released_tx, 2u);
	EXPECT_EQ(ovx_eth_dev_reset(31), -EINVAL);
}

// A link read can take its answer from the driver or from the stored word. The log and the
// differing values show which one was used.
TEST_F(EthdevConfig, LinkReads)
{
	struct mock_eth_port *m = create("link");
	struct ovx_eth_link l = {};
	ovx_eth_link_get(m->port_id, &l);
	EXPECT_EQ(l.link_speed, 10000u);
	EXPECT_EQ(l.link_status, 1);
	EXPECT_EQ(l.link_duplex, 1);
	ovx_eth_link_get_nowait(m->port_id, &l);
	int i = mock_eth_find(m, MOCK_ETH_SLOT(link_update), 0);
	int k = mock_eth_find(m, MOCK_ETH_SLOT(link_update), 1);
	ASSERT_GE(k, 0);
	// The argument tells the driver whether to wait: 1 from the plain read, 0 from the nowait
	// read.
	EXPECT_EQ(m->calls[i].a, 1u);
	EXPECT_EQ(m->calls[k].a, 0u);

	// With link-state interrupts the stored word is read, the driver not asked.
	m->dev->data->conf.intr_conf.lsc = 1;
	struct ovx_eth_link down = {};
	// 100 and link down both differ from the driver's 10000 and link up, so the source of the
	// answer is plain.
	down.link_speed = 100;
	ovx_eth_link_store(m->dev, &down);
	mock_eth_clear_log(m);
	ovx_eth_link_get(m->port_id, &l);
	EXPECT_EQ(l.link_speed, 100u);
	EXPECT_EQ(l.link_status, 0);
	EXPECT_EQ(m->nb_calls, 0u);

	// The word's bits: speed first, then duplex, autoneg, status.
	struct ovx_eth_link b = {};
	b.link_speed = 0x12345678;
	b.link_duplex = 1;
	b.link_status = 1;
	uint64_t w;
	// The record is handled as one 64-bit word. Speed fills bits 0 to 31, duplex is bit 32,
	// autoneg bit 33 (0 here) and status bit 34, which gives 0x512345678.
	memcpy(&w, &b, sizeof(w));
	EXPECT_EQ(w, 0x12345678ULL | 1ULL << 32 | 1ULL << 34);

	mock_eth_config cfg = mock_eth_default_config();
	mock_eth_omit(&cfg, MOCK_ETH_SLOT(link_update));
	struct mock_eth_port *n = create("nolinkupd", cfg);
	struct ovx_eth_link untouched = {};
	// A marker. Without the slot the read leaves the caller's record as it was, and since it
	// returns no error, callers should fill the record beforehand.
	untouched.link_speed = 7;
	ovx_eth_link_get(n->port_id, &untouched);
	EXPECT_EQ(untouched.link_speed, 7u);

	EXPECT_EQ(ovx_eth_dev_set_link_up(m->port_id), 0);
	EXPECT_EQ(ovx_eth_dev_set_link_down(29), -EINVAL);
}

// Covers the information record, the fitting of ring sizes to the driver's limits, and the mapping
// from speed to capability bit.
TEST_F(EthdevConfig, DeviceInformationAndDescriptorAdjustment)
{
	mock_eth_config cfg = mock_eth_default_config();
	cfg.info.rx_desc_lim = {4096, 64, 32, 0, 0};
	// Transmit has only a maximum. A 0 for minimum and alignment means no such limit, so 100 and 0
	// pass through unchanged.
	cfg.info.tx_desc_lim = {512, 0, 0, 0, 0};
	struct mock_eth_port *m = create("adj", cfg);
	struct ovx_eth_conf conf = {};
	ASSERT_EQ(ovx_eth_dev_configure(m->port_id, 3, 2, &conf), 0);
	struct ovx_eth_dev_info info;
	ovx_eth_dev_info_get(m->port_id, &info);
	EXPECT_STREQ(info.driver_name, "net_mock");
	// The queue counts come from the configuration, 3 and 2 here.
	EXPECT_EQ(info.nb_rx_queues, 3);
	EXPECT_EQ(info.nb_tx_queues, 2);
	EXPECT_EQ(info.max_mac_addrs, 8u);

	// The receive size is rounded up to a multiple of 32 and then kept within 64 and 4096: 1000
	// becomes 1024, 5000 is cut to 4096 and 10 is raised to 64. On the transmit side 1000 is cut
	// to 512.
	struct Case {
		uint16_t rx_in, rx_out, tx_in, tx_out;
	} cases[] = {
		{1000, 1024, 1000, 512},
		{5000, 4096, 100, 100},
		{10, 64, 0, 0},
	};
	for (const Case &c : cases) {
		uint16_t rx = c.rx_in, tx = c.tx_in;
		EXPECT_EQ(ovx_eth_dev_adjust_nb_rx_tx_desc(m->port_id, &rx, &tx), 0);
		EXPECT_EQ(rx, c.rx_out) << c.rx_in;
		EXPECT_EQ(tx, c.tx_out) << c.tx_in;
	}
	// Either pointer may be null; with both null there is nothing to adjust and the call still
	// succeeds.
	EXPECT_EQ(ovx_eth_dev_adjust_nb_rx_tx_desc(m->port_id, nullptr, nullptr), 0);
	EXPECT_EQ(ovx_eth_dev_adjust_nb_rx_tx_desc(20, nullptr, nullptr), -ENODEV);

	// Without dev_info_get only the presets remain.
	mock_eth_config bare = mock_eth_default_config();
	mock_eth_omit(&bare, MOCK_ETH_SLOT(dev_info_get));
	struct mock_eth_port *n = create("bare", bare);
	// Filled with junk first, so a field that the class forgot to preset would show up as 0xab
	// bytes instead of 0 or null.
	memset(&info, 0xab, sizeof(info));
	ovx_eth_dev_info_get(n->port_id, &info);
	EXPECT_EQ(info.rx_desc_lim.nb_max, 65535);
	EXPECT_EQ(info.rx_desc_lim.nb_align, 1);
	EXPECT_EQ(info.max_rx_queues, 0);
	EXPECT_EQ(info.driver_name, nullptr);

	// Speed and duplex together select one bit: 10 half gives 0x2, 100 full gives 0x10. 100000
	// yields its bit even with duplex 0, and a speed that isn't in the table gives 0.
	EXPECT_EQ(ovx_eth_speed_bitflag(10, 0), 0x2u);
	EXPECT_EQ(ovx_eth_speed_bitflag(100, 1), 0x10u);
	EXPECT_EQ(ovx_eth_speed_bitflag(100000, 0), 0x4000u);
	EXPECT_EQ(ovx_eth_speed_bitflag(12345, 1), 0u);
}

} // namespace
