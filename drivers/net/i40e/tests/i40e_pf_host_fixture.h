/*
 * The PF with two VFs on the controller model (no PCI scan), its LAN host
 * memory cache and main VSI up, and a scripted VF end: requests go in as
 * the interrupt handler hands them over, replies are taken by a replaced
 * send-to-VF handler of the firmware model. The port is marked as driven
 * by the PF driver, so the application's functions take it.
 */
#ifndef I40E_PF_HOST_FIXTURE_H
#define I40E_PF_HOST_FIXTURE_H

#include <string.h>

#include <vector>

#include "i40e_lan_hmc.h"
#include "i40e_pf_fixture.h"
#include "i40e_pf_host.h"
#include "ovx_dev.h"
#include "ovx_ethdev.h"
#include "ovx_pmd_i40e.h"
#include "virtchnl.h"

namespace i40e_test {

using namespace ovx::i40e;
namespace R = ovx::model::i40e_regs;

struct Reply {
	uint32_t abs_vf, op;
	int32_t status;
	std::vector<uint8_t> msg;
};

class I40ePfHost : public i40e_test::I40ePf {
protected:
	void SetUp() override
	{
		I40ePf::SetUp();
		i40e_test::I40eConfig cfg;
		cfg.vfs = 2;
		up(cfg);
		ASSERT_EQ(i40e_pf_parameter_init(&ad_->pf, 2), 0);
		ASSERT_EQ(ad_->pf.vf_num, 2);
		i40e_hw *hw = &ad_->hw;
		ASSERT_EQ(i40e_init_lan_hmc(hw, hw->func_caps.tx_qp, hw->func_caps.rx_qp, 0, 0), 0);
		ASSERT_EQ(i40e_configure_lan_hmc(hw, I40E_HMC_MODEL_DIRECT_ONLY), 0);
		/* The port's address as the probe reads it (the firmware's default filter). */
		ASSERT_EQ(i40e_get_mac_addr(hw, hw->mac.addr), 0);
		memcpy(hw->mac.perm_addr, hw->mac.addr, 6);
		main_vsi();
		aq().handle(R::opc::send_msg_to_vf, [this](ovx::model::Cmd &c) {
			replies_.push_back({c.u32(16), c.u32(8), int32_t(c.u32(12)), c.buf});
		});
		base_ = ad_->hw.func_caps.vf_base_id;
		pf_driver_.name = "net_i40e";
		pf_device_.driver = &pf_driver_;
		pf_device_.name = "0000:0a:00.0";
		dev_->device = &pf_device_;
		ovx_log_set_level(uint32_t(i40e_logtype_driver), OVX_LOG_DEBUG);
	}
	void TearDown() override
	{
		if (ad_ != nullptr) {
			if (mbox_cb_)
				(void)ovx_eth_dev_callback_unregister(dev_->data->port_id, OVX_ETH_EVENT_VF_MBOX, refuse, this);
			EXPECT_EQ(i40e_pf_host_uninit(dev_), 0);
			(void)i40e_shutdown_lan_hmc(&ad_->hw);
		}
		if (dev_ != nullptr)
			dev_->device = nullptr;
		I40ePf::TearDown();
	}
	void host() { ASSERT_EQ(i40e_pf_host_init(dev_), 0); }
	i40e_pf_vf &vf(unsigned i) { return ad_->pf.vfs[i]; }
	/* One request from VF `i`; the replies it drew. */
	std::vector<Reply> ask(unsigned i, uint32_t op, const void *msg, size_t len)
	{
		replies_.clear();
		std::vector<uint8_t> copy(static_cast<const uint8_t *>(msg), static_cast<const uint8_t *>(msg) + len);
		i40e_pf_host_handle_vf_msg(dev_, uint16_t(base_ + i), op, 0, len != 0 ? copy.data() : nullptr,
					   uint16_t(len));
		return replies_;
	}
	template <class T> std::vector<Reply> ask(unsigned i, uint32_t op, const T &msg)
	{
		return ask(i, op, &msg, sizeof(msg));
	}
	/* The status of the one reply. */
	int32_t status(const std::vector<Reply> &r)
	{
		EXPECT_EQ(r.size(), 1u);
		return r.empty() ? 12345 : r[0].status;
	}
	static int refuse(uint16_t, ovx_eth_event_type, void *cb_arg, void *ret)
	{
		auto *self = static_cast<I40ePfHost *>(cb_arg);
		auto *chk = static_cast<i40e_vf_msg_check *>(ret);
		self->checks_.push_back(*chk);
		chk->result = self->answer_;
		return 0;
	}
	void answer(uint16_t result)
	{
		if (!mbox_cb_) {
			ASSERT_EQ(ovx_eth_dev_callback_register(dev_->data->port_id, OVX_ETH_EVENT_VF_MBOX, refuse, this), 0);
		}
		mbox_cb_ = true;
		answer_ = result;
	}
	std::vector<uint8_t> queues_msg(const i40e_vsi *vsi, uint16_t n, uint16_t rx_id = 0xFFFF)
	{
		std::vector<uint8_t> m(virtchnl_vsi_queues_len(n));
		virtchnl_vsi_queues_msg head{vsi->vsi_id, n, 0};
		memcpy(m.data(), &head, sizeof(head));
		for (uint16_t i = 0; i < n; i++) {
			virtchnl_queue_pair_info qp{};
			qp.txq = {vsi->vsi_id, i, 512, 1, 0x100000ull + 0x10000ull * i, 0x200000ull + 0x40ull * i};
			qp.rxq.vsi_id = vsi->vsi_id;
			qp.rxq.queue_id = rx_id == 0xFFFF ? i : rx_id;
			qp.rxq.ring_len = 256;
			qp.rxq.databuffer_size = 2048;
			qp.rxq.max_pkt_size = 1518;
			qp.rxq.dma_ring_addr = 0x300000ull + 0x10000ull * i;
			memcpy(m.data() + 8 + 64 * i, &qp, sizeof(qp));
		}
		return m;
	}
	std::vector<Reply> replies_;
	std::vector<i40e_vf_msg_check> checks_;
	uint16_t answer_ = I40E_VF_MSG_PROCEED;
	bool mbox_cb_ = false;
	uint32_t base_ = 0;
	ovx_driver pf_driver_{};
	ovx_device pf_device_{};
};

} // namespace i40e_test

#endif /* I40E_PF_HOST_FIXTURE_H */
