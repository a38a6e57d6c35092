/*
 * The kit's two-wire bus checked with its own bit-banging: conditions and
 * bus clears counted, a byte memory read, the combined protocol's
 * checksums (the worked bytes 0x25 0x34 -> 0xA6 and 0x24 0x34 0x56 0x78 ->
 * 0xD8), and a device that vanishes.
 */
#include <memory>

#include <gtest/gtest.h>

#include "model_i2c.h"
#include "model_script.h"

namespace {

using namespace ovx::model;

constexpr uint32_t REG = 0x28, CLK_IN = 1, CLK_OUT = 2, DATA_IN = 4, DATA_OUT = 8;

struct Master {
	RegFile &r;
	void set(bool scl, bool sda) { r.write(REG, (scl ? CLK_OUT : 0) | (sda ? DATA_OUT : 0), 4); }
	bool data() { return r.read(REG, 4) & DATA_IN; }
	void start() { set(true, true); set(true, false); set(false, false); }
	void stop() { set(false, false); set(true, false); set(true, true); }
	bool bit_out(bool b)
	{
		set(false, b);
		set(true, b);
		set(false, b);
		return true;
	}
	bool byte_out(uint8_t v)
	{
		for (int i = 7; i >= 0; i--)
			bit_out((v >> i) & 1);
		set(false, true);
		set(true, true);
		const bool ack = !data();
		set(false, true);
		return ack;
	}
	uint8_t byte_in(bool last)
	{
		uint8_t v = 0;
		for (int i = 7; i >= 0; i--) {
			set(false, true);
			set(true, true);
			v = uint8_t(v << 1 | (data() ? 1 : 0));
		}
		set(false, true);
		bit_out(last);
		return v;
	}
};

TEST(ModelI2c, ChecksumsOfTheCombinedProtocol)
{
	const uint8_t rd[] = {0x25, 0x34}, wr[] = {0x24, 0x34, 0x56, 0x78};
	EXPECT_EQ(I2cRegDevice::checksum(rd, 2), 0xA6);
	EXPECT_EQ(I2cRegDevice::checksum(wr, 4), 0xD8);
}

TEST(ModelI2c, MemoryReadsConditionsAndBusClears)
{
	RegWindow w;
	ASSERT_TRUE(w.ok());
	I2cBus bus({CLK_IN, CLK_OUT, DATA_IN, DATA_OUT});
	bus.declare(w.regs(), REG, "I2CCTL", CLK_OUT | DATA_OUT);
	auto mem = std::make_shared<I2cMemory>();
	mem->mem[0x10] = 0x3C;
	bus.attach(0xA0, mem);
	Master m{w.regs()};

	m.start();
	EXPECT_TRUE(m.byte_out(0xA0));
	EXPECT_TRUE(m.byte_out(0x10));
	m.start();
	EXPECT_TRUE(m.byte_out(0xA1));
	EXPECT_EQ(m.byte_in(true), 0x3C);
	m.stop();
	EXPECT_EQ(bus.starts, 2u);
	EXPECT_EQ(bus.stops, 1u);
	EXPECT_EQ(bus.acked, 3u);
	EXPECT_EQ(bus.bus_clears, 0u);

	/* Nine pulses with the data line high after a start, then a start and a stop. */
	m.start();
	for (int i = 0; i < 9; i++)
		m.bit_out(true);
	m.start();
	m.stop();
	EXPECT_EQ(bus.bus_clears, 1u);

	/* NACK at an address; a memory that has vanished. */
	bus.nack.insert(0xA0);
	m.start();
	EXPECT_FALSE(m.byte_out(0xA0));
	m.stop();
	bus.nack.clear();
	mem->vanish_after = 1;
	m.start();
	EXPECT_FALSE(m.byte_out(0xA0));
	m.stop();
}

} // namespace
