/*
 * The PF driver "net_i40e": registration, the two log types, probe, the
 * initialisation that brings a function from reset to a ready, stopped
 * port, and the reverse path (uninitialisation, removal, reset).
 *
 * Initialisation undoes what it built, in reverse, on any failure after
 * the admin queue is up; the interrupt callback is registered late and
 * taken off first, so the interrupt thread never sees a half-built port.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "i40e_pf_host.h"
#include "i40e_rxtx.h"
#include "ovx_bus_pci.h"
#include "ovx_common.h"
#include "ovx_cycles.h"
#include "ovx_devargs.h"
#include "ovx_lcore.h"
#include "ovx_eal.h"
#include "ovx_ethdev_filter.h"
#include "ovx_ethdev_pci.h"
#include "ovx_hash.h"
#include "ovx_hash_crc.h"
#include "ovx_interrupts.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"

int ovx::i40e::i40e_logtype_init = -1;
int ovx::i40e::i40e_logtype_driver = -1;

OVX_INIT(i40e_init_log)
{
	using namespace ovx::i40e;
	i40e_logtype_init = ovx_log_register("pmd.i40e.init");
	if (i40e_logtype_init >= 0)
		ovx_log_set_level(uint32_t(i40e_logtype_init), OVX_LOG_NOTICE);
	i40e_logtype_driver = ovx_log_register("pmd.i40e.driver");
	if (i40e_logtype_driver >= 0)
		ovx_log_set_level(uint32_t(i40e_logtype_driver), OVX_LOG_NOTICE);
}

namespace ovx::i40e {

namespace {

constexpr uint16_t I40E_CAP_BUF = 4096;
constexpr uint16_t I40E_SWITCH_BUF = 512;
constexpr uint16_t I40E_FRAME_SIZE_MAX = 9728;

i40e_adapter *adapter_of_dev(ovx_eth_dev *dev)
{
	return static_cast<i40e_adapter *>(dev->data->dev_private);
}

ovx_pci_device *pci_of(ovx_eth_dev *dev)
{
	return container_of(dev->device, ovx_pci_device, device);
}

/* ---- steps that later parts of the driver fill in ---------------------------- */

/* Flow control, DCB, the traffic manager and custom packet types, for a
 * port without those features. */
int i40e_set_fc_default(i40e_hw *hw)
{
	hw->fc_requested_mode = 0;
	return 0;
}
int i40e_dcb_init_configure(ovx_eth_dev *, bool)
{
	return -ENOTSUP; /* not present: the DCB flag is cleared */
}

/* ---- global registers --------------------------------------------------------- */

void global_write(i40e_hw *hw, uint32_t reg, uint32_t value)
{
	wr32(hw, reg, value);
	PMD_DRV_LOG(DEBUG, "Global register 0x%08x is modified with value 0x%08x\n", reg, value);
}

void configure_registers(i40e_hw *hw)
{
	struct {
		uint32_t addr;
		uint64_t val;
	} regs[] = {
		{0x26CE00, hw->mac.mac_type == I40E_MAC_X722 ? 0x20000200ull
			   : hw->aq.fw_maj_ver < 6	     ? 0x10000200ull
							     : 0x203F0200ull},
		{0x26CE08, hw->mac.mac_type == I40E_MAC_X722 ? 0x013F0200ull : 0x011F0200ull},
		{0x269FBC, (hw->phy.phy_types & 0xF07002410ull) ? 0x06060606ull : 0x03030303ull},
	};
	for (auto &r : regs) {
		uint64_t v = 0;
		if (i40e_aq_debug_read_register(hw, r.addr, &v, nullptr) != 0) {
			PMD_DRV_LOG(ERR, "Failed to read from 0x%x\n", r.addr);
			return;
		}
		PMD_DRV_LOG(DEBUG, "Read from 0x%x: 0x%lx\n", r.addr, (unsigned long)v);
		if (v == r.val)
			continue;
		if (i40e_aq_debug_write_register(hw, r.addr, r.val, nullptr) != 0) {
			PMD_DRV_LOG(ERR, "Failed to write 0x%lx to the address of 0x%x\n", (unsigned long)r.val, r.addr);
			return;
		}
		PMD_DRV_LOG(DEBUG, "Write 0x%lx to the address of 0x%x\n", (unsigned long)r.val, r.addr);
	}
}

void enable_extended_tag(ovx_pci_device *pci)
{
	uint32_t w = 0;
	if (ovx_pci_read_config(pci, &w, 4, 0xA4) < 0) {
		PMD_DRV_LOG(ERR, "Failed to read PCI offset 0x%x\n", 0xA4);
		return;
	}
	if ((w & 0x20) == 0) {
		PMD_DRV_LOG(ERR, "Does not support Extended Tag\n");
		return;
	}
	if (ovx_pci_read_config(pci, &w, 4, 0xA8) < 0) {
		PMD_DRV_LOG(ERR, "Failed to read PCI offset 0x%x\n", 0xA8);
		return;
	}
	if (w & 0x100) {
		PMD_DRV_LOG(DEBUG, "Extended Tag has already been enabled\n");
		return;
	}
	w |= 0x100;
	if (ovx_pci_write_config(pci, &w, 4, 0xA8) < 0)
		PMD_DRV_LOG(ERR, "Failed to write PCI offset 0x%x\n", 0xA8);
}

int get_cap(i40e_hw *hw)
{
	void *buf = ovx_zmalloc("i40e", I40E_CAP_BUF, 0);
	if (buf == nullptr) {
		PMD_DRV_LOG(ERR, "Failed to allocate memory\n");
		return I40E_ERR_NO_MEMORY;
	}
	u16 len = 0;
	int ret = i40e_aq_discover_capabilities(hw, buf, I40E_CAP_BUF, &len, 0x0A, nullptr);
	if (ret != 0)
		PMD_DRV_LOG(ERR, "Failed to discover capabilities\n");
	ovx_free(buf);
	return ret;
}

/* ---- rule stores --------------------------------------------------------------- */

struct store_row {
	const char *hash_fmt;
	uint32_t entries;
	uint32_t key_len;
	const char *map_name;
	const char *hash_fail;
	const char *map_fail;
};
constexpr store_row store_rows[] = {
	{"ethertype_%s", 768, 8, "i40e_ethertype_hash_map", "Failed to create ethertype hash table!",
	 "Failed to allocate memory for ethertype hash map!"},
	{"tunnel_%s", 400, 92, "i40e_tunnel_hash_map", "Failed to create tunnel hash table!",
	 "Failed to allocate memory for tunnel hash map!"},
	{"fdir_%s", 8192, 104, "i40e_fdir_hash_map", "Failed to create fdir hash table!",
	 "Failed to allocate memory for fdir hash map!"},
};

void free_stores(i40e_pf *pf)
{
	if (pf->stores[I40E_RULE_ETHERTYPE].hash != nullptr)
		i40e_filter_lists_free(pf);
	for (auto &s : pf->stores) {
		ovx_free(s.map);
		s.map = nullptr;
		if (s.hash != nullptr)
			ovx_hash_free(s.hash);
		s.hash = nullptr;
	}
}

int make_stores(ovx_eth_dev *dev, i40e_pf *pf)
{
	TAILQ_INIT(&pf->ethertype_list);
	TAILQ_INIT(&pf->tunnel_list);
	TAILQ_INIT(&pf->fdir.fdir_list);
	TAILQ_INIT(&pf->fdir.flow_list);
	for (unsigned i = 0; i < I40E_RULE_STORES; i++) {
		const store_row &r = store_rows[i];
		char name[OVX_HASH_NAMESIZE];
		snprintf(name, sizeof(name), r.hash_fmt, dev->device->name);
		ovx_hash_parameters p{};
		p.name = name;
		p.entries = r.entries;
		p.key_len = r.key_len;
		p.hash_func = ovx_hash_crc;
		p.hash_func_init_val = 0;
		p.socket_id = int(ovx_socket_id());
		pf->stores[i].hash = ovx_hash_create(&p);
		if (pf->stores[i].hash == nullptr) {
			PMD_INIT_LOG(ERR, "%s\n", r.hash_fail);
			free_stores(pf);
			return -EINVAL;
		}
		pf->stores[i].map = static_cast<void **>(ovx_zmalloc(r.map_name, sizeof(void *) * r.entries, 0));
		if (pf->stores[i].map == nullptr) {
			PMD_INIT_LOG(ERR, "%s\n", r.map_fail);
			free_stores(pf);
			return -ENOMEM;
		}
	}
	return 0;
}

/* ---- PF set-up (step 28) ---------------------------------------------------------- */

int get_switch_config(i40e_pf *pf)
{
	i40e_hw *hw = &pf->adapter->hw;
	auto *buf = static_cast<uint8_t *>(ovx_zmalloc("i40e", I40E_SWITCH_BUF, 0));
	if (buf == nullptr) {
		PMD_DRV_LOG(ERR, "Failed to allocated memory\n");
		return -ENOMEM;
	}
	u16 start = 0;
	int ret = i40e_aq_get_switch_config(hw, buf, I40E_SWITCH_BUF, &start, nullptr);
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "Failed to get switch configurations\n");
		ovx_free(buf);
		return ret;
	}
	const unsigned reported = unsigned(buf[0] | buf[1] << 8);
	if (reported == 0) {
		PMD_DRV_LOG(ERR, "Wrong number of switch config reported\n");
		ovx_free(buf);
		return -EIO;
	}
	/* The firmware may list the elements the PF's VSI hangs off as well:
	 * the PF's own VSI is the element of type 19. */
	bool found = false;
	for (unsigned i = 0; i < reported && 16 + 16 * (i + 1) <= I40E_SWITCH_BUF; i++) {
		const uint8_t *e = buf + 16 + 16 * i;
		if (e[6] == 19) {
			pf->main_vsi_seid = uint16_t(e[0] | e[1] << 8);
			pf->mac_seid = uint16_t(e[2] | e[3] << 8);
			found = true;
			break;
		}
	}
	if (!found)
		PMD_DRV_LOG(INFO, "Unknown element type\n");
	ovx_free(buf);
	return 0;
}

void pf_fc_from_link(i40e_hw *hw)
{
	i40e_link_status st{};
	bool tx = false, rx = false;
	if (i40e_aq_get_link_info(hw, false, &st, nullptr) != 0) {
		PMD_DRV_LOG(ERR, "Failed to get link status information\n");
	} else if (st.an_flags & 0x01) {
		tx = st.an_flags & 0x20;
		rx = st.an_flags & 0x40;
	} else {
		PMD_DRV_LOG(INFO, "Link auto negotiation not completed\n");
	}
	hw->fc_current_mode = tx && rx ? 3 : tx ? 2 : rx ? 1 : 0;
	wr32(hw, I40E_PRTDCB_FCCFG, tx ? 0x8 : 0);
	const uint32_t mflcn = rd32(hw, I40E_PRTDCB_MFLCN);
	wr32(hw, I40E_PRTDCB_MFLCN, rx ? (mflcn | 0x8) : (mflcn & ~0x8u));
}

int pf_setup(i40e_pf *pf)
{
	i40e_hw *hw = &pf->adapter->hw;
	pf->offset_loaded = false;
	memset(&pf->stats, 0, sizeof(pf->stats));
	memset(&pf->stats_offset, 0, sizeof(pf->stats_offset));
	memset(&pf->internal_stats, 0, sizeof(pf->internal_stats));
	memset(&pf->internal_stats_offset, 0, sizeof(pf->internal_stats_offset));
	int ret = get_switch_config(pf);
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "Could not get switch config, err %d\n", ret);
		return ret;
	}
	if (pf->flags & I40E_FLAG_FDIR) {
		ret = i40e_res_pool_alloc(&pf->qp_pool, I40E_DEFAULT_QP_NUM_FDIR);
		if (ret != int(pf->fdir_qp_offset)) {
			PMD_DRV_LOG(ERR, "queue allocation fails for FDIR: ret =%d\n", ret);
			pf->flags &= ~I40E_FLAG_FDIR;
		}
	}
	pf->main_vsi = i40e_vsi_setup(pf, I40E_VSI_MAIN, nullptr, 0);
	if (pf->main_vsi == nullptr) {
		PMD_DRV_LOG(ERR, "Setup of main vsi failed\n");
		return I40E_ERR_NOT_READY;
	}
	const uint32_t lut = hw->func_caps.rss_table_size;
	if (lut != 128 && lut != 512) {
		PMD_DRV_LOG(ERR, "Hash lookup table size (%u) not supported\n", lut);
		return -EIO;
	}
	PMD_DRV_LOG(INFO, "Hardware capability of hash lookup table size: %u\n", lut);
	pf->hash_lut_size = uint16_t(lut);
	i40e_filter_ctl settings{};
	settings.hash_lut_size = lut == 512 ? 1 : 0;
	settings.enable_ethtype = true;
	settings.enable_macvlan = true;
	ret = i40e_set_filter_control(hw, &settings);
	if (ret != 0)
		PMD_INIT_LOG(WARNING, "setup_pf_filter_control failed: %d\n", ret);
	pf_fc_from_link(hw);
	return 0;
}

/* ---- the reverse path ------------------------------------------------------------- */

/* What a failed initialisation (or the close of a stopped port) takes
 * back, from what it had built; each stage undoes those below it too. */
enum class built { adminq, pools, hmc, vsi, mac_table, pf_host, interrupt, stores };

void undo(ovx_eth_dev *dev, built upto)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_hw *hw = &ad->hw;
	i40e_pf *pf = &ad->pf;
	switch (upto) {
	case built::stores:
		free_stores(pf);
		[[fallthrough]];
	case built::interrupt:
		ovx_intr_disable(dev->intr_handle);
		(void)ovx_intr_callback_unregister(dev->intr_handle, i40e_dev_interrupt_handler, dev);
		i40e_pf_disable_irq0(hw);
		[[fallthrough]];
	case built::pf_host:
		(void)i40e_pf_host_uninit(dev);
		[[fallthrough]];
	case built::mac_table:
		ovx_free(dev->data->mac_addrs);
		dev->data->mac_addrs = nullptr;
		[[fallthrough]];
	case built::vsi:
		if (pf->main_vsi != nullptr)
			(void)i40e_vsi_release(pf->main_vsi);
		pf->main_vsi = nullptr;
		[[fallthrough]];
	case built::hmc:
		(void)i40e_shutdown_lan_hmc(hw);
		[[fallthrough]];
	case built::pools:
		i40e_res_pool_destroy(&pf->qp_pool);
		i40e_res_pool_destroy(&pf->msix_pool);
		[[fallthrough]];
	case built::adminq:
		(void)i40e_shutdown_adminq(hw);
		break;
	}
}

int filter_ctrl(ovx_eth_dev *dev, ovx_filter_type type, ovx_filter_op op, void *arg)
{
	return i40e_dev_filter_ctrl(dev, uint32_t(type), uint32_t(op), arg);
}

const eth_dev_ops i40e_eth_dev_ops = [] {
	eth_dev_ops o{};
	o.link_update = i40e_dev_link_update;
	o.dev_set_link_up = i40e_dev_set_link_up;
	o.dev_set_link_down = i40e_dev_set_link_down;
	o.rx_queue_intr_enable = i40e_dev_rx_queue_intr_enable;
	o.rx_queue_intr_disable = i40e_dev_rx_queue_intr_disable;
	o.dev_reset = i40e_dev_reset;
	o.dev_configure = i40e_dev_configure;
	o.dev_start = i40e_dev_start;
	o.dev_stop = i40e_dev_stop;
	o.dev_close = i40e_dev_close;
	o.promiscuous_enable = i40e_dev_promiscuous_enable;
	o.promiscuous_disable = i40e_dev_promiscuous_disable;
	o.allmulticast_enable = i40e_dev_allmulticast_enable;
	o.allmulticast_disable = i40e_dev_allmulticast_disable;
	o.mtu_set = i40e_dev_mtu_set;
	o.dev_info_get = i40e_dev_info_get;
	o.rxq_info_get = i40e_rxq_info_get;
	o.txq_info_get = i40e_txq_info_get;
	o.dev_supported_ptypes_get = i40e_dev_supported_ptypes_get;
	o.rx_queue_start = i40e_dev_rx_queue_start;
	o.rx_queue_stop = i40e_dev_rx_queue_stop;
	o.tx_queue_start = i40e_dev_tx_queue_start;
	o.tx_queue_stop = i40e_dev_tx_queue_stop;
	o.rx_queue_setup = i40e_dev_rx_queue_setup;
	o.rx_queue_release = i40e_dev_rx_queue_release;
	o.rx_queue_count = i40e_dev_rx_queue_count;
	o.rx_descriptor_done = i40e_dev_rx_descriptor_done;
	o.rx_descriptor_status = i40e_dev_rx_descriptor_status;
	o.tx_descriptor_status = i40e_dev_tx_descriptor_status;
	o.tx_queue_setup = i40e_dev_tx_queue_setup;
	o.tx_queue_release = i40e_dev_tx_queue_release;
	o.stats_get = i40e_dev_stats_get;
	o.stats_reset = i40e_dev_stats_reset;
	o.xstats_get = i40e_dev_xstats_get;
	o.xstats_get_names = i40e_dev_xstats_get_names;
	o.xstats_reset = i40e_dev_stats_reset;
	o.rss_hash_update = i40e_dev_rss_hash_update;
	o.rss_hash_conf_get = i40e_dev_rss_hash_conf_get;
	o.rss_reta_update = i40e_dev_rss_reta_update;
	o.rss_reta_query = i40e_dev_rss_reta_query;
	o.mac_addr_remove = i40e_macaddr_remove;
	o.mac_addr_add = i40e_macaddr_add;
	o.mac_addr_set = i40e_set_default_mac_addr;
	o.vlan_filter_set = i40e_vlan_filter_set;
	o.vlan_tpid_set = i40e_vlan_tpid_set;
	o.vlan_strip_queue_set = i40e_vlan_strip_queue_set;
	o.vlan_offload_set = i40e_vlan_offload_set;
	o.vlan_pvid_set = i40e_vlan_pvid_set;
	o.udp_tunnel_port_add = i40e_dev_udp_tunnel_port_add;
	o.udp_tunnel_port_del = i40e_dev_udp_tunnel_port_del;
	o.filter_ctrl = filter_ctrl;
	return o;
}();

} // namespace

/* ---- probe, step by step ------------------------------------------------------------ */

/* The steps of the probe log under its name, as the probe itself does. */
#define PROBE_INIT_LOG(level, fmt, ...)                                                                      \
	ovx_log(OVX_LOG_##level, uint32_t(ovx::i40e::i40e_logtype_init), "%s(): " fmt, "eth_i40e_dev_init" \
		__VA_OPT__(, ) __VA_ARGS__)
#define PROBE_DRV_LOG(level, fmt, ...)                                                                         \
	ovx_log(OVX_LOG_##level, uint32_t(ovx::i40e::i40e_logtype_driver), "%s(): " fmt, "eth_i40e_dev_init" \
		__VA_OPT__(, ) __VA_ARGS__)

namespace {

/* The record's identity from the PCI device: -ENODEV without a register window. */
int bind_pci(ovx_eth_dev *dev, ovx_pci_device *pci, i40e_adapter *ad)
{
	i40e_hw *hw = &ad->hw;
	i40e_pf *pf = &ad->pf;
	ovx_eth_copy_pci_info(dev, pci);
	hw->hw_addr = static_cast<u8 *>(pci->mem_resource[0].addr);
	if (hw->hw_addr == nullptr) {
		PROBE_INIT_LOG(ERR, "Hardware is not available, as address is NULL\n");
		return -ENODEV;
	}
	hw->back = ad;
	ad->eth_dev = dev;
	hw->vendor_id = pci->id.vendor_id;
	hw->device_id = pci->id.device_id;
	hw->subsystem_vendor_id = pci->id.subsystem_vendor_id;
	hw->subsystem_device_id = pci->id.subsystem_device_id;
	hw->bus.device = pci->addr.devid;
	hw->bus.func = pci->addr.function;
	hw->adapter_stopped = false;
	pf->adapter = ad;
	pf->dev_data = dev->data;
	i40e_set_default_ptype_table(ad->ptype_map);
	return 0;
}

/* The PF's reset and the shared code, then the global registers a single
 * driver owns. */
int reset_pf(i40e_hw *hw, i40e_pf *pf, ovx_pci_device *pci)
{
	i40e_clear_hw(hw);
	enable_extended_tag(pci);
	i40e_write_rx_ctl(hw, I40E_PFQF_CTL_0, 0);
	const uint32_t sym = i40e_read_rx_ctl(hw, I40E_PRTQF_CTL_0);
	if (sym & 0x1) {
		i40e_write_rx_ctl(hw, I40E_PRTQF_CTL_0, sym & ~0x1u);
		i40e_flush(hw);
	} else {
		PROBE_DRV_LOG(INFO, "Symmetric hash has already been disabled\n");
	}
	int ret = i40e_pf_reset(hw);
	if (ret != 0) {
		PROBE_INIT_LOG(ERR, "Failed to reset pf: %d\n", ret);
		return ret;
	}
	ret = i40e_init_shared_code(hw);
	if (ret != 0) {
		PROBE_INIT_LOG(ERR, "Failed to init shared code (base driver): %d\n", ret);
		return ret;
	}
	uint32_t glint = rd32(hw, I40E_GLINT_CTL) | 0x3;
	if (!pf->support_multi_driver)
		glint |= 0x4;
	wr32(hw, I40E_GLINT_CTL, glint);
	i40e_set_default_pctype_table(pf->adapter->eth_dev);
	if (!pf->support_multi_driver) {
		global_write(hw, 0x268984, 0xE0);
		global_write(hw, 0x268988, 0xE3);
		global_write(hw, 0x26898C, 0xE6);
		PMD_GLOBAL_CHANGE("enable FDIR flexible payload");
		global_write(hw, 0x2689A0, 0x29);
		global_write(hw, 0x268CA4, 0x9420);
		PMD_GLOBAL_CHANGE("support QinQ parser");
	}
	i40e_filter_input_set_init(pf);
	return 0;
}

/* The admin queue and what the firmware answers through it first; -EIO
 * when the queue does not come up (what of it was made is shut down). */
int start_adminq(i40e_hw *hw, i40e_pf *pf, const char *args)
{
	hw->aq.num_arq_entries = 32;
	hw->aq.num_asq_entries = 32;
	hw->aq.arq_buf_size = 4096;
	hw->aq.asq_buf_size = 4096;
	int ret = i40e_init_adminq(hw);
	if (ret != 0) {
		PROBE_INIT_LOG(ERR, "Failed to init adminq: %d\n", ret);
		if (hw->aq.asq.count != 0 || hw->aq.arq.count != 0)
			(void)i40e_shutdown_adminq(hw);
		return -EIO;
	}
	PROBE_INIT_LOG(INFO, "FW %d.%d API %d.%d NVM %02d.%02d.%02d eetrack %04x\n", hw->aq.fw_maj_ver,
		       hw->aq.fw_min_ver, hw->aq.api_maj_ver, hw->aq.api_min_ver, (hw->nvm.version >> 12) & 0xF,
		       (hw->nvm.version >> 4) & 0xFF, hw->nvm.version & 0xF, hw->nvm.eetrack);
	if (!pf->support_multi_driver) {
		if (i40e_aq_debug_write_register(hw, 0x26C7A0, 0x28, nullptr) != 0)
			PROBE_INIT_LOG(ERR, "Failed to write L3 MAP register %d\n", ret);
		PROBE_DRV_LOG(DEBUG, "Global register 0x%08x is changed with 0x28\n", 0x26C7A0u);
		PMD_GLOBAL_CHANGE("support QinQ cloud filter");
	}
	i40e_init_floating_veb(pf, args);
	i40e_clear_pxe_mode(hw);
	(void)i40e_dev_sync_phy_type(hw);
	configure_registers(hw);
	return 0;
}

/* Capabilities, parameters, the queue and vector pools, the LAN object
 * cache, the address and the outer VLAN type; a failure undoes what the
 * probe built. */
int init_resources(ovx_eth_dev *dev, i40e_hw *hw, i40e_pf *pf, ovx_pci_device *pci)
{
	int ret = get_cap(hw);
	if (ret != 0) {
		PROBE_INIT_LOG(ERR, "Failed to get capabilities: %d\n", ret);
		undo(dev, built::adminq);
		return ret == I40E_ERR_NO_MEMORY ? -ENOMEM : ret;
	}
	ret = i40e_pf_parameter_init(pf, pci->max_vfs);
	if (ret != 0) {
		PROBE_INIT_LOG(ERR, "Failed to do parameter init: %d\n", ret);
		undo(dev, built::adminq);
		return -EINVAL;
	}
	ret = i40e_res_pool_init(&pf->qp_pool, 0, hw->func_caps.tx_qp);
	if (ret < 0) {
		PROBE_INIT_LOG(ERR, "Failed to init queue pool\n");
		undo(dev, built::adminq);
		return ret;
	}
	ret = hw->func_caps.msix_vectors > 1 ? i40e_res_pool_init(&pf->msix_pool, 1, hw->func_caps.msix_vectors - 1)
					     : -EINVAL;
	if (ret < 0) {
		PROBE_INIT_LOG(ERR, "Failed to init MSIX pool\n");
		undo(dev, built::pools);
		return ret;
	}
	ret = i40e_init_lan_hmc(hw, hw->func_caps.tx_qp, hw->func_caps.rx_qp, 0, 0);
	if (ret != 0) {
		PROBE_INIT_LOG(ERR, "Failed to init lan hmc: %d\n", ret);
		/* The object table may be made already: the cache's shutdown frees it. */
		undo(dev, built::hmc);
		return ret;
	}
	ret = i40e_configure_lan_hmc(hw, I40E_HMC_MODEL_DIRECT_ONLY);
	if (ret != 0) {
		PROBE_INIT_LOG(ERR, "Failed to configure lan hmc: %d\n", ret);
		undo(dev, built::hmc);
		return ret;
	}
	(void)i40e_get_mac_addr(hw, hw->mac.addr);
	if (i40e_validate_mac_addr(hw->mac.addr) != 0) {
		PROBE_INIT_LOG(ERR, "mac address is not valid\n");
		undo(dev, built::hmc);
		return -EIO;
	}
	memcpy(hw->mac.perm_addr, hw->mac.addr, 6);
	(void)i40e_set_fc_default(hw);
	if (!pf->support_multi_driver) {
		ret = i40e_vlan_tpid_set(dev, OVX_ETH_VLAN_TYPE_OUTER, 0x8100);
		if (ret != 0) {
			PROBE_INIT_LOG(ERR, "Failed to set the default outer VLAN ether type\n");
			undo(dev, built::hmc);
			return ret;
		}
	}
	return 0;
}

/* The switch and its main VSI, the address table, DCB, the PF host and the
 * interrupt; a failure undoes what the probe built. */
int start_switch(ovx_eth_dev *dev, i40e_hw *hw, i40e_pf *pf)
{
	int ret = pf_setup(pf);
	if (ret != 0) {
		PROBE_INIT_LOG(ERR, "Failed to setup pf switch: %d\n", ret);
		undo(dev, built::vsi);
		return ret;
	}
	/* Every offset from the counters as they stand now. */
	i40e_dev_stats_reset(dev);
	(void)i40e_aq_set_port_parameters(hw, pf->main_vsi->seid, false, false, true, nullptr);
	if (!pf->floating_veb) {
		const uint32_t tag = rd32(hw, I40E_PRT_L2TAGSEN);
		if (tag & 0x2)
			wr32(hw, I40E_PRT_L2TAGSEN, tag & ~0x2u);
	}
	const unsigned nmac = pf->main_vsi->max_macaddrs != 0 ? pf->main_vsi->max_macaddrs : 1;
	dev->data->mac_addrs =
		static_cast<ovx_ether_addr *>(ovx_zmalloc("i40e", sizeof(ovx_ether_addr) * nmac, 0));
	if (dev->data->mac_addrs == nullptr) {
		PROBE_INIT_LOG(ERR, "Failed to allocated memory for storing mac address\n");
		undo(dev, built::vsi);
		return -ENOMEM;
	}
	memcpy(&dev->data->mac_addrs[0], hw->mac.perm_addr, 6);
	if (i40e_dcb_init_configure(dev, true) != 0) {
		PROBE_INIT_LOG(INFO, "Failed to init dcb.\n");
		pf->flags &= ~I40E_FLAG_DCB;
	}
	(void)get_cap(hw);
	(void)i40e_pf_host_init(dev);
	(void)ovx_intr_callback_register(dev->intr_handle, i40e_dev_interrupt_handler, dev);
	i40e_pf_config_irq0(hw, true);
	(void)ovx_intr_enable(dev->intr_handle);
	i40e_add_filter_to_drop_tx_flow_control_frames(hw, pf->main_vsi_seid);
	(void)i40e_aq_set_mac_config(hw, I40E_FRAME_SIZE_MAX, true, 0, nullptr);
	return 0;
}

} // namespace

int eth_i40e_dev_init(ovx_eth_dev *dev)
{
	PMD_INIT_LOG(DEBUG, " >>\n");
	dev->rx_burst = i40e_recv_pkts;
	dev->tx_burst = i40e_xmit_pkts;
	dev->tx_prepare = i40e_prep_pkts;
	dev->dev_ops = &i40e_eth_dev_ops;
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return 0;

	ovx_pci_device *pci = pci_of(dev);
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_hw *hw = &ad->hw;
	i40e_pf *pf = &ad->pf;
	int ret = bind_pci(dev, pci, ad);
	if (ret != 0)
		return ret;
	const char *args = dev->device->devargs != nullptr ? dev->device->devargs->args : nullptr;
	i40e_support_multi_driver(pf, args);
	ret = reset_pf(hw, pf, pci);
	if (ret == 0)
		ret = start_adminq(hw, pf, args);
	if (ret == 0)
		ret = init_resources(dev, hw, pf, pci);
	if (ret == 0)
		ret = start_switch(dev, hw, pf);
	if (ret != 0)
		return ret;

	ret = make_stores(dev, pf);
	if (ret != 0) {
		/* The callback and the PF host came before the stores: they go
		 * first, so no interrupt runs on what is freed below. */
		undo(dev, built::interrupt);
		return ret;
	}
	for (unsigned i = 0; i < 8; i++)
		i40e_write_rx_ctl(hw, I40E_PFQF_HREGION(i), 0);
	/* The counters run free from the device's reset: what they hold now
	 * becomes the offsets, so the first read reports the port's traffic
	 * since the probe rather than 0. */
	i40e_dev_stats_reset(dev);
	return 0;
}

int eth_i40e_dev_uninit(ovx_eth_dev *dev)
{
	PMD_INIT_LOG(DEBUG, " >>\n");
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return 0;
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_hw *hw = &ad->hw;
	/* Unregister first: a callback still running after the retries keeps
	 * everything it reads, and the port with it. */
	ovx_intr_disable(dev->intr_handle);
	int ret = -EAGAIN;
	for (unsigned n = 0; n < 6 && ret == -EAGAIN; n++) {
		ret = ovx_intr_callback_unregister(dev->intr_handle, i40e_dev_interrupt_handler, dev);
		if (ret == -EAGAIN && n + 1 < 6)
			ovx_delay_us(500000);
	}
	if (ret == -EAGAIN) {
		PMD_INIT_LOG(ERR, "intr callback unregister failed: %d\n", ret);
		return ret;
	}
	if (ret < 0 && ret != -ENOENT) {
		PMD_INIT_LOG(ERR, "intr callback unregister failed: %d\n", ret);
		return ret;
	}
	/* A port stopped but never closed still holds its queues, VSIs, cache
	 * and admin queue: it is closed here whatever its stop state, once. */
	const bool closed = ad->closed;
	if (!closed) {
		i40e_clear_pxe_mode(hw);
		i40e_filter_ctl settings{};
		if (i40e_set_filter_control(hw, &settings) != 0)
			PMD_INIT_LOG(WARNING, "setup_pf_filter_control failed: %d\n", -1);
		(void)i40e_set_fc_default(hw);
		i40e_dev_close(dev);
	}
	dev->rx_burst = nullptr;
	dev->tx_burst = nullptr;
	dev->tx_prepare = nullptr;
	dev->dev_ops = nullptr;
	free_stores(&ad->pf);
	(void)i40e_pf_host_uninit(dev);
	ovx_free(dev->data->mac_addrs);
	dev->data->mac_addrs = nullptr;
	return 0;
}

int i40e_dev_reset(ovx_eth_dev *dev)
{
	if (dev->data->sriov.active != 0 || adapter_of_dev(dev)->pf.vf_num != 0)
		return -ENOTSUP;
	int ret = eth_i40e_dev_uninit(dev);
	if (ret != 0)
		return ret;
	i40e_adapter *ad = adapter_of_dev(dev);
	memset(ad, 0, sizeof(*ad));
	return eth_i40e_dev_init(dev);
}

bool is_i40e_supported(ovx_eth_dev *dev)
{
	return dev->device != nullptr && dev->device->driver != nullptr &&
	       strcmp(dev->device->driver->name, "net_i40e") == 0;
}

namespace {

int eth_i40e_pci_probe(ovx_pci_driver *, ovx_pci_device *pci)
{
	return ovx_eth_dev_pci_generic_probe(pci, sizeof(i40e_adapter), eth_i40e_dev_init);
}

int eth_i40e_pci_remove(ovx_pci_device *pci)
{
	const char *name = pci->device.name != nullptr ? pci->device.name : pci->name;
	if (ovx_eth_dev_allocated(name) == nullptr)
		return -ENODEV;
	return ovx_eth_dev_pci_generic_remove(pci, eth_i40e_dev_uninit);
}

#define I40E_ID(dev) {OVX_PCI_DEVICE(0x8086, dev)}
constexpr ovx_pci_id pci_id_i40e_map[] = {
	I40E_ID(0x1572), I40E_ID(0x1574), I40E_ID(0x1580), I40E_ID(0x1581), I40E_ID(0x1583),
	I40E_ID(0x1584), I40E_ID(0x1585), I40E_ID(0x1586), I40E_ID(0x1587), I40E_ID(0x1588),
	I40E_ID(0x1589), I40E_ID(0x158A), I40E_ID(0x158B), I40E_ID(0x374C), I40E_ID(0x37CE),
	I40E_ID(0x37CF), I40E_ID(0x37D0), I40E_ID(0x37D1), I40E_ID(0x37D2), I40E_ID(0x37D3),
	{0, 0, 0, 0, 0},
};
#undef I40E_ID
static_assert(sizeof(pci_id_i40e_map) / sizeof(pci_id_i40e_map[0]) == 21, "20 ids and the end");

} // namespace

} // namespace ovx::i40e

/* The PF driver record; its name is set by the registering constructor. */
ovx_pci_driver ovx_i40e_pmd = {
	.next = {},
	.driver = {},
	.bus = nullptr,
	.probe = ovx::i40e::eth_i40e_pci_probe,
	.remove = ovx::i40e::eth_i40e_pci_remove,
	.id_table = ovx::i40e::pci_id_i40e_map,
	.drv_flags = OVX_PCI_DRV_NEED_MAPPING | OVX_PCI_DRV_INTR_LSC | OVX_PCI_DRV_IOVA_AS_VA,
};

/* The constructor pciinitfn_net_i40e names the record and registers it. */
OVX_PMD_REGISTER_PCI(net_i40e, ovx_i40e_pmd)

namespace {
using ovx::i40e::pci_id_i40e_map;
} // namespace
OVX_PMD_INFO_PCI_PARAMS(net_i40e, "support-multi-driver=1", "* igb_uio | uio_pci_generic | vfio-pci",
			pci_id_i40e_map);
