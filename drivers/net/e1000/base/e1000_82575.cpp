/* The 82575 family's MAC and PHY set-up, reset, init and link (e1000_82575.h). */
#include "e1000_82575.h"

#include "e1000_82575_nvm.h"
#include "e1000_82575_regs.h"
#include "e1000_api.h"
#include "e1000_i210.h"
#include "e1000_manage.h"
#include "e1000_mbx.h"
#include "e1000_nvm.h"
#include "e1000_phy.h"

namespace {

// Brings up and runs the MAC, PHY and link of one controller family through the method tables in
// e1000_hw. Control starts at e1000_init_function_pointers_82575, whose MAC hook has to run before
// the PHY hook: it settles the media type and sgmii_active, which many later choices read, and
// installs the semaphore methods that PHY register access goes through. Reset, init and link
// set-up are then reached through the installed pointers, with copper set-up passing through the
// serdes routine for SGMII. Per-port facts that must outlive a call sit in dev_spec._82575.
constexpr u32 TX_CTRL_EXT = 0x0404, EEE_CTRL = 0x0e30,
	      EEE_SETUP = 0x0e34, INT_PHY_CFG = 0x0e38, PCS_CFG = 0x4200, UNICAST_TABLE = 0xa000,
	      VMDQ_CTRL = 0x581c, RX_LONG_PKT_MAX = 0x5004;
/* The VMDq transmit switch: 82576 at VMDQ_TX_SWITCH, i350 and i354 at the other offset. */
constexpr u32 VMDQ_TX_SWITCH = 0x3500, VMDQ_TX_SWITCH_I350 = 0x5acc;
/* Receive descriptor control of queue n. */
constexpr u32 RX_DESC_CTRL(u32 n) { return 0x2828 + 0x100 * n; }
/* The three analog control windows the 82575 without EEPROM is set up through. */
constexpr u32 SERDES_ANALOG_CTRL = 0x5b44, SERDES_ANALOG_PCIE_LANES = SERDES_ANALOG_CTRL + 4,
	      SERDES_ANALOG_PCIE_PLL = SERDES_ANALOG_CTRL + 8;
constexpr u32 CTRL_SWDPIN0 = 1u << 18, CTRL_SWDPIN1 = 1u << 19, CTRL_DEV_RST = 1u << 29;
constexpr u32 STATUS_2P5_SKU = 1u << 12, STATUS_2P5_SKU_OVER = 1u << 13, STATUS_DEV_RST_SET = 1u << 20;
constexpr u32 NVM_CTRL_PRES = 1u << 8;
constexpr u32 CTRL_EXT_LINK_MODE_SHIFT = 22,
	      CTRL_EXT_LINK_MODE_MASK = 3u << CTRL_EXT_LINK_MODE_SHIFT;
constexpr u32 LINK_MODE_COPPER = 0, LINK_MODE_KX = 1, LINK_MODE_SGMII = 2, LINK_MODE_SERDES = 3;
constexpr u32 PCIE_CTRL_TIMEOUT_MASK = 0xf000, PCIE_CTRL_TIMEOUT_10MS = 1u << 12, PCIE_CTRL_RESEND = 1u << 16,
	      PCIE_CTRL_VER2 = 1u << 18;
constexpr u32 PCS_CFG_PCS_EN = 1u << 3;
constexpr u32 PCS_LCTL_FLV_LINK_UP = 1u << 0, PCS_LCTL_FSV_1000 = 1u << 2, PCS_LCTL_FDV_FULL = 1u << 3,
	      PCS_LCTL_FSD = 1u << 4, PCS_LCTL_FORCE_LINK = 1u << 5, PCS_LCTL_FORCE_FCTRL = 1u << 7,
	      PCS_LCTL_AN_ENABLE = 1u << 16, PCS_LCTL_AN_RESTART = 1u << 17, PCS_LCTL_AN_TIMEOUT = 1u << 18;
constexpr u32 PCS_LSTS_LINK_OK = 1u << 0, PCS_LSTS_SPEED_100 = 1u << 1, PCS_LSTS_SPEED_1000 = 1u << 2,
	      PCS_LSTS_DUPLEX_FULL = 1u << 3;
// The field is ten bits wide from bit 10, so the mask is 0xffc00 and the value 63 goes in as
// 0xfc00.
constexpr u32 TXDCTL_COLD_MASK = 0x3ff << 10, TXDCTL_COLD_FDX = 63u << 10;
constexpr u32 PCS_ANADV_PAUSE = 1u << 7, PCS_ANADV_ASM = 1u << 8;
constexpr u32 IPCNFG_EEE_100M_AN = 1u << 2, IPCNFG_EEE_1G_AN = 1u << 3;
constexpr u32 EEER_TX_LPI = 1u << 16, EEER_RX_LPI = 1u << 17, EEER_LPI_FC = 1u << 18;
constexpr u32 SWFW_RESET_SM = 0x100;
constexpr u16 NVM_INIT_CONTROL3_PORT_A = 0x24, NVM_INIT_CONTROL2 = 0x03, NVM_WORD24_EXT_MDIO = 1u << 2,
	      NVM_WORD24_COM_MDIO = 1u << 3, NVM_CTRL2_AN_DISABLE = 1u << 14;
constexpr u32 PHY_ID_82580 = 0x015403a0, PHY_ID_I350 = 0x015403b0, PHY_ID_M88E1111 = 0x01410cc0,
	      PHY_ID_M88E1340 = 0x01410df0, PHY_ID_M88E1112 = 0x01410c90, PHY_ID_M88E1543 = 0x01410ea0,
	      PHY_ID_M88E1512 = 0x01410dd0, PHY_ID_M88E1545 = 0x01410dc0, PHY_ID_I210 = 0x01410c00,
	      PHY_ID_IGP03_A = 0x02a80390, PHY_ID_IGP03_B = 0x02a80391;
constexpr u32 M88_PAGE = 22;
constexpr u32 M88_EXT_SPEC_CTRL_REG = 0x1b, EMI_ADDR = 0x10, EMI_DATA = 0x11;
constexpr u16 M88_SGMII_COPPER_MODE = 0x8084;
constexpr u16 PHY_ID1_VENDOR = 0x0141;
constexpr u32 E1000_MAX_SGMII_PHY_REG_ADDR = 255;

// Yields 0 to 3, matching the LINK_MODE values. With only bit 23 set, 0x00800000 gives 2, which is
// LINK_MODE_SGMII.
u32 link_mode(u32 ctrl_ext) { return (ctrl_ext & CTRL_EXT_LINK_MODE_MASK) >> CTRL_EXT_LINK_MODE_SHIFT; }

bool is_82575_or_82576(const e1000_hw *hw) { return hw->mac.type == e1000_82575 || hw->mac.type == e1000_82576; }

/* The external-MDIO bit lives in MDI_CTRL before the 82580, in MDI_CFG after. */
u32 mdio_cfg_reg(const e1000_hw *hw) { return is_82575_or_82576(hw) ? MDI_CTRL : MDI_CFG; }

// True also for copper media behind SGMII. The copper set-up can therefore call the serdes routine
// without a test of its own: for plain copper that routine returns at once.
bool serdes_or_sgmii(const e1000_hw *hw)
{
	return hw->phy.media_type == e1000_media_type_internal_serdes || hw->dev_spec._82575.sgmii_active;
}

/* The NVM word of this function's LAN section. */
u16 lan_word(const e1000_hw *hw, u16 word) { return u16(word + (hw->bus.func ? 0x40 + 0x40 * hw->bus.func : 0)); }

// Carries the two MDIO bits of this port's NVM word over to MDI_CFG. It sets bits but does not
// clear them, and a failed NVM read leaves the register as it was. Function 0 reads word 0x24,
// function 1 word 0x24 + 0x80 = 0xa4.
void apply_mdio_word(e1000_hw *hw)
{
	u16 w = 0;
	if (e1000_read_nvm(hw, lan_word(hw, NVM_INIT_CONTROL3_PORT_A), 1, &w) != E1000_SUCCESS)
		return;
	u32 mdicnfg = E1000_READ_REG(hw, MDI_CFG);
	if (w & NVM_WORD24_EXT_MDIO)
		mdicnfg |= MDI_EXT_MDIO;
	if (w & NVM_WORD24_COM_MDIO)
		mdicnfg |= MDI_COM_MDIO;
	E1000_WRITE_REG(hw, MDI_CFG, mdicnfg);
}

/* Media from the SFP module's identifier and compliance bytes; false when it did not answer. */
bool sfp_media(e1000_hw *hw, u32 ctrl_ext)
{
	e1000_dev_spec_82575 *spec = &hw->dev_spec._82575;
	// The module can only be read with its cage powered, which needs SDP3 low, and with the I2C
	// pins enabled. The flush pushes the write out before the first read.
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, (ctrl_ext & ~DEV_CTRL_EXT_SDP3_DATA) | DEV_CTRL_EXT_I2C_ENA);
	E1000_WRITE_FLUSH(hw);
	u8 id = 0;
	s32 ret = E1000_ERR_PHY;
	// A module may need time after power-up before it answers, so there are three tries with 100
	// ms after each failed one; an absent module costs about 300 ms here.
	for (int i = 0; i < 3; i++) {
		ret = e1000_read_sfp_data_byte(hw, 0, &id);
		if (ret == E1000_SUCCESS)
			break;
		msec_delay(100);
	}
	if (ret == E1000_SUCCESS)
		ret = e1000_read_sfp_data_byte(hw, 6, &spec->sfp_compliance);
	// Runs on failure too, so the I2C enable bit goes back to what it was before the probe. SDP3
	// stays low, keeping the cage powered.
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, ctrl_ext & ~DEV_CTRL_EXT_SDP3_DATA);
	if (ret != E1000_SUCCESS)
		return false;
	// From here on unknown means that the module answered but was not recognised. The caller tests
	// for it separately from the false return.
	hw->phy.media_type = e1000_media_type_unknown;
	if (id != 0x03 && id != 0x02)
		return true;
	spec->sfp_module_present = true;
	const u8 c = spec->sfp_compliance;
	// The first match wins, so the order matters: 0x21 is taken as plain serdes and never reaches
	// the 0x20 test. A byte such as 0x10 matches nothing and leaves the media type unknown.
	if (c & 0x03) {
		hw->phy.media_type = e1000_media_type_internal_serdes;
	} else if (c & 0x20) {
		spec->sgmii_active = true;
		hw->phy.media_type = e1000_media_type_internal_serdes;
	} else if (c & 0x08) {
		spec->sgmii_active = true;
		hw->phy.media_type = e1000_media_type_copper;
	}
	return true;
}

// Settles media_type, sgmii_active and the SFP fields from the link mode in DEV_CTRL_EXT, asking
// the SFP module only when that mode does not decide alone. The flags are cleared first so that a
// second run does not inherit old answers.
void set_media_type(e1000_hw *hw)
{
	e1000_dev_spec_82575 *spec = &hw->dev_spec._82575;
	spec->sgmii_active = false;
	spec->sfp_module_present = false;
	const u32 ctrl_ext = E1000_READ_REG(hw, DEV_CTRL_EXT);
	const u32 mode = link_mode(ctrl_ext);
	if (mode == LINK_MODE_KX) {
		hw->phy.media_type = e1000_media_type_internal_serdes;
		return;
	}
	if (mode == LINK_MODE_COPPER) {
		hw->phy.media_type = e1000_media_type_copper;
		return;
	}
	// SGMII with external MDIO means that the PHY is reached over MDIO, so there is no module to
	// ask over I2C.
	if (mode == LINK_MODE_SGMII && (E1000_READ_REG(hw, mdio_cfg_reg(hw)) & MDI_EXT_MDIO)) {
		hw->phy.media_type = e1000_media_type_copper;
		spec->sgmii_active = true;
		return;
	}
	// Without a usable answer from the module the configured link mode decides: SGMII becomes
	// copper with sgmii_active set, anything else serdes.
	if (!sfp_media(hw, ctrl_ext) || hw->phy.media_type == e1000_media_type_unknown) {
		hw->phy.media_type = e1000_media_type_internal_serdes;
		if (mode == LINK_MODE_SGMII) {
			hw->phy.media_type = e1000_media_type_copper;
			spec->sgmii_active = true;
		}
		return;
	}
	/* A 100BASE-FX module keeps the link mode it came up in. */
	if (spec->sfp_compliance & 0x20)
		return;
	// The link mode is made to follow the module found. A copper module in a port configured as
	// serdes changes the field from 3 to 2. The value written builds on ctrl_ext as read before
	// the probe, so the other bits return to that state.
	const u32 want = hw->phy.media_type == e1000_media_type_copper ? LINK_MODE_SGMII : LINK_MODE_SERDES;
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, (ctrl_ext & ~CTRL_EXT_LINK_MODE_MASK) | want << CTRL_EXT_LINK_MODE_SHIFT);
}

// Plays register and value pairs in order, which matters because writes to register 22 select the
// page for those that follow. The first failure ends it without the commit. After a full run the
// commit is followed by a one second wait before the PHY is used again.
s32 write_script(e1000_hw *hw, const u16 (*script)[2], size_t n)
{
	for (size_t i = 0; i < n; i++) {
		const s32 ret = hw->phy.ops.write_reg(hw, script[i][0], script[i][1]);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	const s32 ret = hw->phy.ops.commit(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	msec_delay(1000);
	return E1000_SUCCESS;
}

u16 phy_semaphore_mask(const e1000_hw *hw)
{
	static constexpr u16 masks[4] = {E1000_SWFW_PHY0_SM, E1000_SWFW_PHY1_SM, E1000_SWFW_PHY2_SM,
					 E1000_SWFW_PHY3_SM};
	// The mask keeps the index inside the four entries whatever the function number is; function 2
	// takes the PHY2 semaphore.
	return masks[hw->bus.func & 3];
}

/* Smart speed as configured; the default leaves the bit as it is. */
u32 with_smart_speed(const e1000_hw *hw, u32 pm)
{
	if (hw->phy.smart_speed == e1000_smart_speed_on)
		return pm | PM_SPD_EN;
	if (hw->phy.smart_speed == e1000_smart_speed_off)
		return pm & ~PM_SPD_EN;
	return pm;
}

// Decides which of the two M88 copper set-up routines runs. The M88E1111 is not listed and so
// takes the older one.
bool m88_gen2(u32 id)
{
	return id == PHY_ID_M88E1545 || id == PHY_ID_M88E1112 || id == PHY_ID_M88E1340 || id == PHY_ID_M88E1543 ||
	       id == PHY_ID_M88E1512 || id == PHY_ID_I210;
}

} // namespace

/* MAC */

s32 e1000_init_mac_params_82575(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	e1000_dev_spec_82575 *spec = &hw->dev_spec._82575;
	// Has to come first: the choice of setup_physical_interface below depends on the media type it
	// finds.
	set_media_type(hw);
	mac->mta_reg_count = 128;
	// A count of 0 makes the unicast table loop in e1000_init_hw_82575 do nothing on the 82575.
	mac->uta_reg_count = mac->type == e1000_82575 ? 0 : 128;
	// The number of receive address entries, which init hands to e1000_init_rx_addrs_generic. The
	// 82575, i210 and i211 take the default of 16.
	switch (mac->type) {
	case e1000_82576:
	case e1000_82580:
		mac->rar_entry_count = 24;
		break;
	case e1000_i350:
	case e1000_i354:
		mac->rar_entry_count = 32;
		break;
	default:
		mac->rar_entry_count = 16;
		break;
	}
	// The >= tests here and below rely on the order in which the MAC types are declared, so a new
	// type has to be put in the right place in that enumeration.
	if (mac->type >= e1000_i350)
		spec->eee_off = false;
	if (mac->type >= e1000_i210)
		spec->semaphore_clear_once = true;
	mac->asf_firmware_present = true;
	mac->has_fwsm = true;
	mac->arc_subsystem_valid = (E1000_READ_REG(hw, FW_SEMAPHORE) & FW_SEMAPHORE_MODE_MASK) != 0;

	mac->ops.get_bus_info = e1000_get_bus_info_pcie_generic;
	mac->ops.reset_hw = mac->type >= e1000_82580 ? e1000_reset_hw_82580 : e1000_reset_hw_82575;
	mac->ops.init_hw = e1000_init_hw_82575;
	mac->ops.setup_link = e1000_setup_link_generic;
	// Chosen once from the media type found above. If the media type changes later, this pointer
	// does not follow by itself.
	mac->ops.setup_physical_interface = hw->phy.media_type == e1000_media_type_copper
						    ? e1000_setup_copper_link_82575
						    : e1000_setup_serdes_link_82575;
	mac->ops.power_up_serdes = e1000_power_up_serdes_link_82575;
	mac->ops.shutdown_serdes = e1000_shutdown_serdes_link_82575;
	mac->ops.check_for_link = e1000_check_for_link_82575;
	mac->ops.get_link_up_info = e1000_get_link_up_info_82575;
	mac->ops.config_collision_dist = e1000_config_collision_dist_82575;
	mac->ops.read_mac_addr = e1000_read_mac_addr_82575;
	mac->ops.clear_hw_cntrs = e1000_clear_hw_cntrs_82575;
	mac->ops.update_mc_addr_list = e1000_update_mc_addr_list_generic;
	mac->ops.id_led_init = e1000_id_led_init_generic;
	mac->ops.blink_led = e1000_blink_led_generic;
	mac->ops.setup_led = e1000_setup_led_generic;
	mac->ops.cleanup_led = e1000_cleanup_led_generic;
	mac->ops.led_on = e1000_led_on_generic;
	mac->ops.led_off = e1000_led_off_generic;
	if (mac->type == e1000_i350 || mac->type == e1000_i354) {
		mac->ops.clear_vfta = e1000_clear_vfta_i350;
		mac->ops.write_vfta = e1000_write_vfta_i350;
	} else {
		mac->ops.clear_vfta = e1000_clear_vfta_generic;
		mac->ops.write_vfta = e1000_write_vfta_generic;
	}
	if (mac->type >= e1000_82580)
		mac->ops.validate_mdi_setting = e1000_validate_mdi_setting_crossover_generic;
	// Replaces the init_hw set above. The semaphore pair has to be in place before the PHY set-up
	// runs, since PHY register access locks through it.
	if (mac->type == e1000_i210 || mac->type == e1000_i211) {
		mac->ops.init_hw = e1000_init_hw_i210;
		mac->ops.acquire_swfw_sync = e1000_acquire_swfw_sync_i210;
		mac->ops.release_swfw_sync = e1000_release_swfw_sync_i210;
	} else {
		mac->ops.acquire_swfw_sync = e1000_acquire_swfw_sync_82575;
		mac->ops.release_swfw_sync = e1000_release_swfw_sync_82575;
	}
	// This slot is not assigned in this method, so it must already hold a function by now.
	mac->ops.set_lan_id(hw);
	return E1000_SUCCESS;
}

// Fills only the init_params slots; the working methods appear when those hooks run. Run the MAC
// hook before the PHY hook, because the latter reads media_type and sgmii_active and may lock
// through the MAC's semaphore methods.
void e1000_init_function_pointers_82575(struct e1000_hw *hw)
{
	hw->mac.ops.init_params = e1000_init_mac_params_82575;
	hw->phy.ops.init_params = e1000_init_phy_params_82575;
	hw->nvm.ops.init_params = e1000_init_nvm_params_82575;
	hw->mbx.ops.init_params = e1000_init_mbx_params_pf;
	/* The PF mailbox is not in this build; its slot keeps the generic answer. */
}

s32 e1000_reset_hw_82575(struct e1000_hw *hw)
{
	(void)e1000_disable_pcie_master_generic(hw);
	u32 gcr = E1000_READ_REG(hw, PCIE_CTRL);
	// A completion timeout already configured is kept. Only a zero field on a device without
	// capability version 2 gets the 10 ms setting.
	if (!(gcr & PCIE_CTRL_TIMEOUT_MASK) && !(gcr & PCIE_CTRL_VER2)) {
		gcr |= PCIE_CTRL_TIMEOUT_10MS;
	}
	/* With capability version 2 the timeout lives in PCIe device control 2,
	 * which this layer's configuration access does not reach. */
	gcr &= ~PCIE_CTRL_RESEND;
	E1000_WRITE_REG(hw, PCIE_CTRL, gcr);

	// Interrupts, receive and transmit are stopped before the reset, and the flush makes sure the
	// device has seen this before the 10 ms of settling time begin.
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	E1000_WRITE_REG(hw, RX_CTRL, 0);
	E1000_WRITE_REG(hw, TX_CTRL, 0x08);
	E1000_WRITE_FLUSH(hw);
	msec_delay(10);
	E1000_WRITE_REG(hw, DEV_CTRL, E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_RST);
	(void)e1000_get_auto_rd_done_generic(hw);
	// Without an EEPROM nothing loads the 82575's analog settings after a reset, so they are
	// written here. Each row is a control register, an offset within its window and one data byte.
	if (hw->mac.type == e1000_82575 && !(E1000_READ_REG(hw, NVM_CTRL) & NVM_CTRL_PRES)) {
		static constexpr u32 script[][3] = {
			{SERDES_CTRL, 0x00, 0x0c}, {SERDES_CTRL, 0x01, 0x78}, {SERDES_CTRL, 0x1b, 0x23},
			{SERDES_CTRL, 0x23, 0x15},
			{SERDES_ANALOG_PCIE_LANES, 0x14, 0x00}, {SERDES_ANALOG_PCIE_LANES, 0x10, 0x00},
			{SERDES_ANALOG_CTRL, 0x00, 0xec},       {SERDES_ANALOG_CTRL, 0x61, 0xdf},
			{SERDES_ANALOG_CTRL, 0x34, 0x05},       {SERDES_ANALOG_CTRL, 0x2f, 0x81},
			{SERDES_ANALOG_PCIE_PLL, 0x02, 0x47},   {SERDES_ANALOG_PCIE_PLL, 0x14, 0x00},
			{SERDES_ANALOG_PCIE_PLL, 0x10, 0x00},
		};
		for (const auto &s : script)
			e1000_write_8bit_ctrl_reg_generic(hw, s[0], s[1], u8(s[2]));
	}
	// The reset may undo the masking done earlier, so interrupts are masked again, and reading the
	// cause register discards whatever was pending.
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	(void)E1000_READ_REG(hw, INT_CAUSE);
	// This is the only step that decides the return value; the results of the bus master and
	// auto-read waits are dropped on purpose so that the reset goes on regardless.
	return e1000_check_alt_mac_addr_generic(hw);
}

s32 e1000_reset_hw_82580(struct e1000_hw *hw)
{
	// The request is good for one reset: it is taken and cleared at once, so the next call does a
	// port reset unless it is asked for again.
	bool global = hw->dev_spec._82575.global_reset_requested;
	hw->dev_spec._82575.global_reset_requested = false;
	// The 82580 gets a port reset even when a global one was requested.
	if (hw->mac.type == e1000_82580)
		global = false;
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	(void)e1000_disable_pcie_master_generic(hw);
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	E1000_WRITE_REG(hw, RX_CTRL, 0);
	E1000_WRITE_REG(hw, TX_CTRL, 0x08);
	E1000_WRITE_FLUSH(hw);
	msec_delay(10);
	bool held = false;
	if (global) {
		// A global reset hits the other ports as well, so it needs the shared semaphore. If that
		// cannot be had, the reset shrinks to this port instead of failing.
		held = hw->mac.ops.acquire_swfw_sync(hw, SWFW_RESET_SM) == E1000_SUCCESS;
		global = held;
	}
	// If the status bit shows that a device reset has already happened, a port reset is enough.
	// held stays true in that case, so the semaphore is still released at the end.
	if (global && !(E1000_READ_REG(hw, DEV_STATUS) & STATUS_DEV_RST_SET))
		ctrl |= CTRL_DEV_RST;
	else
		ctrl |= DEV_CTRL_RST;
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	// For this one device id no flush follows the reset write; the delay below has to do.
	if (hw->device_id != 0x0438)
		E1000_WRITE_FLUSH(hw);
	msec_delay(5);
	(void)e1000_get_auto_rd_done_generic(hw);
	// Writing the bit back clears it. Left set, it would turn the next global request into a port
	// reset at the test above.
	E1000_WRITE_REG(hw, DEV_STATUS, STATUS_DEV_RST_SET);
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	(void)E1000_READ_REG(hw, INT_CAUSE);
	// The MDIO bits have to be loaded from NVM again after the reset, or an SGMII PHY on the 82580
	// might no longer be reachable.
	if (hw->mac.type == e1000_82580 && hw->dev_spec._82575.sgmii_active)
		apply_mdio_word(hw);
	const s32 ret = e1000_check_alt_mac_addr_generic(hw);
	// Tests held rather than global, and comes after the address check, so the semaphore is
	// returned whatever that check gave.
	if (held)
		hw->mac.ops.release_swfw_sync(hw, SWFW_RESET_SM);
	return ret;
}

// Empties the VLAN, multicast and unicast filters before the link is set up, so no stale entry
// lets traffic through. The link result is kept rather than returned at once, which means that the
// MTU default and the counter clearing happen even when set-up failed.
s32 e1000_init_hw_82575(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	// Optional, and a failure only affects the LEDs, so the result is ignored.
	if (mac->ops.id_led_init != nullptr)
		(void)mac->ops.id_led_init(hw);
	mac->ops.clear_vfta(hw);
	e1000_init_rx_addrs_generic(hw, u16(mac->rar_entry_count));
	for (u32 i = 0; i < mac->mta_reg_count; i++)
		E1000_WRITE_REG_ARRAY(hw, MULTICAST_TABLE, i, 0);
	for (u32 i = 0; i < mac->uta_reg_count; i++)
		E1000_WRITE_REG_ARRAY(hw, UNICAST_TABLE, i, 0);
	const s32 ret = mac->ops.setup_link(hw);
	hw->dev_spec._82575.mtu = 1500;
	// Comes last so that events counted during link set-up do not show up in the statistics.
	e1000_clear_hw_cntrs_82575(hw);
	return ret;
}

// Prepares the MAC, then the PCS when SGMII is in use, then the PHY by its type, and finally hands
// over to the generic copper routine. Each stage that fails ends the sequence with its own status.
s32 e1000_setup_copper_link_82575(struct e1000_hw *hw)
{
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	// The link is enabled while speed and duplex are left unforced, so that the MAC can follow
	// what the PHY negotiates.
	ctrl |= DEV_CTRL_SLU;
	ctrl &= ~(DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX);
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	switch (hw->mac.type) {
	case e1000_82580:
	case e1000_i350:
	case e1000_i210:
	case e1000_i211:
		E1000_WRITE_REG(hw, PHY_POWER_MGMT, E1000_READ_REG(hw, PHY_POWER_MGMT) & ~PM_GO_LINKD);
		break;
	default:
		break;
	}
	// Returns success without touching anything when the port is plain copper.
	s32 ret = e1000_setup_serdes_link_82575(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	// The module's PHY gets 300 ms after the step above cleared SDP3 before it is reset; the reset
	// method writes PHY registers and would fail on a PHY that is not yet awake.
	if (hw->dev_spec._82575.sgmii_active) {
		msec_delay(300);
		ret = hw->phy.ops.reset(hw);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	// The type was set by e1000_init_phy_params_82575. A PHY that was never identified ends up in
	// the default case and is refused.
	switch (hw->phy.type) {
	case e1000_phy_i210:
	case e1000_phy_m88:
		ret = m88_gen2(hw->phy.id) ? e1000_copper_link_setup_m88_gen2(hw) : e1000_copper_link_setup_m88(hw);
		break;
	case e1000_phy_igp_3:
		ret = e1000_copper_link_setup_igp(hw);
		break;
	case e1000_phy_82580:
		ret = e1000_copper_link_setup_82577(hw);
		break;
	default:
		ret = E1000_ERR_PHY;
		break;
	}
	if (ret != E1000_SUCCESS)
		return ret;
	return e1000_setup_copper_link_generic(hw);
}

// Programs the PCS for serdes, KX or SGMII. The link mode picks between negotiation and a forced
// gigabit link, and the flow control bits follow from that choice.
s32 e1000_setup_serdes_link_82575(struct e1000_hw *hw)
{
	if (!serdes_or_sgmii(hw))
		return E1000_SUCCESS;
	E1000_WRITE_REG(hw, SERDES_CTRL, 0x400);
	u32 ctrl_ext = E1000_READ_REG(hw, DEV_CTRL_EXT) & ~DEV_CTRL_EXT_SDP3_DATA;
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, ctrl_ext);
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_SLU;
	if (is_82575_or_82576(hw))
		ctrl |= CTRL_SWDPIN0 | CTRL_SWDPIN1;
	u32 pcs = E1000_READ_REG(hw, PCS_LINK_CTRL);
	bool pcs_autoneg = hw->mac.autoneg;
	switch (link_mode(ctrl_ext)) {
	case LINK_MODE_SGMII:
		// SGMII negotiates regardless of mac.autoneg, since the PHY reports its speed and duplex
		// that way, and the timeout is turned off so that the PCS keeps waiting for it.
		pcs_autoneg = true;
		pcs &= ~PCS_LCTL_AN_TIMEOUT;
		break;
	case LINK_MODE_KX:
		pcs_autoneg = false;
		[[fallthrough]];
	default:
		// On these two types an NVM bit can switch negotiation off. A failed read returns here,
		// before DEV_CTRL and PCS_LINK_CTRL are written.
		if (is_82575_or_82576(hw)) {
			u16 w = 0;
			const s32 ret = e1000_read_nvm(hw, NVM_INIT_CONTROL2, 1, &w);
			if (ret != E1000_SUCCESS)
				return ret;
			if (w & NVM_CTRL2_AN_DISABLE)
				pcs_autoneg = false;
		}
		// Both ends of a serdes or KX link run at gigabit full duplex, so MAC and PCS are set to
		// that even when negotiation stays on.
		ctrl |= DEV_CTRL_SPD_1000 | DEV_CTRL_FRCDPX | DEV_CTRL_FRCSPD | DEV_CTRL_FD;
		pcs |= PCS_LCTL_FSV_1000 | PCS_LCTL_FDV_FULL;
		break;
	}
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	// Clears what an earlier set-up may have left, so that negotiation and forcing are not both on
	// after the branch below.
	pcs &= ~(PCS_LCTL_AN_ENABLE | PCS_LCTL_FLV_LINK_UP | PCS_LCTL_FSD | PCS_LCTL_FORCE_LINK);
	// With negotiation the pause bits are advertised instead of forced. Receive-only pause cannot
	// be advertised by itself, so it offers the same two bits as full; transmit-only offers just
	// the asymmetric bit, and no flow control offers neither.
	if (pcs_autoneg) {
		pcs |= PCS_LCTL_AN_ENABLE | PCS_LCTL_AN_RESTART;
		pcs &= ~PCS_LCTL_FORCE_FCTRL;
		u32 adv = E1000_READ_REG(hw, PCS_AN_ADV) & ~(PCS_ANADV_PAUSE | PCS_ANADV_ASM);
		switch (hw->fc.requested_mode) {
		case e1000_fc_full:
		case e1000_fc_rx_pause:
			adv |= PCS_ANADV_PAUSE | PCS_ANADV_ASM;
			break;
		case e1000_fc_tx_pause:
			adv |= PCS_ANADV_ASM;
			break;
		default:
			break;
		}
		E1000_WRITE_REG(hw, PCS_AN_ADV, adv);
	} else {
		pcs |= PCS_LCTL_FSD | PCS_LCTL_FORCE_FCTRL;
	}
	E1000_WRITE_REG(hw, PCS_LINK_CTRL, pcs);
	// Nothing will be negotiated on this path, so the MAC's flow control has to be set directly
	// now.
	if (!pcs_autoneg && !hw->dev_spec._82575.sgmii_active)
		(void)e1000_force_mac_fc_generic(hw);
	return E1000_SUCCESS;
}

s32 e1000_check_for_link_82575(struct e1000_hw *hw)
{
	if (hw->phy.media_type == e1000_media_type_copper)
		return e1000_check_for_copper_link_generic(hw);
	const u32 pcs = E1000_READ_REG(hw, PCS_LINK_STATUS);
	// The two flags are kept opposite: get_link_status is true while the link still has to be
	// looked for. With PCS_LSTS_LINK_OK set, serdes_has_link is true and get_link_status false.
	hw->mac.serdes_has_link = (pcs & PCS_LSTS_LINK_OK) != 0;
	hw->mac.get_link_status = !hw->mac.serdes_has_link;
	return e1000_config_fc_after_link_up_generic(hw);
}

// Used in place of the normal link check on an M88E1112 that switches between two media. It reads
// the status register on page 0 for port 1 and on page 1 for port 2, and records a change of port
// in media_port and media_changed. Page 1 is read last, so port 2 wins when both have link.
s32 e1000_check_for_link_media_swap(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	u16 data = 0;
	u8 port = 0;
	s32 ret = phy->ops.write_reg(hw, M88_PAGE, 0);
	if (ret == E1000_SUCCESS)
		ret = phy->ops.read_reg(hw, PHY_STATUS, &data);
	if (ret != E1000_SUCCESS)
		return ret;
	if (data & MII_SR_LINK_STATUS)
		port = 1;
	ret = phy->ops.write_reg(hw, M88_PAGE, 1);
	if (ret == E1000_SUCCESS)
		ret = phy->ops.read_reg(hw, PHY_STATUS, &data);
	if (ret != E1000_SUCCESS)
		return ret;
	if (data & MII_SR_LINK_STATUS)
		port = 2;
	e1000_dev_spec_82575 *spec = &hw->dev_spec._82575;
	// With no link on either side port is 0 and the last known port is kept, so a cable pulled and
	// plugged back into the same port does not count as a change.
	if (port && port != spec->media_port) {
		spec->media_port = port;
		spec->media_changed = true;
	}
	// For port 1 the check has to see page 0, so the page is restored first. Otherwise the check
	// runs with page 1 still selected and page 0 is restored after it, because other code expects
	// to find that page.
	if (port == 1) {
		ret = phy->ops.write_reg(hw, M88_PAGE, 0);
		if (ret != E1000_SUCCESS)
			return ret;
		(void)e1000_check_for_link_82575(hw);
		return E1000_SUCCESS;
	}
	(void)e1000_check_for_link_82575(hw);
	return phy->ops.write_reg(hw, M88_PAGE, 0);
}

s32 e1000_get_link_up_info_82575(struct e1000_hw *hw, u16 *speed, u16 *duplex)
{
	if (hw->phy.media_type == e1000_media_type_copper)
		return e1000_get_speed_and_duplex_copper_generic(hw, speed, duplex);
	const u32 pcs = E1000_READ_REG(hw, PCS_LINK_STATUS);
	// No link is not an error: speed and duplex come back as 0 with a success status, so callers
	// have to look at the values.
	if (!(pcs & PCS_LSTS_LINK_OK)) {
		hw->mac.serdes_has_link = false;
		*speed = 0;
		*duplex = 0;
		return E1000_SUCCESS;
	}
	hw->mac.serdes_has_link = true;
	*speed = (pcs & PCS_LSTS_SPEED_1000) ? SPEED_1000 : (pcs & PCS_LSTS_SPEED_100) ? SPEED_100 : SPEED_10;
	*duplex = (pcs & PCS_LSTS_DUPLEX_FULL) ? FULL_DUPLEX : HALF_DUPLEX;
	// The PCS status has no bit for 2.5 Gb/s, so on the i354 it comes from the device status: the
	// SKU bit has to be set and the override bit clear.
	if (hw->mac.type == e1000_i354) {
		const u32 status = E1000_READ_REG(hw, DEV_STATUS);
		if ((status & STATUS_2P5_SKU) && !(status & STATUS_2P5_SKU_OVER)) {
			*speed = 2500;
			*duplex = FULL_DUPLEX;
		}
	}
	return E1000_SUCCESS;
}

void e1000_power_up_serdes_link_82575(struct e1000_hw *hw)
{
	if (!serdes_or_sgmii(hw))
		return;
	// The PCS is enabled before SDP3 is lowered to power the module. The flush and the 1 ms wait
	// let both take effect before the caller goes on.
	E1000_WRITE_REG(hw, PCS_CFG, E1000_READ_REG(hw, PCS_CFG) | PCS_CFG_PCS_EN);
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, E1000_READ_REG(hw, DEV_CTRL_EXT) & ~DEV_CTRL_EXT_SDP3_DATA);
	E1000_WRITE_FLUSH(hw);
	msec_delay(1);
}

void e1000_shutdown_serdes_link_82575(struct e1000_hw *hw)
{
	// Management firmware may be passing traffic over this link while the driver is down, so in
	// that case it stays powered.
	if (!serdes_or_sgmii(hw) || e1000_enable_mng_pass_thru(hw))
		return;
	E1000_WRITE_REG(hw, PCS_CFG, E1000_READ_REG(hw, PCS_CFG) & ~PCS_CFG_PCS_EN);
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, E1000_READ_REG(hw, DEV_CTRL_EXT) | DEV_CTRL_EXT_SDP3_DATA);
	E1000_WRITE_FLUSH(hw);
	msec_delay(1);
}

void e1000_config_collision_dist_82575(struct e1000_hw *hw)
{
	// The old distance is masked out first, since a plain OR would mix its bits with the new
	// value.
	const u32 tctl_ext = (E1000_READ_REG(hw, TX_CTRL_EXT) & ~TXDCTL_COLD_MASK) | TXDCTL_COLD_FDX;
	E1000_WRITE_REG(hw, TX_CTRL_EXT, tctl_ext);
	E1000_WRITE_FLUSH(hw);
}

s32 e1000_read_mac_addr_82575(struct e1000_hw *hw)
{
	// An alternative address has to be dealt with before the address is read; if that check fails,
	// no address is read.
	const s32 ret = e1000_check_alt_mac_addr_generic(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	return e1000_read_mac_addr_generic(hw);
}

void e1000_clear_hw_cntrs_82575(struct e1000_hw *hw)
{
	e1000_clear_hw_cntrs_base_generic(hw);
	static constexpr u32 counters[] = {
		0x4004, 0x400c, 0x402c, 0x4034, 0x403c, 0x405c, 0x4060, 0x4064, 0x4068, 0x406c, 0x4070, 0x40b4,
		0x40b8, 0x40bc, 0x40d8, 0x40dc, 0x40e0, 0x40e4, 0x40e8, 0x40ec, 0x40f8, 0x40fc, 0x4100, 0x4104,
		0x4108, 0x410c, 0x4110, 0x4118, 0x411c, 0x4120, 0x4124, 0x4128, 0x412c, 0x4130, 0x4134, 0x4138,
	};
	// The statistics registers clear when read, so the values are thrown away and the reads alone
	// do the work.
	for (u32 reg : counters)
		(void)E1000_READ_REG(hw, reg);
	if (serdes_or_sgmii(hw))
		(void)E1000_READ_REG(hw, 0x4228);
}

void e1000_write_vfta_i350(struct e1000_hw *hw, u32 offset, u32 value)
{
	/* The i350 may drop a single write to the filter table. */
	for (int i = 0; i < 10; i++)
		E1000_WRITE_REG_ARRAY(hw, VLAN_FILTER_TABLE, offset, value);
	E1000_WRITE_FLUSH(hw);
}

void e1000_clear_vfta_i350(struct e1000_hw *hw)
{
	// All 128 entries go through the repeating write, which makes 1280 register writes and 128
	// flushes.
	for (u32 i = 0; i < 128; i++)
		e1000_write_vfta_i350(hw, i, 0);
}

namespace {
// Returns 0 for types without such a register. Callers have to test for it, as 0 used as an offset
// would hit a different register.
u32 vmdq_switch_reg(const e1000_hw *hw)
{
	switch (hw->mac.type) {
	case e1000_82576:
		return VMDQ_TX_SWITCH;
	case e1000_i350:
	case e1000_i354:
		return VMDQ_TX_SWITCH_I350;
	default:
		return 0;
	}
}
} // namespace

void e1000_vmdq_set_anti_spoofing_pf(struct e1000_hw *hw, bool enable, int pf)
{
	const u32 reg = vmdq_switch_reg(hw);
	if (reg == 0)
		return;
	u32 v = E1000_READ_REG(hw, reg);
	if (enable) {
		v |= 0xffffu;
		v ^= 1u << pf | 1u << (pf + 7);
	} else {
		v &= ~0xffffu;
	}
	E1000_WRITE_REG(hw, reg, v);
}

// Changes only bit 31 and keeps the rest of the switch register; on types without the register the
// call does nothing.
void e1000_vmdq_set_loopback_pf(struct e1000_hw *hw, bool enable)
{
	const u32 reg = vmdq_switch_reg(hw);
	if (reg == 0)
		return;
	const u32 v = E1000_READ_REG(hw, reg);
	E1000_WRITE_REG(hw, reg, enable ? v | 1u << 31 : v & ~(1u << 31));
}

void e1000_vmdq_set_replication_pf(struct e1000_hw *hw, bool enable)
{
	const u32 v = E1000_READ_REG(hw, VMDQ_CTRL);
	E1000_WRITE_REG(hw, VMDQ_CTRL, enable ? v | 1u << 30 : v & ~(1u << 30));
}

// Clears out packets that reached the receive FIFO through management before the driver enabled
// receive. After the filter bit, which is set on every type, the rest applies only to an 82575
// with management receive on. Queues are stopped, the receiver is restarted in a state that drops
// everything, and then each saved register is put back.
void e1000_rx_fifo_flush_82575(struct e1000_hw *hw)
{
	const u32 rfctl = E1000_READ_REG(hw, RX_FILTER_CTRL) | 1u << 16;
	E1000_WRITE_REG(hw, RX_FILTER_CTRL, rfctl);
	if (hw->mac.type != e1000_82575 || !(E1000_READ_REG(hw, MNG_CTRL) & (1u << 17)))
		return;
	// The four queue settings are kept whole, so the restore below brings each queue back exactly
	// as it was, enabled or not.
	u32 rxdctl[4];
	for (u32 i = 0; i < 4; i++) {
		rxdctl[i] = E1000_READ_REG(hw, RX_DESC_CTRL(i));
		E1000_WRITE_REG(hw, RX_DESC_CTRL(i), rxdctl[i] & ~(1u << 25));
	}
	// Waits until all four queues report that they are off, for at most 10 ms, and then goes on in
	// either case.
	for (int ms = 0; ms < 10; ms++) {
		msec_delay(1);
		u32 any = 0;
		for (u32 i = 0; i < 4; i++)
			any |= E1000_READ_REG(hw, RX_DESC_CTRL(i));
		if (!(any & (1u << 25)))
			break;
	}
	// With a maximum length of 0 and long packet handling on, any packet in the FIFO counts as too
	// long and is dropped. The receiver is written disabled first and then enabled, so that it
	// starts over with these settings.
	E1000_WRITE_REG(hw, RX_FILTER_CTRL, rfctl & ~(1u << 18));
	const u32 rlpml = E1000_READ_REG(hw, RX_LONG_PKT_MAX);
	E1000_WRITE_REG(hw, RX_LONG_PKT_MAX, 0);
	const u32 rctl = E1000_READ_REG(hw, RX_CTRL);
	const u32 temp = (rctl & ~(1u << 1 | 1u << 2)) | 1u << 5;
	E1000_WRITE_REG(hw, RX_CTRL, temp);
	E1000_WRITE_REG(hw, RX_CTRL, temp | 1u << 1);
	E1000_WRITE_FLUSH(hw);
	msec_delay(2);
	for (u32 i = 0; i < 4; i++)
		E1000_WRITE_REG(hw, RX_DESC_CTRL(i), rxdctl[i]);
	// The receiver returns to its earlier state before the length limit and filter register do;
	// the flush keeps the restores in that order.
	E1000_WRITE_REG(hw, RX_CTRL, rctl);
	E1000_WRITE_FLUSH(hw);
	E1000_WRITE_REG(hw, RX_LONG_PKT_MAX, rlpml);
	E1000_WRITE_REG(hw, RX_FILTER_CTRL, rfctl);
	(void)E1000_READ_REG(hw, 0x40ac);
	(void)E1000_READ_REG(hw, 0x40a0);
	(void)E1000_READ_REG(hw, 0x4010);
}

static const u16 e1000_82580_rxpbs_table[] = {36, 72, 144, 1, 2, 4, 8, 16, 35, 70, 140};

// Maps a register code to a buffer size through the table: code 2 gives 144 and code 10 gives 140.
// Codes from 11 up are outside the table and give 0.
u16 e1000_rxpbs_adjust_82580(u32 data)
{
	return data < sizeof(e1000_82580_rxpbs_table) / sizeof(e1000_82580_rxpbs_table[0])
		       ? e1000_82580_rxpbs_table[data]
		       : 0;
}

// Sets Energy Efficient Ethernet in the MAC. The two arguments choose the advertised speeds, but
// eee_off overrides both. Older types and media other than copper return success unchanged, so
// success does not prove that EEE is on.
s32 e1000_set_eee_i350(struct e1000_hw *hw, bool adv1g, bool adv100m)
{
	if (hw->mac.type < e1000_i350 || hw->phy.media_type != e1000_media_type_copper)
		return E1000_SUCCESS;
	u32 ipcnfg = E1000_READ_REG(hw, INT_PHY_CFG);
	u32 eeer = E1000_READ_REG(hw, EEE_CTRL);
	if (!hw->dev_spec._82575.eee_off) {
		(void)E1000_READ_REG(hw, EEE_SETUP);
		ipcnfg = adv100m ? ipcnfg | IPCNFG_EEE_100M_AN : ipcnfg & ~IPCNFG_EEE_100M_AN;
		ipcnfg = adv1g ? ipcnfg | IPCNFG_EEE_1G_AN : ipcnfg & ~IPCNFG_EEE_1G_AN;
		eeer |= EEER_TX_LPI | EEER_RX_LPI | EEER_LPI_FC;
	} else {
		ipcnfg &= ~(IPCNFG_EEE_100M_AN | IPCNFG_EEE_1G_AN);
		eeer &= ~(EEER_TX_LPI | EEER_RX_LPI | EEER_LPI_FC);
	}
	E1000_WRITE_REG(hw, INT_PHY_CFG, ipcnfg);
	E1000_WRITE_REG(hw, EEE_CTRL, eeer);
	(void)E1000_READ_REG(hw, INT_PHY_CFG);
	(void)E1000_READ_REG(hw, EEE_CTRL);
	return E1000_SUCCESS;
}

namespace {

constexpr u32 M88_PAGE_COPPER_CTRL = 18, M88_COPPER_CTRL = 0;
constexpr u16 M88_COPPER_CTRL_EEE_ENABLE = 0x0001;
constexpr u8 MMD_AN = 7, MMD_PCS = 3;
constexpr u16 MMD_AN_EEE_ADV = 0x3c, MMD_PCS_STATUS = 0x0001;
constexpr u16 EEE_ADV_100 = 0x0002, EEE_ADV_1000 = 0x0004;
constexpr u16 PCS_STATUS_TX_LPI_RCVD = 0x0800, PCS_STATUS_RX_LPI_RCVD = 0x0400;

/* Only the i354's M88 copper PHYs do EEE this way. */
bool i354_eee_phy(const e1000_hw *hw)
{
	return hw->phy.media_type == e1000_media_type_copper &&
	       (hw->phy.id == PHY_ID_M88E1543 || hw->phy.id == PHY_ID_M88E1512);
}

} // namespace

// Does the same job through PHY registers: first the PHY's own enable bit on page 18, then the
// advertisement. With eee_off set the enable bit is left alone and only the advertisement is
// withdrawn.
s32 e1000_set_eee_i354(struct e1000_hw *hw, bool adv1g, bool adv100m)
{
	struct e1000_phy_info *phy = &hw->phy;
	if (!i354_eee_phy(hw))
		return E1000_SUCCESS;
	s32 ret;
	if (!hw->dev_spec._82575.eee_off) {
		u16 ctrl = 0;
		// The chain stops at the first failing access. The page goes back to 0 at its end because
		// later register accesses assume it.
		if ((ret = phy->ops.write_reg(hw, M88_PAGE, M88_PAGE_COPPER_CTRL)) != E1000_SUCCESS ||
		    (ret = phy->ops.read_reg(hw, M88_COPPER_CTRL, &ctrl)) != E1000_SUCCESS ||
		    (ret = phy->ops.write_reg(hw, M88_COPPER_CTRL, u16(ctrl | M88_COPPER_CTRL_EEE_ENABLE))) !=
			    E1000_SUCCESS ||
		    (ret = phy->ops.write_reg(hw, M88_PAGE, 0)) != E1000_SUCCESS)
			return ret;
	}
	u16 adv = 0;
	if ((ret = e1000_read_xmdio_reg(hw, MMD_AN_EEE_ADV, MMD_AN, &adv)) != E1000_SUCCESS)
		return ret;
	// Only the two speed bits change. With adv1g true and adv100m false, an old value of 0x0002
	// becomes 0x0004.
	if (hw->dev_spec._82575.eee_off) {
		adv = u16(adv & ~(EEE_ADV_100 | EEE_ADV_1000));
	} else {
		adv = adv100m ? u16(adv | EEE_ADV_100) : u16(adv & ~EEE_ADV_100);
		adv = adv1g ? u16(adv | EEE_ADV_1000) : u16(adv & ~EEE_ADV_1000);
	}
	return e1000_write_xmdio_reg(hw, MMD_AN_EEE_ADV, MMD_AN, adv);
}

s32 e1000_get_eee_status_i354(struct e1000_hw *hw, bool *status)
{
	// For any other PHY this reports success without writing status, so the caller has to
	// initialise it.
	if (!i354_eee_phy(hw))
		return E1000_SUCCESS;
	u16 v = 0;
	const s32 ret = e1000_read_xmdio_reg(hw, MMD_PCS_STATUS, MMD_PCS, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	*status = (v & (PCS_STATUS_TX_LPI_RCVD | PCS_STATUS_RX_LPI_RCVD)) != 0;
	return E1000_SUCCESS;
}

/* PHY */

s32 e1000_acquire_phy_82575(struct e1000_hw *hw)
{
	// Goes through the MAC's method table, so the i210 and i211 get their own semaphore routine
	// here.
	return hw->mac.ops.acquire_swfw_sync(hw, phy_semaphore_mask(hw));
}

void e1000_release_phy_82575(struct e1000_hw *hw)
{
	hw->mac.ops.release_swfw_sync(hw, phy_semaphore_mask(hw));
}

namespace {

/* One register access under this function's PHY resource. */
template <typename F> s32 under_phy_lock(struct e1000_hw *hw, F access)
{
	// If the lock cannot be had, the access is not made and nothing is released. Once it is held,
	// it is released whether or not the access worked.
	s32 ret = hw->phy.ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	ret = access();
	hw->phy.ops.release(hw);
	return ret;
}

} // namespace

s32 e1000_read_phy_reg_82580(struct e1000_hw *hw, u32 offset, u16 *data)
{
	return under_phy_lock(hw, [&] { return e1000_read_phy_reg_mdic(hw, offset, data); });
}

s32 e1000_write_phy_reg_82580(struct e1000_hw *hw, u32 offset, u16 data)
{
	return under_phy_lock(hw, [&] { return e1000_write_phy_reg_mdic(hw, offset, data); });
}

// Waits up to 100 ms for this function's done bit, which is bit 18 for function 0 and bit 21 for
// function 3. A timeout is not reported, because a port without an EEPROM may never set the bit
// and must still come up.
s32 e1000_get_cfg_done_82575(struct e1000_hw *hw)
{
	const u32 mask = 1u << (18 + hw->bus.func);
	for (int i = 0; i < 100; i++) {
		if (E1000_READ_REG(hw, NVM_MNG_CTRL) & mask)
			break;
		msec_delay(1);
	}
	// With no EEPROM to configure it, an IGP3 PHY gets its settings from the driver's script.
	if (!(E1000_READ_REG(hw, NVM_CTRL) & NVM_CTRL_PRES) && hw->phy.type == e1000_phy_igp_3)
		(void)e1000_phy_init_script_igp3(hw);
	return E1000_SUCCESS;
}

void e1000_power_down_phy_copper_82575(struct e1000_hw *hw)
{
	if (hw->phy.ops.check_reset_block == nullptr)
		return;
	// The PHY stays on if management uses it or if resets are blocked at the moment.
	if (!e1000_enable_mng_pass_thru(hw) && hw->phy.ops.check_reset_block(hw) == E1000_SUCCESS)
		e1000_power_down_phy_copper(hw);
}

// Low-power link-up and smart speed are kept apart: turning the first on clears the second, and
// turning it off brings smart speed back as configured.
s32 e1000_set_d0_lplu_state_82580(struct e1000_hw *hw, bool active)
{
	u32 pm = E1000_READ_REG(hw, PHY_POWER_MGMT);
	if (active) {
		pm = (pm & ~PM_SPD_EN) | PM_D0_LPLU;
	} else {
		pm &= ~PM_D0_LPLU;
		pm = with_smart_speed(hw, pm);
	}
	E1000_WRITE_REG(hw, PHY_POWER_MGMT, pm);
	return E1000_SUCCESS;
}

s32 e1000_set_d3_lplu_state_82580(struct e1000_hw *hw, bool active)
{
	u32 pm = E1000_READ_REG(hw, PHY_POWER_MGMT);
	if (active) {
		const u16 adv = hw->phy.autoneg_advertised;
		// Low power in D3 is only entered when the advertised speeds are one of these three sets;
		// for any other set the register is written back unchanged.
		if (adv == E1000_ALL_SPEED_DUPLEX || adv == 0x0f || adv == 0x03)
			pm = (pm & ~PM_SPD_EN) | PM_D3_LPLU;
	} else {
		pm &= ~PM_D3_LPLU;
		pm = with_smart_speed(hw, pm);
	}
	E1000_WRITE_REG(hw, PHY_POWER_MGMT, pm);
	return E1000_SUCCESS;
}

// Does nothing for other PHY ids, so callers run it without a check. The script ends on page 0,
// where later accesses expect to be.
s32 e1000_initialize_M88E1512_phy(struct e1000_hw *hw)
{
	if (hw->phy.id != PHY_ID_M88E1512)
		return E1000_SUCCESS;
	static constexpr u16 script[][2] = {
		{22, 0x00ff}, {17, 0x214b}, {16, 0x2144}, {17, 0x0c28}, {16, 0x2146}, {17, 0xb233}, {16, 0x214d},
		{17, 0xcc0c}, {16, 0x2159}, {22, 0x00fb}, {7, 0x000d},  {22, 0x0012}, {20, 0x8001}, {22, 0x0000},
	};
	return write_script(hw, script, sizeof(script) / sizeof(script[0]));
}

// Also does nothing for other ids, so both of these routines can be called one after the other and
// at most one acts.
s32 e1000_initialize_M88E1543_phy(struct e1000_hw *hw)
{
	if (hw->phy.id != PHY_ID_M88E1543)
		return E1000_SUCCESS;
	static constexpr u16 script[][2] = {
		{22, 0x00ff}, {17, 0x214b}, {16, 0x2144}, {17, 0x0c28}, {16, 0x2146}, {17, 0xb233},
		{16, 0x214d}, {17, 0xdc0c}, {16, 0x2159}, {22, 0x00fb}, {7, 0xc00d},  {22, 0x0012},
		{20, 0x8001}, {22, 0x0001}, {0, 0x9140},  {22, 0x0000},
	};
	return write_script(hw, script, sizeof(script) / sizeof(script[0]));
}

s32 e1000_read_phy_reg_sgmii_82575(struct e1000_hw *hw, u32 offset, u16 *data)
{
	// Offset 255 is the last one accepted; 256 is refused before the lock is taken.
	if (offset > E1000_MAX_SGMII_PHY_REG_ADDR)
		return E1000_ERR_PARAM;
	return under_phy_lock(hw, [&] { return e1000_read_phy_reg_i2c(hw, offset, data); });
}

s32 e1000_write_phy_reg_sgmii_82575(struct e1000_hw *hw, u32 offset, u16 data)
{
	if (offset > E1000_MAX_SGMII_PHY_REG_ADDR)
		return E1000_ERR_PARAM;
	return under_phy_lock(hw, [&] { return e1000_write_phy_reg_i2c(hw, offset, data); });
}

// Resets an SGMII PHY by setting its mode and then committing, since the mode only takes effect
// with the commit. The M88E1512 then needs its script again.
s32 e1000_phy_hw_reset_sgmii_82575(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	if (phy->ops.write_reg == nullptr)
		return E1000_SUCCESS;
	/* SGMII to copper, without the MAC's autonegotiation bypass. */
	s32 ret = phy->ops.write_reg(hw, M88_EXT_SPEC_CTRL_REG, M88_SGMII_COPPER_MODE);
	if (ret != E1000_SUCCESS)
		return ret;
	ret = phy->ops.commit(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	return e1000_initialize_M88E1512_phy(hw);
}

s32 e1000_set_d0_lplu_state_82575(struct e1000_hw *hw, bool active)
{
	struct e1000_phy_info *phy = &hw->phy;
	if (phy->ops.read_reg == nullptr)
		return E1000_SUCCESS;
	u16 pm, cfg = 0;
	s32 ret = phy->ops.read_reg(hw, IGP02E1000_PHY_POWER_MGMT, &pm);
	if (ret != E1000_SUCCESS)
		return ret;
	if (active) {
		ret = phy->ops.write_reg(hw, IGP02E1000_PHY_POWER_MGMT, u16(pm | IGP02E1000_PM_D0_LPLU));
		if (ret != E1000_SUCCESS)
			return ret;
		/* Smart speed works against a low-power link. */
		(void)phy->ops.read_reg(hw, IGP01E1000_PHY_PORT_CONFIG, &cfg);
		return phy->ops.write_reg(hw, IGP01E1000_PHY_PORT_CONFIG, u16(cfg & ~IGP01E1000_PSCFR_SMART_SPEED));
	}
	ret = phy->ops.write_reg(hw, IGP02E1000_PHY_POWER_MGMT, u16(pm & ~IGP02E1000_PM_D0_LPLU));
	// With the default smart speed setting the port configuration is left as it is and the result
	// of the write above is returned.
	if (phy->smart_speed != e1000_smart_speed_on && phy->smart_speed != e1000_smart_speed_off)
		return ret;
	ret = phy->ops.read_reg(hw, IGP01E1000_PHY_PORT_CONFIG, &cfg);
	if (ret != E1000_SUCCESS)
		return ret;
	cfg = phy->smart_speed == e1000_smart_speed_on ? u16(cfg | IGP01E1000_PSCFR_SMART_SPEED)
						       : u16(cfg & ~IGP01E1000_PSCFR_SMART_SPEED);
	return phy->ops.write_reg(hw, IGP01E1000_PHY_PORT_CONFIG, cfg);
}

// Indirect access in two steps, first the address and then the data. Another user of the address
// register in between would change what is read, so callers have to keep the pair together.
s32 e1000_read_emi_reg(struct e1000_hw *hw, u16 addr, u16 *data)
{
	s32 ret = hw->phy.ops.write_reg(hw, EMI_ADDR, addr);
	if (ret != E1000_SUCCESS)
		return ret;
	return hw->phy.ops.read_reg(hw, EMI_DATA, data);
}

namespace {

/* The register access of the PHY wherever it sits. */
void install_phy_access(e1000_hw *hw, bool sgmii_i2c)
{
	// The SGMII choice goes first because it overrides the one by MAC type: a PHY behind I2C
	// cannot be reached through the MDIO methods.
	struct e1000_phy_info *phy = &hw->phy;
	if (sgmii_i2c) {
		phy->ops.read_reg = e1000_read_phy_reg_sgmii_82575;
		phy->ops.write_reg = e1000_write_phy_reg_sgmii_82575;
		return;
	}
	switch (hw->mac.type) {
	case e1000_82580:
	case e1000_i350:
	case e1000_i354:
		phy->ops.read_reg = e1000_read_phy_reg_82580;
		phy->ops.write_reg = e1000_write_phy_reg_82580;
		break;
	case e1000_i210:
	case e1000_i211:
		phy->ops.read_reg = e1000_read_phy_reg_gs40g;
		phy->ops.write_reg = e1000_write_phy_reg_gs40g;
		break;
	default:
		phy->ops.read_reg = e1000_read_phy_reg_igp;
		phy->ops.write_reg = e1000_write_phy_reg_igp;
		break;
	}
}

/* An SGMII PHY managed over I2C: the first of addresses 1-7 whose
 * identifier register answers, with the SFP cage powered meanwhile. */
s32 find_sgmii_i2c_phy(e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	const u32 ctrl_ext = E1000_READ_REG(hw, DEV_CTRL_EXT);
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, ctrl_ext & ~DEV_CTRL_EXT_SDP3_DATA);
	E1000_WRITE_FLUSH(hw);
	msec_delay(300);
	s32 ret = E1000_ERR_PHY;
	// phy->addr itself is the loop variable because the read method takes the address from there.
	// On success it stays at the PHY found; otherwise it is set back to 0 below.
	for (phy->addr = 1; phy->addr < 8; phy->addr++) {
		u16 id = 0;
		if (e1000_read_phy_reg_sgmii_82575(hw, PHY_ID1, &id) == E1000_SUCCESS && id == PHY_ID1_VENDOR) {
			ret = E1000_SUCCESS;
			break;
		}
	}
	if (ret == E1000_SUCCESS)
		ret = e1000_get_phy_id(hw);
	else
		phy->addr = 0;
	// Restores SDP3 as it was, whether or not a PHY was found.
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, ctrl_ext);
	return ret;
}

// Finds the PHY address and reads the id that e1000_init_phy_params_82575 switches on. It needs
// the register methods installed beforehand. Plain copper always uses address 1, an I2C PHY is
// searched for, and an SGMII PHY on MDIO has its address in the MDIO register.
s32 identify_phy(e1000_hw *hw, bool sgmii_i2c)
{
	struct e1000_phy_info *phy = &hw->phy;
	if (hw->mac.type == e1000_i354)
		(void)e1000_get_phy_id(hw); /* the first read after reset may be stale */
	if (!hw->dev_spec._82575.sgmii_active) {
		phy->addr = 1;
		return e1000_get_phy_id(hw);
	}
	if (sgmii_i2c)
		return find_sgmii_i2c_phy(hw);
	switch (hw->mac.type) {
	case e1000_82575:
	case e1000_82576:
	case e1000_82580:
	case e1000_i350:
	case e1000_i354:
	case e1000_i210:
	case e1000_i211:
		phy->addr = (E1000_READ_REG(hw, mdio_cfg_reg(hw)) & MDI_PHY_ADDR_MASK) >> MDI_PHY_ADDR_SHIFT;
		return e1000_get_phy_id(hw);
	default:
		return E1000_ERR_PHY;
	}
}

} // namespace

s32 e1000_init_phy_params_82575(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	e1000_dev_spec_82575 *spec = &hw->dev_spec._82575;
	phy->ops.read_i2c_byte = e1000_read_i2c_byte_generic;
	phy->ops.write_i2c_byte = e1000_write_i2c_byte_generic;
	// Serdes ports stop here with only the I2C byte methods installed, which SFP modules still
	// need.
	if (phy->media_type != e1000_media_type_copper) {
		phy->type = e1000_phy_none;
		return E1000_SUCCESS;
	}
	// The lock methods have to be set before any register is read, as identification below already
	// uses them.
	phy->ops.acquire = e1000_acquire_phy_82575;
	phy->ops.release = e1000_release_phy_82575;
	phy->ops.check_reset_block = e1000_check_reset_block_generic;
	phy->ops.commit = e1000_phy_sw_reset_generic;
	phy->ops.get_cfg_done = e1000_get_cfg_done_82575;
	phy->ops.power_up = e1000_power_up_phy_copper;
	phy->ops.power_down = e1000_power_down_phy_copper_82575;
	phy->reset_delay_us = 100;
	phy->autoneg_mask = E1000_ALL_SPEED_DUPLEX;
	const u32 ctrl_ext = E1000_READ_REG(hw, DEV_CTRL_EXT);
	// The pins are shared: an SGMII port needs them switched to I2C, a plain copper port needs
	// them switched back.
	if (spec->sgmii_active) {
		phy->ops.reset = e1000_phy_hw_reset_sgmii_82575;
		E1000_WRITE_REG(hw, DEV_CTRL_EXT, ctrl_ext | DEV_CTRL_EXT_I2C_ENA);
	} else {
		phy->ops.reset = e1000_phy_hw_reset_generic;
		E1000_WRITE_REG(hw, DEV_CTRL_EXT, ctrl_ext & ~DEV_CTRL_EXT_I2C_ENA);
	}
	E1000_WRITE_FLUSH(hw);
	if (hw->mac.type == e1000_82580 && spec->sgmii_active)
		apply_mdio_word(hw);
	// Evaluated after the MDIO bits were reloaded from NVM, because those bits decide whether an
	// SGMII PHY is reached over I2C or MDIO.
	const bool sgmii_i2c = spec->sgmii_active && !(E1000_READ_REG(hw, mdio_cfg_reg(hw)) & MDI_EXT_MDIO);
	install_phy_access(hw, sgmii_i2c);
	const s32 ret = identify_phy(hw, sgmii_i2c);
	switch (phy->id) {
	case PHY_ID_M88E1543:
	case PHY_ID_M88E1512:
	case PHY_ID_M88E1545:
	case PHY_ID_M88E1340:
	case PHY_ID_M88E1112:
	case PHY_ID_M88E1111: {
		phy->type = e1000_phy_m88;
		phy->ops.check_polarity = e1000_check_polarity_m88;
		phy->ops.get_info = e1000_get_phy_info_m88;
		phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_m88;
		phy->ops.get_cable_length =
			phy->id == PHY_ID_M88E1111 ? e1000_get_cable_length_m88 : e1000_get_cable_length_m88_gen2;
		if (phy->id == PHY_ID_M88E1112) {
			u16 data = 0;
			s32 r = phy->ops.write_reg(hw, M88_PAGE, 2);
			if (r == E1000_SUCCESS)
				r = phy->ops.read_reg(hw, 16, &data);
			if (r != E1000_SUCCESS)
				return r;
			// The mode sits in bits 7 to 9: 0x0180 gives 3. Modes 2 and 3 switch between media by
			// themselves, so the link check that looks at both replaces the one the MAC set-up
			// installed.
			const u16 mode = (data >> 7) & 7;
			if (mode == 2 || mode == 3)
				hw->mac.ops.check_for_link = e1000_check_for_link_media_swap;
		}
		s32 r = e1000_initialize_M88E1512_phy(hw);
		if (r == E1000_SUCCESS)
			r = e1000_initialize_M88E1543_phy(hw);
		if (r != E1000_SUCCESS)
			return r;
		break;
	}
	case PHY_ID_IGP03_A:
	case PHY_ID_IGP03_B:
		phy->type = e1000_phy_igp_3;
		phy->ops.check_polarity = e1000_check_polarity_igp;
		phy->ops.get_info = e1000_get_phy_info_igp;
		phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_igp;
		phy->ops.get_cable_length = e1000_get_cable_length_igp_2;
		phy->ops.set_d0_lplu_state = e1000_set_d0_lplu_state_82575;
		phy->ops.set_d3_lplu_state = e1000_set_d3_lplu_state_generic;
		break;
	case PHY_ID_82580:
	case PHY_ID_I350:
		phy->type = e1000_phy_82580;
		phy->ops.check_polarity = e1000_check_polarity_82577;
		phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_82577;
		phy->ops.get_cable_length = e1000_get_cable_length_82577;
		phy->ops.get_info = e1000_get_phy_info_82577;
		phy->ops.set_d0_lplu_state = e1000_set_d0_lplu_state_82580;
		phy->ops.set_d3_lplu_state = e1000_set_d3_lplu_state_82580;
		break;
	case PHY_ID_I210:
		phy->type = e1000_phy_i210;
		phy->ops.check_polarity = e1000_check_polarity_m88;
		phy->ops.get_info = e1000_get_phy_info_m88;
		phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_m88;
		phy->ops.get_cable_length = e1000_get_cable_length_m88_gen2;
		phy->ops.set_d0_lplu_state = e1000_set_d0_lplu_state_82580;
		phy->ops.set_d3_lplu_state = e1000_set_d3_lplu_state_82580;
		break;
	default:
		return E1000_ERR_PHY;
	}
	// The status of the identification, so a failed read is reported even when phy->id matched a
	// known type.
	return ret;
}
