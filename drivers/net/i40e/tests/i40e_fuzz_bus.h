/*
 * For the 40 GbE fuzz targets: a bus of no devices that votes for virtual
 * IO addresses (the admin rings' zones are where the model's DMA finds
 * them; register it before the runtime starts), and the PF on a controller
 * model as the probe leaves it, up to its main VSI.
 */
#ifndef I40E_FUZZ_BUS_H
#define I40E_FUZZ_BUS_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <memory>

#include "i40e_ethdev.h"
#include "i40e_lan_hmc.h"
#include "i40e_model.h"
#include "i40e_model_regs.h"
#include "model_clock.h"
#include "ovx_bus.h"
#include "ovx_eal.h"
#include "ovx_ethdev_driver.h"
#include "ovx_malloc.h"

namespace i40e_fuzz {

inline int no_scan() { return 0; }
inline int no_probe() { return 0; }
inline ovx_device *no_find(const ovx_device *, ovx_dev_cmp_t, const void *) { return nullptr; }
inline ovx_iova_mode va() { return OVX_IOVA_VA; }

inline void register_va_bus(const char *name)
{
	static ovx_bus bus;
	bus.name = name;
	bus.scan = no_scan;
	bus.probe = no_probe;
	bus.find_device = no_find;
	bus.get_iommu_class = va;
	ovx_bus_register(&bus);
}

/* The runtime on ordinary memory for fuzz target `prog` (its own bus
 * `bus`, file prefix and memory in MB), with virtual IO addresses; aborts
 * otherwise. */
inline void start_runtime(const char *bus, const char *prog, const char *prefix, const char *mb)
{
	register_va_bus(bus);
	static char args[5][64];
	snprintf(args[0], sizeof(args[0]), "%s", prog);
	snprintf(args[1], sizeof(args[1]), "--file-prefix=%s", prefix);
	snprintf(args[2], sizeof(args[2]), "%s", mb);
	char nopci[] = "--no-pci", nohuge[] = "--no-huge", mem[] = "-m", quiet[] = "--log-level=3";
	char *argv[] = {args[0], nopci, nohuge, mem, args[2], args[1], quiet, nullptr};
	if (ovx_eal_init(7, argv) < 0 || ovx_eal_iova_mode() != OVX_IOVA_VA)
		abort();
}

struct PfRig {
	ovx::model::VirtualClock clock;
	ovx_platform::FakePciTree tree;
	std::unique_ptr<ovx::model::I40eCard> card;
	i40e_adapter *ad = nullptr;
	ovx_eth_dev *dev = nullptr;
};

/* What a rig's PF has: with `vfs` VFs, their budget and the PF's host
 * memory cache are set up (the PF host's state), else four receive queues
 * and the flow-type table (the filters' state). */
struct PfRigOptions {
	unsigned vfs = 0;
	ovx::model::I40eVariant variant = ovx::model::I40eVariant::xl710_api17;
};

/* The PF at `pci` as port `port`: admin queue, capabilities, budget,
 * pools and main VSI, and what `o` asks; aborts on any failure. */
inline void pf_rig_up(PfRig *rig, const char *pci, const char *port, const PfRigOptions &o = {})
{
	using namespace ovx::i40e;
	namespace R = ovx::model::i40e_regs;
	ovx::model::I40eConfig cfg;
	cfg.queue_pairs = 128;
	cfg.vfs = o.vfs;
	rig->card = std::make_unique<ovx::model::I40eCard>(rig->tree, o.variant, pci, cfg);
	ovx::model::Function &fn = rig->card->function(0).fn();
	const size_t len = fn.desc().bars[0].len;
	void *view = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (!rig->card->ok() || view == MAP_FAILED || fn.attach(0, view) != 0)
		abort();
	auto *ad = static_cast<i40e_adapter *>(ovx_zmalloc("i40e_adapter", sizeof(i40e_adapter), 64));
	i40e_hw &hw = ad->hw;
	hw.hw_addr = static_cast<u8 *>(view);
	hw.vendor_id = 0x8086;
	hw.device_id = rig->card->row().device_id;
	hw.aq.num_arq_entries = hw.aq.num_asq_entries = 32;
	hw.aq.arq_buf_size = hw.aq.asq_buf_size = 4096;
	hw.back = ad;
	ad->pf.adapter = ad;
	static uint8_t caps[4096];
	u16 need = 0;
	if (i40e_init_shared_code(&hw) != 0 || i40e_init_adminq(&hw) != 0 ||
	    i40e_aq_discover_capabilities(&hw, caps, sizeof(caps), &need, 0x0A, nullptr) != 0 ||
	    i40e_pf_parameter_init(&ad->pf, uint16_t(o.vfs)) != 0 ||
	    i40e_res_pool_init(&ad->pf.qp_pool, 0, hw.func_caps.tx_qp) != 0 ||
	    i40e_res_pool_init(&ad->pf.msix_pool, 1, hw.func_caps.msix_vectors - 1) != 0 ||
	    i40e_get_mac_addr(&hw, hw.mac.addr) != 0)
		abort();
	if (o.vfs != 0) {
		if (i40e_init_lan_hmc(&hw, hw.func_caps.tx_qp, hw.func_caps.rx_qp, 0, 0) != 0 ||
		    i40e_configure_lan_hmc(&hw, I40E_HMC_MODEL_DIRECT_ONLY) != 0)
			abort();
		memcpy(hw.mac.perm_addr, hw.mac.addr, 6);
	}
	ad->pf.main_vsi_seid = R::seid_main_vsi;
	ad->pf.mac_seid = R::seid_mac;
	rig->dev = ovx_eth_dev_allocate(port);
	if (rig->dev == nullptr)
		abort();
	rig->dev->data->dev_private = ad;
	ad->eth_dev = rig->dev;
	ad->pf.dev_data = rig->dev->data;
	if (o.vfs == 0)
		rig->dev->data->nb_rx_queues = 4;
	(void)i40e_res_pool_alloc(&ad->pf.qp_pool, 1);
	ad->pf.main_vsi = i40e_vsi_setup(&ad->pf, I40E_VSI_MAIN, nullptr, 0);
	if (ad->pf.main_vsi == nullptr)
		abort();
	if (o.vfs == 0) {
		i40e_set_default_pctype_table(rig->dev);
		ad->pf.hash_lut_size = uint16_t(hw.func_caps.rss_table_size);
	}
	rig->ad = ad;
}

/* The PF at `pci` as port `port` with four receive queues and the
 * flow-type table. */
inline PfRig *pf_rig(const char *pci, const char *port)
{
	auto *rig = new PfRig;
	pf_rig_up(rig, pci, port);
	return rig;
}

} // namespace i40e_fuzz

#endif /* I40E_FUZZ_BUS_H */
