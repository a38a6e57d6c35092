/*
 * The PF with its main VSI, its flow-type table and the ethertype and
 * tunnel rule stores, as initialisation leaves them, on the controller
 * model without a PCI scan.
 */
#ifndef I40E_CLASSIFY_FIXTURE_H
#define I40E_CLASSIFY_FIXTURE_H

#include <string>

#include "i40e_pf_fixture.h"
#include "ovx_ethdev_filter.h"
#include "ovx_hash.h"
#include "ovx_hash_crc.h"

namespace i40e_test {

class I40eClassify : public I40ePf {
protected:
	void TearDown() override
	{
		if (ad_ != nullptr && ad_->pf.stores[I40E_RULE_ETHERTYPE].hash != nullptr)
			i40e_filter_lists_free(&ad_->pf);
		if (ad_ != nullptr)
			for (auto &s : ad_->pf.stores) {
				if (s.hash != nullptr)
					ovx_hash_free(s.hash);
				ovx_free(s.map);
				s = {};
			}
		I40ePf::TearDown();
	}
	/* The PF ready for its classification calls, `rxq` receive queues set up. */
	void ready(I40eVariant v = I40eVariant::xl710_api15, bool multi_driver = false, uint16_t rxq = 4)
	{
		ASSERT_NO_FATAL_FAILURE(up(I40eConfig(), multi_driver, v));
		ASSERT_EQ(i40e_get_mac_addr(&ad_->hw, ad_->hw.mac.addr), 0); /* as the probe reads it */
		ASSERT_NO_FATAL_FAILURE(main_vsi());
		i40e_set_default_pctype_table(dev_);
		ad_->pf.hash_lut_size = uint16_t(ad_->hw.func_caps.rss_table_size);
		dev_->data->nb_rx_queues = rxq;
		TAILQ_INIT(&ad_->pf.ethertype_list);
		TAILQ_INIT(&ad_->pf.tunnel_list);
		const struct {
			const char *name;
			uint32_t entries, key_len;
		} rows[] = {{"ethertype_cls", 768, 8}, {"tunnel_cls", 400, 92}};
		for (unsigned i = 0; i < 2; i++) {
			ovx_hash_parameters p{};
			const std::string name = std::string(rows[i].name) + std::to_string(stores_++);
			p.name = name.c_str();
			p.entries = rows[i].entries;
			p.key_len = rows[i].key_len;
			p.hash_func = ovx_hash_crc;
			ad_->pf.stores[i].hash = ovx_hash_create(&p);
			ASSERT_NE(ad_->pf.stores[i].hash, nullptr);
			ad_->pf.stores[i].map =
				static_cast<void **>(ovx_zmalloc("map", sizeof(void *) * rows[i].entries, 0));
			ASSERT_NE(ad_->pf.stores[i].map, nullptr);
		}
	}
	ovx::model::I40eFunction &fw() { return card_->function(0); }
	int ctrl(uint32_t type, uint32_t op, void *arg) { return i40e_dev_filter_ctrl(dev_, type, op, arg); }
	static inline unsigned stores_ = 0;
};

} // namespace i40e_test

#endif /* I40E_CLASSIFY_FIXTURE_H */
