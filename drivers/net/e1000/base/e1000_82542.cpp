/* The 82542: set-up, reset with its revision 2 quirks, initialisation and link. */
#include "e1000_82542.h"

#include <string.h>

#include "e1000_82540.h"
#include "e1000_api.h"
#include "e1000_nvm.h"

namespace {

/* PCI command-word bit: memory-write-invalidate enabled by the system. */
constexpr u16 PCI_COMMAND_MWI = 0x0010;
constexpr u8 REVISION_2 = 2;

/* Statistics the 82542 keeps beyond the generic base set, cleared by reading. */
constexpr u16 extra_counters[] = {0x405c, 0x4060, 0x4064, 0x4068, 0x406c, 0x4070,
				  0x40d8, 0x40dc, 0x40e0, 0x40e4, 0x40e8, 0x40ec};

struct translation {
	u32 reg, reg_82542;
};

/* Registers the 82542 holds at other offsets than its successors. */
constexpr translation translations[] = {
	{FC_RX_THRESH_LOW, 0x0168}, {FC_RX_THRESH_HIGH, 0x0160},
	{0x2800, 0x0110}, {0x2804, 0x0114}, {0x2808, 0x0118}, {0x2810, 0x0120}, {0x2818, 0x0128},
	{0x2820, 0x0108},
	{0x2900, 0x0138}, {0x2904, 0x013c}, {0x2908, 0x0140}, {0x2910, 0x0148}, {0x2918, 0x0150},
	{0x3410, 0x8010}, {0x3418, 0x8018},
	{0x3800, 0x0420}, {0x3804, 0x0424}, {0x3808, 0x0428}, {0x3810, 0x0430}, {0x3818, 0x0438},
	{0x3820, 0x0440},
	{MULTICAST_TABLE, 0x0200}, {RX_ADDR_LOW_BASE, 0x0040}, {VLAN_FILTER_TABLE, 0x0600},
};

bool revision_2(const struct e1000_hw *hw)
{
	return hw->revision_id == REVISION_2;
}

/* Revision 2 must not use memory-write-invalidate while the receiver or
 * the whole device is being reset; the system's setting comes back after. */
void restore_mwi(struct e1000_hw *hw)
{
	if (hw->bus.pci_cmd_word & PCI_COMMAND_MWI)
		e1000_pci_set_mwi(hw);
}

} // namespace

u32 e1000_translate_register_82542(u32 reg)
{
	for (const translation &t : translations)
		if (t.reg == reg)
			return t.reg_82542;
	return reg;
}

s32 e1000_init_phy_params_82542(struct e1000_hw *hw)
{
	hw->phy.type = e1000_phy_none;
	return E1000_SUCCESS;
}

void ovx::e1000::microwire_64_words(struct e1000_hw *hw)
{
	struct e1000_nvm_info *nvm = &hw->nvm;
	nvm->type = e1000_nvm_eeprom_microwire;
	nvm->address_bits = 6;
	nvm->word_size = 64;
	nvm->opcode_bits = 3;
	nvm->delay_usec = 50;
	nvm->ops.read = e1000_read_nvm_microwire;
	nvm->ops.write = e1000_write_nvm_microwire;
	nvm->ops.update = e1000_update_nvm_checksum_generic;
	nvm->ops.validate = e1000_validate_nvm_checksum_generic;
}

void ovx::e1000::reset_and_reload_8254x(struct e1000_hw *hw)
{
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl | DEV_CTRL_RST);
	e1000_reload_nvm(hw);
	msec_delay(2);
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	(void)E1000_READ_REG(hw, INT_CAUSE);
}

s32 e1000_init_nvm_params_82542(struct e1000_hw *hw)
{
	ovx::e1000::microwire_64_words(hw);
	hw->nvm.ops.release = e1000_stop_nvm;
	return E1000_SUCCESS;
}

s32 e1000_init_mac_params_82542(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	hw->phy.media_type = e1000_media_type_fiber;
	mac->mta_reg_count = 128;
	mac->rar_entry_count = 15;
	mac->ops.get_bus_info = e1000_get_bus_info_82542;
	mac->ops.set_lan_id = e1000_set_lan_id_multi_port_pci;
	mac->ops.reset_hw = e1000_reset_hw_82542;
	mac->ops.init_hw = e1000_init_hw_82542;
	mac->ops.setup_link = e1000_setup_link_82542;
	mac->ops.setup_physical_interface = e1000_setup_fiber_serdes_link_generic;
	mac->ops.check_for_link = e1000_check_for_fiber_link_generic;
	mac->ops.get_link_up_info = e1000_get_speed_and_duplex_fiber_serdes_generic;
	mac->ops.led_on = e1000_led_on_82542;
	mac->ops.led_off = e1000_led_off_82542;
	mac->ops.clear_hw_cntrs = e1000_clear_hw_cntrs_82542;
	mac->ops.clear_vfta = e1000_clear_vfta_generic;
	mac->ops.update_mc_addr_list = e1000_update_mc_addr_list_generic;
	mac->ops.write_vfta = e1000_write_vfta_generic;
	mac->ops.read_mac_addr = e1000_read_mac_addr_82542;
	mac->ops.rar_set = e1000_rar_set_82542;
	return E1000_SUCCESS;
}

void e1000_init_function_pointers_82542(struct e1000_hw *hw)
{
	hw->mac.ops.init_params = e1000_init_mac_params_82542;
	hw->nvm.ops.init_params = e1000_init_nvm_params_82542;
	hw->phy.ops.init_params = e1000_init_phy_params_82542;
}

s32 e1000_get_bus_info_82542(struct e1000_hw *hw)
{
	hw->bus.type = e1000_bus_type_pci;
	hw->bus.speed = e1000_bus_speed_unknown;
	hw->bus.width = e1000_bus_width_unknown;
	return E1000_SUCCESS;
}

s32 e1000_reset_hw_82542(struct e1000_hw *hw)
{
	if (revision_2(hw))
		e1000_pci_clear_mwi(hw);
	ovx::e1000::quiesce_8254x(hw);
	ovx::e1000::reset_and_reload_8254x(hw);
	if (revision_2(hw))
		restore_mwi(hw);
	return E1000_SUCCESS;
}

s32 e1000_init_hw_82542(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	E1000_WRITE_REG(hw, VLAN_ETHER_TYPE, 0);
	mac->ops.clear_vfta(hw);
	if (revision_2(hw)) {
		e1000_pci_clear_mwi(hw);
		E1000_WRITE_REG(hw, RX_CTRL, RX_CTRL_RST);
		E1000_WRITE_FLUSH(hw);
		msec_delay(5);
	}
	e1000_init_rx_addrs_generic(hw, mac->rar_entry_count);
	if (revision_2(hw)) {
		E1000_WRITE_REG(hw, RX_CTRL, 0);
		E1000_WRITE_FLUSH(hw);
		msec_delay(1);
		restore_mwi(hw);
	}
	for (u32 n = 0; n < mac->mta_reg_count; n++)
		E1000_WRITE_REG(hw, MULTICAST_TABLE_REG(n), 0);
	if (hw->dev_spec._82542.pci_priority)
		E1000_WRITE_REG(hw, DEV_CTRL, E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_PRIOR);
	const s32 ret = e1000_setup_link(hw);
	e1000_clear_hw_cntrs_82542(hw);
	return ret;
}

s32 e1000_setup_link_82542(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	s32 ret = e1000_set_default_fc_generic(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	/* The 82542 cannot send pause frames; with early transmit reporting it
	 * cannot honour them either. */
	u32 mode = u32(hw->fc.requested_mode) & ~u32(e1000_fc_tx_pause);
	if (mac->report_tx_early)
		mode &= ~u32(e1000_fc_rx_pause);
	hw->fc.requested_mode = e1000_fc_mode(mode);
	hw->fc.current_mode = hw->fc.requested_mode;
	ret = mac->ops.setup_physical_interface(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	E1000_WRITE_REG(hw, FC_ADDR_LOW, FC_ADDR_LOW_VALUE);
	E1000_WRITE_REG(hw, FC_ADDR_HIGH, FC_ADDR_HIGH_VALUE);
	E1000_WRITE_REG(hw, FC_TYPE, FC_ETHERTYPE);
	E1000_WRITE_REG(hw, FC_TX_TIMER, hw->fc.pause_time);
	return e1000_set_fc_watermarks_generic(hw);
}

s32 e1000_led_on_82542(struct e1000_hw *hw)
{
	E1000_WRITE_REG(hw, DEV_CTRL, E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_SWDPIN0 | DEV_CTRL_SWDPIO0);
	return E1000_SUCCESS;
}

s32 e1000_led_off_82542(struct e1000_hw *hw)
{
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	E1000_WRITE_REG(hw, DEV_CTRL, (ctrl & ~DEV_CTRL_SWDPIN0) | DEV_CTRL_SWDPIO0);
	return E1000_SUCCESS;
}

int e1000_rar_set_82542(struct e1000_hw *hw, u8 *addr, u32 index)
{
	const u32 low = u32(addr[0]) | u32(addr[1]) << 8 | u32(addr[2]) << 16 | u32(addr[3]) << 24;
	u32 high = u32(addr[4]) | u32(addr[5]) << 8;
	/* An all-zero address leaves the entry invalid. */
	if (low != 0 || high != 0)
		high |= RX_ADDR_HIGH_AV;
	E1000_WRITE_REG(hw, RX_ADDR_LOW_BASE + 8 * index, low);
	E1000_WRITE_REG(hw, RX_ADDR_HIGH_BASE + 8 * index, high);
	return E1000_SUCCESS;
}

s32 e1000_read_mac_addr_82542(struct e1000_hw *hw)
{
	for (u16 i = 0; i < 3; i++) {
		u16 word;
		const s32 ret = hw->nvm.ops.read(hw, i, 1, &word);
		if (ret != E1000_SUCCESS)
			return ret;
		hw->mac.perm_addr[2 * i] = u8(word);
		hw->mac.perm_addr[2 * i + 1] = u8(word >> 8);
	}
	memcpy(hw->mac.addr, hw->mac.perm_addr, sizeof(hw->mac.addr));
	return E1000_SUCCESS;
}

void e1000_clear_hw_cntrs_82542(struct e1000_hw *hw)
{
	e1000_clear_hw_cntrs_base_generic(hw);
	for (u16 reg : extra_counters)
		(void)E1000_READ_REG(hw, reg);
}
