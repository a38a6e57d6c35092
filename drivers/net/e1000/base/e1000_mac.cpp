/*
 * Generic MAC operations of the 1 GbE layer: receive addresses and
 * filters, bus identification, flow control, link checks, LEDs, the
 * software/firmware semaphore, adaptive IFS and register utilities.
 */
#include <string.h>

#include "e1000_api.h"
#include "e1000_phy.h"

/* Receive addresses and filters */

int e1000_rar_set_generic(struct e1000_hw *hw, u8 *addr, u32 index)
{
	// Bytes are packed lowest first: 0x10, 0x20, 0x30, 0x40 give low = 0x40302010. The fifth and
	// sixth byte fill the low half of the high register, which leaves room for the valid bit above
	// them.
	const u32 low = u32(addr[0]) | u32(addr[1]) << 8 | u32(addr[2]) << 16 | u32(addr[3]) << 24;
	u32 high = u32(addr[4]) | u32(addr[5]) << 8;
	/* An all-zero address leaves the entry invalid. */
	if (low != 0 || high != 0)
		high |= RX_ADDR_HIGH_AV;
	// The high half carries the valid bit and goes last. The flush in between keeps the two writes
	// in order on the bus.
	E1000_WRITE_REG(hw, RX_ADDR_LOW(index), low);
	E1000_WRITE_FLUSH(hw);
	E1000_WRITE_REG(hw, RX_ADDR_HIGH(index), high);
	E1000_WRITE_FLUSH(hw);
	return E1000_SUCCESS;
}

// Entry 0 gets the station address; the rest are written with zeros, which rar_set stores as
// invalid entries. The call goes through ops, so a MAC with its own rar_set is served too.
void e1000_init_rx_addrs_generic(struct e1000_hw *hw, u16 rar_count)
{
	u8 zero[6] = {};
	hw->mac.ops.rar_set(hw, hw->mac.addr, 0);
	for (u32 i = 1; i < rar_count; i++)
		hw->mac.ops.rar_set(hw, zero, i);
}

// Reads the address back from receive entry 0, so it must have been loaded there before. The
// permanent and the current address become equal.
s32 e1000_read_mac_addr_generic(struct e1000_hw *hw)
{
	const u32 high = E1000_READ_REG(hw, RX_ADDR_HIGH(0));
	const u32 low = E1000_READ_REG(hw, RX_ADDR_LOW(0));
	for (int i = 0; i < 4; i++)
		hw->mac.perm_addr[i] = u8(low >> (8 * i));
	for (int i = 0; i < 2; i++)
		hw->mac.perm_addr[i + 4] = u8(high >> (8 * i));
	memcpy(hw->mac.addr, hw->mac.perm_addr, sizeof(hw->mac.addr));
	return E1000_SUCCESS;
}

// Replaces entry 0 with an alternate address from the NVM, if there is one. No pointer, an
// unsupported MAC or a multicast address all return success and leave entry 0 as it was; only a
// failed NVM read is an error.
s32 e1000_check_alt_mac_addr_generic(struct e1000_hw *hw)
{
	u16 word;
	s32 ret = hw->nvm.ops.read(hw, NVM_COMPAT, 1, &word);
	if (ret != E1000_SUCCESS)
		return ret;
	if (hw->mac.type < e1000_82571 || hw->mac.type > e1000_82576 || hw->mac.type == e1000_82573)
		return E1000_SUCCESS;
	u16 ptr;
	ret = hw->nvm.ops.read(hw, NVM_ALT_MAC_ADDR_PTR, 1, &ptr);
	if (ret != E1000_SUCCESS)
		return ret;
	if (ptr == 0 || ptr == 0xffff)
		return E1000_SUCCESS;
	// Each port has three words of its own: with ptr = 0x40, function 1 starts at 0x43. Each word
	// holds two address bytes, low byte first.
	ptr = u16(ptr + 3 * hw->bus.func);
	u8 addr[6];
	for (u16 i = 0; i < 3; i++) {
		ret = hw->nvm.ops.read(hw, u16(ptr + i), 1, &word);
		if (ret != E1000_SUCCESS)
			return ret;
		addr[2 * i] = u8(word);
		addr[2 * i + 1] = u8(word >> 8);
	}
	if (addr[0] & 1) /* a multicast address is not a station address */
		return E1000_SUCCESS;
	hw->mac.ops.rar_set(hw, addr, 0);
	return E1000_SUCCESS;
}

u32 e1000_hash_mc_addr_generic(struct e1000_hw *hw, u8 *mc_addr)
{
	// With 128 registers there are 4096 filter bits, so the mask is 0xfff and the loop below stops
	// at shift 4, where 0xfff >> 4 is 0xff.
	const u32 hash_mask = 32u * hw->mac.mta_reg_count - 1;
	/* The shift that leaves 8 bits of the mask; bounded for table sizes
	 * that are not a power of two. */
	u32 bit_shift = 0;
	while ((hash_mask >> bit_shift) > 0xff)
		bit_shift++;
	static const u32 filter_shift[4] = {0, 1, 2, 4};
	bit_shift += filter_shift[hw->mac.mc_filter_type & 3];
	const u32 low_shift = bit_shift <= 8 ? 8 - bit_shift : 0;
	// Example for 128 registers, filter type 0 and last bytes 0x12, 0x34: 0x12 >> 4 is 0x01, 0x34
	// << 4 is 0x340, and the hash is 0x341. Type 3 adds 4 to the shift and gives 0x3412 & 0xfff =
	// 0x412.
	return hash_mask & ((u32(mc_addr[4]) >> low_shift) | (u32(mc_addr[5]) << bit_shift));
}

void e1000_update_mc_addr_list_generic(struct e1000_hw *hw, u8 *mc_addr_list, u32 mc_addr_count)
{
	/* The shadow holds 128 words; a larger table count would run past it. */
	const u32 words = hw->mac.mta_reg_count <= E1000_MTA_SHADOW_WORDS ? hw->mac.mta_reg_count
									 : E1000_MTA_SHADOW_WORDS;
	// The table is rebuilt from nothing on each call, so addresses missing from the new list drop
	// out. An empty list clears the filter.
	memset(hw->mac.mta_shadow, 0, sizeof(hw->mac.mta_shadow));
	for (u32 i = 0; i < mc_addr_count && words != 0; i++) {
		const u32 hash = e1000_hash_mc_addr_generic(hw, mc_addr_list + 6 * i);
		// The upper hash bits pick the register and the low five the bit: 0x341 goes to register
		// 26, bit 1. The words != 0 test in the loop matters here, since words - 1 would wrap for
		// an empty table.
		const u32 reg = (hash >> 5) & (words - 1);
		hw->mac.mta_shadow[reg] |= 1u << (hash & 31);
	}
	// Counts down from the last register to 0. The decrement sits in the test, so the unsigned
	// counter ends cleanly and a count of 0 writes nothing.
	for (u32 n = words; n-- > 0;)
		E1000_WRITE_REG(hw, MULTICAST_TABLE_REG(n), hw->mac.mta_shadow[n]);
	E1000_WRITE_FLUSH(hw);
}

void e1000_clear_vfta_generic(struct e1000_hw *hw)
{
	for (u32 n = 0; n < VLAN_FILTER_TABLE_WORDS; n++) {
		E1000_WRITE_REG(hw, VLAN_FILTER_TABLE_REG(n), 0);
		E1000_WRITE_FLUSH(hw);
	}
}

void e1000_write_vfta_generic(struct e1000_hw *hw, u32 offset, u32 value)
{
	E1000_WRITE_REG(hw, VLAN_FILTER_TABLE_REG(offset), value);
	E1000_WRITE_FLUSH(hw);
}

// The statistics registers clear when read, so reading each one and dropping the value resets it.
void e1000_clear_hw_cntrs_base_generic(struct e1000_hw *hw)
{
	static const u16 counters[] = {
		0x4000, 0x4008, 0x4010, 0x4014, 0x4018, 0x401c, 0x4020, 0x4028, 0x4030, 0x4038,
		0x4040, 0x4048, 0x404c, 0x4050, 0x4054, 0x4058, 0x4074, 0x4078, 0x407c, 0x4080,
		0x4088, 0x408c, 0x4090, 0x4094, 0x40a0, 0x40a4, 0x40a8, 0x40ac, 0x40b0, 0x40c0,
		0x40c4, 0x40c8, 0x40cc, 0x40d0, 0x40d4, 0x40f0, 0x40f4,
	};
	for (u16 reg : counters)
		(void)E1000_READ_REG(hw, reg);
}

/* Bus */

s32 e1000_get_bus_info_pci_generic(struct e1000_hw *hw)
{
	// The speed code has a meaning only in PCI-X mode, where 0 stands for 66 MHz; in plain PCI a
	// single bit chooses between 66 and 33 MHz.
	const u32 status = E1000_READ_REG(hw, DEV_STATUS);
	struct e1000_bus_info *bus = &hw->bus;
	if (status & DEV_STATUS_PCIX_MODE) {
		bus->type = e1000_bus_type_pcix;
		switch (status & DEV_STATUS_PCIX_SPEED) {
		case 0:
			bus->speed = e1000_bus_speed_66;
			break;
		case DEV_STATUS_PCIX_SPEED_100:
			bus->speed = e1000_bus_speed_100;
			break;
		case DEV_STATUS_PCIX_SPEED_133:
			bus->speed = e1000_bus_speed_133;
			break;
		default:
			bus->speed = e1000_bus_speed_reserved;
			break;
		}
	} else {
		bus->type = e1000_bus_type_pci;
		bus->speed = (status & DEV_STATUS_PCI66) ? e1000_bus_speed_66 : e1000_bus_speed_33;
	}
	bus->width = (status & DEV_STATUS_BUS64) ? e1000_bus_width_64 : e1000_bus_width_32;
	hw->mac.ops.set_lan_id(hw);
	return E1000_SUCCESS;
}

// A failed capability read is not an error: speed and width become unknown, the function number is
// still set, and the call returns success.
s32 e1000_get_bus_info_pcie_generic(struct e1000_hw *hw)
{
	constexpr u32 PCIE_LINK_STATUS = 0x12;
	struct e1000_bus_info *bus = &hw->bus;
	bus->type = e1000_bus_type_pci_express;
	u16 link = 0;
	if (e1000_read_pcie_cap_reg(hw, PCIE_LINK_STATUS, &link) != E1000_SUCCESS) {
		bus->speed = e1000_bus_speed_unknown;
		bus->width = e1000_bus_width_unknown;
	} else {
		// The low four bits are the link speed and the next six the lane count: 0x1041 is speed
		// code 1 (2500) with width 4.
		switch (link & 0xf) {
		case 1:
			bus->speed = e1000_bus_speed_2500;
			break;
		case 2:
			bus->speed = e1000_bus_speed_5000;
			break;
		default:
			bus->speed = e1000_bus_speed_unknown;
			break;
		}
		bus->width = static_cast<enum e1000_bus_width>((link >> 4) & 0x3f);
	}
	hw->mac.ops.set_lan_id(hw);
	return E1000_SUCCESS;
}

void e1000_set_lan_id_multi_port_pcie(struct e1000_hw *hw)
{
	hw->bus.func = u16((E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_FUNC_MASK) >> DEV_STATUS_FUNC_SHIFT);
}

void e1000_set_lan_id_multi_port_pci(struct e1000_hw *hw)
{
	constexpr u32 PCI_HEADER_TYPE_REGISTER = 0x0e;
	constexpr u16 PCI_HEADER_TYPE_MULTIFUNC = 0x80;
	u16 header = 0;
	// header starts at 0, so a read that stores nothing ends as a single-function device. The
	// multifunction flag is bit 7 of the header type, in the low byte of this word.
	e1000_read_pci_cfg(hw, PCI_HEADER_TYPE_REGISTER, &header);
	if (header & PCI_HEADER_TYPE_MULTIFUNC)
		e1000_set_lan_id_multi_port_pcie(hw);
	else
		hw->bus.func = 0;
}

void e1000_set_lan_id_single_port(struct e1000_hw *hw)
{
	hw->bus.func = 0;
}

void e1000_pcix_mmrbc_workaround_generic(struct e1000_hw *hw)
{
	constexpr u32 PCIX_COMMAND_REGISTER = 0xe6;
	constexpr u32 PCIX_STATUS_REGISTER_HI = 0xea;
	if (hw->bus.type != e1000_bus_type_pcix)
		return;
	u16 cmd = 0, status = 0;
	e1000_read_pci_cfg(hw, PCIX_COMMAND_REGISTER, &cmd);
	e1000_read_pci_cfg(hw, PCIX_STATUS_REGISTER_HI, &status);
	// The field codes are 0 to 3 for 512 to 4096 bytes. Code 3 is capped to 2, so 2048 is the most
	// this function lets stand.
	u16 max_rbc = u16((status >> 5) & 3);
	if (max_rbc == 3)
		max_rbc = 2;
	const u16 cmd_mmrbc = u16((cmd >> 2) & 3);
	// The setting is only ever lowered. With cmd = 0x000e and a limit of 2, the field value 3
	// becomes 2 and cmd becomes 0x000a.
	if (cmd_mmrbc > max_rbc) {
		cmd = u16((cmd & ~0x000c) | (max_rbc << 2));
		e1000_write_pci_cfg(hw, PCIX_COMMAND_REGISTER, &cmd);
	}
}

// A mask of 0 leaves the register alone, it does not clear the bits. Otherwise the whole no-snoop
// field is replaced; the mask is ORed in as given, so it must lie within that field.
void e1000_set_pcie_no_snoop_generic(struct e1000_hw *hw, u32 no_snoop)
{
	if (hw->bus.type != e1000_bus_type_pci_express || no_snoop == 0)
		return;
	const u32 v = E1000_READ_REG(hw, PCIE_CTRL);
	E1000_WRITE_REG(hw, PCIE_CTRL, (v & ~PCIE_CTRL_NO_SNOOP) | no_snoop);
}

s32 e1000_disable_pcie_master_generic(struct e1000_hw *hw)
{
	if (hw->bus.type != e1000_bus_type_pci_express)
		return E1000_SUCCESS;
	// Requests that already started may still be running, so the enable status is polled every 100
	// microseconds. If it does not drop in time the caller learns that requests are pending; the
	// disable bit stays set.
	E1000_WRITE_REG(hw, DEV_CTRL, E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_GIO_MASTER_DISABLE);
	for (unsigned i = 0; i < MASTER_DISABLE_TIMEOUT; i++) {
		if (!(E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_GIO_MASTER_ENABLE))
			return E1000_SUCCESS;
		usec_delay(100);
	}
	return E1000_ERR_MASTER_PENDING;
}

/* Flow control */

s32 e1000_set_default_fc_generic(struct e1000_hw *hw)
{
	u16 offset = NVM_INIT_CONTROL2_REG;
	// On i350 the other functions have their own NVM block: function 1 adds 0x80 to the word
	// offset, function 2 adds 0xc0.
	if (hw->mac.type == e1000_i350 && hw->bus.func != 0)
		offset = u16(0x40 + 0x40 * hw->bus.func + NVM_INIT_CONTROL2_REG);
	u16 word;
	const s32 ret = hw->nvm.ops.read(hw, offset, 1, &word);
	if (ret != E1000_SUCCESS)
		return ret;
	if ((word & NVM_WORD0F_PAUSE_MASK) == 0)
		hw->fc.requested_mode = e1000_fc_none;
	else if ((word & NVM_WORD0F_PAUSE_MASK) == NVM_WORD0F_ASM_DIR)
		hw->fc.requested_mode = e1000_fc_tx_pause;
	else
		hw->fc.requested_mode = e1000_fc_full;
	return E1000_SUCCESS;
}

// Thresholds matter only when this side sends pause frames. In the other modes both registers are
// written as 0, which also removes values from an earlier mode.
s32 e1000_set_fc_watermarks_generic(struct e1000_hw *hw)
{
	u32 low = 0, high = 0;
	if (hw->fc.current_mode == e1000_fc_tx_pause || hw->fc.current_mode == e1000_fc_full) {
		low = hw->fc.low_water;
		if (hw->fc.send_xon)
			low |= FC_RX_THRESH_LOW_XONE;
		high = hw->fc.high_water;
	}
	E1000_WRITE_REG(hw, FC_RX_THRESH_LOW, low);
	E1000_WRITE_REG(hw, FC_RX_THRESH_HIGH, high);
	return E1000_SUCCESS;
}

// Fixes the flow-control mode, brings up the medium, then programs the pause-frame registers. A
// blocked PHY reset returns success with nothing changed, so a link kept alive by firmware is not
// disturbed.
s32 e1000_setup_link_generic(struct e1000_hw *hw)
{
	if (hw->phy.ops.check_reset_block != nullptr && hw->phy.ops.check_reset_block(hw) != 0)
		return E1000_SUCCESS;
	// The NVM default is stored in requested_mode itself, so later calls find a real mode there
	// and do not read the NVM again.
	if (hw->fc.requested_mode == e1000_fc_default) {
		const s32 ret = e1000_set_default_fc_generic(hw);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	// A starting value only; e1000_config_fc_after_link_up_generic replaces it once negotiation
	// has a result.
	hw->fc.current_mode = hw->fc.requested_mode;
	const s32 ret = hw->mac.ops.setup_physical_interface(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	E1000_WRITE_REG(hw, FC_TYPE, FC_ETHERTYPE);
	E1000_WRITE_REG(hw, FC_ADDR_HIGH, FC_ADDR_HIGH_VALUE);
	E1000_WRITE_REG(hw, FC_ADDR_LOW, FC_ADDR_LOW_VALUE);
	E1000_WRITE_REG(hw, FC_TX_TIMER, hw->fc.pause_time);
	return e1000_set_fc_watermarks_generic(hw);
}

namespace {

/* The transmit configuration word of a flow-control mode; false for a bad mode. */
bool txcw_of(enum e1000_fc_mode mode, u32 *txcw)
{
	// Receive-only pause cannot be advertised by itself, so it is sent as full. resolve_fc later
	// uses the requested mode to bring the result back down to receive-only.
	switch (mode) {
	case e1000_fc_none:
		*txcw = TXCW_ANE | TXCW_FD;
		return true;
	case e1000_fc_rx_pause:
	case e1000_fc_full:
		*txcw = TXCW_ANE | TXCW_FD | TXCW_PAUSE | TXCW_ASM_DIR;
		return true;
	case e1000_fc_tx_pause:
		*txcw = TXCW_ANE | TXCW_FD | TXCW_ASM_DIR;
		return true;
	default:
		return false;
	}
}

} // namespace

s32 e1000_commit_fc_settings_generic(struct e1000_hw *hw)
{
	u32 txcw;
	if (!txcw_of(hw->fc.current_mode, &txcw))
		return E1000_ERR_CONFIG;
	E1000_WRITE_REG(hw, TX_CONFIG_WORD, txcw);
	// Kept because forcing the link drops TXCW_ANE from the register; the link checks write this
	// copy back when the partner starts to negotiate.
	hw->mac.txcw = txcw;
	return E1000_SUCCESS;
}

s32 e1000_force_mac_fc_generic(struct e1000_hw *hw)
{
	// Both enables are cleared first, so a mode only has to add what it needs. A bad mode returns
	// before the write and leaves the register as it was.
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL) & ~(DEV_CTRL_RFCE | DEV_CTRL_TFCE);
	switch (hw->fc.current_mode) {
	case e1000_fc_none:
		break;
	case e1000_fc_rx_pause:
		ctrl |= DEV_CTRL_RFCE;
		break;
	case e1000_fc_tx_pause:
		ctrl |= DEV_CTRL_TFCE;
		break;
	case e1000_fc_full:
		ctrl |= DEV_CTRL_RFCE | DEV_CTRL_TFCE;
		break;
	default:
		return E1000_ERR_CONFIG;
	}
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	return E1000_SUCCESS;
}

namespace ovx::e1000 {

// Works on PHY and PCS registers alike, since the caller passes the bit masks. Both sides with the
// symmetric bit get full, or receive-only if full was not requested. The asymmetric bit alone here
// against both bits at the partner gives transmit pause; both bits here against the asymmetric bit
// alone gives receive pause. Other pairs get none.
enum e1000_fc_mode resolve_fc(u32 local, u32 partner, u32 pause_bit, u32 asm_bit, enum e1000_fc_mode requested)
{
	const bool lp = local & pause_bit, la = local & asm_bit;
	const bool pp = partner & pause_bit, pa = partner & asm_bit;
	if (lp && pp)
		return requested == e1000_fc_full ? e1000_fc_full : e1000_fc_rx_pause;
	if (!lp && la && pp && pa)
		return e1000_fc_tx_pause;
	if (lp && la && !pp && pa)
		return e1000_fc_rx_pause;
	return e1000_fc_none;
}

} // namespace ovx::e1000

using ovx::e1000::resolve_fc;

// Applies the current mode where the MAC has to be told, then replaces it with the negotiated one
// for copper and internal serdes with autonegotiation. Negotiation that is not complete returns
// success and keeps the mode in force.
s32 e1000_config_fc_after_link_up_generic(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	const enum e1000_media_type media = hw->phy.media_type;
	const bool fiber = media == e1000_media_type_fiber || media == e1000_media_type_internal_serdes;
	s32 ret = E1000_SUCCESS;
	if (mac->autoneg_failed) {
		if (fiber)
			ret = e1000_force_mac_fc_generic(hw);
	} else if (media == e1000_media_type_copper) {
		ret = e1000_force_mac_fc_generic(hw);
	}
	if (ret != E1000_SUCCESS)
		return ret;

	if (media == e1000_media_type_copper && mac->autoneg) {
		u16 status, local, partner;
		// The status register has latched bits, so it is read twice and the second value is used.
		ret = hw->phy.ops.read_reg(hw, PHY_STATUS, &status);
		if (ret == E1000_SUCCESS)
			ret = hw->phy.ops.read_reg(hw, PHY_STATUS, &status);
		if (ret != E1000_SUCCESS)
			return ret;
		if (!(status & MII_SR_AUTONEG_COMPLETE))
			return E1000_SUCCESS;
		ret = hw->phy.ops.read_reg(hw, PHY_AUTONEG_ADV, &local);
		if (ret == E1000_SUCCESS)
			ret = hw->phy.ops.read_reg(hw, PHY_LP_ABILITY, &partner);
		if (ret != E1000_SUCCESS)
			return ret;
		hw->fc.current_mode = resolve_fc(local, partner, NWAY_AR_PAUSE, NWAY_AR_ASM_DIR,
						       hw->fc.requested_mode);
		u16 speed, duplex;
		ret = mac->ops.get_link_up_info(hw, &speed, &duplex);
		if (ret != E1000_SUCCESS)
			return ret;
		// Pause frames exist only on full-duplex links, so half duplex overrides what was
		// negotiated.
		if (duplex == HALF_DUPLEX)
			hw->fc.current_mode = e1000_fc_none;
		return e1000_force_mac_fc_generic(hw);
	}

	if (media == e1000_media_type_internal_serdes && mac->autoneg) {
		if (!(E1000_READ_REG(hw, PCS_LINK_STATUS) & PCS_LINK_STATUS_AN_COMPLETE))
			return E1000_SUCCESS;
		const u32 local = E1000_READ_REG(hw, PCS_AN_ADV);
		const u32 partner = E1000_READ_REG(hw, PCS_LP_ABILITY);
		hw->fc.current_mode =
			resolve_fc(local, partner, PCS_PAUSE, PCS_ASM_DIR, hw->fc.requested_mode);
		// The MAC must take the resolved mode from DEV_CTRL instead of its own result, so the
		// force bit is set before the mode is written.
		E1000_WRITE_REG(hw, PCS_LINK_CTRL, E1000_READ_REG(hw, PCS_LINK_CTRL) | PCS_LINK_CTRL_FORCE_FC);
		return e1000_force_mac_fc_generic(hw);
	}
	return E1000_SUCCESS;
}

/* Link */

s32 e1000_check_for_copper_link_generic(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	// get_link_status means that the link state is open. It is cleared only after a link was seen,
	// so calls without a link keep asking the PHY and later calls return early.
	if (!mac->get_link_status)
		return E1000_SUCCESS;
	bool link = false;
	s32 ret = e1000_phy_has_link_generic(hw, 1, 0, &link);
	if (ret != E1000_SUCCESS)
		return ret;
	if (!link)
		return E1000_SUCCESS;
	mac->get_link_status = false;
	e1000_check_downshift_generic(hw);
	// With forced speed there is nothing to resolve. The caller gets E1000_ERR_CONFIG although the
	// link is up and get_link_status is already cleared.
	if (!mac->autoneg)
		return E1000_ERR_CONFIG;
	mac->ops.config_collision_dist(hw);
	return e1000_config_fc_after_link_up_generic(hw);
}

namespace {

/* The second sighting of a silent partner forces the link up at full duplex. */
s32 force_link_after_failed_autoneg(struct e1000_hw *hw, u32 ctrl)
{
	// Callers come here only with autoneg_failed set, so the flow-control call at the end forces
	// the current mode instead of looking for a negotiated one.
	E1000_WRITE_REG(hw, TX_CONFIG_WORD, hw->mac.txcw & ~TXCW_ANE);
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl | DEV_CTRL_SLU | DEV_CTRL_FD);
	return e1000_config_fc_after_link_up_generic(hw);
}

/* Synchronised without invalid symbols, on a fresh read after 10 microseconds. */
bool serdes_synchronised(struct e1000_hw *hw)
{
	usec_delay(10);
	const u32 rxcw = E1000_READ_REG(hw, RX_CONFIG_WORD);
	return (rxcw & RXCW_SYNCH) && !(rxcw & RXCW_IV);
}

} // namespace

s32 e1000_check_for_fiber_link_generic(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	const u32 status = E1000_READ_REG(hw, DEV_STATUS);
	const u32 rxcw = E1000_READ_REG(hw, RX_CONFIG_WORD);
	// No link and no configuration words from the partner. The first time only sets
	// autoneg_failed, which gives negotiation until the next call; the second time forces the
	// link.
	if ((ctrl & DEV_CTRL_SWDPIN1) && !(status & DEV_STATUS_LU) && !(rxcw & RXCW_C)) {
		if (!mac->autoneg_failed) {
			mac->autoneg_failed = true;
			return E1000_SUCCESS;
		}
		return force_link_after_failed_autoneg(hw, ctrl);
	}
	// The link was forced but the partner now sends configuration words, so autonegotiation is
	// turned on again with the saved word and the forced link-up is removed.
	if ((ctrl & DEV_CTRL_SLU) && (rxcw & RXCW_C)) {
		E1000_WRITE_REG(hw, TX_CONFIG_WORD, mac->txcw);
		E1000_WRITE_REG(hw, DEV_CTRL, ctrl & ~DEV_CTRL_SLU);
		mac->serdes_has_link = true;
	}
	return E1000_SUCCESS;
}

s32 e1000_check_for_serdes_link_generic(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	const u32 status = E1000_READ_REG(hw, DEV_STATUS);
	const u32 rxcw = E1000_READ_REG(hw, RX_CONFIG_WORD);
	// Like the fiber check, but without the SWDPIN1 condition.
	if (!(status & DEV_STATUS_LU) && !(rxcw & RXCW_C)) {
		if (!mac->autoneg_failed) {
			mac->autoneg_failed = true;
			return E1000_SUCCESS;
		}
		return force_link_after_failed_autoneg(hw, ctrl);
	}
	if ((ctrl & DEV_CTRL_SLU) && (rxcw & RXCW_C)) {
		E1000_WRITE_REG(hw, TX_CONFIG_WORD, mac->txcw);
		E1000_WRITE_REG(hw, DEV_CTRL, ctrl & ~DEV_CTRL_SLU);
		mac->serdes_has_link = true;
	} else if (!(E1000_READ_REG(hw, TX_CONFIG_WORD) & TXCW_ANE)) {
		usec_delay(10);
		const u32 again = E1000_READ_REG(hw, RX_CONFIG_WORD);
		// Forced link: losing synchronisation means no link, clean synchronisation means link.
		// Synchronised with invalid symbols leaves the earlier answer unchanged.
		if (again & RXCW_SYNCH) {
			if (!(again & RXCW_IV))
				mac->serdes_has_link = true;
		} else {
			mac->serdes_has_link = false;
		}
	}
	// Read again because the branch above may just have restored autonegotiation. In that case
	// serdes_has_link is decided anew here from link-up and a clean receive state.
	if (E1000_READ_REG(hw, TX_CONFIG_WORD) & TXCW_ANE) {
		if (E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_LU)
			mac->serdes_has_link = serdes_synchronised(hw);
		else
			mac->serdes_has_link = false;
	}
	return E1000_SUCCESS;
}

s32 e1000_poll_fiber_serdes_link_generic(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	for (unsigned i = 0; i < FIBER_LINK_UP_LIMIT; i++) {
		msec_delay(10);
		if (E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_LU) {
			mac->autoneg_failed = false;
			return E1000_SUCCESS;
		}
	}
	// Set by hand so that check_for_link skips its first-sighting step and can force the link in
	// this one call. It is cleared again only if that call succeeds.
	mac->autoneg_failed = true;
	const s32 ret = mac->ops.check_for_link(hw);
	if (ret == E1000_SUCCESS)
		mac->autoneg_failed = false;
	return ret;
}

s32 e1000_setup_fiber_serdes_link_generic(struct e1000_hw *hw)
{
	// The value without link reset is only prepared here. It is written after the transmit
	// configuration word, so the link leaves reset with the right abilities to advertise.
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL) & ~DEV_CTRL_LRST;
	hw->mac.ops.config_collision_dist(hw);
	const s32 ret = e1000_commit_fc_settings_generic(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	E1000_WRITE_FLUSH(hw);
	msec_delay(1);
	// Fiber without SWDPIN1 is not polled; setup succeeds and the link is left to a later check.
	if (hw->phy.media_type == e1000_media_type_internal_serdes ||
	    (E1000_READ_REG(hw, DEV_CTRL) & DEV_CTRL_SWDPIN1))
		return e1000_poll_fiber_serdes_link_generic(hw);
	return E1000_SUCCESS;
}

s32 e1000_get_speed_and_duplex_copper_generic(struct e1000_hw *hw, u16 *speed, u16 *duplex)
{
	const u32 status = E1000_READ_REG(hw, DEV_STATUS);
	*speed = (status & DEV_STATUS_SPEED_1000) ? SPEED_1000
		 : (status & DEV_STATUS_SPEED_100) ? SPEED_100
						   : SPEED_10;
	*duplex = (status & DEV_STATUS_FD) ? FULL_DUPLEX : HALF_DUPLEX;
	return E1000_SUCCESS;
}

s32 e1000_get_speed_and_duplex_fiber_serdes_generic(struct e1000_hw *, u16 *speed, u16 *duplex)
{
	*speed = SPEED_1000;
	*duplex = FULL_DUPLEX;
	return E1000_SUCCESS;
}

void e1000_config_collision_dist_generic(struct e1000_hw *hw)
{
	u32 tctl = E1000_READ_REG(hw, TX_CTRL) & ~TX_CTRL_COLD;
	tctl |= E1000_COLLISION_DISTANCE << TX_CTRL_COLD_SHIFT;
	E1000_WRITE_REG(hw, TX_CTRL, tctl);
	E1000_WRITE_FLUSH(hw);
}

s32 e1000_validate_mdi_setting_generic(struct e1000_hw *hw)
{
	// MDI settings 0 and 3 are refused when autonegotiation is off. The value is changed to 1
	// along with the error, so a second call passes.
	if (!hw->mac.autoneg && (hw->phy.mdix == 0 || hw->phy.mdix == 3)) {
		hw->phy.mdix = 1;
		return E1000_ERR_CONFIG;
	}
	return E1000_SUCCESS;
}

s32 e1000_validate_mdi_setting_crossover_generic(struct e1000_hw *)
{
	return E1000_SUCCESS;
}

/* LEDs */

s32 e1000_valid_led_default_generic(struct e1000_hw *hw, u16 *data)
{
	const s32 ret = hw->nvm.ops.read(hw, NVM_ID_LED_SETTINGS, 1, data);
	if (ret != E1000_SUCCESS)
		return ret;
	// 0 and 0xffff are what an unprogrammed word reads as, so the default takes their place.
	if (*data == 0 || *data == 0xffff)
		*data = ID_LED_DEFAULT;
	return E1000_SUCCESS;
}

// Prepares three LED register values: the current one for cleanup, mode1 for the off state and
// mode2 for the on state. The other LED functions for copper write these values, so this must run
// before them.
s32 e1000_id_led_init_generic(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	u16 word;
	const s32 ret = hw->nvm.ops.valid_led_default(hw, &word);
	if (ret != E1000_SUCCESS)
		return ret;
	mac->ledctl_default = E1000_READ_REG(hw, LED_CTRL);
	mac->ledctl_mode1 = mac->ledctl_default;
	mac->ledctl_mode2 = mac->ledctl_default;
	for (unsigned i = 0; i < 4; i++) {
		// Each LED has four bits in the word and eight in the register. A value of 6 for LED 0
		// puts ON into the low byte of mode1 and OFF into that of mode2; a value of 1 leaves both
		// at the register default.
		const u16 v = (word >> (4 * i)) & 0xf;
		const unsigned shift = 8 * i;
		auto put = [shift](u32 *reg, u32 mode) { *reg = (*reg & ~(0xffu << shift)) | mode << shift; };
		if (v >= 4 && v <= 6)
			put(&mac->ledctl_mode1, LEDCTL_MODE_LED_ON);
		else if (v >= 7 && v <= 9)
			put(&mac->ledctl_mode1, LEDCTL_MODE_LED_OFF);
		if (v == 2 || v == 5 || v == 8)
			put(&mac->ledctl_mode2, LEDCTL_MODE_LED_ON);
		else if (v == 3 || v == 6 || v == 9)
			put(&mac->ledctl_mode2, LEDCTL_MODE_LED_OFF);
	}
	return E1000_SUCCESS;
}

s32 e1000_setup_led_generic(struct e1000_hw *hw)
{
	// Refuses to run when the MAC has installed another setup_led, as the generic register layout
	// need not fit it.
	if (hw->mac.ops.setup_led != e1000_setup_led_generic)
		return E1000_ERR_CONFIG;
	if (hw->phy.media_type == e1000_media_type_fiber) {
		const u32 ledctl = E1000_READ_REG(hw, LED_CTRL);
		// Saved at this moment so that e1000_cleanup_led_generic puts back what was there before
		// the LED was taken over.
		hw->mac.ledctl_default = ledctl;
		E1000_WRITE_REG(hw, LED_CTRL,
				(ledctl & ~(LEDCTL_MODE_MASK | LEDCTL_IVRT | LEDCTL_BLINK)) | LEDCTL_MODE_LED_OFF);
	} else if (hw->phy.media_type == e1000_media_type_copper) {
		E1000_WRITE_REG(hw, LED_CTRL, hw->mac.ledctl_mode1);
	}
	return E1000_SUCCESS;
}

s32 e1000_cleanup_led_generic(struct e1000_hw *hw)
{
	E1000_WRITE_REG(hw, LED_CTRL, hw->mac.ledctl_default);
	return E1000_SUCCESS;
}

s32 e1000_blink_led_generic(struct e1000_hw *hw)
{
	u32 blink;
	if (hw->phy.media_type == e1000_media_type_fiber) {
		blink = LEDCTL_BLINK | LEDCTL_MODE_LED_ON;
	} else {
		blink = hw->mac.ledctl_mode2;
		for (unsigned i = 0; i < 32; i += 8) {
			const u32 mode = (hw->mac.ledctl_mode2 >> i) & LEDCTL_MODE_MASK;
			const bool inverted = (hw->mac.ledctl_default >> i) & LEDCTL_IVRT;
			// Only LEDs that would be lit get the blink bit: ON without inversion, or OFF with it.
			// The others keep their mode2 byte.
			if ((!inverted && mode == LEDCTL_MODE_LED_ON) || (inverted && mode == LEDCTL_MODE_LED_OFF)) {
				blink &= ~(LEDCTL_MODE_MASK << i);
				blink |= (LEDCTL_BLINK | LEDCTL_MODE_LED_ON) << i;
			}
		}
	}
	E1000_WRITE_REG(hw, LED_CTRL, blink);
	return E1000_SUCCESS;
}

s32 e1000_led_on_generic(struct e1000_hw *hw)
{
	if (hw->phy.media_type == e1000_media_type_fiber) {
		u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
		// On fiber the LED hangs on software pin 0 and is lit when the pin is low;
		// e1000_led_off_generic drives it high. SWDPIO0 makes the pin an output in both cases.
		ctrl &= ~DEV_CTRL_SWDPIN0;
		ctrl |= DEV_CTRL_SWDPIO0;
		E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	} else if (hw->phy.media_type == e1000_media_type_copper) {
		E1000_WRITE_REG(hw, LED_CTRL, hw->mac.ledctl_mode2);
	}
	return E1000_SUCCESS;
}

s32 e1000_led_off_generic(struct e1000_hw *hw)
{
	if (hw->phy.media_type == e1000_media_type_fiber) {
		E1000_WRITE_REG(hw, DEV_CTRL, E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_SWDPIN0 | DEV_CTRL_SWDPIO0);
	} else if (hw->phy.media_type == e1000_media_type_copper) {
		E1000_WRITE_REG(hw, LED_CTRL, hw->mac.ledctl_mode1);
	}
	return E1000_SUCCESS;
}

/* Semaphore and utilities */

s32 e1000_get_hw_semaphore_generic(struct e1000_hw *hw)
{
	// The number of tries grows with the NVM size, and the added one makes sure of at least one
	// try when the size is 0.
	const s32 timeout = s32(hw->nvm.word_size) + 1;
	s32 i = 0;
	/* The software semaphore first: SMBI reads clear when it was free. */
	for (; i < timeout; i++) {
		if (!(E1000_READ_REG(hw, SW_SEMAPHORE) & SW_SEMAPHORE_SMBI))
			break;
		usec_delay(50);
	}
	if (i == timeout)
		return E1000_ERR_NVM;
	/* Then the software/firmware bit: it sticks only when firmware does not hold it. */
	for (i = 0; i < timeout; i++) {
		E1000_WRITE_REG(hw, SW_SEMAPHORE, E1000_READ_REG(hw, SW_SEMAPHORE) | SW_SEMAPHORE_SWESMBI);
		if (E1000_READ_REG(hw, SW_SEMAPHORE) & SW_SEMAPHORE_SWESMBI)
			return E1000_SUCCESS;
		usec_delay(50);
	}
	// SMBI is already held here, so both bits are given back before the error. The first loop has
	// nothing to give back when it runs out.
	e1000_put_hw_semaphore_generic(hw);
	return E1000_ERR_NVM;
}

void e1000_put_hw_semaphore_generic(struct e1000_hw *hw)
{
	E1000_WRITE_REG(hw, SW_SEMAPHORE,
			E1000_READ_REG(hw, SW_SEMAPHORE) & ~(SW_SEMAPHORE_SMBI | SW_SEMAPHORE_SWESMBI));
}

s32 e1000_get_auto_rd_done_generic(struct e1000_hw *hw)
{
	for (unsigned i = 0; i < AUTO_READ_DONE_TIMEOUT; i++) {
		if (E1000_READ_REG(hw, NVM_CTRL) & NVM_CTRL_AUTO_RD)
			return E1000_SUCCESS;
		msec_delay(1);
	}
	return E1000_ERR_RESET;
}

// Returns to the starting values with throttling off. It does nothing while adaptive_ifs is false,
// so limits set by other code are kept.
void e1000_reset_adaptive_generic(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	if (!mac->adaptive_ifs)
		return;
	mac->current_ifs_val = 0;
	mac->ifs_min_val = IFS_MIN;
	mac->ifs_max_val = IFS_MAX;
	mac->ifs_step_size = IFS_STEP;
	mac->ifs_ratio = IFS_RATIO;
	mac->in_ifs_mode = false;
	E1000_WRITE_REG(hw, ADAPTIVE_IFS_THROTTLE, 0);
}

void e1000_update_adaptive_generic(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	if (!mac->adaptive_ifs)
		return;
	// Collisions are weighed against packets sent: with a ratio of 4, 300 collisions in 1000
	// packets give 1200 > 1000 and the gap grows. The 64-bit product cannot wrap for large counts.
	if (u64(mac->collision_delta) * mac->ifs_ratio > mac->tx_packet_delta) {
		if (mac->tx_packet_delta > MIN_NUM_XMITS) {
			mac->in_ifs_mode = true;
			if (mac->current_ifs_val < mac->ifs_max_val) {
				// The first step goes from 0 straight to the minimum, later ones add the step
				// size.
				mac->current_ifs_val = mac->current_ifs_val == 0
							       ? mac->ifs_min_val
							       : u16(mac->current_ifs_val + mac->ifs_step_size);
				E1000_WRITE_REG(hw, ADAPTIVE_IFS_THROTTLE, mac->current_ifs_val);
			}
		}
	} else if (mac->in_ifs_mode && mac->tx_packet_delta <= MIN_NUM_XMITS) {
		mac->current_ifs_val = 0;
		mac->in_ifs_mode = false;
		E1000_WRITE_REG(hw, ADAPTIVE_IFS_THROTTLE, 0);
	}
}

s32 e1000_write_8bit_ctrl_reg_generic(struct e1000_hw *hw, u32 reg, u32 offset, u8 data)
{
	// Address and data go out in one write; the done bit is then polled every 5 microseconds. A
	// timeout returns E1000_ERR_PHY, and the write may still be in progress then.
	E1000_WRITE_REG(hw, reg, (offset << CTRL_8BIT_ADDR_SHIFT) | data);
	for (unsigned i = 0; i < CTRL_8BIT_TIMEOUT; i++) {
		usec_delay(5);
		if (E1000_READ_REG(hw, reg) & CTRL_8BIT_DONE)
			return E1000_SUCCESS;
	}
	return E1000_ERR_PHY;
}
