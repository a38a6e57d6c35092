/*
 * The PF probe on the controller model, reached as on hardware: the fake
 * PCI tree scanned by the bus, BAR 0 mapped through UIO with the model's
 * view strict (an access past the register helpers faults), the port
 * built by the driver's own probe. Each test is its own process: the tree
 * and the runtime's arguments are the test's.
 */
#include <errno.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "i40e_ethdev.h"
#include "i40e_model.h"
#include "i40e_model_regs.h"
#include "log_capture.h"
#include "ovx_bus_pci.h"
#include "ovx_dev.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_core.h"
#include "ovx_ethdev_driver.h"
#include "ovx_hash.h"
#include "ovx_interrupts.h"
#include "ovx_malloc.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"

namespace {

using ovx::model::I40eCard;
using ovx::model::I40eConfig;
using ovx::model::I40eVariant;
namespace R = ovx::model::i40e_regs;

constexpr const char *kAddr = "0000:03:00.0";

class I40eProbe : public testing::Test {
protected:
	void SetUp() override { OVX_TEST_REQUIRE_HUGEPAGES(); }
	void TearDown() override
	{
		if (card_ != nullptr) {
			EXPECT_TRUE(card_->unknown_opcodes().empty()) << "the firmware model answered ENOSYS";
		}
	}
	/* The card at 0000:03:00.0 and the runtime with the PCI scan; the
	 * probe runs during start-up. */
	int start(const std::string &devargs = "", I40eConfig cfg = I40eConfig())
	{
		cfg.uio_no = 0;
		cfg.queue_pairs = 128;
		card_ = std::make_unique<I40eCard>(tree_, I40eVariant::xl710_api15, kAddr, cfg);
		if (!card_->ok())
			return -1;
		card_->function(0).fn().set_strict(0, true);
		tree_.activate();
		ovx_test::EalArgs args;
		args.with_pci().huge().socket_mem_mb(64);
		args.arg("-w").arg(std::string(kAddr) + (devargs.empty() ? "" : "," + devargs));
		return args.init();
	}
	ovx_eth_dev *port()
	{
		uint16_t id = 0;
		if (ovx_eth_dev_get_port_by_name(kAddr, &id) != 0)
			return nullptr;
		return &ovx_eth_devices[id];
	}
	ovx_pci_device *pci_device()
	{
		ovx_eth_dev *d = port();
		return d == nullptr ? nullptr : container_of(d->device, ovx_pci_device, device);
	}
	bool global_written(uint32_t reg)
	{
		for (auto &[off, v] : card_->function(0).global_writes())
			if (off == reg)
				return true;
		return false;
	}
	ovx_platform::FakePciTree tree_;
	std::unique_ptr<I40eCard> card_;
};

TEST_F(I40eProbe, ProbesThroughThePciScan)
{
	LogCapture log;
	ovx_log_set_level_regexp("pmd.i40e.*", OVX_LOG_DEBUG);
	ASSERT_GE(start(), 0);
	ovx_eth_dev *d = port();
	ASSERT_NE(d, nullptr);
	EXPECT_TRUE(ovx::i40e::is_i40e_supported(d));
	const auto &row = card_->row();
	char want[128];
	const uint16_t nvm = card_->config().nvm_version;
	snprintf(want, sizeof(want), "FW %d.%d API %d.%d NVM %02d.%02d.%02d eetrack %04x", row.fw_major, row.fw_minor,
		 row.api_major, row.api_minor, (nvm >> 12) & 0xF, (nvm >> 4) & 0xFF, nvm & 0xF,
		 card_->config().eetrack);
	EXPECT_TRUE(log.has(want)) << want;

	auto *ad = static_cast<i40e_adapter *>(d->data->dev_private);
	ASSERT_NE(ad->pf.main_vsi, nullptr);
	EXPECT_EQ(card_->function(0).vsis.count(ad->pf.main_vsi->seid), 1u);
	EXPECT_EQ(memcmp(d->data->mac_addrs[0].addr_bytes, card_->config().mac.data(), 6), 0);
	/* Interrupt 0 as the probe leaves it. */
	auto &regs = card_->function(0).regs();
	EXPECT_EQ(regs.get(R::PFINT_ICR0_ENA), 0x75390000u);
	EXPECT_EQ(regs.get(R::PFINT_DYN_CTL0), 0x1Bu);
	EXPECT_EQ(regs.get(R::PFINT_LNKLST0), 0x7FFu);
	/* Autonegotiation not completed in the firmware's link: no pause either way. */
	EXPECT_EQ(regs.get(R::PRTDCB_FCCFG), 0u);
	EXPECT_EQ(regs.get(R::PRTDCB_MFLCN) & 0x8, 0u);
	/* Without multi-driver support the global registers are written. */
	EXPECT_TRUE(global_written(0x268984));
	EXPECT_TRUE(global_written(R::GL_L3_MAP));
	uint32_t glint = 0;
	for (auto &[off, v] : card_->function(0).global_writes())
		if (off == R::GLINT_CTL)
			glint = v;
	EXPECT_EQ(glint & 0x7, 0x7u);
	/* The cache the driver programmed, as the model's walker decodes it:
	 * one direct SD, transmit objects from 0, receive objects after them. */
	auto &hmc = card_->function(0).hmc();
	auto sds = hmc.sds();
	ASSERT_EQ(sds.size(), 1u);
	EXPECT_TRUE(sds.begin()->second.direct);
	const auto tx = hmc.object(ovx::model::I40eHmc::lan_tx);
	const auto rx = hmc.object(ovx::model::I40eHmc::lan_rx);
	EXPECT_EQ(tx.base, 0u);
	EXPECT_EQ(tx.count, 128u);
	EXPECT_EQ(rx.count, 128u);
	EXPECT_EQ(rx.base, 128u * 128u);
	EXPECT_EQ(rx.base, ad->hw.hmc.hmc_obj[I40E_HMC_LAN_RX].base);
	/* The rule stores are made, named after the device. */
	EXPECT_NE(ovx_hash_find_existing("fdir_0000:03:00.0"), nullptr);

	ovx_pci_device *pci = pci_device();
	ASSERT_NE(pci, nullptr);
	ASSERT_NE(pci->driver, nullptr);
	EXPECT_EQ(pci->driver->remove(pci), 0);
	EXPECT_EQ(port(), nullptr);
	EXPECT_EQ(ovx_hash_find_existing("fdir_0000:03:00.0"), nullptr);
	EXPECT_EQ(pci->driver->remove(pci), -ENODEV);
}

TEST_F(I40eProbe, MultiDriverLeavesGlobalRegistersAlone)
{
	ASSERT_GE(start("support-multi-driver=1,enable_floating_veb=1"), 0);
	ovx_eth_dev *d = port();
	ASSERT_NE(d, nullptr);
	auto *ad = static_cast<i40e_adapter *>(d->data->dev_private);
	EXPECT_TRUE(ad->pf.support_multi_driver);
	EXPECT_TRUE(ad->pf.floating_veb);
	for (uint32_t reg : {0x268984u, 0x268988u, 0x26898Cu, 0x2689A0u, 0x268CA4u, R::GL_L3_MAP})
		EXPECT_FALSE(global_written(reg)) << std::hex << reg;
	uint32_t glint = 0;
	for (auto &[off, v] : card_->function(0).global_writes())
		if (off == R::GLINT_CTL)
			glint = v;
	EXPECT_EQ(glint & 0x7, 0x3u);
	EXPECT_EQ(ad->pf.main_vsi->msix_intr, 0);
	ovx_pci_device *pci = pci_device();
	EXPECT_EQ(pci->driver->remove(pci), 0);
}

TEST_F(I40eProbe, ResetWithVfsIsRefused)
{
	/* The tree's sriov_numvfs and the capabilities' VF count: the budget
	 * plans two VFs, and a reset would pull their VSIs away. */
	I40eConfig cfg;
	cfg.vfs = 2;
	ASSERT_GE(start("", cfg), 0);
	ovx_eth_dev *d = port();
	ASSERT_NE(d, nullptr);
	auto *ad = static_cast<i40e_adapter *>(d->data->dev_private);
	EXPECT_EQ(ad->pf.vf_num, 2);
	EXPECT_TRUE(ad->pf.flags & ovx::i40e::I40E_FLAG_SRIOV);
	ovx::i40e::i40e_vsi *main_vsi = ad->pf.main_vsi;
	const uint16_t seid = main_vsi->seid;
	EXPECT_EQ(ovx_eth_dev_reset(d->data->port_id), -ENOTSUP);
	EXPECT_EQ(ad->pf.main_vsi, main_vsi);
	EXPECT_EQ(main_vsi->seid, seid);
	ovx_pci_device *pci = pci_device();
	EXPECT_EQ(pci->driver->remove(pci), 0);
}

int lsc_events = 0;
int on_lsc(uint16_t, ovx_eth_event_type, void *, void *)
{
	__atomic_fetch_add(&lsc_events, 1, __ATOMIC_RELAXED);
	return 0;
}

TEST_F(I40eProbe, CarrierChangeReachesTheLinkCallback)
{
	ASSERT_GE(start(), 0);
	ovx_eth_dev *d = port();
	ASSERT_NE(d, nullptr);
	/* Link events asked for by a waiting refresh with link interrupts on. */
	d->data->conf.intr_conf.lsc = 1;
	(void)ovx::i40e::i40e_dev_link_update(d, 1);
	ASSERT_TRUE(card_->function(0).link_events());
	ASSERT_EQ(ovx_eth_dev_callback_register(d->data->port_id, OVX_ETH_EVENT_INTR_LSC, on_lsc, nullptr), 0);
	const unsigned raised = card_->function(0).irq0_raised();
	card_->set_carrier(0, true);
	ASSERT_TRUE(ovx_test::wait_for([] { return __atomic_load_n(&lsc_events, __ATOMIC_RELAXED) == 1; },
				       std::chrono::seconds(5)));
	EXPECT_EQ(card_->function(0).irq0_raised(), raised + 1);
	ovx_eth_link l;
	ASSERT_TRUE(ovx_test::wait_for(
		[&] {
			ovx_eth_link_get_nowait(d->data->port_id, &l);
			return l.link_status == 1;
		},
		std::chrono::seconds(5)));
	EXPECT_EQ(l.link_speed, 40000u);
	/* Interrupt 0 is on again after the handler ran. */
	EXPECT_TRUE(ovx_test::wait_for(
		[&] { return card_->function(0).regs().get(R::PFINT_DYN_CTL0) == 0x1Bu; }, std::chrono::seconds(5)));
	/* The same carrier again posts nothing. */
	card_->set_carrier(0, true);
	EXPECT_EQ(card_->function(0).irq0_raised(), raised + 1);
	EXPECT_EQ(__atomic_load_n(&lsc_events, __ATOMIC_RELAXED), 1);
	ovx_eth_dev_callback_unregister(d->data->port_id, OVX_ETH_EVENT_INTR_LSC, on_lsc, nullptr);
	ovx_pci_device *pci = pci_device();
	EXPECT_EQ(pci->driver->remove(pci), 0);
}

TEST_F(I40eProbe, ResetIsUninitThenInit)
{
	ASSERT_GE(start(), 0);
	ovx_eth_dev *d = port();
	ASSERT_NE(d, nullptr);
	auto *ad = static_cast<i40e_adapter *>(d->data->dev_private);
	auto &fn = card_->function(0);
	const uint16_t old_seid = ad->pf.main_vsi->seid;
	const unsigned versions = fn.aq().count(R::opc::get_version);
	const size_t vsis = fn.vsis.size();
	ovx_malloc_socket_stats before{}, after{};
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &before), 0);
	EXPECT_EQ(ovx_eth_dev_reset(d->data->port_id), 0);
	/* The admin queue brought up again and the firmware's main VSI found
	 * again, with nothing added to the switch. */
	EXPECT_EQ(fn.aq().count(R::opc::get_version), versions + 1);
	EXPECT_NE(fn.regs().get(R::PF_ATQLEN), 0u);
	ASSERT_NE(ad->pf.main_vsi, nullptr);
	EXPECT_EQ(ad->pf.main_vsi->seid, old_seid);
	EXPECT_EQ(fn.vsis.size(), vsis);
	EXPECT_EQ(port(), d);
	EXPECT_EQ(memcmp(d->data->mac_addrs[0].addr_bytes, card_->config().mac.data(), 6), 0);
	EXPECT_NE(ovx_hash_find_existing("tunnel_0000:03:00.0"), nullptr);
	/* What uninit freed, init took again: as many heap blocks as before,
	 * and the interrupt callback registered once. */
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &after), 0);
	EXPECT_EQ(after.alloc_count, before.alloc_count);
	ovx_pci_device *pci = pci_device();
	EXPECT_EQ(ovx_intr_callback_unregister(&pci->intr_handle, ovx::i40e::i40e_dev_interrupt_handler, d), 1);
	ASSERT_EQ(ovx_intr_callback_register(&pci->intr_handle, ovx::i40e::i40e_dev_interrupt_handler, d), 0);
	EXPECT_EQ(pci->driver->remove(pci), 0);
}

/* A callback of the port's interrupt source that stays running until told,
 * so the driver's unregister keeps answering -EAGAIN. */
std::atomic<int> blocker_state{0}; /* 1 running, 2 may return */
void blocker(void *)
{
	blocker_state.store(1);
	(void)ovx_test::wait_for([] { return blocker_state.load() == 2; }, std::chrono::seconds(20));
}

TEST_F(I40eProbe, RemoveKeepsThePortWhileItsCallbackRuns)
{
	ASSERT_GE(start(), 0);
	ovx_pci_device *pci = pci_device();
	ASSERT_NE(pci, nullptr);
	ASSERT_EQ(ovx_intr_callback_register(&pci->intr_handle, blocker, nullptr), 0);
	card_->function(0).vf_reset(0); /* any enabled cause raises interrupt 0 */
	ASSERT_TRUE(ovx_test::wait_for([] { return blocker_state.load() == 1; }, std::chrono::seconds(5)));
	LogCapture log;
	EXPECT_EQ(pci->driver->remove(pci), -EAGAIN);
	EXPECT_TRUE(log.has("intr callback unregister failed: -11"));
	/* Nothing was freed: the port and what the callback reads are all there. */
	ovx_eth_dev *d = port();
	ASSERT_NE(d, nullptr);
	auto *ad = static_cast<i40e_adapter *>(d->data->dev_private);
	EXPECT_NE(ad->pf.main_vsi, nullptr);
	EXPECT_NE(ovx_hash_find_existing("fdir_0000:03:00.0"), nullptr);
	blocker_state.store(2);
	ASSERT_TRUE(ovx_test::wait_for(
		[&] { return ovx_intr_callback_unregister(&pci->intr_handle, blocker, nullptr) != -EAGAIN; },
		std::chrono::seconds(5)));
	EXPECT_EQ(pci->driver->remove(pci), 0);
	EXPECT_EQ(port(), nullptr);
}

/* Failures injected through the firmware, the heap and the rule-store
 * names, on a probe run again after the start-up one was removed: each
 * undoes what it built, in reverse, and releases the port (no leak under
 * ASan). */
TEST_F(I40eProbe, FailuresUndoInReverse)
{
	ASSERT_GE(start(), 0);
	ovx_pci_device *pci = pci_device();
	ASSERT_NE(pci, nullptr);
	const ovx_pci_driver *drv = pci->driver;
	ASSERT_EQ(drv->remove(pci), 0);
	auto &fn = card_->function(0);
	auto &regs = fn.regs();

	struct Case {
		const char *what;
		std::function<void()> inject;
		const char *log;
	};
	ovx_hash *taken = nullptr;
	bool fill_heap = false;
	std::vector<void *> held;
	Case cases[] = {
		{"admin queue", [&] { fn.aq().inject(R::opc::get_version, R::rc::eio); }, "Failed to init adminq"},
		{"capabilities", [&] { fn.aq().inject(R::opc::list_func_caps, R::rc::eio); },
		 "Failed to get capabilities"},
		{"host memory cache", [&] { regs.set(R::GLHMC_LANQMAX, 64); }, "Failed to init lan hmc"},
		{"switch",
		 [&] {
			 regs.set(R::GLHMC_LANQMAX, 1536);
			 fn.aq().inject(R::opc::get_switch_config, R::rc::eio);
		 },
		 "Failed to setup pf switch"},
		{"MAC address table",
		 [&] {
			 /* The port parameters come just before the table: the
			  * firmware's answer to them takes every block the heap has
			  * left, so the table is the first allocation to find none. */
			 fill_heap = true;
			 fn.aq().handle(R::opc::set_port_parameters, [&](ovx::model::Cmd &) {
				 if (!fill_heap)
					 return;
				 fill_heap = false;
				 for (size_t size : {size_t(1) << 20, size_t(1) << 16, size_t(1) << 12, size_t(256),
						     size_t(64)})
					 for (void *p; (p = ovx_malloc("fill", size, 0)) != nullptr;)
						 held.push_back(p);
			 });
		 },
		 "Failed to allocated memory for storing mac address"},
		{"rule stores",
		 [&] {
			 ovx_hash_parameters p{};
			 p.name = "tunnel_0000:03:00.0";
			 p.entries = 64;
			 p.key_len = 4;
			 taken = ovx_hash_create(&p);
		 },
		 "Failed to create tunnel hash table!"},
	};
	for (auto &c : cases) {
		LogCapture log;
		const size_t vsis = fn.vsis.size();
		c.inject();
		ovx_malloc_socket_stats before{}, after{};
		ASSERT_EQ(ovx_malloc_get_socket_stats(0, &before), 0);
		EXPECT_LT(const_cast<ovx_pci_driver *>(drv)->probe(const_cast<ovx_pci_driver *>(drv), pci), 0)
			<< c.what;
		EXPECT_TRUE(log.has(c.log)) << c.what << "\n" << log.text();
		EXPECT_EQ(port(), nullptr) << c.what;
		/* Admin queue shut down, no handler left, the stores before it gone. */
		EXPECT_EQ(regs.get(R::PF_ATQLEN), 0u) << c.what;
		EXPECT_EQ(ovx_intr_callback_unregister(&pci->intr_handle, ovx::i40e::i40e_dev_interrupt_handler,
						      (void *)-1),
			  -ENOENT)
			<< c.what;
		EXPECT_EQ(ovx_hash_find_existing("ethertype_0000:03:00.0"), nullptr) << c.what;
		EXPECT_EQ(fn.vsis.size(), vsis) << c.what;
		/* The cache's segments invalidated, and every heap block the
		 * probe took (pools, VSI, tables) given back. */
		EXPECT_TRUE(fn.hmc().sds().empty()) << c.what;
		for (void *p : held)
			ovx_free(p);
		held.clear();
		ASSERT_EQ(ovx_malloc_get_socket_stats(0, &after), 0);
		EXPECT_EQ(after.alloc_count, before.alloc_count) << c.what;
	}
	ovx_hash_free(taken);
	/* With nothing in the way the port probes again. */
	ASSERT_EQ(const_cast<ovx_pci_driver *>(drv)->probe(const_cast<ovx_pci_driver *>(drv), pci), 0);
	EXPECT_EQ(drv->remove(pci), 0);
}

} // namespace
