/*
 * The PF with its flow director set up in perfect mode on the controller
 * model (host memory cache, FDIR VSI, programming queue pair, the rule
 * store), without a PCI scan.
 */
#ifndef I40E_FDIR_FIXTURE_H
#define I40E_FDIR_FIXTURE_H

#include <string>

#include "i40e_classify_fixture.h"
#include "i40e_lan_hmc.h"
#include "i40e_model_fdir.h"
#include "ovx_byteorder.h"

namespace i40e_test {

inline uint32_t ip4(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
	return ovx_cpu_to_be_32(uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | d);
}

class I40eFdir : public I40eClassify {
protected:
	void TearDown() override
	{
		if (ad_ != nullptr) {
			while (i40e_flow *f = TAILQ_FIRST(&ad_->pf.fdir.flow_list)) {
				TAILQ_REMOVE(&ad_->pf.fdir.flow_list, f, node);
				ovx_free(f);
			}
			i40e_fdir_teardown(&ad_->pf);
			(void)i40e_shutdown_lan_hmc(&ad_->hw);
		}
		I40eClassify::TearDown();
	}
	/* The PF with its flow director set up (perfect mode) and its store. */
	void fdir_ready(I40eVariant v = I40eVariant::xl710_api15, bool multi_driver = false)
	{
		ASSERT_NO_FATAL_FAILURE(ready(v, multi_driver, 4));
		ovx_hash_parameters p{};
		const std::string name = "fdir_cls" + std::to_string(stores_++);
		p.name = name.c_str();
		p.entries = 8192;
		p.key_len = sizeof(i40e_fdir_key);
		p.hash_func = ovx_hash_crc;
		auto &st = ad_->pf.stores[I40E_RULE_FDIR];
		st.hash = ovx_hash_create(&p);
		ASSERT_NE(st.hash, nullptr);
		st.map = static_cast<void **>(ovx_zmalloc("map", sizeof(void *) * 8192, 0));
		TAILQ_INIT(&ad_->pf.fdir.fdir_list);
		TAILQ_INIT(&ad_->pf.fdir.flow_list);
		ASSERT_EQ(i40e_init_lan_hmc(&ad_->hw, ad_->hw.func_caps.tx_qp, ad_->hw.func_caps.rx_qp, 0, 0), 0);
		ASSERT_EQ(i40e_configure_lan_hmc(&ad_->hw, I40E_HMC_MODEL_DIRECT_ONLY), 0);
		dev_->data->conf.fdir_conf.mode = 2;
		ASSERT_EQ(i40e_fdir_setup(&ad_->pf), 0);
		ASSERT_NE(ad_->pf.fdir_vsi, nullptr);
	}
	ovx::model::I40eFlowDirector &table() { return fw().data().fdir(); }
	int rule(const i40e_fdir_rule &r, bool add = true) { return i40e_flow_add_del_fdir_filter(dev_, &r, add); }
	unsigned listed()
	{
		unsigned n = 0;
		i40e_fdir_filter *f;
		TAILQ_FOREACH(f, &ad_->pf.fdir.fdir_list, rules) n++;
		return n;
	}
	static i40e_fdir_rule udp4(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, uint16_t q, uint32_t id)
	{
		i40e_fdir_rule r{};
		r.soft_id = id;
		r.input.pctype = I40E_FILTER_PCTYPE_NONF_IPV4_UDP;
		r.input.flow.l4v4.ip.src_ip = src;
		r.input.flow.l4v4.ip.dst_ip = dst;
		r.input.flow.l4v4.src_port = ovx_cpu_to_be_16(sport);
		r.input.flow.l4v4.dst_port = ovx_cpu_to_be_16(dport);
		r.action.rx_queue = q;
		r.action.report_status = I40E_FDIR_REPORT_ID;
		return r;
	}
	/* The model's rule whose programming carried FD id `id`. */
	const ovx::model::I40eFlowDirector::Rule *by_id(uint32_t id)
	{
		for (auto &[flow, r] : table().rules())
			if (r.prog.fd_id == id)
				return &r;
		return nullptr;
	}
};

} // namespace i40e_test

#endif /* I40E_FDIR_FIXTURE_H */
