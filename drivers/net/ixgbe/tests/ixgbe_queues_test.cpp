/*
 * The 10 GbE port's queues and unit programming on the 82599 model: the
 * fake PCI tree scanned and probed by the bus, BAR 0 mapped through UIO and
 * strict (an access past the register helpers faults), every wait on the
 * virtual clock. A port record is built here (port, private record, the
 * hardware layer on function 0) and the queue operations are called as
 * the port's operation table calls them.
 */
#include <string.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ixgbe_api.h"
#include "../ixgbe_ethdev.h"
#include "ixgbe_model.h"
#include "ixgbe_model_module.h"
#include "ixgbe_phy.h"
#include "ixgbe_model_queue_regs.h"
#include "../ixgbe_rxtx.h"
#include "log_capture.h"
#include "model_clock.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "test_model_world.h"
#include "test_pci_driver.h"

namespace {

using namespace ovx::ixgbe;
using ovx::model::Ixgbe82599Card;
namespace m = ovx::model::x82599;

// Less the 128-byte headroom this leaves 2048 bytes, which the receive tests meet again as 2 in
// the SRRCTL size field (units of 1 KB) and as the limit that decides on scattered receive. Change
// it and those expectations move too.
constexpr uint16_t DATA_ROOM = 2176; /* 2048-byte buffers after the headroom */

// One world serves all the tests of the process, so what a test leaves in a card's registers or
// knobs is still there for the next one. When build() or started() fails, the reason goes into
// why, which the fixtures print.
struct World : ovx_test::ModelWorld {
	Ixgbe82599Card *card = nullptr;
	Ixgbe82599Card *sfp = nullptr; /* the port driver's own: probed by "net_ixgbe" */
	test_pci_driver *drv = nullptr;
	ovx_mempool *pool = nullptr;
	ovx_mempool *small = nullptr; /* 16 buffers: too few for a ring */

	bool build(ovx_test::ModelBoard &board) override
	{
		card = &board.add<Ixgbe82599Card>("0000:31:00.0", 52);
		if (!card->ok()) {
			why = "the card's functions were not made";
			return false;
		}
		card->function(0).fn().set_strict(0, true);
		sfp = &board.add<Ixgbe82599Card>("0000:32:00.0", 54, ovx::model::IxgbeImageOptions(), Ixgbe82599Card::sfp);
		if (!sfp->ok()) {
			why = "the SFP+ card's functions were not made";
			return false;
		}
		sfp->function(0).fn().set_strict(0, true);
		// Both ports of the SFP+ card get a module here, while the board is still being built, so
		// that one is in place when the port driver probes the functions.
		for (unsigned f = 0; f < 2; f++)
			ovx::model::sfp_module(*sfp->function(f).module(), ovx::model::SfpKind::sr,
					       IXGBE_SFF_VENDOR_OUI_MAKER);
		// The match is on the first card's device ID alone; the SFP+ card is left to "net_ixgbe".
		// The all-zero entry ends the table.
		static const ovx_pci_id ids[] = {{OVX_PCI_DEVICE(0x8086, 0x10F8)}, {0, 0, 0, 0, 0}};
		drv = test_pci_driver_create("net_ixgbe_queue_model", ids, OVX_PCI_DRV_NEED_MAPPING, 0);
		return true;
	}
	bool started() override
	{
		ovx::model::Function &fn = card->function(0).fn();
		ovx_pci_device *dev = test_pci_device_at(fn.desc().addr.c_str());
		// The fixture programs the card through driver_view(0), so that must be the address the
		// bus mapped for BAR 0. The null test comes first because the second half reads dev.
		if (dev == nullptr || fn.driver_view(0) != dev->mem_resource[0].addr) {
			why = "not probed or not attached: " + fn.desc().addr;
			return false;
		}
		pool = ovx_pktmbuf_pool_create("ixgbe_q_pool", 1023, 0, 0, DATA_ROOM, 0);
		// 32 descriptors is the smallest ring the set-up accepts in these tests, so filling one
		// from 16 buffers has to run out half-way.
		small = ovx_pktmbuf_pool_create("ixgbe_q_small", 16, 0, 0, DATA_ROOM, 0);
		if (pool == nullptr || small == nullptr) {
			why = "no packet pools";
			return false;
		}
		return true;
	}
	void stop() override
	{
		ovx_mempool_free(pool);
		ovx_mempool_free(small);
	}
};
// Installed during static initialisation, before the tests run. The fixtures check the pointer,
// then up, before they touch a card, since the card and pool pointers are null until build() and
// started() have set them.
World *const g_world = ovx_test::ModelWorld::install<World>();

/* What the operation table gives the port here: configure accepts, the
 * device information states the limits and, when asked, coalescing. */
bool g_lro_capable = true;

int test_configure(ovx_eth_dev *)
{
	return 0;
}

// g_lro_capable is read at each call, so a test can withdraw coalescing from a port that already
// exists by changing the flag.
void test_info(ovx_eth_dev *, ovx_eth_dev_info *info)
{
	info->max_rx_queues = 128;
	info->max_tx_queues = 64;
	info->max_rx_pktlen = 15872;
	info->rx_offload_capa = g_lro_capable ? OVX_ETH_RX_OFFLOAD_TCP_LRO : 0;
}

// Operations not named here stay null. Queue set-up, start and stop are therefore called as driver
// functions and not through the table, while the two release entries give the class a way to drop
// queues.
const eth_dev_ops test_ops = [] {
	eth_dev_ops o{};
	o.dev_configure = test_configure;
	o.dev_info_get = test_info;
	o.rx_queue_release = ixgbe_dev_rx_queue_release;
	o.tx_queue_release = ixgbe_dev_tx_queue_release;
	return o;
}();

// The other fields stay zero, which among other things means no deferred start.
ovx_eth_rxconf rxconf(uint16_t free_thresh, uint8_t drop = 0)
{
	ovx_eth_rxconf c{};
	c.rx_free_thresh = free_thresh;
	c.rx_drop_en = drop;
	return c;
}

// A zero for rs or fr asks the set-up for its default, 32 for both, as TransmitThresholds checks.
ovx_eth_txconf txconf(uint16_t rs, uint16_t fr, uint8_t wthresh = 0)
{
	ovx_eth_txconf c{};
	c.tx_rs_thresh = rs;
	c.tx_free_thresh = fr;
	c.wthresh = wthresh;
	return c;
}

// Each test gets a new port record with a zeroed adapter, but the card behind it is shared. SetUp
// therefore brings knobs, flags and registers back to a known state, and TearDown has to cope with
// a SetUp that ended early.
class IxgbeQueues : public testing::Test {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_NE(g_world, nullptr);
		ASSERT_TRUE(g_world->up) << g_world->why;
		clock_ = std::make_unique<ovx::model::VirtualClock>();
		// Knobs outlive a test: VirtualFunctionUnits, for one, ends with queue_enable_reads at -1,
		// and without this line the queues of the next test would never show their enable.
		card().knobs = {};
		g_lro_capable = true;
		regs().set(IXGBE_CTRL, 0);
		dev_ = ovx_eth_dev_allocate("ixgbe_queue_port");
		ASSERT_NE(dev_, nullptr);
		auto *ad = static_cast<ixgbe_adapter *>(
			ovx_zmalloc_socket("ixgbe_queue_port", sizeof(ixgbe_adapter), 64, 0));
		ASSERT_NE(ad, nullptr);
		dev_->data->dev_private = ad;
		dev_->dev_ops = &test_ops;
		ixgbe_hw *hw = &ad->hw;
		// Register base and IDs must be in place before the next two calls:
		// ixgbe_init_shared_code() picks the MAC's operations from the IDs, and ixgbe_reset_hw()
		// then runs through those operations on the mapped registers.
		hw->reg_base = static_cast<u8 *>(card().function(0).fn().driver_view(0));
		hw->vendor_id = 0x8086;
		hw->device_id = Ixgbe82599Card::backplane;
		ASSERT_EQ(ixgbe_init_shared_code(hw), 0);
		ASSERT_EQ(ixgbe_reset_hw(hw), 0); /* every queue and unit register at its reset value */
		// The starting point for the tests: CRC stripped, which coalescing requires, and the
		// largest standard frame, 14 + 1500 + 4 = 1518 bytes. A test changes conf_ before it calls
		// configure().
		conf_.rxmode.hw_strip_crc = 1;
		conf_.rxmode.max_rx_pkt_len = 1518;
	}
	void TearDown() override
	{
		// SetUp may have ended before the port was allocated; there is then nothing to release,
		// and clock_ goes with the fixture.
		if (dev_ == nullptr)
			return;
		if (dev_->data->dev_private != nullptr) {
			// The queues go first, while the adapter still exists; then the adapter is freed and
			// its pointer cleared, so that releasing the port does not meet a stale one. The clock
			// goes last, so any wait on the way still runs on virtual time.
			ixgbe_dev_free_queues(dev_);
			ovx_free(dev_->data->dev_private);
			dev_->data->dev_private = nullptr;
		}
		(void)ovx_eth_dev_release_port(dev_);
		clock_.reset();
	}
	/* Configures the port as the class does, the adapter's path flags set again. */
	void configure(uint16_t nrx, uint16_t ntx)
	{
		// A failed ASSERT in this helper leaves the helper and not the test, so the test goes on
		// after the failure is recorded.
		ASSERT_EQ(ovx_eth_dev_configure(dev_->data->port_id, nrx, ntx, &conf_), 0);
		// test_configure() does nothing, so the flags are raised here. A receive queue that misses
		// a precondition clears them for the whole port, and without this they would stay clear
		// for the next row of a table.
		adapter()->rx_bulk_alloc_ok = 1;
		adapter()->rx_vector_ok = 1;
	}
	// Calls the driver directly, so the value returned is the driver's own. Without a pool
	// argument the queue draws on the large pool.
	int rx_setup(uint16_t q, uint16_t nb, const ovx_eth_rxconf &c, ovx_mempool *mp = nullptr)
	{
		return ixgbe_dev_rx_queue_setup(dev_, q, nb, 0, &c, mp ? mp : g_world->pool);
	}
	int tx_setup(uint16_t q, uint16_t nb, const ovx_eth_txconf &c)
	{
		return ixgbe_dev_tx_queue_setup(dev_, q, nb, 0, &c);
	}
	// Looked up afresh at each use, because setting a queue up again may put another record in the
	// slot.
	ixgbe_rx_queue *rxq(unsigned q) { return static_cast<ixgbe_rx_queue *>(dev_->data->rx_queues[q]); }
	ixgbe_tx_queue *txq(unsigned q) { return static_cast<ixgbe_tx_queue *>(dev_->data->tx_queues[q]); }
	ixgbe_adapter *adapter() { return adapter_of(dev_); }
	Ixgbe82599Card &card() { return *g_world->card; }
	ovx::model::RegFile &regs() { return card().function(0).regs(); }
	// Reads the model's register file directly and not through the mapped BAR, so a check sees
	// what the card holds.
	uint32_t reg(uint32_t off) { return regs().get(off); }
	std::string port() { return std::to_string(dev_->data->port_id); }

	std::unique_ptr<ovx::model::VirtualClock> clock_;
	ovx_eth_dev *dev_ = nullptr;
	ovx_eth_conf conf_{};
};

/* ---- queues ------------------------------------------------------------------- */

TEST_F(IxgbeQueues, DescriptorCountsBothWaysAndTheOldQueueKept)
{
	configure(1, 1);
	ASSERT_EQ(rx_setup(0, 128, rxconf(32)), 0);
	ASSERT_EQ(tx_setup(0, 128, txconf(0, 0)), 0);
	ixgbe_rx_queue *old_rx = rxq(0);
	ixgbe_tx_queue *old_tx = txq(0);
	// One count for each way to be wrong: 24 is under the minimum of 32, 4104 is over the maximum
	// of 4096, and 36 lies in range but is not a multiple of 8.
	for (uint16_t nb : {24, 4104, 36}) {
		SCOPED_TRACE(nb);
		EXPECT_EQ(rx_setup(0, nb, rxconf(16)), -EINVAL);
		EXPECT_EQ(tx_setup(0, nb, txconf(8, 16)), -EINVAL);
		// A refused set-up must leave the working queue in its slot, so the count has to be
		// checked before the old queue is released.
		EXPECT_EQ(rxq(0), old_rx);
		EXPECT_EQ(txq(0), old_tx);
	}
	// Both limits are themselves valid. The transmit thresholds are given as 8 and 16 because the
	// default of 32 does not fit a ring of 32, as TransmitThresholds shows.
	for (uint16_t nb : {32, 4096}) {
		SCOPED_TRACE(nb);
		EXPECT_EQ(rx_setup(0, nb, rxconf(16)), 0);
		EXPECT_EQ(rxq(0)->nb_rx_desc, nb);
		EXPECT_EQ(tx_setup(0, nb, txconf(8, 16)), 0);
		EXPECT_EQ(txq(0)->nb_tx_desc, nb);
	}
	/* The tail and head the records keep are the queue's registers. */
	ixgbe_hw *hw = hw_of(dev_);
	// Compared as byte pointers, because reg_base counts in bytes and the register offsets are
	// added to it.
	EXPECT_EQ(reinterpret_cast<volatile uint8_t *>(rxq(0)->rdt_reg), hw->reg_base + IXGBE_RDT(0));
	EXPECT_EQ(reinterpret_cast<volatile uint8_t *>(rxq(0)->rdh_reg), hw->reg_base + IXGBE_RDH(0));
	EXPECT_EQ(reinterpret_cast<volatile uint8_t *>(txq(0)->tdt_reg), hw->reg_base + IXGBE_TDT(0));
}

TEST_F(IxgbeQueues, TransmitThresholds)
{
	configure(0, 1);
	const std::string at = " port=" + port() + " queue=0)";
	// The refused rows sit on or just past a limit. Ring 32 with the default 32 fails as 32 is not
	// below 32 - 2 = 30; ring 72 passes that but 72 % 32 leaves 8; a free threshold of 125 is not
	// below 128 - 3 = 125. Write-back threshold 4 is accepted with rs 1, while 1 is refused with
	// rs 2.
	struct Row {
		uint16_t nb, rs, fr;
		uint8_t wthresh;
		int ret;
		std::string msg;
	} rows[] = {
		{64, 0, 0, 0, 0, ""},
		{128, 0, 0, 0, 0, ""},
		{4096, 0, 0, 0, 0, ""},
		{32, 0, 0, 0, -EINVAL,
		 "tx_rs_thresh must be less than the number of TX descriptors minus 2. (tx_rs_thresh=32" + at},
		{72, 0, 0, 0, -EINVAL, "tx_rs_thresh must be a divisor of the number of TX descriptors. (tx_rs_thresh=32" + at},
		{128, 33, 40, 0, -EINVAL, "tx_rs_thresh must be less or equal than 32. (tx_rs_thresh=33" + at},
		{128, 8, 125, 0, -EINVAL,
		 "tx_rs_thresh must be less than the tx_free_thresh must be less than the number of TX descriptors "
		 "minus 3. (tx_free_thresh=125" + at},
		{128, 16, 8, 0, -EINVAL,
		 "tx_rs_thresh must be less than or equal to tx_free_thresh. (tx_free_thresh=8 tx_rs_thresh=16" + at},
		{128, 1, 0, 4, 0, ""},
		{128, 2, 0, 1, -EINVAL, "TX WTHRESH must be set to 0 if tx_rs_thresh is greater than 1. (tx_rs_thresh=2" + at},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(std::to_string(r.nb) + "/" + std::to_string(r.rs) + "/" + std::to_string(r.fr));
		LogCapture log;
		ASSERT_EQ(tx_setup(0, r.nb, txconf(r.rs, r.fr, r.wthresh)), r.ret);
		if (r.ret != 0) {
			// The message shows which check fired. 33 breaks two rules, being over 32 and no
			// divisor of 128, and the upper limit is the one reported.
			EXPECT_TRUE(log.has("PMD: ixgbe_dev_tx_queue_setup(): " + r.msg)) << log.text();
			continue;
		}
		// The record holds the threshold in force, so a requested 0 reads back as 32.
		EXPECT_EQ(txq(0)->tx_rs_thresh, r.rs ? r.rs : 32);
		EXPECT_EQ(txq(0)->tx_free_thresh, r.fr ? r.fr : 32);
		EXPECT_EQ(txq(0)->ops, &def_txq_ops);
	}
}

TEST_F(IxgbeQueues, ReceiveBulkAndVectorPreconditions)
{
	const std::string bulk = "PMD: check_rx_burst_bulk_alloc_preconditions(): Rx Burst Bulk Alloc Preconditions: ";
	const std::string cancel = "PMD: ixgbe_dev_rx_queue_setup(): queue[0] doesn't meet Rx Bulk Alloc preconditions - "
				   "canceling the feature for the whole port[";
	// Bulk allocation needs a free threshold of at least 32 that divides the ring; the vector path
	// needs a power-of-two ring. So 31 costs only bulk, 80 costs both (80 % 32 = 16), and 96 keeps
	// bulk (3 * 32) but loses vector.
	struct Row {
		uint16_t nb, fr;
		bool bulk_ok, vector_ok;
		std::string msg;
	} rows[] = {
		{128, 31, false, true, bulk + "rxq->rx_free_thresh=31, OVX_PMD_IXGBE_RX_MAX_BURST=32"},
		{80, 32, false, false, bulk + "rxq->nb_rx_desc=80, rxq->rx_free_thresh=32"},
		{96, 32, true, false, ""},
		{128, 32, true, true, ""},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(std::to_string(r.nb) + "/" + std::to_string(r.fr));
		// Configured anew for each row to raise both flags again; a flag cleared by one row would
		// otherwise decide the next.
		configure(1, 0);
		LogCapture log;
		ASSERT_EQ(rx_setup(0, r.nb, rxconf(r.fr)), 0);
		EXPECT_EQ(adapter()->rx_bulk_alloc_ok, uint32_t(r.bulk_ok));
		EXPECT_EQ(adapter()->rx_vector_ok, uint32_t(r.vector_ok));
		if (!r.bulk_ok) {
			EXPECT_TRUE(log.has(r.msg)) << log.text();
			EXPECT_TRUE(log.has(cancel + port() + "]")) << log.text();
		}
		EXPECT_EQ(log.has("doesn't meet Vector Rx preconditions"), !r.vector_ok);
	}
	/* A threshold the ring never passes would leave the tail where start put it. */
	configure(1, 0);
	// The threshold must stay below the ring size less one: with 128 descriptors start puts the
	// tail at 127, so 127 and 128 are refused and 126 is the largest accepted.
	EXPECT_EQ(rx_setup(0, 128, rxconf(127)), -EINVAL);
	EXPECT_EQ(rx_setup(0, 128, rxconf(128)), -EINVAL);
	EXPECT_EQ(rx_setup(0, 128, rxconf(126)), 0);
}

TEST_F(IxgbeQueues, ResetsLeaveSpareEntriesAndDoneDescriptors)
{
	configure(2, 1);
	/* Queue 0 while bulk allocation is on, queue 1 after a queue turned it off. */
	ASSERT_EQ(rx_setup(0, 128, rxconf(32)), 0);
	// A free threshold of 16 is under the burst of 32, so this queue clears the bulk flag for the
	// port.
	ASSERT_EQ(rx_setup(1, 64, rxconf(16)), 0);
	ASSERT_EQ(adapter()->rx_bulk_alloc_ok, 0u);
	// Reset goes by the port's flag at that moment, not by its value at set-up. Queue 1 was
	// allocated with the flag off and still needs room for the 32 spare entries that are written
	// below.
	adapter()->rx_bulk_alloc_ok = 1; /* a later configuration turns it on again */
	for (unsigned q = 0; q < 2; q++) {
		ixgbe_rx_queue *r = rxq(q);
		// Filled with junk so that the comparison below proves the reset clears it.
		memset(&r->dummy_mbuf, 0xA5, sizeof(r->dummy_mbuf));
		ixgbe_reset_rx_queue(adapter(), r);
		const ovx_mbuf zero{};
		EXPECT_EQ(memcmp(&r->dummy_mbuf, &zero, sizeof(zero)), 0);
		// The spare entries behind the ring, 64 to 95 for queue 1, point at the zeroed dummy
		// buffer, so a bulk scan that runs past the end reads a descriptor's worth of valid memory
		// and finds no packet.
		for (unsigned i = r->nb_rx_desc; i < r->nb_rx_desc + 32u; i++)
			ASSERT_EQ(r->sw_ring[i].mbuf, &r->dummy_mbuf) << q << " " << i;
		// The index of the last descriptor in the first batch to refill: 31 for queue 0 and 15 for
		// queue 1.
		EXPECT_EQ(r->free_trigger, r->rx_free_thresh - 1);
	}

	ASSERT_EQ(tx_setup(0, 256, txconf(32, 64)), 0);
	ixgbe_tx_queue *t = txq(0);
	// A descriptor and the tail are disturbed first, so the checks cannot pass on what the set-up
	// left behind.
	t->tx_ring[5].wb.status = 0;
	t->tx_tail = 9;
	t->ops->reset(t);
	for (unsigned i = 0; i < 256; i++) {
		// Done on every descriptor means all are free to use. Each entry is its own last one, and
		// the next links close the ring from 255 back to 0.
		ASSERT_EQ(t->tx_ring[i].wb.status & IXGBE_TXD_STAT_DD, IXGBE_TXD_STAT_DD) << i;
		ASSERT_EQ(t->sw_ring[i].last_id, i);
		ASSERT_EQ(t->sw_ring[i].next_id, (i + 1) % 256);
	}
	// One short of 256: an entry is kept unused so that a full ring differs from an empty one.
	EXPECT_EQ(t->nb_free, 255);
	EXPECT_EQ(t->last_cleaned, 255);
	EXPECT_EQ(t->tx_tail, 0);
	// Both marks start on the last descriptor of the first group of 32, hence tx_rs_thresh - 1.
	EXPECT_EQ(t->next_dd, 31);
	EXPECT_EQ(t->next_rs, 31);
}

TEST_F(IxgbeQueues, ReceiveStartFillsTheRingAndHandshakes)
{
	configure(1, 0);
	ASSERT_EQ(rx_setup(0, 128, rxconf(32)), 0);
	const unsigned avail = ovx_mempool_avail_count(g_world->pool);
	// Three reads still show the queue disabled and the fourth shows it enabled. The driver waits
	// 1 ms for each poll, which gives the 4000 us below.
	card().knobs.queue_enable_reads = 3;
	const uint64_t t0 = clock_->now_us();
	LogCapture log;
	ASSERT_EQ(ixgbe_dev_rx_queue_start(dev_, 0), 0);
	EXPECT_EQ(clock_->now_us() - t0, 4000u) << "the fourth read shows the enable";
	EXPECT_EQ(ovx_mempool_avail_count(g_world->pool), avail - 128);
	ixgbe_rx_queue *r = rxq(0);
	for (unsigned i = 0; i < 128; i++) {
		const ovx_mbuf *mb = r->sw_ring[i].mbuf;
		ASSERT_NE(mb, nullptr);
		ASSERT_EQ(mb->data_off, 128);
		// The card writes behind the 128-byte headroom, so the descriptor carries the buffer's bus
		// address plus data_off.
		ASSERT_EQ(r->rx_ring[i].read.pkt_addr, mb->buf_iova + 128) << i;
		// There is no header buffer. These bytes are shared with the write-back status, so zero
		// also clears a done bit left from earlier use.
		ASSERT_EQ(r->rx_ring[i].read.hdr_addr, 0u);
	}
	EXPECT_TRUE(reg(m::RX_BANK0 + m::Q_RXDCTL) & m::XDCTL_ENABLE);
	// The tail stops at the last descriptor, one behind the head in ring order. Were it equal to
	// the head, the card would take the ring as having no descriptors.
	EXPECT_EQ(reg(m::RX_BANK0 + m::Q_RDT), 127u);
	EXPECT_EQ(reg(m::RX_BANK0 + m::Q_RDH), 0u);
	EXPECT_EQ(dev_->data->rx_queue_state[0], OVX_ETH_QUEUE_STATE_STARTED);
	EXPECT_FALSE(log.has("Could not enable Rx Queue"));

	/* Stop gives every buffer back and resets the queue. */
	ASSERT_EQ(ixgbe_dev_rx_queue_stop(dev_, 0), 0);
	EXPECT_EQ(ovx_mempool_avail_count(g_world->pool), avail);
	EXPECT_EQ(dev_->data->rx_queue_state[0], OVX_ETH_QUEUE_STATE_STOPPED);
	EXPECT_EQ(ixgbe_dev_rx_queue_start(dev_, 1), -1) << "no such queue";

	/* An enable that never shows is logged after ten polls; the start goes on. */
	card().knobs.queue_enable_reads = -1;
	// Ten polls of 1 ms each give the 10000 us, and the start still returns 0 and writes the tail.
	// Only the log tells of the timeout.
	const uint64_t t1 = clock_->now_us();
	ASSERT_EQ(ixgbe_dev_rx_queue_start(dev_, 0), 0);
	EXPECT_EQ(clock_->now_us() - t1, 10000u);
	EXPECT_TRUE(log.has("PMD: ixgbe_dev_rx_queue_start(): Could not enable Rx Queue 0\n")) << log.text();
	EXPECT_EQ(reg(m::RX_BANK0 + m::Q_RDT), 127u);
	// The queue is cleared without a stop here, and this path has to return the 128 buffers as
	// well.
	ixgbe_dev_clear_queues(dev_);
	EXPECT_EQ(ovx_mempool_avail_count(g_world->pool), avail);
}

TEST_F(IxgbeQueues, ReceiveStartFromAnEmptyPool)
{
	configure(1, 0);
	ASSERT_EQ(rx_setup(0, 32, rxconf(16), g_world->small), 0);
	LogCapture log;
	EXPECT_EQ(ixgbe_dev_rx_queue_start(dev_, 0), -1);
	EXPECT_TRUE(log.has("PMD: ixgbe_alloc_rx_queue_mbufs(): RX mbuf alloc failed queue_id=0\n")) << log.text();
	EXPECT_TRUE(log.has("PMD: ixgbe_dev_rx_queue_start(): Could not alloc mbuf for queue:0\n")) << log.text();
	EXPECT_EQ(ovx_mempool_avail_count(g_world->small), 0u) << "the buffers placed stay in the ring";
	// The ring is half filled, 16 entries with a buffer and 16 without, so clearing must pass over
	// the empty ones.
	ixgbe_dev_clear_queues(dev_);
	EXPECT_EQ(ovx_mempool_avail_count(g_world->small), 16u);
}

TEST_F(IxgbeQueues, TransmitStartAndStop)
{
	configure(0, 1);
	ASSERT_EQ(tx_setup(0, 128, txconf(0, 0)), 0);
	ASSERT_EQ(ixgbe_dev_tx_queue_start(dev_, 0), 0);
	EXPECT_TRUE(reg(m::TX_BANK + m::Q_TXDCTL) & m::XDCTL_ENABLE);
	EXPECT_EQ(dev_->data->tx_queue_state[0], OVX_ETH_QUEUE_STATE_STARTED);
	// Stop polls every 100 us until head equals tail. With 7 and 7 the first poll ends the wait;
	// with 0 and 5 the head never moves, so ten polls make 1000 us and a log line.
	struct Row {
		uint32_t tdh, tdt;
		uint64_t waited_us;
		bool logged;
	} rows[] = {{7, 7, 100, false}, {0, 5, 1000, true}};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.tdt);
		regs().set(m::TX_BANK + m::Q_TDH, r.tdh);
		regs().set(m::TX_BANK + m::Q_TDT, r.tdt);
		LogCapture log;
		const uint64_t t0 = clock_->now_us();
		ASSERT_EQ(ixgbe_dev_tx_queue_stop(dev_, 0), 0);
		// The upper bound leaves up to 1 ms for the wait on the disable that follows the drain:
		// 100 to 1100 us for the first row, 1000 to 2000 us for the second.
		EXPECT_GE(clock_->now_us() - t0, r.waited_us);
		EXPECT_LT(clock_->now_us() - t0, r.waited_us + 1000 + 1);
		EXPECT_EQ(log.has("PMD: ixgbe_dev_tx_queue_stop(): Tx Queue 0 is not empty when stopping.\n"), r.logged)
			<< log.text();
		// The queue is switched off even when it did not drain; descriptors still waiting do not
		// hold up the stop.
		EXPECT_FALSE(reg(m::TX_BANK + m::Q_TXDCTL) & m::XDCTL_ENABLE);
		EXPECT_EQ(dev_->data->tx_queue_state[0], OVX_ETH_QUEUE_STATE_STOPPED);
	}
}

TEST_F(IxgbeQueues, DescriptorCountAndStatus)
{
	configure(1, 1);
	ASSERT_EQ(rx_setup(0, 128, rxconf(32)), 0);
	ixgbe_rx_queue *r = rxq(0);
	for (unsigned i = 0; i < 12; i++)
		r->rx_ring[i].wb.status_error = IXGBE_RXDADV_STAT_DD;
	EXPECT_EQ(ixgbe_dev_rx_queue_count(dev_, 0), 12u);
	// From 124 the scan finds four done descriptors up to 127, then the twelve at 0 to 11 after
	// the wrap: 4 + 12 = 16.
	r->rx_tail = 124;
	for (unsigned i = 124; i < 128; i++)
		r->rx_ring[i].wb.status_error = IXGBE_RXDADV_STAT_DD;
	EXPECT_EQ(ixgbe_dev_rx_queue_count(dev_, 0), 16u) << "the scan wraps at the ring's end";
	r->rx_tail = 0;
	r->nb_hold = 8;
	// With 8 descriptors held back from the card, offsets from 128 - 8 = 120 on are unavailable,
	// status 2, whatever their done bit says. The older done call looks at the bit alone, so 127,
	// marked above, gives 1. An offset equal to the ring size gives -EINVAL from one and 0 from
	// the other.
	struct Row {
		uint16_t offset;
		int status, done;
	} rows[] = {{0, 1, 1}, {11, 1, 1}, {12, 0, 0}, {119, 0, 0}, {120, 2, 0}, {127, 2, 1}, {128, -EINVAL, 0}};
	for (const Row &row : rows) {
		EXPECT_EQ(ixgbe_dev_rx_descriptor_status(r, row.offset), row.status) << row.offset;
		EXPECT_EQ(ixgbe_dev_rx_descriptor_done(r, row.offset), row.done) << row.offset;
	}

	ASSERT_EQ(tx_setup(0, 128, txconf(32, 32)), 0);
	ixgbe_tx_queue *t = txq(0);
	// Set-up left every transmit descriptor done, so 32 becomes the only busy one. The card
	// reports completion once per tx_rs_thresh descriptors, which is why the status is looked up
	// at the next multiple of 32 and not at the offset itself.
	t->tx_ring[32].wb.status = 0;
	t->tx_tail = 120;
	EXPECT_EQ(ixgbe_dev_tx_descriptor_status(t, 3), IXGBE_TX_DESC_DONE) << "123 rounds to 128, that is 0";
	EXPECT_EQ(ixgbe_dev_tx_descriptor_status(t, 9), IXGBE_TX_DESC_FULL) << "129 rounds to 160, that is 32";
	EXPECT_EQ(ixgbe_dev_tx_descriptor_status(t, 128), -EINVAL);
	ovx_eth_txq_info ti{};
	ixgbe_txq_info_get(dev_, 0, &ti);
	EXPECT_EQ(ti.nb_desc, 128);
	EXPECT_EQ(ti.conf.tx_rs_thresh, 32);
	ovx_eth_rxq_info ri{};
	ixgbe_rxq_info_get(dev_, 0, &ri);
	EXPECT_EQ(ri.mp, g_world->pool);
	EXPECT_EQ(ri.conf.rx_free_thresh, 32);
}

/* ---- unit programming ------------------------------------------------------------ */

TEST_F(IxgbeQueues, RssRedirectionKeyAndFunctions)
{
	conf_.rxmode.mq_mode = OVX_ETH_MQ_RX_RSS;
	conf_.rx_adv_conf.rss_conf.rss_hf = OVX_ETH_RSS_IPV4 | OVX_ETH_RSS_NONFRAG_IPV4_TCP;
	configure(3, 1);
	for (uint16_t q = 0; q < 3; q++)
		ASSERT_EQ(rx_setup(q, 128, rxconf(32)), 0);
	ASSERT_EQ(ixgbe_dev_rx_init(dev_), 0);
	// Four table entries share a register, one byte each with the lowest entry in the low byte.
	// Three queues dealt round give 0, 1, 2, 0, which reads 0x00020100.
	EXPECT_EQ(reg(m::RETA0), 0x00020100u);
	for (unsigned i = 0; i < 128; i++)
		ASSERT_EQ((reg(m::RETA0 + 4 * (i / 4)) >> (8 * (i % 4))) & 0xFF, i % 3) << i;
	// Bit 0 turns RSS on, 0x00020000 selects IPv4 and 0x00010000 selects TCP over IPv4, matching
	// the two functions asked for.
	EXPECT_EQ(reg(m::MRQC), 0x1u | 0x00020000 | 0x00010000);
	// The 40-byte key fills ten registers, with the first byte of each group of four in the low
	// bits.
	for (unsigned i = 0; i < 10; i++)
		EXPECT_EQ(reg(m::RSSRK0 + 4 * i), uint32_t(ovx::ethdev::default_rss_key[4 * i]) |
							  uint32_t(ovx::ethdev::default_rss_key[4 * i + 1]) << 8 |
							  uint32_t(ovx::ethdev::default_rss_key[4 * i + 2]) << 16 |
							  uint32_t(ovx::ethdev::default_rss_key[4 * i + 3]) << 24);

	/* Read-back: the key only into a buffer that states room for it. */
	uint8_t key[40] = {};
	ovx_eth_rss_conf get{key, 39, 0};
	EXPECT_EQ(ixgbe_dev_rss_hash_conf_get(dev_, &get), -EINVAL);
	// A length of 0 is accepted with a key pointer: 40 bytes are written and the length comes back
	// as 40, so the caller's buffer must hold that many.
	get.rss_key_len = 0;
	ASSERT_EQ(ixgbe_dev_rss_hash_conf_get(dev_, &get), 0);
	EXPECT_EQ(get.rss_key_len, 40);
	EXPECT_EQ(memcmp(key, ovx::ethdev::default_rss_key, 40), 0);
	EXPECT_EQ(get.rss_hf, OVX_ETH_RSS_IPV4 | OVX_ETH_RSS_NONFRAG_IPV4_TCP);
	// Without a key buffer the call still reports the hash functions.
	ovx_eth_rss_conf nokey{nullptr, 0, 0};
	ASSERT_EQ(ixgbe_dev_rss_hash_conf_get(dev_, &nokey), 0);
	EXPECT_EQ(nokey.rss_hf, OVX_ETH_RSS_IPV4 | OVX_ETH_RSS_NONFRAG_IPV4_TCP);

	/* Update: a key shorter than 40 bytes is refused; RSS cannot be switched off. */
	uint8_t short_key[16] = {1};
	ovx_eth_rss_conf upd{short_key, 16, OVX_ETH_RSS_IPV6};
	EXPECT_EQ(ixgbe_dev_rss_hash_update(dev_, &upd), -EINVAL);
	// The refused update left the first key word as it was, so the length is checked before a
	// register is written.
	EXPECT_EQ(reg(m::RSSRK0), uint32_t(0xDA565A6D));
	ovx_eth_rss_conf off{nullptr, 0, 0};
	EXPECT_EQ(ixgbe_dev_rss_hash_update(dev_, &off), -EINVAL);
	// A null key keeps the key in force. The functions are replaced and not added to: MRQC below
	// holds the IPv6 bit and neither of the IPv4 ones.
	ovx_eth_rss_conf v6{nullptr, 0, OVX_ETH_RSS_IPV6};
	EXPECT_EQ(ixgbe_dev_rss_hash_update(dev_, &v6), 0);
	EXPECT_EQ(reg(m::MRQC), 0x1u | 0x00100000);

	/* A configured key shorter than 40 bytes fails the receive set-up. */
	conf_.rx_adv_conf.rss_conf = {short_key, 16, OVX_ETH_RSS_IPV4};
	configure(3, 1);
	EXPECT_EQ(ixgbe_dev_rx_init(dev_), -EINVAL);
}

TEST_F(IxgbeQueues, RssOffStaysOff)
{
	conf_.rxmode.mq_mode = OVX_ETH_MQ_RX_RSS;
	// Pretends that RSS was left on by earlier use. No hash functions are configured in this test,
	// so the receive set-up has to clear the enable bit itself.
	regs().set(m::MRQC, 0x1 | 0x00020000);
	configure(2, 1);
	for (uint16_t q = 0; q < 2; q++)
		ASSERT_EQ(rx_setup(q, 128, rxconf(32)), 0);
	ASSERT_EQ(ixgbe_dev_rx_init(dev_), 0);
	EXPECT_EQ(reg(m::MRQC) & m::MRQC_RSSEN, 0u);
	// An update cannot switch RSS on once the set-up left it off; asking for no functions agrees
	// with that state and succeeds.
	ovx_eth_rss_conf on{nullptr, 0, OVX_ETH_RSS_IPV4};
	EXPECT_EQ(ixgbe_dev_rss_hash_update(dev_, &on), -EINVAL);
	ovx_eth_rss_conf none{nullptr, 0, 0};
	EXPECT_EQ(ixgbe_dev_rss_hash_update(dev_, &none), 0);
	// Starts with all bits set, so the 0 below shows that the call wrote the field.
	ovx_eth_rss_conf get{nullptr, 0, ~0ull};
	ASSERT_EQ(ixgbe_dev_rss_hash_conf_get(dev_, &get), 0);
	EXPECT_EQ(get.rss_hf, 0u);
}

TEST_F(IxgbeQueues, ReceiveBuffersCrcJumboAndScatter)
{
	// Scatter starts when the frame and two 4-byte VLAN tags exceed the buffer: 2040 + 8 = 2048
	// still fits, 2048 + 8 = 2056 does not.
	struct Row {
		uint32_t max_len;
		bool jumbo, scattered;
	} rows[] = {{1518, false, false}, {2040, true, false}, {2048, true, true}};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.max_len);
		conf_.rxmode.jumbo_frame = r.jumbo;
		conf_.rxmode.max_rx_pkt_len = r.max_len;
		configure(2, 1);
		// Cleared by hand so that the value checked below comes from this row's
		// ixgbe_dev_rx_init().
		dev_->data->scattered_rx = 0;
		ASSERT_EQ(rx_setup(0, 128, rxconf(32, 1)), 0);
		ASSERT_EQ(rx_setup(1, 128, rxconf(32, 0)), 0);
		ASSERT_EQ(ixgbe_dev_rx_init(dev_), 0);
		// The 2 is the buffer size in KB. Queue 0 asked for drop and queue 1, whose registers lie
		// 0x40 further on, did not, so the drop bit must follow the queue.
		EXPECT_EQ(reg(m::RX_BANK0 + m::Q_SRRCTL), m::SRRCTL_DESCTYPE_ONEBUF | m::SRRCTL_DROP_EN | 2u);
		EXPECT_EQ(reg(m::RX_BANK0 + 0x40 + m::Q_SRRCTL), m::SRRCTL_DESCTYPE_ONEBUF | 2u);
		EXPECT_EQ(dev_->data->scattered_rx, r.scattered);
		EXPECT_EQ(bool(reg(m::HLREG0) & m::HLREG0_JUMBOEN), r.jumbo);
		if (r.jumbo) {
			EXPECT_EQ(reg(m::MHADD) >> 16, r.max_len);
		}
		EXPECT_TRUE(reg(m::HLREG0) & m::HLREG0_RXCRCSTRP);
		EXPECT_TRUE(reg(m::RDRXCTL) & m::RDRXCTL_CRCSTRIP);
		EXPECT_TRUE(reg(m::RXCSUM) & m::RXCSUM_PCSD);
		// The ring length is in bytes, 128 descriptors of 16 bytes, and the ring's bus address is
		// split over a low and a high register.
		EXPECT_EQ(reg(m::RX_BANK0 + 0x40 + m::Q_RDLEN), 128u * 16);
		EXPECT_EQ(uint64_t(reg(m::RX_BANK0 + 0x40 + m::Q_RDBAH)) << 32 | reg(m::RX_BANK0 + 0x40 + m::Q_RDBAL),
			  rxq(1)->rx_ring_iova);
	}
}

TEST_F(IxgbeQueues, CoalescingSetUp)
{
	conf_.rxmode.enable_lro = 1;
	configure(2, 1);
	for (uint16_t q = 0; q < 2; q++)
		ASSERT_EQ(rx_setup(q, 128, rxconf(32)), 0);
	LogCapture log;
	ASSERT_EQ(ixgbe_dev_rx_init(dev_), 0);
	for (unsigned q = 0; q < 2; q++) {
		// 0xD is the enable bit plus 3 in bits 2 and 3, the code for up to 16 descriptors per
		// coalesced packet. A 64 KB packet would need more 2048-byte buffers than that, so the
		// highest setting applies.
		EXPECT_EQ(reg(m::RX_BANK0 + 0x40 * q + m::Q_RSC_CTL), 0xDu) << q;
		EXPECT_TRUE(reg(m::PSRTYPE0 + 4 * q) & m::PSRTYPE_RSC) << q;
		// Coalescing needs a header size even though headers are not split; 2 in this field stands
		// for 128 bytes, in units of 64.
		EXPECT_EQ(reg(m::RX_BANK0 + 0x40 * q + m::Q_SRRCTL) & 0x3F00, 0x200u) << q;
	}
	EXPECT_TRUE(reg(m::RDRXCTL) & m::RDRXCTL_RSCACKC);
	// These are the bits that disable coalescing and the NFS filters, so they must be clear.
	EXPECT_EQ(reg(m::RFCTL) & 0xE0, 0u);
	EXPECT_EQ(dev_->data->lro, 1);
	EXPECT_TRUE(log.has("PMD: ixgbe_set_rsc(): enabling LRO mode\n"));

	// Each row breaks one condition and keeps the other, so the message names the cause: no CRC
	// stripping on a capable port, then stripping on a port that lacks the capability.
	struct Row {
		bool capable, strip;
		std::string msg;
	} refused[] = {
		{true, false, "PMD: ixgbe_set_rsc(): LRO can't be enabled when HW CRC is disabled\n"},
		{false, true, "PMD: ixgbe_set_rsc(): LRO is requested on HW that doesn't support it\n"},
	};
	for (const Row &r : refused) {
		g_lro_capable = r.capable;
		conf_.rxmode.hw_strip_crc = r.strip;
		configure(2, 1);
		EXPECT_EQ(ixgbe_dev_rx_init(dev_), -EINVAL);
		EXPECT_TRUE(log.has(r.msg)) << log.text();
	}
}

TEST_F(IxgbeQueues, SriovLayouts)
{
	// Layout errors are logged and not returned: the last three rows also expect 0 from
	// ixgbe_dev_rx_init(), so the registers and the log are what tell them apart.
	struct Row {
		uint8_t pools;
		ovx_eth_rx_mq_mode mode;
		// MTQC is put together from bits: 0x2 for virtualisation with 0x8 for 32 pools gives 0xA,
		// and with 0x4 for 64 pools gives 0x6. A pool count that is not supported leaves 0.
		uint32_t mtqc, mrqc_low;
		std::string msg;
	} rows[] = {
		{16, OVX_ETH_MQ_RX_NONE, 0xF, 0xC, ""},
		{32, OVX_ETH_MQ_RX_NONE, 0xA, 0xD, ""},
		{64, OVX_ETH_MQ_RX_RSS, 0x6, 0xB, ""},
		{8, OVX_ETH_MQ_RX_NONE, 0x0, 0x0, "PMD: ixgbe_dev_mq_tx_configure(): invalid pool number in IOV mode\n"},
		{16, OVX_ETH_MQ_RX_RSS, 0xF, 0x1, "PMD: ixgbe_config_vf_rss(): Invalid pool number in IOV mode with VMDQ RSS\n"},
		{32, OVX_ETH_MQ_RX_VMDQ_DCB_RSS, 0xA, 0x0,
		 "PMD: ixgbe_dev_mq_rx_configure(): Could not support DCB/RSS with VMDq & SRIOV\n"},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(std::to_string(r.pools) + " pools, mode " + std::to_string(r.mode));
		conf_.rxmode.mq_mode = r.mode;
		conf_.rx_adv_conf.rss_conf.rss_hf = OVX_ETH_RSS_IPV4;
		configure(1, 1);
		// Cleared so that a layout left by the previous row cannot satisfy this one.
		regs().set(m::MRQC, 0);
		// The 128 queues are shared out evenly: 16 pools get 8 each, 32 get 4 and 64 get 2.
		dev_->data->sriov = {r.pools, uint8_t(128 / r.pools), 0, 0};
		ASSERT_EQ(rx_setup(0, 128, rxconf(32)), 0);
		ASSERT_EQ(tx_setup(0, 128, txconf(0, 0)), 0);
		LogCapture log;
		ixgbe_dev_tx_init(dev_);
		ASSERT_EQ(ixgbe_dev_rx_init(dev_), 0);
		EXPECT_EQ(reg(m::MTQC), r.mtqc);
		EXPECT_EQ(reg(m::MRQC) & 0xF, r.mrqc_low);
		// The transmit arbiter is held off while MTQC changes and must be released on the invalid
		// pool count as well.
		EXPECT_EQ(reg(m::RTTDCS) & m::RTTDCS_ARBDIS, 0u) << "the arbiter is back on";
		if (!r.msg.empty()) {
			EXPECT_TRUE(log.has(r.msg)) << log.text();
		}
	}
	dev_->data->sriov = {};
}

TEST_F(IxgbeQueues, VmdqOnlyLayout)
{
	conf_.rxmode.mq_mode = OVX_ETH_MQ_RX_VMDQ_ONLY;
	ovx_eth_vmdq_rx_conf &v = conf_.rx_adv_conf.vmdq_rx_conf;
	v.nb_queue_pools = OVX_ETH_64_POOLS;
	v.enable_default_pool = 1;
	v.default_pool = 5;
	v.enable_loop_back = 1;
	v.rx_mode = 0x1B;
	v.nb_pool_maps = 2;
	// One map uses pools 0 and 1, in the low bitmap word, the other pool 40, in the high word. The
	// tag 0x1201 has bits above the 12-bit VLAN ID, so 0x201 is what the filter must hold.
	v.pool_map[0] = {100, 0x3};
	v.pool_map[1] = {0x1201, 1ull << 40};
	configure(2, 1);
	for (uint16_t q = 0; q < 2; q++)
		ASSERT_EQ(rx_setup(q, 128, rxconf(32)), 0);
	ASSERT_EQ(ixgbe_dev_rx_init(dev_), 0);
	EXPECT_EQ(reg(m::MRQC), 0x8u);
	// Bit 0 enables the pools, bit 30 replication, and the default pool 5 sits from bit 7 up.
	EXPECT_EQ(reg(m::VT_CTL), 0x40000001u | 5u << 7);
	// The mode flags have the order of the register's bits from 24 up, so 0x1B lands as 0x1B000000
	// in all 64 pools.
	for (unsigned p = 0; p < 64; p++)
		ASSERT_EQ(reg(m::VMOLR0 + 4 * p), 0x1Bu << 24) << p;
	EXPECT_TRUE(reg(m::VLNCTRL) & m::VLNCTRL_VFE);
	// The port-wide VLAN table lets every VLAN through; the choice of pool is left to the VLVF
	// filters below.
	for (unsigned i = 0; i < 128; i++)
		ASSERT_EQ(reg(m::VFTA0 + 4 * i), 0xFFFFFFFFu) << i;
	EXPECT_EQ(reg(m::PFVFRE0), 0xFFFFFFFFu);
	EXPECT_EQ(reg(m::PFVFRE0 + 4), 0xFFFFFFFFu);
	EXPECT_EQ(reg(m::MPSAR0), 0xFFFFFFFFu);
	EXPECT_EQ(reg(m::MPSAR0 + 4), 0xFFFFFFFFu);
	EXPECT_EQ(reg(m::VLVF0), 0x80000000u | 100);
	EXPECT_EQ(reg(m::VLVF0 + 4), 0x80000000u | 0x201);
	EXPECT_EQ(reg(m::VLVFB0), 0x3u);
	// Each filter has two bitmap words. Pool 40 of filter 1 is bit 40 - 32 = 8 of word 1 * 2 + 1 =
	// 3.
	EXPECT_EQ(reg(m::VLVFB0 + 4 * 3), 1u << 8);
	EXPECT_EQ(reg(m::PFDTXGSWC), 1u);
	EXPECT_EQ(reg(m::PFVMTXSW0), 0xFFFFFFFFu);
	EXPECT_EQ(reg(m::PFVMTXSW0 + 4), 0xFFFFFFFFu);

	/* Without a default pool the pool-less frames are dropped. */
	v.enable_default_pool = 0;
	configure(2, 1);
	ASSERT_EQ(ixgbe_dev_rx_init(dev_), 0);
	// Bit 29 is new and drops frames that match no pool. The pool field is 0 although default_pool
	// is still 5, as that value counts only with the default pool enabled.
	EXPECT_EQ(reg(m::VT_CTL), 0x60000001u);

	/* More maps than the configuration and the filter table hold: the 65th
	 * filter would be the first word of the pool bitmap. */
	v.nb_pool_maps = 65;
	// Map 0 now names pool 40 alone, so its low bitmap word stays 0 and anything found there would
	// come from a 65th filter. Its bit is expected in the high word, again as bit 8.
	v.pool_map[0] = {100, 1ull << 40};
	regs().set(m::VLVFB0, 0);
	configure(2, 1);
	ASSERT_EQ(ixgbe_dev_rx_init(dev_), 0);
	EXPECT_EQ(reg(m::VLVFB0), 0u);
	EXPECT_EQ(reg(m::VLVFB0 + 4), 1u << 8);
}

TEST_F(IxgbeQueues, EnablingAndLoopBack)
{
	conf_.lpbk_mode = 1;
	configure(1, 2);
	ASSERT_EQ(rx_setup(0, 128, rxconf(32)), 0);
	// tx_rs_thresh is 1 because a write-back threshold other than 0 is refused with a larger
	// value.
	ovx_eth_txconf c = txconf(1, 0, 4);
	c.pthresh = 0x8A; /* 7 bits kept */
	c.hthresh = 4;
	ASSERT_EQ(tx_setup(0, 128, c), 0);
	c.tx_deferred_start = 1;
	ASSERT_EQ(tx_setup(1, 128, c), 0);
	ixgbe_dev_tx_init(dev_);
	ASSERT_EQ(ixgbe_dev_rx_init(dev_), 0);
	/* The other function holds the MAC-register semaphore bit: loop-back,
	 * which did not take it (no link firmware), must not give it back. */
	card().function(1).regs().write(m::SW_FW_SYNC, 0x8, 4);
	// Forgets the writes made by the reset in SetUp, so that front() below is the first one made
	// by loop-back.
	card().function(0).autoc_writes.clear();
	EXPECT_EQ(reg(m::HLREG0) & (m::HLREG0_TXCRCEN | m::HLREG0_TXPADEN | m::HLREG0_LPBK),
		  m::HLREG0_TXCRCEN | m::HLREG0_TXPADEN | m::HLREG0_LPBK);
	ASSERT_EQ(ixgbe_dev_rxtx_start(dev_), 0);
	// Prefetch, host and write-back thresholds sit at bits 0, 8 and 16. 0x8A loses its top bit and
	// becomes 0x0A. The deferred queue gets the same thresholds without the enable bit.
	EXPECT_EQ(reg(m::TX_BANK + m::Q_TXDCTL), m::XDCTL_ENABLE | 0x0A | 4u << 8 | 4u << 16);
	EXPECT_EQ(reg(m::TX_BANK + 0x40 + m::Q_TXDCTL), 0x0Au | 4u << 8 | 4u << 16) << "deferred: not started";
	EXPECT_TRUE(reg(m::DMATXCTL) & m::DMATXCTL_TE);
	EXPECT_TRUE(reg(m::RXCTRL) & 1u);
	ASSERT_FALSE(card().function(0).autoc_writes.empty());
	// 0x2000 selects 10 Gb/s without autonegotiation and bit 0 forces the link up.
	EXPECT_EQ(card().function(0).autoc_writes.front(), 0x2001u);
	EXPECT_EQ(reg(m::AUTOC) & ~m::AUTOC_AN_RESTART, 0x2001u) << "after the pipeline restart";
	EXPECT_EQ(dev_->data->tx_queue_state[1], OVX_ETH_QUEUE_STATE_STOPPED);
	EXPECT_EQ(card().sw_fw_sync(), 0x8u);
	// Function 1 lets go of the semaphore again, since the card is shared with the tests that
	// follow.
	card().function(1).regs().write(m::SW_FW_SYNC, 0, 4);
	ixgbe_dev_clear_queues(dev_);
}

/* The virtual function's units, on the same register file: its queue
 * registers by queue index, its own transmit bank at 0x2000. */
TEST_F(IxgbeQueues, VirtualFunctionUnits)
{
	ixgbe_hw *hw = hw_of(dev_);
	// Changed after SetUp has reset the card as a physical function. From here the queue set-up
	// picks the virtual function's register offsets by this type.
	hw->mac.type = IXGBE_MAC_82599_VF;
	hw->mac.max_rx_queues = 4;
	LogCapture log;
	configure(3, 1);
	// Two limits are tried: 3 queues are within the 4 allowed but no power of two, and below 2
	// queues are a power of two but more than the 1 allowed.
	EXPECT_EQ(ixgbevf_dev_rx_init(dev_), -1);
	EXPECT_TRUE(log.has("PMD: ixgbevf_dev_rx_init(): The number of Rx queue invalid, it should be power of 2\n"));
	hw->mac.max_rx_queues = 1;
	configure(2, 1);
	EXPECT_EQ(ixgbevf_dev_rx_init(dev_), -1);
	EXPECT_TRUE(log.has("it should be equal to or less than 1\n")) << log.text();

	hw->mac.max_rx_queues = 4;
	conf_.rxmode.enable_scatter = 1;
	configure(2, 1);
	for (uint16_t q = 0; q < 2; q++)
		ASSERT_EQ(rx_setup(q, 64, rxconf(32, q)), 0);
	ASSERT_EQ(tx_setup(0, 64, txconf(16, 16)), 0);
	// A queue's registers are 0x40 apart, so queue 1's receive tail is at 0x1018 + 0x40, while
	// transmit queue 0 has its tail at 0x2018.
	EXPECT_EQ(reinterpret_cast<volatile uint8_t *>(rxq(1)->rdt_reg), hw->reg_base + 0x1018 + 0x40);
	EXPECT_EQ(reinterpret_cast<volatile uint8_t *>(txq(0)->tdt_reg), hw->reg_base + 0x2018);
	ASSERT_EQ(ixgbevf_dev_rx_init(dev_), 0);
	EXPECT_TRUE(log.has("PMD: ixgbevf_dev_rx_init(): forcing scatter mode\n"));
	EXPECT_EQ(dev_->data->scattered_rx, 1);
	// The field from bit 29 up takes half the queue count: 2 / 2 = 1.
	EXPECT_EQ(reg(0x300), 1u << 29) << "one RSS queue per pool bit for two queues";
	EXPECT_EQ(reg(0x1014 + 0x40), m::SRRCTL_DESCTYPE_ONEBUF | m::SRRCTL_DROP_EN | 2u);
	EXPECT_EQ(reg(0x1008), 64u * 16);
	ixgbevf_dev_tx_init(dev_);
	EXPECT_EQ(reg(0x2008), 64u * 16);
	EXPECT_EQ(uint64_t(reg(0x2004)) << 32 | reg(0x2000), txq(0)->tx_ring_iova);

	card().knobs.queue_enable_reads = -1; /* the receive queue's enable never shows */
	// This start returns nothing, so a timeout can be seen only in the log.
	ixgbevf_dev_rxtx_start(dev_);
	EXPECT_TRUE(log.has("PMD: ixgbevf_dev_rxtx_start(): Could not enable Rx Queue 0\n")) << log.text();
	EXPECT_FALSE(log.has("Could not enable Tx Queue"));
	EXPECT_TRUE(reg(0x2028) & m::XDCTL_ENABLE);
	// Both tails are at the last of 64 descriptors, so a timeout on queue 0 does not keep queue 1
	// from starting.
	EXPECT_EQ(reg(0x1018), 63u);
	EXPECT_EQ(reg(0x1018 + 0x40), 63u);
	ixgbe_dev_clear_queues(dev_);
}

TEST(IxgbeRssPlacement, RegistersByMacType)
{
	// Four table entries share a register: entry 127 is in register 31 and entry 5 in register 1.
	// On the 512-entry X550EM types, entries from 128 on are in a second bank at 0xEE80, so entry
	// 511 gives (511 - 128) / 4 = 95. Key word 3 is 12 bytes past the first.
	struct Row {
		uint32_t type;
		uint32_t size;
		uint16_t entry;
		uint32_t reta, mrqc, rssrk3;
		bool update;
	} rows[] = {
		{IXGBE_MAC_82599, 128, 127, 0x5C00 + 4 * 31, 0x5818, 0x5C8C, true},
		{IXGBE_MAC_82599_VF, 128, 5, 0x5C04, 0x5818, 0x5C8C, false},
		{IXGBE_MAC_X540_VF, 128, 5, 0x5C04, 0x5818, 0x5C8C, false},
		{IXGBE_MAC_X550, 512, 127, 0x5C00 + 4 * 31, 0x5818, 0x5C8C, true},
		{IXGBE_MAC_X550EM_A, 512, 128, 0xEE80, 0x5818, 0x5C8C, true},
		{IXGBE_MAC_X550EM_X, 512, 511, 0xEE80 + 4 * 95, 0x5818, 0x5C8C, true},
		{IXGBE_MAC_X550_VF, 64, 63, 0x3200 + 4 * 15, 0x3000, 0x310C, true},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.type);
		EXPECT_EQ(ixgbe_reta_size_get(r.type), r.size);
		EXPECT_EQ(ixgbe_reta_reg_get(r.type, r.entry), r.reta);
		EXPECT_EQ(ixgbe_mrqc_reg_get(r.type), r.mrqc);
		EXPECT_EQ(ixgbe_rssrk_reg_get(r.type, 3), r.rssrk3);
		EXPECT_EQ(ixgbe_rss_update_sp(r.type), r.update);
	}
	// Only the five known mode bits of 0xFF are taken over, at bits 24 to 28, and the second
	// argument's bits are kept: 0x1F000000 | 0x5.
	EXPECT_EQ(ixgbe_convert_vm_rx_mask_to_val(0xFF, 0x5), 0x1F000005u);
}

} // namespace

/* ---- on a port the driver probed and started --------------------------------------- */

class IxgbeStartedQueues : public testing::Test {
protected:
	// This port belongs to the driver that probed the SFP+ card and outlives the test. Nothing is
	// allocated here; the port is looked up by PCI address, configured, and then driven through
	// the public calls.
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_NE(g_world, nullptr);
		ASSERT_TRUE(g_world->up) << g_world->why;
		clock_ = std::make_unique<ovx::model::VirtualClock>();
		ASSERT_EQ(ovx_eth_dev_get_port_by_name("0000:32:00.0", &port_), 0) << "probed by the port driver";
		conf_.rxmode.hw_strip_crc = 1;
		conf_.rxmode.max_rx_pkt_len = 1518;
		ASSERT_EQ(ovx_eth_dev_configure(port_, 1, 1, &conf_), 0);
	}
	void TearDown() override
	{
		if (g_world == nullptr || !g_world->up)
			return;
		// Runs also after a test that stopped the port itself. It comes before the clock is
		// dropped because stopping waits for the queues, and the knob is put back here since SetUp
		// does not touch it.
		ovx_eth_dev_stop(port_);
		g_world->sfp->knobs.queue_enable_reads = 0;
		clock_.reset();
	}
	// Uses EXPECT because an ASSERT cannot be used in a function that returns a value.
	int start(ovx_mempool *mp, uint16_t nb_rx = 128)
	{
		// A ring of 32 needs a free threshold below 31, so 32 would be refused there and 16 is
		// used.
		ovx_eth_rxconf rc = rxconf(nb_rx >= 64 ? 32 : 16);
		ovx_eth_txconf tc = txconf(0, 0);
		EXPECT_EQ(ovx_eth_rx_queue_setup(port_, 0, nb_rx, 0, &rc, mp), 0);
		EXPECT_EQ(ovx_eth_tx_queue_setup(port_, 0, 128, 0, &tc), 0);
		return ovx_eth_dev_start(port_);
	}
	uint32_t reg(uint32_t off) { return g_world->sfp->function(0).regs().get(off); }
	ixgbe_rx_queue *rxq() { return static_cast<ixgbe_rx_queue *>(ovx_eth_devices[port_].data->rx_queues[0]); }

	std::unique_ptr<ovx::model::VirtualClock> clock_;
	uint16_t port_ = 0;
	ovx_eth_conf conf_{};
};

TEST_F(IxgbeStartedQueues, StartFillsTheRingsAndHandshakes)
{
	g_world->sfp->knobs.queue_enable_reads = 2;
	const unsigned avail = ovx_mempool_avail_count(g_world->pool);
	LogCapture log;
	ASSERT_EQ(start(g_world->pool), 0) << log.text();
	EXPECT_EQ(ovx_mempool_avail_count(g_world->pool), avail - 128);
	for (unsigned i = 0; i < 128; i++)
		ASSERT_EQ(rxq()->rx_ring[i].read.pkt_addr, rxq()->sw_ring[i].mbuf->buf_iova + 128) << i;
	EXPECT_TRUE(reg(m::RX_BANK0 + m::Q_RXDCTL) & m::XDCTL_ENABLE);
	EXPECT_TRUE(reg(m::TX_BANK + m::Q_TXDCTL) & m::XDCTL_ENABLE);
	EXPECT_EQ(reg(m::RX_BANK0 + m::Q_RDT), 127u);
	EXPECT_EQ(reg(m::RX_BANK0 + m::Q_RDLEN), 128u * 16);
	EXPECT_TRUE(reg(m::RXCTRL) & 1u) << "receive DMA on";
	EXPECT_FALSE(log.has("Could not enable"));

	/* A transmit queue whose head never reaches its tail is logged and stopped. */
	g_world->sfp->function(0).regs().set(m::TX_BANK + m::Q_TDT, 9);
	const uint64_t t0 = clock_->now_us();
	ASSERT_EQ(ovx_eth_dev_tx_queue_stop(port_, 0), 0);
	EXPECT_GE(clock_->now_us() - t0, 1000u);
	EXPECT_TRUE(log.has("PMD: ixgbe_dev_tx_queue_stop(): Tx Queue 0 is not empty when stopping.\n")) << log.text();
	EXPECT_FALSE(reg(m::TX_BANK + m::Q_TXDCTL) & m::XDCTL_ENABLE);

	// The port is stopped with its transmit queue already stopped, and still has to return all 128
	// receive buffers.
	ovx_eth_dev_stop(port_);
	EXPECT_EQ(ovx_mempool_avail_count(g_world->pool), avail) << "stop gave the buffers back";
}

TEST_F(IxgbeStartedQueues, AnEnableThatNeverComesAndAnEmptyPool)
{
	g_world->sfp->knobs.queue_enable_reads = -1;
	LogCapture log;
	ASSERT_EQ(start(g_world->pool), 0) << "the start goes on";
	EXPECT_TRUE(log.has("PMD: ixgbe_dev_rx_queue_start(): Could not enable Rx Queue 0\n")) << log.text();
	EXPECT_TRUE(log.has("PMD: ixgbe_dev_tx_queue_start(): Could not enable Tx Queue 0\n")) << log.text();
	EXPECT_EQ(reg(m::RX_BANK0 + m::Q_RDT), 127u);
	// The port has to be stopped before it can be configured again, and the knob goes back so that
	// the next start can fail only for lack of buffers.
	ovx_eth_dev_stop(port_);
	g_world->sfp->knobs.queue_enable_reads = 0;

	ASSERT_EQ(ovx_eth_dev_configure(port_, 1, 1, &conf_), 0);
	EXPECT_LT(start(g_world->small, 32), 0);
	EXPECT_TRUE(log.has("PMD: ixgbe_dev_rx_queue_start(): Could not alloc mbuf for queue:0\n")) << log.text();
	// A failed port start gives back the 16 buffers it had placed, unlike a failed start of a
	// single queue, which leaves them in the ring until the queues are cleared.
	EXPECT_EQ(ovx_mempool_avail_count(g_world->small), 16u) << "the failed start cleared the queues";
	EXPECT_EQ(ovx_eth_devices[port_].data->dev_started, 0);
}
