/*
 * The igb PF port: PCI registration, probe and remove, port init and
 * teardown on the 1 GbE hardware layer, and the life cycle (configure,
 * start, stop, close), link and interrupt handling.
 *
 * Control calls run on the application's control thread; the interrupt
 * handler and the link updates it makes run in the interrupt thread. The
 * link word is published with one 64-bit compare-and-swap.
 */
#include <errno.h>
#include <string.h>

#include "e1000_82575.h"
#include "e1000_82575_nvm.h"
#include "e1000_api.h"
#include "e1000_ethdev_common.h"
#include "e1000_manage.h"
#include "e1000_mbx.h"
#include "igb_filter.h"
#include "igb_flow.h"
#include "igb_sriov.h"
#include "e1000_82575_regs.h"
#include "ovx_bus_pci.h"
#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_ethdev_pci.h"
#include "ovx_interrupts.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"

namespace ovx::igb {

namespace {

// When the caller waits, a link update takes at most 90 passes of 100 ms, about 9 seconds;
// otherwise it makes one pass without a delay.
constexpr uint32_t IGB_LINK_UPDATE_PASSES = 90;
constexpr uint32_t IGB_LINK_UPDATE_WAIT_US = 100 * 1000;
constexpr uint32_t IGB_DEFAULT_PAUSE_TIME = 0x0680;
// 0x8100, the VLAN tag type, stands in both 16-bit halves of the register.
constexpr uint32_t IGB_VET_DEFAULT = 0x81008100;

// Register writes are posted on the bus; the flush pushes them out, so that a mask or control bit
// has reached the device before the code goes on.
void flush(e1000_hw *hw)
{
	E1000_WRITE_FLUSH(hw);
}

/* Tells the firmware the driver resets and owns the port: bit 14 then a flush. */
void pf_reset_done(e1000_hw *hw)
{
	// The third argument of E1000_RMW_REG holds the bits to clear and the fourth the bits to set;
	// igb_release_driver uses the same call the other way round.
	E1000_RMW_REG(hw, E1000_CTRL_EXT, 0, E1000_CTRL_EXT_PFRSTD);
	flush(hw);
}

// Undoes the DRV_LOAD bit that igb_hardware_init sets. Both the failure path of init and
// eth_igb_close end the driver's claim on the port here.
void igb_release_driver(e1000_hw *hw)
{
	E1000_RMW_REG(hw, E1000_CTRL_EXT, E1000_CTRL_EXT_DRV_LOAD, 0);
}

/* The layer logs nothing: a resource it had to clear without the hardware
 * semaphore is reported here, once per set of such releases. */
void igb_report_forced_releases(e1000_hw *hw)
{
	auto &spec = hw->dev_spec._82575;
	if (spec.swfw_forced_releases == 0)
		return;
	OVX_LOG(WARNING, PMD,
		"e1000: hardware semaphore not obtained in %u tries; released resource 0x%04x without it\n",
		E1000_SWFW_SYNC_TRIES, spec.swfw_forced_mask);
	// Count and mask are cleared together, so the next call reports just the releases forced since
	// this one.
	spec.swfw_forced_releases = 0;
	spec.swfw_forced_mask = 0;
}

/*
 * A software/firmware lock left taken by a process that died holds the
 * port up for good: take and give back the semaphore and both locks the
 * driver uses.
 */
void igb_identify_hardware_locks(e1000_hw *hw)
{
	// The result is not looked at: the put that follows runs either way, and giving the semaphore
	// back is the point of the pair.
	e1000_get_hw_semaphore_generic(hw);
	e1000_put_hw_semaphore_generic(hw);
	if (hw->mac.ops.acquire_swfw_sync == nullptr)
		return;
	// One lock bit per PCI function, with a gap after the second: functions 0 and 1 give 0x02 and
	// 0x04, functions 2 and 3 give 0x08 << 2 = 0x20 and 0x10 << 2 = 0x40.
	u16 mask = u16(2u << hw->bus.func);
	if (hw->bus.func > 1)
		mask = u16(mask << 2);
	hw->mac.ops.acquire_swfw_sync(hw, mask);
	hw->mac.ops.release_swfw_sync(hw, mask);
	hw->mac.ops.acquire_swfw_sync(hw, E1000_SWFW_EEP_SM);
	hw->mac.ops.release_swfw_sync(hw, E1000_SWFW_EEP_SM);
	igb_report_forced_releases(hw);
}

bool is_copper(const e1000_hw *hw)
{
	return hw->phy.media_type == e1000_media_type_copper;
}

void power_up(e1000_hw *hw)
{
	if (is_copper(hw))
		e1000_power_up_phy(hw);
	else
		e1000_power_up_fiber_serdes_link(hw);
}

// Mirror of power_up. Every media type other than copper, unknown included, takes the serdes path
// in both, so the two must keep the same test.
void power_down(e1000_hw *hw)
{
	if (is_copper(hw))
		e1000_power_down_phy(hw);
	else
		e1000_shutdown_fiber_serdes_link(hw);
}

ovx_pci_device *pci_of(const ovx_eth_dev *dev)
{
	return OVX_DEV_TO_PCI(dev->device);
}

/* A virtual function's link: its PF's word through the mailbox, and the
 * MAC's link bit once the PF has nothing pending. */
bool vf_link_up(e1000_hw *hw)
{
	PMD_NAMED_LOG(DEBUG, "eth_igbvf_link_update", "e1000_check_for_link_vf\n");
	// A nonzero get_link_status means the link has to be examined again. A reset signalled by the
	// PF, or a mailbox whose timeout is zero, forces that.
	if (e1000_check_for_rst(hw, 0) == E1000_SUCCESS || hw->mbx.timeout == 0)
		hw->mac.get_link_status = 1;
	if (!hw->mac.get_link_status)
		return true;
	if (E1000_READ_REG(hw, E1000_STATUS) & E1000_STATUS_LU) {
		hw->mac.get_link_status = 0;
		return true;
	}
	return false;
}

void link_store(ovx_eth_dev *dev, const ovx_eth_link &l)
{
	ovx_eth_link_store(dev, &l);
}

} // namespace

// Vector 0 is kept for link and mailbox causes when the handle can carry them beside the queues.
// Receive queue vectors then start at 1, otherwise at 0. Vector set-up and the per-queue interrupt
// calls must all use this same shift.
uint32_t misc_vector_shift(ovx_eth_dev *dev)
{
	return ovx_intr_allow_others(dev->intr_handle) ? 1 : 0;
}

// The tables are static, so the returned reference stays valid for the life of the program. An
// unknown MAC type gets the entry with zero queues and pools instead of an error, and callers have
// to cope with that.
const igb_mac_caps &igb_caps(const e1000_hw *hw)
{
	/* queues, pools, VMDq queues, filter queue limit; rx pthresh, wthresh,
	 * tx pthresh, wthresh; filters, 2-tuple, EITR0 */
	static constexpr igb_mac_caps none = {0, 0, 0, 8, 8, 4, 8, 16, false, false, false};
	static constexpr igb_mac_caps m82575 = {4, 0, 0, 8, 8, 4, 8, 16, false, false, false};
	static constexpr igb_mac_caps m82576 = {16, 8, 16, 16, 8, 1, 8, 1, true, false, true};
	static constexpr igb_mac_caps m82580 = {8, 8, 8, 8, 8, 4, 8, 16, true, true, true};
	static constexpr igb_mac_caps i354 = {8, 0, 0, 8, 12, 4, 20, 16, false, false, false};
	static constexpr igb_mac_caps i210 = {4, 0, 0, 8, 8, 4, 8, 16, true, true, true};
	static constexpr igb_mac_caps i211 = {2, 0, 0, 8, 8, 4, 8, 16, true, true, true};
	switch (hw->mac.type) {
	case e1000_82575: return m82575;
	case e1000_82576: return m82576;
	case e1000_82580:
	case e1000_i350: return m82580;
	case e1000_i354: return i354;
	case e1000_i210: return i210;
	case e1000_i211: return i211;
	default: return none;
	}
}

/* The receive packet buffer in bytes, by MAC type. */
uint32_t igb_rx_buffer_size(e1000_hw *hw)
{
	// The registers count in KiB, hence the shift by 10: a value of 0x20 gives 32768 bytes. On
	// 82580 and i350 the low four bits are a code, which the layer's helper first turns into a
	// size.
	switch (hw->mac.type) {
	case e1000_82576:
		return (E1000_READ_REG(hw, E1000_RXPBS) & 0xFFFF) << 10;
	case e1000_82580:
	case e1000_i350:
		return uint32_t(e1000_rxpbs_adjust_82580(E1000_READ_REG(hw, E1000_RXPBS) & 0xF)) << 10;
	case e1000_i210:
	case e1000_i211:
		return (E1000_READ_REG(hw, E1000_RXPBS) & 0x3F) << 10;
	default:
		return (E1000_READ_REG(hw, E1000_PBA) & 0xFFFF) << 10;
	}
}

// Resets and initializes the MAC, both at probe and at each start. It claims the port before
// anything else and does not release it on failure; eth_igb_dev_init does that through its own
// failure path.
int igb_hardware_init(e1000_hw *hw)
{
	E1000_RMW_REG(hw, E1000_CTRL_EXT, 0, E1000_CTRL_EXT_DRV_LOAD);
	const uint32_t rx_buf_size = igb_rx_buffer_size(hw);
	/* Room for two full frames above the high mark; 1500 bytes of
	 * hysteresis below it. */
	hw->fc.high_water = rx_buf_size - (1518 * 2);
	// With a 64 KiB buffer the high mark is 65536 - 3036 = 62500 bytes and the low mark 61000.
	hw->fc.low_water = hw->fc.high_water - 1500;
	hw->fc.pause_time = IGB_DEFAULT_PAUSE_TIME;
	hw->fc.send_xon = 1;
	hw->fc.requested_mode = e1000_fc_full;
	// The flow control values are stored before this point, so that e1000_init_hw below finds them
	// in place.
	e1000_reset_hw(hw);
	pf_reset_done(hw);
	E1000_WRITE_REG(hw, E1000_WUC, 0);
	const s32 diag = e1000_init_hw(hw);
	// Reported before the status is tested, so a forced release is logged even when initialization
	// fails.
	igb_report_forced_releases(hw);
	// Only negative values count as failure here; a positive status from the layer is let through.
	if (diag < 0)
		return diag;
	E1000_WRITE_REG(hw, E1000_VET, IGB_VET_DEFAULT);
	// Neither result is checked: a missing link at this stage is normal and must not fail the
	// initialization.
	e1000_get_phy_info(hw);
	e1000_check_for_link(hw);
	return 0;
}

/* ---- init and teardown ------------------------------------------------------------ */

namespace {

// Brings a probed port to the state where it can be configured: identify the MAC, clear stale
// locks, set up the layer, reset, check the NVM, read the address, initialize the hardware and the
// PF host side, then turn interrupts on. Steps after the address array is allocated must free it
// themselves before they fail.
int eth_igb_dev_init(ovx_eth_dev *dev)
{
	dev->rx_burst = eth_igb_recv_pkts;
	dev->tx_burst = eth_igb_xmit_pkts;
	dev->tx_prepare = eth_igb_prep_pkts;
	dev->dev_ops = &eth_igb_ops;
	// Function pointers belong to one process, so a secondary process sets its own above. The
	// hardware and the shared port data were set up by the primary, and the secondary just reads
	// from that data which receive function fits.
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY) {
		if (dev->data->scattered_rx)
			dev->rx_burst = eth_igb_recv_scattered_pkts;
		return 0;
	}

	ovx_pci_device *pci = pci_of(dev);
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	ovx_eth_copy_pci_info(dev, pci);
	hw->hw_addr = static_cast<u8 *>(pci->mem_resource[0].addr);
	hw->device_id = pci->id.device_id;
	hw->vendor_id = pci->id.vendor_id;
	hw->subsystem_vendor_id = pci->id.subsystem_vendor_id;
	hw->subsystem_device_id = pci->id.subsystem_device_id;

	int error = 0;
	// Gives the port back to the firmware and passes the error on. It frees no memory.
	auto fail = [&](int err) {
		igb_release_driver(hw);
		return err;
	};
	// Returns directly and not through fail, which would write a register through the null
	// mapping.
	if (hw->hw_addr == nullptr)
		return -ENODEV;
	e1000_set_mac_type(hw);
	// This first pass, with false, leaves the device alone; the full pass with true follows once
	// the bus function is known and stale locks are cleared.
	s32 status = e1000_setup_init_funcs(hw, false);
	if (status != E1000_SUCCESS) {
		PMD_NAMED_LOG(DEBUG, "eth_igb_dev_init", "MAC type set-up failed: %d\n", int(status));
		return fail(-EIO);
	}
	e1000_get_bus_info(hw);
	status = e1000_init_mac_params(hw);
	if (status != E1000_SUCCESS) {
		PMD_NAMED_LOG(DEBUG, "eth_igb_dev_init", "MAC parameters failed: %d\n", int(status));
		return fail(-EIO);
	}
	// Needs the bus function from e1000_get_bus_info to choose the PHY lock, and must come before
	// the full set-up pass, whose PHY and NVM accesses may need these locks.
	igb_identify_hardware_locks(hw);
	status = e1000_setup_init_funcs(hw, true);
	if (status != E1000_SUCCESS) {
		PMD_NAMED_LOG(DEBUG, "eth_igb_dev_init", "hardware layer set-up failed: %d\n", int(status));
		return fail(-EIO);
	}

	hw->mac.autoneg = 1;
	hw->phy.autoneg_wait_to_complete = 0;
	hw->phy.autoneg_advertised = e1000::E1000_ADVERTISE_ALL;
	if (is_copper(hw)) {
		hw->phy.mdix = 0;
		hw->phy.disable_polarity_correction = 0;
		hw->phy.ms_type = e1000_ms_hw_default;
	}
	e1000_reset_hw(hw);
	pf_reset_done(hw);

	// The && gives the checksum a second try: a PCIe part can fail the first read while its link
	// is waking up, so only two failures in a row reject the port.
	if (e1000_validate_nvm_checksum(hw) < 0 && e1000_validate_nvm_checksum(hw) < 0) {
		PMD_NAMED_LOG(ERR, "eth_igb_dev_init", "EEPROM checksum invalid\n");
		return fail(-EIO);
	}
	if (e1000_read_mac_addr(hw) != 0) {
		PMD_NAMED_LOG(ERR, "eth_igb_dev_init", "EEPROM error while reading MAC address\n");
		return fail(-EIO);
	}
	// One slot for each receive address register. Slot 0 gets the permanent address, the others
	// stay zero from the allocation.
	const size_t bytes = size_t(OVX_ETHER_ADDR_LEN) * hw->mac.rar_entry_count;
	dev->data->mac_addrs = static_cast<ovx_ether_addr *>(ovx_zmalloc("e1000", bytes, 0));
	if (dev->data->mac_addrs == nullptr) {
		PMD_NAMED_LOG(ERR, "eth_igb_dev_init", "Failed to allocate %d bytes needed to store MAC addresses\n",
			      int(bytes));
		return fail(-ENOMEM);
	}
	memcpy(&dev->data->mac_addrs[0], hw->mac.perm_addr, OVX_ETHER_ADDR_LEN);
	memset(ad->vlan_shadow, 0, sizeof(ad->vlan_shadow));

	error = igb_hardware_init(hw);
	if (error != 0) {
		PMD_NAMED_LOG(ERR, "eth_igb_dev_init", "Hardware initialization failed\n");
		// The pointer is cleared as well as freed, so that later teardown of the port data cannot
		// meet a stale address.
		ovx_free(dev->data->mac_addrs);
		dev->data->mac_addrs = nullptr;
		return fail(-ENODEV);
	}
	hw->mac.get_link_status = 1;
	ad->stopped = 0;
	/* The layer reports a blocked reset with a positive status. */
	if (e1000_check_reset_block(hw) != 0)
		PMD_NAMED_LOG(ERR, "eth_igb_dev_init", "PHY reset is blocked due toSOL/IDER session\n");
	error = igb_pf_host_init(dev);
	if (error != 0) {
		ovx_free(dev->data->mac_addrs);
		dev->data->mac_addrs = nullptr;
		return fail(error);
	}
	pf_reset_done(hw);
	PMD_NAMED_LOG(DEBUG, "eth_igb_dev_init", "port_id %d vendorID=0x%x deviceID=0x%x\n", dev->data->port_id,
		      hw->vendor_id, hw->device_id);

	// The handler is registered before the interrupt is enabled and before the causes are unmasked
	// in IMS, so no interrupt arrives without a handler.
	ovx_intr_callback_register(dev->intr_handle, eth_igb_interrupt_handler, dev);
	ovx_intr_enable(dev->intr_handle);
	E1000_WRITE_REG(hw, E1000_IMS, ad->intr.mask);
	flush(hw);
	igb_filter_init(&ad->filter);
	return 0;
}

int eth_igb_dev_uninit(ovx_eth_dev *dev)
{
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return -1;
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	// A port the application has already closed has stopped set, and is not closed a second time.
	if (!ad->stopped)
		eth_igb_close(dev);
	// The MAC parameters are filled in again first, because the lock routine works through the
	// hooks in hw->mac.ops.
	if (e1000_init_mac_params(hw) == E1000_SUCCESS)
		igb_identify_hardware_locks(hw);
	igb_pf_host_uninit(dev);
	e1000::detach_port(dev, dev->intr_handle, eth_igb_interrupt_handler);
	igb_filter_uninit(dev);
	igb_filterlist_flush(dev);
	return 0;
}

// The generic probe allocates an e1000_adapter as the port's private data before it calls the init
// function, which reaches it through adapter_of.
int eth_igb_pci_probe(ovx_pci_driver *, ovx_pci_device *pci_dev)
{
	return ovx_eth_dev_pci_generic_probe(pci_dev, sizeof(e1000_adapter), eth_igb_dev_init);
}

int eth_igb_pci_remove(ovx_pci_device *pci_dev)
{
	return e1000::pci_remove(pci_dev, eth_igb_dev_uninit);
}

} // namespace

/* ---- configure, start, stop --------------------------------------------------------- */

int eth_igb_configure(ovx_eth_dev *dev)
{
	static const char fn[] = "igb_check_mq_mode";
	ovx_eth_conf &conf = dev->data->conf;
	const int rx_mq = conf.rxmode.mq_mode;
	const int tx_mq = conf.txmode.mq_mode;
	if ((rx_mq & OVX_ETH_MQ_RX_DCB_FLAG) || tx_mq == OVX_ETH_MQ_TX_DCB || tx_mq == OVX_ETH_MQ_TX_VMDQ_DCB) {
		PMD_NAMED_LOG(ERR, fn, "DCB mode is not supported.\n");
		return -EINVAL;
	}
	// With virtual functions active each pool has one queue. The receive mode is overwritten in
	// the stored configuration, so a request for no mode becomes VMDq only, and eth_igb_start
	// later acts on the stored value. An unsuitable transmit mode only draws a warning, while more
	// than one queue is refused.
	if (dev->data->sriov.active != 0) {
		if (rx_mq != OVX_ETH_MQ_RX_NONE && rx_mq != OVX_ETH_MQ_RX_VMDQ_ONLY) {
			PMD_NAMED_LOG(ERR, fn, "SRIOV is active, wrong mq_mode rx %d.\n", rx_mq);
			return -EINVAL;
		}
		dev->data->sriov.queues_per_pool = 1;
		conf.rxmode.mq_mode = OVX_ETH_MQ_RX_VMDQ_ONLY;
		if (tx_mq != OVX_ETH_MQ_TX_VMDQ_ONLY)
			PMD_NAMED_LOG(WARNING, fn,
				      "SRIOV is active, TX mode %d is not supported.  Driver will behave as %d mode.\n",
				      tx_mq, OVX_ETH_MQ_TX_VMDQ_ONLY);
		if (dev->data->nb_rx_queues > 1 || dev->data->nb_tx_queues > 1) {
			PMD_NAMED_LOG(ERR, fn, "SRIOV is active, only support one queue on VFs.\n");
			return -EINVAL;
		}
	} else {
		if (rx_mq > OVX_ETH_MQ_RX_RSS && rx_mq != OVX_ETH_MQ_RX_VMDQ_ONLY) {
			PMD_NAMED_LOG(ERR, fn, "RX mode %d is not supported.\n", rx_mq);
			return -EINVAL;
		}
		if (tx_mq != OVX_ETH_MQ_TX_NONE && tx_mq != OVX_ETH_MQ_TX_VMDQ_ONLY)
			PMD_NAMED_LOG(WARNING, fn,
				      "TX mode %d is not supported. Due to txmode is meaningless in this driver, just ignore.\n",
				      tx_mq);
	}
	/* Start copies 40 key bytes from the stored configuration. */
	const ovx_eth_rss_conf &rss = conf.rx_adv_conf.rss_conf;
	// A null key passes here whatever its length; only a supplied key that is too short is
	// refused.
	if (rss.rss_key != nullptr && rss.rss_key_len < IGB_RSS_KEY_LEN) {
		PMD_NAMED_LOG(ERR, fn, "RSS key of %u bytes, %u needed.\n", unsigned(rss.rss_key_len), IGB_RSS_KEY_LEN);
		return -EINVAL;
	}
	adapter_of(dev)->intr.flags |= IGB_FLAG_NEED_LINK_UPDATE;
	return 0;
}

/* Receive queues onto MSI-X vectors, when the handle has queue vectors. */
void eth_igb_configure_msix_intr(ovx_eth_dev *dev)
{
	// Runs from eth_igb_start after the event descriptors are enabled and intr_vec is allocated,
	// since it reads nb_efd and fills intr_vec.
	e1000_hw *hw = hw_of(dev);
	ovx_intr_handle *h = dev->intr_handle;
	if (!ovx_intr_dp_is_en(h))
		return;
	const uint32_t base = misc_vector_shift(dev);
	const uint32_t n = h->nb_efd;
	// One bit per queue vector, moved up past the miscellaneous vector: four vectors with base 1
	// give 0xF << 1 = 0x1E. The 64-bit shift keeps n = 32 defined.
	const uint32_t mask = uint32_t(((uint64_t(1) << n) - 1) << base);
	// The 82575 maps the other way round from later MACs: it holds a bitmap of causes for each
	// vector, where the later ones hold a vector number for each queue.
	if (hw->mac.type == e1000_82575) {
		E1000_RMW_REG(hw, E1000_CTRL_EXT, 0, E1000_CTRL_EXT_PBA_CLR | E1000_CTRL_EXT_EIAME | E1000_CTRL_EXT_IRCA);
		E1000_WRITE_REG(hw, E1000_MSIXBM0, E1000_EICR_OTHER);
		E1000_RMW_REG(hw, E1000_EIAC, 0, E1000_EICR_OTHER);
		E1000_WRITE_REG(hw, E1000_EIMS, E1000_READ_REG(hw, E1000_EIAM) | E1000_EICR_OTHER);
	} else {
		E1000_WRITE_REG(hw, E1000_GPIE, E1000_GPIE_MSIX_MODE | E1000_GPIE_PBA | E1000_GPIE_EIAME | E1000_GPIE_NSICR);
		E1000_RMW_REG(hw, E1000_EIAC, 0, mask);
		E1000_RMW_REG(hw, E1000_EIMS, 0, mask);
		E1000_WRITE_REG(hw, E1000_IVAR_MISC, (u32(dev->data->nb_rx_queues) | E1000_IVAR_VALID) << 8);
	}
	E1000_RMW_REG(hw, E1000_EIAM, 0, mask);
	uint32_t vec = base;
	for (uint32_t q = 0; q < dev->data->nb_rx_queues; q++) {
		if (hw->mac.type == e1000_82575) {
			E1000_WRITE_REG(hw, E1000_MSIXBM0 + 4 * vec, 1u << q);
		} else {
			// Each 32-bit IVAR register serves two receive queues, but the pairing differs. On the
			// 82576 queue 9 shares a register with queue 1: index 1, shift 16. On the others queue
			// 3 shares with queue 2: also index 1, shift 16.
			const u32 reg = hw->mac.type == e1000_82576 ? E1000_IVAR0 + 4 * (q & 7) : E1000_IVAR0 + 4 * (q >> 1);
			const u32 shift = hw->mac.type == e1000_82576 ? 16 * ((q >> 3) & 1) : 16 * (q & 1);
			// Only this queue's byte is replaced; the other three bytes of the register belong to
			// other entries and must survive.
			u32 ivar = E1000_READ_REG(hw, reg) & ~(0xFFu << shift);
			E1000_WRITE_REG(hw, reg, ivar | ((vec | E1000_IVAR_VALID) << shift));
		}
		h->intr_vec[q] = int(vec);
		// Once the vectors run out, the remaining queues share the last one: with base 1, two
		// vectors and four queues the assignment is 1, 2, 2, 2.
		if (vec < base + n - 1)
			vec++;
	}
	flush(hw);
}


// The order matters: interrupts off, power up, reset and initialize, then the PF host, vectors,
// queues and VLAN set-up, all of which the reset would undo. The link is started after those, and
// interrupts are enabled near the end.
int eth_igb_start(ovx_eth_dev *dev)
{
	static const char fn[] = "eth_igb_start";
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	ovx_intr_handle *h = dev->intr_handle;
	ovx_intr_disable(h);
	power_up(hw);
	// Must precede igb_hardware_init, which reads this register back to compute the flow control
	// marks: 0x20 means 32 KiB.
	if (hw->mac.type == e1000_82575)
		E1000_WRITE_REG(hw, E1000_PBA, 0x20);
	e1000_rar_set(hw, hw->mac.addr, 0);
	if (igb_hardware_init(hw) != 0) {
		PMD_NAMED_LOG(ERR, fn, "Unable to initialize the hardware\n");
		return -EIO;
	}
	ad->stopped = 0;
	E1000_WRITE_REG(hw, E1000_VET, IGB_VET_DEFAULT);
	pf_reset_done(hw);
	igb_pf_host_configure(dev);

	const ovx_eth_intr_conf &ic = dev->data->conf.intr_conf;
	if (ic.rxq && (ovx_intr_cap_multiple(h) || dev->data->sriov.active == 0)) {
		if (ovx_intr_efd_enable(h, dev->data->nb_rx_queues) != 0)
			return -1;
	}
	// A table that still exists is reused; eth_igb_stop frees it. The size is at least one entry,
	// so a port without receive queues does not ask for zero bytes.
	if (ovx_intr_dp_is_en(h) && h->intr_vec == nullptr) {
		h->intr_vec = static_cast<int *>(
			ovx_zmalloc("intr_vec", sizeof(int) * OVX_MAX(dev->data->nb_rx_queues, uint16_t(1)), 0));
		if (h->intr_vec == nullptr) {
			PMD_NAMED_LOG(ERR, fn, "Failed to allocate %d rx_queues intr_vec\n", dev->data->nb_rx_queues);
			return -ENOMEM;
		}
	}
	eth_igb_configure_msix_intr(dev);
	// Lets management traffic reach the host as well while the driver runs; eth_igb_close reverses
	// the MANC part.
	if (e1000_enable_mng_pass_thru(hw)) {
		E1000_RMW_REG(hw, E1000_MANC2H, 0, E1000_MANC2H_PORT_623 | E1000_MANC2H_PORT_664);
		E1000_WRITE_REG(hw, E1000_MANC, (E1000_READ_REG(hw, E1000_MANC) & ~E1000_MANC_ARP_EN) | E1000_MANC_EN_MNG2HOST);
	}

	eth_igb_tx_init(dev);
	int ret = eth_igb_rx_init(dev);
	// From here on a failure also empties the queues, since the transmit side has already been set
	// up.
	if (ret != 0) {
		PMD_NAMED_LOG(ERR, fn, "Unable to initialize RX hardware\n");
		igb_dev_clear_queues(dev);
		return ret;
	}
	e1000_clear_hw_cntrs_base_generic(hw);
	ret = eth_igb_vlan_offload_set(dev, OVX_ETH_VLAN_STRIP_MASK | OVX_ETH_VLAN_FILTER_MASK | OVX_ETH_VLAN_EXTEND_MASK);
	if (ret != 0) {
		PMD_NAMED_LOG(ERR, fn, "Unable to set vlan offload\n");
		igb_dev_clear_queues(dev);
		return ret;
	}
	// Has to follow eth_igb_vlan_offload_set, which may have turned the filter off according to
	// the offload flags; VMDq needs it on regardless.
	if (dev->data->conf.rxmode.mq_mode == OVX_ETH_MQ_RX_VMDQ_ONLY)
		E1000_RMW_REG(hw, E1000_RCTL, 0, E1000_RCTL_VFE);
	if (igb_caps(hw).eitr0_at_start)
		E1000_WRITE_REG(hw, E1000_EITR(0), 0xFFFF);
	if (e1000::link_speeds_advertise(hw, dev->data->conf.link_speeds) != 0) {
		PMD_NAMED_LOG(ERR, fn, "Invalid advertised speeds (%u) for port %u\n", dev->data->conf.link_speeds,
			      dev->data->port_id);
		igb_dev_clear_queues(dev);
		return -EINVAL;
	}
	// Comes after the advertised speeds are stored, as the link is negotiated from them.
	e1000_setup_link(hw);

	if (ovx_intr_allow_others(h)) {
		if (ic.lsc)
			ad->intr.mask |= E1000_ICR_LSC;
		else
			ad->intr.mask &= ~E1000_ICR_LSC;
	} else {
		// Without a separate vector the single interrupt cannot serve both link events and queues,
		// so the handler is taken off. eth_igb_stop registers it again, and the two tests must
		// stay matched.
		ovx_intr_callback_unregister(h, eth_igb_interrupt_handler, dev);
		if (ic.lsc)
			PMD_NAMED_LOG(INFO, fn, "lsc won't enable because of no intr multiplex\n");
	}
	if (ic.rxq && ovx_intr_dp_is_en(h)) {
		ovx_eth_dev_info info{};
		eth_igb_infos_get(dev, &info);
		E1000_RMW_REG(hw, E1000_EIMS, 0, uint32_t((uint64_t(1) << info.max_rx_queues) - 1));
	}
	ovx_intr_enable(h);
	E1000_WRITE_REG(hw, E1000_IMS, ad->intr.mask);
	flush(hw);
	// The reset during start cleared the filters in the device; they are written again from the
	// list kept in software.
	igb_filter_restore(dev);
	PMD_NAMED_LOG(DEBUG, fn, "<<\n");
	return 0;
}

// Silences the device first, then resets it and empties the queues. Queue memory stays allocated,
// so the port can be started again; eth_igb_close frees it.
void eth_igb_stop(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	ovx_intr_handle *h = dev->intr_handle;
	E1000_WRITE_REG(hw, E1000_IMC, 0xFFFFFFFF);
	flush(hw);
	ovx_intr_disable(h);
	e1000_reset_hw(hw);
	pf_reset_done(hw);
	E1000_WRITE_REG(hw, E1000_WUC, 0);
	// Asks these MACs to drop the link while stopped; eth_igb_close clears the bit again.
	if (is_82580_or_later(hw))
		E1000_RMW_REG(hw, E1000_PHPM, 0, E1000_PHPM_GO_LINK_D);
	power_down(hw);
	igb_dev_clear_queues(dev);
	// An all-zero link word means down, so readers see the link go away at once without waiting
	// for an interrupt.
	link_store(dev, ovx_eth_link{});
	if (!ovx_intr_allow_others(h))
		ovx_intr_callback_register(h, eth_igb_interrupt_handler, dev);
	ovx_intr_efd_disable(h);
	ovx_free(h->intr_vec);
	// Clearing the pointer makes the next start allocate a table that fits the queue count of that
	// time.
	h->intr_vec = nullptr;
}

void eth_igb_close(ovx_eth_dev *dev)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	eth_igb_stop(dev);
	// Marks the port so that eth_igb_dev_uninit does not close it again.
	ad->stopped = 1;
	e1000_phy_hw_reset(hw);
	// Hands ARP handling back to the management firmware before the driver gives up the port.
	if (e1000_enable_mng_pass_thru(hw))
		E1000_WRITE_REG(hw, E1000_MANC, (E1000_READ_REG(hw, E1000_MANC) & ~E1000_MANC_EN_MNG2HOST) | E1000_MANC_ARP_EN);
	igb_release_driver(hw);
	if (is_82580_or_later(hw))
		E1000_RMW_REG(hw, E1000_PHPM, E1000_PHPM_GO_LINK_D, 0);
	igb_dev_free_queues(dev);
	ovx_free(dev->intr_handle->intr_vec);
	dev->intr_handle->intr_vec = nullptr;
	link_store(dev, ovx_eth_link{});
}

int eth_igb_dev_set_link_up(ovx_eth_dev *dev)
{
	power_up(hw_of(dev));
	return 0;
}

int eth_igb_dev_set_link_down(ovx_eth_dev *dev)
{
	power_down(hw_of(dev));
	return 0;
}

/* ---- link and interrupts ------------------------------------------------------------- */

int eth_igb_link_update(ovx_eth_dev *dev, int wait_to_complete)
{
	e1000_hw *hw = hw_of(dev);
	ovx_eth_link old;
	ovx_eth_link_load(dev, &old);
	// Forces a real check: with the flag at zero, the layer could take the link as already known
	// and skip the PHY.
	hw->mac.get_link_status = 1;
	bool link_up = false;
	for (uint32_t pass = 0; pass < IGB_LINK_UPDATE_PASSES; pass++) {
		switch (hw->phy.media_type) {
		case e1000_media_type_copper:
			e1000_check_for_link(hw);
			link_up = !hw->mac.get_link_status;
			break;
		case e1000_media_type_fiber:
			e1000_check_for_link(hw);
			link_up = (E1000_READ_REG(hw, E1000_STATUS) & E1000_STATUS_LU) != 0;
			break;
		case e1000_media_type_internal_serdes:
			e1000_check_for_link(hw);
			link_up = hw->mac.serdes_has_link != 0;
			break;
		case e1000_media_type_unknown:
			link_up = vf_link_up(hw);
			break;
		default:
			link_up = false;
			break;
		}
		// A caller that does not wait gets the answer of the first pass; the interrupt handler
		// relies on this to avoid the long delay.
		if (link_up || wait_to_complete == 0)
			break;
		ovx_delay_us(IGB_LINK_UPDATE_WAIT_US);
	}
	// Starts as all zero, so a link that is down is published with no speed or duplex left over
	// from before.
	ovx_eth_link link{};
	if (link_up) {
		u16 speed = 0, duplex = 0;
		if (hw->mac.ops.get_link_up_info != nullptr)
			hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
		link.link_speed = speed;
		link.link_duplex = duplex == 2 ? OVX_ETH_LINK_FULL_DUPLEX : OVX_ETH_LINK_HALF_DUPLEX;
		link.link_autoneg = (dev->data->conf.link_speeds & OVX_ETH_LINK_SPEED_FIXED) ? OVX_ETH_LINK_FIXED
											      : OVX_ETH_LINK_AUTONEG;
		link.link_status = OVX_ETH_LINK_UP;
	}
	link_store(dev, link);
	// Returns -1 when the up or down state is unchanged, even if the speed differs; the new word
	// has been stored either way. The interrupt handler uses the value to decide whether to raise
	// an event.
	return old.link_status == link.link_status ? -1 : 0;
}

// Masks all causes, reads what happened, serves the mailbox, unmasks, and only then deals with the
// link. The cause bits are first turned into flags in ad->intr, and each flag is cleared as its
// work is taken up.
void eth_igb_interrupt_handler(void *param)
{
	static const char fn[] = "eth_igb_interrupt_action";
	auto *dev = static_cast<ovx_eth_dev *>(param);
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	E1000_WRITE_REG(hw, E1000_IMC, 0xFFFFFFFF);
	flush(hw);
	const u32 icr = E1000_READ_REG(hw, E1000_ICR);
	ad->intr.flags = 0;
	if (icr & E1000_ICR_LSC)
		ad->intr.flags |= IGB_FLAG_NEED_LINK_UPDATE;
	if (icr & E1000_ICR_VMMB)
		ad->intr.flags |= IGB_FLAG_MAILBOX;
	if (ad->intr.flags & IGB_FLAG_MAILBOX) {
		igb_pf_mbx_process(dev);
		ad->intr.flags &= ~IGB_FLAG_MAILBOX;
	}
	// Unmasked before the link work, so mailbox interrupts from virtual functions are not held off
	// while the PHY is read.
	E1000_WRITE_REG(hw, E1000_IMS, ad->intr.mask);
	flush(hw);
	ovx_intr_enable(dev->intr_handle);
	if (!(ad->intr.flags & IGB_FLAG_NEED_LINK_UPDATE))
		return;
	ad->intr.flags &= ~IGB_FLAG_NEED_LINK_UPDATE;
	hw->mac.get_link_status = 1;
	// No change of state means no log line, no change to the receive and transmit units, and no
	// event to the application.
	if (eth_igb_link_update(dev, 0) == -1)
		return;
	ovx_eth_link link;
	ovx_eth_link_load(dev, &link);
	if (link.link_status)
		PMD_NAMED_LOG(INFO, fn, " Port %d: Link Up - speed %u Mbps - %s\n", dev->data->port_id,
			      unsigned(link.link_speed), link.link_duplex == OVX_ETH_LINK_FULL_DUPLEX ? "full-duplex" : "half-duplex");
	else
		PMD_NAMED_LOG(INFO, fn, " Port %d: Link Down\n", dev->data->port_id);
	const ovx_pci_addr &a = pci_of(dev)->addr;
	PMD_NAMED_LOG(DEBUG, fn, "PCI Address: %04d:%02d:%02d:%d\n", int(a.domain), a.bus, a.devid, a.function);
	// Both units run only while the link is up. They are switched before the application's
	// callback, which therefore finds the hardware already in the new state.
	if (link.link_status) {
		E1000_RMW_REG(hw, E1000_TCTL, 0, E1000_TCTL_EN);
		E1000_RMW_REG(hw, E1000_RCTL, 0, E1000_RCTL_EN);
	} else {
		E1000_RMW_REG(hw, E1000_TCTL, E1000_TCTL_EN, 0);
		E1000_RMW_REG(hw, E1000_RCTL, E1000_RCTL_EN, 0);
	}
	flush(hw);
	_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
}

int eth_igb_rx_queue_intr_enable(ovx_eth_dev *dev, uint16_t queue_id)
{
	e1000_hw *hw = hw_of(dev);
	// The bit is the queue's vector number: with a miscellaneous vector in use, queue 2 sets bit
	// 3.
	E1000_RMW_REG(hw, E1000_EIMS, 0, 1u << (queue_id + misc_vector_shift(dev)));
	flush(hw);
	ovx_intr_enable(dev->intr_handle);
	return 0;
}

int eth_igb_rx_queue_intr_disable(ovx_eth_dev *dev, uint16_t queue_id)
{
	e1000_hw *hw = hw_of(dev);
	// EIMC clears the bits written as one and ignores zeros, so no read is needed and other queues
	// keep their interrupts.
	E1000_WRITE_REG(hw, E1000_EIMC, 1u << (queue_id + misc_vector_shift(dev)));
	flush(hw);
	return 0;
}

int eth_igb_mtu_set(ovx_eth_dev *dev, uint16_t mtu)
{
	e1000_hw *hw = hw_of(dev);
	const uint32_t frame = uint32_t(mtu) + IGB_FRAME_OVERHEAD;
	// The sum is made in 32 bits, so a large MTU cannot wrap round and slip under the limit.
	if (mtu < IGB_MIN_MTU || frame > IGB_MAX_RX_PKTLEN)
		return -EINVAL;
	// Without scattered receive a whole frame must fit in one buffer after its headroom, and the
	// receive function is not changed here.
	if (!dev->data->scattered_rx && frame > dev->data->min_rx_buf_size - OVX_PKTMBUF_HEADROOM)
		return -EINVAL;
	ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	// The stored configuration changes together with the register, so a later start sets up the
	// same frame size.
	if (frame > OVX_ETHER_MAX_LEN) {
		rxmode.jumbo_frame = 1;
		rxmode.offloads |= OVX_ETH_RX_OFFLOAD_JUMBO_FRAME;
		E1000_RMW_REG(hw, E1000_RCTL, 0, E1000_RCTL_LPE);
	} else {
		rxmode.jumbo_frame = 0;
		rxmode.offloads &= ~OVX_ETH_RX_OFFLOAD_JUMBO_FRAME;
		E1000_RMW_REG(hw, E1000_RCTL, E1000_RCTL_LPE, 0);
	}
	rxmode.max_rx_pkt_len = frame;
	E1000_WRITE_REG(hw, E1000_RLPML, frame);
	return 0;
}

/* ---- registration ------------------------------------------------------------------ */

namespace {

#define IGB_ID(dev) {OVX_PCI_DEVICE(0x8086, dev)}
// Matching walks the table until the all-zero entry, which has to stay last.
constexpr ovx_pci_id pci_id_igb_map[] = {
	IGB_ID(0x10C9), IGB_ID(0x10E6), IGB_ID(0x10E7), IGB_ID(0x10E8), IGB_ID(0x1526), IGB_ID(0x150A),
	IGB_ID(0x1518), IGB_ID(0x150D), IGB_ID(0x10A7), IGB_ID(0x10A9), IGB_ID(0x10D6), IGB_ID(0x150E),
	IGB_ID(0x150F), IGB_ID(0x1510), IGB_ID(0x1511), IGB_ID(0x1516), IGB_ID(0x1527), IGB_ID(0x1521),
	IGB_ID(0x1522), IGB_ID(0x1523), IGB_ID(0x1524), IGB_ID(0x1546), IGB_ID(0x1533), IGB_ID(0x1534),
	IGB_ID(0x1535), IGB_ID(0x1536), IGB_ID(0x1537), IGB_ID(0x1538), IGB_ID(0x157B), IGB_ID(0x157C),
	IGB_ID(0x1539), IGB_ID(0x1F40), IGB_ID(0x1F41), IGB_ID(0x1F45), IGB_ID(0x0438), IGB_ID(0x043A),
	IGB_ID(0x043C), IGB_ID(0x0440), {0, 0, 0, 0, 0},
};
#undef IGB_ID
// Six rows of six ids plus two make 38, and the end entry makes 39. Adding an id means changing
// this number too.
static_assert(sizeof(pci_id_igb_map) / sizeof(pci_id_igb_map[0]) == 39, "38 ids and the end");

} // namespace

} // namespace ovx::igb

/* The PF driver record; its name is set by the registering constructor. */
ovx_pci_driver ovx_igb_pmd = {
	.next = {},
	.driver = {},
	.bus = nullptr,
	.probe = ovx::igb::eth_igb_pci_probe,
	.remove = ovx::igb::eth_igb_pci_remove,
	.id_table = ovx::igb::pci_id_igb_map,
	.drv_flags = OVX_PCI_DRV_NEED_MAPPING | OVX_PCI_DRV_INTR_LSC | OVX_PCI_DRV_IOVA_AS_VA,
};

/* The constructor pciinitfn_net_e1000_igb names the record and registers it. */
OVX_PMD_REGISTER_PCI(net_e1000_igb, ovx_igb_pmd)

namespace {
using ovx::igb::pci_id_igb_map;
} // namespace
// The table lives in ovx::igb; the using-declaration above lets it be named here without its
// namespace.
OVX_PMD_INFO_PCI(net_e1000_igb, E1000_PF_KMODS, pci_id_igb_map);
