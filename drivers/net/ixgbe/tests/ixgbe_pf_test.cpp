/*
 * The 10 GbE PF host on the 82599 mailbox model, in virtual time, with a
 * port of its own (no PCI scan, no hugepages): the pool layout and the
 * start registers, the reset handshake and the requests from the VF layer
 * (a live pair: the PF host answers from a timer of the virtual clock),
 * every request word and the application's answers from a scripted VF,
 * function-level resets, bare NACKs before the handshake, and a heap with
 * no room for the VF records.
 */
#include <string.h>

#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ixgbe_ethdev.h"
#include "../ixgbe_pf.h"
#include "../ixgbe_stats.h"
#include "../ixgbe_stubs.h"
#include "ixgbe_api.h"
#include "ixgbe_mbx.h"
#include "ixgbe_mbx_model.h"
#include "ixgbe_port_regs.h"
#include "ixgbe_vf.h"
#include "log_capture.h"
#include "model_clock.h"
#include "ovx_bus_pci.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_malloc.h"
#include "ovx_pmd_ixgbe.h"
#include "ovx_test_env.h"

namespace {

using namespace ovx::ixgbe;
using ovx::model::IxgbeMailboxPair;
using ovx::model::VirtualClock;
namespace m = ovx::model::x82599;
using Words = std::vector<u32>;

// Runs the PF side of SR-IOV against a register and mailbox model and checks both ends: the
// registers the PF host writes and the answers a VF gets. The ports and PCI devices declared here
// are set up once by Runtime and shared, so make() clears the PF's private data and configuration
// before it builds a new mailbox pair. Requests arrive in two ways: send() writes one raw message
// and runs the host once, while serve() re-arms itself on the virtual clock and answers the VF
// layer during its waits. listen() records the host's events and supplies the application's answer
// from answer_. The last test repeats the exchange on two threads in real time.
ovx_eth_dev *g_port, *g_vf_port, *g_igb_port;
ovx_pci_device g_pci, g_vf_pci, g_igb_pci;
ovx_intr_handle g_intr;
// The driver is what tells the three ports apart: the application functions accept the first and
// return -ENOTSUP for the other two.
ovx_driver g_pf_drv = {{}, "net_ixgbe", nullptr}, g_vf_drv = {{}, "net_ixgbe_vf", nullptr},
	   g_igb_drv = {{}, "net_e1000_igb", nullptr};

// Made once because the runtime is initialised once per process; nothing here is redone between
// tests.
class Runtime : public testing::Environment {
public:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		// Needs no hugepages. The heap is small enough for NoRoomForTheVfRecordsLeavesSriovOff to
		// fill it completely.
		args.no_huge().mem_mb(64);
		ASSERT_GE(args.init(), 0);
		g_port = ovx_eth_dev_allocate("ixgbe_pf_test");
		ASSERT_NE(g_port, nullptr);
		// Allocated once; make() clears this memory in place and does not replace it.
		g_port->data->dev_private = ovx_zmalloc("ixgbe pf test", sizeof(ixgbe_adapter), 64);
		ASSERT_NE(g_port->data->dev_private, nullptr);
		// The host finds its VF count in the PCI device that contains this one, which is why tests
		// set g_pci.max_vfs.
		g_port->device = &g_pci.device;
		g_port->intr_handle = &g_intr;
		g_pci.device.driver = &g_pf_drv;
		/* Ports of the two drivers the functions refuse. */
		g_vf_port = ovx_eth_dev_allocate("ixgbe_pf_test_vf");
		g_igb_port = ovx_eth_dev_allocate("ixgbe_pf_test_igb");
		ASSERT_TRUE(g_vf_port != nullptr && g_igb_port != nullptr);
		g_vf_pci.device.driver = &g_vf_drv;
		g_igb_pci.device.driver = &g_igb_drv;
		g_vf_port->device = &g_vf_pci.device;
		g_igb_port->device = &g_igb_pci.device;
		g_vf_port->data->dev_private = ovx_zmalloc("ixgbe vf test", sizeof(ixgbe_adapter), 64);
		// 128 entries, the same as the rar_count the VF tests set.
		g_vf_port->data->mac_addrs =
			static_cast<ovx_ether_addr *>(ovx_zmalloc("ixgbe vf test", 128 * sizeof(ovx_ether_addr), 0));
		ASSERT_TRUE(g_vf_port->data->dev_private != nullptr && g_vf_port->data->mac_addrs != nullptr);
	}
};
// gtest takes ownership of the environment and deletes it at the end of the run.
testing::Environment *const g_env = testing::AddGlobalTestEnvironment(new Runtime);

// A locally administered unicast address. make() installs it in receive address entry 0, and a VF
// that asks for it must be refused.
const u8 PF_ADDR[6] = {0x02, 0x1b, 0x21, 0x00, 0x00, 0x10};

/* The PF port on the mailbox model with `vfs` VFs, set up and started as far
 * as the host goes; VF v's layer in vf[v]. */
class IxgbePfHost : public testing::Test {
protected:
	// Called by the tests and not from a common SetUp, since the VF count and MAC type differ. An
	// ASSERT that fails in here returns from make() alone; the calling test goes on.
	void make(unsigned vfs, ixgbe_mac_type type = IXGBE_MAC_82599)
	{
		pair_ = std::make_unique<IxgbeMailboxPair>(vfs);
		ad_ = adapter_of(g_port);
		memset(ad_, 0, sizeof(*ad_));
		memset(&g_port->data->conf, 0, sizeof(g_port->data->conf));
		g_port->data->conf.txmode.mq_mode = ovx_eth_tx_mq_mode(3);
		// Has to be set before ixgbe_pf_host_init, which sizes the VF records and the pool layout
		// by it.
		g_pci.max_vfs = uint16_t(vfs);
		hw_ = &ad_->hw;
		hw_->reg_base = pair_->pf_view();
		hw_->vendor_id = 0x8086;
		hw_->device_id = 0x10FB;
		ASSERT_EQ(ixgbe_init_shared_code(hw_), 0);
		// With 128 receive address entries VF v owns entry 127 - v, so VF 0 has 127 and VF 1 has
		// 126; the tests look there.
		hw_->mac.rar_count = 128;
		hw_->mac.mc_table_size = 128;
		hw_->mac.vlan_table_size = 128;
		// Replaced after ixgbe_init_shared_code has chosen the operations for device 0x10FB. An
		// X540 test thus keeps those operations and changes what depends on mac.type.
		hw_->mac.type = type;
		ASSERT_EQ(ixgbe_pf_host_init(g_port), 0);
		ASSERT_EQ(ixgbe_set_rar(hw_, 0, const_cast<u8 *>(PF_ADDR), 0, 0x80000000), 0);
		// 0x80000 is 512 KB per buffer; PoolLayoutAndStartRegisters expects a flow control
		// threshold 32 below it.
		for (u32 i = 0; i < 8; i++)
			pair_->pf_regs().set(IXGBE_RXPBSIZE(i), 0x80000);
		vf_.assign(vfs, ixgbe_hw{});
		// No more than the first four VFs get a register view and operations. With 40 VFs the
		// others in vf_ stay zeroed and can be driven through send() but not through the VF layer.
		for (unsigned v = 0; v < vfs && v < 4; v++) {
			vf_[v].mac.type = IXGBE_MAC_82599_VF;
			vf_[v].reg_base = pair_->vf_view(v);
			ixgbe_init_ops_vf(&vf_[v]);
			vf_[v].mbx.ops.init_mbx_params(&vf_[v]);
		}
	}
	// Also called by hand between the cases of PoolLayoutAndStartRegisters. ad_ is null when
	// make() did not get far enough, or when a test has already cleaned up.
	void TearDown() override
	{
		// The port outlives the fixture, so a callback left registered would be run with a
		// dangling `this` in the next test.
		if (cb_registered_)
			ovx_eth_dev_callback_unregister(g_port->data->port_id, OVX_ETH_EVENT_VF_MBOX, on_event, this);
		if (ad_ != nullptr)
			ixgbe_pf_host_uninit(g_port);
	}
	/* The PF host answers 100 us after each tick of the virtual clock. */
	void serve()
	{
		ixgbe_pf_mbx_process(g_port);
		// Each run schedules the next, so a test calls serve() once. Without it a request from the
		// VF layer would wait until its timeout, as nobody else runs the host.
		clock_.after(100, [this] { serve(); });
	}
	static int on_event(uint16_t, ovx_eth_event_type, void *arg, void *param)
	{
		auto *self = static_cast<IxgbePfHost *>(arg);
		auto *ev = static_cast<ixgbe_vf_mbx_event *>(param);
		// The copy is taken before retval is changed, so a recorded event holds what the host
		// passed in.
		self->events_.push_back(*ev);
		ev->retval = self->answer_;
		return 0;
	}
	void listen()
	{
		ASSERT_EQ(ovx_eth_dev_callback_register(g_port->data->port_id, OVX_ETH_EVENT_VF_MBOX, on_event, this), 0);
		// Set after the registration succeeded, so TearDown does not unregister a callback that
		// was refused.
		cb_registered_ = true;
	}
	/* VF v's side of one raw message: take the buffer, fill it, raise the
	 * request; then the PF host runs once. The reply, or empty. */
	Words send(unsigned v, Words msg)
	{
		ovx::model::RegFile &r = pair_->vf_regs(v);
		r.write(IXGBE_VFMAILBOX, IXGBE_VFMAILBOX_VFU, 4);
		EXPECT_TRUE(pair_->vf_owns(v));
		// All 16 words are written, zeros past the end of msg, so nothing from an earlier message
		// can be taken for part of this one.
		for (unsigned i = 0; i < 16; i++)
			r.write(IXGBE_VFMBMEM(i), i < msg.size() ? msg[i] : 0, 4);
		r.write(IXGBE_VFMAILBOX, IXGBE_VFMAILBOX_REQ, 4);
		ixgbe_pf_mbx_process(g_port);
		// PFSTS is set when the PF has put a message into the buffer. Without it the words are
		// still the VF's own request, and returning them would look like a reply.
		const u32 ctrl = u32(r.read(IXGBE_VFMAILBOX, 4));
		if (!(ctrl & IXGBE_VFMAILBOX_PFSTS))
			return {};
		Words reply(16);
		for (unsigned i = 0; i < 16; i++)
			reply[i] = pair_->word(v, i);
		return reply;
	}
	/* The reset handshake of VF v from raw words, its reply. */
	Words handshake(unsigned v) { return send(v, {IXGBE_MBX_RESET}); }
	u32 reg(u32 off) { return pair_->pf_regs().get(off); }

	VirtualClock clock_;
	std::unique_ptr<IxgbeMailboxPair> pair_;
	ixgbe_adapter *ad_ = nullptr;
	ixgbe_hw *hw_ = nullptr;
	std::vector<ixgbe_hw> vf_;
	std::vector<ixgbe_vf_mbx_event> events_;
	// PROCEED lets the host judge and carry out a request itself; other values decide the reply
	// for it.
	uint16_t answer_ = IXGBE_VF_MBX_ANSWER_PROCEED;
	bool cb_registered_ = false;
};

TEST_F(IxgbePfHost, PoolLayoutAndStartRegisters)
{
	struct Case {
		unsigned vfs;
		uint8_t pools, qpp;
		uint16_t default_queue;
		u32 en0, en1;
		u32 gcr_code, gpie;
	};
	// The PF needs a pool besides the VFs', and the 128 queues are divided by the pool count. 10
	// VFs need 11 pools, so 16 of 8 queues, and the PF's first queue is 10 * 8 = 80. 15 VFs just
	// fit 16 pools; 16 VFs need 17 and move to 32 pools of 4. The enable words have the bits from
	// the PF's pool upwards: 0xFFFFFFFF << 10 is 0xFFFFFC00, and for 40 VFs the second word starts
	// at bit 8.
	const Case cases[] = {
		{10, 16, 8, 80, 0xFFFFFC00, 0xFFFFFFFF, 1, 0x80004010},
		{15, 16, 8, 120, 0xFFFF8000, 0xFFFFFFFF, 1, 0x80004010},
		{16, 32, 4, 64, 0xFFFF0000, 0xFFFFFFFF, 2, 0x80008010},
		{40, 64, 2, 80, 0x00000000, 0xFFFFFF00, 3, 0x8000C010},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.vfs);
		make(c.vfs);
		const ovx_eth_dev_sriov &s = g_port->data->sriov;
		EXPECT_EQ(s.active, c.pools);
		EXPECT_EQ(s.queues_per_pool, c.qpp);
		EXPECT_EQ(s.default_vmdq_index, c.vfs);
		EXPECT_EQ(s.default_pool_queue_base, c.default_queue);
		for (unsigned v = 0; v < c.vfs; v++) {
			const u8 *a = ad_->vf_table[v].mac_addr;
			EXPECT_EQ(a[0] & 3, 2) << "VF " << v << ": a locally administered unicast address";
		}
		// Looked at before configure: it is the init step that adds the mailbox cause to the
		// enabled interrupts.
		EXPECT_NE(ad_->irq.enabled & IXGBE_EICR_MAILBOX, 0u);
		ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
		EXPECT_EQ(reg(IXGBE_POOL_RX_EN(0)), c.en0);
		EXPECT_EQ(reg(IXGBE_POOL_RX_EN(1)), c.en1);
		EXPECT_EQ(reg(IXGBE_POOL_TX_EN(0)), c.en0);
		EXPECT_EQ(reg(IXGBE_POOL_TX_EN(1)), c.en1);
		// The PF's pool number is the default pool, in the field from bit 7 up: 10 VFs give
		// 0x40000501.
		EXPECT_EQ(reg(IXGBE_VT_CONTROL), 0x40000001u | (c.vfs << 7));
		EXPECT_EQ(reg(IXGBE_PCIE_CONTROL_EXT) & 3, c.gcr_code);
		EXPECT_EQ(reg(IXGBE_GPIE), c.gpie);
		EXPECT_EQ(reg(IXGBE_TX_SWITCH_CTL), 1u);
		EXPECT_EQ(reg(IXGBE_VLNCTRL) & IXGBE_VLNCTRL_VFE, IXGBE_VLNCTRL_VFE);
		EXPECT_EQ(reg(IXGBE_VLAN_TABLE(127)), 0xFFFFFFFFu);
		// Two 32-bit words cover 64 pools. Pool 40 is bit 8 of word 1.
		EXPECT_EQ(reg(IXGBE_MAC_POOL_SEL(0, c.vfs / 32)), 1u << (c.vfs % 32)) << "entry 0 in the PF's pool";
		EXPECT_EQ(reg(IXGBE_FCRTH(3)), 0x80000u - 32);
		// Frees this case's VF records while ad_->vf_table still points at them; the next make()
		// clears the whole adapter.
		TearDown();
	}
	// The last round has already cleaned up, so gtest's own TearDown must not do it again.
	ad_ = nullptr;
}

/* A set-up with the ethertype anti-spoofing slot: it is not the 82599's. */
int g_etype_calls;
void etype_spoof(ixgbe_hw *, bool, int)
{
	g_etype_calls++;
}

TEST_F(IxgbePfHost, FlowControlFilterOnceAcrossStarts)
{
	make(2);
	LogCapture log;
	// Without the anti-spoofing operation the host logs a message, takes no ethertype entry and
	// still starts.
	ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
	EXPECT_NE(log.text().find("PMD: ether type anti-spoofing is not supported."), std::string::npos);
	EXPECT_EQ(ad_->filter_info.etype_used, 0);
	hw_->mac.ops.set_ethertype_anti_spoofing = etype_spoof;
	g_etype_calls = 0;
	ad_->filter_info.etype_used = 1; /* entry 0 is another filter's */
	ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
	// With entry 0 taken the host uses entry 1, so the used mask goes from 1 to 1 | 2 = 3. 0x8808
	// is the ethertype of pause frames.
	EXPECT_EQ(reg(IXGBE_ETQF(1)), 0xA0008808u);
	EXPECT_EQ(ad_->filter_info.etype_used, 3);
	EXPECT_EQ(g_etype_calls, 2) << "one per VF";
	// A second start has to find the existing entry. Taking a new one each time would use up the
	// filter table after a few restarts.
	ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
	EXPECT_NE(log.text().find("A ether type filter entity for flow control already exists!"), std::string::npos);
	EXPECT_EQ(ad_->filter_info.etype_used, 3) << "no second entry";
	EXPECT_EQ(reg(IXGBE_ETQF(2)), 0u);
	g_pci.max_vfs = 0;
	EXPECT_EQ(ixgbe_pf_host_configure(g_port), -1);
	// Put back before TearDown uninitialises a host that was set up for two VFs.
	g_pci.max_vfs = 2;
}

TEST_F(IxgbePfHost, HandshakeAndRequestsFromTheVfLayer)
{
	make(2);
	ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
	listen();
	// Has to run before the first call of the VF layer: its waits advance the virtual clock, and
	// the host answers inside them, so no second thread is needed.
	serve();
	ixgbe_hw &vf = vf_[1];
	ASSERT_EQ(ixgbe_reset_hw_vf(&vf), 0);
	EXPECT_EQ(memcmp(vf.mac.perm_addr, ad_->vf_table[1].mac_addr, 6), 0) << "ACK with the PF's address";
	EXPECT_EQ(vf.mac.perm_addr[0] & 3, 2);
	EXPECT_EQ(ad_->vf_table[1].reset_done, 1u);
	EXPECT_EQ(reg(IXGBE_RAH(126)) & 0x80000000, 0x80000000u) << "entry 127 - v";
	EXPECT_EQ(reg(IXGBE_MAC_POOL_SEL(126, 0)), 1u << 1);
	// Configure leaves the VF pools disabled; a VF's pool opens with its own reset handshake. VF 1
	// has done one, VF 0 has not.
	EXPECT_EQ(reg(IXGBE_POOL_RX_EN(0)) & 0x3, 0x2u) << "VF 1's pool on, VF 0's still off";
	EXPECT_EQ(reg(IXGBE_POOL_TX_EN(0)) & 0x3, 0x2u);
	ASSERT_FALSE(events_.empty());
	EXPECT_EQ(events_.back().msg_type, IXGBE_MBX_RESET);

	LogCapture log;
	// Versions 4 and 1 are both refused and leave the VF free to try again; 3 is then accepted and
	// recorded.
	EXPECT_EQ(ixgbevf_negotiate_api_version(&vf, 4), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(ixgbevf_negotiate_api_version(&vf, 1), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_NE(log.text().find("PMD: Negotiate invalid api version 4 from VF 1"), std::string::npos);
	EXPECT_NE(log.text().find("PMD: Negotiate invalid api version 1 from VF 1"), std::string::npos);
	ASSERT_EQ(ixgbevf_negotiate_api_version(&vf, 3), 0);
	EXPECT_EQ(ad_->vf_table[1].mbx_api, 3);
	// Both start at 9, so a value left unwritten cannot pass for 0. Two VFs and the PF need 3
	// pools, which gives 16 pools of 8 queues, hence the 8 transmit and 8 receive queues.
	unsigned tcs = 9, def = 9;
	ASSERT_EQ(ixgbevf_get_queues(&vf, &tcs, &def), 0);
	EXPECT_EQ(vf.mac.max_tx_queues, 8u);
	EXPECT_EQ(vf.mac.max_rx_queues, 8u);
	EXPECT_EQ(tcs, 0u) << "VMDq only, no VLAN insertion";
	EXPECT_EQ(def, 0u) << "queue 8 of 8 is corrected to 0";

	/* The VF's address, as the VF port makes one, installed in 127 - v with pool v. */
	u8 addr[6] = {0x02, 0x09, 0xC0, 0x01, 0x02, 0x03};
	ASSERT_EQ(ixgbe_set_rar_vf(&vf, 0, addr, 0, 0), 0);
	// The address goes in with its first byte lowest: 02 09 C0 01 reads as 0x01C00902, and the
	// last two bytes 02 03 as 0x0302.
	EXPECT_EQ(reg(IXGBE_RAL(126)), 0x01C00902u);
	EXPECT_EQ(reg(IXGBE_RAH(126)) & 0xFFFF, 0x0302u);
	EXPECT_EQ(memcmp(ad_->vf_table[1].mac_addr, addr, 6), 0);

	/* VLAN 100: its VFTA bit and a VLVF slot with VF 1's pool bit. */
	IXGBE_WRITE_REG(hw_, IXGBE_VLAN_TABLE(100 / 32), 0);
	// Configure fills the filter table with ones, so the word is zeroed first; otherwise a set bit
	// would prove nothing. VLAN 100 is word 100 / 32 = 3, bit 4.
	ASSERT_EQ(ixgbe_set_vfta_vf(&vf, 100, 0, true, false), 0);
	EXPECT_EQ(reg(IXGBE_VLAN_TABLE(3)) & (1u << (100 % 32)), 1u << (100 % 32));
	bool slot = false;
	// The slot is the host's choice, so all 64 are searched for an enabled entry (bit 31) with
	// VLAN 100 in its low 12 bits. Each slot has two bitmap words; the even one covers pools 0 to
	// 31, and 0x2 is pool 1.
	for (u32 s = 0; s < 64; s++)
		if ((reg(IXGBE_VLAN_POOL_FILTER(s)) & 0x80000FFF) == (0x80000000 | 100))
			slot = (reg(IXGBE_VLAN_POOL_BITMAP(2 * s)) & 0x2) != 0;
	EXPECT_TRUE(slot);
	EXPECT_EQ(ad_->vf_table[1].vlan_refs, 1);

	/* All-multicast toggles bit 28 of the pool's receive mode. */
	ASSERT_EQ(ixgbevf_update_xcast_mode(&vf, 2), 0);
	EXPECT_NE(reg(IXGBE_POOL_RX_MODE(1)) & IXGBE_POOL_RX_MODE_MPE, 0u);
	ASSERT_EQ(ixgbevf_update_xcast_mode(&vf, 1), 0);
	EXPECT_EQ(reg(IXGBE_POOL_RX_MODE(1)) & IXGBE_POOL_RX_MODE_MPE, 0u);

	/* The 82599 PF refuses a maximum frame. */
	EXPECT_EQ(ixgbevf_rlpml_set_vf(&vf, 9018), IXGBE_STATUS_MBX);
}

TEST_F(IxgbePfHost, MulticastListOfFortySetsThirtyHashes)
{
	make(2);
	ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
	serve();
	ASSERT_EQ(ixgbe_reset_hw_vf(&vf_[0]), 0);
	std::vector<u8> list(40 * 6);
	// Forty addresses are more than one message carries: 16 words less the header leave 15, and
	// two 16-bit hashes per word make 30. The last ten are dropped.
	for (unsigned i = 0; i < 40; i++) {
		const u8 a[6] = {0x01, 0x00, 0x5E, 0x00, u8(0x10 * i), u8(i)};
		memcpy(&list[6 * i], a, 6);
	}
	// Switched on beforehand so the last check can show that a multicast list ends the
	// all-multicast mode.
	IXGBE_WRITE_REG(hw_, IXGBE_POOL_RX_MODE(0), IXGBE_POOL_RX_MODE_MPE);
	// The iterator the shared code calls once per address: it returns the current one, moves the
	// cursor 6 bytes on and names pool 0.
	auto next = [](ixgbe_hw *, u8 **cursor, u32 *pool) {
		u8 *a = *cursor;
		*cursor += 6;
		*pool = 0;
		return a;
	};
	ASSERT_EQ(ixgbe_update_mc_addr_list_vf(&vf_[0], list.data(), 40, next, true), 0);
	// The host takes its turn every 100 us, so 200 us make sure that it has handled the message.
	clock_.advance(200);
	EXPECT_EQ(ad_->vf_table[0].mc_hash_count, 30);
	for (unsigned i = 0; i < 30; i++) {
		// The hash is the top 12 bits of the last two address bytes. For i = 5 these are 0x50 and
		// 0x05: 0x50 >> 4 | 5 << 4 = 0x55, which is word 2, bit 21 of the table.
		const u32 h = ((0x10 * i & 0xFF) >> 4 | (i << 4)) & 0xFFF;
		EXPECT_EQ(ad_->vf_table[0].mc_hash[i], h);
		EXPECT_NE(reg(IXGBE_MC_TABLE((h >> 5) & 0x7F)) & (1u << (h & 0x1F)), 0u) << "hash " << i;
	}
	EXPECT_EQ(reg(IXGBE_POOL_RX_MODE(0)) & IXGBE_POOL_RX_MODE_MPE, 0u);
}

TEST_F(IxgbePfHost, RequestWordsAndTheApplicationsAnswers)
{
	make(3);
	ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
	listen();
	// The reply is the reset code 1 with the ACK bit 31. Before this handshake a VF would get
	// nothing but bare NACKs.
	for (unsigned v = 0; v < 3; v++)
		ASSERT_EQ(handshake(v)[0], 0x80000001u);
	const u8 *vf0 = ad_->vf_table[0].mac_addr;
	// Packs an address as the message does, first byte lowest: four bytes in word 1 and two in
	// word 2.
	auto mac_words = [](const u8 *a) {
		return Words{IXGBE_MBX_SET_MAC_ADDR, u32(a[0]) | u32(a[1]) << 8 | u32(a[2]) << 16 | u32(a[3]) << 24,
			     u32(a[4]) | u32(a[5]) << 8};
	};
	const u8 mc[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, zero[6] = {}, fresh[6] = {0x02, 0, 0, 0, 0, 0x42};
	// A copy, not a pointer into vf_table: the comparison after the loop needs the address as it
	// was before the requests.
	const u8 own1[6] = {ad_->vf_table[1].mac_addr[0], ad_->vf_table[1].mac_addr[1], ad_->vf_table[1].mac_addr[2],
			    ad_->vf_table[1].mac_addr[3], ad_->vf_table[1].mac_addr[4], ad_->vf_table[1].mac_addr[5]};
	// A reply repeats the request code 2 under the result bits: 0x80000000 for ACK or 0x40000000
	// for NACK, plus 0x20000000, clear to send, once the handshake is done.
	constexpr u32 ACK2 = 0xA0000002, NACK2 = 0x60000002;
	const u32 ral = reg(IXGBE_RAL(126)), rah = reg(IXGBE_RAH(126));
	struct Case {
		const char *what;
		uint16_t answer;
		Words msg;
		u32 reply; /* word 0 expected, 0: no reply */
	};
	// Answer 2 has the host apply its own rules, 0 acknowledges without carrying out the request,
	// and 1 or an unknown value refuses. The API 2 row has to stay last: the rows for the queue
	// query and the mode request count on a VF that has not negotiated.
	const Case cases[] = {
		{"multicast address", 2, mac_words(mc), NACK2},
		{"all-zero address", 2, mac_words(zero), NACK2},
		{"the PF's address", 2, mac_words(PF_ADDR), NACK2},
		{"VF 0's address", 2, mac_words(vf0), NACK2},
		{"its own again", 2, mac_words(own1), ACK2},
		{"answer ACK acts on nothing", 0, mac_words(fresh), ACK2},
		{"answer NACK", 1, mac_words(fresh), NACK2},
		{"any other answer", 7, mac_words(fresh), NACK2},
		{"unicast address code", 2, {0x20006, 1, 2}, 0x60020006},
		{"code 7", 2, {0x7}, 0x60000007},
		{"a reply sent as a request", 2, {IXGBE_MBX_SET_MAC_ADDR | IXGBE_MBX_ACK}, 0},
		{"a NACK sent as a request", 2, {IXGBE_MBX_SET_VLAN | IXGBE_MBX_NACK, 5}, 0},
		{"queue query before negotiating", 2, {IXGBE_MBX_QUERY_QUEUES}, 0x60000009},
		{"mode request before API 3", 2, {IXGBE_MBX_SET_XCAST_MODE, 1}, 0x6000000C},
		{"max frame on the 82599", 2, {IXGBE_MBX_SET_MAX_FRAME, 1518}, 0x60000005},
		{"API 2 whatever the answer", 1, {IXGBE_MBX_NEGOTIATE_API, 2}, 0xA0000008},
	};
		for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		answer_ = c.answer;
		events_.clear();
		const Words r = send(1, c.msg);
		// Words that carry an ACK or NACK bit are replies, not requests. The host drops them
		// before asking the application, so neither a reply nor an event may appear.
		if (c.reply == 0) {
			EXPECT_TRUE(r.empty()) << "no reply";
			EXPECT_TRUE(events_.empty()) << "no event";
			continue;
		}
		ASSERT_FALSE(r.empty());
		EXPECT_EQ(r[0], c.reply);
		ASSERT_EQ(events_.size(), 1u);
		EXPECT_EQ(events_[0].vfid, 1);
		// The event has the low 16 bits, the bare code. For 0x20006 that is 6, while the reply
		// 0x60020006 keeps the index from the upper bits.
		EXPECT_EQ(events_[0].msg_type, c.msg[0] & 0xFFFF);
		EXPECT_EQ(reg(IXGBE_RAL(126)), ral) << "the VF's entry as it was";
		EXPECT_EQ(reg(IXGBE_RAH(126)), rah);
	}
	EXPECT_EQ(memcmp(ad_->vf_table[1].mac_addr, own1, 6), 0);
	EXPECT_EQ(ad_->vf_table[1].mbx_api, 2) << "negotiation does not ask the application";
}

TEST_F(IxgbePfHost, VlanRemovalAtZeroStaysZero)
{
	make(2);
	ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
	ASSERT_EQ(handshake(0)[0], 0x80000001u);
	// No add flag in word 0, so this removes VLAN 7, which was not added before. The count must
	// stay at 0 and not wrap to a huge number.
	EXPECT_EQ(send(0, {IXGBE_MBX_SET_VLAN, 7})[0], 0xA0000004u);
	EXPECT_EQ(ad_->vf_table[0].vlan_refs, 0);
	EXPECT_EQ(reg(IXGBE_VLAN_TABLE(0)) & (1u << 7), 0u) << "set_vfta was called and cleared the bit";
}

TEST_F(IxgbePfHost, MaxFrameOnTheX540)
{
	struct Case {
		u32 mhadd_before, frame, reply, mhadd_after;
	};
	// The frame limit is in the upper half of MHADD and is shared by the pools, so a request may
	// raise it but not lower it: 1518 goes to 9000, 12000 stays. The second row shows the low half
	// kept. 45 and 46, 16110 and 16111 are the two sides of the accepted range.
	const Case cases[] = {
		{1518u << 16, 9000, 0xA0000005, 9000u << 16},
		{9000u << 16 | 0x1234, 9000, 0xA0000005, 9000u << 16 | 0x1234},
		{12000u << 16, 9000, 0xA0000005, 12000u << 16},
		{1518u << 16, 45, 0x60000005, 1518u << 16},
		{1518u << 16, 46, 0xA0000005, 1518u << 16},
		{1518u << 16, 16110, 0xA0000005, 16110u << 16},
		{1518u << 16, 16111, 0x60000005, 1518u << 16},
	};
	// Configure is left out: init is enough for the handshake and for this request.
	make(1, IXGBE_MAC_X540);
	ASSERT_EQ(handshake(0)[0], 0x80000001u);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.frame);
		pair_->pf_regs().set(IXGBE_MHADD, c.mhadd_before);
		EXPECT_EQ(send(0, {IXGBE_MBX_SET_MAX_FRAME, c.frame})[0], c.reply);
		EXPECT_EQ(reg(IXGBE_MHADD), c.mhadd_after);
	}
}

TEST_F(IxgbePfHost, FunctionResetAndBareNacksBeforeTheHandshake)
{
	make(2);
	ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
	/* An acknowledgement before the handshake gets a bare NACK. */
	pair_->vf_regs(0).write(IXGBE_VFMAILBOX, IXGBE_VFMAILBOX_ACK, 4);
	ixgbe_pf_mbx_process(g_port);
	// Bare means the NACK bit alone, with no request code, unlike the reply to a refused request.
	EXPECT_EQ(pair_->word(0, 0), IXGBE_MBX_NACK);

	ASSERT_EQ(handshake(0)[0], 0x80000001u);
	const u8 kept[6] = {ad_->vf_table[0].mac_addr[0], ad_->vf_table[0].mac_addr[1], ad_->vf_table[0].mac_addr[2],
			    ad_->vf_table[0].mac_addr[3], ad_->vf_table[0].mac_addr[4], ad_->vf_table[0].mac_addr[5]};
	// The count 3 is in bits 16 and up, and the hashes are packed two to a word: 1 and 2 in the
	// first, 3 in the second.
	send(0, {(3u << 16) | IXGBE_MBX_SET_MC_HASHES, 0x00020001, 3});
	// Gives the pool a VLAN to insert, so the reset has something to clear besides the hashes.
	IXGBE_WRITE_REG(hw_, IXGBE_VF_VLAN_INSERT(0), 0x40000064);
	ASSERT_EQ(ad_->vf_table[0].mc_hash_count, 3);
	EXPECT_NE(reg(IXGBE_RAH(127)) & 0x80000000, 0u);

	// Written through the VF's own registers, as a function-level reset from the guest; the host
	// notices it on its next turn.
	IXGBE_WRITE_REG(&vf_[0], IXGBE_VFCTRL, IXGBE_VFCTRL_RST);
	ixgbe_pf_mbx_process(g_port);
	EXPECT_EQ(ad_->vf_table[0].mc_hash_count, 0);
	EXPECT_EQ(reg(IXGBE_VF_VLAN_INSERT(0)), 0u);
	EXPECT_EQ(reg(IXGBE_RAH(127)) & 0x80000000, 0u) << "the VF's entry cleared";
	EXPECT_EQ(memcmp(ad_->vf_table[0].mac_addr, kept, 6), 0) << "the address record kept";
	EXPECT_EQ(reg(IXGBE_POOL_RX_MODE(0)) & 0x0F000000, 0x0F000000u);

	// A new handshake must hand out the same address, so a VF keeps its identity across resets.
	const Words r = handshake(0);
	ASSERT_EQ(r[0], 0x80000001u);
	EXPECT_EQ(memcmp(&r[1], kept, 6), 0);
	EXPECT_NE(reg(IXGBE_RAH(127)) & 0x80000000, 0u) << "reinstalled";

	/* Stop clears reset_done: every acknowledgement then gets a bare NACK. */
	ad_->vf_table[0].reset_done = 0;
	pair_->vf_regs(0).write(IXGBE_VFMAILBOX, IXGBE_VFMAILBOX_ACK, 4);
	ixgbe_pf_mbx_process(g_port);
	EXPECT_EQ(pair_->word(0, 0), IXGBE_MBX_NACK);
	EXPECT_EQ(pair_->word(0, 1), 0u);
}

TEST_F(IxgbePfHost, NoRoomForTheVfRecordsLeavesSriovOff)
{
	make(2);
	// make() has already initialised the host, so its records are released before the heap is
	// filled.
	ixgbe_pf_host_uninit(g_port);
	std::vector<void *> hogs;
	// Takes each block size until it fails and then halves it, from 16 MB down to 64 bytes, so
	// that no gap large enough for the VF records is left.
	for (size_t sz = 16u << 20; sz >= 64; sz /= 2)
		while (void *p = ovx_malloc("hog", sz, 0))
			hogs.push_back(p);
	LogCapture log;
	EXPECT_EQ(ixgbe_pf_host_init(g_port), -ENOMEM);
	// Freed as soon as the attempt is over, since the other tests share this heap.
	for (void *p : hogs)
		ovx_free(p);
	EXPECT_NE(log.text().find("PMD: Cannot allocate memory for private VF data"), std::string::npos);
	EXPECT_EQ(g_port->data->sriov.active, 0);
	EXPECT_EQ(ad_->vf_table, nullptr);
	EXPECT_EQ(ixgbe_pf_host_configure(g_port), -1);
	// With vf_table null the host has no VF to look after; the request has to be passed over
	// without touching the records.
	send(0, {IXGBE_MBX_RESET});
	EXPECT_EQ(reg(IXGBE_POOL_RX_EN(0)), 0u) << "no VF is served";
}

/* ---- the application functions ------------------------------------------------------ */

class IxgbeAppFunctions : public IxgbePfHost {
protected:
	void SetUp() override
	{
		// 40 VFs, so that numbers from 32 up reach the second word of the pool registers.
		make(40);
		ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
		port_ = g_port->data->port_id;
	}
	uint16_t port_ = 0;
};

TEST_F(IxgbeAppFunctions, ChecksInTheirOrder)
{
	// The highest port id, at which Runtime has allocated nothing.
	const uint16_t bad = OVX_MAX_ETHPORTS - 1, vf = g_vf_port->data->port_id, igb = g_igb_port->data->port_id;
	u8 key[16] = {}, mac[6] = {0x02, 0, 0, 0, 0, 1};
	ovx_ether_addr a = {{0x02, 0, 0, 0, 0, 1}};
	// The other arguments are valid in every call, so an error can come only from the port check.
	// An unknown port must give -ENODEV before its driver is looked at.
	const std::function<int(uint16_t)> calls[] = {
		[&](uint16_t p) { return ovx_pmd_ixgbe_set_vf_mac_addr(p, 0, &a); },
		[](uint16_t p) { return ovx_pmd_ixgbe_ping_vf(p, 0); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_vf_vlan_anti_spoof(p, 0, 1); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_vf_mac_anti_spoof(p, 0, 1); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_vf_vlan_insert(p, 0, 5); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_tx_loopback(p, 1); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_all_queues_drop_en(p, 1); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_vf_split_drop_en(p, 0, 1); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_vf_vlan_stripq(p, 0, 1); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_vf_rxmode(p, 0, 1, 1); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_vf_rx(p, 0, 1); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_vf_tx(p, 0, 1); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_vf_vlan_filter(p, 5, 1, 1); },
		[](uint16_t p) { return ovx_pmd_ixgbe_set_vf_rate_limit(p, 0, 0, 0); },
		[](uint16_t p) { return ovx_pmd_ixgbe_macsec_enable(p, 1, 1); },
		[](uint16_t p) { return ovx_pmd_ixgbe_macsec_disable(p); },
		[&](uint16_t p) { return ovx_pmd_ixgbe_macsec_config_txsc(p, mac); },
		[&](uint16_t p) { return ovx_pmd_ixgbe_macsec_config_rxsc(p, mac, 1); },
		[&](uint16_t p) { return ovx_pmd_ixgbe_macsec_select_txsa(p, 0, 0, 1, key); },
		[&](uint16_t p) { return ovx_pmd_ixgbe_macsec_select_rxsa(p, 0, 0, 1, key); },
		[&](uint16_t p) {
			u8 bw[1] = {100};
			return ovx_pmd_ixgbe_set_tc_bw_alloc(p, 1, bw);
		},
	};
	for (size_t i = 0; i < sizeof(calls) / sizeof(calls[0]); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(calls[i](bad), -ENODEV);
		EXPECT_EQ(calls[i](vf), -ENOTSUP) << "a 10 GbE VF port";
		EXPECT_EQ(calls[i](igb), -ENOTSUP) << "an igb port";
	}
	/* Arguments before virtualisation; virtualisation last. */
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_rx(port_, 40, 1), -EINVAL);
	// These calls sit just past their ranges: a switch takes 0 or 1, a VLAN id ends at 4095, the
	// MACsec association index at 1 and the association number at 3.
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_rx(port_, 0, 2), -EINVAL);
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_vlan_filter(port_, 5, 0, 1), -EINVAL) << "an empty VF mask";
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_vlan_filter(port_, 4096, 1, 1), -EINVAL);
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_vlan_insert(port_, 0, 4096), -EINVAL);
	EXPECT_EQ(ovx_pmd_ixgbe_macsec_select_txsa(port_, 2, 0, 1, key), -EINVAL);
	EXPECT_EQ(ovx_pmd_ixgbe_macsec_select_rxsa(port_, 0, 4, 1, key), -EINVAL);
	ovx_ether_addr mc = {{0x01, 0, 0x5E, 0, 0, 1}};
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_mac_addr(port_, 0, &mc), -EINVAL);
	// Turns virtualisation off under a running host. Arguments that were valid before now fail
	// with -ENOTSUP, which shows that this check comes after those on the arguments.
	IXGBE_WRITE_REG(hw_, IXGBE_VT_CONTROL, 0);
	LogCapture log;
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_rx(port_, 0, 1), -ENOTSUP);
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_tx(port_, 0, 1), -ENOTSUP);
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_rxmode(port_, 0, 1, 1), -ENOTSUP);
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_vlan_filter(port_, 5, 1, 1), -ENOTSUP);
	EXPECT_NE(log.text().find("VT must be enabled for this setting"), std::string::npos);
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_vlan_stripq(port_, 0, 1), -ENOTSUP) << "the port has no strip operation";
}

TEST_F(IxgbeAppFunctions, PoolRegisterImages)
{
	// Configure has already enabled the PF's pools in these words, so the checks compare with the
	// starting values. VF 33 is bit 1 of word 1.
	const u32 en1 = reg(IXGBE_POOL_RX_EN(1)), en0 = reg(IXGBE_POOL_RX_EN(0));
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_rx(port_, 33, 1), 0);
	EXPECT_EQ(reg(IXGBE_POOL_RX_EN(1)), en1 | 0x2);
	EXPECT_EQ(reg(IXGBE_POOL_RX_EN(0)), en0);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_rx(port_, 33, 0), 0);
	EXPECT_EQ(reg(IXGBE_POOL_RX_EN(1)), en1);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_tx(port_, 3, 1), 0);
	// 0x8 is bit 3 alone: with 40 VFs configure leaves word 0 empty. Transmit has its own enable
	// register and does not follow receive.
	EXPECT_EQ(reg(IXGBE_POOL_TX_EN(0)), 0x8u);

	// 100 is 0x64, and bit 30 turns insertion on. VLAN 0 clears the register, so it means "no
	// insertion" and not "insert VLAN 0".
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_vlan_insert(port_, 2, 100), 0);
	EXPECT_EQ(reg(IXGBE_VF_VLAN_INSERT(2)), 0x40000064u);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_vlan_insert(port_, 2, 0), 0);
	EXPECT_EQ(reg(IXGBE_VF_VLAN_INSERT(2)), 0u);

	// Starts with unrelated bits set to show that they survive. The mask 0x18 acts on bits 27 and
	// 28, 0x18000000, giving 0x19000005, and switching it off brings the old value back.
	pair_->pf_regs().set(IXGBE_POOL_RX_MODE(5), 0x01000005);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_rxmode(port_, 5, 0x18, 1), 0);
	EXPECT_EQ(reg(IXGBE_POOL_RX_MODE(5)), 0x19000005u);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_rxmode(port_, 5, 0x18, 0), 0);
	EXPECT_EQ(reg(IXGBE_POOL_RX_MODE(5)), 0x01000005u);

	ASSERT_EQ(ovx_pmd_ixgbe_set_tx_loopback(port_, 0), 0);
	EXPECT_EQ(reg(IXGBE_TX_SWITCH_CTL), 0u);
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_split_drop_en(port_, 20, 1), 0);
	EXPECT_EQ(reg(IXGBE_SRRCTL(20)) & IXGBE_SRRCTL_DROP_EN, IXGBE_SRRCTL_DROP_EN);
	ASSERT_EQ(ovx_pmd_ixgbe_set_all_queues_drop_en(port_, 1), 0);
	// One register serves all queues, with the queue number in bits 8 and up, so after the loop
	// over 128 queues it shows the write for queue 127.
	EXPECT_EQ(reg(IXGBE_QUEUE_DROP_EN), 0x10000u | (127u << 8) | 1u) << "the last queue written";

	ovx_ether_addr a = {{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
	ASSERT_EQ(ovx_pmd_ixgbe_set_vf_mac_addr(port_, 4, &a), 0);
	// VF 4 owns entry 127 - 4 = 123, and the pool select of that entry has bit 4.
	EXPECT_EQ(reg(IXGBE_RAL(123)), 0x33221102u);
	EXPECT_EQ(reg(IXGBE_MAC_POOL_SEL(123, 0)), 1u << 4);
	EXPECT_EQ(memcmp(ad_->vf_table[4].mac_addr, a.addr_bytes, 6), 0);
}

// The operation slot takes a plain function pointer, so the recorder cannot capture the fixture
// and keeps its state in globals, which the test resets.
s32 g_vfta_fail_at;
std::vector<u32> g_vfta_pools;
s32 vfta_recorder(ixgbe_hw *, u32, u32 pool, bool, bool)
{
	g_vfta_pools.push_back(pool);
	return s32(pool) == g_vfta_fail_at ? IXGBE_STATUS_NO_SPACE : 0;
}

TEST_F(IxgbeAppFunctions, VlanFilterOverAVfMaskStopsAtTheFirstFailure)
{
	hw_->mac.ops.set_vfta = vfta_recorder;
	g_vfta_pools.clear();
	g_vfta_fail_at = 5;
	// The mask is walked from the lowest bit up: pool 1 succeeds, pool 5 fails and its error is
	// returned, and pool 39 is not tried.
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_vlan_filter(port_, 10, (1ULL << 1) | (1ULL << 5) | (1ULL << 39), 1),
		  IXGBE_STATUS_NO_SPACE);
	EXPECT_EQ(g_vfta_pools, (std::vector<u32>{1, 5}));
	g_vfta_pools.clear();
	// -1 matches no pool, so both calls succeed and the whole mask is walked.
	g_vfta_fail_at = -1;
	EXPECT_EQ(ovx_pmd_ixgbe_set_vf_vlan_filter(port_, 10, (1ULL << 1) | (1ULL << 39), 0), 0);
	EXPECT_EQ(g_vfta_pools, (std::vector<u32>{1, 39}));
}

TEST_F(IxgbeAppFunctions, MacsecRegisters)
{
	ovx::model::RegFile &r = pair_->pf_regs();
	r.set(IXGBE_SEC_RX_STATUS, IXGBE_SEC_RX_STATUS_READY);
	r.set(IXGBE_SEC_TX_STATUS, 0); /* never ready: the 40 polls run out, the call goes on */
	// Bit 0 is set in both control registers, MACsec engine off, and the other registers get stray
	// bits, so the checks show which bits enable replaces and which it keeps.
	r.set(IXGBE_SEC_TX_CTRL, 0x1);
	r.set(IXGBE_SEC_RX_CTRL, 0x1);
	r.set(IXGBE_SEC_TX_MIN_IFG, 0x1F);
	r.set(IXGBE_MACSEC_TX_CTRL, 0x000000C3);
	r.set(IXGBE_MACSEC_RX_CTRL, 0x000000FF);
	const uint64_t t0 = clock_.now_us();
	ASSERT_EQ(ovx_pmd_ixgbe_macsec_enable(port_, 1, 1), 0);
	EXPECT_GE(clock_.now_us() - t0, 40000u);
	EXPECT_EQ(reg(IXGBE_HLREG0) & 3, 3u);
	EXPECT_EQ(reg(IXGBE_SEC_TX_CTRL), 0u) << "engine on, path restarted";
	EXPECT_EQ(reg(IXGBE_SEC_RX_CTRL) & 1, 0u);
	// The low four bits become 3 and the rest stays: 0x1F gives 0x13.
	EXPECT_EQ(reg(IXGBE_SEC_TX_MIN_IFG), 0x13u);
	// The old value loses its low two bits, 0xC3 to 0xC0, then gets mode 2 and the fixed bits:
	// 0xFFFFFEE2. The receive side goes 0xFF, 0xB3, 0xBB.
	EXPECT_EQ(reg(IXGBE_MACSEC_TX_CTRL), (0xC3u & 0xFC) | 2 | 0xFFFFFE20u);
	EXPECT_EQ(reg(IXGBE_MACSEC_RX_CTRL), (0xFFu & 0xFFFFFFB3u) | 0x88u);
	r.set(IXGBE_MACSEC_RX_CTRL, 0xFF);
	// With the first flag 0 the transmit mode is 1 instead of 2. With the second 0 bit 7 of the
	// receive control is cleared as well: 0xFF, 0x33, 0x3B.
	ASSERT_EQ(ovx_pmd_ixgbe_macsec_enable(port_, 0, 0), 0);
	EXPECT_EQ(reg(IXGBE_MACSEC_TX_CTRL) & 3, 1u);
	EXPECT_EQ(reg(IXGBE_MACSEC_RX_CTRL), (0xFFu & 0xFFFFFF33u) | 0x08u);
	ASSERT_EQ(ovx_pmd_ixgbe_macsec_disable(port_), 0);
	EXPECT_EQ(reg(IXGBE_SEC_TX_CTRL), 1u);
	EXPECT_EQ(reg(IXGBE_MACSEC_TX_CTRL) & 3, 0u);
	EXPECT_EQ(reg(IXGBE_MACSEC_RX_CTRL) & 0xC, 0u);

	u8 mac[6] = {0x00, 0x1b, 0x21, 0xAA, 0xBB, 0xCC};
	u8 key[16];
	for (unsigned i = 0; i < 16; i++)
		key[i] = u8(0xA0 + i);
	ASSERT_EQ(ovx_pmd_ixgbe_macsec_config_txsc(port_, mac), 0);
	// Bytes 00 1B 21 AA with the first one lowest. On the receive side the port id shares the high
	// word with BB CC and is byte-swapped, 0x0102 to 0x0201.
	EXPECT_EQ(reg(IXGBE_MACSEC_TX_SCI_LOW), 0xAA211B00u);
	EXPECT_EQ(reg(IXGBE_MACSEC_TX_SCI_HIGH), 0xCCBBu);
	ASSERT_EQ(ovx_pmd_ixgbe_macsec_config_rxsc(port_, mac, 0x0102), 0);
	EXPECT_EQ(reg(IXGBE_MACSEC_RX_SCI_HIGH), 0x0201CCBBu);
	ASSERT_EQ(ovx_pmd_ixgbe_macsec_select_txsa(port_, 1, 3, 0x11223344, key), 0);
	EXPECT_EQ(reg(IXGBE_MACSEC_TX_PN(1)), 0x44332211u) << "byte-reversed";
	// The key is stored four bytes to a register in memory order: word 0 has A0 to A3, word 3 has
	// AC to AF.
	EXPECT_EQ(reg(IXGBE_MACSEC_TX_KEY(1, 0)), 0xA3A2A1A0u);
	EXPECT_EQ(reg(IXGBE_MACSEC_TX_KEY(1, 3)), 0xAFAEADACu);
	// Association number 3 in bits 2 and 3, association index 1 in bit 4. The receive register
	// below has the number 2 in its low bits and 4 as the valid bit.
	EXPECT_EQ(reg(IXGBE_MACSEC_TX_SA), (3u << 2) | (1u << 4));
	ASSERT_EQ(ovx_pmd_ixgbe_macsec_select_rxsa(port_, 0, 2, 0x01020304, key), 0);
	EXPECT_EQ(reg(IXGBE_MACSEC_RX_PN(0)), 0x04030201u);
	EXPECT_EQ(reg(IXGBE_MACSEC_RX_KEY(0, 1)), 0xA7A6A5A4u);
	EXPECT_EQ(reg(IXGBE_MACSEC_RX_SA(0)), 2u | 4u);

	/* A receive path that cannot be stopped refuses both. */
	hw_->mac.ops.disable_sec_rx_path = [](ixgbe_hw *) { return IXGBE_STATUS_CONFIG; };
	EXPECT_EQ(ovx_pmd_ixgbe_macsec_enable(port_, 1, 1), -ENOTSUP);
	EXPECT_EQ(ovx_pmd_ixgbe_macsec_disable(port_), -ENOTSUP);
}

TEST_F(IxgbeAppFunctions, TrafficClassSharesSumToExactlyOneHundred)
{
	ovx_eth_conf &conf = g_port->data->conf;
	conf.txmode.mq_mode = OVX_ETH_MQ_TX_NONE;
	// short4 adds up to 99; the shares must come to exactly 100.
	u8 one[1] = {100}, four[4] = {10, 20, 30, 40}, short4[4] = {10, 20, 30, 39};
	EXPECT_EQ(ovx_pmd_ixgbe_set_tc_bw_alloc(port_, 1, one), 0);
	EXPECT_EQ(ovx_pmd_ixgbe_set_tc_bw_alloc(port_, 4, four), -EINVAL) << "one class without DCB";
	EXPECT_EQ(ovx_pmd_ixgbe_set_tc_bw_alloc(port_, 9, four), -EINVAL);
	// With DCB on, the number of shares has to equal the configured number of classes, here 4.
	conf.txmode.mq_mode = OVX_ETH_MQ_TX_DCB;
	conf.tx_adv_conf.dcb_tx_conf.nb_tcs = ovx_eth_nb_tcs(4);
	EXPECT_EQ(ovx_pmd_ixgbe_set_tc_bw_alloc(port_, 4, short4), -EINVAL);
	ASSERT_EQ(ovx_pmd_ixgbe_set_tc_bw_alloc(port_, 4, four), 0);
	EXPECT_EQ(ad_->tc_bw.tc_count, 4);
	// Classes past the four given must end with a share of 0, not with a leftover.
	for (unsigned i = 0; i < 8; i++)
		EXPECT_EQ(ad_->dcb_cfg.tc_cfg[i].dir[IXGBE_DCB_TX_CONFIG].group_share, i < 4 ? four[i] : 0) << i;
	conf.tx_adv_conf.dcb_tx_conf.nb_tcs = ovx_eth_nb_tcs(0);
	// The count matches the configured 0, yet zero classes cannot share anything.
	EXPECT_EQ(ovx_pmd_ixgbe_set_tc_bw_alloc(port_, 0, four), -EINVAL) << "a DCB count of 0";
	conf.txmode.mq_mode = OVX_ETH_MQ_TX_VMDQ_DCB;
	// 32 pools leave 4 queues each, so there are 4 classes and the same four shares are accepted.
	conf.tx_adv_conf.vmdq_dcb_tx_conf.nb_queue_pools = OVX_ETH_32_POOLS;
	EXPECT_EQ(ovx_pmd_ixgbe_set_tc_bw_alloc(port_, 4, four), 0);
}

TEST_F(IxgbePfHost, PingCarriesClearToSendOnlyAfterTheHandshake)
{
	make(2);
	ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
	const uint16_t port = g_port->data->port_id;
	ASSERT_EQ(ovx_pmd_ixgbe_ping_vf(port, 1), 0);
	EXPECT_EQ(pair_->word(1, 0), IXGBE_MBX_PF_PING);
	ASSERT_EQ(handshake(1)[0], 0x80000001u);
	ASSERT_EQ(ovx_pmd_ixgbe_ping_vf(port, 1), 0);
	EXPECT_EQ(pair_->word(1, 0), IXGBE_MBX_PF_PING | IXGBE_MBX_CLEAR_TO_SEND);
	// Two VFs are numbered 0 and 1.
	EXPECT_EQ(ovx_pmd_ixgbe_ping_vf(port, 2), -EINVAL);
}

/* ---- the VF port, its PF host live -------------------------------------------------- */

class IxgbeVfPort : public IxgbePfHost {
protected:
	void SetUp() override
	{
		// Order matters here: the host must be configured and serving before the VF port resets,
		// because the reset and the negotiation wait for its replies.
		make(2);
		ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
		listen();
		serve();
		vad_ = adapter_of(g_vf_port);
		memset(vad_, 0, sizeof(*vad_));
		memset(g_vf_port->data->mac_addrs, 0, 128 * sizeof(ovx_ether_addr));
		memset(&g_vf_port->data->conf, 0, sizeof(g_vf_port->data->conf));
		// The port is not probed, so the operation table, the register base and the ids that a
		// probe would supply are filled in by hand.
		g_vf_port->dev_ops = &ixgbevf_eth_dev_ops;
		vhw_ = &vad_->hw;
		vhw_->reg_base = pair_->vf_view(0);
		vhw_->vendor_id = 0x8086;
		vhw_->device_id = 0x10ED;
		ASSERT_EQ(ixgbe_init_shared_code(vhw_), 0);
		ASSERT_EQ(vhw_->mac.type, IXGBE_MAC_82599_VF);
		vhw_->mbx.ops.init_mbx_params(vhw_);
		vhw_->mac.rar_count = 128;
		ASSERT_EQ(vhw_->mac.ops.reset_hw(vhw_), 0);
		ASSERT_EQ(ixgbevf_negotiate_api_version(vhw_, IXGBE_MBX_API_3), 0);
		// Drops the events of the reset and the negotiation, so codes() starts with what the test
		// itself sends.
		events_.clear();
	}
	/* The message codes the PF host saw since the last look. */
	std::vector<uint16_t> codes()
	{
		std::vector<uint16_t> c;
		for (const ixgbe_vf_mbx_event &e : events_)
			c.push_back(e.msg_type);
		// Emptied on every look, so a later check sees new messages only.
		events_.clear();
		return c;
	}
	ixgbe_adapter *vad_ = nullptr;
	ixgbe_hw *vhw_ = nullptr;
};

TEST_F(IxgbeVfPort, OperationTableHasItsThirtyNineSlots)
{
	// Reads the table as an array of pointers, which holds as long as every member is a function
	// pointer. Adding an operation to the table changes the expected count.
	const auto *slots = reinterpret_cast<void *const *>(&ixgbevf_eth_dev_ops);
	unsigned filled = 0;
	for (size_t i = 0; i < sizeof(eth_dev_ops) / sizeof(void *); i++)
		filled += slots[i] != nullptr;
	EXPECT_EQ(filled, 39u);
	EXPECT_EQ(ixgbevf_eth_dev_ops.promiscuous_enable, nullptr);
}

TEST_F(IxgbeVfPort, MacAddresses)
{
	ovx_ether_addr perm;
	memcpy(perm.addr_bytes, vhw_->mac.perm_addr, 6);
	EXPECT_EQ(ixgbevf_add_mac_addr(g_vf_port, &perm, 1, 0), -1);
	EXPECT_TRUE(codes().empty()) << "its own permanent address sends nothing";

	// Entry 3 is the one to be removed. The PF has no message to take out a single address, so the
	// VF clears its whole list and sends the rest again: A from entry 1 and C from entry 5. The
	// default address in entry 0, the permanent one in entry 7 and the empty entries are skipped.
	ovx_ether_addr *t = g_vf_port->data->mac_addrs;
	const ovx_ether_addr a = {{0x02, 0, 0, 0, 0, 0xA}}, b = {{0x02, 0, 0, 0, 0, 0xB}}, c = {{0x02, 0, 0, 0, 0, 0xC}};
	t[0] = perm;
	t[1] = a;
	t[3] = b;
	t[5] = c;
	t[7] = perm;
	ixgbevf_remove_mac_addr(g_vf_port, 3);
	EXPECT_EQ(codes(), (std::vector<uint16_t>{6, 6, 6})) << "one clear, then A and C again";

	ovx_ether_addr fresh = {{0x02, 0x09, 0xC0, 0x12, 0x34, 0x56}};
	ixgbevf_set_default_mac_addr(g_vf_port, &fresh);
	EXPECT_EQ(memcmp(ad_->vf_table[0].mac_addr, fresh.addr_bytes, 6), 0);
	// VF 0 owns entry 127. Bytes 02 09 C0 12 read as 0x12C00902.
	EXPECT_EQ(reg(IXGBE_RAL(127)), 0x12C00902u);
}

TEST_F(IxgbeVfPort, StatisticsAcrossAWrapAndAReset)
{
	ovx::model::RegFile &r = pair_->vf_regs(0);
	// Near the end of their ranges, so the next counts wrap: 0xFFFFFFF0 + 20 leaves 4 in the
	// 32-bit register. The octet counter is 36 bits wide, and 0xFFFFFFF00 + 0x300 leaves 0x200.
	r.set(IXGBE_VFGPRC, 0xFFFFFFF0u);
	r.set(IXGBE_VFGORC_LSB, 0xFFFFFF00u);
	r.set(IXGBE_VFGORC_MSB, 0xFu);
	// Takes the present values as the new zero; the registers themselves are not cleared.
	ixgbevf_dev_stats_reset(g_vf_port);
	r.count(IXGBE_VFGPRC, 20);
	r.count(IXGBE_VFGORC_LSB, 0x300);
	r.count(IXGBE_VFGPTC, 7);
	ovx_eth_stats st{};
	ASSERT_EQ(ixgbevf_dev_stats_get(g_vf_port, &st), 0);
	EXPECT_EQ(r.get(IXGBE_VFGPRC), 4u) << "the register wrapped";
	EXPECT_EQ(st.ipackets, 20u);
	EXPECT_EQ(st.ibytes, 0x300u) << "across the 36-bit octet wrap";
	EXPECT_EQ(st.opackets, 7u);
	// A second read with no traffic in between must not add the same difference again.
	ASSERT_EQ(ixgbevf_dev_stats_get(g_vf_port, &st), 0);
	EXPECT_EQ(st.ipackets, 20u) << "reads leave the counters";
	ixgbevf_dev_stats_reset(g_vf_port);
	r.count(IXGBE_VFGPRC, 3);
	ASSERT_EQ(ixgbevf_dev_stats_get(g_vf_port, &st), 0);
	EXPECT_EQ(st.ipackets, 3u) << "from the reset on";
	EXPECT_EQ(st.opackets, 0u);
}

TEST_F(IxgbeVfPort, MtuBounds)
{
	ovx_eth_rxmode &rx = g_vf_port->data->conf.rxmode;
	rx.enable_scatter = 1;
	EXPECT_EQ(ixgbevf_dev_set_mtu(g_vf_port, 16110), 0);
	// 18 bytes of Ethernet header and CRC go on top of the MTU: 16110 + 18 = 16128. The lower
	// bound is 68, so 67 fails below.
	EXPECT_EQ(rx.max_rx_pkt_len, 16128u);
	EXPECT_EQ(codes(), (std::vector<uint16_t>{IXGBE_MBX_SET_MAX_FRAME})) << "sent; the 82599 PF's refusal is ignored";
	EXPECT_EQ(ixgbevf_dev_set_mtu(g_vf_port, 16111), -EINVAL);
	EXPECT_EQ(ixgbevf_dev_set_mtu(g_vf_port, 67), -EINVAL);
	rx.enable_scatter = 0;
	// A buffer includes 128 bytes of headroom, which leaves 2048 for the frame. The limit of 2048
	// - 26 allows for header and CRC, 18 bytes, and for two VLAN tags, 8 bytes.
	g_vf_port->data->min_rx_buf_size = 2048 + 128;
	EXPECT_EQ(ixgbevf_dev_set_mtu(g_vf_port, 2048 - 26), 0);
	EXPECT_EQ(ixgbevf_dev_set_mtu(g_vf_port, 2048 - 25), -EINVAL) << "one byte too many without scattering";
}

TEST_F(IxgbeVfPort, VlanFilterFollowsThePfsAnswer)
{
	ASSERT_EQ(ixgbevf_vlan_filter_set(g_vf_port, 100, 1), 0);
	// VLAN 100 is word 3, bit 4, in the shadow as in the PF's table; VLAN 200 below belongs to
	// word 6. The shadow is updated only after the PF has agreed.
	EXPECT_EQ(vad_->vlan_shadow[3], 1u << 4);
	EXPECT_NE(reg(IXGBE_VLAN_TABLE(3)) & (1u << 4), 0u);
	answer_ = IXGBE_VF_MBX_ANSWER_NACK;
	EXPECT_EQ(ixgbevf_vlan_filter_set(g_vf_port, 200, 1), IXGBE_STATUS_PARAM) << "a refusal is negative";
	EXPECT_EQ(vad_->vlan_shadow[6], 0u) << "the shadow as it was";
	answer_ = IXGBE_VF_MBX_ANSWER_PROCEED;
	/* Stop takes the VLANs from the PF, keeping the shadow; start sends them again. */
	g_vf_port->data->conf.rxmode.hw_vlan_strip = 0;
	EXPECT_EQ(ixgbevf_vlan_offload_set(g_vf_port, OVX_ETH_VLAN_FILTER_MASK), 0);
	// The two messages are the requests for VLAN 100 and VLAN 200. The refused one raised its
	// event too, and the offload call sent nothing.
	EXPECT_EQ(codes(), (std::vector<uint16_t>{4, 4}));
}

TEST_F(IxgbeVfPort, AllMulticastTogglesThePoolsBit)
{
	ixgbevf_dev_allmulticast_enable(g_vf_port);
	EXPECT_NE(reg(IXGBE_POOL_RX_MODE(0)) & IXGBE_POOL_RX_MODE_MPE, 0u);
	ixgbevf_dev_allmulticast_disable(g_vf_port);
	EXPECT_EQ(reg(IXGBE_POOL_RX_MODE(0)) & IXGBE_POOL_RX_MODE_MPE, 0u) << "mode 1 ends multicast promiscuity";
}

TEST_F(IxgbeVfPort, LinkWithoutWaitingAsksNothing)
{
	ovx::model::RegFile &r = pair_->vf_regs(0);
	r.set(IXGBE_VFLINKS, IXGBE_VFLINKS_UP);
	// The return value tells whether the stored link changed: -1 while down stays down, then 0 for
	// going up and 0 again for going down.
	EXPECT_EQ(ixgbevf_dev_link_update(g_vf_port, 0), -1) << "link without a known speed is down";
	r.set(IXGBE_VFLINKS, IXGBE_VFLINKS_UP | (3u << IXGBE_VFLINKS_SPEED_SHIFT));
	EXPECT_EQ(ixgbevf_dev_link_update(g_vf_port, 0), 0);
	ovx_eth_link link;
	ovx_eth_link_load(g_vf_port, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_UP);
	EXPECT_EQ(link.link_speed, OVX_ETH_SPEED_NUM_10G);
	EXPECT_TRUE(codes().empty());
	r.set(IXGBE_VFLINKS, 0);
	EXPECT_EQ(ixgbevf_dev_link_update(g_vf_port, 0), 0);
	ovx_eth_link_load(g_vf_port, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_DOWN);
}

// The callback is registered without an argument, so it counts in a global that the test sets to 0
// first.
int g_resets;
int on_reset(uint16_t, ovx_eth_event_type, void *, void *)
{
	g_resets++;
	return 0;
}

TEST_F(IxgbeVfPort, PfPingRaisesTheResetEventOncePerInterrupt)
{
	const uint16_t vport = g_vf_port->data->port_id;
	ASSERT_EQ(ovx_eth_dev_callback_register(vport, OVX_ETH_EVENT_INTR_RESET, on_reset, nullptr), 0);
	g_resets = 0;
	// A ping without clear-to-send means that the PF has started anew and forgotten this VF's
	// handshake, so the application has to reset the port.
	u32 ping = IXGBE_MBX_PF_PING;
	ASSERT_EQ(ixgbe_write_mbx(hw_, &ping, 1, 0), 0);
	ixgbevf_dev_interrupt_handler(g_vf_port);
	EXPECT_EQ(g_resets, 1);
	pair_->vf_regs(0).set(IXGBE_VTEICR, 0x1); /* a queue cause: the mailbox is not read */
	ixgbevf_dev_interrupt_handler(g_vf_port);
	EXPECT_EQ(g_resets, 1);
	ping |= IXGBE_MBX_CLEAR_TO_SEND;
	ASSERT_EQ(ixgbe_write_mbx(hw_, &ping, 1, 0), 0);
	ixgbevf_dev_interrupt_handler(g_vf_port);
	EXPECT_EQ(g_resets, 1) << "a ping with clear-to-send is no reset";
	EXPECT_EQ(pair_->vf_regs(0).get(IXGBE_VTEIMS), 3u) << "unmasked again";
	// The VF port is shared with other tests, so the callback must not stay on it.
	ovx_eth_dev_callback_unregister(vport, OVX_ETH_EVENT_INTR_RESET, on_reset, nullptr);
}

TEST_F(IxgbeVfPort, StrippingAndQueueInterrupts)
{
	// Leaves queues 0 and 1, which makes queue 2 the first one to be ignored.
	vhw_->mac.max_rx_queues = 2;
	ixgbevf_vlan_strip_queue_set(g_vf_port, 1, 1);
	EXPECT_EQ(IXGBE_READ_REG(vhw_, IXGBE_VFRXDCTL(1)) & 0x40000000, 0x40000000u);
	EXPECT_EQ(vad_->strip_bits[0], 0x2u);
	ixgbevf_vlan_strip_queue_set(g_vf_port, 2, 1);
	EXPECT_EQ(IXGBE_READ_REG(vhw_, IXGBE_VFRXDCTL(2)), 0u) << "beyond the VF's queues";
	g_vf_port->data->conf.rxmode.hw_vlan_strip = 0;
	EXPECT_EQ(ixgbevf_vlan_offload_set(g_vf_port, OVX_ETH_VLAN_FILTER_MASK), 0);
	EXPECT_EQ(vad_->strip_bits[0], 0x2u) << "the filter bit alone does nothing";
	EXPECT_EQ(ixgbevf_vlan_offload_set(g_vf_port, OVX_ETH_VLAN_STRIP_MASK), 0);
	EXPECT_EQ(vad_->strip_bits[0], 0u);

	g_vf_pci.intr_handle = ovx_intr_handle{};
	// A bit that belongs to no queue, there to show that enable and disable change just their own
	// bit.
	pair_->vf_regs(0).set(IXGBE_VTEIMS, 0x4);
	// The vector for the queues is the second one if the platform can keep it apart from the
	// mailbox, otherwise the first; the expected bit follows that.
	const u32 bit = ovx_intr_allow_others(&g_vf_pci.intr_handle) ? 0x2 : 0x1;
	EXPECT_EQ(ixgbevf_dev_rx_queue_intr_enable(g_vf_port, 3), 0);
	EXPECT_EQ(pair_->vf_regs(0).get(IXGBE_VTEIMS), 0x4u | bit) << "one vector for every queue";
	EXPECT_EQ(ixgbevf_dev_rx_queue_intr_disable(g_vf_port, 0), 0);
	EXPECT_EQ(pair_->vf_regs(0).get(IXGBE_VTEIMS), 0x4u);
}

TEST_F(IxgbeVfPort, ConfigureKeepsCrcStripping)
{
	g_vf_port->data->conf.rxmode.hw_strip_crc = 0;
	LogCapture log;
	EXPECT_EQ(ixgbevf_dev_configure(g_vf_port), 0);
	// The configure call succeeds and corrects the setting, since a VF cannot switch CRC stripping
	// off.
	EXPECT_EQ(g_vf_port->data->conf.rxmode.hw_strip_crc, 1);
	EXPECT_NE(log.text().find("VF can't disable HW CRC Strip"), std::string::npos);
	EXPECT_EQ(vad_->rx_bulk_alloc_ok, 1u);
}

/* The two ends on two threads, in real time: the PF host polls as its
 * interrupt thread would, the VF's requests wait on the mailbox. */
TEST(IxgbePfHostThreads, VfRequestsAgainstAPfOnItsOwnThread)
{
	// There is no fixture here, so the steps of make() are repeated by hand. The pair is declared
	// before the thread and outlives it.
	IxgbeMailboxPair pair(2);
	ixgbe_adapter *ad = adapter_of(g_port);
	memset(ad, 0, sizeof(*ad));
	memset(&g_port->data->conf, 0, sizeof(g_port->data->conf));
	g_port->data->conf.txmode.mq_mode = OVX_ETH_MQ_TX_VMDQ_ONLY;
	g_pci.max_vfs = 2;
	ixgbe_hw *hw = &ad->hw;
	hw->reg_base = pair.pf_view();
	hw->vendor_id = 0x8086;
	hw->device_id = 0x10FB;
	ASSERT_EQ(ixgbe_init_shared_code(hw), 0);
	hw->mac.rar_count = 128;
	hw->mac.vlan_table_size = 128;
	// Both steps finish before the thread starts. From then until the join the host's state
	// belongs to that thread alone.
	ASSERT_EQ(ixgbe_pf_host_init(g_port), 0);
	ASSERT_EQ(ixgbe_pf_host_configure(g_port), 0);
	std::atomic<bool> stop{false};
	std::thread host([&] {
		// The acquire load pairs with the release store in the main thread. The 20 us pause is
		// real time, unlike in the fixture tests.
		while (!stop.load(std::memory_order_acquire)) {
			ixgbe_pf_mbx_process(g_port);
			ovx_delay_us(20);
		}
	});
	ixgbe_hw vf = {};
	vf.mac.type = IXGBE_MAC_82599_VF;
	vf.reg_base = pair.vf_view(1);
	ixgbe_init_ops_vf(&vf);
	vf.mbx.ops.init_mbx_params(&vf);
	// Checks from here to the join are EXPECT and not ASSERT: a fatal one would leave the test
	// with the thread still joinable, and its destructor would end the program.
	EXPECT_EQ(ixgbe_reset_hw_vf(&vf), 0);
	vf.mbx.poll_delay_us = 20;
	EXPECT_EQ(ixgbevf_negotiate_api_version(&vf, IXGBE_MBX_API_3), 0);
	unsigned tcs = 9, def = 9;
	EXPECT_EQ(ixgbevf_get_queues(&vf, &tcs, &def), 0);
	// Twenty VLANs mixed with mode changes, 2 for even i and 1 for odd, give 40 round trips in
	// which both sides take turns with one mailbox.
	for (u32 i = 0; i < 20; i++) {
		EXPECT_EQ(ixgbe_set_vfta_vf(&vf, 100 + i, 0, true, false), 0) << i;
		EXPECT_EQ(ixgbevf_update_xcast_mode(&vf, i % 2 ? 1 : 2), 0) << i;
	}
	stop.store(true, std::memory_order_release);
	// The join comes before the read of vlan_refs, so the count is complete and no longer being
	// written.
	host.join();
	EXPECT_EQ(ad->vf_table[1].vlan_refs, 20);
	EXPECT_EQ(memcmp(vf.mac.perm_addr, ad->vf_table[1].mac_addr, 6), 0);
	ixgbe_pf_host_uninit(g_port);
}

} // namespace
