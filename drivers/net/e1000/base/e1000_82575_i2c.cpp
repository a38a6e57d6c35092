/*
 * The bit-banged I2C master of the 82575 family on I2C_PARAMS, for the SFP
 * module and an external PHY (e1000_82575.h). Every pin change is written,
 * flushed and given its bus timing; the data line is checked to follow
 * what was driven, and a slave may stretch the clock for 10 us.
 */
#include "e1000_82575.h"

#include "e1000_82575_regs.h"

namespace {

/* Bus timing, microseconds. */
constexpr unsigned T_RISE = 1, T_FALL = 1, T_SU_DATA = 1, T_HIGH = 4, T_LOW = 5, T_SU_STA = 5, T_HD_STA = 4,
		   T_SU_STO = 4, T_BUF = 5;
constexpr unsigned CLOCK_STRETCH_US = 10;
constexpr unsigned READ_ATTEMPTS = 9;
constexpr unsigned BUS_CLEAR_CLOCKS = 9;
constexpr u8 I2C_READ_BIT = 0x01;
/* The byte routines arbitrate on the PHY 0 resource whatever the function. */
constexpr u16 I2C_SWFW_MASK = E1000_SWFW_PHY0_SM;

u32 params(struct e1000_hw *hw) { return E1000_READ_REG(hw, I2C_PARAMS); }

void put(struct e1000_hw *hw, u32 v)
{
	E1000_WRITE_REG(hw, I2C_PARAMS, v);
	E1000_WRITE_FLUSH(hw);
}

bool data_in(struct e1000_hw *hw) { return (params(hw) & I2C_DATA_IN) != 0; }

/* Drives the data line; E1000_ERR_I2C when the line does not follow. The
 * clock keeps what it was driven to: released, it would rise together with
 * the data change, and the slave would sample a bit that is not settled. */
s32 set_data(struct e1000_hw *hw, bool level)
{
	u32 v = params(hw);
	v = level ? v | I2C_DATA_OUT : v & ~I2C_DATA_OUT;
	v &= ~I2C_DATA_OE_N;
	put(hw, v);
	usec_delay(T_RISE + T_FALL + T_SU_DATA);
	return data_in(hw) == level ? E1000_SUCCESS : E1000_ERR_I2C;
}

void raise_clock(struct e1000_hw *hw)
{
	put(hw, (params(hw) | I2C_CLK_OUT) & ~I2C_CLK_OE_N);
	usec_delay(T_RISE);
}

void lower_clock(struct e1000_hw *hw)
{
	put(hw, params(hw) & ~(I2C_CLK_OUT | I2C_CLK_OE_N));
	usec_delay(T_FALL);
}

void clock_pulse(struct e1000_hw *hw)
{
	raise_clock(hw);
	usec_delay(T_HIGH);
	lower_clock(hw);
	usec_delay(T_LOW);
}

u8 clock_in_byte(struct e1000_hw *hw)
{
	u8 data = 0;
	for (int bit = 7; bit >= 0; bit--) {
		raise_clock(hw);
		usec_delay(T_HIGH);
		data = u8(data | (data_in(hw) ? 1u << bit : 0u));
		lower_clock(hw);
		usec_delay(T_LOW);
	}
	return data;
}

/* The master's not-acknowledge after the last byte read. */
s32 send_nack(struct e1000_hw *hw)
{
	const s32 ret = set_data(hw, true);
	if (ret != E1000_SUCCESS)
		return ret;
	clock_pulse(hw);
	return E1000_SUCCESS;
}

/* Address, acknowledge, register, acknowledge, restart, address for read,
 * acknowledge, the byte, not-acknowledge, stop. */
s32 read_byte_once(struct e1000_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data)
{
	e1000_i2c_start(hw);
	s32 ret = e1000_clock_out_i2c_byte(hw, dev_addr);
	if (ret == E1000_SUCCESS)
		ret = e1000_get_i2c_ack(hw);
	if (ret == E1000_SUCCESS)
		ret = e1000_clock_out_i2c_byte(hw, byte_offset);
	if (ret == E1000_SUCCESS)
		ret = e1000_get_i2c_ack(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	e1000_i2c_start(hw);
	ret = e1000_clock_out_i2c_byte(hw, u8(dev_addr | I2C_READ_BIT));
	if (ret == E1000_SUCCESS)
		ret = e1000_get_i2c_ack(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	*data = clock_in_byte(hw);
	ret = send_nack(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	e1000_i2c_stop(hw);
	return E1000_SUCCESS;
}

} // namespace

void e1000_i2c_start(struct e1000_hw *hw)
{
	/* A start is a falling data line while the clock is high; the line
	 * checks do not apply while the slave may still be releasing it. */
	(void)set_data(hw, true);
	raise_clock(hw);
	usec_delay(T_SU_STA);
	(void)set_data(hw, false);
	usec_delay(T_HD_STA);
	lower_clock(hw);
	usec_delay(T_LOW);
}

void e1000_i2c_stop(struct e1000_hw *hw)
{
	(void)set_data(hw, false);
	raise_clock(hw);
	usec_delay(T_SU_STO);
	(void)set_data(hw, true);
	usec_delay(T_BUF);
}

s32 e1000_clock_out_i2c_byte(struct e1000_hw *hw, u8 data)
{
	s32 ret = E1000_SUCCESS;
	for (int bit = 7; bit >= 0; bit--) {
		ret = set_data(hw, (data >> bit) & 1);
		if (ret != E1000_SUCCESS)
			break;
		clock_pulse(hw);
	}
	/* Release the line for the slave's acknowledge. */
	put(hw, params(hw) | I2C_DATA_OE_N);
	return ret;
}

s32 e1000_get_i2c_ack(struct e1000_hw *hw)
{
	raise_clock(hw);
	usec_delay(T_HIGH);
	/* The slave may hold the clock low a little while. */
	bool high = false;
	for (unsigned i = 0; i < CLOCK_STRETCH_US && !high; i++) {
		usec_delay(1);
		high = (params(hw) & I2C_CLK_IN) != 0;
	}
	if (!high)
		return E1000_ERR_I2C;
	const s32 ret = data_in(hw) ? E1000_ERR_I2C : E1000_SUCCESS;
	lower_clock(hw);
	usec_delay(T_LOW);
	return ret;
}

void e1000_i2c_bus_clear(struct e1000_hw *hw)
{
	/* Nine clocks let a slave stuck mid-byte finish and let go of the data line. */
	e1000_i2c_start(hw);
	(void)set_data(hw, true);
	for (unsigned i = 0; i < BUS_CLEAR_CLOCKS; i++)
		clock_pulse(hw);
	e1000_i2c_start(hw);
	e1000_i2c_stop(hw);
}

void e1000_set_i2c_bb(struct e1000_hw *hw)
{
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, E1000_READ_REG(hw, DEV_CTRL_EXT) | DEV_CTRL_EXT_I2C_ENA);
	E1000_WRITE_FLUSH(hw);
	put(hw, params(hw) | I2C_BB_EN | I2C_CLK_OE_N | I2C_DATA_OE_N);
}

s32 e1000_read_i2c_byte_generic(struct e1000_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data)
{
	s32 ret = E1000_ERR_I2C;
	for (unsigned attempt = 0; attempt < READ_ATTEMPTS; attempt++) {
		if (hw->mac.ops.acquire_swfw_sync(hw, I2C_SWFW_MASK) != E1000_SUCCESS)
			return E1000_ERR_SWFW_SYNC;
		u8 byte = 0;
		ret = read_byte_once(hw, byte_offset, dev_addr, &byte);
		/* The bus clear drives the shared bus too: still under the resource. */
		if (ret != E1000_SUCCESS)
			e1000_i2c_bus_clear(hw);
		hw->mac.ops.release_swfw_sync(hw, I2C_SWFW_MASK);
		if (ret == E1000_SUCCESS) {
			*data = byte;
			return E1000_SUCCESS;
		}
		msec_delay(100);
	}
	return ret;
}

s32 e1000_write_i2c_byte_generic(struct e1000_hw *hw, u8 byte_offset, u8 dev_addr, u8 data)
{
	if (hw->mac.ops.acquire_swfw_sync(hw, I2C_SWFW_MASK) != E1000_SUCCESS)
		return E1000_ERR_SWFW_SYNC;
	e1000_i2c_start(hw);
	s32 ret = e1000_clock_out_i2c_byte(hw, dev_addr);
	if (ret == E1000_SUCCESS)
		ret = e1000_get_i2c_ack(hw);
	if (ret == E1000_SUCCESS)
		ret = e1000_clock_out_i2c_byte(hw, byte_offset);
	if (ret == E1000_SUCCESS)
		ret = e1000_get_i2c_ack(hw);
	if (ret == E1000_SUCCESS)
		ret = e1000_clock_out_i2c_byte(hw, data);
	if (ret == E1000_SUCCESS)
		ret = e1000_get_i2c_ack(hw);
	if (ret == E1000_SUCCESS)
		e1000_i2c_stop(hw);
	else
		e1000_i2c_bus_clear(hw);
	hw->mac.ops.release_swfw_sync(hw, I2C_SWFW_MASK);
	return ret;
}
