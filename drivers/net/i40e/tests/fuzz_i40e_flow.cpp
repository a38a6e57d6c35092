/*
 * Generic flow rules and the flow director's control of the 40 GbE PF with
 * rules from outside, against the controller model (flow director set up
 * in perfect mode).
 *   the input   steps of 1 + 1 + 8 x (2 + 48) + 4 x (1 + 8) bytes: the
 *               operation (modulo 6: validate, create, destroy the last
 *               flow, flush, a flow-director filter-control operation with
 *               the first item's bytes as its record, configure with them
 *               as the flex configuration), the item count, then items
 *               (type, match value/mask/last choice, 48 bytes shared by the match value,
 *               mask and last records) and actions (type, 8 configuration
 *               bytes)
 * No crash, no sanitizer report, and after every step the model's
 * flow-director table holds no more than the driver's listed rules and
 * the legacy path's adds (the driver keeps no record of those), the firmware's
 * control-packet and cloud filters are the driver's, and every created
 * flow names a listed record. The input ends with a flush, after which
 * everything is empty.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <memory>
#include <vector>

#include "i40e_ethdev.h"
#include "i40e_flow.h"
#include "i40e_fuzz_bus.h"
#include "i40e_lan_hmc.h"
#include "i40e_model.h"
#include "i40e_model_regs.h"
#include "model_clock.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_filter.h"
#include "ovx_hash.h"
#include "ovx_hash_crc.h"
#include "ovx_malloc.h"

namespace {

using namespace ovx::i40e;

i40e_fuzz::PfRig *rig;

constexpr uint32_t STORE_ENTRIES[I40E_RULE_STORES] = {768, 400, 8192}, STORE_KEYS[I40E_RULE_STORES] = {8, 92, 104};

void make_stores(i40e_pf *pf)
{
	TAILQ_INIT(&pf->ethertype_list);
	TAILQ_INIT(&pf->tunnel_list);
	TAILQ_INIT(&pf->fdir.fdir_list);
	TAILQ_INIT(&pf->fdir.flow_list);
	const char *names[I40E_RULE_STORES] = {"ethertype_fzf", "tunnel_fzf", "fdir_fzf"};
	for (unsigned i = 0; i < I40E_RULE_STORES; i++) {
		ovx_hash_parameters p{};
		p.name = names[i];
		p.entries = STORE_ENTRIES[i];
		p.key_len = STORE_KEYS[i];
		p.hash_func = ovx_hash_crc;
		pf->stores[i].hash = ovx_hash_create(&p);
		pf->stores[i].map = static_cast<void **>(ovx_zmalloc("map", sizeof(void *) * STORE_ENTRIES[i], 0));
		if (pf->stores[i].hash == nullptr || pf->stores[i].map == nullptr)
			abort();
	}
}

/* The PF as the probe leaves it, with a started flow director. */
void up()
{
	rig = i40e_fuzz::pf_rig("0000:0b:00.0", "i40e_fuzz_flow");
	i40e_adapter *ad = rig->ad;
	i40e_hw &hw = ad->hw;
	rig->dev->data->conf.fdir_conf.mode = 2;
	make_stores(&ad->pf);
	if (i40e_init_lan_hmc(&hw, hw.func_caps.tx_qp, hw.func_caps.rx_qp, 0, 0) != 0 ||
	    i40e_configure_lan_hmc(&hw, I40E_HMC_MODEL_DIRECT_ONLY) != 0 || i40e_fdir_setup(&ad->pf) != 0)
		abort();
}

template <class L> size_t count(L *head)
{
	size_t n = 0;
	for (auto *e = TAILQ_FIRST(head); e != nullptr; e = TAILQ_NEXT(e, rules))
		n++;
	return n;
}

/* The model and the firmware hold what the driver keeps. */
void check(size_t legacy)
{
	i40e_pf *pf = &rig->ad->pf;
	ovx::model::I40eFunction &fw = rig->card->function(0);
	/* The table may hold fewer: a legacy delete or a configure's flush
	 * takes rules out behind the list's back, as the legacy path does. */
	if (fw.data().fdir().rules().size() > count(&pf->fdir.fdir_list) + legacy)
		abort();
	if (fw.cloud_filters.size() != count(&pf->tunnel_list) || fw.ctrl_filters.size() != count(&pf->ethertype_list))
		abort();
	for (i40e_flow *f = TAILQ_FIRST(&pf->fdir.flow_list); f != nullptr; f = TAILQ_NEXT(f, node))
		if (f->rule == nullptr)
			abort();
}

constexpr unsigned ITEMS = 8, ACTIONS = 4, ITEM_BYTES = 48, ACTION_BYTES = 8;
constexpr size_t STEP = 2 + ITEMS * (2 + ITEM_BYTES) + ACTIONS * (1 + ACTION_BYTES);
/* Item and action types a rule may use (the table's and a few others). */
constexpr ovx_flow_item_type item_types[] = {
	OVX_FLOW_ITEM_TYPE_END,	 OVX_FLOW_ITEM_TYPE_VOID, OVX_FLOW_ITEM_TYPE_VF,    OVX_FLOW_ITEM_TYPE_RAW,
	OVX_FLOW_ITEM_TYPE_ETH,	 OVX_FLOW_ITEM_TYPE_VLAN, OVX_FLOW_ITEM_TYPE_IPV4,  OVX_FLOW_ITEM_TYPE_IPV6,
	OVX_FLOW_ITEM_TYPE_UDP,	 OVX_FLOW_ITEM_TYPE_TCP,  OVX_FLOW_ITEM_TYPE_SCTP,  OVX_FLOW_ITEM_TYPE_VXLAN,
	OVX_FLOW_ITEM_TYPE_NVGRE, OVX_FLOW_ITEM_TYPE_MPLS, OVX_FLOW_ITEM_TYPE_GRE,   OVX_FLOW_ITEM_TYPE_GTPC,
	OVX_FLOW_ITEM_TYPE_GTPU, OVX_FLOW_ITEM_TYPE_ICMP};

struct Rule {
	/* Spec, mask and last of each item: a RAW record's 12 bytes and its
	 * pattern fit in the 48 (length taken modulo 36). */
	alignas(8) uint8_t rec[ITEMS][3][ITEM_BYTES + 16];
	alignas(8) uint8_t conf[ACTIONS][ACTION_BYTES];
	ovx_flow_item items[ITEMS + 1];
	ovx_flow_action actions[ACTIONS + 1];
};

void decode(const uint8_t *d, Rule &r)
{
	memset(&r, 0, sizeof(r));
	const unsigned n = d[1] % (ITEMS + 1);
	const uint8_t *p = d + 2;
	for (unsigned i = 0; i < ITEMS; i++, p += 2 + ITEM_BYTES) {
		ovx_flow_item &it = r.items[i];
		it.type = i < n ? item_types[p[0] % (sizeof(item_types) / sizeof(item_types[0]))] : OVX_FLOW_ITEM_TYPE_END;
		for (unsigned k = 0; k < 3; k++) {
			memcpy(r.rec[i][k], p + 2, ITEM_BYTES);
			/* Every record's bytes, a RAW length inside its room. */
			r.rec[i][k][10] = uint8_t(r.rec[i][k][10] % (ITEM_BYTES - 12));
			r.rec[i][k][11] = 0;
		}
		it.spec = (p[1] & 1) ? r.rec[i][0] : nullptr;
		it.mask = (p[1] & 2) ? r.rec[i][1] : nullptr;
		it.last = (p[1] & 0x1C) == 0x1C ? r.rec[i][2] : nullptr;
	}
	r.items[ITEMS].type = OVX_FLOW_ITEM_TYPE_END;
	for (unsigned i = 0; i < ACTIONS; i++, p += 1 + ACTION_BYTES) {
		r.actions[i].type = ovx_flow_action_type(p[0] % 13);
		memcpy(r.conf[i], p + 1, ACTION_BYTES);
		r.actions[i].conf = (p[0] & 0x80) ? nullptr : r.conf[i];
	}
	r.actions[ACTIONS].type = OVX_FLOW_ACTION_TYPE_END;
}

/* A flow-director filter-control operation or a configure with record bytes. */
size_t fdir_control(const uint8_t *d, const Rule &r)
{
	alignas(8) static uint8_t rec[2048];
	static_assert(sizeof(rec) >= sizeof(ovx_eth_fdir_info) && sizeof(rec) >= sizeof(ovx_eth_fdir_flex_conf));
	memset(rec, 0, sizeof(rec));
	memcpy(rec, r.rec[0][0], ITEM_BYTES);
	memcpy(rec + ITEM_BYTES, r.rec[1][0], ITEM_BYTES);
	if (d[0] % 6 == 5) {
		memcpy(&rig->dev->data->conf.fdir_conf.flex_conf, rec, sizeof(ovx_eth_fdir_flex_conf));
		(void)i40e_fdir_configure(rig->dev);
		rig->dev->data->conf.fdir_conf.flex_conf = {};
		return 0;
	}
	const unsigned op = d[1] % 9;
	const int ret = i40e_dev_filter_ctrl(rig->dev, OVX_ETH_FILTER_FDIR, op, rec);
	return ret == 0 && op == OVX_ETH_FILTER_ADD ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	i40e_fuzz::start_runtime("i40ff", "fuzz_i40e_flow", "fuzz_i40e_fl", "256");
	up();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static Rule r;
	const ovx_flow_attr attr = {0, 0, 1, 0, 0};
	ovx_flow_error err{};
	size_t legacy = 0;
	std::vector<ovx_flow *> made;
	for (size_t i = 0; i + STEP <= size && i < 16 * STEP; i += STEP) {
		decode(data + i, r);
		switch (data[i] % 6) {
		case 0:
			(void)i40e_flow_ops.validate(rig->dev, &attr, r.items, r.actions, &err);
			break;
		case 1:
			if (ovx_flow *f = i40e_flow_ops.create(rig->dev, &attr, r.items, r.actions, &err))
				made.push_back(f);
			break;
		case 2:
			if (!made.empty() && i40e_flow_ops.destroy(rig->dev, made.back(), &err) == 0)
				made.pop_back();
			break;
		case 3:
			if (i40e_flow_ops.flush(rig->dev, &err) == 0)
				made.clear();
			break;
		default:
			legacy += fdir_control(data + i, r);
		}
		check(legacy);
	}
	if (i40e_flow_ops.flush(rig->dev, &err) != 0)
		abort();
	i40e_pf *pf = &rig->ad->pf;
	ovx::model::I40eFunction &fw = rig->card->function(0);
	if (!TAILQ_EMPTY(&pf->fdir.flow_list) || !TAILQ_EMPTY(&pf->fdir.fdir_list) || !TAILQ_EMPTY(&pf->tunnel_list) ||
	    !TAILQ_EMPTY(&pf->ethertype_list) || !fw.data().fdir().rules().empty() || !fw.cloud_filters.empty())
		abort();
	if (!fw.ctrl_filters.empty())
		abort();
	return 0;
}
