/* The 82540/82545/82546 group: set-up, reset, initialisation and links. */
#include "e1000_82540.h"

#include "e1000_api.h"
#include "e1000_nvm.h"
#include "e1000_phy.h"

namespace {

constexpr u32 M88_PHY_ID = 0x01410c20;
constexpr u16 NVM_SERDES_AMPLITUDE = 0x0006;
constexpr u16 NVM_PHY_CLASS_WORD = 0x0007;
constexpr u16 NVM_PHY_CLASS_A = 0x8000;
// A word of all ones counts as not programmed: set-up then leaves the PHY register as it is
// instead of applying the word.
constexpr u16 NVM_WORD_NONE = 0xffff;
constexpr u32 M88E1000_SERDES_AMPLITUDE = 0x1a;
constexpr u16 M88E1000_SERDES_AMPLITUDE_MASK = 0x000f;
constexpr u16 M88E1000_PHY_VCO_REG_BIT8 = 0x0100;
constexpr u16 M88E1000_PHY_VCO_REG_BIT11 = 0x0800;
/* Set in the specific-control register of the gen2 parts at copper set-up. */
constexpr u16 M88E1000_PSCR_GEN2_BIT = 0x0008;

/* Statistics beyond the generic base set, cleared by reading them. */
constexpr u16 extra_counters[] = {0x05c, 0x060, 0x064, 0x068, 0x06c, 0x070, 0x0d8, 0x0dc, 0x0e0, 0x0e4, 0x0e8,
				  0x0ec, 0x004, 0x00c, 0x034, 0x03c, 0x0f8, 0x0fc, 0x0b4, 0x0b8, 0x0bc};

// The PHY initialiser accepts these five types and no others. A type missing from this list ends
// its initialisation with E1000_ERR_PHY, even when the PHY ID matches.
bool in_group(enum e1000_mac_type t)
{
	return t == e1000_82540 || t == e1000_82545 || t == e1000_82545_gen2 || t == e1000_82546 ||
	       t == e1000_82546_gen2;
}

// Selects the parts that are reset through DEV_CTRL_DUP and that get extra PHY writes before the
// link set-up.
bool gen2(enum e1000_mac_type t)
{
	return t == e1000_82545_gen2 || t == e1000_82546_gen2;
}

} // namespace

// Installs the address and the register operations first and probes the PHY ID last, so that the
// probe has them to work with. A failed probe returns its own status; a foreign ID or MAC type
// gives E1000_ERR_PHY.
s32 e1000_init_phy_params_82540(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	phy->addr = 1;
	phy->autoneg_mask = E1000_ALL_SPEED_DUPLEX;
	phy->reset_delay_us = 10000;
	phy->type = e1000_phy_m88;
	phy->ops.check_polarity = e1000_check_polarity_m88;
	phy->ops.commit = e1000_phy_sw_reset_generic;
	phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_m88;
	phy->ops.get_cable_length = e1000_get_cable_length_m88;
	phy->ops.get_cfg_done = e1000_get_cfg_done_generic;
	phy->ops.read_reg = e1000_read_phy_reg_m88;
	phy->ops.reset = e1000_phy_hw_reset_generic;
	phy->ops.write_reg = e1000_write_phy_reg_m88;
	phy->ops.get_info = e1000_get_phy_info_m88;
	phy->ops.power_up = e1000_power_up_phy_copper;
	phy->ops.power_down = e1000_power_down_phy_copper_82540;
	const s32 ret = e1000_get_phy_id(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	if (!in_group(hw->mac.type) || phy->id != M88_PHY_ID)
		return E1000_ERR_PHY;
	return E1000_SUCCESS;
}

// Describes the EEPROM from the control register alone, without reading the device, so it cannot
// fail. A Microwire size override wins over the detected size; other override values, the SPI ones
// included, fall through to detection.
s32 e1000_init_nvm_params_82540(struct e1000_hw *hw)
{
	struct e1000_nvm_info *nvm = &hw->nvm;
	const u32 eecd = E1000_READ_REG(hw, NVM_CTRL);
	nvm->type = e1000_nvm_eeprom_microwire;
	nvm->delay_usec = 50;
	nvm->opcode_bits = 3;
	bool large;
	switch (nvm->override) {
	case e1000_nvm_override_microwire_large:
		large = true;
		break;
	case e1000_nvm_override_microwire_small:
		large = false;
		break;
	default:
		large = (eecd & NVM_CTRL_SIZE) != 0;
		break;
	}
	// Address width and size have to agree: 6 bits reach 1 << 6 = 64 words and 8 bits reach 256.
	nvm->address_bits = large ? 8 : 6;
	nvm->word_size = large ? 256 : 64;
	nvm->ops.acquire = e1000_acquire_nvm_generic;
	nvm->ops.read = e1000_read_nvm_microwire;
	nvm->ops.release = e1000_release_nvm_generic;
	nvm->ops.update = e1000_update_nvm_checksum_generic;
	nvm->ops.valid_led_default = e1000_valid_led_default_generic;
	nvm->ops.validate = e1000_validate_nvm_checksum_generic;
	nvm->ops.write = e1000_write_nvm_microwire;
	return E1000_SUCCESS;
}

// Settles the media type from the device ID first, because the link operations assigned further
// down are picked by it. An ID not listed is taken as copper.
s32 e1000_init_mac_params_82540(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	switch (hw->device_id) {
	case 0x1011: /* 82545EM fiber */
	case 0x1012: /* 82546EB fiber */
	case 0x1027: /* 82545GM fiber */
	case 0x107a: /* 82546GB fiber */
		hw->phy.media_type = e1000_media_type_fiber;
		break;
	case 0x1028: /* 82545GM SerDes */
	case 0x107b: /* 82546GB SerDes */
		hw->phy.media_type = e1000_media_type_internal_serdes;
		break;
	default:
		hw->phy.media_type = e1000_media_type_copper;
		break;
	}
	// init_filters_and_link_8254x zeroes this many multicast table registers and passes the
	// receive address count on, so both must be set before the hardware is initialised.
	mac->mta_reg_count = 128;
	mac->rar_entry_count = 15;
	mac->ops.get_bus_info = e1000_get_bus_info_pci_generic;
	mac->ops.set_lan_id = e1000_set_lan_id_multi_port_pci;
	mac->ops.reset_hw = e1000_reset_hw_82540;
	mac->ops.init_hw = e1000_init_hw_82540;
	mac->ops.setup_link = e1000_setup_link_generic;
	const bool copper = hw->phy.media_type == e1000_media_type_copper;
	mac->ops.setup_physical_interface = copper ? e1000_setup_copper_link_82540
						   : e1000_setup_fiber_serdes_link_82540;
	// The default branch means internal SerDes, since the switch above yields just these three
	// media types.
	switch (hw->phy.media_type) {
	case e1000_media_type_copper:
		mac->ops.check_for_link = e1000_check_for_copper_link_generic;
		break;
	case e1000_media_type_fiber:
		mac->ops.check_for_link = e1000_check_for_fiber_link_generic;
		break;
	default:
		mac->ops.check_for_link = e1000_check_for_serdes_link_generic;
		break;
	}
	mac->ops.get_link_up_info = copper ? e1000_get_speed_and_duplex_copper_generic
					   : e1000_get_speed_and_duplex_fiber_serdes_generic;
	mac->ops.update_mc_addr_list = e1000_update_mc_addr_list_generic;
	mac->ops.write_vfta = e1000_write_vfta_generic;
	mac->ops.clear_vfta = e1000_clear_vfta_generic;
	mac->ops.read_mac_addr = e1000_read_mac_addr_82540;
	mac->ops.id_led_init = e1000_id_led_init_generic;
	mac->ops.setup_led = e1000_setup_led_generic;
	mac->ops.cleanup_led = e1000_cleanup_led_generic;
	mac->ops.led_on = e1000_led_on_generic;
	mac->ops.led_off = e1000_led_off_generic;
	mac->ops.clear_hw_cntrs = e1000_clear_hw_cntrs_82540;
	return E1000_SUCCESS;
}

// Hooks up the three initialisers. The operations they install in turn can be used only after they
// have run.
void e1000_init_function_pointers_82540(struct e1000_hw *hw)
{
	hw->mac.ops.init_params = e1000_init_mac_params_82540;
	hw->nvm.ops.init_params = e1000_init_nvm_params_82540;
	hw->phy.ops.init_params = e1000_init_phy_params_82540;
}

// Stops traffic, resets the MAC and leaves interrupts masked. Completion is not polled: a fixed
// delay covers it, so the result is always success.
s32 e1000_reset_hw_82540(struct e1000_hw *hw)
{
	ovx::e1000::quiesce_8254x(hw);
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	/* The gen2 parts take the reset through the duplicate of the control
	 * register. */
	if (gen2(hw->mac.type))
		E1000_WRITE_REG(hw, DEV_CTRL_DUP, ctrl | DEV_CTRL_RST);
	else
		E1000_WRITE_REG(hw, DEV_CTRL, ctrl | DEV_CTRL_RST);
	msec_delay(5); /* the EEPROM reloads */
	// This step accesses registers again and therefore has to come after the delay.
	ovx::e1000::finish_reset_8254x(hw);
	return E1000_SUCCESS;
}

// Clears the VLAN table, sets up filters and link, then clears the counters. A link failure is
// kept in ret while the remaining steps run, and is returned at the end.
s32 e1000_init_hw_82540(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	/* Without its LED settings the controller still works. */
	if (mac->ops.id_led_init != nullptr)
		(void)mac->ops.id_led_init(hw);
	// The same two types get the PCI-X read size workaround in init_filters_and_link_8254x.
	const bool first = mac->type == e1000_82540 || mac->type == e1000_82545;
	if (first)
		E1000_WRITE_REG(hw, VLAN_ETHER_TYPE, 0);
	mac->ops.clear_vfta(hw);
	const s32 ret = ovx::e1000::init_filters_and_link_8254x(hw);
	// Cleared after the link set-up, so that whatever was counted during it is thrown away.
	e1000_clear_hw_cntrs_82540(hw);
	if (hw->device_id == 0x1099 || hw->device_id == 0x10b5)
		E1000_WRITE_REG(hw, DEV_CTRL_EXT, E1000_READ_REG(hw, DEV_CTRL_EXT) | DEV_CTRL_EXT_RO_DIS);
	return ret;
}

// Prepares MAC and PHY, then hands over to the generic copper set-up. The first failure ends the
// sequence, and the steps after it do not run.
s32 e1000_setup_copper_link_82540(struct e1000_hw *hw)
{
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	ctrl |= DEV_CTRL_SLU;
	// Speed and duplex forced earlier would otherwise override what the PHY reports.
	ctrl &= ~(DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX);
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	if (hw->mac.type == e1000_82545_gen2) {
		/* A class A PHY wants its fixed settings; any failure of this
		 * step is a PHY failure. */
		u16 cls = 0;
		if (hw->nvm.ops.read(hw, NVM_PHY_CLASS_WORD, 1, &cls) != E1000_SUCCESS)
			return E1000_ERR_PHY;
		// All ones has to be ruled out separately, because 0xffff & 0x8000 is nonzero and would
		// pass as class A.
		if (cls != NVM_WORD_NONE && (cls & NVM_PHY_CLASS_A)) {
			// The page select has to come first: the general control write lands on whichever page
			// is selected.
			if (hw->phy.ops.write_reg(hw, M88E1000_PHY_PAGE_SELECT, 0x000b) != E1000_SUCCESS ||
			    hw->phy.ops.write_reg(hw, M88E1000_PHY_GEN_CONTROL, 0x8104) != E1000_SUCCESS)
				return E1000_ERR_PHY;
		}
	}
	// Both gen2 types get this bit, whereas the class A check above is for the 82545 gen2 alone.
	if (gen2(hw->mac.type)) {
		u16 v;
		s32 ret = hw->phy.ops.read_reg(hw, M88E1000_PHY_SPEC_CTRL, &v);
		if (ret != E1000_SUCCESS)
			return ret;
		ret = hw->phy.ops.write_reg(hw, M88E1000_PHY_SPEC_CTRL, v | M88E1000_PSCR_GEN2_BIT);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	const s32 ret = e1000_copper_link_setup_m88(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	return e1000_setup_copper_link_generic(hw);
}

// Older parts go straight to the generic set-up. On gen2 parts the PHY is adjusted first, and a
// failure there is returned before the link is touched.
s32 e1000_setup_fiber_serdes_link_82540(struct e1000_hw *hw)
{
	if (gen2(hw->mac.type)) {
		s32 ret;
		if (hw->phy.media_type == e1000_media_type_internal_serdes) {
			u16 amp = 0;
			if ((ret = hw->nvm.ops.read(hw, NVM_SERDES_AMPLITUDE, 1, &amp)) != E1000_SUCCESS)
				return ret;
			// Just the low four bits of the word reach the PHY: 0x1234 writes 0x0004.
			if (amp != NVM_WORD_NONE &&
			    (ret = hw->phy.ops.write_reg(hw, M88E1000_SERDES_AMPLITUDE,
							 amp & M88E1000_SERDES_AMPLITUDE_MASK)) != E1000_SUCCESS)
				return ret;
		}
		/* The VCO speed, with the page restored afterwards. */
		u16 page, v;
		// General control is a paged register: bit 8 is cleared on page 5 and bit 11 is set on
		// page 4. The chain runs strictly left to right and stops at the first failure with its
		// status in ret, so the order of the operands is the order of the accesses.
		if ((ret = hw->phy.ops.read_reg(hw, M88E1000_PHY_PAGE_SELECT, &page)) != E1000_SUCCESS ||
		    (ret = hw->phy.ops.write_reg(hw, M88E1000_PHY_PAGE_SELECT, 0x0005)) != E1000_SUCCESS ||
		    (ret = hw->phy.ops.read_reg(hw, M88E1000_PHY_GEN_CONTROL, &v)) != E1000_SUCCESS ||
		    (ret = hw->phy.ops.write_reg(hw, M88E1000_PHY_GEN_CONTROL, v & ~M88E1000_PHY_VCO_REG_BIT8)) !=
			    E1000_SUCCESS ||
		    (ret = hw->phy.ops.write_reg(hw, M88E1000_PHY_PAGE_SELECT, 0x0004)) != E1000_SUCCESS ||
		    (ret = hw->phy.ops.read_reg(hw, M88E1000_PHY_GEN_CONTROL, &v)) != E1000_SUCCESS ||
		    (ret = hw->phy.ops.write_reg(hw, M88E1000_PHY_GEN_CONTROL, v | M88E1000_PHY_VCO_REG_BIT11)) !=
			    E1000_SUCCESS ||
		    (ret = hw->phy.ops.write_reg(hw, M88E1000_PHY_PAGE_SELECT, page)) != E1000_SUCCESS)
			return ret;
	}
	return e1000_setup_fiber_serdes_link_generic(hw);
}

// The values read are dropped, so a caller that wants the totals has to collect them before this
// call.
void e1000_clear_hw_cntrs_82540(struct e1000_hw *hw)
{
	e1000_clear_hw_cntrs_base_generic(hw);
	for (u16 off : extra_counters)
		(void)E1000_READ_REG(hw, STATS_BASE + off);
}

// Words 0 to 2 hold the address with the low byte first: a word of 0x3412 gives the bytes 12 and
// 34. A failed read returns before the working address is changed.
s32 e1000_read_mac_addr_82540(struct e1000_hw *hw)
{
	for (u16 i = 0; i < 3; i++) {
		u16 w;
		const s32 ret = hw->nvm.ops.read(hw, i, 1, &w);
		if (ret != E1000_SUCCESS)
			return ret;
		hw->mac.perm_addr[2 * i] = u8(w);
		hw->mac.perm_addr[2 * i + 1] = u8(w >> 8);
	}
	/* The second port's address is the first's with the last bit flipped. */
	if (hw->bus.func == 1)
		hw->mac.perm_addr[5] ^= 0x01;
	// Copied after the port adjustment, so the working address of the second port carries the
	// flipped bit too.
	for (int i = 0; i < 6; i++)
		hw->mac.addr[i] = hw->mac.perm_addr[i];
	return E1000_SUCCESS;
}

void e1000_power_down_phy_copper_82540(struct e1000_hw *hw)
{
	/* The management firmware on SMBus needs the PHY powered. */
	if (!(E1000_READ_REG(hw, MNG_CTRL) & MNG_CTRL_SMBUS_EN))
		e1000_power_down_phy_copper(hw);
}

namespace ovx::e1000 {

// Shared by the resets of both controller groups, which call it before they touch the reset bits.
void quiesce_8254x(struct e1000_hw *hw)
{
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	E1000_WRITE_REG(hw, RX_CTRL, 0);
	E1000_WRITE_REG(hw, TX_CTRL, TX_CTRL_PSP);
	// Pushes the posted writes out to the device. Without it part of the 10 ms could pass before
	// the controller has seen them.
	E1000_WRITE_FLUSH(hw);
	msec_delay(10);
}

// Runs once the reset delay is over. The 82541 reset has already turned ARP answering off by then,
// and clearing the bit again changes nothing.
void finish_reset_8254x(struct e1000_hw *hw)
{
	E1000_WRITE_REG(hw, MNG_CTRL, E1000_READ_REG(hw, MNG_CTRL) & ~MNG_CTRL_ARP_EN);
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	(void)E1000_READ_REG(hw, INT_CAUSE);
}

// Relies on the counts and on `setup_link` in the MAC structure, so the MAC initialiser must have
// run.
s32 init_filters_and_link_8254x(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	e1000_init_rx_addrs_generic(hw, mac->rar_entry_count);
	for (u32 i = 0; i < mac->mta_reg_count; i++) {
		E1000_WRITE_REG_ARRAY(hw, MULTICAST_TABLE, i, 0);
		E1000_WRITE_FLUSH(hw);
	}
	if (mac->type == e1000_82540 || mac->type == e1000_82545)
		e1000_pcix_mmrbc_workaround_generic(hw);
	const s32 ret = mac->ops.setup_link(hw);
	// Written even when the link set-up failed. Of the old value only the bits under the keep mask
	// survive.
	const u32 txdctl = E1000_READ_REG(hw, TX_DESC_CTRL);
	E1000_WRITE_REG(hw, TX_DESC_CTRL, (txdctl & TX_DESC_CTRL_WTHRESH_KEEP) | TX_DESC_CTRL_FULL_WB);
	return ret;
}

} // namespace ovx::e1000
