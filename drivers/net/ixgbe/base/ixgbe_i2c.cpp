/*
 * The bit-banged I2C bus of the 10 GbE MACs (pins of the I2C control
 * register named by the mvals table), byte and combined 16-bit
 * transactions, the module EEPROM accessors, SFP/QSFP identification,
 * module physical layers and the lookup of a module's init sequence in the
 * NIC EEPROM.
 */
#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_phy.h"

namespace {

/* SFF byte positions and codes. */
constexpr u8 IXGBE_SFF_IDENTIFIER = 0x00;
constexpr u8 IXGBE_SFF_IDENTIFIER_SFP = 0x03;
constexpr u8 IXGBE_SFF_10GBE_COMP_CODES = 0x03;
constexpr u8 IXGBE_SFF_1GBE_COMP_CODES = 0x06;
constexpr u8 IXGBE_SFF_CABLE_TECHNOLOGY = 0x08;
constexpr u8 IXGBE_SFF_VENDOR_OUI_BYTE0 = 0x25;
constexpr u8 IXGBE_SFF_VENDOR_OUI_BYTE1 = 0x26;
constexpr u8 IXGBE_SFF_VENDOR_OUI_BYTE2 = 0x27;
constexpr u8 IXGBE_SFF_CABLE_SPEC_COMP = 0x3C;
constexpr u8 IXGBE_SFF_DA_PASSIVE_CABLE = 0x04;
constexpr u8 IXGBE_SFF_DA_ACTIVE_CABLE = 0x08;
constexpr u8 IXGBE_SFF_DA_SPEC_ACTIVE_LIMITING = 0x04;
// The compliance bits from here to 1GBASELX serve both module kinds. The SFP code applies them to
// bytes 0x03 and 0x06, the QSFP code to bytes 0x83 and 0x86.
constexpr u8 IXGBE_SFF_10GBASESR_CAPABLE = 0x10;
constexpr u8 IXGBE_SFF_10GBASELR_CAPABLE = 0x20;
constexpr u8 IXGBE_SFF_1GBASESX_CAPABLE = 0x01;
constexpr u8 IXGBE_SFF_1GBASELX_CAPABLE = 0x02;
constexpr u8 IXGBE_SFF_1GBASET_CAPABLE = 0x08;
constexpr u8 IXGBE_SFF_IDENTIFIER_QSFP_PLUS = 0x0D;
constexpr u8 IXGBE_SFF_QSFP_CONNECTOR = 0x82;
constexpr u8 IXGBE_SFF_QSFP_10GBE_COMP = 0x83;
constexpr u8 IXGBE_SFF_QSFP_1GBE_COMP = 0x86;
constexpr u8 IXGBE_SFF_QSFP_CABLE_LENGTH = 0x92;
constexpr u8 IXGBE_SFF_QSFP_DEVICE_TECH = 0x93;
constexpr u8 IXGBE_SFF_QSFP_VENDOR_OUI_BYTE0 = 0xA5;
constexpr u8 IXGBE_SFF_QSFP_VENDOR_OUI_BYTE1 = 0xA6;
constexpr u8 IXGBE_SFF_QSFP_VENDOR_OUI_BYTE2 = 0xA7;
constexpr u8 IXGBE_SFF_QSFP_CONNECTOR_NOT_SEPARABLE = 0x23;
constexpr u8 IXGBE_SFF_QSFP_DA_ACTIVE_CABLE = 0x01;
constexpr u8 IXGBE_SFF_QSFP_DA_PASSIVE_CABLE = 0x08;
constexpr u8 IXGBE_SFF_QSFP_TRANSMITTER_850NM_VCSEL = 0x00;
constexpr u8 IXGBE_SFF_QSFP_TRANSMITTER_SHIFT = 4;
// The vendor codes keep their three bytes in the upper 24 bits, so they are compared with the OUI
// shifted left by 8: bytes 00, 40, 76 make 0x004076, and shifted that is 0x00407600. The MAKER
// code is compared without the shift.
constexpr u32 IXGBE_SFF_VENDOR_OUI_TYCO = 0x00407600;
constexpr u32 IXGBE_SFF_VENDOR_OUI_FTL = 0x00906500;
constexpr u32 IXGBE_SFF_VENDOR_OUI_AVAGO = 0x00176A00;
constexpr u16 IXGBE_DEVICE_CAPS_ALLOW_ANY_SFP = 0x1;

/* Delays of the bus, microseconds. */
constexpr u32 IXGBE_I2C_T_HD_STA = 4, IXGBE_I2C_T_LOW = 5, IXGBE_I2C_T_HIGH = 4, IXGBE_I2C_T_SU_STA = 5,
	      IXGBE_I2C_T_SU_STO = 4, IXGBE_I2C_T_BUF = 5;
constexpr u32 IXGBE_I2C_T_RISE = 1, IXGBE_I2C_T_FALL = 1;
// A number of tries, not a time. Each try waits at least 1 microsecond for the rise, so a clock
// held low is given at least 500 microseconds.
constexpr u32 IXGBE_I2C_CLOCK_STRETCHING_TIMEOUT = 500;

u32 i2c_reg(struct ixgbe_hw *hw) { return IXGBE_MVALS(hw, I2CCTL); }
u32 i2c_read(struct ixgbe_hw *hw) { return IXGBE_READ_REG(hw, i2c_reg(hw)); }
void i2c_write(struct ixgbe_hw *hw, u32 v) { IXGBE_WRITE_REG(hw, i2c_reg(hw), v); }

// Samples the data line. The answer comes from the register value the caller passes in, not from a
// new read, so callers read the register just before. Where the MAC has an output-enable control,
// setting it keeps the MAC from driving the line.
bool ixgbe_get_i2c_data(struct ixgbe_hw *hw, u32 *i2cctl)
{
	const u32 data_oe_bit = IXGBE_MVALS(hw, I2C_DATA_OE_N_EN);
	if (data_oe_bit) {
		*i2cctl |= data_oe_bit;
		i2c_write(hw, *i2cctl);
		IXGBE_WRITE_FLUSH(hw);
		usec_delay(IXGBE_I2C_T_FALL);
	}
	return (*i2cctl & IXGBE_MVALS(hw, I2C_DATA_IN)) != 0;
}

// Lets the clock go high and waits until the pin really reads high, since a slow device may
// stretch the clock by holding it low. The wait is bounded and returns no status, so callers
// continue after the last try as well.
void ixgbe_raise_i2c_clk(struct ixgbe_hw *hw, u32 *i2cctl)
{
	const u32 clk_oe_bit = IXGBE_MVALS(hw, I2C_CLK_OE_N_EN);
	if (clk_oe_bit) {
		*i2cctl |= clk_oe_bit;
		i2c_write(hw, *i2cctl);
	}
	for (u32 i = 0; i < IXGBE_I2C_CLOCK_STRETCHING_TIMEOUT; i++) {
		*i2cctl |= IXGBE_MVALS(hw, I2C_CLK_OUT);
		i2c_write(hw, *i2cctl);
		IXGBE_WRITE_FLUSH(hw);
		usec_delay(IXGBE_I2C_T_RISE);
		// The read goes into its own variable so that *i2cctl keeps only what the MAC wants to
		// drive and the next write does not carry input bits.
		const u32 now = i2c_read(hw);
		if (now & IXGBE_MVALS(hw, I2C_CLK_IN))
			break;
	}
}

// Clearing the output level and the output-enable bit in one write both selects low and makes the
// MAC drive the pin. With only the level cleared, a released clock would stay high.
void ixgbe_lower_i2c_clk(struct ixgbe_hw *hw, u32 *i2cctl)
{
	*i2cctl &= ~(IXGBE_MVALS(hw, I2C_CLK_OUT) | IXGBE_MVALS(hw, I2C_CLK_OE_N_EN));
	i2c_write(hw, *i2cctl);
	IXGBE_WRITE_FLUSH(hw);
	usec_delay(IXGBE_I2C_T_FALL);
}

/* Lets the device drive the data line, where the MAC can let go of it. */
void ixgbe_release_i2c_data(struct ixgbe_hw *hw, u32 *i2cctl)
{
	const u32 data_oe_bit = IXGBE_MVALS(hw, I2C_DATA_OE_N_EN);
	if (!data_oe_bit)
		return;
	*i2cctl |= IXGBE_MVALS(hw, I2C_DATA_OUT) | data_oe_bit;
	i2c_write(hw, *i2cctl);
	IXGBE_WRITE_FLUSH(hw);
}

/* The byte transaction steps; each returns its status. */
s32 ixgbe_i2c_read_steps(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data)
{
	// A random read: start, device address, offset, second start, the address with bit 0 set for
	// reading (0xA0 becomes 0xA1), one data byte, stop. An error returns from the middle with the
	// bus still busy, so the caller must run ixgbe_i2c_bus_clear.
	s32 status;
	ixgbe_i2c_start(hw);
	if ((status = ixgbe_clock_out_i2c_byte(hw, dev_addr)) != IXGBE_STATUS_OK)
		return status;
	if ((status = ixgbe_get_i2c_ack(hw)) != IXGBE_STATUS_OK)
		return status;
	if ((status = ixgbe_clock_out_i2c_byte(hw, byte_offset)) != IXGBE_STATUS_OK)
		return status;
	if ((status = ixgbe_get_i2c_ack(hw)) != IXGBE_STATUS_OK)
		return status;
	// A second start without a stop in between turns the transfer around while the bus stays ours
	// and the device keeps the offset it has just been given.
	ixgbe_i2c_start(hw);
	if ((status = ixgbe_clock_out_i2c_byte(hw, (u8)(dev_addr | 0x1))) != IXGBE_STATUS_OK)
		return status;
	if ((status = ixgbe_get_i2c_ack(hw)) != IXGBE_STATUS_OK)
		return status;
	(void)ixgbe_clock_in_i2c_byte(hw, data);
	// A high ninth bit is the "no more" answer. A low one would ask the device for another byte,
	// and it could then hold the data line during the stop.
	if ((status = ixgbe_clock_out_i2c_bit(hw, true)) != IXGBE_STATUS_OK)
		return status;
	ixgbe_i2c_stop(hw);
	return IXGBE_STATUS_OK;
}

// Retries the whole transaction. The semaphore is taken per try, not for the loop, and *data is 0
// on every failure because the byte is stored only after success. With the lock, each failed try
// also costs a 100 ms sleep, so ten of them take at least 1 second.
s32 ixgbe_read_i2c_byte_int(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data, bool lock)
{
	const u32 swfw_mask = hw->phy.semaphore_mask;
	u32 max_retry = hw->mac.type >= IXGBE_MAC_X550 ? 3 : 10;
	// Byte 0 of the module EEPROM is the first thing identification reads. While no module is on
	// record this probe gets ten tries even on X550 and later, where other reads get three.
	if (dev_addr == IXGBE_I2C_EEPROM_DEV_ADDR && byte_offset == 0 &&
	    hw->phy.sfp_type == IXGBE_SFP_TYPE_NOT_PRESENT)
		max_retry = 10;
	*data = 0;
	s32 status = IXGBE_STATUS_I2C;
	for (u32 retry = 0; retry < max_retry; retry++) {
		// A semaphore failure ends the read at once and is not counted as a retry, so callers can
		// tell a busy semaphore from a bus error.
		if (lock && hw->mac.ops.acquire_swfw_semaphore(hw, swfw_mask) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_SWFW_SYNC;
		u8 byte = 0;
		status = ixgbe_i2c_read_steps(hw, byte_offset, dev_addr, &byte);
		if (status == IXGBE_STATUS_OK) {
			if (lock)
				hw->mac.ops.release_swfw_semaphore(hw, swfw_mask);
			*data = byte;
			return IXGBE_STATUS_OK;
		}
		// The bus is cleared while the semaphore is still held, so the next owner finds it idle.
		// The semaphore is then given up before the sleep so that others can use the bus in the
		// meantime. An unlocked caller holds it throughout, so there is no sleep for it.
		ixgbe_i2c_bus_clear(hw);
		if (lock) {
			hw->mac.ops.release_swfw_semaphore(hw, swfw_mask);
			msec_delay(100);
		}
	}
	return status;
}

// Makes a single attempt, unlike the read, and leaves any repetition to the caller.
s32 ixgbe_write_i2c_byte_int(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 data, bool lock)
{
	const u32 swfw_mask = hw->phy.semaphore_mask;
	if (lock && hw->mac.ops.acquire_swfw_semaphore(hw, swfw_mask) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_SWFW_SYNC;
	s32 status;
	ixgbe_i2c_start(hw);
	// The chain stops at the first step that fails and leaves that step's code in status. Success
	// and failure then each release the semaphore exactly once.
	if ((status = ixgbe_clock_out_i2c_byte(hw, dev_addr)) == IXGBE_STATUS_OK &&
	    (status = ixgbe_get_i2c_ack(hw)) == IXGBE_STATUS_OK &&
	    (status = ixgbe_clock_out_i2c_byte(hw, byte_offset)) == IXGBE_STATUS_OK &&
	    (status = ixgbe_get_i2c_ack(hw)) == IXGBE_STATUS_OK &&
	    (status = ixgbe_clock_out_i2c_byte(hw, data)) == IXGBE_STATUS_OK &&
	    (status = ixgbe_get_i2c_ack(hw)) == IXGBE_STATUS_OK) {
		ixgbe_i2c_stop(hw);
		if (lock)
			hw->mac.ops.release_swfw_semaphore(hw, swfw_mask);
		return IXGBE_STATUS_OK;
	}
	ixgbe_i2c_bus_clear(hw);
	if (lock)
		hw->mac.ops.release_swfw_semaphore(hw, swfw_mask);
	return status;
}

/* Ones'-complement fold of the combined transactions' bytes, inverted. */
u8 ixgbe_ones_comp_byte_add(u8 add1, u8 add2)
{
	// The sum needs 16 bits to keep the carry, which is added back at the bottom: 0xF0 + 0x20 =
	// 0x110, and 0x110 + 1 cut to 8 bits is 0x11. The result is not inverted here; callers apply ~
	// to the final sum.
	const u16 sum = (u16)(add1 + add2);
	return (u8)(((sum >> 8) + sum) & 0xFF);
}

} // namespace

// Puts a bit on the data line and, for a 1, checks that the line really went high. A 0 is not
// checked, because the line is pulled low by whoever drives it. On return from a 1, *i2cctl holds
// a fresh register read, which the caller goes on to modify and write.
s32 ixgbe_set_i2c_data(struct ixgbe_hw *hw, u32 *i2cctl, bool data)
{
	const u32 data_oe_bit = IXGBE_MVALS(hw, I2C_DATA_OE_N_EN);
	if (data)
		*i2cctl |= IXGBE_MVALS(hw, I2C_DATA_OUT);
	else
		*i2cctl &= ~IXGBE_MVALS(hw, I2C_DATA_OUT);
	*i2cctl &= ~data_oe_bit;
	i2c_write(hw, *i2cctl);
	IXGBE_WRITE_FLUSH(hw);
	usec_delay(IXGBE_I2C_T_RISE + IXGBE_I2C_T_FALL + 1);
	if (!data)
		return IXGBE_STATUS_OK;
	// The MAC must let go of the line before the read-back; otherwise it would see its own level
	// and miss a device that holds the line low.
	if (data_oe_bit) {
		*i2cctl |= data_oe_bit;
		i2c_write(hw, *i2cctl);
		IXGBE_WRITE_FLUSH(hw);
	}
	*i2cctl = i2c_read(hw);
	if (data_oe_bit) {
		*i2cctl |= data_oe_bit;
		i2c_write(hw, *i2cctl);
		IXGBE_WRITE_FLUSH(hw);
		usec_delay(IXGBE_I2C_T_FALL);
	}
	// Low although a 1 was sent means something else is pulling the line down, so the bit cannot
	// be transferred.
	if (!(*i2cctl & IXGBE_MVALS(hw, I2C_DATA_IN)))
		return IXGBE_STATUS_I2C;
	return IXGBE_STATUS_OK;
}

// A start is the data line falling while the clock is high, hence data high first, then the clock,
// then data low. It ends with the clock low, the state the bit functions expect. It also serves as
// the repeated start in the middle of a read.
void ixgbe_i2c_start(struct ixgbe_hw *hw)
{
	// Bit-bang mode is switched on here. The functions that follow begin from a register read and
	// so keep the bit, until ixgbe_i2c_stop takes it away.
	u32 i2cctl = i2c_read(hw) | IXGBE_MVALS(hw, I2C_BB_EN);
	(void)ixgbe_set_i2c_data(hw, &i2cctl, true);
	ixgbe_raise_i2c_clk(hw, &i2cctl);
	usec_delay(IXGBE_I2C_T_SU_STA);
	(void)ixgbe_set_i2c_data(hw, &i2cctl, false);
	usec_delay(IXGBE_I2C_T_HD_STA);
	ixgbe_lower_i2c_clk(hw, &i2cctl);
	usec_delay(IXGBE_I2C_T_LOW);
}

// A stop is the data line rising while the clock is high, the mirror image of the start. The clock
// is low on entry after any bit or acknowledge, so data can be pulled low first without being
// taken for a start.
void ixgbe_i2c_stop(struct ixgbe_hw *hw)
{
	u32 i2cctl = i2c_read(hw);
	const u32 data_oe_bit = IXGBE_MVALS(hw, I2C_DATA_OE_N_EN), clk_oe_bit = IXGBE_MVALS(hw, I2C_CLK_OE_N_EN),
		  bb_en_bit = IXGBE_MVALS(hw, I2C_BB_EN);
	(void)ixgbe_set_i2c_data(hw, &i2cctl, false);
	ixgbe_raise_i2c_clk(hw, &i2cctl);
	usec_delay(IXGBE_I2C_T_SU_STO);
	(void)ixgbe_set_i2c_data(hw, &i2cctl, true);
	usec_delay(IXGBE_I2C_T_BUF);
	// Hands both pins back and leaves bit-bang mode. A MAC with none of the three controls has
	// nothing to change and skips the write.
	if (bb_en_bit || data_oe_bit || clk_oe_bit) {
		i2cctl &= ~bb_en_bit;
		i2cctl |= data_oe_bit | clk_oe_bit;
		i2c_write(hw, i2cctl);
		IXGBE_WRITE_FLUSH(hw);
	}
}

// Frees a bus on which a device is stuck in the middle of a byte. Nine clocks with data released
// cover eight data bits and the acknowledge, so the device reaches a byte boundary; the start and
// stop that follow return every listener to idle. The callers use it after any failed step.
void ixgbe_i2c_bus_clear(struct ixgbe_hw *hw)
{
	ixgbe_i2c_start(hw);
	// Read again because ixgbe_i2c_start worked on its own copy of the register.
	u32 i2cctl = i2c_read(hw);
	(void)ixgbe_set_i2c_data(hw, &i2cctl, true);
	for (u32 i = 0; i < 9; i++) {
		ixgbe_raise_i2c_clk(hw, &i2cctl);
		usec_delay(IXGBE_I2C_T_HIGH);
		ixgbe_lower_i2c_clk(hw, &i2cctl);
		usec_delay(IXGBE_I2C_T_LOW);
	}
	ixgbe_i2c_start(hw);
	ixgbe_i2c_stop(hw);
}

// Data changes only while the clock is low, then one high pulse lets the device take it; a change
// during the pulse would look like a start or stop. If the line refuses a 1, the clock is not
// pulsed.
s32 ixgbe_clock_out_i2c_bit(struct ixgbe_hw *hw, bool data)
{
	u32 i2cctl = i2c_read(hw);
	if (ixgbe_set_i2c_data(hw, &i2cctl, data) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_I2C;
	ixgbe_raise_i2c_clk(hw, &i2cctl);
	usec_delay(IXGBE_I2C_T_HIGH);
	ixgbe_lower_i2c_clk(hw, &i2cctl);
	usec_delay(IXGBE_I2C_T_LOW);
	return IXGBE_STATUS_OK;
}

// Sends the highest bit first: 0xA0 goes out as 1, 0, 1, 0, 0, 0, 0, 0. The data line is let go
// after a failure too, so the function leaves it free in every case. The acknowledge is separate
// and must be fetched with ixgbe_get_i2c_ack.
s32 ixgbe_clock_out_i2c_byte(struct ixgbe_hw *hw, u8 data)
{
	s32 status = IXGBE_STATUS_OK;
	for (int i = 7; i >= 0; i--) {
		status = ixgbe_clock_out_i2c_bit(hw, (data >> i) & 0x1);
		if (status != IXGBE_STATUS_OK)
			break;
	}
	/* Let go of the data line for the acknowledge. */
	u32 i2cctl = i2c_read(hw);
	i2cctl |= IXGBE_MVALS(hw, I2C_DATA_OUT) | IXGBE_MVALS(hw, I2C_DATA_OE_N_EN);
	i2c_write(hw, i2cctl);
	IXGBE_WRITE_FLUSH(hw);
	return status;
}

// Collects eight bits, highest first, so the first one lands in 0x80. It does not send the
// acknowledge: the caller follows with a clocked-out 0 to continue or 1 to end.
s32 ixgbe_clock_in_i2c_byte(struct ixgbe_hw *hw, u8 *data)
{
	*data = 0;
	for (int i = 7; i >= 0; i--) {
		u32 i2cctl = i2c_read(hw);
		ixgbe_release_i2c_data(hw, &i2cctl);
		ixgbe_raise_i2c_clk(hw, &i2cctl);
		usec_delay(IXGBE_I2C_T_HIGH);
		// The register is read again after the high time, since the earlier copy was taken before
		// the device's bit was valid.
		i2cctl = i2c_read(hw);
		const bool bit = ixgbe_get_i2c_data(hw, &i2cctl);
		ixgbe_lower_i2c_clk(hw, &i2cctl);
		usec_delay(IXGBE_I2C_T_LOW);
		*data = (u8)(*data | ((bit ? 1u : 0u) << i));
	}
	return IXGBE_STATUS_OK;
}

// An acknowledge is the device holding the data line low during the ninth clock. The line is
// sampled up to ten times, about a microsecond apart, before the byte counts as refused.
s32 ixgbe_get_i2c_ack(struct ixgbe_hw *hw)
{
	u32 i2cctl = i2c_read(hw);
	ixgbe_release_i2c_data(hw, &i2cctl);
	ixgbe_raise_i2c_clk(hw, &i2cctl);
	usec_delay(IXGBE_I2C_T_HIGH);
	s32 status = IXGBE_STATUS_I2C;
	for (u32 i = 0; i < 10; i++) {
		i2cctl = i2c_read(hw);
		if (!ixgbe_get_i2c_data(hw, &i2cctl)) {
			usec_delay(1);
			status = IXGBE_STATUS_OK;
			break;
		}
		usec_delay(1);
	}
	// Runs for both outcomes, so the next step always finds the clock low.
	ixgbe_lower_i2c_clk(hw, &i2cctl);
	usec_delay(IXGBE_I2C_T_LOW);
	return status;
}

s32 ixgbe_read_i2c_byte_generic(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data)
{
	return ixgbe_read_i2c_byte_int(hw, byte_offset, dev_addr, data, true);
}

// The caller must already hold the semaphore for phy.semaphore_mask, and it stays held through all
// retries.
s32 ixgbe_read_i2c_byte_generic_unlocked(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data)
{
	return ixgbe_read_i2c_byte_int(hw, byte_offset, dev_addr, data, false);
}

s32 ixgbe_write_i2c_byte_generic(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 data)
{
	return ixgbe_write_i2c_byte_int(hw, byte_offset, dev_addr, data, true);
}

s32 ixgbe_write_i2c_byte_generic_unlocked(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 data)
{
	return ixgbe_write_i2c_byte_int(hw, byte_offset, dev_addr, data, false);
}

// Reads a 16-bit register: address, register number and checksum go out, then after a repeated
// start the value comes in, high byte first. There are three tries, with the semaphore taken for
// each and no sleep between them. *val is written only on success.
s32 ixgbe_read_i2c_combined_generic_int(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 *val, bool lock)
{
	const u32 swfw_mask = hw->phy.semaphore_mask;
	// Bits 8 to 14 of the register number move to bits 1 to 7, and bit 0 is set for a read; the
	// write leaves it 0. Register 0x1234 gives 0x25 and 0x34, which add up to 0x59, so the
	// checksum is 0xA6. Bit 15 has no place in this format, so register numbers must stay below
	// 0x8000.
	const u8 reg_high = (u8)(((reg >> 7) & 0xFE) | 1);
	const u8 reg_low = (u8)(reg & 0xFF);
	const u8 csum = (u8)~ixgbe_ones_comp_byte_add(reg_high, reg_low);
	for (u32 retry = 0; retry < 3; retry++) {
		if (lock && hw->mac.ops.acquire_swfw_semaphore(hw, swfw_mask) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_SWFW_SYNC;
		u8 high = 0, low = 0, dev_csum = 0;
		ixgbe_i2c_start(hw);
		// The && chain stops at the first failing step. The comma expression puts the repeated
		// start, which returns nothing, at its proper place in the chain.
		const bool ok = ixgbe_clock_out_i2c_byte(hw, addr) == IXGBE_STATUS_OK &&
				ixgbe_get_i2c_ack(hw) == IXGBE_STATUS_OK &&
				ixgbe_clock_out_i2c_byte(hw, reg_high) == IXGBE_STATUS_OK &&
				ixgbe_get_i2c_ack(hw) == IXGBE_STATUS_OK &&
				ixgbe_clock_out_i2c_byte(hw, reg_low) == IXGBE_STATUS_OK &&
				ixgbe_get_i2c_ack(hw) == IXGBE_STATUS_OK &&
				ixgbe_clock_out_i2c_byte(hw, csum) == IXGBE_STATUS_OK &&
				ixgbe_get_i2c_ack(hw) == IXGBE_STATUS_OK && (ixgbe_i2c_start(hw), true) &&
				ixgbe_clock_out_i2c_byte(hw, (u8)(addr | 1)) == IXGBE_STATUS_OK &&
				ixgbe_get_i2c_ack(hw) == IXGBE_STATUS_OK &&
				ixgbe_clock_in_i2c_byte(hw, &high) == IXGBE_STATUS_OK &&
				ixgbe_clock_out_i2c_bit(hw, false) == IXGBE_STATUS_OK &&
				ixgbe_clock_in_i2c_byte(hw, &low) == IXGBE_STATUS_OK &&
				ixgbe_clock_out_i2c_bit(hw, false) == IXGBE_STATUS_OK &&
				ixgbe_clock_in_i2c_byte(hw, &dev_csum) == IXGBE_STATUS_OK &&
				ixgbe_clock_out_i2c_bit(hw, false) == IXGBE_STATUS_OK;
		if (ok) {
			ixgbe_i2c_stop(hw);
			if (lock)
				hw->mac.ops.release_swfw_semaphore(hw, swfw_mask);
			*val = (u16)((high << 8) | low);
			return IXGBE_STATUS_OK;
		}
		ixgbe_i2c_bus_clear(hw);
		if (lock)
			hw->mac.ops.release_swfw_semaphore(hw, swfw_mask);
	}
	return IXGBE_STATUS_I2C;
}

// Sends register number, value and checksum in one transfer and tries once. Whichever step fails,
// the caller sees IXGBE_STATUS_I2C.
s32 ixgbe_write_i2c_combined_generic_int(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 val, bool lock)
{
	const u32 swfw_mask = hw->phy.semaphore_mask;
	const u8 reg_high = (u8)((reg >> 7) & 0xFE);
	const u8 reg_low = (u8)(reg & 0xFF);
	const u8 val_high = (u8)(val >> 8), val_low = (u8)(val & 0xFF);
	// The checksum covers the register and value bytes, not the device address. For register
	// 0x1234 and value 0xABCD: 0x24 + 0x34 = 0x58, plus 0xAB gives 0x04 with the carry added back,
	// plus 0xCD gives 0xD1, inverted 0x2E.
	u8 csum = ixgbe_ones_comp_byte_add(reg_high, reg_low);
	csum = ixgbe_ones_comp_byte_add(csum, val_high);
	csum = (u8)~ixgbe_ones_comp_byte_add(csum, val_low);
	if (lock && hw->mac.ops.acquire_swfw_semaphore(hw, swfw_mask) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_SWFW_SYNC;
	ixgbe_i2c_start(hw);
	const u8 bytes[] = {addr, reg_high, reg_low, val_high, val_low, csum};
	bool ok = true;
	for (u8 b : bytes) {
		if (ixgbe_clock_out_i2c_byte(hw, b) != IXGBE_STATUS_OK || ixgbe_get_i2c_ack(hw) != IXGBE_STATUS_OK) {
			ok = false;
			break;
		}
	}
	if (ok)
		ixgbe_i2c_stop(hw);
	else
		ixgbe_i2c_bus_clear(hw);
	if (lock)
		hw->mac.ops.release_swfw_semaphore(hw, swfw_mask);
	return ok ? IXGBE_STATUS_OK : IXGBE_STATUS_I2C;
}

// Goes through the operation table rather than calling the generic byte read, so that a MAC with
// its own byte transfer is respected.
s32 ixgbe_read_i2c_eeprom_generic(struct ixgbe_hw *hw, u8 byte_offset, u8 *eeprom_data)
{
	return hw->phy.ops.read_i2c_byte(hw, byte_offset, IXGBE_I2C_EEPROM_DEV_ADDR, eeprom_data);
}

// The same byte read at the module's second device address, where SFF-8472 modules keep their
// diagnostic data.
s32 ixgbe_read_i2c_sff8472_generic(struct ixgbe_hw *hw, u8 byte_offset, u8 *sff8472_data)
{
	return hw->phy.ops.read_i2c_byte(hw, byte_offset, IXGBE_I2C_EEPROM_DEV_ADDR2, sff8472_data);
}

s32 ixgbe_write_i2c_eeprom_generic(struct ixgbe_hw *hw, u8 byte_offset, u8 eeprom_data)
{
	return hw->phy.ops.write_i2c_byte(hw, byte_offset, IXGBE_I2C_EEPROM_DEV_ADDR, eeprom_data);
}

namespace {

/* The absent path of SFP identification. */
s32 ixgbe_sfp_absent(struct ixgbe_hw *hw)
{
	// Recording the absence matters for the next round: it grants the first EEPROM byte its longer
	// retry and makes a newly found module count as changed.
	hw->phy.sfp_type = IXGBE_SFP_TYPE_NOT_PRESENT;
	// For a PHY of type NL the id and type are left as they are; identification below likewise
	// does not overwrite them with module data.
	if (hw->phy.type != IXGBE_PHY_TYPE_NL) {
		hw->phy.id = 0;
		hw->phy.type = IXGBE_PHY_TYPE_UNKNOWN;
	}
	return IXGBE_STATUS_SFP_NOT_PRESENT;
}

// Relies on the two port codes of each module type being neighbours in the enumeration, with port
// 0 first.
u32 port_pick(struct ixgbe_hw *hw, u32 port0) { return hw->bus.lan_id == 0 ? port0 : port0 + 1; }

// A failed read counts as no capability bits, so an EEPROM error cannot admit a module by
// accident.
u16 device_caps(struct ixgbe_hw *hw)
{
	u16 caps = 0;
	if (ixgbe_get_device_caps(hw, &caps) != IXGBE_STATUS_OK)
		caps = 0;
	return caps;
}

} // namespace

// Classifies the module from its EEPROM in three stages: module type from the compliance bytes,
// PHY type from the vendor code, then the decision whether to accept it. The results stay in
// hw->phy; the status only says whether the module can be used.
s32 ixgbe_identify_sfp_module_generic(struct ixgbe_hw *hw)
{
	struct ixgbe_hw_phy *phy = &hw->phy;
	if (ixgbe_get_media_type(hw) != IXGBE_MEDIA_FIBER) {
		phy->sfp_type = IXGBE_SFP_TYPE_NOT_PRESENT;
		return IXGBE_STATUS_SFP_NOT_PRESENT;
	}
	// Saved before anything overwrites it, as it is the reference for deciding whether set-up must
	// run again.
	const u32 stored_sfp_type = phy->sfp_type;
	if (hw->mac.ops.set_lan_id)
		hw->mac.ops.set_lan_id(hw);

	u8 identifier = 0, comp_codes_1g = 0, comp_codes_10g = 0, cable_tech = 0;
	if (phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_IDENTIFIER, &identifier) != IXGBE_STATUS_OK)
		return ixgbe_sfp_absent(hw);
	if (identifier != IXGBE_SFF_IDENTIFIER_SFP) {
		phy->type = IXGBE_PHY_TYPE_SFP_UNSUPPORTED;
		return IXGBE_STATUS_SFP_NOT_SUPPORTED;
	}
	// The identifier has been read by now, so a failure here is treated like a module pulled out
	// halfway and the port goes back to "not present".
	if (phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_1GBE_COMP_CODES, &comp_codes_1g) != IXGBE_STATUS_OK ||
	    phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_10GBE_COMP_CODES, &comp_codes_10g) != IXGBE_STATUS_OK ||
	    phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_CABLE_TECHNOLOGY, &cable_tech) != IXGBE_STATUS_OK)
		return ixgbe_sfp_absent(hw);

	const bool passive = cable_tech & IXGBE_SFF_DA_PASSIVE_CABLE;
	const bool active = cable_tech & IXGBE_SFF_DA_ACTIVE_CABLE;
	const bool sr = comp_codes_10g & IXGBE_SFF_10GBASESR_CAPABLE, lr = comp_codes_10g & IXGBE_SFF_10GBASELR_CAPABLE;
	// 82598 has one code per module kind, without a port half. Later MACs store a code per port,
	// since their init sequences are looked up by that code.
	if (hw->mac.type == IXGBE_MAC_82598) {
		if (passive)
			phy->sfp_type = IXGBE_SFP_TYPE_DA_CU;
		else if (sr)
			phy->sfp_type = IXGBE_SFP_TYPE_SR;
		else if (lr)
			phy->sfp_type = IXGBE_SFP_TYPE_LR;
		else
			phy->sfp_type = IXGBE_SFP_TYPE_UNKNOWN;
	} else if (passive) {
		// The order of these tests decides when several bits are set: copper cable first, then 10
		// Gb optics, then the 1 Gb kinds. A module with both SR and 1000BASE-SX therefore counts
		// as SR/LR.
		phy->sfp_type = port_pick(hw, IXGBE_SFP_TYPE_DA_CU_PORT0);
	} else if (active) {
		u8 cable_spec = 0;
		if (phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_CABLE_SPEC_COMP, &cable_spec) != IXGBE_STATUS_OK)
			cable_spec = 0;
		// Only limiting active cables get a type. Others, and those whose byte cannot be read,
		// become UNKNOWN, which the init-sequence lookup later refuses.
		phy->sfp_type = (cable_spec & IXGBE_SFF_DA_SPEC_ACTIVE_LIMITING)
					? port_pick(hw, IXGBE_SFP_TYPE_DA_ACTIVE_PORT0)
					: (u32)IXGBE_SFP_TYPE_UNKNOWN;
	} else if (sr || lr) {
		phy->sfp_type = port_pick(hw, IXGBE_SFP_TYPE_SRLR_PORT0);
	} else if (comp_codes_1g & IXGBE_SFF_1GBASET_CAPABLE) {
		phy->sfp_type = port_pick(hw, IXGBE_SFP_TYPE_1G_CU_PORT0);
	} else if (comp_codes_1g & IXGBE_SFF_1GBASESX_CAPABLE) {
		phy->sfp_type = port_pick(hw, IXGBE_SFP_TYPE_1G_SX_PORT0);
	} else if (comp_codes_1g & IXGBE_SFF_1GBASELX_CAPABLE) {
		phy->sfp_type = port_pick(hw, IXGBE_SFP_TYPE_1G_LX_PORT0);
	} else {
		phy->sfp_type = IXGBE_SFP_TYPE_UNKNOWN;
	}
	// Swapping a module for another of the same type does not raise the flag, because only the
	// type code is compared.
	if (phy->sfp_type != stored_sfp_type)
		phy->sfp_setup_needed = true;

	phy->multispeed_fiber = ((comp_codes_1g & IXGBE_SFF_1GBASESX_CAPABLE) && sr) ||
				((comp_codes_1g & IXGBE_SFF_1GBASELX_CAPABLE) && lr);

	if (phy->type != IXGBE_PHY_TYPE_NL) {
		phy->id = identifier;
		u8 oui0 = 0, oui1 = 0, oui2 = 0;
		if (phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_VENDOR_OUI_BYTE0, &oui0) != IXGBE_STATUS_OK ||
		    phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_VENDOR_OUI_BYTE1, &oui1) != IXGBE_STATUS_OK ||
		    phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_VENDOR_OUI_BYTE2, &oui2) != IXGBE_STATUS_OK)
			return ixgbe_sfp_absent(hw);
		// The first byte is the most significant: 00, 17, 6A give 0x00176A.
		const u32 oui = (u32)oui0 << 16 | (u32)oui1 << 8 | oui2;
		if (oui == IXGBE_SFF_VENDOR_OUI_MAKER)
			phy->type = IXGBE_PHY_TYPE_SFP_MAKER;
		else if (oui << 8 == IXGBE_SFF_VENDOR_OUI_AVAGO)
			phy->type = IXGBE_PHY_TYPE_SFP_OUI_00176A;
		else if (oui << 8 == IXGBE_SFF_VENDOR_OUI_TYCO) {
			if (passive)
				phy->type = IXGBE_PHY_TYPE_SFP_PASSIVE_OUI_004076;
		} else if (oui << 8 == IXGBE_SFF_VENDOR_OUI_FTL)
			phy->type = active ? IXGBE_PHY_TYPE_SFP_ACTIVE_OUI_009065 : IXGBE_PHY_TYPE_SFP_OUI_009065;
		else if (passive)
			phy->type = IXGBE_PHY_TYPE_SFP_PASSIVE_OTHER;
		else if (active)
			phy->type = IXGBE_PHY_TYPE_SFP_ACTIVE_OTHER;
		else
			phy->type = IXGBE_PHY_TYPE_SFP_OTHER;
	}

	// Direct-attach cables of either kind are accepted here whatever their vendor; the checks
	// below concern the other modules.
	if (passive || active)
		return IXGBE_STATUS_OK;
	// Depends on the 1 Gb codes lying side by side in the enumeration, from copper on port 0 to LX
	// on port 1.
	const bool one_gig = phy->sfp_type >= IXGBE_SFP_TYPE_1G_CU_PORT0 && phy->sfp_type <= IXGBE_SFP_TYPE_1G_LX_PORT1;
	bool accept;
	// Checked in this order: a module with no 10 Gb code and no known 1 Gb type is refused
	// outright, before any permission is considered. The capability word is fetched only for MACs
	// other than 82598.
	if (comp_codes_10g == 0 && !one_gig)
		accept = false;
	else if (hw->mac.type == IXGBE_MAC_82598)
		accept = true;
	else if (device_caps(hw) & IXGBE_DEVICE_CAPS_ALLOW_ANY_SFP)
		accept = true;
	else if (one_gig || phy->type == IXGBE_PHY_TYPE_SFP_MAKER)
		accept = true;
	else
		accept = hw->allow_unsupported_sfp == 1;
	if (accept)
		return IXGBE_STATUS_OK;
	phy->type = IXGBE_PHY_TYPE_SFP_UNSUPPORTED;
	return IXGBE_STATUS_SFP_NOT_SUPPORTED;
}

// The QSFP counterpart of the SFP identification, with the same three stages. Cables get their PHY
// type while being classified; optical modules get it from the vendor code and are the only ones
// that go through the permission check.
s32 ixgbe_identify_qsfp_module_generic(struct ixgbe_hw *hw)
{
	struct ixgbe_hw_phy *phy = &hw->phy;
	if (ixgbe_get_media_type(hw) != IXGBE_MEDIA_FIBER_QSFP) {
		phy->sfp_type = IXGBE_SFP_TYPE_NOT_PRESENT;
		return IXGBE_STATUS_SFP_NOT_PRESENT;
	}
	auto absent = [phy]() {
		phy->id = 0;
		phy->type = IXGBE_PHY_TYPE_UNKNOWN;
		phy->sfp_type = IXGBE_SFP_TYPE_NOT_PRESENT;
		return IXGBE_STATUS_SFP_NOT_PRESENT;
	};
	const u32 stored_sfp_type = phy->sfp_type;
	if (hw->mac.ops.set_lan_id)
		hw->mac.ops.set_lan_id(hw);

	u8 identifier = 0, comp_codes_10g = 0, comp_codes_1g = 0;
	if (phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_IDENTIFIER, &identifier) != IXGBE_STATUS_OK)
		return absent();
	if (identifier != IXGBE_SFF_IDENTIFIER_QSFP_PLUS) {
		phy->type = IXGBE_PHY_TYPE_SFP_UNSUPPORTED;
		return IXGBE_STATUS_SFP_NOT_SUPPORTED;
	}
	phy->id = identifier;
	if (phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_QSFP_10GBE_COMP, &comp_codes_10g) != IXGBE_STATUS_OK ||
	    phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_QSFP_1GBE_COMP, &comp_codes_1g) != IXGBE_STATUS_OK)
		return absent();

	const bool sr = comp_codes_10g & IXGBE_SFF_10GBASESR_CAPABLE, lr = comp_codes_10g & IXGBE_SFF_10GBASELR_CAPABLE;
	if (comp_codes_10g & IXGBE_SFF_QSFP_DA_PASSIVE_CABLE) {
		phy->type = IXGBE_PHY_TYPE_QSFP_PASSIVE;
		phy->sfp_type = port_pick(hw, IXGBE_SFP_TYPE_DA_CU_PORT0);
	} else if (sr || lr) {
		phy->sfp_type = port_pick(hw, IXGBE_SFP_TYPE_SRLR_PORT0);
	} else {
		bool active = comp_codes_10g & IXGBE_SFF_QSFP_DA_ACTIVE_CABLE;
		// A cable that does not declare itself active is still taken as one if its connector
		// cannot be separated, its length is not zero and the upper four bits of the technology
		// byte are 0; 0x0F passes that last test, 0x10 does not. A connector or length that cannot
		// be read counts as 0 and rules this out.
		if (!active) {
			u8 connector = 0, length = 0, tech = 0;
			if (phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_QSFP_CONNECTOR, &connector) != IXGBE_STATUS_OK)
				connector = 0;
			if (phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_QSFP_CABLE_LENGTH, &length) != IXGBE_STATUS_OK)
				length = 0;
			if (phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_QSFP_DEVICE_TECH, &tech) != IXGBE_STATUS_OK)
				tech = 0;
			active = connector == IXGBE_SFF_QSFP_CONNECTOR_NOT_SEPARABLE && length > 0 &&
				 (tech >> IXGBE_SFF_QSFP_TRANSMITTER_SHIFT) == IXGBE_SFF_QSFP_TRANSMITTER_850NM_VCSEL;
		}
		if (!active) {
			phy->type = IXGBE_PHY_TYPE_SFP_UNSUPPORTED;
			return IXGBE_STATUS_SFP_NOT_SUPPORTED;
		}
		phy->type = IXGBE_PHY_TYPE_QSFP_ACTIVE;
		phy->sfp_type = port_pick(hw, IXGBE_SFP_TYPE_DA_ACTIVE_PORT0);
	}
	if (phy->sfp_type != stored_sfp_type)
		phy->sfp_setup_needed = true;

	phy->multispeed_fiber = ((comp_codes_1g & IXGBE_SFF_1GBASESX_CAPABLE) && sr) ||
				((comp_codes_1g & IXGBE_SFF_1GBASELX_CAPABLE) && lr);

	// Cables are finished here and accepted without a look at the vendor.
	if (!(sr || lr))
		return IXGBE_STATUS_OK;
	u8 oui0 = 0, oui1 = 0, oui2 = 0;
	if (phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_QSFP_VENDOR_OUI_BYTE0, &oui0) != IXGBE_STATUS_OK ||
	    phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_QSFP_VENDOR_OUI_BYTE1, &oui1) != IXGBE_STATUS_OK ||
	    phy->ops.read_i2c_eeprom(hw, IXGBE_SFF_QSFP_VENDOR_OUI_BYTE2, &oui2) != IXGBE_STATUS_OK)
		return absent();
	const u32 oui = (u32)oui0 << 16 | (u32)oui1 << 8 | oui2;
	phy->type = oui == IXGBE_SFF_VENDOR_OUI_MAKER ? IXGBE_PHY_TYPE_QSFP_MAKER : IXGBE_PHY_TYPE_QSFP_OTHER;
	// Any one of three things admits an optical module: the capability bit in the NIC EEPROM, the
	// MAKER vendor code, or the driver's own override.
	if ((device_caps(hw) & IXGBE_DEVICE_CAPS_ALLOW_ANY_SFP) || phy->type == IXGBE_PHY_TYPE_QSFP_MAKER ||
	    hw->allow_unsupported_sfp == 1)
		return IXGBE_STATUS_OK;
	phy->type = IXGBE_PHY_TYPE_SFP_UNSUPPORTED;
	return IXGBE_STATUS_SFP_NOT_SUPPORTED;
}

// Picks the reader by media type. A port without a module cage gets the same "not present" answer
// as an empty one.
s32 ixgbe_identify_module_generic(struct ixgbe_hw *hw)
{
	switch (ixgbe_get_media_type(hw)) {
	case IXGBE_MEDIA_FIBER:
		return ixgbe_identify_sfp_module_generic(hw);
	case IXGBE_MEDIA_FIBER_QSFP:
		return ixgbe_identify_qsfp_module_generic(hw);
	default:
		hw->phy.sfp_type = IXGBE_SFP_TYPE_NOT_PRESENT;
		return IXGBE_STATUS_SFP_NOT_PRESENT;
	}
}

u64 ixgbe_get_supported_phy_sfp_layer_generic(struct ixgbe_hw *hw)
{
	// Identifies again first, so the answer reflects the module plugged in now. The status can be
	// dropped because the outcome is in sfp_type and type: an absent module is caught next, and an
	// unsupported one ends in the default case.
	if (hw->phy.ops.identify_module)
		(void)hw->phy.ops.identify_module(hw);
	if (hw->phy.sfp_type == IXGBE_SFP_TYPE_NOT_PRESENT)
		return IXGBE_PHYSICAL_LAYER_UNKNOWN;
	u8 comp_codes_10g = 0, comp_codes_1g = 0;
	switch (hw->phy.type) {
	case IXGBE_PHY_TYPE_SFP_PASSIVE_OUI_004076:
	case IXGBE_PHY_TYPE_SFP_PASSIVE_OTHER:
	case IXGBE_PHY_TYPE_QSFP_PASSIVE:
		return IXGBE_PHYSICAL_LAYER_SFP_PLUS_CU;
	case IXGBE_PHY_TYPE_SFP_ACTIVE_OTHER:
	case IXGBE_PHY_TYPE_SFP_ACTIVE_OUI_009065:
	case IXGBE_PHY_TYPE_QSFP_ACTIVE:
		return IXGBE_PHYSICAL_LAYER_SFP_ACTIVE_DA;
	case IXGBE_PHY_TYPE_SFP_OUI_00176A:
	case IXGBE_PHY_TYPE_SFP_OUI_009065:
	case IXGBE_PHY_TYPE_SFP_OTHER:
	case IXGBE_PHY_TYPE_SFP_MAKER:
		if (hw->phy.ops.read_i2c_eeprom(hw, IXGBE_SFF_1GBE_COMP_CODES, &comp_codes_1g) != IXGBE_STATUS_OK)
			comp_codes_1g = 0;
		if (hw->phy.ops.read_i2c_eeprom(hw, IXGBE_SFF_10GBE_COMP_CODES, &comp_codes_10g) != IXGBE_STATUS_OK)
			comp_codes_10g = 0;
		// 10 Gb codes are tested before 1 Gb ones, so a dual-speed module is reported by its
		// faster layer. A byte that could not be read was set to 0 above and matches nothing.
		if (comp_codes_10g & IXGBE_SFF_10GBASESR_CAPABLE)
			return IXGBE_PHYSICAL_LAYER_10GBASE_SR;
		if (comp_codes_10g & IXGBE_SFF_10GBASELR_CAPABLE)
			return IXGBE_PHYSICAL_LAYER_10GBASE_LR;
		if (comp_codes_1g & IXGBE_SFF_1GBASET_CAPABLE)
			return IXGBE_PHYSICAL_LAYER_1000BASE_T;
		if (comp_codes_1g & IXGBE_SFF_1GBASESX_CAPABLE)
			return IXGBE_PHYSICAL_LAYER_1000BASE_SX;
		return IXGBE_PHYSICAL_LAYER_UNKNOWN;
	case IXGBE_PHY_TYPE_QSFP_MAKER:
	case IXGBE_PHY_TYPE_QSFP_OTHER:
		if (hw->phy.ops.read_i2c_eeprom(hw, IXGBE_SFF_QSFP_10GBE_COMP, &comp_codes_10g) != IXGBE_STATUS_OK)
			comp_codes_10g = 0;
		if (comp_codes_10g & IXGBE_SFF_10GBASESR_CAPABLE)
			return IXGBE_PHYSICAL_LAYER_10GBASE_SR;
		if (comp_codes_10g & IXGBE_SFF_10GBASELR_CAPABLE)
			return IXGBE_PHYSICAL_LAYER_10GBASE_LR;
		return IXGBE_PHYSICAL_LAYER_UNKNOWN;
	default:
		return IXGBE_PHYSICAL_LAYER_UNKNOWN;
	}
}

// Finds the init sequence for the current module. The list starts with one word that is skipped,
// followed by pairs of module code and data offset, and ends with 0xFFFF. On success *list_offset
// is the address of the matching pair's second word and *data_offset its content: with a list at
// 0x100 and a match in the second pair (0x103), *list_offset is 0x104.
s32 ixgbe_get_sfp_init_sequence_offsets(struct ixgbe_hw *hw, u16 *list_offset, u16 *data_offset)
{
	const u32 sfp_type = hw->phy.sfp_type;
	if (sfp_type == IXGBE_SFP_TYPE_UNKNOWN)
		return IXGBE_STATUS_SFP_NOT_SUPPORTED;
	if (sfp_type == IXGBE_SFP_TYPE_NOT_PRESENT)
		return IXGBE_STATUS_SFP_NOT_PRESENT;
	if (hw->device_id == 0x10E1 && sfp_type == IXGBE_SFP_TYPE_DA_CU)
		return IXGBE_STATUS_SFP_NOT_SUPPORTED;

	u16 sfp_id = (u16)sfp_type;
	// The list has no entries of its own for active cables and 1 Gb modules; they share the SR/LR
	// sequence of the same port. Passive cables and SR/LR itself are looked up under their own
	// code.
	switch (sfp_type) {
	case IXGBE_SFP_TYPE_DA_ACTIVE_PORT0:
	case IXGBE_SFP_TYPE_1G_CU_PORT0:
	case IXGBE_SFP_TYPE_1G_SX_PORT0:
	case IXGBE_SFP_TYPE_1G_LX_PORT0:
		sfp_id = IXGBE_SFP_TYPE_SRLR_PORT0;
		break;
	case IXGBE_SFP_TYPE_DA_ACTIVE_PORT1:
	case IXGBE_SFP_TYPE_1G_CU_PORT1:
	case IXGBE_SFP_TYPE_1G_SX_PORT1:
	case IXGBE_SFP_TYPE_1G_LX_PORT1:
		sfp_id = IXGBE_SFP_TYPE_SRLR_PORT1;
		break;
	default:
		break;
	}

	// 0 and 0xFFFF both mean that the EEPROM holds no list. This gets its own status, so the
	// caller can tell it from a read error further on, which returns IXGBE_STATUS_PHY.
	if (hw->eeprom.ops.read_eeprom(hw, IXGBE_PHY_INIT_OFFSET_NL, list_offset) != IXGBE_STATUS_OK ||
	    *list_offset == 0 || *list_offset == 0xFFFF)
		return IXGBE_STATUS_SFP_NO_INIT_SEQ;

	/* Entries of two words run up the 16-bit address space at most: a
	 * list without its end word stops there instead of wrapping. */
	u32 at = (u32)*list_offset + 1;
	u16 id = 0;
	if (at > 0xFFFF || hw->eeprom.ops.read_eeprom(hw, (u16)at, &id) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_PHY;
	*list_offset = (u16)at;
	while (id != 0xFFFF) {
		if (id == sfp_id) {
			at++;
			if (at > 0xFFFF || hw->eeprom.ops.read_eeprom(hw, (u16)at, data_offset) != IXGBE_STATUS_OK)
				return IXGBE_STATUS_PHY;
			*list_offset = (u16)at;
			// The module code is listed but has no usable sequence behind it, which counts as
			// unsupported.
			if (*data_offset == 0 || *data_offset == 0xFFFF)
				return IXGBE_STATUS_SFP_NOT_SUPPORTED;
			return IXGBE_STATUS_OK;
		}
		// Steps over the data offset to the next pair's module code.
		at += 2;
		if (at > 0xFFFF || hw->eeprom.ops.read_eeprom(hw, (u16)at, &id) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_PHY;
		*list_offset = (u16)at;
	}
	// The end word was reached without a match.
	return IXGBE_STATUS_SFP_NOT_SUPPORTED;
}
