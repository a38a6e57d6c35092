/*
 * An igb PF and one of its VFs in one process on the SR-IOV model: the VF
 * port's requests go through the mailbox to the PF's host, which answers
 * them from a virtual-time timer standing in for its mailbox interrupt.
 * Checked: the reset handshake and the address it hands over, the pool and
 * receive-address programming that steers the VF's frames, VLAN and
 * multicast requests, what the host refuses, the VF's counters, and frames
 * between the PF's wire and the VF port's queues through the switch.
 */
#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_82575_regs.h"
#include "../igb_sriov.h"
#include "e1000_api.h"
#include "e1000_mbx.h"
#include "e1000_sriov_model.h"
#include "e1000_vf.h"
#include "model_clock.h"
#include "ovx_bus_pci.h"
#include "ovx_ethdev.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"

namespace {

using namespace ovx::igb;
using ovx::model::E1000SriovModel;

constexpr unsigned VFS = 2;
constexpr unsigned VF = 1; /* the VF under test; VF 0 never speaks */
constexpr uint64_t PF_TICK_US = 20;

class IgbSriov : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		if (dma_to_the_runtime_memory()) {
			/* The queues' IO addresses are physical ones: hugepages only. */
			std::string why;
			if (!ovx_test::hugepages_available(&why))
				GTEST_SKIP() << why;
			args.huge().socket_mem_mb(64);
		} else {
			args.no_huge().mem_mb(64);
		}
		ASSERT_GE(args.init(), 0);
		pf_ = make_port("igb_sriov_pf", model_.pf_view());
		e1000_hw *pfhw = hw_of(pf_);
		pfhw->mac.type = e1000_i350;
		pfhw->mac.rar_entry_count = E1000SriovModel::rar_entries;
		e1000_init_mac_ops_generic(pfhw);
		e1000_init_mbx_ops_generic(pfhw);
		ASSERT_EQ(e1000_init_mbx_params_pf(pfhw), E1000_SUCCESS);
		pci_.max_vfs = VFS;
		pf_->device = &pci_.device;
		ASSERT_EQ(igb_pf_host_init(pf_), 0);
		ASSERT_EQ(igb_pf_host_configure(pf_), 0);
		tick();

		vf_ = make_port("igb_sriov_vf", model_.vf_view(VF));
		vf_->dev_ops = &igbvf_eth_dev_ops;
		e1000_hw *vfhw = hw_of(vf_);
		vfhw->device_id = 0x1520; /* i350 VF */
		ASSERT_EQ(e1000_setup_init_funcs(vfhw, true), E1000_SUCCESS);
	}

	/* Whether the model's queues reach the ports' rings and buffers. */
	virtual bool dma_to_the_runtime_memory() const { return false; }

	void TearDown() override
	{
		stop_ = true;
		if (pf_ != nullptr)
			igb_pf_host_uninit(pf_);
	}

	ovx_eth_dev *make_port(const char *name, uint8_t *bar)
	{
		ovx_eth_dev *dev = ovx_eth_dev_allocate(name);
		EXPECT_NE(dev, nullptr);
		auto *ad = static_cast<e1000_adapter *>(ovx_zmalloc("igb sriov test", sizeof(e1000_adapter), 64));
		EXPECT_NE(ad, nullptr);
		ad->hw.hw_addr = bar;
		dev->data->dev_private = ad;
		dev->intr_handle = &intr_;
		return dev;
	}

	/* The PF's mailbox interrupt, every PF_TICK_US of virtual time. */
	void tick()
	{
		clock_.after(PF_TICK_US, [this] {
			if (stop_)
				return;
			if (!in_tick_) {
				in_tick_ = true;
				igb_pf_mbx_process(pf_);
				in_tick_ = false;
			}
			tick();
		});
	}

	e1000_vf_info &vf_info() { return adapter_of(pf_)->vfs[VF]; }
	uint32_t pf_reg(uint32_t off) { return model_.pf_regs().get(off); }
	/* A register of the VF's queue 0, as the PF's queue of the VF's pool holds it. */
	uint32_t vf_queue_reg(uint32_t vf_off)
	{
		if (vf_off >= 0x3800)
			return pf_reg(model_.data().tx_reg(VF, vf_off - 0x3800));
		return pf_reg(model_.data().rx_reg(VF, vf_off - 0x2800));
	}

	/* Configures the VF port with one queue each way of 64 descriptors. */
	ovx_mempool *configure_vf(const char *pool_name)
	{
		const uint16_t port = vf_->data->port_id;
		ovx_eth_conf conf{};
		conf.rxmode.max_rx_pkt_len = 1518;
		EXPECT_EQ(ovx_eth_dev_configure(port, 1, 1, &conf), 0);
		ovx_mempool *mp = ovx_pktmbuf_pool_create(pool_name, 256, 0, 0, 2176, 0);
		EXPECT_NE(mp, nullptr);
		ovx_eth_rxconf rxc{};
		rxc.rx_free_thresh = 4;
		ovx_eth_txconf txc{};
		EXPECT_EQ(ovx_eth_rx_queue_setup(port, 0, 64, 0, &rxc, mp), 0);
		EXPECT_EQ(ovx_eth_tx_queue_setup(port, 0, 64, 0, &txc), 0);
		return mp;
	}
	e1000_hw *vfhw() { return hw_of(vf_); }

	/* One raw request from the VF and word 0 of the PF's reply. */
	uint32_t request(std::vector<uint32_t> msg)
	{
		e1000_hw *hw = vfhw();
		EXPECT_EQ(hw->mbx.ops.write_posted(hw, msg.data(), uint16_t(msg.size()), 0), E1000_SUCCESS);
		uint32_t reply[E1000_VFMAILBOX_SIZE] = {};
		EXPECT_EQ(hw->mbx.ops.read_posted(hw, reply, 1, 0), E1000_SUCCESS);
		return reply[0];
	}

	static std::vector<uint32_t> set_addr_msg(const uint8_t (&a)[6])
	{
		std::vector<uint32_t> m(3, 0);
		m[0] = E1000_VF_SET_MAC_ADDR;
		memcpy(&m[1], a, 6);
		return m;
	}

	ovx::model::VirtualClock clock_;
	E1000SriovModel model_{VFS};
	ovx_pci_device pci_{};
	/* No interrupt source: a zeroed handle would name descriptor 0, and the
	 * interrupt thread would watch the test's standard input. */
	ovx_intr_handle intr_ = [] {
		ovx_intr_handle h{};
		h.fd = -1;
		return h;
	}();
	ovx_eth_dev *pf_ = nullptr;
	ovx_eth_dev *vf_ = nullptr;
	bool in_tick_ = false;
	bool stop_ = false;
};

TEST_F(IgbSriov, HostSetsUpPoolsAndSwitch)
{
	const ovx_eth_dev_sriov &s = pf_->data->sriov;
	EXPECT_EQ(s.active, 8);
	EXPECT_EQ(s.queues_per_pool, 1);
	EXPECT_EQ(s.default_vmdq_index, VFS);
	EXPECT_EQ(s.default_pool_queue_base, VFS);
	EXPECT_EQ(pf_reg(E1000_VT_CTL), (VFS << 7) | (1u << 30));
	EXPECT_EQ(pf_reg(E1000_VFRE), 0xFFFFFFFFu << VFS) << "VF pools off until their VF resets";
	EXPECT_EQ(pf_reg(0x0C90), 0xFFFFFFFFu << VFS);
	EXPECT_EQ(pf_reg(0x5ACC), 0x80000000u) << "i350 transmit switch";
	EXPECT_EQ(pf_reg(E1000_RAH(0)) & (0xFFu << 18), 1u << (18 + VFS)) << "entry 0 in the PF's pool";
	EXPECT_TRUE(pf_reg(E1000_RCTL) & E1000_RCTL_VFE);
	for (unsigned w = 0; w < 128; w++)
		ASSERT_EQ(pf_reg(E1000_VFTA + 4 * w), 0xFFFFFFFFu) << w;
	EXPECT_TRUE(adapter_of(pf_)->intr.mask & E1000_ICR_VMMB);
	for (unsigned v = 0; v < VFS; v++) {
		const uint8_t *a = adapter_of(pf_)->vfs[v].mac_addr;
		EXPECT_EQ(a[0] & 0x03, 0x02) << "random, unicast, locally administered";
	}
}

TEST_F(IgbSriov, ResetHandshakeGivesTheVfItsAddressAndPool)
{
	ASSERT_EQ(e1000_reset_hw(vfhw()), E1000_SUCCESS);
	EXPECT_EQ(memcmp(vfhw()->mac.perm_addr, vf_info().mac_addr, 6), 0);
	EXPECT_EQ(pf_reg(E1000_VFRE), (0xFFFFFFFFu << VFS) | (1u << VF));
	EXPECT_EQ(pf_reg(0x0C90), (0xFFFFFFFFu << VFS) | (1u << VF));
	const uint32_t entry = E1000SriovModel::rar_entries - 1 - VF;
	EXPECT_TRUE(pf_reg(E1000_RAH(entry)) & (1u << (18 + VF)));
	EXPECT_EQ(pf_reg(E1000_VMOLR0 + 4 * VF) & 0x0F000000u, 0x0F000000u) << "reset event";

	EXPECT_EQ(model_.rx_pool(vf_info().mac_addr), int(VF)) << "a frame to the VF's address goes to its pool";
	const uint8_t other[6] = {0x02, 0, 0, 0, 0, 0x99};
	EXPECT_EQ(model_.rx_pool(other), int(VFS)) << "anything else goes to the PF's default pool";
	EXPECT_EQ(model_.rx_pool(adapter_of(pf_)->vfs[0].mac_addr), int(VFS)) << "VF 0 never reset: no entry";

	/* A second reset (the VF port's start) makes the PF handshake again and
	 * forget the VF's multicast list. */
	uint8_t mc[3 * 6] = {0x01, 0, 0x5e, 0, 0, 1, 0x01, 0, 0x5e, 0, 0, 2, 0x01, 0, 0x5e, 0, 0, 3};
	e1000_update_mc_addr_list(vfhw(), mc, 3);
	EXPECT_EQ(vf_info().mc_hash_count, 3);
	ASSERT_EQ(e1000_reset_hw(vfhw()), E1000_SUCCESS);
	EXPECT_EQ(vf_info().mc_hash_count, 0);
	EXPECT_EQ(memcmp(vfhw()->mac.perm_addr, vf_info().mac_addr, 6), 0);
}

TEST_F(IgbSriov, ResetWithoutThePfFinishingFails)
{
	model_.hold_reset(VF, true);
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(e1000_reset_hw(vfhw()), E1000_ERR_MAC_INIT);
	EXPECT_LE(clock_.now_us() - t0, 200u * 5 + 100);
}

TEST_F(IgbSriov, VlanAndMulticastRequests)
{
	ASSERT_EQ(e1000_reset_hw(vfhw()), E1000_SUCCESS);
	/* Add through the port: accepted, recorded, table bit set. */
	ASSERT_EQ(vf_->dev_ops->vlan_filter_set(vf_, 100, 1), 0);
	EXPECT_EQ(vf_info().vlan_count, 1);
	EXPECT_TRUE(adapter_of(vf_)->vlan_shadow[100 / 32] & (1u << (100 % 32)));
	EXPECT_TRUE(pf_reg(E1000_VFTA + 4 * (100 / 32)) & (1u << (100 % 32)));
	ASSERT_EQ(vf_->dev_ops->vlan_filter_set(vf_, 100, 0), 0);
	ASSERT_EQ(vf_->dev_ops->vlan_filter_set(vf_, 100, 0), 0);
	EXPECT_EQ(vf_info().vlan_count, 0) << "never below zero";
	vf_info().vlan_count = UINT16_MAX;
	ASSERT_EQ(vf_->dev_ops->vlan_filter_set(vf_, 100, 1), 0);
	EXPECT_EQ(vf_info().vlan_count, UINT16_MAX) << "never wraps to zero";
	ASSERT_EQ(vf_->dev_ops->vlan_filter_set(vf_, 100, 0), 0);
	vf_info().vlan_count = 0;
	EXPECT_FALSE(pf_reg(E1000_VFTA + 4 * (100 / 32)) & (1u << (100 % 32)));
	EXPECT_FALSE(adapter_of(vf_)->vlan_shadow[100 / 32] & (1u << (100 % 32)));

	/* 31 addresses: 30 hashes travel, with the overflow mark. */
	std::vector<uint8_t> list(31 * 6);
	for (unsigned i = 0; i < 31; i++) {
		uint8_t a[6] = {0x01, 0x00, 0x5e, 0x00, uint8_t(i), uint8_t(0x10 + i)};
		memcpy(&list[6 * i], a, 6);
	}
	ovx_ether_addr *addrs = reinterpret_cast<ovx_ether_addr *>(list.data());
	ASSERT_EQ(vf_->dev_ops->set_mc_addr_list(vf_, addrs, 31), 0);
	ASSERT_EQ(vf_info().mc_hash_count, 30);
	for (unsigned i = 0; i < 30; i++) {
		/* 128-word table: the hash is bytes 4 and 5 shifted by four. */
		const uint16_t h = uint16_t(((list[6 * i + 4] >> 4) | (list[6 * i + 5] << 4)) & 0xFFF);
		ASSERT_EQ(vf_info().mc_hashes[i], h) << i;
		EXPECT_TRUE(pf_reg(E1000_MTA + 4 * ((h >> 5) & 0x7F)) & (1u << (h & 0x1F))) << i;
	}
}

TEST_F(IgbSriov, HostRefusesWhatItCannotServe)
{
	ASSERT_EQ(e1000_reset_hw(vfhw()), E1000_SUCCESS);
	uint8_t kept[6];
	memcpy(kept, vf_info().mac_addr, 6);
	const uint32_t ack = E1000_VT_MSGTYPE_ACK | E1000_VT_MSGTYPE_CTS, nack = E1000_VT_MSGTYPE_NACK | E1000_VT_MSGTYPE_CTS;
	const uint8_t mcast[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x01};
	/* Addresses someone else holds: the switch would hand the VF their frames. */
	uint8_t pf_addr[6] = {0x02, 0x1b, 0x21, 0x00, 0x00, 0x10}, vf0_addr[6];
	e1000_rar_set(hw_of(pf_), pf_addr, 0);
	memcpy(vf0_addr, adapter_of(pf_)->vfs[0].mac_addr, 6);
	struct {
		const char *what;
		std::vector<uint32_t> msg;
		uint32_t reply;
	} cases[] = {
		{"multicast address", set_addr_msg(mcast), E1000_VF_SET_MAC_ADDR | nack},
		{"the PF's address", set_addr_msg(pf_addr), E1000_VF_SET_MAC_ADDR | nack},
		{"VF 0's address", set_addr_msg(vf0_addr), E1000_VF_SET_MAC_ADDR | nack},
		{"its own address again", set_addr_msg(kept), E1000_VF_SET_MAC_ADDR | ack},
		{"long packet 45", {E1000_VF_SET_LPE, 45}, E1000_VF_SET_LPE | nack},
		{"long packet 46", {E1000_VF_SET_LPE, 46}, E1000_VF_SET_LPE | ack},
		{"long packet 16110", {E1000_VF_SET_LPE, 16110}, E1000_VF_SET_LPE | ack},
		{"long packet 16111", {E1000_VF_SET_LPE, 16111}, E1000_VF_SET_LPE | nack},
		{"promiscuous", {E1000_VF_SET_PROMISC | E1000_VF_SET_PROMISC_UNICAST}, E1000_VF_SET_PROMISC | E1000_VF_SET_PROMISC_UNICAST | nack},
		{"unknown code", {0x77}, 0x77 | nack},
	};
	for (auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(request(c.msg), c.reply);
	}
	EXPECT_EQ(memcmp(vf_info().mac_addr, kept, 6), 0) << "a refused address changes nothing";
	EXPECT_EQ(pf_reg(E1000_VMOLR0 + 4 * VF) & 0x13FFF, (1u << 16) | 16110) << "last accepted size";

	/* The port's promiscuous request is refused, and reported as such. */
	EXPECT_EQ(e1000_promisc_set_vf(vfhw(), e1000_promisc_enabled), E1000_ERR_MAC_INIT);
	EXPECT_EQ(e1000_promisc_set_vf(vfhw(), static_cast<e1000_promisc_type>(7)), E1000_ERR_MAC_INIT);

	/* A refused address leaves the VF on the one the PF gave it. */
	memcpy(vfhw()->mac.addr, mcast, 6);
	e1000_rar_set(vfhw(), vfhw()->mac.addr, 0);
	EXPECT_EQ(memcmp(vfhw()->mac.addr, vfhw()->mac.perm_addr, 6), 0);

	/* The zero address clears the VF's entry but keeps the stored one. */
	const uint8_t zero[6] = {};
	EXPECT_EQ(request(set_addr_msg(zero)), E1000_VF_SET_MAC_ADDR | ack);
	EXPECT_EQ(memcmp(vf_info().mac_addr, kept, 6), 0);
	EXPECT_FALSE(pf_reg(E1000_RAH(E1000SriovModel::rar_entries - 1 - VF)) & (1u << 31));
	EXPECT_EQ(model_.rx_pool(kept), int(VFS));
}

TEST_F(IgbSriov, VfCountersFollowTheRegistersAcrossAWrap)
{
	ovx::model::RegFile &r = model_.vf_regs(VF);
	r.set(E1000_VFGPRC, 0xFFFFFFF0u);
	r.set(E1000_VFGORC, 100);
	ovx_eth_stats st{};
	ASSERT_EQ(vf_->dev_ops->stats_get(vf_, &st), 0);
	vf_->dev_ops->stats_reset(vf_);
	r.set(E1000_VFGPRC, 0x10);
	r.set(E1000_VFGORC, 164);
	r.set(E1000_VFMPRC, 7);
	ASSERT_EQ(vf_->dev_ops->stats_get(vf_, &st), 0);
	EXPECT_EQ(st.ipackets, 0x20u) << "the true difference across the wrap";
	EXPECT_EQ(st.ibytes, 64u);
	EXPECT_EQ(vf_->dev_ops->stats_get(vf_, nullptr), -EINVAL);

	ovx_eth_xstat xs[5];
	EXPECT_EQ(vf_->dev_ops->xstats_get(vf_, xs, 4), 5) << "too small: the count only";
	ASSERT_EQ(vf_->dev_ops->xstats_get(vf_, xs, 5), 5);
	EXPECT_EQ(xs[0].value, 7u);
	ovx_eth_xstat_name names[5];
	ASSERT_EQ(vf_->dev_ops->xstats_get_names(vf_, names, 5), 5);
	EXPECT_STREQ(names[0].name, "rx_multicast_packets");
	EXPECT_STREQ(names[4].name, "tx_good_loopback_bytes");
}

TEST_F(IgbSriov, HostInitRefusesWhatItCannotHold)
{
	igb_pf_host_uninit(pf_);
	/* More VFs than the default-pool field can follow. */
	pci_.max_vfs = 8;
	EXPECT_EQ(igb_pf_host_init(pf_), -EINVAL);
	EXPECT_EQ(pf_->data->sriov.active, 0);
	EXPECT_EQ(adapter_of(pf_)->vfs, nullptr);

	/* No memory for the records: an error, not a stop of the program. */
	pci_.max_vfs = VFS;
	std::vector<void *> held;
	for (size_t size : {size_t(1) << 20, size_t(1) << 16, size_t(1) << 12, size_t(256), size_t(64)})
		for (void *p; (p = ovx_malloc("fill", size, 0)) != nullptr;)
			held.push_back(p);
	EXPECT_EQ(igb_pf_host_init(pf_), -ENOMEM);
	EXPECT_EQ(pf_->data->sriov.active, 0);
	for (void *p : held)
		ovx_free(p);
	EXPECT_EQ(igb_pf_host_init(pf_), 0);
	EXPECT_EQ(igb_pf_host_configure(pf_), 0);
}

TEST_F(IgbSriov, VfPortLifeCycleThroughThePf)
{
	ASSERT_EQ(e1000_reset_hw(vfhw()), E1000_SUCCESS);
	const uint16_t port = vf_->data->port_id;
	ovx_mempool *mp = configure_vf("igbvfp");
	ASSERT_NE(mp, nullptr);
	EXPECT_TRUE(vf_->data->conf.rxmode.hw_strip_crc) << "a VF always strips the CRC";
	ASSERT_EQ(vf_->dev_ops->vlan_filter_set(vf_, 7, 1), 0);

	ASSERT_EQ(vf_->dev_ops->dev_start(vf_), 0);
	ovx::model::RegFile &vr = model_.vf_regs(VF);
	EXPECT_EQ(vf_queue_reg(E1000_RDT(0)), 63u) << "the VF's queue 0 is the PF's queue of its pool";
	EXPECT_TRUE(vf_queue_reg(E1000_RXDCTL(0)) & E1000_RXDCTL_QUEUE_ENABLE);
	EXPECT_EQ(vr.get(E1000_EIMS), 1u) << "the mailbox vector";
	EXPECT_EQ(pf_reg(E1000_VMOLR0 + 4 * VF) & 0x13FFF, (1u << 16) | (1518 + 4)) << "long-packet limit asked of the PF";
	EXPECT_EQ(vf_info().vlan_count, 2) << "the VLAN replayed at start";

	vf_->dev_ops->dev_stop(vf_);
	EXPECT_EQ(vf_info().vlan_count, 1) << "withdrawn at stop";
	EXPECT_TRUE(adapter_of(vf_)->vlan_shadow[0] & (1u << 7)) << "kept for the next start";
	EXPECT_EQ(vf_queue_reg(E1000_TXDCTL(0)), 0x04000000u) << "transmit queue flushed";

	/* The PF's reset notice reaches the application as the reset event. */
	static int resets;
	resets = 0;
	ASSERT_EQ(ovx_eth_dev_callback_register(
			  port, OVX_ETH_EVENT_INTR_RESET,
			  [](uint16_t, ovx_eth_event_type, void *, void *) { return ++resets, 0; }, nullptr),
		  0);
	u32 notice = E1000_PF_CONTROL_MSG;
	ASSERT_EQ(e1000_write_mbx(hw_of(pf_), &notice, 1, VF), E1000_SUCCESS);
	eth_igbvf_interrupt_handler(vf_);
	EXPECT_EQ(resets, 1);

	vf_->dev_ops->dev_close(vf_);
	EXPECT_EQ(adapter_of(vf_)->stopped, 1u);
	EXPECT_FALSE(pf_reg(E1000_RAH(E1000SriovModel::rar_entries - 1 - VF)) & (1u << 31))
		<< "the address withdrawn at close";
	ovx_mempool_free(mp);
}

class IgbSriovFrames : public IgbSriov {
protected:
	bool dma_to_the_runtime_memory() const override { return true; }
};

TEST_F(IgbSriovFrames, BetweenTheWireAndTheVfQueue)
{
	ASSERT_EQ(e1000_reset_hw(vfhw()), E1000_SUCCESS);
	const uint16_t port = vf_->data->port_id;
	ovx_mempool *mp = configure_vf("igbvfx");
	ASSERT_NE(mp, nullptr);
	ASSERT_EQ(vf_->dev_ops->dev_start(vf_), 0);
	/* The PF port's units on, CRC stripped, as its start leaves them. */
	e1000_hw *pfhw = hw_of(pf_);
	E1000_WRITE_REG(pfhw, E1000_RCTL, E1000_READ_REG(pfhw, E1000_RCTL) | E1000_RCTL_EN | E1000_RCTL_SECRC);
	E1000_WRITE_REG(pfhw, E1000_TCTL, E1000_READ_REG(pfhw, E1000_TCTL) | E1000_TCTL_EN);

	ovx::model::CaptureBackend &wire = model_.data().capture();
	const uint8_t far[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x99};
	auto frame = [](const uint8_t *dst, const uint8_t *src, size_t payload) {
		std::vector<uint8_t> f(14 + payload);
		memcpy(&f[0], dst, 6);
		memcpy(&f[6], src, 6);
		f[12] = 0x88;
		f[13] = 0xb5;
		for (size_t i = 0; i < payload; i++)
			f[14 + i] = uint8_t(i * 7 + 3);
		return f;
	};
	ovx_mbuf *pkts[4];

	/* To the VF's address: on the VF's queue, bytes intact. */
	const std::vector<uint8_t> in = frame(vf_info().mac_addr, far, 200);
	wire.inject(in);
	model_.data().pump();
	ASSERT_EQ(ovx_eth_rx_burst(port, 0, pkts, 4), 1);
	ASSERT_EQ(pkts[0]->pkt_len, in.size());
	EXPECT_EQ(memcmp(ovx_pktmbuf_mtod(pkts[0], const uint8_t *), in.data(), in.size()), 0);
	ovx_pktmbuf_free(pkts[0]);

	/* Not for the VF: never on its queue. */
	const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	struct {
		const char *what;
		const uint8_t *dst;
	} others[] = {{"another unicast address", far}, {"broadcast (the PF's default pool)", bcast},
		      {"VF 0's address (no entry)", adapter_of(pf_)->vfs[0].mac_addr}};
	for (auto &c : others) {
		SCOPED_TRACE(c.what);
		wire.inject(frame(c.dst, far, 46));
		model_.data().pump();
		EXPECT_EQ(ovx_eth_rx_burst(port, 0, pkts, 4), 0);
	}

	/* From the VF: on the PF's wire, bytes intact. */
	const std::vector<uint8_t> out = frame(far, vf_info().mac_addr, 300);
	ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
	ASSERT_NE(m, nullptr);
	memcpy(ovx_pktmbuf_append(m, uint16_t(out.size())), out.data(), out.size());
	ASSERT_EQ(ovx_eth_tx_burst(port, 0, &m, 1), 1);
	ASSERT_EQ(wire.captured.size(), 1u);
	EXPECT_EQ(wire.captured.front(), out);
	wire.captured.clear();

	/* With local switching on, a frame to another enabled pool's address
	 * stays off the wire; one to the VF's own address does not loop back. */
	ovx_eth_dev *vf0 = make_port("igb_sriov_vf0", model_.vf_view(0));
	hw_of(vf0)->device_id = 0x1520;
	ASSERT_EQ(e1000_setup_init_funcs(hw_of(vf0), true), E1000_SUCCESS);
	ASSERT_EQ(e1000_reset_hw(hw_of(vf0)), E1000_SUCCESS);
	ASSERT_TRUE(pf_reg(E1000SriovModel::txswc) & (1u << 31));
	const uint64_t dropped = model_.data().dropped();
	for (const uint8_t *dst : {adapter_of(pf_)->vfs[0].mac_addr, vf_info().mac_addr}) {
		m = ovx_pktmbuf_alloc(mp);
		ASSERT_NE(m, nullptr);
		const std::vector<uint8_t> f = frame(dst, vf_info().mac_addr, 46);
		memcpy(ovx_pktmbuf_append(m, uint16_t(f.size())), f.data(), f.size());
		ASSERT_EQ(ovx_eth_tx_burst(port, 0, &m, 1), 1);
	}
	ASSERT_EQ(wire.captured.size(), 1u) << "only the frame to the VF itself";
	EXPECT_EQ(memcmp(wire.captured.front().data(), vf_info().mac_addr, 6), 0);
	EXPECT_EQ(model_.data().dropped(), dropped + 1) << "VF 0's frame reached its pool, which has no queue running";

	vf_->dev_ops->dev_stop(vf_);
	ovx_mempool_free(mp);
}

} // namespace
