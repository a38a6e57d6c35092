/*
 * The generic 10 GbE PHY operations: clause-45 MDIO through MSCA/MSRWD,
 * identification, resets (generic and the nl PHY's EEPROM script), copper
 * advertisement and link set-up, the tnx link check, over-temperature,
 * copper power and the management veto.
 */
#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_phy.h"

namespace {

// Together with the 10 us delay in ixgbe_mdio_cycle this bounds one cycle at roughly 1 ms (100 x
// 10 us).
constexpr u32 IXGBE_MDIO_COMMAND_TIMEOUT = 100; /* polls of 10 us */

// Builds the command word for one MDIO cycle: register address, device type, PHY address and
// operation, with the busy bit already set so that writing the word starts the cycle. The PHY
// address is read from hw->phy.mdio_addr at each call, so changing that field redirects every
// later access.
u32 msca(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 op)
{
	return (reg_addr << IXGBE_MSCA_NP_ADDR_SHIFT) | (device_type << IXGBE_MSCA_DEV_TYPE_SHIFT) |
	       (hw->phy.mdio_addr << IXGBE_MSCA_PHY_ADDR_SHIFT) | op | IXGBE_MSCA_MDI_COMMAND;
}

/* Starts one MDIO cycle and waits for its busy bit to drop. */
s32 ixgbe_mdio_cycle(struct ixgbe_hw *hw, u32 command)
{
	IXGBE_WRITE_REG(hw, IXGBE_MSCA, command);
	for (u32 i = 0; i < IXGBE_MDIO_COMMAND_TIMEOUT; i++) {
		// The delay comes before the first look at the busy bit, so even a cycle that succeeds at
		// once costs 10 us.
		usec_delay(10);
		if (!(IXGBE_READ_REG(hw, IXGBE_MSCA) & IXGBE_MSCA_MDI_COMMAND))
			return IXGBE_STATUS_OK;
	}
	return IXGBE_STATUS_PHY;
}

/* Fills speeds_supported from the speed-ability register once; a failed
 * read leaves it as it was. */
s32 ixgbe_get_copper_speeds_supported(struct ixgbe_hw *hw)
{
	// A nonzero mask serves as the cache mark: once it is filled, later calls cause no MDIO
	// traffic.
	if (hw->phy.speeds_supported)
		return IXGBE_STATUS_OK;
	u16 ability = 0;
	const s32 status =
		hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_PHY_SPEED_ABILITY, IXGBE_MDIO_PMA_PMD_DEV_TYPE, &ability);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (ability & IXGBE_MDIO_PHY_SPEED_10G)
		hw->phy.speeds_supported |= IXGBE_LINK_SPEED_10GB_FULL;
	if (ability & IXGBE_MDIO_PHY_SPEED_1G)
		hw->phy.speeds_supported |= IXGBE_LINK_SPEED_1GB_FULL;
	if (ability & IXGBE_MDIO_PHY_SPEED_100M)
		hw->phy.speeds_supported |= IXGBE_LINK_SPEED_100_FULL;
	// The MAC has the last word over the ability register. X550 gains 2.5G and 5G, for which no
	// ability bit is tested above, and the X550EM parts lose 100M even when the PHY reports it.
	// For example, ability 0x0031 gives 10G, 1G and 100M, of which an X550EM_X keeps only 10G and
	// 1G.
	switch (hw->mac.type) {
	case IXGBE_MAC_X550:
		hw->phy.speeds_supported |= IXGBE_LINK_SPEED_2_5GB_FULL | IXGBE_LINK_SPEED_5GB_FULL;
		break;
	case IXGBE_MAC_X550EM_X:
	case IXGBE_MAC_X550EM_A:
		hw->phy.speeds_supported &= ~IXGBE_LINK_SPEED_100_FULL;
		break;
	default:
		break;
	}
	return IXGBE_STATUS_OK;
}

/* Reads the id at mdio_addr; false when either identifier read failed. */
bool ixgbe_read_phy_id(struct ixgbe_hw *hw)
{
	u16 high = 0, low = 0;
	if (hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_PHY_ID_HIGH, IXGBE_MDIO_PMA_PMD_DEV_TYPE, &high) !=
	    IXGBE_STATUS_OK)
		return false;
	// The upper half is stored before the lower half is read, so after a false return phy.id may
	// hold only the upper half; go by the return value, not by the id.
	hw->phy.id = (u32)high << 16;
	if (hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_PHY_ID_LOW, IXGBE_MDIO_PMA_PMD_DEV_TYPE, &low) !=
	    IXGBE_STATUS_OK)
		return false;
	// The low four bits are the revision and are kept out of the id, so that every revision of a
	// part compares equal. High 0x0154 with low 0x0243 gives id 0x01540240 and revision 3.
	hw->phy.id |= (u32)(low & 0xFFF0);
	hw->phy.revision = (u32)(low & 0x000F);
	return true;
}

// Takes the type from the id table and, for an id the table does not know, from the extended
// abilities. A failed ability read leaves ext at zero and so ends as the generic type. Either way
// the type is no longer unknown afterwards, which makes later identify calls return early.
void ixgbe_set_type_from_id(struct ixgbe_hw *hw)
{
	hw->phy.type = ixgbe_get_phy_type_from_id(hw->phy.id);
	if (hw->phy.type != IXGBE_PHY_TYPE_UNKNOWN)
		return;
	u16 ext = 0;
	(void)hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_PHY_EXT_ABILITY, IXGBE_MDIO_PMA_PMD_DEV_TYPE, &ext);
	hw->phy.type = (ext & (IXGBE_MDIO_PHY_10GBASET_ABILITY | IXGBE_MDIO_PHY_1000BASET_ABILITY))
			       ? IXGBE_PHY_TYPE_COPPER_OTHER
			       : IXGBE_PHY_TYPE_GENERIC;
}

} // namespace

// Fills the operation table with the generic functions. The plain register operations take the
// semaphore and then call the _mdi ones through the same table, so replacing only the _mdi pair
// changes the bus access and keeps the locking.
s32 ixgbe_init_phy_ops_generic(struct ixgbe_hw *hw)
{
	struct ixgbe_phy_ops *phy = &hw->phy.ops;
	phy->identify_phy = ixgbe_identify_phy_generic;
	phy->identify_module = ixgbe_identify_module_generic;
	phy->reset_phy = ixgbe_reset_phy_generic;
	phy->read_phy_reg = ixgbe_read_phy_reg_generic;
	phy->write_phy_reg = ixgbe_write_phy_reg_generic;
	phy->read_phy_reg_mdi = ixgbe_read_phy_reg_mdi;
	phy->write_phy_reg_mdi = ixgbe_write_phy_reg_mdi;
	phy->setup_phy_link = ixgbe_setup_phy_link_generic;
	phy->setup_phy_link_speed = ixgbe_setup_phy_link_speed_generic;
	// No link check is installed here; the slot stays null unless other code fills it, so it has
	// to be tested before a call.
	phy->check_phy_link = nullptr;
	phy->get_phy_firmware_version = ixgbe_get_phy_firmware_version_generic;
	phy->read_i2c_byte = ixgbe_read_i2c_byte_generic;
	phy->write_i2c_byte = ixgbe_write_i2c_byte_generic;
	phy->read_i2c_sff8472 = ixgbe_read_i2c_sff8472_generic;
	phy->read_i2c_eeprom = ixgbe_read_i2c_eeprom_generic;
	phy->write_i2c_eeprom = ixgbe_write_i2c_eeprom_generic;
	phy->i2c_bus_clear = ixgbe_i2c_bus_clear;
	phy->read_i2c_byte_unlocked = ixgbe_read_i2c_byte_generic_unlocked;
	phy->write_i2c_byte_unlocked = ixgbe_write_i2c_byte_generic_unlocked;
	phy->check_overtemp = ixgbe_tn_check_overtemp;
	hw->phy.sfp_type = IXGBE_SFP_TYPE_UNKNOWN;
	return IXGBE_STATUS_OK;
}

// Probes one MDIO address by reading the upper identifier. It leaves mdio_addr at the probed
// address whatever the result, which lets the caller go straight on to ixgbe_read_phy_id after a
// hit. All zeros, which is also what a failed read leaves, and all ones count as no PHY.
bool ixgbe_validate_phy_addr(struct ixgbe_hw *hw, u32 phy_addr)
{
	u16 high = 0;
	hw->phy.mdio_addr = phy_addr;
	(void)hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_PHY_ID_HIGH, IXGBE_MDIO_PMA_PMD_DEV_TYPE, &high);
	return high != 0 && high != 0xFFFF;
}

// Compares the whole id word, and several ids may share one type. The unknown result tells
// ixgbe_set_type_from_id to fall back on the ability register.
u32 ixgbe_get_phy_type_from_id(u32 phy_id)
{
	switch (phy_id) {
	case IXGBE_TN1010_PHY_ID:
		return IXGBE_PHY_TYPE_TN;
	case IXGBE_X550_PHY_ID2:
	case IXGBE_X550_PHY_ID3:
	case IXGBE_X540_PHY_ID:
		return IXGBE_PHY_TYPE_COPPER_10G;
	case IXGBE_ATH_PHY_ID:
		return IXGBE_PHY_TYPE_NL;
	case IXGBE_X557_PHY_ID:
	case IXGBE_X557_PHY_ID2:
		return IXGBE_PHY_TYPE_EXT_T_X550EM;
	case IXGBE_M88E1500_E_PHY_ID:
	case IXGBE_M88E1543_E_PHY_ID:
		return IXGBE_PHY_TYPE_EXT_1G_COPPER;
	case IXGBE_QT2022_PHY_ID:
		return IXGBE_PHY_TYPE_ID_0043A400;
	default:
		return IXGBE_PHY_TYPE_UNKNOWN;
	}
}

void ixgbe_get_phy_id(struct ixgbe_hw *hw) { (void)ixgbe_read_phy_id(hw); }

s32 ixgbe_identify_phy_generic(struct ixgbe_hw *hw)
{
	// The mask must be set before the first register access, because the generic read and write
	// lock with it. This runs even when the type is already known, so a preset type still gets its
	// mask; a mask set earlier is kept.
	if (!hw->phy.semaphore_mask)
		hw->phy.semaphore_mask = hw->bus.lan_id ? IXGBE_SWFW_PHY1 : IXGBE_SWFW_PHY0;
	if (hw->phy.type != IXGBE_PHY_TYPE_UNKNOWN)
		return IXGBE_STATUS_OK;

	if (hw->phy.interface_select) {
		// Bits 3 to 7 of the selection hold the PHY address: 0x28 >> 3 gives address 5. A given
		// address is binding, so a failure here does not fall back to the scan.
		const u32 addr = (hw->phy.interface_select >> 3) & 0x1F;
		if (!ixgbe_validate_phy_addr(hw, addr) || !ixgbe_read_phy_id(hw))
			return IXGBE_STATUS_PHY_ADDR_INVALID;
		ixgbe_set_type_from_id(hw);
		return IXGBE_STATUS_OK;
	}
	// The first address that answers with a readable id wins, and mdio_addr is left pointing at
	// it.
	for (u32 addr = 0; addr < IXGBE_MAX_PHY_ADDR; addr++) {
		if (!ixgbe_validate_phy_addr(hw, addr))
			continue;
		if (!ixgbe_read_phy_id(hw))
			continue;
		ixgbe_set_type_from_id(hw);
		return IXGBE_STATUS_OK;
	}
	// The failed probes left mdio_addr at the last address tried, so it is put back to 0.
	hw->phy.mdio_addr = 0;
	return IXGBE_STATUS_PHY_ADDR_INVALID;
}

// Tells whether management firmware vetoes disturbing the PHY. Callers in the PHY code treat a
// veto as success and skip the reset, the negotiation restart or the power-down. An 82598 answers
// false without reading the register.
bool ixgbe_check_reset_blocked(struct ixgbe_hw *hw)
{
	if (hw->mac.type == IXGBE_MAC_82598)
		return false;
	return (IXGBE_READ_REG(hw, IXGBE_MMNGC) & IXGBE_MMNGC_MNG_VETO) != 0;
}

// Resets the PHY and waits for it to come back, identifying it first if need be. Success does not
// prove that a reset took place: no PHY, an overheated PHY and a management veto all return OK
// with the PHY untouched.
s32 ixgbe_reset_phy_generic(struct ixgbe_hw *hw)
{
	if (hw->phy.type == IXGBE_PHY_TYPE_UNKNOWN) {
		const s32 status = ixgbe_identify_phy_generic(hw);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	if (hw->phy.type == IXGBE_PHY_TYPE_NONE)
		return IXGBE_STATUS_OK;
	// The order of the tests matters: the pointer is checked before the call, and
	// reset_if_overtemp skips the temperature read altogether.
	if (!hw->phy.reset_if_overtemp && hw->phy.ops.check_overtemp &&
	    hw->phy.ops.check_overtemp(hw) == IXGBE_STATUS_OVERTEMP)
		return IXGBE_STATUS_OK;
	if (ixgbe_check_reset_blocked(hw))
		return IXGBE_STATUS_OK;

	hw->phy.ops.write_phy_reg(hw, IXGBE_MDIO_PHY_XS_CONTROL, IXGBE_MDIO_PHY_XS_DEV_TYPE,
				  IXGBE_MDIO_PHY_XS_RESET);
	u16 ctrl = 0;
	// Waits up to 30 x 100 ms, so about 3 seconds. A failed register read ends the wait at once
	// with that read's status.
	for (u32 i = 0; i < 30; i++) {
		msec_delay(100);
		s32 status;
		// This type reports completion in a register of its own, where either of the two low bits
		// ends the wait; the others are done when the reset bit drops.
		if (hw->phy.type == IXGBE_PHY_TYPE_EXT_T_X550EM) {
			status = hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_GLOBAL_RES_PR_10, IXGBE_MDIO_PMA_PMD_DEV_TYPE,
							  &ctrl);
			if (status != IXGBE_STATUS_OK)
				return status;
			if (ctrl & 0x3) {
				usec_delay(2);
				break;
			}
		} else {
			status = hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_PHY_XS_CONTROL, IXGBE_MDIO_PHY_XS_DEV_TYPE,
							  &ctrl);
			if (status != IXGBE_STATUS_OK)
				return status;
			if (!(ctrl & IXGBE_MDIO_PHY_XS_RESET)) {
				usec_delay(2);
				break;
			}
		}
	}
	return (ctrl & IXGBE_MDIO_PHY_XS_RESET) ? IXGBE_STATUS_RESET_FAILED : IXGBE_STATUS_OK;
}

// Clause 45 needs two cycles per access: the first latches the register address in the PHY, the
// second moves the data. No lock is taken here, so the caller must hold the semaphore, or another
// user could change the latched address in between. The output is written only on success, which
// is why callers preset it to zero.
s32 ixgbe_read_phy_reg_mdi(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 *phy_data)
{
	if (ixgbe_mdio_cycle(hw, msca(hw, reg_addr, device_type, IXGBE_MSCA_ADDR_CYCLE)) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_PHY;
	if (ixgbe_mdio_cycle(hw, msca(hw, reg_addr, device_type, IXGBE_MSCA_READ)) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_PHY;
	*phy_data = (u16)(IXGBE_READ_REG(hw, IXGBE_MSRWD) >> IXGBE_MSRWD_READ_DATA_SHIFT);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_write_phy_reg_mdi(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 phy_data)
{
	// The data register is loaded first because the write cycle sends whatever it holds.
	IXGBE_WRITE_REG(hw, IXGBE_MSRWD, (u32)phy_data);
	if (ixgbe_mdio_cycle(hw, msca(hw, reg_addr, device_type, IXGBE_MSCA_ADDR_CYCLE)) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_PHY;
	if (ixgbe_mdio_cycle(hw, msca(hw, reg_addr, device_type, IXGBE_MSCA_WRITE)) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_PHY;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_read_phy_reg_generic(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 *phy_data)
{
	// The mask is copied so that the release frees the same bits that were acquired, even if the
	// field changes meanwhile. If the semaphore cannot be had, the bus is not touched.
	const u32 mask = hw->phy.semaphore_mask;
	if (ixgbe_acquire_swfw_semaphore(hw, mask) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_SWFW_SYNC;
	const s32 status = hw->phy.ops.read_phy_reg_mdi(hw, reg_addr, device_type, phy_data);
	ixgbe_release_swfw_semaphore(hw, mask);
	return status;
}

s32 ixgbe_write_phy_reg_generic(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 phy_data)
{
	const u32 mask = hw->phy.semaphore_mask;
	if (ixgbe_acquire_swfw_semaphore(hw, mask) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_SWFW_SYNC;
	const s32 status = hw->phy.ops.write_phy_reg_mdi(hw, reg_addr, device_type, phy_data);
	ixgbe_release_swfw_semaphore(hw, mask);
	return status;
}

s32 ixgbe_setup_phy_link_generic(struct ixgbe_hw *hw)
{
	(void)ixgbe_get_copper_speeds_supported(hw);
	// Only speeds both requested and supported are advertised; a requested speed the PHY lacks is
	// dropped silently.
	const ixgbe_link_speed s = hw->phy.autoneg_advertised & hw->phy.speeds_supported;
	u16 reg = 0;

	hw->phy.ops.read_phy_reg(hw, IXGBE_MII_10GBASE_T_AUTONEG_CTRL_REG, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, &reg);
	reg &= (u16)~IXGBE_MII_10GBASE_T_ADVERTISE;
	if (s & IXGBE_LINK_SPEED_10GB_FULL)
		reg |= IXGBE_MII_10GBASE_T_ADVERTISE;
	hw->phy.ops.write_phy_reg(hw, IXGBE_MII_10GBASE_T_AUTONEG_CTRL_REG, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, reg);

	reg = 0;
	hw->phy.ops.read_phy_reg(hw, IXGBE_MII_AUTONEG_VENDOR_PROVISION_1_REG, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, &reg);
	// The 2.5G and 5G bits are touched only on X550; elsewhere they are written back as read. With
	// 1G and 5G wanted on an X550, a register value of 0x8C00 becomes 0x8800.
	if (hw->mac.type == IXGBE_MAC_X550) {
		reg &= (u16)~(IXGBE_MII_5GBASE_T_ADVERTISE | IXGBE_MII_2_5GBASE_T_ADVERTISE);
		if (s & IXGBE_LINK_SPEED_5GB_FULL)
			reg |= IXGBE_MII_5GBASE_T_ADVERTISE;
		if (s & IXGBE_LINK_SPEED_2_5GB_FULL)
			reg |= IXGBE_MII_2_5GBASE_T_ADVERTISE;
	}
	reg &= (u16)~IXGBE_MII_1GBASE_T_ADVERTISE;
	if (s & IXGBE_LINK_SPEED_1GB_FULL)
		reg |= IXGBE_MII_1GBASE_T_ADVERTISE;
	hw->phy.ops.write_phy_reg(hw, IXGBE_MII_AUTONEG_VENDOR_PROVISION_1_REG, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, reg);

	reg = 0;
	hw->phy.ops.read_phy_reg(hw, IXGBE_MII_AUTONEG_ADVERTISE_REG, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, &reg);
	// Half duplex is cleared along with full duplex and is never set again.
	reg &= (u16)~(IXGBE_MII_100BASE_T_ADVERTISE | IXGBE_MII_100BASE_T_ADVERTISE_HALF);
	if (s & IXGBE_LINK_SPEED_100_FULL)
		reg |= IXGBE_MII_100BASE_T_ADVERTISE;
	hw->phy.ops.write_phy_reg(hw, IXGBE_MII_AUTONEG_ADVERTISE_REG, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, reg);

	// Under a veto the new advertisement is already written, but the running negotiation is not
	// restarted.
	if (ixgbe_check_reset_blocked(hw))
		return IXGBE_STATUS_OK;
	reg = 0;
	hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_AUTO_NEG_CONTROL, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, &reg);
	reg |= IXGBE_MII_RESTART;
	hw->phy.ops.write_phy_reg(hw, IXGBE_MDIO_AUTO_NEG_CONTROL, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, reg);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_setup_phy_link_speed_generic(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete)
{
	(void)autoneg_wait_to_complete;
	// Keeps only the speed bits known here; the result stays in autoneg_advertised, from which the
	// link set-up reads it. The set-up's status is dropped, so this returns OK in every case.
	hw->phy.autoneg_advertised = speed & (IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_5GB_FULL |
					      IXGBE_LINK_SPEED_2_5GB_FULL | IXGBE_LINK_SPEED_1GB_FULL |
					      IXGBE_LINK_SPEED_100_FULL | IXGBE_LINK_SPEED_10_FULL);
	(void)ixgbe_setup_phy_link(hw);
	return IXGBE_STATUS_OK;
}

// Autonegotiation is always reported as available. When the ability read fails the speed mask is
// zero, because the read is only tried while nothing is cached.
s32 ixgbe_get_copper_link_capabilities_generic(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *autoneg)
{
	*autoneg = true;
	const s32 status = ixgbe_get_copper_speeds_supported(hw);
	*speed = hw->phy.speeds_supported;
	return status;
}

// Polls the vendor status up to ten times, 10 us apart, until the link bit shows. The speed starts
// at 10G and is lowered to 1G by the speed bit: 0x0008 means link at 10G, 0x0018 link at 1G. With
// the link down the speed still reads 10G, so test link_up first.
s32 ixgbe_check_phy_link_tnx(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up)
{
	s32 status = IXGBE_STATUS_OK;
	*link_up = false;
	*speed = IXGBE_LINK_SPEED_10GB_FULL;
	for (u32 i = 0; i < 10; i++) {
		usec_delay(10);
		u16 reg = 0;
		status = hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_VENDOR_SPECIFIC_1_STATUS,
						  IXGBE_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &reg);
		if (reg & IXGBE_MDIO_VENDOR_SPECIFIC_1_LINK_STATUS) {
			*link_up = true;
			if (reg & IXGBE_MDIO_VENDOR_SPECIFIC_1_SPEED_STATUS)
				*speed = IXGBE_LINK_SPEED_1GB_FULL;
			break;
		}
	}
	return status;
}

namespace {
/* Read-modify-write of one advertisement bit. */
void ixgbe_tnx_advertise(struct ixgbe_hw *hw, u32 reg_addr, u16 bit, bool on)
{
	u16 reg = 0;
	hw->phy.ops.read_phy_reg(hw, reg_addr, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, &reg);
	reg = on ? (u16)(reg | bit) : (u16)(reg & ~bit);
	hw->phy.ops.write_phy_reg(hw, reg_addr, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, reg);
}
} // namespace

s32 ixgbe_setup_phy_link_tnx(struct ixgbe_hw *hw)
{
	(void)ixgbe_get_copper_speeds_supported(hw);
	// Unlike the generic set-up, this one writes only the registers of supported speeds. A speed
	// that is supported but not requested has its bit cleared.
	const ixgbe_link_speed sup = hw->phy.speeds_supported, adv = hw->phy.autoneg_advertised;
	if (sup & IXGBE_LINK_SPEED_10GB_FULL)
		ixgbe_tnx_advertise(hw, IXGBE_MII_10GBASE_T_AUTONEG_CTRL_REG, IXGBE_MII_10GBASE_T_ADVERTISE,
				    adv & IXGBE_LINK_SPEED_10GB_FULL);
	if (sup & IXGBE_LINK_SPEED_1GB_FULL)
		ixgbe_tnx_advertise(hw, IXGBE_MII_AUTONEG_XNP_TX_REG, IXGBE_MII_1GBASE_T_ADVERTISE_XNP_TX,
				    adv & IXGBE_LINK_SPEED_1GB_FULL);
	if (sup & IXGBE_LINK_SPEED_100_FULL)
		ixgbe_tnx_advertise(hw, IXGBE_MII_AUTONEG_ADVERTISE_REG, IXGBE_MII_100BASE_T_ADVERTISE,
				    adv & IXGBE_LINK_SPEED_100_FULL);
	if (ixgbe_check_reset_blocked(hw))
		return IXGBE_STATUS_OK;
	u16 reg = 0;
	hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_AUTO_NEG_CONTROL, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, &reg);
	reg |= IXGBE_MII_RESTART;
	hw->phy.ops.write_phy_reg(hw, IXGBE_MDIO_AUTO_NEG_CONTROL, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, reg);
	return IXGBE_STATUS_OK;
}

// Differs from the generic version only in the register it reads, 0xB instead of 0x20.
s32 ixgbe_get_phy_firmware_version_tnx(struct ixgbe_hw *hw, u16 *firmware_version)
{
	return hw->phy.ops.read_phy_reg(hw, IXGBE_TN_FW_REV, IXGBE_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, firmware_version);
}

s32 ixgbe_get_phy_firmware_version_generic(struct ixgbe_hw *hw, u16 *firmware_version)
{
	return hw->phy.ops.read_phy_reg(hw, IXGBE_PHY_FW_REV, IXGBE_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, firmware_version);
}

// Resets the PHY, waits for the reset bit to drop, then replays the register script stored in the
// EEPROM for the module. The script must follow the reset.
s32 ixgbe_reset_phy_nl(struct ixgbe_hw *hw)
{
	if (ixgbe_check_reset_blocked(hw))
		return IXGBE_STATUS_OK;

	u16 ctrl = 0;
	hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_PHY_XS_CONTROL, IXGBE_MDIO_PHY_XS_DEV_TYPE, &ctrl);
	hw->phy.ops.write_phy_reg(hw, IXGBE_MDIO_PHY_XS_CONTROL, IXGBE_MDIO_PHY_XS_DEV_TYPE,
				  (u16)(ctrl | IXGBE_MDIO_PHY_XS_RESET));
	bool done = false;
	// Up to 100 polls with 10 ms between them, about 1 second, and the first read comes without a
	// delay.
	for (u32 i = 0; i < 100; i++) {
		hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_PHY_XS_CONTROL, IXGBE_MDIO_PHY_XS_DEV_TYPE, &ctrl);
		if (!(ctrl & IXGBE_MDIO_PHY_XS_RESET)) {
			done = true;
			break;
		}
		msec_delay(10);
	}
	if (!done)
		return IXGBE_STATUS_PHY;

	u16 list_offset = 0, data_offset = 0;
	s32 status = ixgbe_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
	if (status != IXGBE_STATUS_OK)
		return status;

	/* The word at the data offset heads the script; its value is not used.
	 * Every step advances, so the script ends by the 16-bit address space
	 * even in an image without the end word. */
	u16 word = 0;
	if (hw->eeprom.ops.read_eeprom(hw, data_offset, &word) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_PHY;
	// The position is 32 bits wide so that it can pass 0xFFFF and end the loop; a 16-bit one would
	// wrap to 0 and run on.
	u32 at = (u32)data_offset + 1;
	while (at <= 0xFFFF) {
		if (hw->eeprom.ops.read_eeprom(hw, (u16)at, &word) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_PHY;
		// Each script word has a command in its top four bits and an argument in the other twelve:
		// 0x000A waits 10 ms.
		const u16 control = (u16)(word >> 12), value = (u16)(word & 0x0FFF);
		switch (control) {
		case 0x0:
			at++;
			msec_delay(value);
			break;
		// A data block: the argument is the number of data words, the next word the first
		// register, and the data goes to consecutive registers. 0x1003 is thus followed by one
		// register word and three data words, five words in all.
		case 0x1: {
			at++;
			u16 reg = 0;
			if (at > 0xFFFF || hw->eeprom.ops.read_eeprom(hw, (u16)at, &reg) != IXGBE_STATUS_OK)
				return IXGBE_STATUS_PHY;
			at++;
			for (u16 i = 0; i < value; i++) {
				u16 data = 0;
				if (at > 0xFFFF || hw->eeprom.ops.read_eeprom(hw, (u16)at, &data) != IXGBE_STATUS_OK)
					return IXGBE_STATUS_PHY;
				hw->phy.ops.write_phy_reg(hw, reg, IXGBE_MDIO_PMA_PMD_DEV_TYPE, data);
				reg++;
				at++;
			}
			break;
		}
		// 0xFFFF ends the script with success, 0xF000 is passed over, and any other argument is an
		// error.
		case 0xF:
			at++;
			if (value == 0xFFF)
				return IXGBE_STATUS_OK;
			if (value != 0)
				return IXGBE_STATUS_PHY;
			break;
		default:
			return IXGBE_STATUS_PHY;
		}
	}
	return IXGBE_STATUS_PHY;
}

// Devices with another id answer OK without any register access. A failed read leaves the status
// at zero and so counts as no alarm.
s32 ixgbe_tn_check_overtemp(struct ixgbe_hw *hw)
{
	if (hw->device_id != 0x151C)
		return IXGBE_STATUS_OK;
	u16 status = 0;
	hw->phy.ops.read_phy_reg(hw, IXGBE_TN_LASI_STATUS_REG, IXGBE_MDIO_PMA_PMD_DEV_TYPE, &status);
	return (status & IXGBE_TN_LASI_STATUS_TEMP_ALARM) ? IXGBE_STATUS_OVERTEMP : IXGBE_STATUS_OK;
}

s32 ixgbe_set_copper_phy_power(struct ixgbe_hw *hw, bool on)
{
	// Powering down is skipped, and reported as success, when management is present; powering up
	// is not held back.
	if (!on && ixgbe_mng_present(hw))
		return IXGBE_STATUS_OK;
	u16 reg = 0;
	s32 status = hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_VENDOR_SPECIFIC_1_CONTROL,
					      IXGBE_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, &reg);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (on) {
		reg &= (u16)~IXGBE_MDIO_PHY_SET_LOW_POWER_MODE;
	} else {
		if (ixgbe_check_reset_blocked(hw))
			return IXGBE_STATUS_OK;
		reg |= IXGBE_MDIO_PHY_SET_LOW_POWER_MODE;
	}
	return hw->phy.ops.write_phy_reg(hw, IXGBE_MDIO_VENDOR_SPECIFIC_1_CONTROL,
					 IXGBE_MDIO_VENDOR_SPECIFIC_1_DEV_TYPE, reg);
}

// Collects the layers from the ability bits: 0x00A4 yields all three. A failed read yields 0, no
// layer.
u64 ixgbe_get_copper_physical_layer(struct ixgbe_hw *hw)
{
	u16 ext = 0;
	(void)hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_PHY_EXT_ABILITY, IXGBE_MDIO_PMA_PMD_DEV_TYPE, &ext);
	u64 layer = 0;
	if (ext & IXGBE_MDIO_PHY_10GBASET_ABILITY)
		layer |= IXGBE_PHYSICAL_LAYER_10GBASE_T;
	if (ext & IXGBE_MDIO_PHY_1000BASET_ABILITY)
		layer |= IXGBE_PHYSICAL_LAYER_1000BASE_T;
	if (ext & IXGBE_MDIO_PHY_100BASETX_ABILITY)
		layer |= IXGBE_PHYSICAL_LAYER_100BASE_TX;
	return layer;
}
