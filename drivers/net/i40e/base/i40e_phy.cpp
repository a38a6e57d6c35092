/*
 * Link and PHY commands, the link record, flow control, and an external
 * PHY's registers over the MDIO master or through the firmware.
 */
#include "i40e_prototype.h"

namespace {

// Upper bound on busy checks in mdio_command. With 10 microseconds after each failed check, 1000
// polls give a command at least 10 ms before it times out.
constexpr unsigned MDIO_POLLS = 1000;
constexpr u32 MDIO_BUSY = 0x40000000u;
// Each of these command words already contains the MDIO_BUSY bit, so writing one starts the
// transfer with busy set, and mdio_command only has to wait for the bit to clear. Keep that bit in
// any new command word, or the wait could end before the transfer does.
constexpr u32 C22_READ = 0x58000000u, C22_WRITE = 0x54000000u, C45_ADDR = 0xC0000000u, C45_READ = 0xCC000000u,
		  C45_WRITE = 0xC4000000u;
constexpr u16 LED_PROV_REG_1 = 0xC430;
constexpr u8 PHY_COM_REG_PAGE = 0x1E;
// Both masks apply to the 16-bit LED registers: bits 4 to 7 show that a register is in use for
// link indication, and bit 8 forces the LED on.
constexpr u16 LED_LINK_MASK = 0xF0, LED_MANUAL_ON = 0x100;
// Length in bytes passed with the abilities command, so the raw array of the response must hold at
// least this much.
constexpr u16 ABILITIES_BUF = 536;

// Sorts the firmware's PHY type byte into the media classes stored in hw->phy.media_type. A type
// missing from the lists gives 0; for example 0x16 gives 5 and 0x05 gives 0.
u32 media_type_of(u32 phy_type)
{
	switch (phy_type) {
	case 0x01: case 0x02: case 0x03: case 0x04: case 0x1E: case 0x1F:
		return 3;
	case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x16: case 0x17: case 0x18: case 0x20: case 0x23:
	case 0x24:
		return 5;
	case 0x11: case 0x12: case 0x13:
		return 2;
	case 0x14: case 0x15: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x21: case 0x22:
		return 1;
	default:
		return 0;
	}
}

// True only for major version 1 with minor 7 or higher: 1.7 passes, while 1.6 and 2.0 do not.
bool api_at_least_1_7(const struct i40e_hw *hw)
{
	return hw->aq.api_maj_ver == 1 && hw->aq.api_min_ver > 6;
}

// Selects which instance of the MDIO registers the accessors use; only the low byte of the
// capability value counts.
u32 mdio_port(const struct i40e_hw *hw)
{
	return hw->func_caps.mdio_port_num & 0xFF;
}

/* Writes a command word and waits for the busy bit to fall. */
int mdio_command(struct i40e_hw *hw, u32 command)
{
	wr32(hw, I40E_GLGEN_MSCA(mdio_port(hw)), command);
	// The status is read before the first delay, so a command that has already finished costs no
	// wait.
	for (unsigned i = 0; i < MDIO_POLLS; i++) {
		if ((rd32(hw, I40E_GLGEN_MSCA(mdio_port(hw))) & MDIO_BUSY) == 0)
			return 0;
		i40e_usec_delay(10);
	}
	return I40E_ERR_TIMEOUT;
}

} // namespace

// Fetches the PHY abilities into the caller's buffer. With report_init set, a successful call also
// refreshes hw->phy.phy_types, either from the reply or through a link query.
int i40e_aq_get_phy_capabilities(struct i40e_hw *hw, bool qualified_modules, bool report_init,
				 struct i40e_aq_get_phy_abilities_resp *abilities, struct i40e_aq_cmd_opts *details)
{
	if (abilities == nullptr)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_get_phy_abilities);
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_LB;
	i40e_put32(&desc, 16, (qualified_modules ? 1u : 0u) | (report_init ? 2u : 0u));
	int ret = i40e_asq_send_command(hw, &desc, abilities->raw, ABILITIES_BUF, details);
	// An EIO answer from the firmware replaces whatever status the send returned, so callers can
	// tell an unidentified PHY from a queue failure.
	if (hw->aq.asq_last_rc == I40E_AQ_RC_EIO)
		ret = I40E_ERR_UNKNOWN_PHY;
	if (report_init && ret == 0) {
		// On this MAC with API 1.7 or later the PHY type mask is taken from the link status reply
		// instead, since i40e_aq_get_link_info fills phy_types itself. The status returned is then
		// that of the link query.
		if (hw->mac.mac_type == I40E_MAC_XL710 && api_at_least_1_7(hw))
			return i40e_aq_get_link_info(hw, true, nullptr, nullptr);
		// The mask is 40 bits wide: bytes 0 to 3 are the low word and byte 13 holds bits 32 to 39.
		// A low word of 0x2 with byte 13 equal to 0x1 gives 0x100000002.
		hw->phy.phy_types = u64(i40e_buf32(abilities->raw, 0)) | u64(abilities->raw[13]) << 32;
	}
	return ret;
}

int i40e_aq_set_phy_config(struct i40e_hw *hw, const struct i40e_aq_set_phy_config *config,
			   struct i40e_aq_cmd_opts *details)
{
	if (config == nullptr)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_phy_config);
	// The 16 configuration bytes fill the descriptor's whole parameter area, bytes 16 to 31, so
	// the command needs no separate buffer.
	memcpy(i40e_desc_bytes(&desc) + 16, config->raw, 16);
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

int i40e_aq_set_mac_config(struct i40e_hw *hw, u16 max_frame_size, bool crc_en, u16 pacing,
			   struct i40e_aq_cmd_opts *details)
{
	if (max_frame_size == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_mac_config);
	i40e_put16(&desc, 16, max_frame_size);
	// Bit 2 is the CRC switch and the pacing value sits in bits 3 to 6; higher pacing bits are
	// dropped. CRC on with pacing 2 gives 0x04 | 0x10 = 0x14.
	i40e_put8(&desc, 18, u8((crc_en ? 0x04 : 0) | ((pacing & 0xF) << 3)));
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

int i40e_aq_set_link_restart_an(struct i40e_hw *hw, bool enable_link, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_link_restart_an);
	// Bit 0x02 is set in both cases, so the byte is 0x06 when the link is to be enabled and 0x02
	// when it is not.
	i40e_put8(&desc, 16, u8(0x02 | (enable_link ? 0x04 : 0)));
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

// Sends the link query and rebuilds hw->phy.link_info from the reply, which comes back in the same
// descriptor. On failure the record, its old copy and the get_link_info flag stay as they were, so
// a later status request asks again. The link argument may be null.
int i40e_aq_get_link_info(struct i40e_hw *hw, bool enable_lse, struct i40e_link_status *link,
			  struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_get_link_status);
	i40e_put16(&desc, 16, u16(0x02 | (enable_lse ? 0x01 : 0)));
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	if (ret != 0)
		return ret;
	struct i40e_link_status *li = &hw->phy.link_info;
	// Saved before any field is overwritten, because i40e_update_link_info compares the old and
	// new link bits to recognise a link that has just dropped.
	hw->phy.link_info_old = *li;
	li->phy_type = i40e_get8(&desc, 18);
	li->speed = i40e_get8(&desc, 19);
	li->link_flags = i40e_get8(&desc, 20);
	li->an_flags = i40e_get8(&desc, 21);
	li->ext_flags = i40e_get8(&desc, 22);
	li->lb_bits = i40e_get8(&desc, 23) & 0x07;
	li->lse_on = i40e_get8(&desc, 16) & 0x01;
	li->max_frame = i40e_get16(&desc, 24);
	const u8 cfg = i40e_get8(&desc, 26);
	// One configuration byte is split three ways, and cfg_high keeps its bits in place rather than
	// shifted down. For 0x4D, cfg_low is 1, cfg_flag is 1 and cfg_high is 0x48.
	li->cfg_low = cfg & 0x03;
	li->cfg_flag = (cfg >> 2) & 0x01;
	li->cfg_high = cfg & 0x78;
	hw->phy.media_type = media_type_of(li->phy_type);
	const bool tx = li->an_flags & 0x20, rx = li->an_flags & 0x40;
	// The negotiated pause bits become the same mode numbers that i40e_set_fc accepts: 3 for both
	// directions, 2 for transmit only, 1 for receive only, 0 for none.
	hw->fc_current_mode = tx && rx ? 3 : tx ? 2 : rx ? 1 : 0;
	// Applies to firmware below 4.40, so 4.39 qualifies and 4.40 does not. The type is replaced
	// before the copy to the caller, which keeps both records equal.
	if (hw->mac.mac_type == I40E_MAC_XL710 &&
	    (hw->aq.fw_maj_ver < 4 || (hw->aq.fw_maj_ver == 4 && hw->aq.fw_min_ver < 40)) && li->phy_type == 0x0E)
		li->phy_type = 0x16;
	// Older API versions leave phy_types alone here; there it comes from
	// i40e_aq_get_phy_capabilities with report_init set.
	if (api_at_least_1_7(hw))
		hw->phy.phy_types = u64(i40e_get32(&desc, 27)) | u64(i40e_get8(&desc, 31)) << 32;
	if (link != nullptr)
		*link = *li;
	hw->phy.get_link_info = false;
	return 0;
}

int i40e_aq_set_phy_int_mask(struct i40e_hw *hw, u16 mask, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_phy_int_mask);
	i40e_put16(&desc, 24, mask);
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

namespace {

// Shared body of the two advertisement reads. The reply carries 48 bits, with the low word at byte
// 16 and the upper 16 bits at byte 20. The output is written only on success and may be null.
int advt_query(struct i40e_hw *hw, u16 opcode, u64 *value, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, opcode);
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	if (ret == 0 && value != nullptr)
		*value = u64(i40e_get16(&desc, 20)) << 32 | i40e_get32(&desc, 16);
	return ret;
}

} // namespace

int i40e_aq_get_local_advt_reg(struct i40e_hw *hw, u64 *advt_reg, struct i40e_aq_cmd_opts *details)
{
	return advt_query(hw, i40e_aqc_opc_get_local_advt_reg, advt_reg, details);
}

int i40e_aq_set_local_advt_reg(struct i40e_hw *hw, u64 advt_reg, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_local_advt_reg);
	i40e_put32(&desc, 16, I40E_LO_DWORD(advt_reg));
	// Bits 48 and up of advt_reg do not fit the command and are dropped.
	i40e_put16(&desc, 20, u16(advt_reg >> 32));
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

int i40e_aq_get_partner_advt(struct i40e_hw *hw, u64 *advt_reg, struct i40e_aq_cmd_opts *details)
{
	return advt_query(hw, i40e_aqc_opc_get_partner_advt, advt_reg, details);
}

int i40e_aq_set_lb_modes(struct i40e_hw *hw, u16 lb_modes, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_lb_modes);
	i40e_put16(&desc, 16, lb_modes);
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

int i40e_aq_set_phy_debug(struct i40e_hw *hw, u8 cmd_flags, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_phy_debug);
	i40e_put8(&desc, 16, cmd_flags);
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

int i40e_aq_set_phy_register(struct i40e_hw *hw, u8 phy_select, u8 dev_addr, u32 reg_addr, u32 reg_val,
			     struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_phy_register);
	i40e_put8(&desc, 16, phy_select);
	i40e_put8(&desc, 17, dev_addr);
	i40e_put32(&desc, 20, reg_addr);
	i40e_put32(&desc, 24, reg_val);
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

int i40e_aq_get_phy_register(struct i40e_hw *hw, u8 phy_select, u8 dev_addr, u32 reg_addr, u32 *reg_val,
			     struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_get_phy_register);
	i40e_put8(&desc, 16, phy_select);
	i40e_put8(&desc, 17, dev_addr);
	i40e_put32(&desc, 20, reg_addr);
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	// The value comes back at byte 24, the same place where the set command carries it. On failure
	// the caller's variable is left unchanged.
	if (ret == 0 && reg_val != nullptr)
		*reg_val = i40e_get32(&desc, 24);
	return ret;
}

// Refreshes the link record and, where useful, adds the module details that the link query itself
// does not supply.
int i40e_update_link_info(struct i40e_hw *hw)
{
	int ret = i40e_aq_get_link_info(hw, true, nullptr, nullptr);
	if (ret != 0)
		return ret;
	const struct i40e_link_status &li = hw->phy.link_info;
	// Needs bit 0x40, and then skips the abilities query only when the link has just gone from up
	// to down. With the old flags at 0x01, new flags of 0x41 trigger the query and 0x40 do not.
	if ((li.link_flags & 0x40) && ((li.link_flags & 0x01) || !(hw->phy.link_info_old.link_flags & 0x01))) {
		struct i40e_aq_get_phy_abilities_resp abilities;
		memset(&abilities, 0, sizeof(abilities));
		ret = i40e_aq_get_phy_capabilities(hw, false, false, &abilities, nullptr);
		if (ret != 0)
			return ret;
		hw->phy.link_info.ability_bits = abilities.raw[14] & 0x0C;
		memcpy(hw->phy.link_info.module_bytes, abilities.raw + 20, 3);
	}
	return ret;
}

// Queries the firmware only while get_link_info is set; otherwise it answers from the record.
// link_up is filled even when the query fails, and then reflects the last known state, so check
// the status first.
int i40e_get_link_status(struct i40e_hw *hw, bool *link_up)
{
	int ret = 0;
	if (hw->phy.get_link_info) {
		ret = i40e_update_link_info(hw);
		if (ret != 0)
			i40e_debug(hw, I40E_DEBUG_LINK, "get link failed: status %d\n", ret);
	}
	*link_up = hw->phy.link_info.link_flags & 0x01;
	return ret;
}

u32 i40e_get_link_speed(struct i40e_hw *hw)
{
	// Returns the recorded speed when no refresh is pending. A speed of 0 also stands for a failed
	// query.
	if (hw->phy.get_link_info && i40e_aq_get_link_info(hw, true, nullptr, nullptr) != 0)
		return 0;
	return hw->phy.link_info.speed;
}

// Sets the pause bits for fc_requested_mode in three stages: read the abilities, write a changed
// configuration, refresh the link. Each stage has its own bit in aq_failures. The return value
// covers the read and the refresh, so a refused write shows only in aq_failures.
int i40e_set_fc(struct i40e_hw *hw, u8 *aq_failures, bool atomic_restart)
{
	*aq_failures = 0;
	u8 pause_mask = 0;
	// The request number and the pause bits are not the same coding: mode 1 maps to bit 0x2 and
	// mode 2 to bit 0x1. Unlisted modes clear both bits.
	switch (hw->fc_requested_mode) {
	case 1:
		pause_mask = 0x2;
		break;
	case 2:
		pause_mask = 0x1;
		break;
	case 3:
		pause_mask = 0x3;
		break;
	default:
		break;
	}
	struct i40e_aq_get_phy_abilities_resp abilities;
	memset(&abilities, 0, sizeof(abilities));
	int ret = i40e_aq_get_phy_capabilities(hw, false, false, &abilities, nullptr);
	if (ret != 0) {
		*aq_failures |= I40E_SET_FC_AQ_FAIL_GET;
		return ret;
	}
	const u8 old = abilities.raw[5];
	u8 now = u8((old & ~0x3) | pause_mask);
	// Compared before the restart bit is added, so an unchanged pause setting sends no command
	// even with atomic_restart. For old 0x08 and mode 1 the new value is 0x0A, or 0x2A with the
	// restart bit.
	if (now != old) {
		if (atomic_restart)
			now |= 0x20;
		struct i40e_aq_set_phy_config cfg;
		memset(&cfg, 0, sizeof(cfg));
		// The command replaces the whole configuration, so everything except the pause bits is
		// carried over from the abilities just read; a field left at zero would change an
		// unrelated setting.
		memcpy(cfg.raw, abilities.raw, 5);      /* PHY types, speed */
		cfg.raw[5] = now;
		memcpy(cfg.raw + 6, abilities.raw + 6, 2);
		memcpy(cfg.raw + 8, abilities.raw + 8, 4);
		cfg.raw[12] = abilities.raw[12];
		cfg.raw[13] = abilities.raw[13];
		cfg.raw[14] = abilities.raw[14] & 0x1F;
		cfg.raw[15] = 0;
		if (i40e_aq_set_phy_config(hw, &cfg, nullptr) != 0)
			*aq_failures |= I40E_SET_FC_AQ_FAIL_SET;
	}
	// Runs whether or not a configuration was sent. One failure is tolerated: the query is
	// repeated after a second, and only the second failure is reported.
	ret = i40e_update_link_info(hw);
	if (ret != 0) {
		i40e_msec_delay(1000);
		ret = i40e_update_link_info(hw);
		if (ret != 0)
			*aq_failures |= I40E_SET_FC_AQ_FAIL_UPDATE;
	}
	return ret;
}

int i40e_read_phy_register_clause22(struct i40e_hw *hw, u16 reg, u8 phy_addr, u16 *value)
{
	// The register number goes in from bit 16 and the PHY address from bit 21, unmasked, so reg
	// must stay below 32 or it spills into the address. Register 1 on PHY 2 gives 0x58410000.
	const int ret = mdio_command(hw, C22_READ | u32(reg) << 16 | u32(phy_addr) << 21);
	if (ret != 0) {
		i40e_debug(hw, I40E_DEBUG_PHY, "PHY: Can't write command to external PHY.\n");
		return ret;
	}
	*value = u16(rd32(hw, I40E_GLGEN_MSRWD(mdio_port(hw))) >> I40E_GLGEN_MSRWD_MDIRDDATA_SHIFT);
	return 0;
}

int i40e_write_phy_register_clause22(struct i40e_hw *hw, u16 reg, u8 phy_addr, u16 value)
{
	// The data has to be in place first, because writing the command word starts the transfer.
	wr32(hw, I40E_GLGEN_MSRWD(mdio_port(hw)), value);
	return mdio_command(hw, C22_WRITE | u32(reg) << 16 | u32(phy_addr) << 21);
}

// Clause 45 takes two bus operations: the first latches the 16-bit register address, the second
// reads from it. Nothing here locks the pair, so another user of the same MDIO port must not get
// in between.
int i40e_read_phy_register_clause45(struct i40e_hw *hw, u8 page, u16 reg, u8 phy_addr, u16 *value)
{
	// Page 0x1E, register 0xC430 on PHY 0 gives 0xC01EC430; the read that follows sends 0xCC1E0000
	// without the register number.
	int ret = mdio_command(hw, C45_ADDR | u32(page) << 16 | reg | u32(phy_addr) << 21);
	if (ret != 0) {
		i40e_debug(hw, I40E_DEBUG_PHY, "PHY: Can't write command to external PHY.\n");
		return ret;
	}
	ret = mdio_command(hw, C45_READ | u32(page) << 16 | u32(phy_addr) << 21);
	if (ret != 0) {
		i40e_debug(hw, I40E_DEBUG_PHY, "PHY: Can't read register value from external PHY.\n");
		return ret;
	}
	*value = u16(rd32(hw, I40E_GLGEN_MSRWD(mdio_port(hw))) >> I40E_GLGEN_MSRWD_MDIRDDATA_SHIFT);
	return 0;
}

int i40e_write_phy_register_clause45(struct i40e_hw *hw, u8 page, u16 reg, u8 phy_addr, u16 value)
{
	int ret = mdio_command(hw, C45_ADDR | u32(page) << 16 | reg | u32(phy_addr) << 21);
	if (ret != 0) {
		i40e_debug(hw, I40E_DEBUG_PHY, "PHY: Can't write command to external PHY.\n");
		return ret;
	}
	// Loaded only after the address cycle has succeeded and before the write command that sends
	// it.
	wr32(hw, I40E_GLGEN_MSRWD(mdio_port(hw)), value);
	return mdio_command(hw, C45_WRITE | u32(page) << 16 | u32(phy_addr) << 21);
}

// Picks the bus protocol from the device id. The clause 22 device has no pages, so page is ignored
// there; an id not listed returns an error without touching the bus.
int i40e_read_phy_register(struct i40e_hw *hw, u8 page, u16 reg, u8 phy_addr, u16 *value)
{
	switch (hw->device_id) {
	case I40E_DEV_ID_1G_BASE_T_X722:
		return i40e_read_phy_register_clause22(hw, reg, phy_addr, value);
	case I40E_DEV_ID_10G_BASE_T:
	case I40E_DEV_ID_10G_BASE_T4:
	case I40E_DEV_ID_25G_B:
	case I40E_DEV_ID_25G_SFP28:
	case I40E_DEV_ID_10G_BASE_T_X722:
		return i40e_read_phy_register_clause45(hw, page, reg, phy_addr, value);
	default:
		return I40E_ERR_UNKNOWN_PHY;
	}
}

int i40e_write_phy_register(struct i40e_hw *hw, u8 page, u16 reg, u8 phy_addr, u16 value)
{
	switch (hw->device_id) {
	case I40E_DEV_ID_1G_BASE_T_X722:
		return i40e_write_phy_register_clause22(hw, reg, phy_addr, value);
	case I40E_DEV_ID_10G_BASE_T:
	case I40E_DEV_ID_10G_BASE_T4:
	case I40E_DEV_ID_25G_B:
	case I40E_DEV_ID_25G_SFP28:
	case I40E_DEV_ID_10G_BASE_T_X722:
		return i40e_write_phy_register_clause45(hw, page, reg, phy_addr, value);
	default:
		return I40E_ERR_UNKNOWN_PHY;
	}
}

u8 i40e_get_phy_address(struct i40e_hw *hw, u8 dev_num)
{
	const u32 sel = rd32(hw, I40E_GLGEN_MDIO_I2C_SEL(mdio_port(hw)));
	// Each device has a 5-bit address field, the first starting at bit 5. For device 1 the shift
	// is 10, so a register value of 0xC00 yields address 3. dev_num must not exceed 5, or the
	// shift reaches the width of the word.
	return u8((sel >> (5 * u32(dev_num) + 5)) & 0x1F);
}

// Blinks the link LED by toggling its manual bit over MDIO, then writes back the register's
// earlier value. The caller is blocked for the whole duration.
int i40e_blink_phy_link_led(struct i40e_hw *hw, u32 time, u32 interval)
{
	const u8 port_num = u8(rd32(hw, I40E_PFGEN_PORTNUM) & I40E_PFGEN_PORTNUM_MASK);
	const u8 phy_addr = i40e_get_phy_address(hw, port_num);
	u16 led_reg = LED_PROV_REG_1, led_ctl = 0, gpio_led_port = 0;
	int ret = 0;
	for (; led_reg < LED_PROV_REG_1 + 3; led_reg++) {
		ret = i40e_read_phy_register_clause45(hw, PHY_COM_REG_PAGE, led_reg, phy_addr, &gpio_led_port);
		if (ret != 0)
			return ret;
		// Kept from before the register is cleared, as this is the value restored at the end.
		led_ctl = gpio_led_port;
		if (gpio_led_port & LED_LINK_MASK) {
			ret = i40e_write_phy_register_clause45(hw, PHY_COM_REG_PAGE, led_reg, phy_addr, 0);
			if (ret != 0)
				return ret;
			break;
		}
	}
	if (time > 0 && interval > 0) {
		// time is in seconds and interval in milliseconds: 2 and 500 give four toggles, at 0, 500,
		// 1000 and 1500. Errors leave the loop with a break, so the restoring write is still
		// attempted.
		for (u32 t = 0; t < time * 1000; t += interval) {
			u16 v = 0;
			ret = i40e_read_phy_register_clause45(hw, PHY_COM_REG_PAGE, led_reg, phy_addr, &v);
			if (ret != 0)
				break;
			ret = i40e_write_phy_register_clause45(hw, PHY_COM_REG_PAGE, led_reg, phy_addr,
							       (v & LED_MANUAL_ON) ? 0 : LED_MANUAL_ON);
			if (ret != 0)
				break;
			i40e_msec_delay(interval);
		}
	}
	return i40e_write_phy_register_clause45(hw, PHY_COM_REG_PAGE, led_reg, phy_addr, led_ctl);
}

// Finds the LED register in use and its value, for a later i40e_led_set_phy. Through the firmware
// only val is filled. Over MDIO, led_addr is written only when one of the three registers has link
// bits set, so the caller should initialise it.
int i40e_led_get_phy(struct i40e_hw *hw, u16 *led_addr, u16 *val)
{
	if (hw->flags & I40E_HW_FLAG_AQ_PHY_ACCESS_CAPABLE) {
		u32 v = 0;
		const int ret = i40e_aq_get_phy_register(hw, 1, PHY_COM_REG_PAGE, LED_PROV_REG_1, &v, nullptr);
		if (ret == 0)
			*val = u16(v);
		return ret;
	}
	const u8 port_num = u8(rd32(hw, I40E_PFGEN_PORTNUM) & I40E_PFGEN_PORTNUM_MASK);
	const u8 phy_addr = i40e_get_phy_address(hw, port_num);
	for (u16 reg = LED_PROV_REG_1; reg < LED_PROV_REG_1 + 3; reg++) {
		u16 v = 0;
		const int ret = i40e_read_phy_register_clause45(hw, PHY_COM_REG_PAGE, reg, phy_addr, &v);
		if (ret != 0)
			return ret;
		*val = v;
		if (v & LED_LINK_MASK) {
			*led_addr = reg;
			break;
		}
	}
	return 0;
}

namespace {

// Reads an LED register by whichever route the hardware flags allow. The firmware route uses the
// fixed first LED register and ignores reg and phy_addr; if it fails, v is set to 0.
int led_reg_read(struct i40e_hw *hw, u16 reg, u8 phy_addr, u16 *v)
{
	if (hw->flags & I40E_HW_FLAG_AQ_PHY_ACCESS_CAPABLE) {
		u32 x = 0;
		const int ret = i40e_aq_get_phy_register(hw, 1, PHY_COM_REG_PAGE, LED_PROV_REG_1, &x, nullptr);
		*v = u16(x);
		return ret;
	}
	return i40e_read_phy_register_clause45(hw, PHY_COM_REG_PAGE, reg, phy_addr, v);
}

int led_reg_write(struct i40e_hw *hw, u16 reg, u8 phy_addr, u16 v)
{
	if (hw->flags & I40E_HW_FLAG_AQ_PHY_ACCESS_CAPABLE)
		return i40e_aq_set_phy_register(hw, 1, PHY_COM_REG_PAGE, LED_PROV_REG_1, v, nullptr);
	return i40e_write_phy_register_clause45(hw, PHY_COM_REG_PAGE, reg, phy_addr, v);
}

} // namespace

// Switches the LED on or off by hand, or puts back a saved setting when the top bit of mode is
// set. The register's earlier value is kept in led_ctl for the failure path.
int i40e_led_set_phy(struct i40e_hw *hw, bool on, u16 led_addr, u32 mode)
{
	const u8 port_num = u8(rd32(hw, I40E_PFGEN_PORTNUM) & I40E_PFGEN_PORTNUM_MASK);
	const u8 phy_addr = i40e_get_phy_address(hw, port_num);
	u16 led_ctl = 0;
	int ret = led_reg_read(hw, led_addr, phy_addr, &led_ctl);
	if (ret != 0)
		return ret;
	// Link indication is turned off first, so that the manual bit written below is the only source
	// driving the LED.
	if (led_ctl & LED_LINK_MASK) {
		if (api_at_least_1_7(hw))
			ret = i40e_aq_set_phy_register(hw, 1, PHY_COM_REG_PAGE, LED_PROV_REG_1, 0, nullptr);
		else
			ret = i40e_write_phy_register_clause45(hw, PHY_COM_REG_PAGE, led_addr, phy_addr, 0);
		if (ret != 0)
			return ret;
	}
	u16 v = 0;
	ret = led_reg_read(hw, led_addr, phy_addr, &v);
	if (ret == 0)
		ret = led_reg_write(hw, led_addr, phy_addr, on ? LED_MANUAL_ON : 0);
	// If the read or write fails, the earlier register value is written back, and the status
	// returned is that of this restoring write.
	if (ret != 0)
		return led_reg_write(hw, led_addr, phy_addr, led_ctl);
	// The top bit marks the low 16 bits as a register value to restore, which replaces the on or
	// off state just written: 0x80000030 writes 0x0030.
	if (mode & 0x80000000u)
		return led_reg_write(hw, led_addr, phy_addr, u16(mode & 0xFFFF));
	return 0;
}
