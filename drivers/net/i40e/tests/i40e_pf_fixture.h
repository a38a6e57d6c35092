/*
 * The PF on the controller model without a PCI scan: the port is a bare
 * Ethernet port whose private data the fixture builds as the probe does,
 * up to its switch set-up (admin queue, capabilities, budget, pools).
 */
#ifndef I40E_PF_FIXTURE_H
#define I40E_PF_FIXTURE_H

#include <vector>

#include "i40e_ethdev.h"
#include "i40e_fixture.h"
#include "i40e_model_regs.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_interrupts.h"
#include "ovx_malloc.h"

namespace i40e_test {

using namespace ovx::i40e;

class I40ePf : public i40e_test::Model {
protected:
	void SetUp() override
	{
		Model::SetUp();
		ovx_log_set_level(uint32_t(i40e_logtype_driver), OVX_LOG_DEBUG);
	}
	void TearDown() override
	{
		if (ad_ != nullptr) {
			if (ad_->pf.main_vsi != nullptr) {
				EXPECT_EQ(i40e_vsi_release(ad_->pf.main_vsi), 0);
			}
			i40e_res_pool_destroy(&ad_->pf.qp_pool);
			i40e_res_pool_destroy(&ad_->pf.msix_pool);
			if (ad_->hw.aq.asq.count != 0)
				i40e_shutdown_adminq(&ad_->hw);
		}
		if (dev_ != nullptr) {
			dev_->data->dev_private = nullptr;
			ovx_eth_dev_release_port(dev_);
		}
		ovx_free(ad_);
		ad_ = nullptr;
		dev_ = nullptr;
		ovx_log_set_level(uint32_t(i40e_logtype_driver), OVX_LOG_NOTICE);
		Model::TearDown();
	}
	/* The port as the probe leaves it before its switch set-up: admin queue,
	 * capabilities, budget and pools. */
	void up(I40eConfig cfg = I40eConfig(), bool multi_driver = false, I40eVariant v = I40eVariant::xl710_api15)
	{
		cfg.queue_pairs = 128;
		make(v, cfg);
		ad_ = static_cast<i40e_adapter *>(ovx_zmalloc("i40e_adapter", sizeof(i40e_adapter), 64));
		ASSERT_NE(ad_, nullptr);
		ad_->hw = hw_;
		ad_->hw.back = ad_;
		ad_->pf.adapter = ad_;
		ad_->pf.support_multi_driver = multi_driver;
		ASSERT_EQ(i40e_init_shared_code(&ad_->hw), I40E_SUCCESS);
		ASSERT_EQ(i40e_init_adminq(&ad_->hw), I40E_SUCCESS);
		std::vector<uint8_t> buf(4096);
		u16 len = 0;
		ASSERT_EQ(i40e_aq_discover_capabilities(&ad_->hw, buf.data(), 4096, &len, 0x0A, nullptr), 0);
		ASSERT_EQ(i40e_pf_parameter_init(&ad_->pf, 0), 0);
		ASSERT_EQ(i40e_res_pool_init(&ad_->pf.qp_pool, 0, ad_->hw.func_caps.tx_qp), 0);
		ASSERT_EQ(i40e_res_pool_init(&ad_->pf.msix_pool, 1, ad_->hw.func_caps.msix_vectors - 1), 0);
		ad_->pf.main_vsi_seid = ovx::model::i40e_regs::seid_main_vsi;
		ad_->pf.mac_seid = ovx::model::i40e_regs::seid_mac;
		dev_ = ovx_eth_dev_allocate("i40e_pf_test");
		ASSERT_NE(dev_, nullptr);
		dev_->data->dev_private = ad_;
		dev_->intr_handle = &handle_;
		ad_->eth_dev = dev_;
		ad_->pf.dev_data = dev_->data;
	}
	void main_vsi()
	{
		ASSERT_EQ(i40e_res_pool_alloc(&ad_->pf.qp_pool, 1), 0); /* the flow director's */
		ad_->pf.main_vsi = i40e_vsi_setup(&ad_->pf, I40E_VSI_MAIN, nullptr, 0);
		ASSERT_NE(ad_->pf.main_vsi, nullptr);
	}
	uint32_t reg(uint32_t off) { return regs().get(off); }
	i40e_adapter *ad_ = nullptr;
	ovx_eth_dev *dev_ = nullptr;
	ovx_intr_handle handle_{};
};

} // namespace i40e_test

#endif /* I40E_PF_FIXTURE_H */
