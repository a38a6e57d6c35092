/* The 82541/82547 group: set-up, reset, PHY script and DSP workarounds (e1000_82541.h). */
#include "e1000_82541.h"

#include "e1000_82540.h"
#include "e1000_api.h"
#include "e1000_nvm.h"
#include "e1000_phy.h"

namespace {

constexpr u32 IGP_PHY_ID = 0x02a80380;
constexpr u32 IGP01E1000_GMII_FIFO = 0x14;
constexpr u16 IGP01E1000_GMII_FLEX_SPD = 0x0010;
constexpr u16 IGP01E1000_GMII_SPD = 0x0020;
constexpr u32 IGP01E1000_PHY_DSP_FFE = 0x1f35;
constexpr u16 IGP01E1000_PHY_DSP_FFE_DEFAULT = 0x002a;
constexpr u16 IGP01E1000_PHY_DSP_FFE_CM_CP = 0x0069;
constexpr u32 IGP01E1000_PHY_DSP_RESET = 0x2f5b;
constexpr u16 IGP01E1000_TX_OFF = 0x0003;
constexpr u16 IGP01E1000_IEEE_FORCE_GIG = 0x0140;
constexpr u16 IGP01E1000_IEEE_RESTART_AUTONEG = 0x3300;
constexpr u32 IGP01E1000_ANALOG_FUSE_STATUS = 0x20d0;
constexpr u32 IGP01E1000_ANALOG_SPARE_FUSE_STATUS = 0x20d1;
constexpr u32 IGP01E1000_ANALOG_FUSE_CONTROL = 0x20dc;
constexpr u32 IGP01E1000_ANALOG_FUSE_BYPASS = 0x20de;
constexpr u16 IGP01E1000_ANALOG_SPARE_FUSE_ENABLED = 0x0100;
constexpr u16 IGP01E1000_ANALOG_FUSE_POLY_MASK = 0xf000;
constexpr u16 IGP01E1000_ANALOG_FUSE_COARSE_MASK = 0x0070;
constexpr u16 IGP01E1000_ANALOG_FUSE_FINE_MASK = 0x0f80;
constexpr u16 IGP01E1000_ANALOG_FUSE_COARSE_THRESH = 0x0040;
constexpr u16 IGP01E1000_ANALOG_FUSE_COARSE_10 = 0x0010;
constexpr u16 IGP01E1000_ANALOG_FUSE_FINE_1 = 0x0080;
constexpr u16 IGP01E1000_ANALOG_FUSE_FINE_10 = 0x0500;
constexpr u16 IGP01E1000_ANALOG_FUSE_ENABLE_SW_CONTROL = 0x0002;
constexpr u32 IGP01E1000_PHY_CHANNEL_NUM = 4;
// One register for each of the four channels: the first set is read for the cable length, the
// second is changed when the link comes or goes.
constexpr u32 agc_regs[IGP01E1000_PHY_CHANNEL_NUM] = {0x1172, 0x1272, 0x1472, 0x1872};
constexpr u32 dsp_regs[IGP01E1000_PHY_CHANNEL_NUM] = {0x1171, 0x1271, 0x1471, 0x1871};
constexpr u16 IGP01E1000_PHY_EDAC_MU_INDEX = 0xc000;
constexpr u16 IGP01E1000_PHY_EDAC_SIGN_EXT_9_BITS = 0x8000;
constexpr unsigned IGP01E1000_AGC_LENGTH_SHIFT = 7;
constexpr u16 IGP01E1000_AGC_LENGTH_TABLE_SIZE = 128;
// Metres taken off and added to the table length to give the minimum and maximum.
constexpr u16 IGP01E1000_AGC_RANGE = 10;
// From this minimum length in metres a gigabit link gets the DSP change; below it the idle errors
// decide about the equaliser.
constexpr u16 IGP01E1000_ANALOG_REGS_MIN_CABLE = 50;
constexpr u32 PHY_AUTONEG_EXP = 0x06;
constexpr u16 NWAY_ER_LP_NWAY_CAPS = 0x0001;
constexpr u16 NWAY_LPAR_100TX_FD_CAPS = 0x0100;
constexpr u16 NWAY_LPAR_10T_FD_CAPS = 0x0040;
constexpr u32 IGP01E1000_PHY_IDLE_ERRORS = 0x0a;
constexpr u16 IDLE_ERROR_COUNT_MASK = 0x00ff;
constexpr u32 LEDCTL_ACTIVITY_MASK = 0x0f00;
constexpr u32 LEDCTL_ACTIVITY_82541 = 0x07000300;
constexpr u16 NVM_CFG_WORD_SIZE = 0x0012;
constexpr u16 NVM_WORD_SIZE_MASK = 0x1c00;
constexpr unsigned NVM_WORD_SIZE_SHIFT = 10;

/* Cable length in metres by AGC index. */
u16 agc_length(u16 index)
{
	// Run-length form of a 128-entry table: an entry covers the indices up to and including
	// `last`, so the entries must stay in ascending order. Index 44 is past 39 but not past 48 and
	// yields 40 metres.
	struct Run {
		u16 last, metres;
	};
	static constexpr Run runs[] = {{16, 5},	  {23, 10}, {28, 20}, {35, 25},	 {39, 30},  {48, 40},  {55, 50},
				       {64, 60},  {70, 70}, {76, 80}, {85, 90}, {99, 100}, {117, 110}, {127, 120}};
	for (const Run &r : runs)
		if (index <= r.last)
			return r.metres;
	return 120;
}

// Divides the group in two. The first generation gets the PHY reset within the MAC reset, the
// activity LED setting after a reset and the generic low-power link-up code.
bool first_gen(const struct e1000_hw *hw)
{
	return hw->mac.type == e1000_82541 || hw->mac.type == e1000_82547;
}

// Replaces bits 8 to 11, sets bits 24 to 26 and keeps the rest of the register.
void activity_led(struct e1000_hw *hw)
{
	const u32 led = E1000_READ_REG(hw, LED_CTRL);
	E1000_WRITE_REG(hw, LED_CTRL, (led & ~LEDCTL_ACTIVITY_MASK) | LEDCTL_ACTIVITY_82541);
}

/* Transmitter off, gigabit forced, `body`, negotiation restarted, transmitter back. */
template <typename F> s32 with_phy_quiet(struct e1000_hw *hw, F body)
{
	// Holds the register that turns the transmitter off. It is written back last, 20 ms after
	// negotiation was restarted.
	u16 saved;
	s32 ret = hw->phy.ops.read_reg(hw, IGP01E1000_PHY_DSP_RESET, &saved);
	if (ret != E1000_SUCCESS)
		return ret;
	if ((ret = hw->phy.ops.write_reg(hw, IGP01E1000_PHY_DSP_RESET, IGP01E1000_TX_OFF)) != E1000_SUCCESS)
		return ret;
	msec_delay(20);
	if ((ret = hw->phy.ops.write_reg(hw, PHY_CONTROL, IGP01E1000_IEEE_FORCE_GIG)) != E1000_SUCCESS)
		return ret;
	// The status of `body` is passed on, and the callers move their state back only after success.
	if ((ret = body()) != E1000_SUCCESS)
		return ret;
	if ((ret = hw->phy.ops.write_reg(hw, PHY_CONTROL, IGP01E1000_IEEE_RESTART_AUTONEG)) != E1000_SUCCESS)
		return ret;
	msec_delay(20);
	return hw->phy.ops.write_reg(hw, IGP01E1000_PHY_DSP_RESET, saved);
}

// Keeps the PHY's signal settings in step with the link through two independent states. On a
// gigabit link dsp_state goes from enabled to activated for a long cable, and ffe_state from
// enabled to active for a short one with idle errors. Losing the link restores the registers and
// takes both back to enabled. A disabled state is left alone.
s32 config_dsp_after_link_change(struct e1000_hw *hw, bool link_up)
{
	struct e1000_dev_spec_82541 *spec = &hw->dev_spec._82541;
	struct e1000_phy_info *phy = &hw->phy;
	s32 ret;
	if (link_up) {
		u16 speed, duplex;
		if ((ret = hw->mac.ops.get_link_up_info(hw, &speed, &duplex)) != E1000_SUCCESS)
			return ret;
		// At 10 and 100 Mbit/s neither adjustment applies.
		if (speed != SPEED_1000)
			return E1000_SUCCESS;
		if ((ret = phy->ops.get_cable_length(hw)) != E1000_SUCCESS)
			return ret;
		// The call above has just refreshed the length. A table value of 60 metres gives a minimum
		// of 60 - 10 = 50 and qualifies; 50 metres gives 40 and does not.
		if (spec->dsp_state == e1000_dsp_config_enabled && phy->min_cable_length >= IGP01E1000_ANALOG_REGS_MIN_CABLE) {
			for (u32 r : dsp_regs) {
				u16 v;
				if ((ret = phy->ops.read_reg(hw, r, &v)) != E1000_SUCCESS)
					return ret;
				if ((ret = phy->ops.write_reg(hw, r, v & ~IGP01E1000_PHY_EDAC_MU_INDEX)) != E1000_SUCCESS)
					return ret;
			}
			// Reached only when all four registers are done. After a failure in the loop the state
			// is still enabled, so a later link-up tries again.
			spec->dsp_state = e1000_dsp_config_activated;
		}
		// A long cable is finished here, whether or not the DSP change was made.
		if (spec->ffe_state != e1000_ffe_config_enabled || phy->min_cable_length >= IGP01E1000_ANALOG_REGS_MIN_CABLE)
			return E1000_SUCCESS;
		u16 v;
		// This count is not added up. Reading clears the idle error count, so the loop sees only
		// errors that occur from here on.
		if ((ret = phy->ops.read_reg(hw, IGP01E1000_PHY_IDLE_ERRORS, &v)) != E1000_SUCCESS)
			return ret;
		/* Count idle errors: on a short cable many of them call for the
		 * other equaliser setting. */
		u32 sum = 0, limit = 20;
		// One sample per millisecond, 20 in all while no error shows. The first error stretches
		// the watch to 100 samples, and a total above 5 switches the equaliser: counts of 2, 0 and
		// 4 make 6 and end it at the third sample.
		for (u32 i = 0; i < limit; i++) {
			usec_delay(1000);
			if ((ret = phy->ops.read_reg(hw, IGP01E1000_PHY_IDLE_ERRORS, &v)) != E1000_SUCCESS)
				return ret;
			sum += v & IDLE_ERROR_COUNT_MASK;
			if (sum > 5) {
				spec->ffe_state = e1000_ffe_config_active;
				return phy->ops.write_reg(hw, IGP01E1000_PHY_DSP_FFE, IGP01E1000_PHY_DSP_FFE_CM_CP);
			}
			if (sum != 0)
				limit = 100;
		}
		return E1000_SUCCESS;
	}
	// The link is down, so the change made for the long cable is taken back.
	if (spec->dsp_state == e1000_dsp_config_activated) {
		ret = with_phy_quiet(hw, [&] {
			for (u32 r : dsp_regs) {
				u16 v;
				s32 e = phy->ops.read_reg(hw, r, &v);
				if (e != E1000_SUCCESS)
					return e;
				// Link-up cleared both top bits; only the upper one is set here, so 0x1234 becomes
				// 0x9234.
				v = u16((v & ~IGP01E1000_PHY_EDAC_MU_INDEX) | IGP01E1000_PHY_EDAC_SIGN_EXT_9_BITS);
				if ((e = phy->ops.write_reg(hw, r, v)) != E1000_SUCCESS)
					return e;
			}
			return s32(E1000_SUCCESS);
		});
		if (ret != E1000_SUCCESS)
			return ret;
		spec->dsp_state = e1000_dsp_config_enabled;
	}
	// The equaliser goes through a quiet sequence of its own, and is reached only if the DSP
	// restore was not needed or succeeded.
	if (spec->ffe_state == e1000_ffe_config_active) {
		ret = with_phy_quiet(hw, [&] {
			return phy->ops.write_reg(hw, IGP01E1000_PHY_DSP_FFE, IGP01E1000_PHY_DSP_FFE_DEFAULT);
		});
		if (ret != E1000_SUCCESS)
			return ret;
		spec->ffe_state = e1000_ffe_config_enabled;
	}
	return E1000_SUCCESS;
}

} // namespace

// Installs the operations before the ID probe, which comes last. A failed probe returns its own
// status, and an ID other than the expected one gives E1000_ERR_PHY.
s32 e1000_init_phy_params_82541(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	phy->addr = 1;
	phy->autoneg_mask = E1000_ALL_SPEED_DUPLEX;
	phy->reset_delay_us = 10000;
	phy->type = e1000_phy_igp;
	phy->ops.check_polarity = e1000_check_polarity_igp;
	phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_igp;
	phy->ops.get_cable_length = e1000_get_cable_length_igp_82541;
	phy->ops.get_cfg_done = e1000_get_cfg_done_generic;
	phy->ops.get_info = e1000_get_phy_info_igp;
	phy->ops.read_reg = e1000_read_phy_reg_igp;
	phy->ops.reset = e1000_phy_hw_reset_82541;
	phy->ops.set_d3_lplu_state = e1000_set_d3_lplu_state_82541;
	phy->ops.write_reg = e1000_write_phy_reg_igp;
	phy->ops.power_up = e1000_power_up_phy_copper;
	phy->ops.power_down = e1000_power_down_phy_copper_82541;
	// There is no commit operation for this PHY, so generic code has to test the pointer before
	// calling it.
	phy->ops.commit = nullptr;
	const s32 ret = e1000_get_phy_id(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	return phy->id == IGP_PHY_ID ? E1000_SUCCESS : E1000_ERR_PHY;
}

// Handles both Microwire and SPI parts. An override fixes the kind and the address width; without
// one both come from the control register. The SPI size is read from the EEPROM itself, so that
// path can fail, and it needs type, timing and operations in place before the read.
s32 e1000_init_nvm_params_82541(struct e1000_hw *hw)
{
	struct e1000_nvm_info *nvm = &hw->nvm;
	const u32 eecd = E1000_READ_REG(hw, NVM_CTRL);
	bool spi, large;
	switch (nvm->override) {
	case e1000_nvm_override_spi_large:
		spi = large = true;
		break;
	case e1000_nvm_override_spi_small:
		spi = true;
		large = false;
		break;
	case e1000_nvm_override_microwire_large:
		spi = false;
		large = true;
		break;
	case e1000_nvm_override_microwire_small:
		spi = large = false;
		break;
	default:
		spi = (eecd & NVM_CTRL_TYPE_SPI) != 0;
		large = (eecd & NVM_CTRL_ADDR_BITS) != 0;
		break;
	}
	nvm->ops.acquire = e1000_acquire_nvm_generic;
	nvm->ops.release = e1000_release_nvm_generic;
	nvm->ops.update = e1000_update_nvm_checksum_generic;
	nvm->ops.valid_led_default = e1000_valid_led_default_generic;
	nvm->ops.validate = e1000_validate_nvm_checksum_generic;
	if (!spi) {
		nvm->type = e1000_nvm_eeprom_microwire;
		nvm->address_bits = large ? 8 : 6;
		nvm->word_size = large ? 256 : 64;
		nvm->delay_usec = 50;
		nvm->opcode_bits = 3;
		nvm->ops.read = e1000_read_nvm_microwire;
		nvm->ops.write = e1000_write_nvm_microwire;
		return E1000_SUCCESS;
	}
	nvm->type = e1000_nvm_eeprom_spi;
	// Address width and page size follow the same choice, while the word count comes from the
	// configuration word below.
	nvm->address_bits = large ? 16 : 8;
	nvm->page_size = large ? 32 : 8;
	nvm->delay_usec = 1;
	nvm->opcode_bits = 8;
	nvm->ops.read = e1000_read_nvm_spi;
	nvm->ops.write = e1000_write_nvm_spi;
	/* The size word is read with the smallest size so the read works. */
	nvm->word_size = 64;
	u16 size;
	const s32 ret = nvm->ops.read(hw, NVM_CFG_WORD_SIZE, 1, &size);
	if (ret != E1000_SUCCESS)
		return ret;
	// The size code sits in bits 10 to 12: 0x0800 gives 2 and 1 << (2 + 7) = 512 words. The
	// largest code, 7, gives 16384, which still fits 16 bits. Code 0 keeps the 64 words set above.
	const u16 v = u16((size & NVM_WORD_SIZE_MASK) >> NVM_WORD_SIZE_SHIFT);
	if (v != 0)
		nvm->word_size = u16(1u << (v + 7));
	return E1000_SUCCESS;
}

// The media type is fixed to copper, so the link operations need no selection. Link check, speed
// report and LED set-up are specific to this group because they work with its PHY.
s32 e1000_init_mac_params_82541(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	hw->phy.media_type = e1000_media_type_copper;
	mac->mta_reg_count = 128;
	mac->rar_entry_count = 15;
	mac->asf_firmware_present = true;
	mac->ops.get_bus_info = e1000_get_bus_info_pci_generic;
	mac->ops.set_lan_id = e1000_set_lan_id_single_port;
	mac->ops.reset_hw = e1000_reset_hw_82541;
	mac->ops.init_hw = e1000_init_hw_82541;
	mac->ops.setup_link = e1000_setup_link_generic;
	mac->ops.setup_physical_interface = e1000_setup_copper_link_82541;
	mac->ops.check_for_link = e1000_check_for_link_82541;
	mac->ops.get_link_up_info = e1000_get_link_up_info_82541;
	mac->ops.update_mc_addr_list = e1000_update_mc_addr_list_generic;
	mac->ops.write_vfta = e1000_write_vfta_generic;
	mac->ops.clear_vfta = e1000_clear_vfta_generic;
	mac->ops.id_led_init = e1000_id_led_init_generic;
	mac->ops.setup_led = e1000_setup_led_82541;
	mac->ops.cleanup_led = e1000_cleanup_led_82541;
	mac->ops.led_on = e1000_led_on_generic;
	mac->ops.led_off = e1000_led_off_generic;
	mac->ops.clear_hw_cntrs = e1000_clear_hw_cntrs_82541;
	return E1000_SUCCESS;
}

void e1000_init_function_pointers_82541(struct e1000_hw *hw)
{
	hw->mac.ops.init_params = e1000_init_mac_params_82541;
	hw->nvm.ops.init_params = e1000_init_nvm_params_82541;
	hw->phy.ops.init_params = e1000_init_phy_params_82541;
}

// Resets the PHY of the first generation and then the MAC. The PHY script follows, because a PHY
// reset undoes the register values the script has written.
s32 e1000_reset_hw_82541(struct e1000_hw *hw)
{
	ovx::e1000::quiesce_8254x(hw);
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	if (first_gen(hw)) {
		E1000_WRITE_REG(hw, DEV_CTRL, ctrl | DEV_CTRL_PHY_RST);
		// The reset bit has to reach the device before the 5 ms start to count.
		E1000_WRITE_FLUSH(hw);
		msec_delay(5);
	}
	/* The value read before the PHY reset: its reset bit drops here. */
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl | DEV_CTRL_RST);
	msec_delay(20);
	/* ARP answering off before the PHY script; the interrupt mask and
	 * acknowledge after it. */
	E1000_WRITE_REG(hw, MNG_CTRL, E1000_READ_REG(hw, MNG_CTRL) & ~MNG_CTRL_ARP_EN);
	// The other parts get no separate PHY reset here; for them the script runs from
	// e1000_phy_hw_reset_82541.
	if (first_gen(hw)) {
		(void)e1000_phy_init_script_82541(hw);
		activity_led(hw);
	}
	ovx::e1000::finish_reset_8254x(hw);
	return E1000_SUCCESS;
}

// Saves the GMII FIFO register so that the LED clean-up has a value to write back. If that read
// fails, initialisation stops before the filters and the link are touched; a link failure is
// returned only after the counters are cleared.
s32 e1000_init_hw_82541(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	if (mac->ops.id_led_init != nullptr)
		(void)mac->ops.id_led_init(hw);
	s32 ret = hw->phy.ops.read_reg(hw, IGP01E1000_GMII_FIFO, &hw->dev_spec._82541.saved_gmii_fifo);
	if (ret != E1000_SUCCESS)
		return ret;
	mac->ops.clear_vfta(hw);
	ret = ovx::e1000::init_filters_and_link_8254x(hw);
	e1000_clear_hw_cntrs_82541(hw);
	return ret;
}

// Sets the starting DSP state for the generation, configures the PHY and hands over to the generic
// copper set-up.
s32 e1000_setup_copper_link_82541(struct e1000_hw *hw)
{
	struct e1000_dev_spec_82541 *spec = &hw->dev_spec._82541;
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	ctrl |= DEV_CTRL_SLU;
	ctrl &= ~(DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX);
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	if (first_gen(hw)) {
		// In this state link changes leave the DSP registers of the first generation alone.
		spec->dsp_state = e1000_dsp_config_disabled;
		hw->phy.mdix = 1;
	} else {
		spec->dsp_state = e1000_dsp_config_enabled;
	}
	const s32 ret = e1000_copper_link_setup_igp(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	// Back to enabled, so that the next link-up on a short cable counts idle errors afresh.
	if (hw->mac.autoneg && spec->ffe_state == e1000_ffe_config_active)
		spec->ffe_state = e1000_ffe_config_enabled;
	activity_led(hw);
	return e1000_setup_copper_link_generic(hw);
}

// Does its work only while get_link_status is set. Finding the link clears the flag, and later
// calls return at once until something sets it again.
s32 e1000_check_for_link_82541(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	if (!mac->get_link_status)
		return E1000_SUCCESS;
	bool link = false;
	// A single check without waiting. While the link is down the flag stays set, so a later call
	// looks again.
	s32 ret = e1000_phy_has_link_generic(hw, 1, 0, &link);
	if (ret != E1000_SUCCESS)
		return ret;
	// Reached on every check without a link. Once the settings are restored, the state tests turn
	// further calls into no-ops.
	if (!link)
		return config_dsp_after_link_change(hw, false);
	mac->get_link_status = false;
	(void)e1000_check_downshift_generic(hw);
	// With forced speed there is no negotiation result for the steps below to use. The flag is
	// already cleared at this point, so the error is returned once per link-up.
	if (!mac->autoneg)
		return E1000_ERR_CONFIG;
	(void)config_dsp_after_link_change(hw, true);
	// The collision distance depends on the duplex and flow control on what was negotiated, so
	// both wait for the link.
	mac->ops.config_collision_dist(hw);
	return e1000_config_fc_after_link_up_generic(hw);
}

// Reports what the generic code finds, unless the PHY has dropped to a lower speed; then the
// duplex is checked against the partner's abilities.
s32 e1000_get_link_up_info_82541(struct e1000_hw *hw, u16 *speed, u16 *duplex)
{
	s32 ret = e1000_get_speed_and_duplex_copper_generic(hw, speed, duplex);
	if (ret != E1000_SUCCESS || !hw->phy.speed_downgraded)
		return ret;
	/* A downshifted link reports the duplex the partner offers at that speed. */
	u16 exp;
	if ((ret = hw->phy.ops.read_reg(hw, PHY_AUTONEG_EXP, &exp)) != E1000_SUCCESS)
		return ret;
	// A partner that does not negotiate cannot have agreed to full duplex.
	if (!(exp & NWAY_ER_LP_NWAY_CAPS)) {
		*duplex = HALF_DUPLEX;
		return E1000_SUCCESS;
	}
	u16 lpa;
	if ((ret = hw->phy.ops.read_reg(hw, PHY_LP_ABILITY, &lpa)) != E1000_SUCCESS)
		return ret;
	// An ability word of 0x0081 at 100 Mbit/s lacks the 0x0100 bit and gives half duplex. At
	// gigabit speed the generic result stands.
	if (*speed == SPEED_100 && !(lpa & NWAY_LPAR_100TX_FD_CAPS))
		*duplex = HALF_DUPLEX;
	else if (*speed == SPEED_10 && !(lpa & NWAY_LPAR_10T_FD_CAPS))
		*duplex = HALF_DUPLEX;
	return E1000_SUCCESS;
}

// Saves the GMII FIFO register and clears one bit in it, so that the LED can be driven by
// software. Pair it with e1000_cleanup_led_82541: a second call in between would save the altered
// value.
s32 e1000_setup_led_82541(struct e1000_hw *hw)
{
	struct e1000_dev_spec_82541 *spec = &hw->dev_spec._82541;
	s32 ret = hw->phy.ops.read_reg(hw, IGP01E1000_GMII_FIFO, &spec->saved_gmii_fifo);
	if (ret != E1000_SUCCESS)
		return ret;
	ret = hw->phy.ops.write_reg(hw, IGP01E1000_GMII_FIFO, spec->saved_gmii_fifo & ~IGP01E1000_GMII_SPD);
	if (ret != E1000_SUCCESS)
		return ret;
	E1000_WRITE_REG(hw, LED_CTRL, hw->mac.ledctl_mode1);
	return E1000_SUCCESS;
}

// Writes back the value saved by the LED set-up, or by initialisation if no set-up came after it.
// The LED register changes only once the PHY write has succeeded.
s32 e1000_cleanup_led_82541(struct e1000_hw *hw)
{
	const s32 ret = hw->phy.ops.write_reg(hw, IGP01E1000_GMII_FIFO, hw->dev_spec._82541.saved_gmii_fifo);
	if (ret != E1000_SUCCESS)
		return ret;
	E1000_WRITE_REG(hw, LED_CTRL, hw->mac.ledctl_default);
	return E1000_SUCCESS;
}

void e1000_clear_hw_cntrs_82541(struct e1000_hw *hw)
{
	e1000_clear_hw_cntrs_82540(hw);
}

// Averages the gain indices of the four channels and looks up the length. Readings of 40, 42, 44
// and 46 add up to 172, which is below 200, so (172 - 40) / 3 = 44 gives 40 metres and a range of
// 30 to 50. The length fields are written only after all four reads have passed.
s32 e1000_get_cable_length_igp_82541(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	u16 sum = 0, smallest = IGP01E1000_AGC_LENGTH_TABLE_SIZE;
	for (u32 r : agc_regs) {
		u16 v;
		const s32 ret = phy->ops.read_reg(hw, r, &v);
		if (ret != E1000_SUCCESS)
			return ret;
		// The index is in the upper nine bits: 0x1600 >> 7 = 44. Zero and anything from 127 up are
		// rejected as no usable reading.
		v = u16(v >> IGP01E1000_AGC_LENGTH_SHIFT);
		if (v == 0 || v >= IGP01E1000_AGC_LENGTH_TABLE_SIZE - 1)
			return E1000_ERR_PHY;
		sum = u16(sum + v);
		if (v < smallest)
			smallest = v;
	}
	/* Short cables: the weakest pair is left out. */
	const u16 index = sum < 200 ? u16((sum - smallest) / (IGP01E1000_PHY_CHANNEL_NUM - 1))
				    : u16(sum / IGP01E1000_PHY_CHANNEL_NUM);
	const u16 len = agc_length(index < IGP01E1000_AGC_LENGTH_TABLE_SIZE ? index : 127);
	// Stops at zero for short cables instead of wrapping: 5 metres gives 0 to 15, with 7 as the
	// middle.
	phy->min_cable_length = len > IGP01E1000_AGC_RANGE ? u16(len - IGP01E1000_AGC_RANGE) : 0;
	phy->max_cable_length = u16(len + IGP01E1000_AGC_RANGE);
	phy->cable_length = u16((phy->min_cable_length + phy->max_cable_length) / 2);
	return E1000_SUCCESS;
}

// Follows the generic reset with the script, since the reset loses its settings. The script's
// status is dropped and does not fail the reset.
s32 e1000_phy_hw_reset_82541(struct e1000_hw *hw)
{
	const s32 ret = e1000_phy_hw_reset_generic(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	(void)e1000_phy_init_script_82541(hw);
	if (first_gen(hw))
		activity_led(hw);
	return E1000_SUCCESS;
}

// Turns low-power link-up for the D3 state on or off. SmartSpeed is switched off along with
// turning it on, so turning it off puts an explicit SmartSpeed setting back.
s32 e1000_set_d3_lplu_state_82541(struct e1000_hw *hw, bool active)
{
	if (first_gen(hw))
		return e1000_set_d3_lplu_state_generic(hw, active);
	/* The gen2 parts keep the bit in the GMII FIFO register. */
	struct e1000_phy_info *phy = &hw->phy;
	u16 v;
	s32 ret = phy->ops.read_reg(hw, IGP01E1000_GMII_FIFO, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	u16 cfg;
	if (!active) {
		if ((ret = phy->ops.write_reg(hw, IGP01E1000_GMII_FIFO, v & ~IGP01E1000_GMII_FLEX_SPD)) != E1000_SUCCESS)
			return ret;
		// Without an explicit setting the port configuration stays as it is.
		if (phy->smart_speed == e1000_smart_speed_default)
			return E1000_SUCCESS;
		if ((ret = phy->ops.read_reg(hw, IGP01E1000_PHY_PORT_CONFIG, &cfg)) != E1000_SUCCESS)
			return ret;
		cfg = phy->smart_speed == e1000_smart_speed_on ? u16(cfg | IGP01E1000_PSCFR_SMART_SPEED)
							       : u16(cfg & ~IGP01E1000_PSCFR_SMART_SPEED);
		return phy->ops.write_reg(hw, IGP01E1000_PHY_PORT_CONFIG, cfg);
	}
	const u16 adv = phy->autoneg_advertised;
	// Other advertised sets leave the PHY unchanged, and the call still reports success.
	if (adv != E1000_ALL_SPEED_DUPLEX && adv != E1000_ALL_NOT_GIG && adv != E1000_ALL_10_SPEED)
		return E1000_SUCCESS;
	if ((ret = phy->ops.write_reg(hw, IGP01E1000_GMII_FIFO, v | IGP01E1000_GMII_FLEX_SPD)) != E1000_SUCCESS)
		return ret;
	if ((ret = phy->ops.read_reg(hw, IGP01E1000_PHY_PORT_CONFIG, &cfg)) != E1000_SUCCESS)
		return ret;
	return phy->ops.write_reg(hw, IGP01E1000_PHY_PORT_CONFIG, cfg & ~IGP01E1000_PSCFR_SMART_SPEED);
}

void e1000_power_down_phy_copper_82541(struct e1000_hw *hw)
{
	e1000_power_down_phy_copper_82540(hw);
}

// Takes effect only after the PHY initialiser has set the type; before that the request is
// silently ignored.
void e1000_init_script_state_82541(struct e1000_hw *hw, bool state)
{
	if (hw->phy.type == e1000_phy_igp)
		hw->dev_spec._82541.run_init_script = state;
}

// Writes fixed register values while the transmitter is off, then trims the analog fuses of the
// 82547. The result is that of the first register read alone.
s32 e1000_phy_init_script_82541(struct e1000_hw *hw)
{
	// With the script switched off, no register is touched and no delay is spent.
	if (!hw->dev_spec._82541.run_init_script)
		return E1000_SUCCESS;
	struct e1000_phy_info *phy = &hw->phy;
	/* Register statuses are not looked at past the first read. */
	msec_delay(20);
	u16 saved;
	const s32 ret = phy->ops.read_reg(hw, IGP01E1000_PHY_DSP_RESET, &saved);
	(void)phy->ops.write_reg(hw, IGP01E1000_PHY_DSP_RESET, IGP01E1000_TX_OFF);
	msec_delay(20);
	(void)phy->ops.write_reg(hw, PHY_CONTROL, IGP01E1000_IEEE_FORCE_GIG);
	msec_delay(5);
	if (first_gen(hw)) {
		static constexpr struct {
			u32 reg;
			u16 value;
		} script[] = {{0x1f95, 0x0001}, {0x1f71, 0xbd21}, {0x1f79, 0x0018}, {0x1f30, 0x1600}, {0x1f31, 0x0014},
			      {0x1f32, 0x161c}, {0x1f94, 0x0003}, {0x1f96, 0x003f}, {0x2010, 0x0008}};
		// The entries are written in table order, and a failed write does not stop the ones after
		// it.
		for (const auto &w : script)
			(void)phy->ops.write_reg(hw, w.reg, w.value);
	} else {
		(void)phy->ops.write_reg(hw, 0x1f73, 0x0099);
	}
	(void)phy->ops.write_reg(hw, PHY_CONTROL, IGP01E1000_IEEE_RESTART_AUTONEG);
	// Ends in the same order as with_phy_quiet: negotiation restarted, a wait, then the saved
	// register.
	msec_delay(20);
	(void)phy->ops.write_reg(hw, IGP01E1000_PHY_DSP_RESET, saved);
	if (hw->mac.type == e1000_82547) {
		u16 spare = 0;
		(void)phy->ops.read_reg(hw, IGP01E1000_ANALOG_SPARE_FUSE_STATUS, &spare);
		// With the spare fuse bit set, the fuse values are left without software control.
		if (!(spare & IGP01E1000_ANALOG_SPARE_FUSE_ENABLED)) {
			u16 fuse = 0;
			(void)phy->ops.read_reg(hw, IGP01E1000_ANALOG_FUSE_STATUS, &fuse);
			const u16 poly = fuse & IGP01E1000_ANALOG_FUSE_POLY_MASK;
			u16 coarse = fuse & IGP01E1000_ANALOG_FUSE_COARSE_MASK;
			u16 fine = fuse & IGP01E1000_ANALOG_FUSE_FINE_MASK;
			// Coarse lies in bits 4 to 6 and fine in bits 7 to 11. A fuse word of 0x3150 has
			// coarse 0x50, above the threshold, and fine 0x100; they drop to 0x40 and 0x80, and
			// the word written is 0x30c0. Exactly at the threshold only fine is lowered, by a
			// larger step. Below it both stay.
			if (coarse > IGP01E1000_ANALOG_FUSE_COARSE_THRESH) {
				coarse = u16(coarse - IGP01E1000_ANALOG_FUSE_COARSE_10);
				fine = u16(fine - IGP01E1000_ANALOG_FUSE_FINE_1);
			} else if (coarse == IGP01E1000_ANALOG_FUSE_COARSE_THRESH) {
				fine = u16(fine - IGP01E1000_ANALOG_FUSE_FINE_10);
			}
			// The masks keep each part in its own field: a subtraction that goes below zero wraps
			// within the fine bits and does not reach the poly bits.
			const u16 v = u16(poly | (fine & IGP01E1000_ANALOG_FUSE_FINE_MASK) |
					  (coarse & IGP01E1000_ANALOG_FUSE_COARSE_MASK));
			(void)phy->ops.write_reg(hw, IGP01E1000_ANALOG_FUSE_CONTROL, v);
			(void)phy->ops.write_reg(hw, IGP01E1000_ANALOG_FUSE_BYPASS,
						 IGP01E1000_ANALOG_FUSE_ENABLE_SW_CONTROL);
		}
	}
	return ret;
}
