/*
 * The legacy filter control of the 40 GbE PF with records from outside:
 * ethertype, tunnel and VF MAC filters, the hash filter information (port
 * symmetric hash, global configuration, input-set selection), the global
 * configuration and UDP tunnel ports, against the controller model.
 *   the input   records of 1 + 1 + 600 bytes: filter type (modulo 7: 0, 1,
 *               2, 6, 8, 7 (the flow director, not set up: its
 *               information and statistics), or a UDP port add/delete),
 *               operation, then the record's bytes
 * No crash, no sanitizer report, and after every input the firmware's
 * control-packet filters, cloud filters and UDP ports are exactly those
 * the driver keeps.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <memory>
#include <set>
#include <tuple>

#include "i40e_ethdev.h"
#include "i40e_fuzz_bus.h"
#include "i40e_model.h"
#include "i40e_model_regs.h"
#include "model_clock.h"
#include "ovx_bus.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_filter.h"
#include "ovx_ethdev_legacy_filter.h"
#include "ovx_hash.h"
#include "ovx_hash_crc.h"
#include "ovx_malloc.h"

namespace {

using namespace ovx::i40e;


i40e_fuzz::PfRig *rig;

void make_stores(i40e_pf *pf)
{
	TAILQ_INIT(&pf->ethertype_list);
	TAILQ_INIT(&pf->tunnel_list);
	const struct {
		const char *name;
		uint32_t entries, key_len;
	} rows[] = {{"ethertype_fz", 768, 8}, {"tunnel_fz", 400, 92}};
	for (unsigned i = 0; i < 2; i++) {
		ovx_hash_parameters p{};
		p.name = rows[i].name;
		p.entries = rows[i].entries;
		p.key_len = rows[i].key_len;
		p.hash_func = ovx_hash_crc;
		pf->stores[i].hash = ovx_hash_create(&p);
		pf->stores[i].map = static_cast<void **>(ovx_zmalloc("map", sizeof(void *) * rows[i].entries, 0));
		if (pf->stores[i].hash == nullptr || pf->stores[i].map == nullptr)
			abort();
	}
}

void up()
{
	rig = i40e_fuzz::pf_rig("0000:0a:00.0", "i40e_fuzz");
	make_stores(&rig->ad->pf);
}

/* The firmware holds what the driver keeps, and nothing else. */
void check()
{
	i40e_pf *pf = &rig->ad->pf;
	ovx::model::I40eFunction &fw = rig->card->function(0);
	std::multiset<std::tuple<uint16_t, uint16_t, uint16_t>> fw_set, sw;
	for (auto &f : fw.ctrl_filters)
		fw_set.insert({f.ethertype, f.flags, f.queue});
	i40e_ethertype_filter *e;
	TAILQ_FOREACH(e, &pf->ethertype_list, rules)
	sw.insert({e->input.ether_type,
		   uint16_t(0x4 | ((e->flags & OVX_ETHTYPE_FLAGS_MAC) ? 0 : 0x1) | ((e->flags & OVX_ETHTYPE_FLAGS_DROP) ? 0x2 : 0)),
		   e->queue});
	if (fw_set != sw)
		abort();
	size_t tunnels = 0;
	i40e_tunnel_filter *t;
	TAILQ_FOREACH(t, &pf->tunnel_list, rules)
	tunnels++;
	if (tunnels != fw.cloud_filters.size())
		abort();
	for (unsigned i = 0; i < 16; i++)
		if (fw.udp_tunnels[i].first != pf->vxlan_ports[i])
			abort();
}

/* Both sides emptied for the next input. */
void reset()
{
	i40e_pf *pf = &rig->ad->pf;
	ovx::model::I40eFunction &fw = rig->card->function(0);
	i40e_filter_lists_free(pf);
	for (unsigned i = 0; i < 2; i++) {
		ovx_hash_reset(pf->stores[i].hash);
		memset(pf->stores[i].map, 0, sizeof(void *) * (i == 0 ? 768 : 400));
	}
	fw.ctrl_filters.clear();
	fw.cloud_filters.clear();
	fw.udp_tunnels = {};
	memset(pf->vxlan_ports, 0, sizeof(pf->vxlan_ports));
	pf->vxlan_bitmap = 0;
	pf->flags &= ~I40E_FLAG_VXLAN;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	i40e_fuzz::start_runtime("i40fc", "fuzz_i40e_filter_ctrl", "fuzz_i40e_fc", "128");
	up();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const uint32_t types[] = {OVX_ETH_FILTER_NONE, OVX_ETH_FILTER_MACVLAN, OVX_ETH_FILTER_ETHERTYPE,
					 OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_FDIR};
	constexpr size_t REC = 600;
	/* Room for the largest record an operation writes back (the flow
	 * director's information), whatever the input gives. */
	alignas(8) static uint8_t rec[2048];
	static_assert(sizeof(rec) >= sizeof(ovx_eth_fdir_info) && sizeof(rec) >= REC);
	for (size_t i = 0; i + 2 <= size && i < 16 * (REC + 2); i += REC + 2) {
		const unsigned which = data[i] % 7, op = data[i + 1] % 8;
		const size_t n = size - i - 2 < REC ? size - i - 2 : REC;
		memset(rec, 0, sizeof(rec));
		memcpy(rec, data + i + 2, n);
		if (which == 6) {
			auto *t = reinterpret_cast<ovx_eth_udp_tunnel *>(rec);
			(void)(op & 1 ? i40e_dev_udp_tunnel_port_del(rig->dev, t) : i40e_dev_udp_tunnel_port_add(rig->dev, t));
		} else {
			(void)i40e_dev_filter_ctrl(rig->dev, types[which], op, rec);
		}
		check();
	}
	reset();
	return 0;
}
