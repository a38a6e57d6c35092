/*
 * NVM slaves for the device models, over a word image the controller
 * model owns (std::vector<uint16_t>, word-addressed):
 *   - MicrowireEeprom: the serial EEPROM a driver bit-bangs through chip
 *     select, clock and data-in pins; it shifts the word out on data-out.
 *     READ (110b) with sequential reads; the address is 6 or 8 bits.
 *   - SpiEeprom: the SPI serial EEPROM, byte-addressed over the same
 *     words (low byte at the even address): READ, WRITE with write enable,
 *     read status (ready, write enabled), 8-bit addresses (A8 in the opcode)
 *     or 16-bit ones.
 *   - declare_word_read: an EERD-style register, "write start and the word
 *     address, poll done, take the word from the high half", in a layout
 *     the family gives.
 *   - ShadowRam: a shadow RAM in front of a flash; words are written one at
 *     a time through a register in the same layout, and an update commits
 *     the shadow to the flash.
 *
 *   std::vector<uint16_t> words(64);
 *   model::MicrowireEeprom mw(words);
 *   // in the family's EEPROM-control write callback:
 *   mw.pins(v & CS, v & SK, v & DI);  f.set(off, mw.dout() ? v | DO : v & ~DO);
 *   model::declare_word_read(regs, 0x0014, "EERD", {2, 0x3fff, 0x2}, words);
 */
#ifndef MODEL_NVM_H
#define MODEL_NVM_H

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "model_regs.h"

namespace ovx::model {

class MicrowireEeprom {
public:
	explicit MicrowireEeprom(std::vector<uint16_t> &words, unsigned addr_bits = 6)
		: words_(&words), addr_bits_(addr_bits)
	{
	}
	/* The pin levels after a driver write; only rising clock edges act. */
	void pins(bool cs, bool sk, bool di);
	bool dout() const { return dout_; }
	void reset();
	/* Rising clock edges seen with chip select, for tests. */
	unsigned clocks() const { return clocks_; }

private:
	std::vector<uint16_t> *words_;
	unsigned addr_bits_;
	uint32_t shift_ = 0;
	unsigned bits_ = 0;
	int out_ = -1; /* bits left to send, -1: none */
	uint16_t word_ = 0;
	bool sk_ = false;
	bool dout_ = false;
	unsigned clocks_ = 0;
};

class SpiEeprom {
public:
	static constexpr uint8_t WRSR = 0x01, WRITE = 0x02, READ = 0x03, WRDI = 0x04, RDSR = 0x05, WREN = 0x06;
	static constexpr uint8_t SR_BUSY = 0x01, SR_WEL = 0x02;
	explicit SpiEeprom(std::vector<uint16_t> &words, unsigned addr_bits = 16)
		: words_(&words), addr_bits_(addr_bits)
	{
	}
	/* Chip select (active low on the wire, given here as "selected"), clock, data in. */
	void pins(bool selected, bool sck, bool si);
	bool so() const { return so_; }
	unsigned writes() const { return writes_; }

	/* A write's data wraps inside its page of `bytes` (0: no pages). */
	void set_page_bytes(unsigned bytes) { page_bytes_ = bytes; }
	/* A finished write keeps the part busy (status bit 0) this long on
	 * the virtual clock (model_clock.h); without a clock it is done at once. */
	void set_write_time_us(uint64_t us) { write_us_ = us; }
	bool busy() const;

	/* One command as the part saw it, logged when chip select drops. */
	struct Command {
		uint8_t opcode;   /* as sent, address bit 8 included */
		uint32_t address; /* byte address (read and write) */
		unsigned data;    /* data bytes after the address */
	};
	const std::vector<Command> &log() const { return log_; }
	/* Sequences a part would not take: a command ended mid-byte, an unknown
	 * opcode, a write without write enable or while busy. */
	const std::vector<std::string> &faults() const { return faults_; }
	void clear_logs()
	{
		log_.clear();
		faults_.clear();
	}

private:
	void byte_in(uint8_t b);
	void end_command();
	uint8_t byte_at(uint32_t a) const;
	unsigned page_bytes_ = 0;
	uint64_t write_us_ = 0, busy_until_ = 0;
	uint8_t sent_op_ = 0;
	uint32_t page_base_ = 0;
	bool wrote_ = false;
	std::vector<Command> log_;
	std::vector<std::string> faults_;
	std::vector<uint16_t> *words_;
	unsigned addr_bits_;
	bool sel_ = false, sck_ = false, so_ = false;
	uint8_t in_ = 0, out_ = 0;
	unsigned nbits_ = 0, nbytes_ = 0;
	uint8_t op_ = 0;
	uint32_t addr_ = 0, addr_base_ = 0;
	bool wel_ = false;
	unsigned writes_ = 0;
};

/* Where an EERD-style register keeps its fields. */
struct WordPortLayout {
	unsigned addr_shift = 2;
	uint32_t addr_mask = 0x3fff;
	uint32_t done = 0x2;
	uint32_t start = 0x1;
	unsigned data_shift = 16;
};

/* The word-read register at `off`: a write with `start` answers at once
 * with the word (all ones past the image) and `done`. */
void declare_word_read(RegFile &regs, uint32_t off, const char *name, WordPortLayout l,
		       const std::vector<uint16_t> &words);

class ShadowRam {
public:
	std::vector<uint16_t> words; /* what the controller reads */
	std::vector<uint16_t> flash; /* what survives a power cycle */
	unsigned updates = 0;
	void commit()
	{
		flash = words;
		updates++;
	}
	/* The word-write register at `off`: a write with `start` stores the word
	 * and shows `done`; a word outside the shadow is never done. */
	void declare_write_port(RegFile &regs, uint32_t off, const char *name, WordPortLayout l);
};

/* A station address in three words from `base`, low byte first, and back. */
void nvm_put_mac(std::vector<uint16_t> &words, unsigned base, const std::array<uint8_t, 6> &mac);
std::array<uint8_t, 6> nvm_mac(const std::vector<uint16_t> &words, unsigned base);
/* Sets the last of `n` words from `base` so that the n words sum to `target`. */
void nvm_fix_sum(std::vector<uint16_t> &words, unsigned base, unsigned n, uint16_t target);

} // namespace ovx::model

#endif /* MODEL_NVM_H */
