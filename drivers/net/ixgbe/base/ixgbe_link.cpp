/*
 * The generic link check over the MAC's link-status register (with the
 * module-presence test against crosstalk), link set-up for multispeed SFP+
 * fiber, the SFP soft rate select, and the 82599's external thermal sensors.
 */
#include "ixgbe_api.h"
#include "ixgbe_common.h"

const u8 ixgbe_emc_temp_data[4] = {0x00, 0x01, 0x23, 0x2A};
const u8 ixgbe_emc_therm_limit[4] = {0x20, 0x19, 0x1A, 0x30};

namespace {

bool ixgbe_module_present(struct ixgbe_hw *hw)
{
	const u32 esdp = IXGBE_READ_REG(hw, IXGBE_ESDP);
	switch (hw->mac.type) {
	case IXGBE_MAC_82599:
		return esdp & IXGBE_ESDP_SDP2;
	case IXGBE_MAC_X550EM_X:
	case IXGBE_MAC_X550EM_A:
		return esdp & IXGBE_ESDP_SDP0;
	default:
		return false;
	}
}

ixgbe_link_speed ixgbe_links_speed(struct ixgbe_hw *hw, u32 links)
{
	switch (links & IXGBE_LINKS_SPEED_82599) {
	case IXGBE_LINKS_SPEED_10G_82599:
		if (hw->mac.type > IXGBE_MAC_X540_VF && (links & IXGBE_LINKS_SPEED_NON_STD))
			return IXGBE_LINK_SPEED_2_5GB_FULL;
		return IXGBE_LINK_SPEED_10GB_FULL;
	case IXGBE_LINKS_SPEED_1G_82599:
		return IXGBE_LINK_SPEED_1GB_FULL;
	case IXGBE_LINKS_SPEED_100_82599:
		if (hw->mac.type == IXGBE_MAC_X550 && (links & IXGBE_LINKS_SPEED_NON_STD))
			return IXGBE_LINK_SPEED_5GB_FULL;
		return IXGBE_LINK_SPEED_100_FULL;
	default:
		if (hw->device_id == 0x15E4 || hw->device_id == 0x15E5)
			return IXGBE_LINK_SPEED_10_FULL;
		return IXGBE_LINK_SPEED_UNKNOWN;
	}
}

} // namespace

s32 ixgbe_check_mac_link_generic(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up,
				 bool link_up_wait_to_complete)
{
	if (hw->crosstalk_check) {
		const enum ixgbe_media_type media = ixgbe_get_media_type(hw);
		if ((media == IXGBE_MEDIA_FIBER || media == IXGBE_MEDIA_FIBER_QSFP) && !ixgbe_module_present(hw)) {
			*link_up = false;
			*speed = IXGBE_LINK_SPEED_UNKNOWN;
			return IXGBE_STATUS_OK;
		}
	}
	(void)IXGBE_READ_REG(hw, IXGBE_LINKS); /* the first read may be stale */
	u32 links = IXGBE_READ_REG(hw, IXGBE_LINKS);
	if (!link_up_wait_to_complete) {
		*link_up = links & IXGBE_LINKS_UP;
	} else {
		*link_up = links & IXGBE_LINKS_UP;
		for (u32 i = 0; !*link_up && i < hw->mac.max_link_up_time; i++) {
			msec_delay(100);
			links = IXGBE_READ_REG(hw, IXGBE_LINKS);
			*link_up = links & IXGBE_LINKS_UP;
		}
	}
	*speed = ixgbe_links_speed(hw, links);
	return IXGBE_STATUS_OK;
}

namespace {

/* One speed of the multispeed set-up: `checks` link checks 100 ms apart. */
s32 ixgbe_try_fiber_speed(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool wait, u32 checks, bool *link_up)
{
	if (hw->phy.media_type == IXGBE_MEDIA_FIBER)
		ixgbe_set_rate_select_speed(hw, speed);
	msec_delay(40);
	s32 status = ixgbe_setup_mac_link(hw, speed, wait);
	if (status != IXGBE_STATUS_OK)
		return status;
	ixgbe_flap_tx_laser(hw);
	for (u32 i = 0; i < checks; i++) {
		msec_delay(100);
		ixgbe_link_speed got = 0;
		status = ixgbe_check_link(hw, &got, link_up, false);
		if (status != IXGBE_STATUS_OK)
			return status;
		if (*link_up)
			return IXGBE_STATUS_OK;
	}
	return IXGBE_STATUS_OK;
}

} // namespace

s32 ixgbe_setup_mac_link_multispeed_fiber(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete)
{
	ixgbe_link_speed capable = 0;
	bool autoneg = false;
	s32 status = ixgbe_get_link_capabilities(hw, &capable, &autoneg);
	if (status != IXGBE_STATUS_OK)
		return status;
	speed &= capable;

	ixgbe_link_speed highest = 0;
	u32 tried = 0;
	bool link_up = false;
	if (speed & IXGBE_LINK_SPEED_10GB_FULL) {
		tried++;
		highest = IXGBE_LINK_SPEED_10GB_FULL;
		status = ixgbe_try_fiber_speed(hw, IXGBE_LINK_SPEED_10GB_FULL, autoneg_wait_to_complete, 5, &link_up);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	if (!link_up && (speed & IXGBE_LINK_SPEED_1GB_FULL)) {
		tried++;
		if (!highest)
			highest = IXGBE_LINK_SPEED_1GB_FULL;
		status = ixgbe_try_fiber_speed(hw, IXGBE_LINK_SPEED_1GB_FULL, autoneg_wait_to_complete, 1, &link_up);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	/* Nothing came up at either speed: settle on the highest. */
	if (!link_up && tried > 1)
		status = ixgbe_setup_mac_link_multispeed_fiber(hw, highest, autoneg_wait_to_complete);

	hw->phy.autoneg_advertised = 0;
	if (speed & IXGBE_LINK_SPEED_10GB_FULL)
		hw->phy.autoneg_advertised |= IXGBE_LINK_SPEED_10GB_FULL;
	if (speed & IXGBE_LINK_SPEED_1GB_FULL)
		hw->phy.autoneg_advertised |= IXGBE_LINK_SPEED_1GB_FULL;
	return status;
}

void ixgbe_set_soft_rate_select_speed(struct ixgbe_hw *hw, ixgbe_link_speed speed)
{
	bool set;
	switch (speed) {
	case IXGBE_LINK_SPEED_10GB_FULL:
		set = true;
		break;
	case IXGBE_LINK_SPEED_1GB_FULL:
		set = false;
		break;
	default:
		return;
	}
	const u8 bytes[] = {IXGBE_SFF_SFF_8472_OSCB, IXGBE_SFF_SFF_8472_ESCB};
	for (u8 byte : bytes) {
		u8 v = 0;
		if (ixgbe_read_i2c_byte(hw, byte, IXGBE_I2C_EEPROM_DEV_ADDR2, &v) != IXGBE_STATUS_OK)
			return;
		v = set ? (u8)(v | IXGBE_SFF_SOFT_RS_SELECT_MASK) : (u8)(v & ~IXGBE_SFF_SOFT_RS_SELECT_MASK);
		if (ixgbe_write_i2c_byte(hw, byte, IXGBE_I2C_EEPROM_DEV_ADDR2, v) != IXGBE_STATUS_OK)
			return;
	}
}

namespace {

/* The sensor block of the 82599's port 0, or NOT_IMPLEMENTED. */
s32 ixgbe_ets_block(struct ixgbe_hw *hw, u16 *ets_offset, u16 *ets_cfg)
{
	if (hw->mac.type != IXGBE_MAC_82599 || (IXGBE_READ_REG(hw, IXGBE_STATUS) & IXGBE_STATUS_LAN_ID_1))
		return IXGBE_STATUS_NOT_IMPLEMENTED;
	s32 status = ixgbe_read_eeprom(hw, IXGBE_ETS_CFG, ets_offset);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (*ets_offset == 0 || *ets_offset == 0xFFFF)
		return IXGBE_STATUS_NOT_IMPLEMENTED;
	status = ixgbe_read_eeprom(hw, *ets_offset, ets_cfg);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (((*ets_cfg & IXGBE_ETS_TYPE_MASK) >> IXGBE_ETS_TYPE_SHIFT) != IXGBE_ETS_TYPE_EMC)
		return IXGBE_STATUS_NOT_IMPLEMENTED;
	return IXGBE_STATUS_OK;
}

} // namespace

s32 ixgbe_get_thermal_sensor_data_generic(struct ixgbe_hw *hw)
{
	u16 ets_offset, ets_cfg;
	s32 status = ixgbe_ets_block(hw, &ets_offset, &ets_cfg);
	if (status != IXGBE_STATUS_OK)
		return status;
	u32 num = ets_cfg & IXGBE_ETS_NUM_SENSORS_MASK;
	if (num > IXGBE_MAX_SENSORS)
		num = IXGBE_MAX_SENSORS;
	for (u32 i = 0; i < num; i++) {
		u16 sensor;
		status = ixgbe_read_eeprom(hw, (u32)ets_offset + 1 + i, &sensor);
		if (status != IXGBE_STATUS_OK)
			return status;
		const u32 index = (sensor & IXGBE_ETS_DATA_INDEX_MASK) >> IXGBE_ETS_DATA_INDEX_SHIFT;
		const u32 location = (sensor & IXGBE_ETS_DATA_LOC_MASK) >> IXGBE_ETS_DATA_LOC_SHIFT;
		if (location) {
			status = ixgbe_read_i2c_byte(hw, ixgbe_emc_temp_data[index], IXGBE_I2C_THERMAL_SENSOR_ADDR,
						     &hw->mac.thermal_sensors[i].temp);
			if (status != IXGBE_STATUS_OK)
				return status;
		}
	}
	return IXGBE_STATUS_OK;
}

s32 ixgbe_init_thermal_sensor_thresh_generic(struct ixgbe_hw *hw)
{
	memset(hw->mac.thermal_sensors, 0, sizeof(hw->mac.thermal_sensors));
	u16 ets_offset, ets_cfg;
	if (ixgbe_ets_block(hw, &ets_offset, &ets_cfg) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_NOT_IMPLEMENTED;
	const u32 delta = (ets_cfg & IXGBE_ETS_LTHRES_DELTA_MASK) >> IXGBE_ETS_LTHRES_DELTA_SHIFT;
	const u32 num = ets_cfg & IXGBE_ETS_NUM_SENSORS_MASK;
	for (u32 i = 0; i < num; i++) {
		u16 sensor;
		if (ixgbe_read_eeprom(hw, (u32)ets_offset + 1 + i, &sensor) != IXGBE_STATUS_OK)
			continue;
		const u32 index = (sensor & IXGBE_ETS_DATA_INDEX_MASK) >> IXGBE_ETS_DATA_INDEX_SHIFT;
		const u32 location = (sensor & IXGBE_ETS_DATA_LOC_MASK) >> IXGBE_ETS_DATA_LOC_SHIFT;
		const u8 high = (u8)(sensor & IXGBE_ETS_DATA_HTHRESH_MASK);
		(void)ixgbe_write_i2c_byte(hw, ixgbe_emc_therm_limit[index], IXGBE_I2C_THERMAL_SENSOR_ADDR, high);
		if (i < IXGBE_MAX_SENSORS && location) {
			hw->mac.thermal_sensors[i].location = (u8)location;
			hw->mac.thermal_sensors[i].caution_thresh = high;
			hw->mac.thermal_sensors[i].max_op_thresh = (u8)(high - delta);
		}
	}
	return IXGBE_STATUS_OK;
}
