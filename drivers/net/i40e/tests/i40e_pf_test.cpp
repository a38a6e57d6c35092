/*
 * The PF's device arguments, queue budget, resource pools, VSIs, link and
 * interrupt 0, on the controller model in virtual time (no PCI scan: the
 * port is a bare Ethernet port whose private data the test builds as the
 * probe does).
 */
#include <string>
#include <vector>

#include "i40e_ethdev.h"
#include "i40e_pf_fixture.h"
#include "i40e_model_regs.h"
#include "log_capture.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_interrupts.h"
#include "ovx_malloc.h"

namespace {

using namespace ovx::i40e;
using i40e_test::I40eConfig;
using i40e_test::I40eVariant;
namespace R = ovx::model::i40e_regs;

/* ---- device arguments ------------------------------------------------------ */

struct pf_record {
	i40e_adapter ad{};
	pf_record() { ad.pf.adapter = &ad; }
};

TEST(I40ePfArgs, MultiDriverValues)
{
	struct {
		const char *args;
		bool on;
	} cases[] = {
		{"support-multi-driver=1", true},
		{"support-multi-driver=0", false},
		{"support-multi-driver=2", false},   /* warned, global registers still written */
		{"support-multi-driver=1x", false},  /* not a number */
		{"support-multi-driver=", false},
		/* The driver's other keys beside it do not drop the request. */
		{"enable_floating_veb=1,support-multi-driver=1", true},
		{"support-multi-driver=1,floating_veb_list=2-4;9", true},
		{"support-multi-driver=0,support-multi-driver=1", true},
		{"unknown_key=1,support-multi-driver=1", false},
	};
	for (auto &c : cases) {
		pf_record r;
		i40e_support_multi_driver(&r.ad.pf, c.args);
		EXPECT_EQ(r.ad.pf.support_multi_driver, c.on) << c.args;
	}
	LogCapture log;
	pf_record r;
	i40e_support_multi_driver(&r.ad.pf, "support-multi-driver=0,support-multi-driver=1");
	EXPECT_TRUE(log.has("More than one argument \"support-multi-driver\" and only the first invalid or last "
			    "valid one is used !"));
	EXPECT_EQ(i40e_parse_multi_drv_handler("support-multi-driver", "abc", &r.ad.pf), -EINVAL);
	EXPECT_TRUE(log.has("Wrong global configuration"));
	EXPECT_EQ(i40e_parse_multi_drv_handler("support-multi-driver", "2", &r.ad.pf), 0);
	EXPECT_TRUE(log.has("support-multi-driver must be 1 or 0,enable global configuration by default."));
}

TEST(I40ePfArgs, FloatingVebList)
{
	struct {
		const char *value;
		int ret;
		std::vector<unsigned> set;
	} cases[] = {
		{"2-4;9", 0, {2, 3, 4, 9}},
		{" 1 ; 5 - 6", 0, {1, 5, 6}},
		{"126-200", 0, {126, 127}},
		{"200", -1, {}},
		{"", -1, {}},
		{"3;x", -1, {3}},
		{"3-", -1, {}},
	};
	for (auto &c : cases) {
		bool list[I40E_MAX_VF];
		memset(list, 1, sizeof(list));
		EXPECT_EQ(floating_veb_list_handler("floating_veb_list", c.value, list), c.ret) << c.value;
		std::vector<unsigned> set;
		for (unsigned i = 0; i < I40E_MAX_VF; i++)
			if (list[i])
				set.push_back(i);
		EXPECT_EQ(set, c.set) << c.value;
	}
	EXPECT_EQ(i40e_check_floating_handler("enable_floating_veb", "1", nullptr), 0);
	EXPECT_EQ(i40e_check_floating_handler("enable_floating_veb", "01", nullptr), -1);
}

TEST(I40ePfArgs, FloatingVebNeedsFirmware5)
{
	pf_record r;
	r.ad.hw.aq.fw_maj_ver = 4;
	i40e_init_floating_veb(&r.ad.pf, "enable_floating_veb=1");
	EXPECT_FALSE(r.ad.pf.floating_veb);
	r.ad.hw.aq.fw_maj_ver = 5;
	i40e_init_floating_veb(&r.ad.pf, "enable_floating_veb=1,floating_veb_list=2-4;9");
	EXPECT_TRUE(r.ad.pf.floating_veb);
	EXPECT_TRUE(r.ad.pf.floating_veb_list[3]);
	EXPECT_FALSE(r.ad.pf.floating_veb_list[5]);
	i40e_init_floating_veb(&r.ad.pf, "enable_floating_veb=1");
	EXPECT_TRUE(r.ad.pf.floating_veb_list[100]); /* without a list every VF */
}

/* ---- budget -------------------------------------------------------------- */

TEST(I40ePfBudget, Cases)
{
	{
		/* 8 VFs with RSS and the flow director: 1 + 64 + 32 queue pairs, 10 VSIs. */
		pf_record r;
		auto &c = r.ad.hw.func_caps;
		c.sr_iov = c.rss = c.fdir = true;
		c.vsi_count = 10;
		c.tx_qp = 97;
		ASSERT_EQ(i40e_pf_parameter_init(&r.ad.pf, 8), 0);
		EXPECT_EQ(r.ad.pf.vmdq_qp_offset, 97);
		EXPECT_EQ(r.ad.pf.vf_qp_offset, 65);
		EXPECT_EQ(r.ad.pf.flags & (I40E_FLAG_SRIOV | I40E_FLAG_FDIR | I40E_FLAG_RSS),
			  I40E_FLAG_SRIOV | I40E_FLAG_FDIR | I40E_FLAG_RSS);
		c.tx_qp = 96;
		EXPECT_EQ(i40e_pf_parameter_init(&r.ad.pf, 8), -EINVAL);
		c.tx_qp = 97;
		c.vsi_count = 9;
		EXPECT_EQ(i40e_pf_parameter_init(&r.ad.pf, 8), -EINVAL);
	}
	{
		/* 192 queue pairs, 16 VSIs, VMDq, no VFs: n = min(127 / 4, 14). */
		pf_record r;
		auto &c = r.ad.hw.func_caps;
		c.rss = c.fdir = c.vmdq = true;
		c.vsi_count = 16;
		c.tx_qp = 192;
		ASSERT_EQ(i40e_pf_parameter_init(&r.ad.pf, 0), 0);
		EXPECT_EQ(r.ad.pf.max_nb_vmdq_vsi, 14);
		EXPECT_EQ(r.ad.pf.vmdq_nb_qps, 4);
		EXPECT_TRUE(r.ad.pf.flags & I40E_FLAG_VMDQ);
	}
	{
		/* VFs configured on a function without SR-IOV. */
		pf_record r;
		r.ad.hw.func_caps.tx_qp = 64;
		r.ad.hw.func_caps.vsi_count = 16;
		EXPECT_EQ(i40e_pf_parameter_init(&r.ad.pf, 2), -EINVAL);
	}
}

/* ---- pools ----------------------------------------------------------------- */

class I40ePool : public i40e_test::Runtime {
protected:
	void SetUp() override { start_runtime(); }
	void TearDown() override { i40e_res_pool_destroy(&pool_); }
	std::vector<std::pair<unsigned, unsigned>> free_blocks()
	{
		std::vector<std::pair<unsigned, unsigned>> v;
		i40e_res_pool_entry *e;
		LIST_FOREACH(e, &pool_.free_list, next)
		v.push_back({e->base, e->len});
		return v;
	}
	i40e_res_pool_info pool_{};
};

TEST_F(I40ePool, BestFitAndMerge)
{
	ASSERT_EQ(i40e_res_pool_init(&pool_, 1, 8), 0);
	EXPECT_EQ(i40e_res_pool_alloc(&pool_, 2), 1);
	EXPECT_EQ(i40e_res_pool_alloc(&pool_, 3), 3);
	EXPECT_EQ(i40e_res_pool_alloc(&pool_, 3), 6);
	EXPECT_EQ(i40e_res_pool_alloc(&pool_, 1), -ENOMEM);
	ASSERT_EQ(i40e_res_pool_free(&pool_, 3), 0);
	EXPECT_EQ(pool_.num_free, 3u);
	EXPECT_EQ(free_blocks().size(), 1u);
	ASSERT_EQ(i40e_res_pool_free(&pool_, 1), 0);
	EXPECT_EQ(free_blocks(), (std::vector<std::pair<unsigned, unsigned>>{{0, 5}}));
	EXPECT_EQ(i40e_res_pool_free(&pool_, 2), -EINVAL); /* not a block's first */
	EXPECT_EQ(pool_.num_free, 5u);
	EXPECT_EQ(pool_.num_alloc, 3u);
	ASSERT_EQ(i40e_res_pool_free(&pool_, 6), 0); /* merges with the block before */
	EXPECT_EQ(free_blocks(), (std::vector<std::pair<unsigned, unsigned>>{{0, 8}}));
	EXPECT_EQ(i40e_res_pool_alloc(&pool_, 0), -EINVAL);
}

TEST_F(I40ePool, BestFitTakesTheSmallestBlock)
{
	/* Free blocks of 4 and 3 (with a taken block of 1 between them). */
	ASSERT_EQ(i40e_res_pool_init(&pool_, 0, 8), 0);
	ASSERT_EQ(i40e_res_pool_alloc(&pool_, 4), 0);
	ASSERT_EQ(i40e_res_pool_alloc(&pool_, 1), 4);
	ASSERT_EQ(i40e_res_pool_free(&pool_, 0), 0);
	EXPECT_EQ(free_blocks(), (std::vector<std::pair<unsigned, unsigned>>{{0, 4}, {5, 3}}));
	EXPECT_EQ(i40e_res_pool_alloc(&pool_, 2), 5);
	EXPECT_EQ(free_blocks(), (std::vector<std::pair<unsigned, unsigned>>{{0, 4}, {7, 1}}));
	/* Releasing the middle block merges it with both neighbours. */
	ASSERT_EQ(i40e_res_pool_free(&pool_, 5), 0);
	ASSERT_EQ(i40e_res_pool_free(&pool_, 4), 0);
	EXPECT_EQ(free_blocks(), (std::vector<std::pair<unsigned, unsigned>>{{0, 8}}));
}

/* ---- the PF on the model ----------------------------------------------------- */

using i40e_test::I40ePf;

int lsc_calls = 0;
int on_lsc(uint16_t, ovx_eth_event_type, void *, void *)
{
	lsc_calls++;
	return 0;
}

TEST_F(I40ePf, MainVsiTakesQueuesAndVectors)
{
	up();
	main_vsi();
	i40e_vsi *v = ad_->pf.main_vsi;
	EXPECT_EQ(v->nb_qps, 64);
	EXPECT_EQ(v->base_queue, 1);
	EXPECT_EQ(v->nb_msix, 32);
	EXPECT_EQ(v->msix_intr, 1);
	EXPECT_EQ(v->seid, R::seid_main_vsi);
	/* The firmware holds the queue mapping and the perfect-match filters. */
	auto &fw = card_->function(0).vsis.at(R::seid_main_vsi);
	EXPECT_EQ(fw.info[28] | fw.info[29] << 8, 1);
	EXPECT_TRUE(fw.macvlan.count({{0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, 0}));
	EXPECT_EQ(ad_->pf.msix_pool.num_alloc, 32u);
	EXPECT_EQ(i40e_vsi_release(v), 0);
	ad_->pf.main_vsi = nullptr;
	EXPECT_EQ(ad_->pf.msix_pool.num_alloc, 0u);
	EXPECT_EQ(ad_->pf.qp_pool.num_alloc, 1u);
}

TEST_F(I40ePf, MainVsiWithMultiDriverUsesVectorZero)
{
	up(I40eConfig(), true);
	main_vsi();
	EXPECT_EQ(ad_->pf.main_vsi->msix_intr, 0);
	EXPECT_EQ(ad_->pf.main_vsi->nb_msix, 1);
	EXPECT_EQ(ad_->pf.msix_pool.num_alloc, 0u);
}

TEST_F(I40ePf, VmdqVsiBuildsTheMainVsisVeb)
{
	up();
	main_vsi();
	ad_->pf.vmdq_nb_qps = 4;
	i40e_vsi *v = i40e_vsi_setup(&ad_->pf, I40E_VSI_VMDQ2, ad_->pf.main_vsi, 0);
	ASSERT_NE(v, nullptr);
	ASSERT_NE(ad_->pf.main_vsi->veb, nullptr);
	EXPECT_EQ(card_->function(0).vebs.size(), 1u);
	EXPECT_EQ(card_->function(0).vsis.count(v->seid), 1u);
	EXPECT_EQ(v->uplink_seid, ad_->pf.main_vsi->veb->seid);
	/* Releasing the main VSI takes the VMDq VSI and the VEB with it. */
	EXPECT_EQ(i40e_vsi_release(ad_->pf.main_vsi), 0);
	ad_->pf.main_vsi = nullptr;
	EXPECT_TRUE(card_->function(0).vebs.empty());
	EXPECT_EQ(card_->function(0).vsis.count(v->seid), 0u);
	EXPECT_EQ(ad_->pf.qp_pool.num_alloc, 1u);
}

TEST_F(I40ePf, TcQueueMapping)
{
	up();
	ad_->hw.func_caps.dcb = true;
	ad_->hw.func_caps.enabled_tc_map = 0x3;
	i40e_vsi vsi{};
	vsi.adapter = ad_;
	vsi.type = I40E_VSI_VMDQ2;
	vsi.nb_qps = 7;
	vsi.base_queue = 9;
	uint8_t info[128] = {};
	ASSERT_EQ(i40e_vsi_config_tc_queue_mapping(&vsi, info, 0x3), 0);
	EXPECT_EQ(info[60] | info[61] << 8, 0x0200);
	EXPECT_EQ(info[62] | info[63] << 8, 0x0202);
	EXPECT_EQ(vsi.nb_qps, 4);
	EXPECT_EQ(info[28] | info[29] << 8, 9);
	EXPECT_EQ(i40e_vsi_config_tc_queue_mapping(&vsi, info, 0x5), -EINVAL);
	ad_->hw.func_caps.dcb = false;
	EXPECT_EQ(i40e_vsi_config_tc_queue_mapping(&vsi, info, 0x3), -EINVAL);
}

/* ---- link -------------------------------------------------------------------- */

TEST_F(I40ePf, LinkRefresh)
{
	up();
	auto &fn = card_->function(0);
	/* Without waiting: the MAC link status register. */
	fn.set_link(true, 0x10);
	EXPECT_EQ(i40e_dev_link_update(dev_, 0), 0);
	ovx_eth_link l;
	ovx_eth_link_load(dev_, &l);
	EXPECT_EQ(l.link_status, 1);
	EXPECT_EQ(l.link_speed, 40000u);
	EXPECT_EQ(i40e_dev_link_update(dev_, 0), -1); /* the same state again */
	fn.set_link(true, 0x40);                     /* speed field 3 with the 25 Gb/s bit */
	EXPECT_EQ(i40e_dev_link_update(dev_, 0), -1);
	ovx_eth_link_load(dev_, &l);
	EXPECT_EQ(l.link_speed, 25000u);

	/* Waiting, link down: ten polls 100 ms apart, reported down at 100 Mb/s. */
	fn.set_link(false);
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(i40e_dev_link_update(dev_, 1), 0);
	const uint64_t took = clock_.now_us() - t0;
	EXPECT_GE(took, 900000u);
	EXPECT_LT(took, 1100000u);
	ovx_eth_link_load(dev_, &l);
	EXPECT_EQ(l.link_status, 0);
	EXPECT_EQ(l.link_speed, 100u);
}

TEST_F(I40ePf, LinkUpAndDownThroughThePhy)
{
	up();
	auto &fn = card_->function(0);
	/* A PHY type is configured: link up changes nothing. */
	EXPECT_EQ(i40e_dev_set_link_up(dev_), 0);
	EXPECT_EQ(fn.phy_configs, 0u);
	/* Link down keeps the pause bits and sends speed 0, PHY type 0. */
	fn.phy.abilities = 0x3;
	EXPECT_EQ(i40e_dev_set_link_down(dev_), 0);
	ASSERT_EQ(fn.phy_configs, 1u);
	EXPECT_EQ(fn.last_phy_config[5], 0x20 | 0x3);
	EXPECT_EQ(fn.last_phy_config[4], fn.phy.speeds);
	EXPECT_EQ(fn.last_phy_config[0] | fn.last_phy_config[1] | fn.last_phy_config[2] | fn.last_phy_config[3], 0);
	/* No PHY type: link up with autonegotiation over every speed. */
	fn.phy.phy_types = 0;
	EXPECT_EQ(i40e_dev_set_link_up(dev_), 0);
	ASSERT_EQ(fn.phy_configs, 2u);
	EXPECT_EQ(fn.last_phy_config[5], 0x38 | 0x3);
	EXPECT_EQ(fn.last_phy_config[4], 0x5E);
	EXPECT_EQ(fn.last_phy_config[13], 0x0F);
}

/* ---- interrupt 0 ------------------------------------------------------------- */

TEST_F(I40ePf, CarrierChangeRaisesInterruptZero)
{
	up();
	auto &fn = card_->function(0);
	i40e_pf_config_irq0(&ad_->hw, true);
	EXPECT_EQ(reg(R::PFINT_ICR0_ENA), 0x75390000u);
	EXPECT_EQ(reg(R::PFINT_LNKLST0), 0x7FFu);
	/* Link events on, as the port's refresh with waiting asks for them. */
	i40e_link_status st{};
	ASSERT_EQ(i40e_aq_get_link_info(&ad_->hw, true, &st, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_callback_register(dev_->data->port_id, OVX_ETH_EVENT_INTR_LSC, on_lsc, nullptr), 0);
	lsc_calls = 0;

	fn.set_link(true, 0x10);
	EXPECT_EQ(fn.irq0_raised(), 1u);
	i40e_dev_interrupt_handler(dev_);
	EXPECT_EQ(lsc_calls, 1);
	EXPECT_EQ(reg(R::PFINT_DYN_CTL0), 0x1Bu);
	EXPECT_EQ(reg(R::PFINT_ICR0), 0u);

	/* An unchanged link posts no event and raises nothing. */
	fn.set_link(true, 0x10);
	EXPECT_EQ(fn.irq0_raised(), 1u);
	/* The same up state with another speed: an event, but no link-state change. */
	fn.set_link(true, 0x08);
	EXPECT_EQ(fn.irq0_raised(), 2u);
	i40e_dev_interrupt_handler(dev_);
	EXPECT_EQ(lsc_calls, 1);
	EXPECT_EQ(reg(R::PFINT_DYN_CTL0), 0x1Bu);
	ovx_eth_dev_callback_unregister(dev_->data->port_id, OVX_ETH_EVENT_INTR_LSC, on_lsc, nullptr);
}

TEST_F(I40ePf, ErrorCausesAreLogged)
{
	up();
	i40e_pf_config_irq0(&ad_->hw, true);
	struct {
		unsigned bit;
		const char *text;
	} causes[] = {
		{16, "ICR0: unrecoverable ECC error"},     {19, "ICR0: malicious programming detected"},
		{20, "ICR0: global reset requested"},      {21, "ICR0: PCI exception activated"},
		{24, "ICR0: a change in the storm control state"}, {26, "ICR0: HMC error"},
		{28, "ICR0: protocol engine critical error"}, {29, "ICR0: VF reset detected"},
	};
	for (auto &c : causes) {
		LogCapture log;
		regs().set(R::PFINT_ICR0, 1u | 1u << c.bit);
		i40e_dev_interrupt_handler(dev_);
		EXPECT_TRUE(log.has(c.text)) << c.text;
		EXPECT_EQ(reg(R::PFINT_DYN_CTL0), 0x1Bu);
	}
	LogCapture log(OVX_LOG_DEBUG);
	regs().set(R::PFINT_ICR0, 1u << 16); /* no event bit */
	i40e_dev_interrupt_handler(dev_);
	EXPECT_TRUE(log.has("No interrupt event"));
	EXPECT_FALSE(log.has("ECC"));
	EXPECT_EQ(reg(R::PFINT_DYN_CTL0), 0x1Bu);
}

unsigned occurrences(const std::string &text, const std::string &what)
{
	unsigned n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

/* A firmware that keeps the receive ring full, answering every re-armed
 * slot with another event: one interrupt takes at most the ring's 32
 * events and re-arms interrupt 0 (a software interrupt) for the rest, so
 * the interrupt thread gets back to its other callbacks in between. */
TEST_F(I40ePf, AdminqStormIsTakenARingAtATime)
{
	up();
	auto &fn = card_->function(0);
	i40e_pf_config_irq0(&ad_->hw, true);
	std::vector<uint8_t> desc(32, 0);
	desc[2] = 0x01; /* 0x0A01, an event the PF does not act on */
	desc[3] = 0x0A;
	for (int i = 0; i < 31; i++)
		ASSERT_TRUE(aq().post_event(desc, nullptr, 0));
	aq().event_storm(100);
	unsigned taken = 0, runs = 0, seen = 0;
	while (fn.irq0_raised() != seen && runs < 20) {
		seen = fn.irq0_raised();
		LogCapture log;
		i40e_dev_interrupt_handler(dev_);
		const unsigned n = occurrences(log.text(), "Request 2561 is not supported yet");
		EXPECT_LE(n, 32u) << "run " << runs;
		if (n == 32) {
			EXPECT_TRUE(log.has("AdminQ events left for the next interrupt"));
			EXPECT_NE(reg(R::PFINT_ICR0) & R::ICR0_SWINT, 0u) << "re-armed by a software interrupt";
		}
		taken += n;
		runs++;
	}
	EXPECT_EQ(taken, 131u);
	EXPECT_GE(runs, 5u);
	EXPECT_EQ(reg(R::PFINT_DYN_CTL0), 0x1Bu);
	EXPECT_EQ(reg(R::PFINT_ICR0), 0u);
}

/* A device gone from the bus reads all ones from the receive head: the
 * handler takes no event, logs the critical error once over every
 * interrupt, and gives the interrupt thread back. */
TEST_F(I40ePf, AdminqHeadOfAGoneDeviceEndsTheInterrupt)
{
	up();
	i40e_pf_config_irq0(&ad_->hw, true);
	std::vector<uint8_t> desc(32, 0);
	desc[2] = 0x01;
	desc[3] = 0x0A;
	aq().head_fault(ovx::model::CmdQueue::Ring::recv, 0, 0xFFFFFFFF);
	LogCapture log;
	for (int run = 0; run < 3; run++) {
		ASSERT_TRUE(aq().post_event(desc, nullptr, 0));
		i40e_dev_interrupt_handler(dev_);
		EXPECT_EQ(reg(R::PFINT_DYN_CTL0), 0x1Bu);
	}
	const std::string text = log.text();
	EXPECT_EQ(occurrences(text, "Failed to read msg from AdminQ"), 3u) << text;
	EXPECT_EQ(occurrences(text, "AQRX: critical error: head register 0xFFFFFFFF"), 1u) << text;
	EXPECT_EQ(occurrences(text, "Request 2561"), 0u) << text;
	EXPECT_FALSE(log.has("AdminQ events left"));
}

TEST_F(I40ePf, QueueBindingImages)
{
	up();
	int vec[64] = {};
	i40e_vsi vsi{};
	vsi.adapter = ad_;
	vsi.type = I40E_VSI_MAIN;
	vsi.nb_qps = 8;
	vsi.base_queue = 1;
	vsi.msix_intr = 1;
	vsi.nb_msix = 4;
	handle_.intr_vec = vec;
	handle_.nb_efd = 8;
	handle_.max_intr = 9;
	ASSERT_EQ(i40e_vsi_queues_bind_intr(&vsi, 0), 0);
	for (unsigned q = 0; q < 3; q++) {
		EXPECT_EQ(reg(R::QINT_RQCTL + 4 * (1 + q)), (1 + q) | 0x7FFu << 16 | 0x40000000u) << q;
		EXPECT_EQ(reg(R::PFINT_LNKLSTN + 4 * q), 1 + q);
		EXPECT_EQ(vec[q], int(1 + q));
	}
	for (unsigned q = 3; q < 8; q++) {
		const uint32_t next = q == 7 ? 0x7FF : 2 + q;
		EXPECT_EQ(reg(R::QINT_RQCTL + 4 * (1 + q)), 4u | next << 16 | 0x40000000u) << q;
		EXPECT_EQ(vec[q], 4);
	}
	EXPECT_EQ(reg(R::PFINT_LNKLSTN + 4 * 3), 4u);
	EXPECT_EQ(reg(R::PFINT_ITRN + 4 * 3), 0x10u);

	/* One vector and none for other causes: everything chained on vector 0. */
	i40e_vsi_queues_unbind_intr(&vsi);
	EXPECT_EQ(reg(R::PFINT_LNKLSTN + 4 * 0), 0x7FFu);
	handle_.nb_efd = 1;
	handle_.max_intr = 1;
	ASSERT_EQ(i40e_vsi_queues_bind_intr(&vsi, 0), 0);
	for (unsigned q = 0; q < 8; q++) {
		const uint32_t next = q == 7 ? 0x7FF : 2 + q;
		EXPECT_EQ(reg(R::QINT_RQCTL + 4 * (1 + q)), next << 16 | 0x40000000u) << q;
		EXPECT_EQ(vec[q], 0);
	}
	EXPECT_EQ(reg(R::PFINT_LNKLST0), 1u);
	i40e_vsi_queues_unbind_intr(&vsi);
	EXPECT_EQ(reg(R::PFINT_LNKLST0), 0x7FFu);
	EXPECT_EQ(reg(R::QINT_RQCTL + 4), 0u);

	/* Per-queue control writes the queue's vector. */
	vec[0] = 3;
	EXPECT_EQ(i40e_dev_rx_queue_intr_disable(dev_, 0), 0);
	EXPECT_EQ(reg(R::PFINT_DYN_CTLN + 4 * 2), 0x18u);
	handle_.intr_vec = nullptr;
}

} // namespace
