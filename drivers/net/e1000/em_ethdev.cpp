/*
 * The em port: PCI driver record, probe and removal, port initialisation,
 * start and stop, link, interrupts, statistics, filters, VLAN, flow
 * control, addresses, LEDs, MTU and device information (em_ethdev.h).
 * Every hardware step goes through the 1 GbE hardware layer on the
 * port's e1000_hw; queues and bursts are in em_rxtx.cpp.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "e1000_82541.h"
#include "e1000_82571.h"
#include "e1000_82543.h"
#include "e1000_api.h"
#include "e1000_ethdev_common.h"
#include "e1000_ich8lan.h"
#include "e1000_manage.h"
#include "em_ethdev.h"
#include "ovx_bus_pci.h"
#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_ethdev_pci.h"
#include "ovx_interrupts.h"
#include "ovx_io.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"

namespace ovx::em {

namespace {

// Binds the em controllers to the generic Ethernet device layer. A PCI probe runs the port
// initialisation, which fills the adapter record, brings the MAC, NVM and PHY up and installs the
// operation table; after that the port is driven through that table and through one interrupt
// handler. Start first stops the port, then resets the hardware, sets up the queues and the link
// and unmasks interrupts. The adapter's interrupt flags carry a link change from the handler to
// the link update, its counters collect registers that clear on reading, and its stopped mark
// tells removal whether a close is still due.
constexpr unsigned EM_LINK_UPDATE_CHECK_TIMEOUT = 90, EM_LINK_UPDATE_CHECK_INTERVAL_MS = 100;
constexpr unsigned EM_MIN_RX_BUFSIZE = 256;
constexpr unsigned ETHER_MIN_MTU = 68, ETHER_MAX_LEN = 1518;
// Bytes a frame adds to its MTU: 14 of Ethernet header, 4 of checksum and 4 of VLAN tag, so an MTU
// of 9000 needs a 9022-byte frame.
constexpr unsigned E1000_ETH_OVERHEAD = 14 + 4 + 4;
/* The 82571 keeps a locally administered address in its last entry too. */
constexpr u32 EM_LAA_RAR_INDEX = 14;

/* The 21 device ids whose flash is the second memory resource. */
constexpr u16 flash_ids[] = {0x153A, 0x153B, 0x155A, 0x1559, 0x15A0, 0x15A1, 0x15A2, 0x15A3, 0x156F, 0x1570, 0x15B7,
			     0x15B8, 0x15B9, 0x15D7, 0x15D8, 0x15E3, 0x15D6, 0x15BD, 0x15BE, 0x15BB, 0x15BC};

/* The largest receive frame and the receive packet buffer (KB) per MAC type. */
struct mac_limits {
	// Upper bound in bytes for a frame, reported as max_rx_pktlen and checked on every MTU change.
	unsigned max_frame;
	// Start writes this to E1000_PBA; the water marks are then worked out from what that register
	// reads back, not from this field.
	u32 pba_kb;
};

// Looked up on each call, so nothing is cached. A type without its own case gets 16128 bytes and
// 40 KB, so a new MAC type with smaller limits needs a case here.
mac_limits limits_of(enum e1000_mac_type t)
{
	switch (t) {
	case e1000_82547:
	case e1000_82547_gen2:
		return {16128, 22};
	case e1000_82571:
	case e1000_82572:
		return {9234, 32};
	case e1000_82573:
		return {16128, 12};
	case e1000_82574:
	case e1000_82583:
		return {9234, 20};
	case e1000_80003es2lan:
		return {9234, 32};
	case e1000_ich8lan:
		return {ETHER_MAX_LEN, 8};
	case e1000_ich9lan:
	case e1000_ich10lan:
		return {9234, 10};
	case e1000_pchlan:
		return {4096, 26};
	case e1000_pch2lan:
	case e1000_pch_lpt:
	case e1000_pch_spt:
	case e1000_pch_cnp:
		return {9234, 26};
	default:
		return {16128, 40};
	}
}

// Sets the driver-loaded bit, which tells the controller's firmware that a driver owns the port.
// The 82573 keeps the bit in SWSM, other types in CTRL_EXT; the release below must pick the same
// register or the bit stays set.
void em_hw_control_acquire(e1000_hw *hw)
{
	if (hw->mac.type == e1000_82573)
		E1000_WRITE_REG(hw, E1000_SWSM, E1000_READ_REG(hw, E1000_SWSM) | E1000_SWSM_DRV_LOAD);
	else
		E1000_WRITE_REG(hw, E1000_CTRL_EXT, E1000_READ_REG(hw, E1000_CTRL_EXT) | E1000_CTRL_EXT_DRV_LOAD);
}

// Undoes the acquire by clearing only the driver-loaded bit. It runs when the port closes and when
// hardware initialisation fails after the reset.
void em_hw_control_release(e1000_hw *hw)
{
	if (hw->mac.type == e1000_82573)
		E1000_WRITE_REG(hw, E1000_SWSM, E1000_READ_REG(hw, E1000_SWSM) & ~E1000_SWSM_DRV_LOAD);
	else
		E1000_WRITE_REG(hw, E1000_CTRL_EXT, E1000_READ_REG(hw, E1000_CTRL_EXT) & ~E1000_CTRL_EXT_DRV_LOAD);
}

void em_rxq_intr_enable(e1000_hw *hw)
{
	// IMS sets mask bits: writing one cause enables it and leaves the others as they are, so no
	// read is needed first.
	E1000_WRITE_REG(hw, E1000_IMS, E1000_ICR_RXT0);
	E1000_WRITE_FLUSH(hw);
}

// Reading ICR clears every cause pending at that moment, not just the receive one, before the
// receive cause is masked.
void em_rxq_intr_disable(e1000_hw *hw)
{
	(void)E1000_READ_REG(hw, E1000_ICR);
	// IMC is the clearing twin of IMS: bits written as 1 are masked and bits written as 0 stay as
	// they were.
	E1000_WRITE_REG(hw, E1000_IMC, E1000_ICR_RXT0);
	E1000_WRITE_FLUSH(hw);
}

void em_lsc_intr_disable(e1000_hw *hw)
{
	E1000_WRITE_REG(hw, E1000_IMC, E1000_ICR_LSC);
	E1000_WRITE_FLUSH(hw);
}

} // namespace

// Used both at port initialisation and at every start. It resets the controller, so register
// settings that must hold afterwards are written once it has returned. The flow-control values
// have to be in hw before e1000_init_hw runs, since that call applies them.
int em_hardware_init(e1000_hw *hw)
{
	e1000_reset_hw(hw);
	em_hw_control_acquire(hw);
	// The low 16 bits of PBA hold the receive buffer in KB. A reading of 40 gives 40960 bytes, a
	// high water mark of 37888 and a low one of 36388.
	const u32 rx_buf_size = (E1000_READ_REG(hw, E1000_PBA) & 0xFFFF) << 10;
	hw->fc.high_water = rx_buf_size - 3072;
	hw->fc.low_water = hw->fc.high_water - 1500;
	hw->fc.pause_time = hw->mac.type == e1000_80003es2lan ? 0xFFFF : 0x0680;
	hw->fc.send_xon = 1;
	hw->fc.requested_mode = e1000_fc_full;
	// Two MAC types depart from the general values: pchlan only changes the requested mode, while
	// pch2lan replaces the computed water marks and pause time with fixed ones and is the only
	// type given a refresh time here.
	if (hw->mac.type == e1000_pchlan) {
		hw->fc.requested_mode = e1000_fc_rx_pause;
	} else if (hw->mac.type == e1000_pch2lan) {
		hw->fc.high_water = 0x5C20;
		hw->fc.low_water = 0x5048;
		hw->fc.pause_time = 0x0650;
		hw->fc.refresh_time = 0x0400;
	}
	const s32 diag = e1000_init_hw(hw);
	// Only negative codes count as failure here; a positive status goes on to the link check and
	// the method returns 0.
	if (diag < 0)
		return diag;
	e1000_check_for_link(hw);
	return 0;
}

namespace {

// One-time bring-up, called after e1000_setup_init_funcs has filled the operation pointers. MAC,
// NVM and PHY parameters are set in that order and the first failure ends the method; a missing
// init_params pointer counts as E1000_ERR_CONFIG.
int em_hw_init(e1000_hw *hw)
{
	s32 diag = hw->mac.ops.init_params != nullptr ? hw->mac.ops.init_params(hw) : E1000_ERR_CONFIG;
	if (diag != 0) {
		EM_LOG(ERR, "MAC Initialization Error\n");
		return diag;
	}
	diag = hw->nvm.ops.init_params != nullptr ? hw->nvm.ops.init_params(hw) : E1000_ERR_CONFIG;
	if (diag != 0) {
		EM_LOG(ERR, "NVM Initialization Error\n");
		return diag;
	}
	diag = hw->phy.ops.init_params != nullptr ? hw->phy.ops.init_params(hw) : E1000_ERR_CONFIG;
	if (diag != 0) {
		EM_LOG(ERR, "PHY Initialization Error\n");
		return diag;
	}
	(void)e1000_get_bus_info(hw);
	// Link defaults for the first bring-up: autonegotiate without waiting for completion. The
	// advertised bits 0x2F stand for every speed and duplex but 1000 half; start replaces them
	// with the configured speeds.
	hw->mac.autoneg = 1;
	hw->phy.autoneg_wait_to_complete = 0;
	hw->phy.autoneg_advertised = 0x2F;
	e1000_init_script_state_82541(hw, true);
	e1000_set_tbi_compatibility_82543(hw, true);
	if (hw->phy.media_type == e1000_media_type_copper) {
		hw->phy.mdix = 0;
		hw->phy.disable_polarity_correction = 0;
		hw->phy.ms_type = e1000_ms_hw_default;
	}
	// The controller is put into a known state before the NVM is read.
	e1000_reset_hw(hw);
	// The checksum is tried a second time only when the first try fails, so one failed read does
	// not reject the port. The chain then runs each step only if the one before it passed, leaving
	// the reason in diag.
	if (e1000_validate_nvm_checksum(hw) < 0 && e1000_validate_nvm_checksum(hw) < 0) {
		EM_LOG(ERR, "EEPROM checksum invalid\n");
		diag = E1000_ERR_NVM;
	} else if ((diag = e1000_read_mac_addr(hw)) != 0) {
		EM_LOG(ERR, "EEPROM error while reading MAC address\n");
	} else if ((diag = em_hardware_init(hw)) != 0) {
		EM_LOG(ERR, "Hardware initialization failed\n");
	}
	// Common exit for the steps after the reset. The driver-loaded bit is cleared so that firmware
	// does not take a failed port as owned.
	if (diag != 0) {
		em_hw_control_release(hw);
		return diag;
	}
	// Marks the link state as unknown, so the next link check asks the PHY instead of relying on
	// an earlier answer.
	hw->mac.get_link_status = 1;
	if (e1000_check_reset_block(hw) < 0)
		EM_LOG(ERR, "PHY reset is blocked due to SOL/IDER session\n");
	return 0;
}

} // namespace

void eth_em_interrupt_handler(void *param);

int eth_em_configure(ovx_eth_dev *dev)
{
	// Sets the flag before any link interrupt has come, so the first run of the handler refreshes
	// the link whatever its cause was.
	adapter_of(dev)->intr.flags |= E1000_FLAG_NEED_LINK_UPDATE;
	return 0;
}

// Compares the hardware's link with the stored record and writes the record back. Returns 0 when
// the status changed and -1 when it did not; -1 is therefore no error, and the interrupt path uses
// it to skip work.
int eth_em_link_update(ovx_eth_dev *dev, int wait_to_complete)
{
	e1000_hw *hw = hw_of(dev);
	// On copper the check below clears this mark once it finds a link, so it must be set first;
	// otherwise the loop would read an old result as link up.
	hw->mac.get_link_status = 1;
	bool link_up = false;
	// Waiting callers poll up to 90 times, 100 ms apart, about 9 seconds in all; with
	// wait_to_complete at 0 there is one check and no delay.
	for (unsigned count = 0; count < EM_LINK_UPDATE_CHECK_TIMEOUT; count++) {
		e1000_check_for_link(hw);
		switch (hw->phy.media_type) {
		case e1000_media_type_copper:
			link_up = !hw->mac.get_link_status;
			break;
		case e1000_media_type_fiber:
			link_up = (E1000_READ_REG(hw, E1000_STATUS) & E1000_STATUS_LU) != 0;
			break;
		case e1000_media_type_internal_serdes:
			link_up = hw->mac.serdes_has_link;
			break;
		// An unknown media type leaves link_up false and so is reported as down.
		default:
			break;
		}
		if (link_up || wait_to_complete == 0)
			break;
		ovx_delay_ms(EM_LINK_UPDATE_CHECK_INTERVAL_MS);
	}
	ovx_eth_link old;
	ovx_eth_link_load(dev, &old);
	ovx_eth_link link = old;
	// Speed and duplex are read only on the change from down to up. While the status stays the
	// same, the old record is stored again unchanged.
	if (link_up && !old.link_status) {
		u16 speed = 0, duplex = 0;
		hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
		link.link_speed = speed;
		link.link_duplex = duplex == FULL_DUPLEX ? OVX_ETH_LINK_FULL_DUPLEX : OVX_ETH_LINK_HALF_DUPLEX;
		// Autonegotiation is reported from the configuration, not from the PHY: it is off only if
		// the fixed-speed bit was requested.
		link.link_autoneg = !(dev->data->conf.link_speeds & OVX_ETH_LINK_SPEED_FIXED);
		link.link_status = OVX_ETH_LINK_UP;
	} else if (!link_up && old.link_status) {
		link.link_speed = 0;
		link.link_duplex = OVX_ETH_LINK_HALF_DUPLEX;
		link.link_autoneg = OVX_ETH_LINK_FIXED;
		link.link_status = OVX_ETH_LINK_DOWN;
	}
	ovx_eth_link_store(dev, &link);
	return link.link_status == old.link_status ? -1 : 0;
}

// Quiets the port in order: interrupts masked, controller reset, PHY powered down, then the queues
// cleared, so the hardware has stopped before its buffers are taken away. Start calls this too, so
// it must also work on a port that is not running. The stopped mark is left alone; only close sets
// it.
void eth_em_stop(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	ovx_intr_handle *intr_handle = dev->intr_handle;
	em_rxq_intr_disable(hw);
	em_lsc_intr_disable(hw);
	e1000_reset_hw(hw);
	if (hw->mac.type >= e1000_82544)
		E1000_WRITE_REG(hw, E1000_WUC, 0);
	e1000_power_down_phy(hw);
	em_dev_clear_queues(dev);
	// A zeroed record is stored so readers see no link. It also makes the next link update treat a
	// link as newly up and read its speed again.
	const ovx_eth_link down = {};
	ovx_eth_link_store(dev, &down);
	// Counterpart of start, which unregisters the handler when the interrupt cannot be shared
	// between link and queue events.
	if (!ovx_intr_allow_others(intr_handle))
		ovx_intr_callback_register(intr_handle, eth_em_interrupt_handler, dev);
	ovx_intr_efd_disable(intr_handle);
	// The vector table is allocated by start. Clearing the pointer keeps a second stop, such as
	// the one at the head of start, from freeing it twice.
	if (intr_handle->intr_vec != nullptr) {
		ovx_free(intr_handle->intr_vec);
		intr_handle->intr_vec = nullptr;
	}
}

int eth_em_vlan_offload_set(ovx_eth_dev *dev, int mask)
{
	// The extend bit in a mask has no effect, as the shared helper handles only stripping and
	// filtering.
	e1000::vlan_strip_filter_set(dev, mask);
	return 0;
}

// Brings the port from any state to running. The order matters: packet buffer size and addresses
// go in before the hardware initialisation, everything the reset would undo comes after it, and
// interrupts are enabled last, once queues and link are ready.
int eth_em_start(ovx_eth_dev *dev)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	ovx_intr_handle *intr_handle = dev->intr_handle;
	const ovx_eth_conf &conf = dev->data->conf;

	eth_em_stop(dev);
	e1000_power_up_phy(hw);
	// Must come before em_hardware_init, which derives the water marks from this register.
	E1000_WRITE_REG(hw, E1000_PBA, limits_of(hw->mac.type).pba_kb);
	e1000_rar_set(hw, hw->mac.addr, 0);
	// On the 82571 the address is kept a second time in entry 14, and the hardware layer is told
	// that a locally set address is in use.
	if (hw->mac.type == e1000_82571) {
		e1000_set_laa_state_82571(hw, true);
		e1000_rar_set(hw, hw->mac.addr, EM_LAA_RAR_INDEX);
	}
	if (em_hardware_init(hw) != 0) {
		EM_LOG(ERR, "Unable to initialize the hardware\n");
		return -EIO;
	}
	// 0x8100 is the EtherType of an 802.1Q tag, by which the controller recognises VLAN frames.
	E1000_WRITE_REG(hw, E1000_VET, 0x8100);
	// With management pass-through on, packets for ports 623 and 664 are also let through to the
	// host and firmware stops answering ARP. Close puts the ARP and host-routing bits of MANC
	// back.
	if (e1000_enable_mng_pass_thru(hw)) {
		const u32 manc2h = E1000_READ_REG(hw, E1000_MANC2H);
		const u32 manc = E1000_READ_REG(hw, E1000_MANC);
		E1000_WRITE_REG(hw, E1000_MANC2H, manc2h | E1000_MANC2H_PORT_623 | E1000_MANC2H_PORT_664);
		E1000_WRITE_REG(hw, E1000_MANC, (manc & ~E1000_MANC_ARP_EN) | E1000_MANC_EN_MNG2HOST);
	}
	// Receive-queue interrupts need event descriptors for the queues; the vector table is added
	// only when the handle says data-path interrupts are in use.
	if (conf.intr_conf.rxq != 0) {
		if (ovx_intr_efd_enable(intr_handle, dev->data->nb_rx_queues) != 0)
			return -1;
		if (ovx_intr_dp_is_en(intr_handle)) {
			intr_handle->intr_vec = static_cast<int *>(
				ovx_zmalloc("intr_vec", dev->data->nb_rx_queues * sizeof(int), 0));
			if (intr_handle->intr_vec == nullptr) {
				EM_LOG(ERR, "Failed to allocate %d rx_queues intr_vec\n", dev->data->nb_rx_queues);
				return -ENOMEM;
			}
			em_rxq_intr_enable(hw);
		}
	}
	// The transmit side is set up first and cannot fail here; a failing receive setup clears the
	// buffers of both sides before returning its error.
	eth_em_tx_init(dev);
	int ret = eth_em_rx_init(dev);
	if (ret != 0) {
		EM_LOG(ERR, "Unable to initialize RX hardware\n");
		em_dev_clear_queues(dev);
		return ret;
	}
	// Discards what the hardware counters gathered up to now; the totals kept in the adapter are
	// not touched.
	e1000_clear_hw_cntrs_base_generic(hw);
	// Runs after the reset because the VLAN table has to be written back from its shadow when
	// filtering is on.
	eth_em_vlan_offload_set(dev, OVX_ETH_VLAN_STRIP_MASK | OVX_ETH_VLAN_FILTER_MASK | OVX_ETH_VLAN_EXTEND_MASK);
	E1000_WRITE_REG(hw, E1000_ITR, 0xFFFF);

	const u32 speeds = conf.link_speeds;
	// A rejected speed mask leaves hw as it was. On success the advertised bits are in hw, where
	// e1000_setup_link picks them up, so this has to come first.
	if (e1000::link_speeds_advertise(hw, speeds) != 0) {
		EM_LOG(ERR, "Invalid advertised speeds (%u) for port %u\n", speeds, dev->data->port_id);
		em_dev_clear_queues(dev);
		return -EINVAL;
	}
	e1000_setup_link(hw);

	// If the interrupt can serve other causes besides the queues, the link-change cause is
	// unmasked on request. Otherwise the handler is unregistered and a wanted link interrupt is
	// only logged as unavailable.
	if (ovx_intr_allow_others(intr_handle)) {
		if (conf.intr_conf.lsc != 0) {
			(void)E1000_READ_REG(hw, E1000_ICR);
			E1000_WRITE_REG(hw, E1000_IMS, E1000_READ_REG(hw, E1000_IMS) | E1000_ICR_LSC);
		}
	} else {
		ovx_intr_callback_unregister(intr_handle, eth_em_interrupt_handler, dev);
		if (conf.intr_conf.lsc != 0)
			EM_LOG(INFO, "lsc won't enable because of no intr multiplexn\n");
	}
	if (conf.intr_conf.rxq != 0) {
		(void)E1000_READ_REG(hw, E1000_ICR);
		em_rxq_intr_enable(hw);
	}
	ovx_intr_enable(intr_handle);
	ad->stopped = 0;
	EM_LOG(DEBUG, "<<\n");
	return 0;
}

// Stops the port, frees the queues and gives the controller back to firmware. The hand-back comes
// last, after the final register accesses. Setting the stopped mark keeps uninitialisation from
// closing the port again.
void eth_em_close(ovx_eth_dev *dev)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	eth_em_stop(dev);
	ad->stopped = 1;
	em_dev_free_queues(dev);
	e1000_phy_hw_reset(hw);
	if (e1000_enable_mng_pass_thru(hw)) {
		// Mirror image of the change in start: ARP handling goes back to firmware and management
		// packets are no longer passed to the host.
		const u32 manc = E1000_READ_REG(hw, E1000_MANC);
		E1000_WRITE_REG(hw, E1000_MANC, (manc | E1000_MANC_ARP_EN) & ~E1000_MANC_EN_MNG2HOST);
	}
	em_hw_control_release(hw);
}

namespace {

/* Adds a read-to-clear register to a counter. */
inline void acc(e1000_hw *hw, u64 &counter, u32 reg)
{
	counter += E1000_READ_REG(hw, reg);
}

/* A 64-bit byte counter: low word, then the high word (whose read clears both). */
inline void acc64(e1000_hw *hw, u64 &counter, u32 lo)
{
	const u64 low = E1000_READ_REG(hw, lo);
	// The high word sits 4 bytes after the low one. A low word of 0x10 with a high word of 1 adds
	// 0x100000010.
	counter += low + (u64(E1000_READ_REG(hw, lo + 4)) << 32);
}

/*
 * The statistics registers in the order they are read, each added to its
 * counter; rows for MAC types from min_type on. The byte counters are 64
 * bits wide, low word then high: the total-byte ones too, both words.
 */
struct stats_row {
	u32 reg;
	// Pointer to member, so one loop can add to whichever counter of the adapter's record the row
	// names.
	u64 e1000_hw_stats::*field;
	// Compared with >=, so it relies on the MAC type enumeration running from older to newer
	// controllers.
	enum e1000_mac_type min_type;
	// Selects the two-register read; a false here for a byte counter would lose its high word.
	bool wide;
};
using S = e1000_hw_stats;
// The lowest enumerator, so the comparison holds for every MAC type.
constexpr enum e1000_mac_type ALL = e1000_undefined;
// Reading clears these registers, so each may appear in one row only: a second row for the same
// register would find just the events since the first read. A type between 82543 and 82571 in the
// enumeration, such as the 82540, skips the 82571 rows but reads the 82543 ones.
constexpr stats_row stats_rows[] = {
	{STAT_CRCERRS, &S::crcerrs, ALL, false}, {STAT_MPC, &S::mpc, ALL, false},
	{STAT_SCC, &S::scc, ALL, false}, {STAT_ECOL, &S::ecol, ALL, false}, {STAT_MCC, &S::mcc, ALL, false},
	{STAT_LATECOL, &S::latecol, ALL, false}, {STAT_COLC, &S::colc, ALL, false},
	{STAT_DC, &S::dc, ALL, false}, {STAT_RLEC, &S::rlec, ALL, false},
	{STAT_XONRXC, &S::xonrxc, ALL, false}, {STAT_XONTXC, &S::xontxc, ALL, false},
	{STAT_XOFFRXC, &S::xoffrxc, ALL, false}, {STAT_XOFFTXC, &S::xofftxc, ALL, false},
	{STAT_FCRUC, &S::fcruc, ALL, false}, {STAT_PRC64, &S::prc64, ALL, false},
	{STAT_PRC127, &S::prc127, ALL, false}, {STAT_PRC255, &S::prc255, ALL, false},
	{STAT_PRC511, &S::prc511, ALL, false}, {STAT_PRC1023, &S::prc1023, ALL, false},
	{STAT_PRC1522, &S::prc1522, ALL, false}, {STAT_RX_GOOD_PACKETS, &S::rx_good_packets, ALL, false},
	{STAT_BPRC, &S::bprc, ALL, false}, {STAT_MPRC, &S::mprc, ALL, false},
	{STAT_TX_GOOD_PACKETS, &S::tx_good_packets, ALL, false},
	{STAT_RX_GOOD_BYTES_LOW, &S::rx_good_bytes, ALL, true},
	{STAT_TX_GOOD_BYTES_LOW, &S::tx_good_bytes, ALL, true},
	{STAT_RX_NO_BUFFERS, &S::rx_no_buffers, ALL, false}, {STAT_RUC, &S::ruc, ALL, false},
	{STAT_RFC, &S::rfc, ALL, false}, {STAT_ROC, &S::roc, ALL, false}, {STAT_RJC, &S::rjc, ALL, false},
	{STAT_TOR_LOW, &S::tor, ALL, true}, {STAT_TOT_LOW, &S::tot, ALL, true},
	{STAT_TPR, &S::tpr, ALL, false}, {STAT_TPT, &S::tpt, ALL, false}, {STAT_PTC64, &S::ptc64, ALL, false},
	{STAT_PTC127, &S::ptc127, ALL, false}, {STAT_PTC255, &S::ptc255, ALL, false},
	{STAT_PTC511, &S::ptc511, ALL, false}, {STAT_PTC1023, &S::ptc1023, ALL, false},
	{STAT_PTC1522, &S::ptc1522, ALL, false}, {STAT_MPTC, &S::mptc, ALL, false},
	{STAT_BPTC, &S::bptc, ALL, false}, {STAT_IAC, &S::iac, e1000_82571, false},
	{STAT_ICRXPTC, &S::icrxptc, e1000_82571, false}, {STAT_ICRXATC, &S::icrxatc, e1000_82571, false},
	{STAT_ICTXPTC, &S::ictxptc, e1000_82571, false}, {STAT_ICTXATC, &S::ictxatc, e1000_82571, false},
	{STAT_ICTXQEC, &S::ictxqec, e1000_82571, false}, {STAT_ICTXQMTC, &S::ictxqmtc, e1000_82571, false},
	{STAT_ICRXDMTC, &S::icrxdmtc, e1000_82571, false}, {STAT_ICRXOC, &S::icrxoc, e1000_82571, false},
	{STAT_ALGNERRC, &S::algnerrc, e1000_82543, false}, {STAT_RX_ERRORS, &S::rx_errors, e1000_82543, false},
	{STAT_TNCRS, &S::tncrs, e1000_82543, false}, {STAT_CEXTERR, &S::cexterr, e1000_82543, false},
	{STAT_TSCTC, &S::tsctc, e1000_82543, false}, {STAT_TSCTFC, &S::tsctfc, e1000_82543, false},
};

} // namespace

// First drains the registers into the adapter's running totals, then copies the totals out.
// Results are therefore cumulative since the last reset, however often this is called.
int eth_em_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	e1000_hw *hw = hw_of(dev);
	e1000_hw_stats &s = adapter_of(dev)->stats;
	// These two registers are read only on copper or while the link is up, so their counts are
	// left out for other media without a link.
	if (hw->phy.media_type == e1000_media_type_copper || (E1000_READ_REG(hw, E1000_STATUS) & E1000_STATUS_LU)) {
		acc(hw, s.symerrs, STAT_SYMERRS);
		acc(hw, s.rx_sequence_errors, STAT_RX_SEQUENCE_ERRORS);
	}
	for (const stats_row &r : stats_rows)
		if (hw->mac.type >= r.min_type) {
			if (r.wide)
				acc64(hw, s.*r.field, r.reg);
			else
				acc(hw, s.*r.field, r.reg);
		}
	// Checked after the registers are drained, not before: the reset passes null just to empty the
	// hardware counters.
	if (stats == nullptr)
		return -EINVAL;
	stats->ipackets = s.rx_good_packets;
	stats->opackets = s.tx_good_packets;
	stats->ibytes = s.rx_good_bytes;
	stats->obytes = s.tx_good_bytes;
	stats->imissed = s.mpc;
	stats->ierrors = s.crcerrs + s.rlec + s.ruc + s.roc + s.rx_errors + s.algnerrc + s.cexterr;
	stats->oerrors = s.ecol + s.latecol;
	return 0;
}

// The registers are drained before the totals are zeroed; without that, events already counted by
// the hardware would show up in the next reading.
void eth_em_stats_reset(ovx_eth_dev *dev)
{
	(void)eth_em_stats_get(dev, nullptr);
	memset(&adapter_of(dev)->stats, 0, sizeof(e1000_hw_stats));
}

void eth_em_promiscuous_enable(ovx_eth_dev *dev)
{
	e1000::promiscuous_enable(dev);
}

/* The em port stops storing bad packets as well. */
void eth_em_promiscuous_disable(ovx_eth_dev *dev)
{
	e1000::promiscuous_disable(dev, E1000_RCTL_SBP);
}

void eth_em_allmulticast_enable(ovx_eth_dev *dev)
{
	e1000::allmulticast_enable(dev);
}

void eth_em_allmulticast_disable(ovx_eth_dev *dev)
{
	e1000::allmulticast_disable(dev);
}

// The fourth argument is ignored. The address is written straight to the receive-address entry at
// index, and the hardware layer's status is returned.
int eth_em_rar_set(ovx_eth_dev *dev, ovx_ether_addr *mac_addr, uint32_t index, uint32_t)
{
	return e1000_rar_set(hw_of(dev), mac_addr->addr_bytes, index);
}

void eth_em_rar_clear(ovx_eth_dev *dev, uint32_t index)
{
	// An entry is removed by overwriting it with an all-zero address.
	u8 zero[6] = {};
	(void)e1000_rar_set(hw_of(dev), zero, index);
}

int eth_em_set_mc_addr_list(ovx_eth_dev *dev, ovx_ether_addr *mc_addr_set, uint32_t nb_mc_addr)
{
	// Passes the addresses as one packed run of 6-byte values, which is the layout of the array.
	e1000_update_mc_addr_list(hw_of(dev), reinterpret_cast<u8 *>(mc_addr_set), nb_mc_addr);
	return 0;
}

int eth_em_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on)
{
	e1000::vlan_filter_set(dev, vlan_id, on);
	return 0;
}

int eth_em_flow_ctrl_get(ovx_eth_dev *dev, ovx_eth_fc_conf *fc_conf)
{
	e1000::flow_ctrl_get(hw_of(dev), fc_conf);
	return 0;
}

int eth_em_flow_ctrl_set(ovx_eth_dev *dev, ovx_eth_fc_conf *fc_conf)
{
	e1000_hw *hw = hw_of(dev);
	// Indexed by the requested mode, so the entries must stay in the order of the request values:
	// none, receive, transmit, full.
	static const enum e1000_fc_mode fc_mode_of_request[] = {e1000_fc_none, e1000_fc_rx_pause,
									e1000_fc_tx_pause, e1000_fc_full};
	// Autonegotiation cannot be switched through this call; the request must repeat the current
	// setting.
	if (fc_conf->autoneg != hw->mac.autoneg)
		return -ENOTSUP;
	/* The mode indexes a four-entry table; read as a plain word, since a
	 * caller may have stored anything there. */
	uint32_t mode = 0;
	static_assert(sizeof(fc_conf->mode) == sizeof(mode), "the mode is one 32-bit word");
	memcpy(&mode, &fc_conf->mode, sizeof(mode));
	// Rejects values past the last table entry; as the word is unsigned, a negative value arrives
	// as a large one and fails here too.
	if (mode > OVX_FC_FULL)
		return -EINVAL;
	const u32 rx_buf_size = (E1000_READ_REG(hw, E1000_PBA) & 0xFFFF) << 10;
	EM_LOG(DEBUG, "Rx packet buffer size = 0x%x\n", rx_buf_size);
	// The high mark must leave room for one full 1518-byte frame. With a 40 KB buffer the limit is
	// 40960 - 1518 = 39442 bytes (0x9A12).
	const u32 max_high_water = rx_buf_size - ETHER_MAX_LEN;
	if (fc_conf->high_water > max_high_water || fc_conf->high_water < fc_conf->low_water) {
		EM_LOG(ERR, "e1000 incorrect high/low water value\n");
		EM_LOG(ERR, "high water must <= 0x%x\n", max_high_water);
		return -EINVAL;
	}
	const s32 err = e1000::flow_ctrl_apply(hw, fc_mode_of_request[mode], fc_conf);
	if (err != 0) {
		EM_LOG(ERR, "e1000_setup_link_generic = 0x%x\n", err);
		return -EIO;
	}
	u32 rctl = E1000_READ_REG(hw, E1000_RCTL);
	// Decides whether MAC control frames, such as pause frames, are passed on to the host. It is
	// changed only after the flow-control settings were accepted.
	rctl = fc_conf->mac_ctrl_frame_fwd ? rctl | E1000_RCTL_PMCF : rctl & ~E1000_RCTL_PMCF;
	E1000_WRITE_REG(hw, E1000_RCTL, rctl);
	E1000_WRITE_FLUSH(hw);
	return 0;
}

int eth_em_led_on(ovx_eth_dev *dev)
{
	return e1000_led_on(hw_of(dev)) == E1000_SUCCESS ? 0 : -ENOTSUP;
}

int eth_em_led_off(ovx_eth_dev *dev)
{
	return e1000_led_off(hw_of(dev)) == E1000_SUCCESS ? 0 : -ENOTSUP;
}

// Checks the frame size against the MAC type and the receive buffers, then switches long-packet
// reception to match. Nothing is changed when a check fails.
int eth_em_mtu_set(ovx_eth_dev *dev, uint16_t mtu)
{
	e1000_hw *hw = hw_of(dev);
	const unsigned frame_size = mtu + E1000_ETH_OVERHEAD;
	if (mtu < ETHER_MIN_MTU || frame_size > limits_of(hw->mac.type).max_frame)
		return -EINVAL;
	// Without scattered receive a frame must fit in one buffer less 128 bytes: a smallest buffer
	// of 2176 allows frames up to 2048 bytes, an MTU of 2026.
	if (!dev->data->scattered_rx && frame_size > dev->data->min_rx_buf_size - 128)
		return -EINVAL;
	u32 rctl = E1000_READ_REG(hw, E1000_RCTL);
	ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	if (frame_size > ETHER_MAX_LEN) {
		// The configuration and the RCTL bit are changed together, so that the stored receive mode
		// keeps describing what the hardware accepts.
		rxmode.jumbo_frame = 1;
		rxmode.offloads |= OVX_ETH_RX_OFFLOAD_JUMBO_FRAME;
		rctl |= E1000_RCTL_LPE;
	} else {
		rxmode.jumbo_frame = 0;
		rxmode.offloads &= ~OVX_ETH_RX_OFFLOAD_JUMBO_FRAME;
		rctl &= ~E1000_RCTL_LPE;
	}
	E1000_WRITE_REG(hw, E1000_RCTL, rctl);
	rxmode.max_rx_pkt_len = frame_size;
	return 0;
}

void eth_em_infos_get(ovx_eth_dev *dev, ovx_eth_dev_info *dev_info)
{
	e1000_hw *hw = hw_of(dev);
	dev_info->device = dev->device;
	dev_info->min_rx_bufsize = EM_MIN_RX_BUFSIZE;
	dev_info->max_rx_pktlen = limits_of(hw->mac.type).max_frame;
	dev_info->max_rx_queues = 1;
	dev_info->max_tx_queues = 1;
	dev_info->max_mac_addrs = hw->mac.rar_entry_count;
	dev_info->rx_offload_capa = OVX_ETH_RX_OFFLOAD_VLAN_STRIP | OVX_ETH_RX_OFFLOAD_IPV4_CKSUM |
				    OVX_ETH_RX_OFFLOAD_UDP_CKSUM | OVX_ETH_RX_OFFLOAD_TCP_CKSUM;
	dev_info->tx_offload_capa = OVX_ETH_TX_OFFLOAD_VLAN_INSERT | OVX_ETH_TX_OFFLOAD_IPV4_CKSUM |
				    OVX_ETH_TX_OFFLOAD_UDP_CKSUM | OVX_ETH_TX_OFFLOAD_TCP_CKSUM;
	// Both directions share these descriptor limits, but the two segment limits are cleared for
	// receive and so apply to transmit only.
	const ovx_eth_desc_lim lim = {4096, 32, 8, 255, 255};
	dev_info->rx_desc_lim = lim;
	dev_info->rx_desc_lim.nb_seg_max = 0;
	dev_info->rx_desc_lim.nb_mtu_seg_max = 0;
	dev_info->tx_desc_lim = lim;
	dev_info->speed_capa = OVX_ETH_LINK_SPEED_10M_HD | OVX_ETH_LINK_SPEED_10M | OVX_ETH_LINK_SPEED_100M_HD |
			       OVX_ETH_LINK_SPEED_100M | OVX_ETH_LINK_SPEED_1G;
}

int eth_em_rx_queue_intr_enable(ovx_eth_dev *dev, uint16_t)
{
	// The cause is unmasked in the controller first, then the interrupt itself is enabled again on
	// the host side.
	em_rxq_intr_enable(hw_of(dev));
	ovx_intr_enable(dev->intr_handle);
	return 0;
}

int eth_em_rx_queue_intr_disable(ovx_eth_dev *dev, uint16_t)
{
	em_rxq_intr_disable(hw_of(dev));
	return 0;
}

namespace {

// Handles a pending link change: refreshes the link, logs it and turns the transmitter and
// receiver on or off to match. Returns early if no change is flagged or if the status turns out to
// be the same.
void eth_em_interrupt_action(ovx_eth_dev *dev)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	if (!(ad->intr.flags & E1000_FLAG_NEED_LINK_UPDATE))
		return;
	// Cleared before the link is examined, so a change flagged later is kept for the next run.
	ad->intr.flags &= ~E1000_FLAG_NEED_LINK_UPDATE;
	ovx_intr_enable(dev->intr_handle);
	hw->mac.get_link_status = 1;
	// The 0 asks for a single check, as polling for seconds would block the interrupt thread; a
	// negative result means the status is unchanged.
	if (eth_em_link_update(dev, 0) < 0)
		return;
	ovx_eth_link link;
	ovx_eth_link_load(dev, &link);
	if (link.link_status)
		EM_LOG_AS(INFO, "eth_em_interrupt_action", " Port %d: Link Up - speed %u Mbps - %s\n",
			  dev->data->port_id, link.link_speed, link.link_duplex ? "full-duplex" : "half-duplex");
	else
		EM_LOG_AS(INFO, "eth_em_interrupt_action", " Port %d: Link Down\n", dev->data->port_id);
	const ovx_pci_device *pci = OVX_DEV_TO_PCI(dev->device);
	EM_LOG_AS(DEBUG, "eth_em_interrupt_action", "PCI Address: %04d:%02d:%02d:%d\n", pci->addr.domain,
		  pci->addr.bus, pci->addr.devid, pci->addr.function);
	// Both registers are read, changed by their enable bit alone and written back, which keeps the
	// settings made by the queue setup.
	u32 tctl = E1000_READ_REG(hw, E1000_TCTL), rctl = E1000_READ_REG(hw, E1000_RCTL);
	if (link.link_status) {
		tctl |= E1000_TCTL_EN;
		rctl |= E1000_RCTL_EN;
	} else {
		tctl &= ~E1000_TCTL_EN;
		rctl &= ~E1000_RCTL_EN;
	}
	E1000_WRITE_REG(hw, E1000_TCTL, tctl);
	E1000_WRITE_REG(hw, E1000_RCTL, rctl);
	E1000_WRITE_FLUSH(hw);
}

} // namespace

void eth_em_interrupt_handler(void *param)
{
	ovx_eth_dev *dev = static_cast<ovx_eth_dev *>(param);
	e1000_adapter *ad = adapter_of(dev);
	// Reading ICR also clears it, so the causes must be taken from this one value; a second read
	// would miss them.
	const u32 icr = E1000_READ_REG(&ad->hw, E1000_ICR);
	if (icr & E1000_ICR_LSC)
		ad->intr.flags |= E1000_FLAG_NEED_LINK_UPDATE;
	eth_em_interrupt_action(dev);
	_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
}

namespace {

// Built once by a lambda that starts from a zeroed table, so operations not assigned here stay
// null. All em ports share it.
const eth_dev_ops eth_em_ops = [] {
	eth_dev_ops o = {};
	o.dev_configure = eth_em_configure;
	o.dev_start = eth_em_start;
	o.dev_stop = eth_em_stop;
	o.dev_close = eth_em_close;
	o.promiscuous_enable = eth_em_promiscuous_enable;
	o.promiscuous_disable = eth_em_promiscuous_disable;
	o.allmulticast_enable = eth_em_allmulticast_enable;
	o.allmulticast_disable = eth_em_allmulticast_disable;
	o.link_update = eth_em_link_update;
	o.stats_get = eth_em_stats_get;
	o.stats_reset = eth_em_stats_reset;
	o.dev_info_get = eth_em_infos_get;
	o.mtu_set = eth_em_mtu_set;
	o.vlan_filter_set = eth_em_vlan_filter_set;
	o.vlan_offload_set = eth_em_vlan_offload_set;
	o.rx_queue_setup = eth_em_rx_queue_setup;
	o.rx_queue_release = eth_em_rx_queue_release;
	o.rx_queue_count = eth_em_rx_queue_count;
	o.rx_descriptor_done = eth_em_rx_descriptor_done;
	o.rx_descriptor_status = eth_em_rx_descriptor_status;
	o.tx_descriptor_status = eth_em_tx_descriptor_status;
	o.tx_queue_setup = eth_em_tx_queue_setup;
	o.tx_queue_release = eth_em_tx_queue_release;
	o.rx_queue_intr_enable = eth_em_rx_queue_intr_enable;
	o.rx_queue_intr_disable = eth_em_rx_queue_intr_disable;
	o.dev_led_on = eth_em_led_on;
	o.dev_led_off = eth_em_led_off;
	o.flow_ctrl_get = eth_em_flow_ctrl_get;
	o.flow_ctrl_set = eth_em_flow_ctrl_set;
	o.mac_addr_add = eth_em_rar_set;
	o.mac_addr_remove = eth_em_rar_clear;
	o.set_mc_addr_list = eth_em_set_mc_addr_list;
	o.rxq_info_get = em_rxq_info_get;
	o.txq_info_get = em_txq_info_get;
	return o;
}();

bool has_flash_resource(u16 device_id)
{
	for (u16 id : flash_ids)
		if (id == device_id)
			return true;
	return false;
}

} // namespace

// Runs once per process for each port. The primary process initialises the hardware and shared
// data; any other process only sets its own function pointers. The interrupt handler is registered
// last, when everything it uses is in place.
int eth_em_dev_init(ovx_eth_dev *eth_dev)
{
	ovx_pci_device *pci_dev = OVX_DEV_TO_PCI(eth_dev->device);
	e1000_adapter *ad = adapter_of(eth_dev);
	eth_dev->rx_burst = eth_em_recv_pkts;
	eth_dev->tx_burst = eth_em_xmit_pkts;
	eth_dev->tx_prepare = eth_em_prep_pkts;
	eth_dev->dev_ops = &eth_em_ops;
	// Hardware and shared data already belong to the primary process here. The scattered receive
	// function is chosen from the shared flag so that both processes read the ring the same way.
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY) {
		if (eth_dev->data->scattered_rx)
			eth_dev->rx_burst = eth_em_recv_scattered_pkts;
		return 0;
	}
	ovx_eth_copy_pci_info(eth_dev, pci_dev);
	e1000_hw *hw = &ad->hw;
	// Register accesses go through this mapped address, so it must be set before any call into the
	// hardware layer.
	hw->hw_addr = static_cast<u8 *>(pci_dev->mem_resource[0].addr);
	hw->device_id = pci_dev->id.device_id;
	hw->vendor_id = pci_dev->id.vendor_id;
	hw->subsystem_vendor_id = pci_dev->id.subsystem_vendor_id;
	hw->subsystem_device_id = pci_dev->id.subsystem_device_id;
	// 0 counts as not yet closed, so removing a port that was never started still closes it and
	// releases the hardware.
	ad->stopped = 0;
	if (has_flash_resource(hw->device_id))
		hw->flash_address = static_cast<u8 *>(pci_dev->mem_resource[1].addr);
	if (e1000_setup_init_funcs(hw, true) != E1000_SUCCESS || em_hw_init(hw) != 0) {
		EM_LOG(ERR, "port_id %d vendorID=0x%x deviceID=0x%x: failed to init HW\n", eth_dev->data->port_id,
		       pci_dev->id.vendor_id, pci_dev->id.device_id);
		return -ENODEV;
	}
	// One 6-byte address per receive-address entry; 15 entries, for example, take 90 bytes. The
	// count is known only after the hardware initialisation above.
	const unsigned bytes = 6u * hw->mac.rar_entry_count;
	eth_dev->data->mac_addrs = static_cast<ovx_ether_addr *>(ovx_zmalloc("e1000", bytes, 0));
	if (eth_dev->data->mac_addrs == nullptr) {
		EM_LOG(ERR, "Failed to allocate %d bytes needed to store MAC addresses\n", int(bytes));
		return -ENOMEM;
	}
	// Slot 0 holds the permanent address; the other slots stay zero from the allocation.
	memcpy(eth_dev->data->mac_addrs[0].addr_bytes, hw->mac.perm_addr, 6);
	memset(ad->vlan_shadow, 0, sizeof(ad->vlan_shadow));
	EM_LOG(DEBUG, "port_id %d vendorID=0x%x deviceID=0x%x\n", eth_dev->data->port_id, pci_dev->id.vendor_id,
	       pci_dev->id.device_id);
	ovx_intr_callback_register(&pci_dev->intr_handle, eth_em_interrupt_handler, eth_dev);
	return 0;
}

// Refused with -1 outside the primary process, which owns the hardware. The port is closed first
// if that has not happened, since detaching removes the operations and the interrupt callback.
int eth_em_dev_uninit(ovx_eth_dev *eth_dev)
{
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return -1;
	ovx_pci_device *pci_dev = OVX_DEV_TO_PCI(eth_dev->device);
	e1000_adapter *ad = adapter_of(eth_dev);
	if (ad->stopped == 0)
		eth_em_close(eth_dev);
	e1000::detach_port(eth_dev, &pci_dev->intr_handle, eth_em_interrupt_handler);
	return 0;
}

int eth_em_pci_probe(ovx_pci_driver *, ovx_pci_device *pci_dev)
{
	if (pci_dev == nullptr)
		return -ENOMEM;
	// The generic probe is given the size of the private record and the initialiser that fills it.
	return ovx_eth_dev_pci_generic_probe(pci_dev, sizeof(e1000_adapter), eth_em_dev_init);
}

int eth_em_pci_remove(ovx_pci_device *pci_dev)
{
	return e1000::pci_remove(pci_dev, eth_em_dev_uninit);
}

} // namespace ovx::em

namespace {

// The all-zero entry marks the end of the list and must stay last. A device added here whose flash
// is in the second memory resource also needs its id in flash_ids.
constexpr ovx_pci_id pci_id_em_map[] = {
	{OVX_PCI_DEVICE(0x8086, 0x100E)}, {OVX_PCI_DEVICE(0x8086, 0x100F)}, {OVX_PCI_DEVICE(0x8086, 0x1011)},
	{OVX_PCI_DEVICE(0x8086, 0x1010)}, {OVX_PCI_DEVICE(0x8086, 0x1012)}, {OVX_PCI_DEVICE(0x8086, 0x101D)},
	{OVX_PCI_DEVICE(0x8086, 0x105E)}, {OVX_PCI_DEVICE(0x8086, 0x105F)}, {OVX_PCI_DEVICE(0x8086, 0x1060)},
	{OVX_PCI_DEVICE(0x8086, 0x10D9)}, {OVX_PCI_DEVICE(0x8086, 0x10DA)}, {OVX_PCI_DEVICE(0x8086, 0x10A4)},
	{OVX_PCI_DEVICE(0x8086, 0x10D5)}, {OVX_PCI_DEVICE(0x8086, 0x10A5)}, {OVX_PCI_DEVICE(0x8086, 0x10BC)},
	{OVX_PCI_DEVICE(0x8086, 0x107D)}, {OVX_PCI_DEVICE(0x8086, 0x107E)}, {OVX_PCI_DEVICE(0x8086, 0x107F)},
	{OVX_PCI_DEVICE(0x8086, 0x10B9)}, {OVX_PCI_DEVICE(0x8086, 0x109A)}, {OVX_PCI_DEVICE(0x8086, 0x10D3)},
	{OVX_PCI_DEVICE(0x8086, 0x10F6)}, {OVX_PCI_DEVICE(0x8086, 0x150C)}, {OVX_PCI_DEVICE(0x8086, 0x153A)},
	{OVX_PCI_DEVICE(0x8086, 0x153B)}, {OVX_PCI_DEVICE(0x8086, 0x155A)}, {OVX_PCI_DEVICE(0x8086, 0x1559)},
	{OVX_PCI_DEVICE(0x8086, 0x15A0)}, {OVX_PCI_DEVICE(0x8086, 0x15A1)}, {OVX_PCI_DEVICE(0x8086, 0x15A2)},
	{OVX_PCI_DEVICE(0x8086, 0x15A3)}, {OVX_PCI_DEVICE(0x8086, 0x156F)}, {OVX_PCI_DEVICE(0x8086, 0x1570)},
	{OVX_PCI_DEVICE(0x8086, 0x15B7)}, {OVX_PCI_DEVICE(0x8086, 0x15B8)}, {OVX_PCI_DEVICE(0x8086, 0x15B9)},
	{OVX_PCI_DEVICE(0x8086, 0x15D7)}, {OVX_PCI_DEVICE(0x8086, 0x15D8)}, {OVX_PCI_DEVICE(0x8086, 0x15E3)},
	{OVX_PCI_DEVICE(0x8086, 0x15D6)}, {OVX_PCI_DEVICE(0x8086, 0x15BD)}, {OVX_PCI_DEVICE(0x8086, 0x15BE)},
	{OVX_PCI_DEVICE(0x8086, 0x15BB)}, {OVX_PCI_DEVICE(0x8086, 0x15BC)}, {0, 0, 0, 0, 0},
};
// Fails the build when an id is added or dropped without the count being updated; the 45 includes
// the end entry.
static_assert(sizeof(pci_id_em_map) / sizeof(pci_id_em_map[0]) == 45, "44 device ids and the end");

// Initialisation reads mapped addresses from the device's memory resources, which is why the
// record asks for mapping.
ovx_pci_driver ovx_em_pmd = {
	.next = {},
	.driver = {},
	.bus = nullptr,
	.probe = ovx::em::eth_em_pci_probe,
	.remove = ovx::em::eth_em_pci_remove,
	.id_table = pci_id_em_map,
	.drv_flags = OVX_PCI_DRV_NEED_MAPPING | OVX_PCI_DRV_INTR_LSC | OVX_PCI_DRV_IOVA_AS_VA,
};

} // namespace

/* The constructor pciinitfn_net_e1000_em names the record and registers it. */
OVX_PMD_REGISTER_PCI(net_e1000_em, ovx_em_pmd);
/* Gives the information record net_e1000_em_pmd_info. */
OVX_PMD_INFO_PCI(net_e1000_em, E1000_PF_KMODS, pci_id_em_map);
