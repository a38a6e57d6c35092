/*
 * A two-wire bus on open-drain lines that a driver bit-bangs through pins
 * of one register, with devices attached by their 8-bit address.
 *
 *   model::I2cPins pins{0x1, 0x2, 0x4, 0x8};          // clock in/out, data in/out
 *   model::I2cBus bus(pins);
 *   bus.declare(regs, 0x28, "I2CCTL");
 *   auto mem = std::make_shared<model::I2cMemory>(256);
 *   bus.attach(0xA0, mem);
 *   bus.stretch_us = 400;                               // every clock rise held low
 *
 * A line is high unless the MAC or a device pulls it low; where the pin
 * table has an output enable (active low), a set enable releases the line
 * whatever the output bit says. Clock stretching is measured on the
 * installed virtual clock. The bus counts start and stop conditions and
 * bus clears (a transaction of nine clock pulses with the data line high
 * and no device addressed).
 */
#ifndef MODEL_I2C_H
#define MODEL_I2C_H

#include <stdint.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model_regs.h"

namespace ovx::model {

/* Bit masks of the pin register; 0 where the pin does not exist. */
struct I2cPins {
	uint32_t clk_in = 0, clk_out = 0, data_in = 0, data_out = 0;
	uint32_t data_oe_n = 0, bb_en = 0, clk_oe_n = 0;
};

/* A device on the bus. Bytes are counted from the start condition. */
class I2cDevice {
public:
	virtual ~I2cDevice();
	/* Addressed with its write (false) or read (true) address after a
	 * start; false answers no acknowledge. */
	virtual bool select(bool read) { (void)read; return true; }
	/* A byte the master wrote; false answers no acknowledge. */
	virtual bool write(uint8_t byte) = 0;
	/* The next byte the device sends. */
	virtual uint8_t read() = 0;
	/* The stop condition (or a new start). */
	virtual void stop() {}
};

/* A byte memory: the first byte written sets the pointer, the next ones
 * are stored; reads run on from the pointer. */
class I2cMemory : public I2cDevice {
public:
	explicit I2cMemory(size_t size = 256) : mem(size, 0) {}
	bool select(bool read) override;
	bool write(uint8_t byte) override;
	uint8_t read() override;
	std::vector<uint8_t> mem;
	unsigned reads = 0; /* bytes sent */
	/* Checked by each read and select: the device vanishes (no acknowledge,
	 * the data line high) once this many bytes have been sent; -1 never. */
	int vanish_after = -1;

private:
	size_t ptr_ = 0;
	bool have_ptr_ = false;
	bool gone() const { return vanish_after >= 0 && reads >= unsigned(vanish_after); }
};

/* A device of 16-bit registers on the combined protocol: the master
 * writes the register as two bytes (bit 0 of the first set for a read),
 * then a checksum, and for a write the value's two bytes and a checksum
 * over all four (the address byte is not summed); a read answers the value's two bytes and their checksum.
 * A wrong checksum is counted and answered with no acknowledge. */
class I2cRegDevice : public I2cDevice {
public:
	/* The inverted ones'-complement sum of bytes, folded to 8 bits. */
	static uint8_t checksum(const uint8_t *bytes, size_t n);
	bool select(bool read) override;
	bool write(uint8_t byte) override;
	uint8_t read() override;
	void stop() override;
	std::map<uint16_t, uint16_t> regs;
	unsigned bad_checksums = 0;
	/* Every byte the master wrote, for tests that check the framing. */
	std::vector<uint8_t> written;

private:
	std::vector<uint8_t> cur_;
	uint16_t reg_ = 0;
	bool pending_read_ = false;
	uint8_t out_[3] = {};
	unsigned out_at_ = 0;
};

class I2cBus {
public:
	explicit I2cBus(const I2cPins &pins) : pins_(pins) {}
	/* The pin register: `reset` is its value at reset. Reads show the lines. */
	void declare(RegFile &r, uint32_t offset, const char *name, uint32_t reset = 0);
	/* Devices by 8-bit write address (bit 0 clear). */
	void attach(uint8_t addr, std::shared_ptr<I2cDevice> dev) { devices_[uint8_t(addr & 0xFE)] = std::move(dev); }
	void detach(uint8_t addr) { devices_.erase(uint8_t(addr & 0xFE)); }

	/* Knobs */
	uint64_t stretch_us = 0;        /* every clock rise held low this long */
	std::set<uint8_t> nack;         /* addresses that never acknowledge */

	/* Counters */
	unsigned starts = 0, stops = 0, bus_clears = 0;
	/* Bytes (address bytes included) that a device acknowledged. */
	unsigned acked = 0;
	/* Writes that moved the clock and the data line at once. */
	unsigned races = 0;
	void clear_counters() { starts = stops = bus_clears = acked = races = 0; }
	bool sda() const { return master_sda_ && slave_sda_; }
	bool scl() const;

private:
	enum class St { idle, addr, ack, rx, tx, master_ack };
	void pins(uint32_t v);
	void settle();
	void start();
	void stop();
	void end_transaction();
	void rising();
	void falling();
	void drive_next();
	I2cPins pins_;
	std::map<uint8_t, std::shared_ptr<I2cDevice>> devices_;
	std::shared_ptr<I2cDevice> cur_;
	St st_ = St::idle;
	bool master_scl_ = true, master_sda_ = true, slave_sda_ = true;
	bool line_scl_ = true;     /* the clock line as devices see it */
	uint64_t held_until_ = 0;  /* a stretched rise takes effect then */
	bool rise_pending_ = false;
	bool reading_ = false, nacked_ = false;
	uint8_t shift_ = 0, out_ = 0;
	unsigned bits_ = 0;
	/* The current transaction: pulses seen, all with data high, addressed. */
	unsigned pulses_ = 0;
	bool all_high_ = true, addressed_ = false, rise_seen_ = false;
};

} // namespace ovx::model

#endif /* MODEL_I2C_H */
