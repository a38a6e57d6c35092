/*
 * The 10 GbE port's life cycle: PCI registration of the physical and the
 * virtual function, probe and remove, init and uninit, close and reset,
 * configure with its multi-queue checks, start and stop, link up and
 * down, MTU.
 *
 * Control calls run on the application's control thread; the interrupt
 * handler and the delayed link re-check (ixgbe_intr.cpp) run in the
 * interrupt thread. Stop, close and uninit cancel the delayed re-check
 * before anything it uses goes away.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "ixgbe_common.h"
#include "ixgbe_ethdev.h"
#include "ixgbe_port_regs.h"
#include "ixgbe_rxtx.h"
#include "ixgbe_stats.h"
#include "ixgbe_stubs.h"
#include "ixgbe_vlan_filter.h"
#include "ixgbe_phy.h"
#include "ovx_alarm.h"
#include "ovx_bus_pci.h"
#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_ethdev_pci.h"
#include "ovx_hash.h"
#include "ovx_hash_crc.h"
#include "ovx_interrupts.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"

namespace ovx::ixgbe {

namespace {

// Together with the wait below this bounds unregister_when_idle(): 101 tries with 100 ms after
// each busy one, so a callback that does not end holds the caller for about 10.1 s before it gets
// -EAGAIN.
constexpr uint32_t IXGBE_UNREGISTER_TRIES = 101;
constexpr uint32_t IXGBE_UNREGISTER_WAIT_US = 100 * 1000;
constexpr uint32_t IXGBE_COPPER_RETRY_US = 200 * 1000;
constexpr uint32_t IXGBE_MAX_INTR_QUEUES = 15;
constexpr uint32_t IXGBE_NONE_MODE_TX_QUEUES = 64;

// Reads dev->device, so it works from the attach until probe_port() clears that pointer after a
// failed init. Whatever needs the PCI record, and through intr_of() the interrupt handle, has to
// run before that.
ovx_pci_device *pci_of(const ovx_eth_dev *dev)
{
	return OVX_DEV_TO_PCI(dev->device);
}

// Tells the virtual functions that the physical function's reset is over. The bit is ORed into the
// register so its other bits survive, and the flush pushes the write out to the device. Close,
// start and stop each call this straight after ixgbe_reset_hw(); a new reset path needs it too.
void pf_reset_done(ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_CTRL_EXT, IXGBE_READ_REG(hw, IXGBE_CTRL_EXT) | IXGBE_CTRL_EXT_PFRSTD);
	IXGBE_WRITE_FLUSH(hw);
}

bool is_x550_family(const ixgbe_hw *hw)
{
	return hw->mac.type == IXGBE_MAC_X550 || hw->mac.type == IXGBE_MAC_X550EM_X ||
	       hw->mac.type == IXGBE_MAC_X550EM_A;
}

// Picks the PHY types that are pluggable modules. Init uses it to decide whether the module type
// is worth logging, and start_link() to decide whether multispeed fiber needs its module set up
// first. A type not listed is treated as no module.
bool is_sfp_phy(u32 type)
{
	switch (type) {
	case IXGBE_PHY_TYPE_SFP_PASSIVE_OUI_004076:
	case IXGBE_PHY_TYPE_SFP_PASSIVE_OTHER:
	case IXGBE_PHY_TYPE_SFP_OUI_00176A:
	case IXGBE_PHY_TYPE_SFP_OUI_009065:
	case IXGBE_PHY_TYPE_SFP_OTHER:
	case IXGBE_PHY_TYPE_SFP_MAKER:
		return true;
	default:
		return false;
	}
}

/* Takes and gives back the semaphores a process that died may have kept:
 * this function's PHY and the ones all functions share. */
void release_stale_semaphores(ovx_eth_dev *dev, ixgbe_hw *hw)
{
	// Each PCI function has its own PHY bit, counted up from bit 1: function 0 gives 2, function 1
	// gives 4. The result of the acquire is not looked at; the release follows either way, and
	// that is what frees a semaphore left taken.
	const u32 phy_mask = u16(2u << pci_of(dev)->addr.function);
	ixgbe_acquire_swfw_semaphore(hw, phy_mask);
	ixgbe_release_swfw_semaphore(hw, phy_mask);
	ixgbe_acquire_swfw_semaphore(hw, IXGBE_SWFW_SHARED);
	ixgbe_release_swfw_semaphore(hw, IXGBE_SWFW_SHARED);
}

// Starts from an all-zero record, then gives every class its own bandwidth group with the group's
// full 100 percent. Both directions get the same values. It reads hw.mac.type, so it has to run
// after ixgbe_init_shared_code().
void dcb_defaults(ixgbe_adapter *ad)
{
	ixgbe_dcb_config &c = ad->dcb_cfg;
	memset(&c, 0, sizeof(c));
	for (unsigned i = 0; i < IXGBE_DCB_MAX_TRAFFIC_CLASS; i++) {
		for (unsigned d = 0; d < 2; d++) {
			c.tc_cfg[i].dir[d].group = uint8_t(i);
			// Whole percentages cannot split 100 evenly over eight classes, so even classes get 12
			// and odd ones 13: 4 x 12 + 4 x 13 = 100. Changing one share means changing another to
			// keep the sum.
			c.tc_cfg[i].dir[d].group_share = uint8_t(12 + (i & 1));
			c.group_bw[d][i] = 100;
		}
	}
	// All eight user priorities map to class 0 in both directions. The other classes keep the
	// empty map from the memset, so no priority belongs to two classes.
	c.tc_cfg[0].dir[IXGBE_DCB_TX_CONFIG].prio_map = 0xFF;
	c.tc_cfg[0].dir[IXGBE_DCB_RX_CONFIG].prio_map = 0xFF;
	c.capabilities = 0xFF;
	c.vt_enabled = 1;
	const bool four = ad->hw.mac.type == IXGBE_MAC_X540 || is_x550_family(&ad->hw);
	// The X540 and the X550 family get four classes here, every other MAC eight. The loop above
	// still fills the entries of all classes, whatever this count says.
	c.pg_tc_count = four ? 4 : 8;
	c.pfc_tc_count = four ? 4 : 8;
}

// Software defaults for flow control, set before ixgbe_init_hw() runs. The low mark has to stay
// below the high one, here 0x40 under 0x80, so that there is a gap between asking the sender to
// pause and letting it go on.
void fc_defaults(ixgbe_hw *hw)
{
	hw->fc.requested_mode = IXGBE_FC_FULL;
	hw->fc.current_mode = IXGBE_FC_FULL;
	hw->fc.pause_time = 0x680;
	for (unsigned i = 0; i < IXGBE_DCB_MAX_TRAFFIC_CLASS; i++) {
		hw->fc.high_water[i] = 0x80;
		hw->fc.low_water[i] = 0x40;
	}
	hw->fc.send_xon = 1;
}

/* The software name of a store: its prefix and the PCI device's name, in 32 bytes. */
void store_name(char (&out)[32], const char *prefix, const ovx_eth_dev *dev)
{
	// The reference to an array keeps sizeof at 32, where a plain pointer parameter would give the
	// pointer's size. snprintf cuts a long name to 31 characters and the end mark. The prefix
	// keeps the two hash tables of one port apart, the device name those of different ports.
	snprintf(out, sizeof(out), "%s%s", prefix, pci_of(dev)->device.name);
}

void fdir_filter_init(ovx_eth_dev *dev)
{
	ixgbe_hw_fdir_info &f = adapter_of(dev)->fdir_info;
	char name[32];
	store_name(name, "fdir_", dev);
	// The list is made ready before anything that can fail, because fdir_filter_uninit() walks it
	// whether or not the hash table and the map were created.
	TAILQ_INIT(&f.rules);
	ovx_hash_parameters p{};
	p.name = name;
	p.entries = IXGBE_MAX_FDIR_FILTER_NUM;
	p.key_len = sizeof(ixgbe_atr_input);
	p.hash_func = ovx_hash_crc;
	p.hash_func_init_val = 0;
	p.socket_id = int(ovx_socket_id());
	f.rule_hash = ovx_hash_create(&p);
	// A failure is logged and not returned, so the port's init still succeeds, with rule_hash
	// null. The same holds for rule_map below, and for both tables in l2_tn_filter_init().
	if (f.rule_hash == nullptr) {
		PMD_NAMED_LOG(ERR, "ixgbe_fdir_filter_init", "Failed to create fdir hash table!\n");
		return;
	}
	// One pointer for each possible rule, as many as the hash table has entries, so that a
	// position in the hash table can serve as an index here. Both sizes must change together.
	f.rule_map = static_cast<ixgbe_fdir_entry **>(
		ovx_zmalloc("ixgbe", sizeof(ixgbe_fdir_entry *) * IXGBE_MAX_FDIR_FILTER_NUM, 0));
	if (f.rule_map == nullptr) {
		PMD_NAMED_LOG(ERR, "ixgbe_fdir_filter_init", "Failed to allocate memory for fdir hash map!\n");
		return;
	}
	f.mask_held = 0;
}

// Built the same way as the flow director's store: list first, then hash table, then pointer map.
// The E-tag settings at the end are the software state that l2_tunnel_conf_restore() writes to the
// device on each start.
void l2_tn_filter_init(ovx_eth_dev *dev)
{
	ixgbe_l2_tunnel_state &t = adapter_of(dev)->l2_tunnel;
	char name[32];
	store_name(name, "l2_tn_", dev);
	TAILQ_INIT(&t.rules);
	ovx_hash_parameters p{};
	p.name = name;
	p.entries = IXGBE_MAX_L2_TN_FILTER_NUM;
	p.key_len = sizeof(ixgbe_l2_tn_key);
	p.hash_func = ovx_hash_crc;
	p.hash_func_init_val = 0;
	p.socket_id = int(ovx_socket_id());
	t.rule_hash = ovx_hash_create(&p);
	if (t.rule_hash == nullptr) {
		PMD_NAMED_LOG(ERR, "ixgbe_l2_tn_filter_init", "Failed to create L2 TN hash table!\n");
		return;
	}
	t.rule_map = static_cast<ixgbe_l2_tn **>(
		ovx_zmalloc("ixgbe", sizeof(ixgbe_l2_tn *) * IXGBE_MAX_L2_TN_FILTER_NUM, 0));
	if (t.rule_map == nullptr) {
		PMD_NAMED_LOG(ERR, "ixgbe_l2_tn_filter_init", "Failed to allocate memory for L2 TN hash map!\n");
		return;
	}
	t.etag_enabled = 0;
	t.etag_fwd_enabled = 0;
	t.etag_ether_type = IXGBE_ETAG_ETYPE_DEFAULT;
}

void fdir_filter_uninit(ixgbe_adapter *ad)
{
	ixgbe_hw_fdir_info &f = ad->fdir_info;
	// The map holds pointers and the list links the rules themselves, so the map and the hash
	// table can go first and each rule is then freed once, through the list. An entry is unlinked
	// before it is freed because the removal reads its links.
	ovx_free(f.rule_map);
	f.rule_map = nullptr;
	ovx_hash_free(f.rule_hash);
	f.rule_hash = nullptr;
	while (ixgbe_fdir_entry *e = TAILQ_FIRST(&f.rules)) {
		TAILQ_REMOVE(&f.rules, e, entries);
		ovx_free(e);
	}
}

void l2_tn_filter_uninit(ixgbe_adapter *ad)
{
	ixgbe_l2_tunnel_state &t = ad->l2_tunnel;
	ovx_free(t.rule_map);
	t.rule_map = nullptr;
	ovx_hash_free(t.rule_hash);
	t.rule_hash = nullptr;
	while (ixgbe_l2_tn *e = TAILQ_FIRST(&t.rules)) {
		TAILQ_REMOVE(&t.rules, e, entries);
		ovx_free(e);
	}
}

void ntuple_filter_uninit(ixgbe_adapter *ad)
{
	ixgbe_filter_info &fi = ad->filter_info;
	while (ixgbe_5tuple_filter *e = TAILQ_FIRST(&fi.tuple5_list)) {
		TAILQ_REMOVE(&fi.tuple5_list, e, entries);
		ovx_free(e);
	}
	// With the list empty no 5-tuple slot is in use any more, so the marks are cleared with it; a
	// mark left set would keep its slot taken for a filter that is gone.
	memset(fi.tuple5_used, 0, sizeof(fi.tuple5_used));
}

/* What a secondary process installs: the bursts the primary's queues need. */
void secondary_bursts(ovx_eth_dev *dev, const char *fn)
{
	// The transmit burst is chosen from the last queue the primary set up, read through the shared
	// port data. Without queues the default burst installed by the caller stays. The receive burst
	// needs no queue argument and is chosen in both cases.
	if (dev->data->tx_queues != nullptr && dev->data->nb_tx_queues > 0) {
		ixgbe_set_tx_function(dev, static_cast<ixgbe_tx_queue *>(
						   dev->data->tx_queues[dev->data->nb_tx_queues - 1]));
	} else {
		PMD_NAMED_LOG(NOTICE, fn, "No TX queues configured yet. Using default TX function.\n");
	}
	ixgbe_set_rx_function(dev);
}

/* The port's PCI interrupt handle. */
ovx_intr_handle *intr_of(const ovx_eth_dev *dev)
{
	return &pci_of(dev)->intr_handle;
}

/* Takes the port's callback off its handle, waiting while it runs (a
 * bounded number of tries): the callback uses the port's records, which
 * go once it is off. The last result: 0, -EAGAIN, or the error. */
int unregister_when_idle(ovx_eth_dev *dev, ovx_intr_callback_fn cb)
{
	int ret = -EAGAIN;
	for (uint32_t i = 0; i < IXGBE_UNREGISTER_TRIES; i++) {
		ret = ovx_intr_callback_unregister(intr_of(dev), cb, dev);
		// Only -EAGAIN, meaning the callback is running, is worth another try. Success and any
		// other error end the loop at once.
		if (ret != -EAGAIN)
			break;
		ovx_delay_us(IXGBE_UNREGISTER_WAIT_US);
	}
	// A positive result counts as success and becomes 0, so callers can test for a negative value
	// alone.
	return ret < 0 ? ret : 0;
}

int ixgbe_check_mq_mode(ovx_eth_dev *dev);

} // namespace

/* ---- physical function: init and teardown ------------------------------------------ */

/* The steps of the probe log under its name, as the probe itself does. */
#define PROBE_LOG(level, fmt, ...) PMD_NAMED_LOG(level, "eth_ixgbe_dev_init", fmt __VA_OPT__(, ) __VA_ARGS__)

namespace {

/* The shared code, the EEPROM's checksum and the hardware's initialisation;
 * -EIO when one fails. */
int init_hardware(ovx_eth_dev *dev, ixgbe_adapter *ad, ixgbe_hw *hw)
{
	// The shared code comes first because it identifies the MAC and fills in the operations that
	// the steps below call through hw.
	s32 diag = ixgbe_init_shared_code(hw);
	if (diag != IXGBE_STATUS_OK) {
		PROBE_LOG(ERR, "Shared code init failed: %d\n", diag);
		return -EIO;
	}
	ixgbe_get_bus_info(hw);
	// Done before the EEPROM check and the hardware's initialisation, which could otherwise run
	// into a semaphore that a dead process still holds.
	release_stale_semaphores(dev, hw);
	dcb_defaults(ad);
	fc_defaults(hw);

	u16 csum = 0;
	diag = ixgbe_validate_eeprom_checksum(hw, &csum);
	if (diag != IXGBE_STATUS_OK) {
		PROBE_LOG(ERR, "The EEPROM checksum is not valid: %d\n", diag);
		return -EIO;
	}

	diag = ixgbe_init_hw(hw);
	/* A copper PHY may still be coming out of reset: one more try. */
	if (diag != IXGBE_STATUS_OK && hw->mac.ops.get_media_type != nullptr &&
	    hw->mac.ops.get_media_type(hw) == IXGBE_MEDIA_COPPER) {
		ovx_delay_us(IXGBE_COPPER_RETRY_US);
		diag = ixgbe_init_hw(hw);
	}
	// An empty module cage is no reason to refuse the port: it comes up without a module, and
	// start accepts the same status from its reset.
	if (diag == IXGBE_STATUS_SFP_NOT_PRESENT)
		diag = IXGBE_STATUS_OK;
	// The two cases named here only add an explanation to the log. Neither clears the status, so
	// both go on to the general failure below and return -EIO.
	if (diag == IXGBE_STATUS_EEPROM_VERSION) {
		PROBE_LOG(ERR, "This device is a pre-production adapter/LOM.  Please be aware there may be "
				  "issues associated with your hardware.\n");
		PROBE_LOG(ERR, "If you are experiencing problems please contact your Velto or hardware "
				  "representative who provided you with this hardware.\n");
	} else if (diag == IXGBE_STATUS_SFP_NOT_SUPPORTED) {
		PROBE_LOG(ERR, "Unsupported SFP+ Module\n");
	}
	if (diag != IXGBE_STATUS_OK) {
		PROBE_LOG(ERR, "Hardware Initialization Failure: %d\n", diag);
		return -EIO;
	}
	return 0;
}

/* The tables of exact and hashed MAC addresses, the permanent one first. */
int init_address_tables(ovx_eth_dev *dev, ixgbe_hw *hw)
{
	// Six bytes for each receive address register, for example 768 bytes for 128 registers. The
	// count comes from the shared code, so this has to run after init_hardware().
	const u32 mac_bytes = OVX_ETHER_ADDR_LEN * hw->mac.rar_count;
	dev->data->mac_addrs = static_cast<ovx_ether_addr *>(ovx_zmalloc("ixgbe", mac_bytes, 0));
	if (dev->data->mac_addrs == nullptr) {
		PROBE_LOG(ERR, "Failed to allocate %u bytes needed to store MAC addresses\n", mac_bytes);
		return -ENOMEM;
	}
	memcpy(&dev->data->mac_addrs[0], hw->mac.perm_addr, OVX_ETHER_ADDR_LEN);

	constexpr int hash_bytes = OVX_ETHER_ADDR_LEN * IXGBE_HASH_MAC_ADDRS;
	dev->data->hash_mac_addrs = static_cast<ovx_ether_addr *>(ovx_zmalloc("ixgbe", hash_bytes, 0));
	// The exact address table made above stays allocated on this path; ixgbe_init_undo() frees it
	// when the probe fails.
	if (dev->data->hash_mac_addrs == nullptr) {
		PROBE_LOG(ERR, "Failed to allocate %d bytes needed to store MAC addresses\n", hash_bytes);
		return -ENOMEM;
	}
	return 0;
}

} // namespace

// Brings the port from a mapped PCI device to one that can be configured. The order matters:
// hardware first, then the tables sized from what it reports, then the VF side, then interrupts,
// and the filter stores last. Error returns free nothing themselves; probe_port() calls
// ixgbe_init_undo() for that.
int eth_ixgbe_dev_init(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	ovx_pci_device *pci = pci_of(dev);

	// Function addresses belong to one process, so every process sets these for itself, before the
	// test below sends a secondary away.
	dev->rx_burst = ixgbe_recv_pkts;
	dev->tx_burst = ixgbe_xmit_pkts;
	dev->tx_prepare = ixgbe_prep_pkts;
	dev->dev_ops = &ixgbe_eth_dev_ops;

	// A secondary process shares the port data the primary made. It must not reset the hardware or
	// allocate again, so it picks its bursts and leaves.
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY) {
		secondary_bursts(dev, __func__);
		return 0;
	}

	dev->security_ctx = ixgbe_ipsec_ctx_create(dev);
	if (dev->security_ctx == nullptr)
		return -ENOMEM;

	hw->device_id = pci->id.device_id;
	hw->vendor_id = pci->id.vendor_id;
	// The registers are reached through the first PCI memory resource. It has to be set before
	// init_hardware(), which makes the first register accesses.
	hw->reg_base = static_cast<u8 *>(pci->mem_resource[0].addr);
	hw->allow_unsupported_sfp = 1;

	int ret = init_hardware(dev, ad, hw);
	if (ret != 0)
		return ret;
	ixgbe_clear_hw_cntrs(hw);
	memset(&ad->counters, 0, sizeof(ad->counters));

	// Keeps the device quiet until the handler is registered and its records are in place;
	// ixgbe_enable_intr() further down turns the causes on again.
	ixgbe_disable_intr(hw);

	// Maps every queue to statistics counter 0 at first. A mapping chosen later is kept in
	// qstat_map and written by restore_statistics_mapping() at start.
	for (u32 i = 0; i < IXGBE_NB_STAT_MAPPING_REGS; i++) {
		IXGBE_WRITE_REG(hw, IXGBE_RQSMR(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_TQSM(i), 0);
	}

	ret = init_address_tables(dev, hw);
	if (ret != 0)
		return ret;

	memset(ad->vlan_shadow, 0, sizeof(ad->vlan_shadow));
	memset(ad->strip_bits, 0, sizeof(ad->strip_bits));

	(void)ixgbe_pf_host_init(dev);

	// Two signals in one write: the reset is done, which the virtual functions wait for, and a
	// driver owns the device. It comes after ixgbe_pf_host_init() so that the VF records exist
	// before a VF is told to go on.
	IXGBE_WRITE_REG(hw, IXGBE_CTRL_EXT,
			IXGBE_READ_REG(hw, IXGBE_CTRL_EXT) | IXGBE_CTRL_EXT_PFRSTD | IXGBE_CTRL_EXT_DRV_LOADED);
	IXGBE_WRITE_FLUSH(hw);

	if (is_sfp_phy(hw->phy.type) && hw->phy.sfp_type != IXGBE_SFP_TYPE_NOT_PRESENT)
		PMD_INIT_LOG(DEBUG, "MAC: %d, PHY: %d, SFP+: %d\n", int(hw->mac.type), int(hw->phy.type),
			     int(hw->phy.sfp_type));
	else
		PMD_INIT_LOG(DEBUG, "MAC: %d, PHY: %d\n", int(hw->mac.type), int(hw->phy.type));
	PMD_INIT_LOG(DEBUG, "port %d vendorID=0x%x deviceID=0x%x\n", dev->data->port_id, pci->id.vendor_id,
		     pci->id.device_id);

	// Callback first, then the handle, then the device's causes: an interrupt let through earlier
	// would find nobody to handle it.
	ovx_intr_callback_register(intr_of(dev), ixgbe_dev_interrupt_handler, dev);
	ovx_intr_enable(intr_of(dev));
	ixgbe_enable_intr(dev);

	// The memset also wipes the list head, and an empty TAILQ is not all zero: its tail pointer
	// refers to the head. So TAILQ_INIT has to follow the memset, not come before it.
	memset(&ad->filter_info, 0, sizeof(ad->filter_info));
	TAILQ_INIT(&ad->filter_info.tuple5_list);
	fdir_filter_init(dev);
	l2_tn_filter_init(dev);
	ixgbe_filterlist_init();
	ad->tc_bw.tc_count = 0;
	ixgbe_tm_conf_init(dev);
	return 0;
}

/* Frees what a failed init made: the port is released after this. */
static void ixgbe_init_undo(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	// Called for whichever step of init failed, so it goes by what the port holds and not by a
	// step number. The interrupt callback needs no undoing here, because init has no error return
	// once it is registered. A new one added after that point would need it.
	ovx_free(dev->data->mac_addrs);
	dev->data->mac_addrs = nullptr;
	ovx_free(dev->data->hash_mac_addrs);
	dev->data->hash_mac_addrs = nullptr;
	ixgbe_pf_host_uninit(dev);
	ixgbe_ipsec_ctx_free(dev);
	(void)ad;
}

// Resets the device, runs the whole stop sequence, then frees the queues. Stop comes before the
// freeing because it clears the queues and so needs them to exist still.
void ixgbe_dev_close(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	ixgbe_reset_hw(hw);
	pf_reset_done(hw);
	ixgbe_dev_stop(dev);
	// Set after ixgbe_dev_stop(), which itself writes 0 to this field on its way.
	// eth_ixgbe_dev_uninit() reads it to decide whether the port still has to be closed.
	hw->adapter_stopped = 1;
	ixgbe_dev_free_queues(dev);
	ixgbe_disable_pcie_master(hw);
	/* The default address the application set does not outlive the port. */
	ixgbe_set_rar(hw, 0, hw->mac.addr, 0, IXGBE_RAH_AV);
}

// Takes the port apart in the reverse sense of init: close, queues, delayed re-check, interrupt
// callback, and then the records the callback uses. Up to the unregister it can still fail and
// leave the port with its owner; after it, nothing returns an error. A secondary process gets -1,
// as the port belongs to the primary.
int eth_ixgbe_dev_uninit(ovx_eth_dev *dev)
{
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return -1;
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	ovx_intr_handle *intr = intr_of(dev);

	if (!hw->adapter_stopped)
		ixgbe_dev_close(dev);
	/* A port stopped but not closed reads as stopped too: its queues and
	 * the class's arrays of them go here, or nothing would give them back
	 * (releasing the port clears its record without freeing them). */
	ixgbe_dev_free_queues(dev);
	ovx_free(dev->data->rx_queues);
	dev->data->rx_queues = nullptr;
	ovx_free(dev->data->tx_queues);
	dev->data->tx_queues = nullptr;
	/* A link interrupt just before may have armed the re-check. */
	ixgbe_cancel_delayed_handler(dev);

	/* The callback may be running: wait for it to end. When it never
	 * does, the port keeps everything it has (its callback still uses
	 * it) and the caller keeps the port. */
	ovx_intr_disable(intr);
	const int ret = unregister_when_idle(dev, ixgbe_dev_interrupt_handler);
	if (ret < 0) {
		PMD_INIT_LOG(ERR, "intr callback unregister failed: %d\n", ret);
		// The callback is still registered in this case, so its interrupt is let through again and
		// the port goes on being served.
		if (ret == -EAGAIN)
			ovx_intr_enable(intr);
		return ret;
	}
	/* The handler may have armed a re-check until it was taken off. */
	ixgbe_cancel_delayed_handler(dev);

	// Cleared once the callback is known to be off, so a failed uninit above leaves a port whose
	// operations still work.
	dev->dev_ops = nullptr;
	dev->rx_burst = nullptr;
	dev->tx_burst = nullptr;
	release_stale_semaphores(dev, hw);

	ixgbe_pf_host_uninit(dev);
	ovx_free(dev->data->mac_addrs);
	dev->data->mac_addrs = nullptr;
	ovx_free(dev->data->hash_mac_addrs);
	dev->data->hash_mac_addrs = nullptr;
	fdir_filter_uninit(ad);
	l2_tn_filter_uninit(ad);
	ntuple_filter_uninit(ad);
	ixgbe_filterlist_flush();
	ixgbe_tm_conf_uninit(dev);
	ixgbe_ipsec_ctx_free(dev);
	return 0;
}

// Uninit followed by init on the same port record. The queues and their arrays are freed on the
// way, so the application has to configure the port and set up its queues again. It is refused
// while virtual functions are active, since they depend on the state that would be torn down.
int ixgbe_dev_reset(ovx_eth_dev *dev)
{
	if (dev->data->sriov.active != 0)
		return -ENOTSUP;
	int ret = eth_ixgbe_dev_uninit(dev);
	if (ret != 0)
		return ret;
	return eth_ixgbe_dev_init(dev);
}

/* ---- virtual function: init and teardown ------------------------------------------- */

int eth_ixgbevf_dev_init(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	ovx_pci_device *pci = pci_of(dev);

	dev->rx_burst = ixgbe_recv_pkts;
	dev->tx_burst = ixgbe_xmit_pkts;
	dev->dev_ops = &ixgbevf_eth_dev_ops;

	if (ovx_eal_process_type() != OVX_PROC_PRIMARY) {
		secondary_bursts(dev, __func__);
		return 0;
	}

	hw->vendor_id = pci->id.vendor_id;
	hw->device_id = pci->id.device_id;
	hw->reg_base = static_cast<u8 *>(pci->mem_resource[0].addr);
	// Cleared before the first contact with the device: a fresh port has no VLAN filters and no
	// queues that strip tags, and the software copies must say so.
	memset(ad->vlan_shadow, 0, sizeof(ad->vlan_shadow));
	memset(ad->strip_bits, 0, sizeof(ad->strip_bits));

	s32 diag = ixgbe_init_shared_code(hw);
	if (diag != IXGBE_STATUS_OK) {
		PMD_INIT_LOG(ERR, "Shared code init failed for ixgbevf: %d\n", diag);
		return -EIO;
	}
	if (hw->mbx.ops.init_mbx_params != nullptr)
		hw->mbx.ops.init_mbx_params(hw);
	ixgbevf_dev_stats_reset(dev);

	ixgbevf_intr_disable(hw);

	// A fixed number of address entries for a VF. It sizes mac_addrs below, and the loop in
	// ixgbevf_dev_close() walks the same 128 entries, so the two must stay equal.
	hw->mac.rar_count = 128;
	diag = hw->mac.ops.reset_hw != nullptr ? hw->mac.ops.reset_hw(hw) : IXGBE_STATUS_OK;
	// An invalid address is accepted here because it can mean that the PF assigned none; the
	// all-zero test further down then makes one up. Any other failure ends the init.
	if (diag != IXGBE_STATUS_OK && diag != IXGBE_STATUS_INVALID_MAC_ADDR) {
		PMD_INIT_LOG(ERR, "VF Initialization Failure: %d\n", diag);
		return diag;
	}

	// Tries the newest mailbox version first and stops at the first one the PF accepts. The result
	// of the last, oldest one is ignored, so init goes on whatever the PF answers. The queue query
	// below comes after this because it uses the agreed version.
	if (ixgbevf_negotiate_api_version(hw, IXGBE_MBX_API_3) != 0 &&
	    ixgbevf_negotiate_api_version(hw, IXGBE_MBX_API_2) != 0)
		(void)ixgbevf_negotiate_api_version(hw, IXGBE_MBX_API_0);
	unsigned int tcs = 0, tc = 0;
	(void)ixgbevf_get_queues(hw, &tcs, &tc);

	const u32 mac_bytes = OVX_ETHER_ADDR_LEN * hw->mac.rar_count;
	dev->data->mac_addrs = static_cast<ovx_ether_addr *>(ovx_zmalloc("ixgbevf", mac_bytes, 0));
	if (dev->data->mac_addrs == nullptr) {
		PMD_INIT_LOG(ERR, "Failed to allocate %u bytes needed to store MAC addresses\n", mac_bytes);
		return -ENOMEM;
	}

	static constexpr u8 zero[OVX_ETHER_ADDR_LEN] = {};
	// All zero means that the PF gave this VF no address. A generated one is written back into
	// perm_addr, so the copy into mac_addrs[0] below serves both cases.
	if (memcmp(hw->mac.perm_addr, zero, sizeof(zero)) == 0) {
		const uint64_t r = (uint64_t(lrand48()) << 32) + uint64_t(lrand48());
		u8 *a = hw->mac.perm_addr;
		// Bit 1 of the first byte marks a locally administered address and bit 0, clear here, a
		// unicast one. The first three bytes are fixed and the last three come from the low 24
		// bits of the random number, lowest byte first: 0xA1B2C3 ends the address in c3:b2:a1.
		a[0] = 0x02;
		a[1] = 0x09;
		a[2] = 0xC0;
		a[3] = u8(r);
		a[4] = u8(r >> 8);
		a[5] = u8(r >> 16);
		// The PF has to accept the address before the port uses it. When it refuses, the table is
		// freed here and the status goes back to the caller.
		diag = ixgbe_set_rar_vf(hw, 1, a, 0, 1);
		if (diag != 0) {
			ovx_free(dev->data->mac_addrs);
			dev->data->mac_addrs = nullptr;
			return diag;
		}
		PMD_INIT_LOG(INFO, "\tVF MAC address not assigned by Host PF\n");
		PMD_INIT_LOG(INFO, "\tAssign randomly generated MAC address %02x:%02x:%02x:%02x:%02x:%02x\n", a[0],
			     a[1], a[2], a[3], a[4], a[5]);
	}
	memcpy(&dev->data->mac_addrs[0], hw->mac.perm_addr, OVX_ETHER_ADDR_LEN);

	diag = hw->mac.ops.start_hw != nullptr ? hw->mac.ops.start_hw(hw) : IXGBE_STATUS_OK;
	if (diag != IXGBE_STATUS_OK) {
		PMD_INIT_LOG(ERR, "VF Initialization Failure: %d\n", diag);
		ovx_free(dev->data->mac_addrs);
		dev->data->mac_addrs = nullptr;
		return -EIO;
	}

	ovx_intr_callback_register(intr_of(dev), ixgbevf_dev_interrupt_handler, dev);
	ovx_intr_enable(intr_of(dev));
	ixgbevf_intr_enable(hw);

	PMD_INIT_LOG(DEBUG, "port %d vendorID=0x%x deviceID=0x%x mac.type=%s\n", dev->data->port_id,
		     pci->id.vendor_id, pci->id.device_id, "ixgbe_mac_82599_vf");
	return 0;
}

void ixgbevf_dev_close(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	ixgbe_reset_hw(hw);
	ixgbevf_dev_stop(dev);
	ixgbe_dev_free_queues(dev);
	/* Entry 0 goes back to the PF; the others are asked for again. */
	ixgbevf_set_uc_addr_vf(hw, 0, nullptr);
	if (dev->data->mac_addrs == nullptr)
		return;
	static constexpr u8 zero[OVX_ETHER_ADDR_LEN] = {};
	// Starts at 1 because entry 0 was given back above. Empty entries are skipped, and so are
	// copies of the permanent address, which needs no request of its own.
	for (u32 i = 1; i < 128; i++) {
		u8 *a = dev->data->mac_addrs[i].addr_bytes;
		if (memcmp(a, zero, sizeof(zero)) == 0 || memcmp(a, hw->mac.perm_addr, OVX_ETHER_ADDR_LEN) == 0)
			continue;
		ixgbevf_set_uc_addr_vf(hw, 2, a);
	}
}

int eth_ixgbevf_dev_uninit(ovx_eth_dev *dev)
{
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return -1;
	ixgbe_hw *hw = hw_of(dev);
	if (!hw->adapter_stopped)
		ixgbevf_dev_close(dev);
	/* The callback may be running (a PF message): it reads the port's
	 * registers and raises its events, so it is taken off, waiting for
	 * it, before anything of the port goes. When it never ends the port
	 * keeps everything and the caller keeps the port. */
	ixgbevf_intr_disable(hw);
	ovx_intr_disable(intr_of(dev));
	const int ret = unregister_when_idle(dev, ixgbevf_dev_interrupt_handler);
	// Only a callback that is still running stops the teardown. Any other result lets it go on,
	// since no callback is then using the port.
	if (ret == -EAGAIN) {
		PMD_INIT_LOG(ERR, "intr callback unregister failed: %d\n", ret);
		ovx_intr_enable(intr_of(dev));
		return ret;
	}
	dev->dev_ops = nullptr;
	dev->rx_burst = nullptr;
	dev->tx_burst = nullptr;
	ovx_free(dev->data->mac_addrs);
	dev->data->mac_addrs = nullptr;
	return 0;
}

// As for the physical function, the same record goes through uninit and init, but without a test
// for active VFs: this port is one itself.
int ixgbevf_dev_reset(ovx_eth_dev *dev)
{
	int ret = eth_ixgbevf_dev_uninit(dev);
	if (ret != 0)
		return ret;
	return eth_ixgbevf_dev_init(dev);
}

/* ---- configure ------------------------------------------------------------------- */

namespace {

// Divides the device into pools by the receive queues each VF asks for: 1 or 2 queues give 64
// pools, 4 give 32. With 128 queues in all that makes 2 or 4 queues a pool. Other counts, 3 among
// them, fit no division and return -EINVAL with the record unchanged.
int ixgbe_check_vf_rss_rxq_num(ovx_eth_dev *dev, uint16_t nb_rx_q)
{
	ovx_eth_dev_sriov &s = dev->data->sriov;
	switch (nb_rx_q) {
	case 1:
	case 2:
		s.active = OVX_ETH_64_POOLS;
		break;
	case 4:
		s.active = OVX_ETH_32_POOLS;
		break;
	default:
		return -EINVAL;
	}
	s.queues_per_pool = uint8_t(IXGBE_MAX_RX_QUEUE_NUM / s.active);
	// The VFs take the pools from 0 up, so the port's own first queue comes right after theirs: 7
	// VFs with 4 queues each put it at 28.
	s.default_vmdq_index = uint16_t(pci_of(dev)->max_vfs * s.queues_per_pool);
	return 0;
}

// Checks the modes under active virtualisation and also rewrites them: a plain mode becomes its
// pooled counterpart, so that code reading the configuration later has fewer cases to tell apart.
// Receive modes without such a counterpart, DCB alone among them, are refused.
int check_mq_sriov(ovx_eth_dev *dev)
{
	ovx_eth_conf &conf = dev->data->conf;
	const uint16_t nb_rx = dev->data->nb_rx_queues, nb_tx = dev->data->nb_tx_queues;
	ovx_eth_dev_sriov &s = dev->data->sriov;
	const char *fn = "ixgbe_check_mq_mode";
	switch (conf.rxmode.mq_mode) {
	case OVX_ETH_MQ_RX_NONE:
	case OVX_ETH_MQ_RX_VMDQ_ONLY:
		conf.rxmode.mq_mode = OVX_ETH_MQ_RX_VMDQ_ONLY;
		break;
	case OVX_ETH_MQ_RX_RSS:
	case OVX_ETH_MQ_RX_VMDQ_RSS:
		conf.rxmode.mq_mode = OVX_ETH_MQ_RX_VMDQ_RSS;
		// More queues than a pool holds skip the new division and are refused by the queue test at
		// the end. Otherwise the call may change queues_per_pool, so that later test works with
		// the new value: after a division into pools of 2, four transmit queues are too many.
		if (nb_rx <= s.queues_per_pool && ixgbe_check_vf_rss_rxq_num(dev, nb_rx) != 0) {
			PMD_NAMED_LOG(ERR, fn,
				      "SRIOV is active, invalid queue number for VMDQ RSS, allowed value are 1, 2 or 4.\n");
			return -EINVAL;
		}
		break;
	case OVX_ETH_MQ_RX_VMDQ_DCB:
		PMD_NAMED_LOG(INFO, fn, "ETH_MQ_RX_VMDQ_DCB mode supported in SRIOV\n");
		break;
	case OVX_ETH_MQ_RX_VMDQ_DCB_RSS:
		PMD_NAMED_LOG(ERR, fn, "SRIOV active, unsupported mq_mode rx %d.\n", int(conf.rxmode.mq_mode));
		return -EINVAL;
	default:
		PMD_NAMED_LOG(ERR, fn, "SRIOV is active, wrong mq_mode rx %d.\n", int(conf.rxmode.mq_mode));
		return -EINVAL;
	}
	if (conf.txmode.mq_mode == OVX_ETH_MQ_TX_VMDQ_DCB)
		PMD_NAMED_LOG(INFO, fn, "ETH_MQ_TX_VMDQ_DCB mode supported in SRIOV\n");
	else
		conf.txmode.mq_mode = OVX_ETH_MQ_TX_VMDQ_ONLY;
	if (nb_rx > s.queues_per_pool || nb_tx > s.queues_per_pool) {
		PMD_NAMED_LOG(ERR, fn,
			      "SRIOV is active, nb_rx_q=%d nb_tx_q=%d queue number must be less than or equal to %d.\n",
			      nb_rx, nb_tx, s.queues_per_pool);
		return -EINVAL;
	}
	return 0;
}

// The checks for a port without active VFs. Unlike check_mq_sriov() it changes nothing in the
// configuration. Receive and transmit are tested independently, so one may use DCB while the other
// does not.
int check_mq_plain(ovx_eth_dev *dev)
{
	const ovx_eth_conf &conf = dev->data->conf;
	const uint16_t nb_rx = dev->data->nb_rx_queues, nb_tx = dev->data->nb_tx_queues;
	const char *fn = "ixgbe_check_mq_mode";
	if (conf.rxmode.mq_mode == OVX_ETH_MQ_RX_VMDQ_DCB_RSS) {
		PMD_NAMED_LOG(ERR, fn, "VMDQ+DCB+RSS mq_mode is not supported.\n");
		return -EINVAL;
	}
	if (conf.rxmode.mq_mode == OVX_ETH_MQ_RX_VMDQ_DCB) {
		// Pools combined with DCB use the whole device, so the queue count must be the full number
		// and not merely within it. The pool count then decides how many classes each pool has,
		// and just 16 and 32 are accepted.
		if (nb_rx != IXGBE_MAX_RX_QUEUE_NUM) {
			PMD_NAMED_LOG(ERR, fn, "VMDQ+DCB, nb_rx_q != %d.\n", IXGBE_MAX_RX_QUEUE_NUM);
			return -EINVAL;
		}
		const auto pools = conf.rx_adv_conf.vmdq_dcb_conf.nb_queue_pools;
		if (pools != OVX_ETH_16_POOLS && pools != OVX_ETH_32_POOLS) {
			PMD_NAMED_LOG(ERR, fn, "VMDQ+DCB selected, nb_queue_pools must be %d or %d.\n",
				      OVX_ETH_16_POOLS, OVX_ETH_32_POOLS);
			return -EINVAL;
		}
	}
	if (conf.txmode.mq_mode == OVX_ETH_MQ_TX_VMDQ_DCB) {
		if (nb_tx != IXGBE_MAX_RX_QUEUE_NUM) {
			PMD_NAMED_LOG(ERR, fn, "VMDQ+DCB, nb_tx_q != %d\n", IXGBE_MAX_RX_QUEUE_NUM);
			return -EINVAL;
		}
		const auto pools = conf.tx_adv_conf.vmdq_dcb_tx_conf.nb_queue_pools;
		if (pools != OVX_ETH_16_POOLS && pools != OVX_ETH_32_POOLS) {
			PMD_NAMED_LOG(ERR, fn, "VMDQ+DCB selected, nb_queue_pools != %d and nb_queue_pools != %d.\n",
				      OVX_ETH_16_POOLS, OVX_ETH_32_POOLS);
			return -EINVAL;
		}
	}
	if (conf.rxmode.mq_mode == OVX_ETH_MQ_RX_DCB) {
		const auto tcs = conf.rx_adv_conf.dcb_rx_conf.nb_tcs;
		if (tcs != OVX_ETH_4_TCS && tcs != OVX_ETH_8_TCS) {
			PMD_NAMED_LOG(ERR, fn, "DCB selected, nb_tcs != %d and nb_tcs != %d.\n", OVX_ETH_4_TCS,
				      OVX_ETH_8_TCS);
			return -EINVAL;
		}
	}
	if (conf.txmode.mq_mode == OVX_ETH_MQ_TX_DCB) {
		const auto tcs = conf.tx_adv_conf.dcb_tx_conf.nb_tcs;
		if (tcs != OVX_ETH_4_TCS && tcs != OVX_ETH_8_TCS) {
			PMD_NAMED_LOG(ERR, fn, "DCB selected, nb_tcs != %d and nb_tcs != %d.\n", OVX_ETH_4_TCS,
				      OVX_ETH_8_TCS);
			return -EINVAL;
		}
	}
	// Without pools or DCB on the transmit side 64 queues are the limit, so 65 are refused here.
	// The 82598 is exempt from this test.
	if (conf.txmode.mq_mode == OVX_ETH_MQ_TX_NONE && hw_of(dev)->mac.type != IXGBE_MAC_82598 &&
	    nb_tx > IXGBE_NONE_MODE_TX_QUEUES) {
		PMD_NAMED_LOG(ERR, fn, "Neither VT nor DCB are enabled, nb_tx_q > %d.\n", IXGBE_NONE_MODE_TX_QUEUES);
		return -EINVAL;
	}
	return 0;
}

int ixgbe_check_mq_mode(ovx_eth_dev *dev)
{
	return dev->data->sriov.active != 0 ? check_mq_sriov(dev) : check_mq_plain(dev);
}

} // namespace

int ixgbe_dev_configure(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	int ret = ixgbe_check_mq_mode(dev);
	if (ret != 0)
		return ret;
	ad->irq.flags |= IXGBE_IRQ_LINK_UPDATE;
	// Both receive shortcuts are allowed again on each configure, so that a refusal left from an
	// earlier set of queues does not carry over to the new one.
	ad->rx_bulk_alloc_ok = 1;
	ad->rx_vector_ok = 1;
	return 0;
}

/* ---- start and stop --------------------------------------------------------------- */

namespace {

/* The hardware speeds the configuration's link speeds ask for; 0 when a bit
 * the port cannot set is given. */
ixgbe_link_speed wanted_speed(const ixgbe_hw *hw, uint32_t link_speeds, bool *ok)
{
	// The caller tells an error by *ok and not by the returned 0. Any bit outside these three is
	// refused, 2.5G and 5G included, although an X550 given no explicit choice advertises those
	// two as well.
	constexpr uint32_t allowed = OVX_ETH_LINK_SPEED_100M | OVX_ETH_LINK_SPEED_1G | OVX_ETH_LINK_SPEED_10G;
	*ok = (link_speeds & ~allowed) == 0;
	if (!*ok)
		return 0;
	// No speed named means everything the MAC offers: the 82598 has no 100M, and the X550 family
	// adds 2.5G and 5G to the usual three.
	if (link_speeds == 0) {
		if (hw->mac.type == IXGBE_MAC_82598)
			return IXGBE_LINK_SPEED_1GB_FULL | IXGBE_LINK_SPEED_10GB_FULL;
		if (is_x550_family(hw))
			return IXGBE_LINK_SPEED_100_FULL | IXGBE_LINK_SPEED_1GB_FULL | IXGBE_LINK_SPEED_10GB_FULL |
			       IXGBE_LINK_SPEED_2_5GB_FULL | IXGBE_LINK_SPEED_5GB_FULL;
		return IXGBE_LINK_SPEED_100_FULL | IXGBE_LINK_SPEED_1GB_FULL | IXGBE_LINK_SPEED_10GB_FULL;
	}
	ixgbe_link_speed s = 0;
	if (link_speeds & OVX_ETH_LINK_SPEED_10G)
		s |= IXGBE_LINK_SPEED_10GB_FULL;
	if (link_speeds & OVX_ETH_LINK_SPEED_1G)
		s |= IXGBE_LINK_SPEED_1GB_FULL;
	if (link_speeds & OVX_ETH_LINK_SPEED_100M)
		s |= IXGBE_LINK_SPEED_100_FULL;
	return s;
}

void restore_statistics_mapping(ixgbe_adapter *ad)
{
	// Start resets the device first, so the mapping is written again from the software copy each
	// time.
	for (u32 i = 0; i < IXGBE_NB_STAT_MAPPING_REGS; i++) {
		IXGBE_WRITE_REG(&ad->hw, IXGBE_RQSMR(i), ad->qstat_map.rx_map[i]);
		IXGBE_WRITE_REG(&ad->hw, IXGBE_TQSM(i), ad->qstat_map.tx_map[i]);
	}
}

void l2_tunnel_conf_restore(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	if (!is_x550_family(hw))
		return;
	if (ad->l2_tunnel.etag_enabled) {
		IXGBE_WRITE_REG(hw, IXGBE_ETAG_ETYPE, IXGBE_READ_REG(hw, IXGBE_ETAG_ETYPE) | IXGBE_ETAG_ETYPE_VALID);
		IXGBE_WRITE_FLUSH(hw);
	}
	if (ad->l2_tunnel.etag_fwd_enabled) {
		u32 v = IXGBE_READ_REG(hw, IXGBE_VT_CTL);
		// The pooling mode is a field of several bits, so it is cleared before the new value goes
		// in; a plain OR could mix the old mode with the new one.
		v = (v & ~IXGBE_VT_CTL_POOLING_MODE_MASK) | IXGBE_VT_CTL_POOLING_MODE_ETAG;
		IXGBE_WRITE_REG(hw, IXGBE_VT_CTL, v);
	}
	u32 v = IXGBE_READ_REG(hw, IXGBE_ETAG_ETYPE);
	// Replaces the low 16 bits, which hold the ether type, and keeps the rest, so the valid bit
	// set above survives. The type is written even while E-tag is off.
	v = (v & ~0xFFFFu) | ad->l2_tunnel.etag_ether_type;
	IXGBE_WRITE_REG(hw, IXGBE_ETAG_ETYPE, v);
	IXGBE_WRITE_FLUSH(hw);
}

/* The error path of start: the queues go, the port stays stopped. */
int start_failed(ovx_eth_dev *dev, int status)
{
	PMD_NAMED_LOG(ERR, "ixgbe_dev_start", "failure in ixgbe_dev_start(): %d\n", status);
	ixgbe_dev_clear_queues(dev);
	// The status only goes to the log; the caller gets -EIO whatever it was. That is why a
	// rejected speed setting can pass 0 and still fail the start.
	return -EIO;
}

/* The steps of start log under its name, as start itself does. */
#define START_LOG(level, fmt, ...) PMD_NAMED_LOG(level, "ixgbe_dev_start", fmt __VA_OPT__(, ) __VA_ARGS__)

/* The interrupt causes and vectors the configuration asks for. */
int start_vectors(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	ovx_intr_handle *intr = intr_of(dev);
	const ovx_eth_conf &conf = dev->data->conf;
	const uint16_t nb_rx = dev->data->nb_rx_queues;

	if (hw->mac.type == IXGBE_MAC_X550EM_X) {
		IXGBE_WRITE_REG(hw, IXGBE_GPIE, IXGBE_READ_REG(hw, IXGBE_GPIE) | IXGBE_GPIE_SDP1_GPIEN_X550EM_X);
		if (hw->phy.type == IXGBE_PHY_TYPE_EXT_T_X550EM)
			ad->irq.enabled |= IXGBE_EICR_GPI_SDP0_X550EM_X;
	}

	// Queue interrupts need a handle with several vectors, or a port without active VFs. When
	// neither holds, the request is passed over without an error and no event descriptors are
	// made.
	if (conf.intr_conf.rxq && (ovx_intr_cap_multiple(intr) || dev->data->sriov.active == 0)) {
		if (nb_rx > IXGBE_MAX_INTR_QUEUES) {
			START_LOG(ERR, "At most %d intr queues supported\n", IXGBE_MAX_INTR_QUEUES);
			return -ENOTSUP;
		}
		if (ovx_intr_efd_enable(intr, nb_rx) != 0)
			return -1;
	}
	// Allocated when queue interrupts are in use and no table exists yet, one vector number for
	// each receive queue. ixgbe_dev_stop() frees it and clears the pointer, so a later start with
	// another queue count gets one of the right size.
	if (ovx_intr_dp_is_en(intr) && intr->intr_vec == nullptr) {
		intr->intr_vec = static_cast<int *>(ovx_zmalloc("intr_vec", nb_rx * sizeof(int), 0));
		if (intr->intr_vec == nullptr) {
			START_LOG(ERR, "Failed to allocate %d rx_queues intr_vec\n", nb_rx);
			return -ENOMEM;
		}
	}
	ixgbe_configure_msix(dev);

	return 0;
}

/* The queues' units, VLAN offloads, DCB, the flow director, the VF rates
 * and the statistics mapping; a failure clears the queues (-EIO). */
int start_units(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	const ovx_eth_conf &conf = dev->data->conf;

	ixgbe_dev_tx_init(dev);
	s32 err = ixgbe_dev_rx_init(dev);
	if (err != 0) {
		START_LOG(ERR, "Unable to initialize RX hardware\n");
		return start_failed(dev, err);
	}
	err = ixgbe_vlan_offload_set(dev, OVX_ETH_VLAN_STRIP_MASK | OVX_ETH_VLAN_FILTER_MASK |
						   OVX_ETH_VLAN_EXTEND_MASK);
	if (err != 0) {
		START_LOG(ERR, "Unable to set VLAN offload\n");
		return start_failed(dev, err);
	}
	// In this mode the VLAN filter is switched on again after the offloads were set, whatever they
	// chose for it.
	if (conf.rxmode.mq_mode == OVX_ETH_MQ_RX_VMDQ_ONLY)
		IXGBE_WRITE_REG(hw, IXGBE_VLNCTRL, IXGBE_READ_REG(hw, IXGBE_VLNCTRL) | IXGBE_VLNCTRL_VFE);
	ixgbe_configure_dcb(dev);
	if (conf.fdir_conf.mode != 0) {
		err = ixgbe_fdir_configure(dev);
		if (err != 0)
			return start_failed(dev, err);
	}
	// The reset at the beginning of start precedes this, so the rates kept in vf_table are applied
	// once more. A rate of 0 means none was set and is skipped. Each queue is named by a mask with
	// one bit, so queue 3 is 0x8. A VF that cannot be set does not stop the port.
	if (ad->vf_table != nullptr) {
		for (uint16_t vf = 0; vf < pci_of(dev)->max_vfs; vf++)
			for (unsigned q = 0; q < 8; q++)
				if (ad->vf_table[vf].queue_tx_rate[q] != 0)
					(void)ixgbe_set_vf_rate_limit(dev, vf, ad->vf_table[vf].queue_tx_rate[q],
								      uint64_t(1) << q);
	}
	restore_statistics_mapping(ad);

	err = ixgbe_dev_rxtx_start(dev);
	if (err < 0) {
		START_LOG(ERR, "Unable to start rxtx queues\n");
		return start_failed(dev, err);
	}

	return 0;
}

/* The link as the configuration asks for it, unless the 82599 loops its
 * transmit back to its receive; a failure clears the queues (-EIO). */
int start_link(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	const ovx_eth_conf &conf = dev->data->conf;
	// With the transmit side looped back to the receive side there is no outside link to set up,
	// so this counts as success.
	if (hw->mac.type == IXGBE_MAC_82599 && conf.lpbk_mode == IXGBE_LPBK_82599_TX_RX)
		return 0;
	s32 err;
	if (is_sfp_phy(hw->phy.type) && hw->phy.multispeed_fiber) {
		err = hw->mac.ops.setup_sfp_modules != nullptr ? hw->mac.ops.setup_sfp_modules(hw) : 0;
		if (err != 0)
			return start_failed(dev, err);
	}
	// The matching half of what ixgbe_dev_stop() switches off: the PHY's power on copper, the
	// laser on other media. It comes before the link check, which would find no link with either
	// of them off.
	if (ixgbe_get_media_type(hw) == IXGBE_MEDIA_COPPER)
		ixgbe_set_phy_power(hw, true);
	else
		ixgbe_enable_tx_laser(hw);

	ixgbe_link_speed speed = 0;
	bool link_up = false, autoneg = false;
	err = ixgbe_check_link(hw, &speed, &link_up, false);
	if (err != 0)
		return start_failed(dev, err);
	/* The whole word, not the up bit alone: the status line below
	 * and the application read a speed that goes with it. */
	const ovx_eth_link link = ixgbe_link_word(link_up, speed);
	ovx_eth_link_store(dev, &link);
	err = ixgbe_get_link_capabilities(hw, &speed, &autoneg);
	if (err != 0)
		return start_failed(dev, err);
	bool ok = false;
	speed = wanted_speed(hw, conf.link_speeds, &ok);
	if (!ok) {
		START_LOG(ERR, "Invalid link setting\n");
		return start_failed(dev, 0);
	}
	err = ixgbe_setup_link(hw, speed, link_up);
	if (err != 0)
		return start_failed(dev, err);
	return 0;
}

/* The causes the port's interrupt carries from now on. */
void start_interrupts(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ovx_intr_handle *intr = intr_of(dev);
	const ovx_eth_conf &conf = dev->data->conf;
	// A handle that serves both queue and other interrupts keeps the port's callback. Otherwise
	// the callback is taken off here, link changes go unreported, and ixgbe_dev_stop() puts it
	// back. The two tests of ovx_intr_allow_others() belong together and must change together.
	if (ovx_intr_allow_others(intr)) {
		ixgbe_dev_link_status_print(dev);
		if (conf.intr_conf.lsc)
			ad->irq.enabled |= IXGBE_EICR_LSC;
		else
			ad->irq.enabled &= ~IXGBE_EICR_LSC;
		ad->irq.enabled |= IXGBE_EICR_MACSEC;
	} else {
		ovx_intr_callback_unregister(intr, ixgbe_dev_interrupt_handler, dev);
		if (conf.intr_conf.lsc)
			START_LOG(INFO, "lsc won't enable because of no intr multiplex\n");
	}
	if (conf.intr_conf.rxq && ovx_intr_dp_is_en(intr))
		ad->irq.enabled |= IXGBE_EICR_RTX_QUEUE;
	// The flag is shared with the interrupt thread, hence the lock. It is cleared before the
	// interrupts are enabled, so the first link interrupt may already arm a delayed re-check.
	ovx_spinlock_lock(&ad->irq.lock);
	ad->irq.no_recheck = false;
	ovx_spinlock_unlock(&ad->irq.lock);
	ovx_intr_enable(intr);
	ixgbe_enable_intr(dev);

}

} // namespace

// Resets the device and rebuilds its state from the configuration: VF side, vectors, queue units,
// link, interrupts, and then the tunnel settings and filters, which the reset wiped. Each step
// runs only if the one before it succeeded. Errors of start_vectors() come back as they are;
// start_units() and start_link() report -EIO.
int ixgbe_dev_start(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	ovx_intr_handle *intr = intr_of(dev);
	const ovx_eth_conf &conf = dev->data->conf;

	// Checked before the hardware is touched, so a refused call leaves the port as it was.
	if (conf.link_speeds & OVX_ETH_LINK_SPEED_FIXED) {
		PMD_INIT_LOG(ERR, "Invalid link_speeds for port %u, fix speed not supported\n", dev->data->port_id);
		return -EINVAL;
	}
	ovx_intr_disable(intr);

	hw->adapter_stopped = 0;
	ixgbe_stop_adapter(hw);
	s32 err = ixgbe_reset_hw(hw);
	// Signalled before the reset's status is looked at, so the VFs are not left waiting when the
	// start fails. A missing module is no failure here, as in init.
	pf_reset_done(hw);
	if (err != IXGBE_STATUS_OK && err != IXGBE_STATUS_SFP_NOT_PRESENT)
		return -1;
	if (hw->mac.ops.start_hw != nullptr)
		(void)hw->mac.ops.start_hw(hw);
	hw->mac.need_link_check = 1; /* the next link check reads the hardware */

	ixgbe_pf_host_configure(dev);

	int ret = start_vectors(dev);
	if (ret == 0)
		ret = start_units(dev);
	if (ret == 0)
		ret = start_link(dev);
	if (ret != 0)
		return ret;
	start_interrupts(dev);
	l2_tunnel_conf_restore(dev);
	ixgbe_filter_restore(dev);
	return 0;
}

// Also runs as part of close. The delayed re-check goes first, then the causes, then the device is
// reset, so that nothing touches the queues any more when they are cleared. The queues themselves
// stay allocated for the next start.
void ixgbe_dev_stop(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	ovx_intr_handle *intr = intr_of(dev);

	/* A re-check armed by a link interrupt must not run on a stopped port. */
	ixgbe_cancel_delayed_handler(dev);
	ixgbe_disable_intr(hw);
	ixgbe_reset_hw(hw);
	pf_reset_done(hw);
	hw->adapter_stopped = 0;
	ixgbe_stop_adapter(hw);
	// After this each VF has to complete its reset handshake again before the PF's ping gives it
	// clear-to-send.
	if (ad->vf_table != nullptr)
		for (uint16_t vf = 0; vf < pci_of(dev)->max_vfs; vf++)
			ad->vf_table[vf].reset_done = 0;
	if (ixgbe_get_media_type(hw) == IXGBE_MEDIA_COPPER)
		ixgbe_set_phy_power(hw, false);
	else
		ixgbe_disable_tx_laser(hw);
	ixgbe_dev_clear_queues(dev);
	dev->data->scattered_rx = 0;
	dev->data->lro = 0;
	// An all-zero link word is a link that is down with no speed, so the application does not read
	// the old state from a stopped port.
	ovx_eth_link none{};
	ovx_eth_link_store(dev, &none);
	// Undoes the unregister in start_interrupts(). It is asked before the event descriptors are
	// disabled, while the handle is still in the state start left it in, so both places get the
	// same answer.
	if (!ovx_intr_allow_others(intr))
		ovx_intr_callback_register(intr, ixgbe_dev_interrupt_handler, dev);
	ovx_intr_efd_disable(intr);
	ovx_free(intr->intr_vec);
	intr->intr_vec = nullptr;
	ad->tm_conf.committed = 0;
}

// Switches the port's transmitter on, by PHY power or by laser, without touching the
// configuration. It does not wait for the link, so 0 does not mean the link is up.
int ixgbe_dev_set_link_up(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	if (ixgbe_get_media_type(hw) == IXGBE_MEDIA_COPPER)
		ixgbe_set_phy_power(hw, true);
	else
		ixgbe_enable_tx_laser(hw);
	return 0;
}

int ixgbe_dev_set_link_down(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	if (ixgbe_get_media_type(hw) == IXGBE_MEDIA_COPPER)
		ixgbe_set_phy_power(hw, false);
	else
		ixgbe_disable_tx_laser(hw);
	return 0;
}

int ixgbe_dev_mtu_set(ovx_eth_dev *dev, uint16_t mtu)
{
	ixgbe_hw *hw = hw_of(dev);
	// Summed in 32 bits, because an MTU near 65535 plus the overhead would wrap in 16 and slip
	// past the limit below.
	const uint32_t frame = uint32_t(mtu) + IXGBE_ETH_OVERHEAD;
	if (mtu < IXGBE_MIN_MTU || frame > IXGBE_MAX_FRAME)
		return -EINVAL;
	// A running port without scattered receive needs each frame to fit in one buffer, with 8 bytes
	// to spare. For example, 2176-byte buffers with 128 bytes of headroom leave 2048, so frames up
	// to 2040 pass. A stopped port takes a larger MTU, as its receive side is set up again at
	// start.
	if (dev->data->dev_started && !dev->data->scattered_rx &&
	    frame + 8 > dev->data->min_rx_buf_size - OVX_PKTMBUF_HEADROOM) {
		PMD_INIT_LOG(ERR, "Stop port first.\n");
		return -EINVAL;
	}
	ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	u32 hlreg0 = IXGBE_READ_REG(hw, IXGBE_HLREG0);
	// The jumbo bit in the register, the flag and the offload bit move together, so the
	// configuration that the next start reads agrees with the device. Going back to a standard
	// size clears all three.
	if (frame > OVX_ETHER_MAX_LEN) {
		hlreg0 |= IXGBE_HLREG0_JUMBOEN;
		rxmode.jumbo_frame = 1;
		rxmode.offloads |= OVX_ETH_RX_OFFLOAD_JUMBO_FRAME;
	} else {
		hlreg0 &= ~IXGBE_HLREG0_JUMBOEN;
		rxmode.jumbo_frame = 0;
		rxmode.offloads &= ~OVX_ETH_RX_OFFLOAD_JUMBO_FRAME;
	}
	IXGBE_WRITE_REG(hw, IXGBE_HLREG0, hlreg0);
	rxmode.max_rx_pkt_len = frame;
	const u32 mhadd = IXGBE_READ_REG(hw, IXGBE_MHADD);
	// Replaces just the maximum frame size field; the rest of the register is written back as
	// read.
	IXGBE_WRITE_REG(hw, IXGBE_MHADD, (mhadd & ~IXGBE_MHADD_MFS_MASK) | (frame << IXGBE_MHADD_MFS_SHIFT));
	return 0;
}

/* ---- operation tables ------------------------------------------------------------- */

namespace {

// Starts from an empty table, so an operation not named here stays null and reads as unsupported.
// A new operation is added by one more line.
constexpr eth_dev_ops make_pf_ops()
{
	eth_dev_ops o{};
	o.dev_configure = ixgbe_dev_configure;
	o.dev_start = ixgbe_dev_start;
	o.dev_stop = ixgbe_dev_stop;
	o.dev_set_link_up = ixgbe_dev_set_link_up;
	o.dev_set_link_down = ixgbe_dev_set_link_down;
	o.dev_close = ixgbe_dev_close;
	o.dev_reset = ixgbe_dev_reset;
	o.link_update = ixgbe_dev_link_update;
	o.mtu_set = ixgbe_dev_mtu_set;
	o.promiscuous_enable = ixgbe_dev_promiscuous_enable;
	o.promiscuous_disable = ixgbe_dev_promiscuous_disable;
	o.allmulticast_enable = ixgbe_dev_allmulticast_enable;
	o.allmulticast_disable = ixgbe_dev_allmulticast_disable;
	o.mac_addr_remove = ixgbe_remove_rar;
	o.mac_addr_add = ixgbe_add_rar;
	o.mac_addr_set = ixgbe_set_default_mac_addr;
	o.set_mc_addr_list = ixgbe_dev_set_mc_addr_list;
	o.stats_get = ixgbe_dev_stats_get;
	o.stats_reset = ixgbe_dev_stats_reset;
	o.xstats_get = ixgbe_dev_xstats_get;
	o.xstats_reset = ixgbe_dev_xstats_reset;
	o.xstats_get_names = ixgbe_dev_xstats_get_names;
	o.xstats_get_by_id = ixgbe_dev_xstats_get_by_id;
	o.xstats_get_names_by_id = ixgbe_dev_xstats_get_names_by_id;
	o.queue_stats_mapping_set = ixgbe_dev_queue_stats_mapping_set;
	o.vlan_filter_set = ixgbe_vlan_filter_set;
	o.vlan_tpid_set = ixgbe_vlan_tpid_set;
	o.vlan_strip_queue_set = ixgbe_vlan_strip_queue_set;
	o.uc_hash_table_set = ixgbe_uc_hash_table_set;
	o.uc_all_hash_table_set = ixgbe_uc_all_hash_table_set;
	o.set_queue_rate_limit = ixgbe_set_queue_rate_limit;
	o.dev_info_get = ixgbe_dev_info_get;
	o.fw_version_get = ixgbe_fw_version_get;
	o.dev_supported_ptypes_get = ixgbe_dev_supported_ptypes_get;
	o.vlan_offload_set = ixgbe_vlan_offload_set;
	o.rx_queue_start = ixgbe_dev_rx_queue_start;
	o.rx_queue_stop = ixgbe_dev_rx_queue_stop;
	o.tx_queue_start = ixgbe_dev_tx_queue_start;
	o.tx_queue_stop = ixgbe_dev_tx_queue_stop;
	o.rx_queue_setup = ixgbe_dev_rx_queue_setup;
	o.rx_queue_release = ixgbe_dev_rx_queue_release;
	o.tx_queue_setup = ixgbe_dev_tx_queue_setup;
	o.tx_queue_release = ixgbe_dev_tx_queue_release;
	o.rx_queue_count = ixgbe_dev_rx_queue_count;
	o.rx_descriptor_done = ixgbe_dev_rx_descriptor_done;
	o.rx_descriptor_status = ixgbe_dev_rx_descriptor_status;
	o.tx_descriptor_status = ixgbe_dev_tx_descriptor_status;
	o.rxq_info_get = ixgbe_rxq_info_get;
	o.txq_info_get = ixgbe_txq_info_get;
	o.rx_queue_intr_enable = ixgbe_dev_rx_queue_intr_enable;
	o.rx_queue_intr_disable = ixgbe_dev_rx_queue_intr_disable;
	o.dev_led_on = ixgbe_dev_led_on;
	o.dev_led_off = ixgbe_dev_led_off;
	o.flow_ctrl_get = ixgbe_flow_ctrl_get;
	o.flow_ctrl_set = ixgbe_flow_ctrl_set;
	o.priority_flow_ctrl_set = ixgbe_priority_flow_ctrl_set;
	o.rss_hash_update = ixgbe_dev_rss_hash_update;
	o.rss_hash_conf_get = ixgbe_dev_rss_hash_conf_get;
	o.rss_reta_update = ixgbe_dev_rss_reta_update;
	o.rss_reta_query = ixgbe_dev_rss_reta_query;
	o.get_regs = ixgbe_get_regs;
	o.get_eeprom_length = ixgbe_get_eeprom_length;
	o.get_eeprom = ixgbe_get_eeprom;
	o.set_eeprom = ixgbe_set_eeprom;
	o.get_dcb_info = ixgbe_dev_get_dcb_info;
	return o;
}

// Queue setup, descriptor status, RSS and packet types share the physical function's code; what
// goes through the PF's mailbox or has its own registers uses the VF versions. Promiscuous mode,
// link up and down, flow control and EEPROM access are left null. Resetting the extended
// statistics is the same call as resetting the basic ones.
constexpr eth_dev_ops make_vf_ops()
{
	eth_dev_ops o{};
	o.dev_configure = ixgbevf_dev_configure;
	o.dev_start = ixgbevf_dev_start;
	o.dev_stop = ixgbevf_dev_stop;
	o.dev_close = ixgbevf_dev_close;
	o.dev_reset = ixgbevf_dev_reset;
	o.link_update = ixgbevf_dev_link_update;
	o.dev_info_get = ixgbevf_dev_info_get;
	o.stats_get = ixgbevf_dev_stats_get;
	o.stats_reset = ixgbevf_dev_stats_reset;
	o.xstats_get = ixgbevf_dev_xstats_get;
	o.xstats_reset = ixgbevf_dev_stats_reset;
	o.xstats_get_names = ixgbevf_dev_xstats_get_names;
	o.rx_queue_setup = ixgbe_dev_rx_queue_setup;
	o.rx_queue_release = ixgbe_dev_rx_queue_release;
	o.tx_queue_setup = ixgbe_dev_tx_queue_setup;
	o.tx_queue_release = ixgbe_dev_tx_queue_release;
	o.rxq_info_get = ixgbe_rxq_info_get;
	o.txq_info_get = ixgbe_txq_info_get;
	o.rss_reta_update = ixgbe_dev_rss_reta_update;
	o.rss_reta_query = ixgbe_dev_rss_reta_query;
	o.get_regs = ixgbevf_get_regs;
	o.allmulticast_enable = ixgbevf_dev_allmulticast_enable;
	o.allmulticast_disable = ixgbevf_dev_allmulticast_disable;
	o.mac_addr_remove = ixgbevf_remove_mac_addr;
	o.mac_addr_add = ixgbevf_add_mac_addr;
	o.mac_addr_set = ixgbevf_set_default_mac_addr;
	o.set_mc_addr_list = ixgbe_dev_set_mc_addr_list;
	o.mtu_set = ixgbevf_dev_set_mtu;
	o.dev_supported_ptypes_get = ixgbe_dev_supported_ptypes_get;
	o.vlan_filter_set = ixgbevf_vlan_filter_set;
	o.vlan_strip_queue_set = ixgbevf_vlan_strip_queue_set;
	o.vlan_offload_set = ixgbevf_vlan_offload_set;
	o.rx_descriptor_done = ixgbe_dev_rx_descriptor_done;
	o.rx_descriptor_status = ixgbe_dev_rx_descriptor_status;
	o.tx_descriptor_status = ixgbe_dev_tx_descriptor_status;
	o.rx_queue_intr_enable = ixgbevf_dev_rx_queue_intr_enable;
	o.rx_queue_intr_disable = ixgbevf_dev_rx_queue_intr_disable;
	o.rss_hash_update = ixgbe_dev_rss_hash_update;
	o.rss_hash_conf_get = ixgbe_dev_rss_hash_conf_get;
	return o;
}

} // namespace

// Both builders are constexpr, so the tables are filled before any constructor runs, the ones that
// register the drivers included.
const eth_dev_ops ixgbe_eth_dev_ops = make_pf_ops();
const eth_dev_ops ixgbevf_eth_dev_ops = make_vf_ops();

/* ---- probe and remove ------------------------------------------------------------- */

namespace {

/* Probe with the step a failed init needs beyond the generic release: the
 * first byte of the port name cleared so no secondary attaches to it. */
int probe_port(ovx_pci_device *pci, int (*init)(ovx_eth_dev *), void (*undo)(ovx_eth_dev *))
{
	if (pci == nullptr)
		return -ENOMEM;
	ovx_eth_dev *dev = ovx_eth_dev_pci_attach(pci, sizeof(ixgbe_adapter));
	if (dev == nullptr)
		return -ENOMEM;
	const int ret = init(dev);
	if (ret == 0)
		return 0;
	// Undo runs while dev->device is still set, because pci_of() depends on it, and in the primary
	// process alone, which owns what init allocated.
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY && undo != nullptr)
		undo(dev);
	dev->data->name[0] = '\0';
	dev->device = nullptr;
	dev->intr_handle = nullptr;
	ovx_eth_dev_pci_detach(dev);
	return ret;
}

int remove_port(ovx_pci_device *pci, int (*uninit)(ovx_eth_dev *))
{
	const char *name = pci->device.name != nullptr ? pci->device.name : pci->name;
	ovx_eth_dev *dev = ovx_eth_dev_allocated(name);
	if (dev == nullptr)
		return -ENODEV;
	const int ret = uninit(dev);
	// When uninit refuses, for example because the callback is still running, the port stays
	// attached and the error goes to the bus. Detaching it here would free records still in use.
	if (ret != 0)
		return ret;
	ovx_eth_dev_pci_detach(dev);
	return 0;
}

// The table of addresses is what a VF init can leave allocated. Clearing the pointer keeps a later
// release from freeing it a second time.
void vf_init_undo(ovx_eth_dev *dev)
{
	ovx_free(dev->data->mac_addrs);
	dev->data->mac_addrs = nullptr;
}

} // namespace

int eth_ixgbe_pci_probe(ovx_pci_driver *, ovx_pci_device *pci)
{
	return probe_port(pci, eth_ixgbe_dev_init, ixgbe_init_undo);
}

int eth_ixgbe_pci_remove(ovx_pci_device *pci)
{
	return remove_port(pci, eth_ixgbe_dev_uninit);
}

int eth_ixgbevf_pci_probe(ovx_pci_driver *, ovx_pci_device *pci)
{
	return probe_port(pci, eth_ixgbevf_dev_init, vf_init_undo);
}

int eth_ixgbevf_pci_remove(ovx_pci_device *pci)
{
	return remove_port(pci, eth_ixgbevf_dev_uninit);
}

/* ---- registration ----------------------------------------------------------------- */

namespace {

#define IXGBE_ID(dev) {OVX_PCI_DEVICE(0x8086, dev)}
// Matching runs until the all-zero entry, so that one has to stay last. An id added here also
// needs the count in the assertion below raised.
constexpr ovx_pci_id pci_id_ixgbe_map[] = {
	IXGBE_ID(0x10B6), IXGBE_ID(0x1508), IXGBE_ID(0x10C6), IXGBE_ID(0x10C7), IXGBE_ID(0x10C8),
	IXGBE_ID(0x150B), IXGBE_ID(0x10DB), IXGBE_ID(0x10DD), IXGBE_ID(0x10EC), IXGBE_ID(0x10F1),
	IXGBE_ID(0x10E1), IXGBE_ID(0x10F4), IXGBE_ID(0x10F7), IXGBE_ID(0x1514), IXGBE_ID(0x1517),
	IXGBE_ID(0x10F8), IXGBE_ID(0x10F9), IXGBE_ID(0x10FB), IXGBE_ID(0x152A), IXGBE_ID(0x1529),
	IXGBE_ID(0x1507), IXGBE_ID(0x154D), IXGBE_ID(0x154A), IXGBE_ID(0x1558), IXGBE_ID(0x1557),
	IXGBE_ID(0x10FC), IXGBE_ID(0x151C), IXGBE_ID(0x154F), IXGBE_ID(0x1528), IXGBE_ID(0x1560),
	IXGBE_ID(0x15AC), IXGBE_ID(0x15AD), IXGBE_ID(0x15AE), IXGBE_ID(0x1563), IXGBE_ID(0x15D1),
	IXGBE_ID(0x15C2), IXGBE_ID(0x15C3), IXGBE_ID(0x15C4), IXGBE_ID(0x15C6), IXGBE_ID(0x15C7),
	IXGBE_ID(0x15C8), IXGBE_ID(0x15CA), IXGBE_ID(0x15CC), IXGBE_ID(0x15CE), IXGBE_ID(0x15E4),
	IXGBE_ID(0x15E5), IXGBE_ID(0x15AA), IXGBE_ID(0x15AB), {0, 0, 0, 0, 0},
};
static_assert(sizeof(pci_id_ixgbe_map) / sizeof(pci_id_ixgbe_map[0]) == 49, "48 ids and the end");

constexpr ovx_pci_id pci_id_ixgbevf_map[] = {
	IXGBE_ID(0x10ED), IXGBE_ID(0x152E), IXGBE_ID(0x1515), IXGBE_ID(0x1530), IXGBE_ID(0x1564),
	IXGBE_ID(0x1565), IXGBE_ID(0x15C5), IXGBE_ID(0x15B4), IXGBE_ID(0x15A8), IXGBE_ID(0x15A9),
	{0, 0, 0, 0, 0},
};
static_assert(sizeof(pci_id_ixgbevf_map) / sizeof(pci_id_ixgbevf_map[0]) == 11, "10 ids and the end");
#undef IXGBE_ID

} // namespace

} // namespace ovx::ixgbe

ovx_pci_driver ovx_ixgbe_pmd = {
	.next = {},
	.driver = {},
	.bus = nullptr,
	.probe = ovx::ixgbe::eth_ixgbe_pci_probe,
	.remove = ovx::ixgbe::eth_ixgbe_pci_remove,
	.id_table = ovx::ixgbe::pci_id_ixgbe_map,
	.drv_flags = OVX_PCI_DRV_NEED_MAPPING | OVX_PCI_DRV_INTR_LSC | OVX_PCI_DRV_IOVA_AS_VA,
};

// Unlike the physical function's record this one does not announce link state interrupts, so an
// application cannot ask for them on a VF.
ovx_pci_driver ovx_ixgbevf_pmd = {
	.next = {},
	.driver = {},
	.bus = nullptr,
	.probe = ovx::ixgbe::eth_ixgbevf_pci_probe,
	.remove = ovx::ixgbe::eth_ixgbevf_pci_remove,
	.id_table = ovx::ixgbe::pci_id_ixgbevf_map,
	.drv_flags = OVX_PCI_DRV_NEED_MAPPING | OVX_PCI_DRV_IOVA_AS_VA,
};

/* The constructors pciinitfn_net_ixgbe and pciinitfn_net_ixgbe_vf name the
 * records and register them. */
OVX_PMD_REGISTER_PCI(net_ixgbe, ovx_ixgbe_pmd)
OVX_PMD_REGISTER_PCI(net_ixgbe_vf, ovx_ixgbevf_pmd)

namespace {
using ovx::ixgbe::pci_id_ixgbe_map;
using ovx::ixgbe::pci_id_ixgbevf_map;
} // namespace
OVX_PMD_INFO_PCI(net_ixgbe, "* igb_uio | uio_pci_generic | vfio-pci", pci_id_ixgbe_map);
OVX_PMD_INFO_PCI(net_ixgbe_vf, "* igb_uio | vfio-pci", pci_id_ixgbevf_map);
