/*
 * The X550 family's link (ixgbe_x550.h): which PHY a port has and which
 * link slots it gets, the reset of the embedded MACs, and the set-up and
 * polling of each kind of link. The internal KR block is reached over the
 * sideband; the external PHYs over MDIO; the SFP retimer of X550EM_x over
 * I2C; the firmware-owned copper PHY of X550EM_a through activity commands.
 */
#include <string.h>

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_phy.h"
#include "ixgbe_x550.h"

namespace {

// The number of receive address entries, stored by ixgbe_reset_hw_X550em before the addresses are
// initialised.
constexpr u32 IXGBE_X550_RAR_ENTRIES = 128;

bool is_x550em_a(struct ixgbe_hw *hw) { return hw->mac.type == IXGBE_MAC_X550EM_A; }

bool is_x550em_x(struct ixgbe_hw *hw) { return hw->mac.type == IXGBE_MAC_X550EM_X; }

/* ---- external PHY registers ---- */

s32 phy_read(struct ixgbe_hw *hw, u32 dev, u32 reg, u16 *v) { return hw->phy.ops.read_phy_reg(hw, reg, dev, v); }

// Clearing comes before setting, so a bit named in both ends up set. If the read fails nothing is
// written.
s32 phy_rmw(struct ixgbe_hw *hw, u32 dev, u32 reg, u16 clear, u16 set)
{
	u16 v = 0;
	s32 status = phy_read(hw, dev, reg, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	return hw->phy.ops.write_phy_reg(hw, reg, dev, (u16)((v & ~clear) | set));
}

/* The external PHY's link: 7.1 is latched, so it is read twice. */
s32 ext_t_link(struct ixgbe_hw *hw, bool *up)
{
	// The first value may still show an old link loss and is overwritten by the second. *up is
	// written on each path and is false when either read fails.
	u16 v = 0;
	s32 status = phy_read(hw, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, IXGBE_MDIO_AUTO_NEG_STATUS, &v);
	if (status == IXGBE_STATUS_OK)
		status = phy_read(hw, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, IXGBE_MDIO_AUTO_NEG_STATUS, &v);
	*up = status == IXGBE_STATUS_OK && (v & IXGBE_MDIO_AUTO_NEG_LINK_STATUS);
	return status;
}

u32 port_phy_bit(struct ixgbe_hw *hw) { return hw->bus.lan_id ? IXGBE_SWFW_PHY1 : IXGBE_SWFW_PHY0; }

void read_interface_select(struct ixgbe_hw *hw)
{
	// The register is cached in interface_select, which later speed and mode decisions test
	// instead of reading it again. The MDIO address is replaced only on X550EM_a with the MDIO bit
	// set; otherwise it keeps its value.
	hw->phy.interface_select = IXGBE_READ_REG(hw, IXGBE_NW_MNG_IF_SEL);
	if (is_x550em_a(hw) && (hw->phy.interface_select & IXGBE_NW_MNG_IF_SEL_MDIO_ACT))
		hw->phy.mdio_addr = (hw->phy.interface_select & IXGBE_NW_MNG_IF_SEL_MDIO_PHY_ADD) >>
				    IXGBE_NW_MNG_IF_SEL_MDIO_PHY_ADD_SHIFT;
}

/* Module types 3-8 and 11-14 are supported, 3-4 of them linear. */
s32 sfp_module_kind(struct ixgbe_hw *hw, bool *linear)
{
	// *linear is written before the type is judged, so it is set even when an error is returned. A
	// missing module has its own status because sfp_link_module turns that one into success.
	const u32 t = hw->phy.sfp_type;
	*linear = t == IXGBE_SFP_TYPE_DA_CU_PORT0 || t == IXGBE_SFP_TYPE_DA_CU_PORT1;
	if (t == IXGBE_SFP_TYPE_NOT_PRESENT)
		return IXGBE_STATUS_SFP_NOT_PRESENT;
	if ((t >= IXGBE_SFP_TYPE_DA_CU_PORT0 && t <= IXGBE_SFP_TYPE_DA_ACTIVE_PORT1) ||
	    (t >= IXGBE_SFP_TYPE_1G_SX_PORT0 && t <= IXGBE_SFP_TYPE_1G_LX_PORT1))
		return IXGBE_STATUS_OK;
	return IXGBE_STATUS_SFP_NOT_SUPPORTED;
}

bool sfp_1g(struct ixgbe_hw *hw)
{
	return hw->phy.sfp_type >= IXGBE_SFP_TYPE_1G_SX_PORT0 && hw->phy.sfp_type <= IXGBE_SFP_TYPE_1G_LX_PORT1;
}

/* ---- the pin multiplexer and the retimer of 0x15AC ---- */

void setup_mux_ctl(struct ixgbe_hw *hw)
{
	// On the second port SDP1 becomes a software-driven output held low; on both ports SDP0
	// becomes an input. The flush pushes the write out before the caller goes on to use the I2C
	// bus.
	u32 esdp = IXGBE_READ_REG(hw, IXGBE_ESDP);
	if (hw->bus.lan_id) {
		esdp &= ~(IXGBE_ESDP_SDP1_NATIVE | IXGBE_ESDP_SDP1);
		esdp |= IXGBE_ESDP_SDP1_DIR;
	}
	esdp &= ~(IXGBE_ESDP_SDP0_NATIVE | IXGBE_ESDP_SDP0_DIR);
	IXGBE_WRITE_REG(hw, IXGBE_ESDP, esdp);
	IXGBE_WRITE_FLUSH(hw);
}

// The byte argument selects the expander register, and one bit of it is changed. The unlocked I2C
// calls take no semaphore, so the caller must hold it.
s32 pe_rmw(struct ixgbe_hw *hw, u8 byte, bool set)
{
	u8 v = 0;
	s32 status = hw->phy.ops.read_i2c_byte_unlocked(hw, byte, IXGBE_PE, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	v = set ? (u8)(v | IXGBE_PE_BIT1) : (u8)(v & ~IXGBE_PE_BIT1);
	return hw->phy.ops.write_i2c_byte_unlocked(hw, byte, IXGBE_PE, v);
}

// Like retimer_write, this goes through the unlocked slot and relies on the caller holding the PHY
// semaphore mask.
s32 retimer_read(struct ixgbe_hw *hw, u16 reg, u16 *v)
{
	return hw->link.ops.read_link_unlocked(hw, hw->link.addr, reg, v);
}

s32 retimer_write(struct ixgbe_hw *hw, u16 reg, u16 v)
{
	return hw->link.ops.write_link_unlocked(hw, hw->link.addr, reg, v);
}

/* The retimer's reset line pulsed through the port expander; then the
 * retimer must come back and show its fuses loaded. Mask held. */
s32 retimer_reset(struct ixgbe_hw *hw)
{
	// The output value is set high before the config bit is cleared to drive the pin, so the line
	// does not drop at the moment it becomes an output. Only the third step pulls it low and
	// starts the reset.
	s32 status = pe_rmw(hw, IXGBE_PE_OUTPUT, true);
	if (status == IXGBE_STATUS_OK)
		status = pe_rmw(hw, IXGBE_PE_CONFIG, false);
	if (status == IXGBE_STATUS_OK)
		status = pe_rmw(hw, IXGBE_PE_OUTPUT, false);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The line stays low for 500 microseconds before it is released.
	usec_delay(500);
	status = pe_rmw(hw, IXGBE_PE_OUTPUT, true);
	if (status != IXGBE_STATUS_OK)
		return status;
	// After 450 ms the ID register is polled every 30 ms until it reads 1.
	msec_delay(450);
	u16 v = 0;
	for (u32 i = 0; i < IXGBE_CS4227_RETRIES; i++) {
		status = retimer_read(hw, IXGBE_CS4227_GLOBAL_ID_MSB, &v);
		if (status == IXGBE_STATUS_OK && v == 1)
			break;
		msec_delay(30);
	}
	// The loop may have ended by running out of tries, so both the last read's status and its
	// value are tested again.
	if (status != IXGBE_STATUS_OK || v != 1)
		return IXGBE_STATUS_PHY;
	status = retimer_read(hw, IXGBE_CS4227_EFUSE_STATUS, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	return (v & 1) ? IXGBE_STATUS_OK : IXGBE_STATUS_PHY;
}

/* Whether this port is to reset the retimer; true with the mask held,
 * false with the mask held when the reset is already complete (*held), or
 * with nothing held when the mask could not be had at all. */
bool retimer_reset_needed(struct ixgbe_hw *hw, bool *held)
{
	// The scratch register decides. Complete means no reset, pending means wait and look again,
	// and anything else, a failed read included, means this port does the reset and keeps the
	// mask. A failed attempt to get the mask also uses up one try.
	const u32 mask = hw->phy.semaphore_mask;
	for (u32 i = 0; i < IXGBE_CS4227_RETRIES; i++) {
		if (hw->mac.ops.acquire_swfw_semaphore(hw, mask) != IXGBE_STATUS_OK) {
			msec_delay(30);
			continue;
		}
		u16 v = 0;
		const s32 status = retimer_read(hw, IXGBE_CS4227_SCRATCH, &v);
		*held = true;
		if (status == IXGBE_STATUS_OK && v == IXGBE_CS4227_RESET_COMPLETE)
			return false;
		if (status != IXGBE_STATUS_OK || v != IXGBE_CS4227_RESET_PENDING)
			return true;
		/* The other port is resetting it. */
		hw->mac.ops.release_swfw_semaphore(hw, mask);
		*held = false;
		msec_delay(30);
	}
	*held = hw->mac.ops.acquire_swfw_semaphore(hw, mask) == IXGBE_STATUS_OK;
	// The tries are used up, either because the other port's pending mark did not change or
	// because the mask was refused. If the mask can be had now, this port takes the reset over.
	return *held;
}

/* The two ports agree through the retimer's scratch register: 0x1357
 * while one resets it (the mask let go for 10 ms so the other sees it),
 * 0x5AA5 once it is done. A failed reset is not reported. */
void check_retimer(struct ixgbe_hw *hw)
{
	const u32 mask = hw->phy.semaphore_mask;
	bool held = false;
	// The tests run in order, so pending is written only after a successful reset. If no reset is
	// needed or a step fails, the body is skipped and a mask still held is let go below.
	if (retimer_reset_needed(hw, &held) && retimer_reset(hw) == IXGBE_STATUS_OK &&
	    retimer_write(hw, IXGBE_CS4227_SCRATCH, IXGBE_CS4227_RESET_PENDING) == IXGBE_STATUS_OK) {
		hw->mac.ops.release_swfw_semaphore(hw, mask);
		msec_delay(10);
		held = hw->mac.ops.acquire_swfw_semaphore(hw, mask) == IXGBE_STATUS_OK;
		if (!held)
			return;
		(void)retimer_write(hw, IXGBE_CS4227_SCRATCH, IXGBE_CS4227_RESET_COMPLETE);
	}
	// Shared exit for a retimer that was already complete, one that failed and one just finished:
	// whichever it was, the mask is released if it is held.
	if (!held)
		return;
	hw->mac.ops.release_swfw_semaphore(hw, mask);
	msec_delay(hw->eeprom.semaphore_delay_ms);
}

/* ---- the KR block ---- */

s32 setup_kr_speed(struct ixgbe_hw *hw, ixgbe_link_speed speed)
{
	// Both capability bits are cleared first, so a speed that is not asked for is no longer
	// advertised. A request for 10G and 1G sets KR and KX, while 10G alone sets KR only. Speeds
	// other than these two are ignored.
	u32 v = 0;
	s32 status = ixgbe_krm_read(hw, IXGBE_KRM_LINK_CTRL_1, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	v &= ~(IXGBE_KRM_LINK_CTRL_1_CAP_KX | IXGBE_KRM_LINK_CTRL_1_CAP_KR);
	v |= IXGBE_KRM_LINK_CTRL_1_AN_ENABLE;
	if (speed & IXGBE_LINK_SPEED_10GB_FULL)
		v |= IXGBE_KRM_LINK_CTRL_1_CAP_KR;
	if (speed & IXGBE_LINK_SPEED_1GB_FULL)
		v |= IXGBE_KRM_LINK_CTRL_1_CAP_KX;
	status = ixgbe_krm_write(hw, IXGBE_KRM_LINK_CTRL_1, v);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (is_x550em_a(hw)) {
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_PMD_FLX_MASK, IXGBE_KRM_PMD_FLX_KR_KEEP, IXGBE_KRM_PMD_FLX_KR);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	// The new capabilities reach the partner only through a fresh negotiation.
	return ixgbe_restart_an_internal_phy_x550em(hw);
}

/* ---- the external 10GBASE-T PHY's alarms ---- */

/* The chip alarms up to the over-temperature checks; *more when they
 * passed and the link alarm is still to be looked at. */
s32 ext_t_chip_alarms(struct ixgbe_hw *hw, bool *more)
{
	*more = false;
	// The flags are followed level by level: the standard flag says whether to look at the vendor
	// flag, and that one whether to read the alarm itself. A level with nothing raised returns OK
	// with *more still false, so callers must test both results.
	u16 v = 0;
	s32 status = phy_read(hw, IXGBE_MDIO_GLOBAL_DEV_TYPE, IXGBE_MDIO_GLOBAL_CHIP_STD_INT_FLAG, &v);
	if (status != IXGBE_STATUS_OK || !(v & IXGBE_MDIO_GLOBAL_VEN_ALM_INT))
		return status;
	status = phy_read(hw, IXGBE_MDIO_GLOBAL_DEV_TYPE, IXGBE_MDIO_GLOBAL_INT_CHIP_VEN_FLAG, &v);
	if (status != IXGBE_STATUS_OK || !(v & IXGBE_MDIO_GLOBAL_VEN_FLAGS))
		return status;
	status = phy_read(hw, IXGBE_MDIO_GLOBAL_DEV_TYPE, IXGBE_MDIO_GLOBAL_ALARM_1, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The PHY is powered down at once. The result of that is dropped, so the over-temperature is
	// reported even if the power-down fails.
	if (v & IXGBE_MDIO_GLOBAL_ALM_1_HI_TMP_FAIL) {
		(void)ixgbe_set_copper_phy_power(hw, false);
		return IXGBE_STATUS_OVERTEMP;
	}
	// A device fault is not always heat, so the fault message is read to tell. Other faults go on
	// to the link alarm.
	if (v & IXGBE_MDIO_GLOBAL_ALM_1_DEV_FAULT) {
		status = phy_read(hw, IXGBE_MDIO_GLOBAL_DEV_TYPE, IXGBE_MDIO_GLOBAL_FAULT_MSG, &v);
		if (status != IXGBE_STATUS_OK)
			return status;
		if (v == IXGBE_MDIO_GLOBAL_FAULT_MSG_HI_TMP) {
			(void)ixgbe_set_copper_phy_power(hw, false);
			return IXGBE_STATUS_OVERTEMP;
		}
	}
	*more = true;
	return IXGBE_STATUS_OK;
}

/* ---- the firmware PHY ---- */

constexpr ixgbe_link_speed FW_SPEEDS[] = {IXGBE_LINK_SPEED_10_FULL,   IXGBE_LINK_SPEED_100_FULL,
					  IXGBE_LINK_SPEED_1GB_FULL,  IXGBE_LINK_SPEED_2_5GB_FULL,
					  IXGBE_LINK_SPEED_5GB_FULL,  IXGBE_LINK_SPEED_10GB_FULL};

// A speed's index in FW_SPEEDS is its bit number in the firmware's mask: 100M and 1G are entries 1
// and 2, giving 0b110. Reordering the table would change what is sent to the firmware.
u32 fw_speed_bits(ixgbe_link_speed speed)
{
	u32 bits = 0;
	for (u32 i = 0; i < sizeof(FW_SPEEDS) / sizeof(FW_SPEEDS[0]); i++)
		if (speed & FW_SPEEDS[i])
			bits |= 1u << i;
	return bits;
}

// The inverse of fw_speed_bits: 0b100100 gives 1G and 10G. Bits beyond the table are ignored.
ixgbe_link_speed fw_speeds(u32 bits)
{
	ixgbe_link_speed speed = 0;
	for (u32 i = 0; i < sizeof(FW_SPEEDS) / sizeof(FW_SPEEDS[0]); i++)
		if (bits & (1u << i))
			speed |= FW_SPEEDS[i];
	return speed;
}

// The firmware's data words are big-endian; writing them byte by byte gives that order on any
// host.
void put_be32(u8 *p, u32 v)
{
	p[0] = (u8)(v >> 24);
	p[1] = (u8)(v >> 16);
	p[2] = (u8)(v >> 8);
	p[3] = (u8)v;
}

u32 get_be32(const u8 *p) { return (u32)p[0] << 24 | (u32)p[1] << 16 | (u32)p[2] << 8 | p[3]; }

/* One activity command; *reply its status byte. */
s32 fw_phy_send(struct ixgbe_hw *hw, u16 activity, u32 (*data)[4], u8 *reply)
{
	// The request carries the port at byte 4, the activity number at bytes 6 and 7, low byte
	// first, and the four data words from byte 8. Bytes not assigned stay zero.
	u8 cmd[IXGBE_HI_PHY_ACTIVITY_BYTES] = {};
	cmd[0] = IXGBE_HI_CMD_PHY_ACTIVITY;
	cmd[1] = IXGBE_HI_PHY_ACTIVITY_LEN;
	cmd[3] = IXGBE_HI_NO_CHECKSUM;
	cmd[4] = hw->bus.lan_id;
	cmd[6] = (u8)activity;
	cmd[7] = (u8)(activity >> 8);
	for (u32 i = 0; i < 4; i++)
		put_be32(&cmd[8 + 4 * i], (*data)[i]);
	// The command is copied into an array of words, which is what ixgbe_host_interface_command is
	// given, and the reply comes back in the same buffer.
	u32 buf[IXGBE_HI_PHY_ACTIVITY_BYTES / 4];
	memcpy(buf, cmd, sizeof(buf));
	s32 status = ixgbe_host_interface_command(hw, buf, sizeof(buf), IXGBE_HI_COMMAND_TIMEOUT, true);
	if (status != IXGBE_STATUS_OK)
		return status;
	memcpy(cmd, buf, sizeof(cmd));
	*reply = cmd[2];
	// The reply's data starts at byte 4, not 8 as in the request. The caller's words are
	// overwritten only on success, so ixgbe_fw_phy_activity can send the same request again after
	// a refusal.
	if (*reply == IXGBE_HI_STATUS_SUCCESS)
		for (u32 i = 0; i < 4; i++)
			(*data)[i] = get_be32(&cmd[4 + 4 * i]);
	// OK here means that the exchange took place; whether the firmware accepted the command is in
	// *reply.
	return IXGBE_STATUS_OK;
}

bool reset_disabled_or_blocked(struct ixgbe_hw *hw) { return hw->phy.reset_disabled || ixgbe_check_reset_blocked(hw); }

/* ---- the reset's steps ---- */

void set_mdio_speed(struct ixgbe_hw *hw)
{
	// The MDIO clock speed bit follows the device: cleared for the first group, set for the 1G
	// copper parts and left alone for others.
	switch (hw->device_id) {
	case IXGBE_DEV_ID_X550EM_X_10G_T:
	case IXGBE_DEV_ID_X550EM_A_SGMII:
	case IXGBE_DEV_ID_X550EM_A_SGMII_L:
	case IXGBE_DEV_ID_X550EM_A_10G_T:
	case IXGBE_DEV_ID_X550EM_A_QSFP:
	case IXGBE_DEV_ID_X550EM_A_SFP:
		IXGBE_RMW_REG(hw, IXGBE_HLREG0, IXGBE_HLREG0_MDCSPD, 0);
		break;
	case IXGBE_DEV_ID_X550EM_A_1G_T:
	case IXGBE_DEV_ID_X550EM_A_1G_T_L:
		IXGBE_RMW_REG(hw, IXGBE_HLREG0, 0, IXGBE_HLREG0_MDCSPD);
		break;
	default:
		break;
	}
}

/* The function or link reset, repeated once when a master disable timed out. */
s32 reset_mac(struct ixgbe_hw *hw, u32 mask)
{
	s32 status;
	for (;;) {
		/* A link that is up is kept by a link reset; a forced or a down
		 * link gets the whole function reset. */
		u32 ctrl = IXGBE_CTRL_RST;
		// The link is asked for again on a repeated pass, so the second reset may be of the other
		// kind.
		if (!hw->full_reset_forced) {
			ixgbe_link_speed speed = 0;
			bool up = false;
			(void)hw->mac.ops.check_link(hw, &speed, &up, false);
			if (up)
				ctrl = IXGBE_CTRL_LNK_RST;
		}
		if (hw->mac.ops.acquire_swfw_semaphore(hw, mask) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_SWFW_SYNC;
		// The reset bit is added to the current contents, so the other control bits are kept. The
		// flush makes sure the write has reached the device before the semaphore is released and
		// the polling starts.
		IXGBE_WRITE_REG(hw, IXGBE_CTRL, IXGBE_READ_REG(hw, IXGBE_CTRL) | ctrl);
		IXGBE_WRITE_FLUSH(hw);
		hw->mac.ops.release_swfw_semaphore(hw, mask);
		// Failure is assumed until the reset bits are seen to clear, within ten polls one
		// microsecond apart.
		status = IXGBE_STATUS_RESET_FAILED;
		for (u32 i = 0; i < 10; i++) {
			usec_delay(1);
			if (!(IXGBE_READ_REG(hw, IXGBE_CTRL) & (IXGBE_CTRL_RST | IXGBE_CTRL_LNK_RST))) {
				status = IXGBE_STATUS_OK;
				break;
			}
		}
		// The 50 ms wait applies whether or not the bits cleared.
		msec_delay(50);
		if (!(hw->mac.mac_flags & IXGBE_FLAGS_DOUBLE_RESET_REQUIRED))
			return status;
		// The flag is cleared before looping, so that the next pass returns its own status; the
		// first pass's status is discarded.
		hw->mac.mac_flags &= (u8)~IXGBE_FLAGS_DOUBLE_RESET_REQUIRED;
	}
}

/* The PHY's part of the reset, before the MAC's. */
s32 reset_phy_steps(struct ixgbe_hw *hw)
{
	// Only an unsupported module stops the reset here. Other results, such as a missing module,
	// are passed over, since the MAC can still be reset.
	s32 status = hw->phy.ops.init_phy_ops(hw);
	if (status == IXGBE_STATUS_SFP_NOT_SUPPORTED)
		return status;
	// The external PHY may still be stalled after its own reset, so it is let go before the steps
	// that talk to it.
	if (hw->phy.type == IXGBE_PHY_TYPE_EXT_T_X550EM) {
		status = ixgbe_init_ext_t_x550em(hw);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	// The set-up request is used up even when the set-up fails.
	if (hw->phy.sfp_setup_needed) {
		status = hw->mac.ops.setup_sfp_modules(hw);
		hw->phy.sfp_setup_needed = false;
		if (status == IXGBE_STATUS_SFP_NOT_SUPPORTED)
			return status;
	}
	// The slot is null for ports without a PHY reset of their own, hence the test.
	// Over-temperature is the one failure that stops the whole reset.
	if (!hw->phy.reset_disabled && hw->phy.ops.reset_phy &&
	    hw->phy.ops.reset_phy(hw) == IXGBE_STATUS_OVERTEMP)
		return IXGBE_STATUS_OVERTEMP;
	return IXGBE_STATUS_OK;
}

// The choice rests on phy.type, so identification must have run first. Slots not named in a case
// keep what they held.
void install_phy_slots(struct ixgbe_hw *hw)
{
	struct ixgbe_phy_ops *phy = &hw->phy.ops;
	switch (hw->phy.type) {
	case IXGBE_PHY_TYPE_X550EM_KR:
		phy->setup_phy_link = ixgbe_setup_kr_x550em;
		phy->read_phy_reg = ixgbe_read_phy_reg_x550em;
		phy->write_phy_reg = ixgbe_write_phy_reg_x550em;
		break;
	case IXGBE_PHY_TYPE_X550EM_KX4:
	case IXGBE_PHY_TYPE_X550EM_XFI:
		// A null slot here means there is no PHY link set-up to run for this type.
		phy->setup_phy_link = nullptr;
		phy->read_phy_reg = ixgbe_read_phy_reg_x550em;
		phy->write_phy_reg = ixgbe_write_phy_reg_x550em;
		break;
	case IXGBE_PHY_TYPE_EXT_T_X550EM:
		phy->setup_internal_phy = ixgbe_setup_internal_phy_t_x550em;
		phy->handle_lasi = ixgbe_handle_lasi_ext_t_x550em;
		phy->reset_phy = ixgbe_reset_phy_t_X550em;
		// The low-power link-up entry is offered only on X550EM_x parts whose revision fuses read
		// zero, the same condition that ixgbe_enter_lplu_t_x550em checks again for itself.
		if (is_x550em_x(hw) && !(IXGBE_READ_REG(hw, IXGBE_FUSES0_GROUP0) & IXGBE_FUSES0_REV_MASK))
			phy->enter_lplu = ixgbe_enter_lplu_t_x550em;
		break;
	case IXGBE_PHY_TYPE_EXT_1G_COPPER:
		phy->reset_phy = nullptr;
		phy->setup_phy_link = nullptr;
		break;
	case IXGBE_PHY_TYPE_SGMII:
		phy->setup_phy_link = nullptr;
		break;
	case IXGBE_PHY_TYPE_FW:
		phy->setup_phy_link = ixgbe_setup_fw_link;
		phy->reset_phy = ixgbe_reset_phy_fw;
		break;
	default:
		break;
	}
}

} // namespace

// The second port's KR registers sit at a fixed offset from the first's, so callers of the krm
// functions pass the first port's address and must not add the offset themselves.
static u32 ixgbe_krm(struct ixgbe_hw *hw, u32 reg) { return reg + (hw->bus.lan_id ? IXGBE_KRM_PORT1_OFFSET : 0); }

s32 ixgbe_krm_read(struct ixgbe_hw *hw, u32 reg, u32 *v)
{
	return hw->mac.ops.read_iosf_sb_reg(hw, ixgbe_krm(hw, reg), 0, v);
}

s32 ixgbe_krm_write(struct ixgbe_hw *hw, u32 reg, u32 v)
{
	return hw->mac.ops.write_iosf_sb_reg(hw, ixgbe_krm(hw, reg), 0, v);
}

// The mask names the bits to keep, the opposite of phy_rmw, which names those to clear: ~0u with
// some set bits only adds bits. *out receives the computed value before the write, so it is filled
// even if the write fails, but not if the read does.
s32 ixgbe_krm_rmw(struct ixgbe_hw *hw, u32 reg, u32 keep, u32 set, u32 *out)
{
	u32 v = 0;
	s32 status = ixgbe_krm_read(hw, reg, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	v = (v & keep) | set;
	if (out)
		*out = v;
	return ixgbe_krm_write(hw, reg, v);
}

s32 ixgbe_restart_an_internal_phy_x550em(struct ixgbe_hw *hw)
{
	// X550EM_a needs a second restart bit in the PMD register; it is set only once the first write
	// has succeeded.
	s32 status = ixgbe_krm_rmw(hw, IXGBE_KRM_LINK_CTRL_1, ~0u, IXGBE_KRM_LINK_CTRL_1_AN_RESTART);
	if (status == IXGBE_STATUS_OK && is_x550em_a(hw))
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_PMD_FLX_MASK, ~0u, IXGBE_KRM_PMD_FLX_RESTART);
	return status;
}

s32 ixgbe_init_phy_ops_X550em(struct ixgbe_hw *hw)
{
	struct ixgbe_phy_ops *phy = &hw->phy.ops;
	// The port number comes first, because the semaphore bit and the KR register offset below
	// depend on it.
	hw->mac.ops.set_lan_id(hw);
	read_interface_select(hw);
	if (hw->mac.ops.get_media_type(hw) == IXGBE_MEDIA_FIBER) {
		hw->phy.semaphore_mask = IXGBE_X550_PHY_SYNC_1806;
		setup_mux_ctl(hw);
		phy->identify_module = ixgbe_identify_sfp_module_X550em;
	}
	// The SFP case assigns the semaphore mask, while the copper cases add their port's bit to what
	// is already there.
	switch (hw->device_id) {
	case IXGBE_DEV_ID_X550EM_X_SFP:
		hw->phy.semaphore_mask = IXGBE_X550_PHY_SYNC_1806;
		break;
	case IXGBE_DEV_ID_X550EM_A_1G_T:
	case IXGBE_DEV_ID_X550EM_A_1G_T_L:
		phy->read_phy_reg_mdi = ixgbe_read_phy_reg_mdi_22;
		phy->write_phy_reg_mdi = ixgbe_write_phy_reg_mdi_22;
		phy->check_overtemp = ixgbe_check_overtemp_fw;
		[[fallthrough]]; /* and the X550EM_a PHY access under the token */
	case IXGBE_DEV_ID_X550EM_A_10G_T:
	case IXGBE_DEV_ID_X550EM_A_SFP:
		// These slots are filled before identification, which may use them. For the firmware PHY,
		// ixgbe_identify_phy_x550em and ixgbe_identify_phy_fw set them back to null.
		phy->read_phy_reg = ixgbe_read_phy_reg_x550a;
		phy->write_phy_reg = ixgbe_write_phy_reg_x550a;
		hw->phy.semaphore_mask |= port_phy_bit(hw);
		break;
	default:
		break;
	}
	// An unsupported module or a bad PHY address ends the work with the later slots not installed.
	// Other statuses, such as no module present, still get their slots and are returned at the
	// end.
	const s32 status = phy->identify_phy(hw);
	if (status == IXGBE_STATUS_SFP_NOT_SUPPORTED || status == IXGBE_STATUS_PHY_ADDR_INVALID)
		return status;
	ixgbe_init_mac_link_ops_X550em(hw);
	// An identified SFP type has no PHY reset. This precedes install_phy_slots, which may set the
	// slot again according to phy.type.
	if (hw->phy.sfp_type != IXGBE_SFP_TYPE_UNKNOWN)
		phy->reset_phy = nullptr;
	install_phy_slots(hw);
	return status;
}

s32 ixgbe_identify_phy_x550em(struct ixgbe_hw *hw)
{
	hw->mac.ops.set_lan_id(hw);
	read_interface_select(hw);
	switch (hw->device_id) {
	case IXGBE_DEV_ID_X550EM_A_SFP_N:
	case IXGBE_DEV_ID_X550EM_A_SFP:
		return ixgbe_identify_module_generic(hw);
	case IXGBE_DEV_ID_X550EM_X_SFP:
		// The pins must be routed and the retimer out of reset before the module is identified.
		setup_mux_ctl(hw);
		check_retimer(hw);
		return ixgbe_identify_module_generic(hw);
	case IXGBE_DEV_ID_X550EM_A_1G_T:
	case IXGBE_DEV_ID_X550EM_A_1G_T_L:
		// The firmware owns this PHY, so direct register access is removed and later work goes
		// through activity commands.
		hw->phy.ops.read_phy_reg = nullptr;
		hw->phy.ops.write_phy_reg = nullptr;
		hw->phy.type = IXGBE_PHY_TYPE_FW;
		hw->phy.semaphore_mask |= port_phy_bit(hw);
		break;
	case IXGBE_DEV_ID_X550EM_A_KR:
	case IXGBE_DEV_ID_X550EM_A_KR_L:
	case IXGBE_DEV_ID_X550EM_X_KR:
		hw->phy.type = IXGBE_PHY_TYPE_X550EM_KR;
		break;
	case IXGBE_DEV_ID_X550EM_X_KX4:
		hw->phy.type = IXGBE_PHY_TYPE_X550EM_KX4;
		break;
	case IXGBE_DEV_ID_X550EM_X_XFI:
		hw->phy.type = IXGBE_PHY_TYPE_X550EM_XFI;
		break;
	case IXGBE_DEV_ID_X550EM_X_1G_T:
		hw->phy.ops.read_phy_reg = nullptr;
		hw->phy.ops.write_phy_reg = nullptr;
		hw->phy.type = IXGBE_PHY_TYPE_EXT_1G_COPPER;
		break;
	case IXGBE_DEV_ID_X550EM_X_10G_T:
	case IXGBE_DEV_ID_X550EM_A_10G_T:
		return ixgbe_identify_phy_generic(hw);
	// Devices not listed keep the PHY type they had and still report success.
	default:
		break;
	}
	return IXGBE_STATUS_OK;
}

s32 ixgbe_identify_phy_fw(struct ixgbe_hw *hw)
{
	// Access slots, type and semaphore mask are changed before the firmware is asked, so they stay
	// changed even when the query fails.
	hw->phy.ops.read_phy_reg = nullptr;
	hw->phy.ops.write_phy_reg = nullptr;
	hw->phy.type = IXGBE_PHY_TYPE_FW;
	hw->phy.semaphore_mask = port_phy_bit(hw);
	u32 data[4] = {};
	s32 status = ixgbe_fw_phy_activity(hw, IXGBE_FW_PHY_ACT_GET_PHY_INFO, &data);
	if (status != IXGBE_STATUS_OK)
		return status;
	hw->phy.speeds_supported = fw_speeds(data[0] & IXGBE_FW_PHY_ACT_SPEED_MASK);
	// A choice of speeds made earlier is kept; only an empty one is filled with all that the PHY
	// supports.
	if (!hw->phy.autoneg_advertised)
		hw->phy.autoneg_advertised = hw->phy.speeds_supported;
	// The identifier is put together from the high part in the first word and the low part in the
	// second, whose remaining revision bits are stored apart.
	hw->phy.id = (data[0] & IXGBE_FW_PHY_ID_HIGH) | (data[1] & IXGBE_FW_PHY_ID_LOW);
	hw->phy.revision = data[1] & IXGBE_FW_PHY_REV;
	// Either value means that the firmware found no usable PHY. The fields above have been filled
	// by then, so callers must go by the status.
	if (hw->phy.id == 0 || hw->phy.id == IXGBE_FW_PHY_ID_NONE)
		return IXGBE_STATUS_PHY_ADDR_INVALID;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_identify_sfp_module_X550em(struct ixgbe_hw *hw)
{
	// The generic routine identifies the module; sfp_module_kind then narrows the accepted types
	// to those this family supports. The linear flag is not needed here.
	s32 status = ixgbe_identify_module_generic(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	bool linear;
	return sfp_module_kind(hw, &linear);
}

void ixgbe_init_mac_link_ops_X550em(struct ixgbe_hw *hw)
{
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	const u16 dev = hw->device_id;
	switch (mac->get_media_type(hw)) {
	case IXGBE_MEDIA_FIBER:
		// The laser slots are emptied on fiber, so whoever calls them must test for null.
		mac->disable_tx_laser = nullptr;
		mac->enable_tx_laser = nullptr;
		mac->flap_tx_laser = nullptr;
		// setup_link gets the routine for several speeds and setup_mac_link the device's own
		// set-up for one speed. The X550EM_a SFP parts use their own version because they have no
		// CS4227 retimer on the link interface.
		mac->setup_link = ixgbe_setup_mac_link_multispeed_fiber;
		mac->setup_mac_link = dev == IXGBE_DEV_ID_X550EM_A_SFP_N || dev == IXGBE_DEV_ID_X550EM_A_SFP
					      ? ixgbe_setup_mac_link_sfp_x550a
					      : ixgbe_setup_mac_link_sfp_x550em;
		mac->set_rate_select_speed = ixgbe_set_soft_rate_select_speed;
		break;
	case IXGBE_MEDIA_COPPER:
		// This part keeps the link slots it already has.
		if (dev == IXGBE_DEV_ID_X550EM_X_1G_T)
			break;
		if (is_x550em_a(hw) && (dev == IXGBE_DEV_ID_X550EM_A_1G_T || dev == IXGBE_DEV_ID_X550EM_A_1G_T_L)) {
			mac->setup_link = ixgbe_setup_sgmii_fw;
			mac->check_link = ixgbe_check_mac_link_generic;
		} else if (is_x550em_a(hw)) {
			mac->setup_link = ixgbe_setup_mac_link_t_X550em;
		} else {
			// Only here does the link check also ask the external PHY; the X550EM_a copper parts
			// either take the generic check or keep the one they have.
			mac->setup_link = ixgbe_setup_mac_link_t_X550em;
			mac->check_link = ixgbe_check_link_t_X550em;
		}
		break;
	case IXGBE_MEDIA_BACKPLANE:
		if (dev == IXGBE_DEV_ID_X550EM_A_SGMII || dev == IXGBE_DEV_ID_X550EM_A_SGMII_L)
			mac->setup_link = ixgbe_setup_sgmii;
		break;
	default:
		break;
	}
}

s32 ixgbe_setup_sfp_modules_X550em(struct ixgbe_hw *hw)
{
	bool linear;
	const s32 status = sfp_module_kind(hw, &linear);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The link slots are chosen again for the module now in place, and the PHY reset is dropped as
	// for any identified module.
	ixgbe_init_mac_link_ops_X550em(hw);
	hw->phy.ops.reset_phy = nullptr;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_reset_hw_X550em(struct ixgbe_hw *hw)
{
	// The mask is taken before reset_phy_steps, whose init_phy_ops call can change
	// hw->phy.semaphore_mask; reset_mac uses the earlier value.
	const u32 mask = hw->phy.semaphore_mask;
	s32 status = hw->mac.ops.stop_adapter(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	// Traffic has been stopped by now, and pending transmits are cleared before any reset bit is
	// set.
	ixgbe_clear_tx_pending(hw);
	set_mdio_speed(hw);
	status = reset_phy_steps(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	status = reset_mac(hw, mask);
	// Without the semaphore no reset was started, so there is nothing to restore. A reset that
	// timed out goes on through the steps below and its status is returned at the end.
	if (status == IXGBE_STATUS_SWFW_SYNC)
		return status;
	hw->mac.ops.get_mac_addr(hw, hw->mac.perm_addr);
	hw->mac.rar_count = IXGBE_X550_RAR_ENTRIES;
	hw->mac.ops.init_rx_addrs(hw);
	// The MAC reset puts registers back to their defaults, so the MDIO speed is set a second time,
	// as is the pin multiplexer on the SFP part.
	set_mdio_speed(hw);
	if (hw->device_id == IXGBE_DEV_ID_X550EM_X_SFP)
		setup_mux_ctl(hw);
	return status;
}

s32 ixgbe_get_link_capabilities_X550em(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *autoneg)
{
	*autoneg = true;
	// The firmware's own list, stored by ixgbe_identify_phy_fw, takes precedence over the media
	// type and device tests below.
	if (hw->phy.type == IXGBE_PHY_TYPE_FW) {
		*speed = hw->phy.speeds_supported;
		return IXGBE_STATUS_OK;
	}
	if (hw->mac.ops.get_media_type(hw) == IXGBE_MEDIA_FIBER) {
		*autoneg = false;
		// A 1G module offers that speed alone. Others offer 10G, plus 1G when the module is known
		// to run at both, and fiber reports no autonegotiation.
		if (sfp_1g(hw))
			*speed = IXGBE_LINK_SPEED_1GB_FULL;
		else
			*speed = IXGBE_LINK_SPEED_10GB_FULL |
				 (hw->phy.multispeed_fiber ? IXGBE_LINK_SPEED_1GB_FULL : 0);
		return IXGBE_STATUS_OK;
	}
	if (hw->phy.type == IXGBE_PHY_TYPE_X550EM_KR && is_x550em_a(hw)) {
		// The 2.5G selection is tested before the device, so it also wins on the KR_L part. A port
		// matching neither test falls through to 10G and 1G.
		if (hw->phy.interface_select & IXGBE_NW_MNG_IF_SEL_PHY_SPEED_2_5G) {
			*speed = IXGBE_LINK_SPEED_2_5GB_FULL;
			return IXGBE_STATUS_OK;
		}
		if (hw->device_id == IXGBE_DEV_ID_X550EM_A_KR_L) {
			*speed = IXGBE_LINK_SPEED_1GB_FULL;
			return IXGBE_STATUS_OK;
		}
	}
	if (hw->phy.type == IXGBE_PHY_TYPE_EXT_1G_COPPER || hw->phy.type == IXGBE_PHY_TYPE_SGMII)
		*speed = IXGBE_LINK_SPEED_1GB_FULL;
	else
		*speed = IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL;
	return IXGBE_STATUS_OK;
}

u64 ixgbe_get_supported_physical_layer_X550em(struct ixgbe_hw *hw)
{
	(void)hw->phy.ops.identify_phy(hw);
	if (hw->mac.ops.get_media_type(hw) == IXGBE_MEDIA_FIBER)
		return ixgbe_get_supported_phy_sfp_layer_generic(hw);
	const u64 kr_kx = IXGBE_PHYSICAL_LAYER_10GBASE_KR | IXGBE_PHYSICAL_LAYER_1000BASE_KX;
	u64 layer = IXGBE_PHYSICAL_LAYER_UNKNOWN;
	// The result of the ability read is dropped; with ext starting at zero, a failed read adds no
	// layer and the answer stays unknown.
	u16 ext = 0;
	switch (hw->phy.type) {
	case IXGBE_PHY_TYPE_X550EM_KR:
		if (!is_x550em_a(hw))
			return kr_kx;
		if (hw->phy.interface_select & IXGBE_NW_MNG_IF_SEL_PHY_SPEED_2_5G)
			return IXGBE_PHYSICAL_LAYER_2500BASE_KX;
		return hw->device_id == IXGBE_DEV_ID_X550EM_A_KR_L ? IXGBE_PHYSICAL_LAYER_1000BASE_KX : kr_kx;
	case IXGBE_PHY_TYPE_X550EM_XFI:
		return kr_kx;
	case IXGBE_PHY_TYPE_X550EM_KX4:
		return IXGBE_PHYSICAL_LAYER_10GBASE_KX4 | IXGBE_PHYSICAL_LAYER_1000BASE_KX;
	case IXGBE_PHY_TYPE_EXT_T_X550EM:
		(void)phy_read(hw, IXGBE_MDIO_PMA_PMD_DEV_TYPE, IXGBE_MDIO_PHY_EXT_ABILITY, &ext);
		if (ext & IXGBE_MDIO_PHY_10GBASET_ABILITY)
			layer |= IXGBE_PHYSICAL_LAYER_10GBASE_T;
		if (ext & IXGBE_MDIO_PHY_1000BASET_ABILITY)
			layer |= IXGBE_PHYSICAL_LAYER_1000BASE_T;
		return layer;
	case IXGBE_PHY_TYPE_EXT_1G_COPPER:
		return IXGBE_PHYSICAL_LAYER_1000BASE_T;
	case IXGBE_PHY_TYPE_SGMII:
		return IXGBE_PHYSICAL_LAYER_1000BASE_KX;
	case IXGBE_PHY_TYPE_FW:
		// The layers follow the speeds that the firmware reported; 1G, 100M and 10M are the ones
		// translated here.
		if (hw->phy.speeds_supported & IXGBE_LINK_SPEED_1GB_FULL)
			layer |= IXGBE_PHYSICAL_LAYER_1000BASE_T;
		if (hw->phy.speeds_supported & IXGBE_LINK_SPEED_100_FULL)
			layer |= IXGBE_PHYSICAL_LAYER_100BASE_TX;
		if (hw->phy.speeds_supported & IXGBE_LINK_SPEED_10_FULL)
			layer |= IXGBE_PHYSICAL_LAYER_10BASE_T;
		return layer;
	default:
		return IXGBE_PHYSICAL_LAYER_UNKNOWN;
	}
}

s32 ixgbe_setup_kr_x550em(struct ixgbe_hw *hw)
{
	// With 2.5G advertised, or while a reset is blocked, the KR block is left as it is and success
	// is returned.
	if ((hw->phy.autoneg_advertised & IXGBE_LINK_SPEED_2_5GB_FULL) || ixgbe_check_reset_blocked(hw))
		return IXGBE_STATUS_OK;
	return setup_kr_speed(hw, hw->phy.autoneg_advertised);
}

s32 ixgbe_setup_sgmii(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait)
{
	// The link control, the SGMII control and the lane settings are written in turn, and the
	// restart comes last so that it acts on the complete set. The first failure skips the rest,
	// and the external PHY is set up only when all of them succeeded.
	s32 status = ixgbe_krm_rmw(hw, IXGBE_KRM_LINK_CTRL_1, IXGBE_KRM_LINK_CTRL_1_SGMII_KEEP, IXGBE_KRM_LINK_CTRL_1_SGMII);
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_SGMII_CTRL, ~0u, IXGBE_KRM_SGMII_CTRL_BITS);
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_PMD_FLX_MASK, IXGBE_KRM_PMD_FLX_SGMII_KEEP, IXGBE_KRM_PMD_FLX_SGMII);
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_restart_an_internal_phy_x550em(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	return hw->phy.ops.setup_phy_link_speed(hw, speed, autoneg_wait);
}

s32 ixgbe_setup_sgmii_fw(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait)
{
	u32 ctrl = 0;
	s32 status = ixgbe_krm_rmw(hw, IXGBE_KRM_LINK_CTRL_1, IXGBE_KRM_LINK_CTRL_1_SGMII_KEEP,
			     IXGBE_KRM_LINK_CTRL_1_SGMII_FW, &ctrl);
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_SGMII_CTRL, ~IXGBE_KRM_SGMII_CTRL_BITS, 0);
	// The value that the first step wrote is kept in ctrl and written again once the SGMII control
	// bits have been cleared, so the link control register is written on both sides of that
	// change.
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_write(hw, IXGBE_KRM_LINK_CTRL_1, ctrl);
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_PMD_FLX_MASK, IXGBE_KRM_PMD_FLX_SGMII_KEEP, IXGBE_KRM_PMD_FLX_SGMII_FW);
	if (status != IXGBE_STATUS_OK)
		return status;
	(void)ixgbe_restart_an_internal_phy_x550em(hw);
	// The restart above does not decide the result; the status comes from the PHY's own speed
	// set-up.
	return hw->phy.ops.setup_phy_link_speed(hw, speed, autoneg_wait);
}

s32 ixgbe_setup_ixfi_x550em(struct ixgbe_hw *hw, ixgbe_link_speed speed)
{
	if (!is_x550em_x(hw))
		return IXGBE_STATUS_LINK_SETUP;
	u32 v = 0;
	s32 status = ixgbe_krm_read(hw, IXGBE_KRM_LINK_CTRL_1, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	v &= ~(IXGBE_KRM_LINK_CTRL_1_AN_ENABLE | IXGBE_KRM_LINK_CTRL_1_FORCE_SPEED);
	// The speed is compared whole, not bit by bit, so a request for 10G and 1G together is
	// refused. The check comes before the first write, and a refused speed therefore leaves the
	// block unchanged.
	if (speed == IXGBE_LINK_SPEED_10GB_FULL)
		v |= IXGBE_KRM_LINK_CTRL_1_FORCE_10G;
	else if (speed == IXGBE_LINK_SPEED_1GB_FULL)
		v |= IXGBE_KRM_LINK_CTRL_1_FORCE_1G;
	else
		return IXGBE_STATUS_LINK_SETUP;
	status = ixgbe_krm_write(hw, IXGBE_KRM_LINK_CTRL_1, v);
	// With negotiation off, the transmit equaliser is overridden, its two state registers are
	// cleared and the receive training is adjusted for a forced link. The restart at the end runs
	// only when all of these succeeded.
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_TX_COEFF_CTRL_1, ~0u, IXGBE_KRM_TX_COEFF_OVRRD_EN);
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_DSP_TXFFE_STATE_4, ~IXGBE_KRM_DSP_TXFFE_CLEAR, 0);
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_DSP_TXFFE_STATE_5, ~IXGBE_KRM_DSP_TXFFE_CLEAR, 0);
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_RX_TRN_LINKUP_CTRL, ~0u, IXGBE_KRM_RX_TRN_LINKUP_BITS);
	if (status != IXGBE_STATUS_OK)
		return status;
	return ixgbe_restart_an_internal_phy_x550em(hw);
}

namespace {

/* The module check of the SFP link set-ups: false with the status to
 * return (0 when no module is present), true to go on. */
bool sfp_link_module(struct ixgbe_hw *hw, bool *linear, s32 *status)
{
	*status = sfp_module_kind(hw, linear);
	if (*status == IXGBE_STATUS_OK)
		return true;
	// An empty cage is not an error for a link set-up: there is nothing to configure, and the
	// caller returns success.
	if (*status == IXGBE_STATUS_SFP_NOT_PRESENT)
		*status = IXGBE_STATUS_OK;
	return false;
}

} // namespace

s32 ixgbe_setup_mac_link_sfp_x550em(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool)
{
	bool linear;
	s32 status;
	if (!sfp_link_module(hw, &linear, &status))
		return status;
	(void)setup_kr_speed(hw, speed);
	// Each port has its own register on the retimer, one stride apart: port 0 uses the base and
	// port 1 the base plus one stride.
	const u16 reg = (u16)(IXGBE_CS4227_LINE_SPARE22_MSB + hw->bus.lan_id * IXGBE_CS4227_LINE_SPARE_STRIDE);
	// No semaphore is taken here, so this uses write_link and not the unlocked slot that
	// retimer_write uses. Linear copper gets the CX1 equaliser mode and other modules SR.
	return hw->link.ops.write_link(hw, hw->link.addr, reg,
				       linear ? IXGBE_CS4227_EDC_MODE_CX1 : IXGBE_CS4227_EDC_MODE_SR);
}

namespace {

/* X550EM_a's native SFI: the lane's equaliser and its exact speed. */
s32 setup_sfi_x550a(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool linear)
{
	// The equaliser is chosen by a first write of its own; the speed follows in a second one.
	s32 status = ixgbe_krm_rmw(hw, IXGBE_KRM_PMD_FLX_MASK, ~IXGBE_KRM_PMD_FLX_SFI_LINEAR_MASK,
			     linear ? 0 : IXGBE_KRM_PMD_FLX_SFI_NONLINEAR);
	if (status != IXGBE_STATUS_OK)
		return status;
	u32 v = 0;
	// The register is read again after the first write, so the speed bits are added to its present
	// contents.
	status = ixgbe_krm_read(hw, IXGBE_KRM_PMD_FLX_MASK, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	v &= IXGBE_KRM_PMD_FLX_SFI_KEEP;
	// As in ixgbe_setup_ixfi_x550em the speed must be exactly one value. By this point the
	// equaliser choice has already been written, so a refusal here leaves that change in place.
	if (speed == IXGBE_LINK_SPEED_1GB_FULL)
		v |= IXGBE_KRM_PMD_FLX_SFI_1G;
	else if (speed == IXGBE_LINK_SPEED_10GB_FULL)
		v |= IXGBE_KRM_PMD_FLX_SFI_10G;
	else
		return IXGBE_STATUS_LINK_SETUP;
	status = ixgbe_krm_write(hw, IXGBE_KRM_PMD_FLX_MASK, v);
	if (status != IXGBE_STATUS_OK)
		return status;
	return ixgbe_restart_an_internal_phy_x550em(hw);
}

/* X550EM_a behind an external PHY on MDIO: its line side's equaliser. */
s32 setup_sfp_ext_phy_x550a(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool linear)
{
	(void)setup_kr_speed(hw, speed);
	// Neither value is a usable MDIO address, so the external PHY is not touched.
	if (hw->phy.mdio_addr == 0 || hw->phy.mdio_addr == 0xFFFF)
		return IXGBE_STATUS_PHY_ADDR_INVALID;
	u16 v = 0;
	s32 status = phy_read(hw, IXGBE_MDIO_ZERO_DEV_TYPE, IXGBE_X550EM_A_PHY_SLICE_REG, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	// On a four-slice PHY two controllers share the chip, each with two ports: port 1 of instance
	// 1 uses slice 1 + 2 * 1 = 3. Otherwise the slice is just the port number.
	const u32 slice = v == IXGBE_X550EM_A_PHY_FOUR_SLICES ? hw->bus.lan_id + 2u * hw->bus.instance_id
							      : hw->bus.lan_id;
	const u32 reg = IXGBE_X550EM_A_PHY_LINE_SIDE + slice * IXGBE_X550EM_A_PHY_SLICE_STRIDE;
	(void)phy_read(hw, IXGBE_MDIO_ZERO_DEV_TYPE, reg, &v);
	(void)hw->phy.ops.write_phy_reg(hw, reg, IXGBE_MDIO_ZERO_DEV_TYPE,
					linear ? IXGBE_CS4227_EDC_MODE_CX1 : IXGBE_CS4227_EDC_MODE_SR);
	// Reading the register back pushes the write through, and the status of this read is what the
	// caller gets.
	return phy_read(hw, IXGBE_MDIO_ZERO_DEV_TYPE, reg, &v);
}

} // namespace

s32 ixgbe_setup_mac_link_sfp_x550a(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool)
{
	bool linear;
	s32 status;
	if (!sfp_link_module(hw, &linear, &status))
		return status;
	if (hw->device_id == IXGBE_DEV_ID_X550EM_A_SFP_N)
		return setup_sfi_x550a(hw, speed, linear);
	return setup_sfp_ext_phy_x550a(hw, speed, linear);
}

s32 ixgbe_setup_mac_link_t_X550em(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait)
{
	// On X550EM_x with the internal PHY not in its own mode, the internal link cannot follow the
	// external PHY by negotiation, so it is forced before the external side is set up.
	if (is_x550em_x(hw) && !(hw->phy.interface_select & IXGBE_NW_MNG_IF_SEL_INT_PHY_MODE)) {
		// The forced link needs one exact speed: a request for 10G and 1G becomes 10G, and one
		// without 10G becomes 1G.
		const ixgbe_link_speed force =
			(speed & IXGBE_LINK_SPEED_10GB_FULL) ? IXGBE_LINK_SPEED_10GB_FULL : IXGBE_LINK_SPEED_1GB_FULL;
		const s32 status = ixgbe_setup_ixfi_x550em(hw, force);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	return hw->phy.ops.setup_phy_link_speed(hw, speed, autoneg_wait);
}

s32 ixgbe_check_link_t_X550em(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up, bool wait)
{
	if (hw->mac.ops.get_media_type(hw) != IXGBE_MEDIA_COPPER)
		return IXGBE_STATUS_CONFIG;
	// The MAC's link is asked for first, and the external PHY only when the MAC reports up. The
	// link counts as up when both sides agree, so the PHY can turn the answer down but not up.
	s32 status = ixgbe_check_mac_link_generic(hw, speed, link_up, wait);
	if (status != IXGBE_STATUS_OK || !*link_up)
		return status;
	bool up = false;
	status = ext_t_link(hw, &up);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (!up)
		*link_up = false;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_setup_internal_phy_t_x550em(struct ixgbe_hw *hw)
{
	if (hw->mac.ops.get_media_type(hw) != IXGBE_MEDIA_COPPER)
		return IXGBE_STATUS_CONFIG;
	// In this mode the internal link negotiates between KR and KX by itself and does not depend on
	// the speed of the external side.
	if (is_x550em_a(hw) || (hw->phy.interface_select & IXGBE_NW_MNG_IF_SEL_INT_PHY_MODE)) {
		s32 status = ixgbe_krm_rmw(hw, IXGBE_KRM_LINK_CTRL_1, ~0u, IXGBE_KRM_LINK_CTRL_1_AN_KR_KX);
		if (status == IXGBE_STATUS_OK && is_x550em_a(hw))
			status = ixgbe_krm_rmw(hw, IXGBE_KRM_PMD_FLX_MASK, IXGBE_KRM_PMD_FLX_KR_KEEP, IXGBE_KRM_PMD_FLX_KR);
		if (status != IXGBE_STATUS_OK)
			return status;
		return ixgbe_restart_an_internal_phy_x550em(hw);
	}
	bool up = false;
	s32 status = ext_t_link(hw, &up);
	// With no external link there is no speed to match, so the internal PHY is left alone; a plain
	// link-down returns OK.
	if (status != IXGBE_STATUS_OK || !up)
		return status;
	u16 stat = 0;
	status = phy_read(hw, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, IXGBE_MDIO_AUTO_NEG_VENDOR_STAT, &stat);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The speed read in between is meaningful only if the link held meanwhile, so the link is
	// checked again before the speed is used.
	status = ext_t_link(hw, &up);
	if (status != IXGBE_STATUS_OK || !up)
		return status;
	// Speed and duplex are compared together, so a half-duplex result falls to the default and is
	// refused.
	switch (stat & IXGBE_AUTO_NEG_VENDOR_STAT_SPEED) {
	case IXGBE_AUTO_NEG_VENDOR_STAT_1G_FULL:
		return ixgbe_setup_ixfi_x550em(hw, IXGBE_LINK_SPEED_1GB_FULL);
	case IXGBE_AUTO_NEG_VENDOR_STAT_10G_FULL:
		return ixgbe_setup_ixfi_x550em(hw, IXGBE_LINK_SPEED_10GB_FULL);
	default:
		return IXGBE_STATUS_INVALID_LINK_SETTINGS;
	}
}

s32 ixgbe_handle_lasi_ext_t_x550em(struct ixgbe_hw *hw)
{
	bool more = false;
	s32 status = ext_t_chip_alarms(hw, &more);
	// Over-temperature returns here with its own status, so a PHY that has been powered down is
	// not set up again.
	if (status != IXGBE_STATUS_OK || !more)
		return status;
	u16 v = 0;
	status = phy_read(hw, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, IXGBE_MDIO_AUTO_NEG_STD_INT_FLAG, &v);
	if (status != IXGBE_STATUS_OK || !(v & IXGBE_MDIO_AUTO_NEG_VEN_ALARM_2_FLAG))
		return status;
	status = phy_read(hw, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, IXGBE_MDIO_AUTO_NEG_VENDOR_ALARM_2, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	// A link status change may mean a new speed on the external side, so the internal PHY is
	// matched to it again.
	if (v & IXGBE_MDIO_AUTO_NEG_VEN_LSC)
		return ixgbe_setup_internal_phy(hw);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_reset_phy_t_X550em(struct ixgbe_hw *hw)
{
	s32 status = ixgbe_reset_phy_generic(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	bool more = false;
	(void)ext_t_chip_alarms(hw, &more);
	// X550EM_x alone needs its link alarm enabled here.
	if (!is_x550em_a(hw)) {
		status = phy_rmw(hw, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, IXGBE_MDIO_AUTO_NEG_VENDOR_TX_ALARM_MASK, 0,
				 IXGBE_MDIO_AUTO_NEG_VEN_TX_ALARM_EN);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	// The masks are opened from the detailed alarms towards the standard one. The last is the
	// first level that ext_t_chip_alarms tests, so the top of the chain opens once those beneath
	// it are ready.
	status = phy_rmw(hw, IXGBE_MDIO_GLOBAL_DEV_TYPE, IXGBE_MDIO_GLOBAL_INT_MASK, 0, IXGBE_MDIO_GLOBAL_INT_ALARMS);
	if (status == IXGBE_STATUS_OK)
		status = phy_rmw(hw, IXGBE_MDIO_GLOBAL_DEV_TYPE, IXGBE_MDIO_GLOBAL_INT_CHIP_VEN_MASK, 0,
				 IXGBE_MDIO_GLOBAL_VEN_FLAGS);
	if (status == IXGBE_STATUS_OK)
		status = phy_rmw(hw, IXGBE_MDIO_GLOBAL_DEV_TYPE, IXGBE_MDIO_GLOBAL_INT_CHIP_STD_MASK, 0,
				 IXGBE_MDIO_GLOBAL_STD_ALARM_EN);
	return status;
}

s32 ixgbe_init_ext_t_x550em(struct ixgbe_hw *hw)
{
	u16 v = 0;
	s32 status = phy_read(hw, IXGBE_MDIO_PMA_PMD_DEV_TYPE, IXGBE_MDIO_TX_VENDOR_ALARM_3, &v);
	// Without the reset mark the PHY is already running and nothing is written. With it, clearing
	// the stall bit lets the PHY finish its start.
	if (status != IXGBE_STATUS_OK || !(v & IXGBE_MDIO_TX_VENDOR_ALARM_3_RST))
		return status;
	return phy_rmw(hw, IXGBE_MDIO_GLOBAL_DEV_TYPE, IXGBE_MDIO_POWER_UP_STALL_REG, IXGBE_MDIO_POWER_UP_STALL, 0);
}

s32 ixgbe_get_lcd_t_x550em(struct ixgbe_hw *hw, ixgbe_link_speed *lcd_speed)
{
	*lcd_speed = IXGBE_LINK_SPEED_UNKNOWN;
	u16 v = 0;
	s32 status = phy_read(hw, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, IXGBE_MII_AUTONEG_LINK_PARTNER, &v);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The lowest speed is preferred, so a partner that offers 1G settles the matter.
	if (v & IXGBE_MII_AUTONEG_LP_1GB) {
		*lcd_speed = IXGBE_LINK_SPEED_1GB_FULL;
		return IXGBE_STATUS_OK;
	}
	// The word must have been loaded already; ixgbe_enter_lplu_t_x550em reads it from the EEPROM
	// before calling. It can rule out 10G for all ports or for the second one alone, in which case
	// the speed stays unknown and the status is OK.
	const u16 word = hw->eeprom.control_word_3;
	if ((word & IXGBE_EEPROM_D10GMP_ALL) || (hw->bus.lan_id && (word & IXGBE_EEPROM_D10GMP_PORT1)))
		return IXGBE_STATUS_OK;
	*lcd_speed = IXGBE_LINK_SPEED_10GB_FULL;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_enter_lplu_t_x550em(struct ixgbe_hw *hw)
{
	if ((is_x550em_x(hw) && (IXGBE_READ_REG(hw, IXGBE_FUSES0_GROUP0) & IXGBE_FUSES0_REV_MASK)) ||
	    ixgbe_check_reset_blocked(hw))
		return IXGBE_STATUS_OK;
	bool up = false;
	s32 status = ext_t_link(hw, &up);
	if (status != IXGBE_STATUS_OK)
		return status;
	status = hw->eeprom.ops.read_eeprom(hw, IXGBE_EEPROM_CTRL_3, &hw->eeprom.control_word_3);
	if (status != IXGBE_STATUS_OK)
		return status;
	// Keeping a low-power link is worthwhile only if there is a link now, the EEPROM allows it,
	// and either wake-up or management needs it. Otherwise the PHY is powered down.
	if (!up || !(hw->eeprom.control_word_3 & IXGBE_EEPROM_LPLU_ALLOWED) ||
	    !(hw->wol_enabled || ixgbe_mng_present(hw)))
		return ixgbe_set_copper_phy_power(hw, false);
	ixgbe_link_speed lcd = 0;
	status = ixgbe_get_lcd_t_x550em(hw, &lcd);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (lcd == IXGBE_LINK_SPEED_UNKNOWN)
		return ixgbe_set_copper_phy_power(hw, false);
	u16 stat = 0;
	status = phy_read(hw, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, IXGBE_MDIO_AUTO_NEG_VENDOR_STAT, &stat);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The link is checked again so that the rate just read is not taken from a link that has since
	// dropped; if it has, the PHY is powered down.
	status = ext_t_link(hw, &up);
	if (status != IXGBE_STATUS_OK || !up)
		return ixgbe_set_copper_phy_power(hw, false);
	// The rate field starts one bit up in the status word, so it is shifted down before being
	// compared with the rate constants. If the link already runs at the target speed, it is left
	// undisturbed.
	const u16 rate = (u16)((stat & IXGBE_AUTO_NEG_VENDOR_STAT_RATE) >> 1);
	if (rate == (lcd == IXGBE_LINK_SPEED_1GB_FULL ? IXGBE_AUTO_NEG_VENDOR_STAT_RATE_1G
						      : IXGBE_AUTO_NEG_VENDOR_STAT_RATE_10G))
		return IXGBE_STATUS_OK;
	u16 v = 0;
	static constexpr u32 before[] = {IXGBE_MDIO_AUTO_NEG_VENDOR_ALARM, IXGBE_MII_10GBASE_T_AUTONEG_CTRL_REG,
					 IXGBE_MDIO_AUTO_NEG_VENDOR_PROV_1};
	// These registers are read for the sake of reading; the values are dropped, but a failed read
	// stops the change before the link is touched.
	for (u32 reg : before) {
		status = phy_read(hw, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, reg, &v);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	// The low-power speed is meant to be temporary. The advertised speeds are put back whether or
	// not the set-up succeeds, so the next normal link set-up does not stay at the low speed.
	const ixgbe_link_speed saved = hw->phy.autoneg_advertised;
	status = hw->mac.ops.setup_link(hw, lcd, false);
	hw->phy.autoneg_advertised = saved;
	return status;
}

namespace {

s32 led_t(struct ixgbe_hw *hw, u32 index, bool on)
{
	// The index is added to a register address below, so it is checked before any access.
	if (index >= IXGBE_X557_MAX_LED_INDEX)
		return IXGBE_STATUS_PARAM;
	(void)phy_rmw(hw, IXGBE_MDIO_GLOBAL_DEV_TYPE, IXGBE_X557_LED_PROVISIONING + index,
		      on ? 0 : IXGBE_X557_LED_MANUAL_SET, on ? IXGBE_X557_LED_MANUAL_SET : 0);
	// The PHY's manual setting is changed first and the MAC's LED second; the status returned is
	// that of the MAC's part.
	return on ? ixgbe_led_on_generic(hw, index) : ixgbe_led_off_generic(hw, index);
}

} // namespace

s32 ixgbe_led_on_t_X550em(struct ixgbe_hw *hw, u32 led_idx) { return led_t(hw, led_idx, true); }

s32 ixgbe_led_off_t_X550em(struct ixgbe_hw *hw, u32 led_idx) { return led_t(hw, led_idx, false); }

s32 ixgbe_fw_phy_activity(struct ixgbe_hw *hw, u16 activity, u32 (*data)[4])
{
	// Only a refusal by the firmware is tried again, after 20 microseconds; a failed exchange
	// returns at once. The data array is both request and reply, so after success it no longer
	// holds what was sent.
	for (u32 i = 0; i < IXGBE_HI_PHY_ACTIVITY_ATTEMPTS; i++) {
		u8 reply = 0;
		const s32 status = fw_phy_send(hw, activity, data, &reply);
		if (status != IXGBE_STATUS_OK)
			return status;
		if (reply == IXGBE_HI_STATUS_SUCCESS)
			return IXGBE_STATUS_OK;
		usec_delay(20);
	}
	return IXGBE_STATUS_HOST_INTERFACE_COMMAND;
}

s32 ixgbe_setup_fw_link(struct ixgbe_hw *hw)
{
	if (reset_disabled_or_blocked(hw))
		return IXGBE_STATUS_OK;
	if (hw->fc.strict_ieee && hw->fc.requested_mode == IXGBE_FC_RX_PAUSE)
		return IXGBE_STATUS_INVALID_LINK_SETTINGS;
	u32 pause = 0;
	// Bit 0 stands for transmit pause and bit 1 for receive pause, so full is 3. None and unknown
	// modes send 0.
	switch (hw->fc.requested_mode) {
	case IXGBE_FC_FULL:
		pause = 3;
		break;
	case IXGBE_FC_RX_PAUSE:
		pause = 2;
		break;
	case IXGBE_FC_TX_PAUSE:
		pause = 1;
		break;
	default:
		break;
	}
	u32 data[4] = {};
	// For full pause with 1G advertised, the word holds 3 in the pause field and bit 2 for the
	// speed, along with the fixed set-up bits.
	data[0] = pause << IXGBE_FW_PHY_ACT_PAUSE_SHIFT | fw_speed_bits(hw->phy.autoneg_advertised) |
		  IXGBE_FW_PHY_ACT_SETUP_LINK_BITS;
	if (hw->phy.eee_speeds_advertised)
		data[0] |= IXGBE_FW_PHY_ACT_SETUP_LINK_EEE;
	const s32 status = ixgbe_fw_phy_activity(hw, IXGBE_FW_PHY_ACT_SETUP_LINK, &data);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The call has replaced data[0] with the firmware's answer, so this tests the reply and not
	// the request.
	return data[0] == IXGBE_FW_PHY_ACT_SETUP_LINK_RSP_DOWN ? IXGBE_STATUS_OVERTEMP : IXGBE_STATUS_OK;
}

s32 ixgbe_reset_phy_fw(struct ixgbe_hw *hw)
{
	if (reset_disabled_or_blocked(hw))
		return IXGBE_STATUS_OK;
	u32 data[4] = {};
	s32 status = ixgbe_fw_phy_activity(hw, IXGBE_FW_PHY_ACT_PHY_SW_RESET, &data);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The first command's reply has overwritten the array, so it is cleared before being used as
	// the next request.
	memset(data, 0, sizeof(data));
	status = ixgbe_fw_phy_activity(hw, IXGBE_FW_PHY_ACT_INIT_PHY, &data);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The reset and initialisation are followed by a full link set-up, which sends the speeds,
	// pause and EEE settings to the firmware again.
	return ixgbe_setup_fw_link(hw);
}

s32 ixgbe_shutdown_fw_phy(struct ixgbe_hw *hw)
{
	u32 data[4] = {IXGBE_FW_PHY_ACT_FORCE_LINK_DOWN_OFF, 0, 0, 0};
	return ixgbe_fw_phy_activity(hw, IXGBE_FW_PHY_ACT_FORCE_LINK_DOWN, &data);
}

s32 ixgbe_check_overtemp_fw(struct ixgbe_hw *hw)
{
	u32 data[4] = {};
	const s32 status = ixgbe_fw_phy_activity(hw, IXGBE_FW_PHY_ACT_GET_LINK_INFO, &data);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The PHY is shut down before the caller is told. The result of the shutdown is dropped so
	// that the over-temperature is still what gets reported.
	if (data[0] & IXGBE_FW_PHY_INFO_OVERTEMP) {
		(void)ixgbe_shutdown_fw_phy(hw);
		return IXGBE_STATUS_OVERTEMP;
	}
	return IXGBE_STATUS_OK;
}

s32 ixgbe_setup_phy_loopback_x550em(struct ixgbe_hw *hw)
{
	// The link is forced to 10G first, then the carrier, the receive side and the transmit
	// coefficients are switched to loopback. A failure stops the sequence and leaves the earlier
	// steps in force, and no negotiation is restarted here.
	s32 status = ixgbe_krm_rmw(hw, IXGBE_KRM_LINK_CTRL_1, IXGBE_KRM_LINK_CTRL_1_SGMII_KEEP,
			     IXGBE_KRM_LINK_CTRL_1_FORCE_10G);
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_PORT_CAR_GEN_CTRL, ~0u, IXGBE_KRM_PORT_CAR_LOOPBACK);
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_RX_ANA_CTL, ~0u, IXGBE_KRM_RX_ANA_LOOPBACK);
	if (status == IXGBE_STATUS_OK)
		status = ixgbe_krm_rmw(hw, IXGBE_KRM_TX_COEFF_CTRL_1, ~0u, IXGBE_KRM_TX_COEFF_LOOPBACK);
	return status;
}
