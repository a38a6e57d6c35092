/*
 * Stand-ins for what an ich8lan controller talks to, for the family's
 * tests: a SPI flash behind the flash register window, and a PHY behind
 * MDI_CTRL (IGP page select, HV pages, the wake-up page) with the KMRN
 * registers behind KMRN_CTRL_STATUS. Both serve a model::RegWindow, and
 * both log what the driver did so a test can check the order.
 *
 *   model::RegWindow win;
 *   FlashModel flash(2 * 4096, pre_spt);          // own window before pch_spt
 *   flash.attach(win.regs(), 0xe000);             // from pch_spt on: in BAR 0
 *   PhyFake phy(win.regs());
 *   phy.reg(769, 23) = 0x0001;
 */
#ifndef ICH8LAN_FAKES_H
#define ICH8LAN_FAKES_H

#include <stdint.h>

#include <map>
#include <vector>

#include "model_phy.h"
#include "model_regs.h"
#include "ovx_io.h"

namespace ich8lan_test {

/* Flash register window and the SPI flash behind it. Programming only
 * clears bits; an erase sets a whole sector to 0xff. */
class FlashModel {
public:
	struct Cycle {
		unsigned type; /* 0 read, 2 write, 3 erase */
		uint32_t addr;
		unsigned bytes;
	};

	explicit FlashModel(size_t bytes) : mem(bytes, 0xff) {}
	/* Erased, without knobs or history. */
	void clear()
	{
		mem.assign(mem.size(), 0xff);
		valid = true;
		erase_code = 1;
		busy_reads = 0;
		busy_forever = false;
		fail_cycles = 0;
		fail_only = -1;
		silent_cycles = 0;
		stale = 0;
		cycles.clear();
	}
	~FlashModel()
	{
		if (own_)
			ovx_io_model_unregister(window_.data());
	}

	/* Its own window (the flash BAR before pch_spt): the driver's flash_address. */
	uint8_t *own_window()
	{
		window_.assign(0x100, 0);
		own_ = ovx_io_model_register(window_.data(), window_.size(), seam_read, seam_write, this) == 0;
		return window_.data();
	}
	/* Inside a register file from `base` on (pch_spt: BAR 0 + 0xe000); 32-bit writes only. */
	void attach(ovx::model::RegFile &regs, uint32_t base)
	{
		for (uint32_t off : {0x00u, 0x04u, 0x08u, 0x10u})
			regs.declare(
				{base + off, 0, ovx::model::RegKind::rw},
				[this, base](ovx::model::RegFile &, uint32_t o, uint32_t) { return uint32_t(read(o - base, 4)); },
				[this, base](ovx::model::RegFile &, uint32_t o, uint32_t v, uint32_t) { write(o - base, v, 4); });
	}

	std::vector<uint8_t> mem;
	uint32_t region = 0;          /* ICH_FLASH_REGION */
	bool valid = true;            /* descriptor valid */
	unsigned erase_code = 1;      /* status bits 3-4 */
	unsigned busy_reads = 0;      /* status reads that still show a cycle in progress */
	bool busy_forever = false;
	unsigned fail_cycles = 0;     /* the next cycles end with a cycle error */
	int fail_only = -1;           /* ... counting cycles of this type only (-1: any) */
	unsigned silent_cycles = 0;   /* the next cycles end with neither done nor error */
	uint16_t stale = 0;           /* status bits set before the first cycle */
	std::vector<Cycle> cycles;
	uint64_t status_reads = 0;

	uint16_t word(uint32_t byte) const { return uint16_t(mem[byte] | mem[byte + 1] << 8); }
	void put_word(uint32_t byte, uint16_t v)
	{
		mem[byte] = uint8_t(v);
		mem[byte + 1] = uint8_t(v >> 8);
	}

private:
	static uint64_t seam_read(void *ctx, uint64_t off, unsigned width)
	{
		return static_cast<FlashModel *>(ctx)->read(uint32_t(off), width);
	}
	static void seam_write(void *ctx, uint64_t off, uint64_t v, unsigned width)
	{
		static_cast<FlashModel *>(ctx)->write(uint32_t(off), uint32_t(v), width);
	}

	uint16_t status()
	{
		status_reads++;
		uint16_t st = uint16_t((status_ | stale) & 0x0007);
		st |= uint16_t(erase_code << 3);
		if (valid)
			st |= 0x4000;
		if (busy_forever || busy_reads > 0) {
			st |= 0x0020;
			if (busy_reads > 0)
				busy_reads--;
		}
		return st;
	}
	uint64_t read(uint32_t off, unsigned width)
	{
		switch (off) {
		case 0x00:
			return region;
		case 0x04: {
			const uint32_t v = status() | uint32_t(ctrl_) << 16;
			return width == 2 ? (v & 0xffff) : v;
		}
		case 0x06:
			return ctrl_;
		case 0x08:
			return addr_;
		case 0x10:
			return data_;
		default:
			return 0;
		}
	}
	void write_status(uint16_t v)
	{
		status_ &= uint16_t(~(v & 0x7));
		stale &= uint16_t(~(v & 0x7));
	}
	void write_ctrl(uint16_t v)
	{
		ctrl_ = uint16_t(v & ~1u);
		if (v & 1)
			run();
	}
	void write(uint32_t off, uint32_t v, unsigned width)
	{
		switch (off) {
		case 0x04:
			write_status(uint16_t(v));
			if (width == 4)
				write_ctrl(uint16_t(v >> 16));
			break;
		case 0x06:
			write_ctrl(uint16_t(v));
			break;
		case 0x08:
			addr_ = v;
			break;
		case 0x10:
			data_ = v;
			break;
		default:
			break;
		}
	}
	void run()
	{
		const unsigned type = (ctrl_ >> 1) & 3;
		const unsigned bytes = ((ctrl_ >> 8) & 3) + 1;
		cycles.push_back({type, addr_, bytes});
		if (silent_cycles > 0) {
			silent_cycles--;
			return;
		}
		if (fail_cycles > 0 && (fail_only < 0 || unsigned(fail_only) == type)) {
			fail_cycles--;
			status_ |= 0x0003; /* done, with a cycle error */
			return;
		}
		if (type == 0) {
			data_ = 0;
			for (unsigned i = 0; i < bytes && addr_ + i < mem.size(); i++)
				data_ |= uint32_t(mem[addr_ + i]) << (8 * i);
		} else if (type == 2) {
			for (unsigned i = 0; i < bytes && addr_ + i < mem.size(); i++)
				mem[addr_ + i] &= uint8_t(data_ >> (8 * i));
		} else if (type == 3) {
			static const uint32_t sizes[] = {256, 4096, 8192, 65536};
			const uint32_t size = sizes[erase_code & 3];
			const uint32_t start = addr_ / size * size;
			for (uint32_t a = start; a < start + size && a < mem.size(); a++)
				mem[a] = 0xff;
		}
		status_ |= 0x0001;
	}

	std::vector<uint8_t> window_;
	bool own_ = false;
	uint16_t status_ = 0;
	uint16_t ctrl_ = 0;
	uint32_t addr_ = 0, data_ = 0;
};

/*
 * A PHY behind MDI_CTRL and the KMRN registers behind KMRN_CTRL_STATUS.
 * Registers are kept by (page, register): address 2 answers the IEEE page
 * 0, address 1 the page last selected (register 31, the page in bits 5 and
 * up; page select 0 there means page 768); the wake-up page 800 is reached
 * through its address and data opcodes.
 */
class PhyFake {
public:
	struct Access {
		bool write;
		bool kmrn;
		uint32_t page, reg;
		uint16_t value;
	};

	explicit PhyFake(ovx::model::RegFile &regs, uint32_t addr = 1) : addr_(addr)
	{
		regs.declare({0x0020, 0, ovx::model::RegKind::rw}, nullptr,
			     [this](ovx::model::RegFile &r, uint32_t off, uint32_t v, uint32_t) { mdic(r, off, v); });
		regs.declare({0x0034, 0, ovx::model::RegKind::rw}, nullptr,
			     [this](ovx::model::RegFile &r, uint32_t off, uint32_t v, uint32_t) { kmrn(r, off, v); });
	}

	uint16_t &reg(uint32_t page, uint32_t r) { return regs_[{page, r}]; }
	uint16_t &kmrn_reg(uint32_t r) { return kmrn_[r]; }
	/* Accesses in order, page select writes left out. */
	std::vector<Access> log;
	/* The writes to (page, reg), in order. */
	std::vector<uint16_t> writes(uint32_t page, uint32_t r) const
	{
		std::vector<uint16_t> out;
		for (const Access &a : log)
			if (a.write && !a.kmrn && a.page == page && a.reg == r)
				out.push_back(a.value);
		return out;
	}
	std::vector<uint16_t> kmrn_writes(uint32_t r) const
	{
		std::vector<uint16_t> out;
		for (const Access &a : log)
			if (a.write && a.kmrn && a.reg == r)
				out.push_back(a.value);
		return out;
	}
	bool absent = false;          /* nothing answers: MDIO error */
	bool emi = false;             /* (0, 16)/(0, 17) are the EMI address and data window */
	std::map<uint16_t, uint16_t> emi_regs;
	std::vector<std::pair<uint16_t, uint16_t>> emi_writes;
	unsigned fail_reads_of = ~0u; /* reads of this register error once */

private:
	void mdic(ovx::model::RegFile &r, uint32_t off, uint32_t v)
	{
		const uint32_t reg = (v >> 16) & 0x1f;
		const uint32_t phy = (v >> 21) & 0x1f;
		const bool write = (v & 0x04000000) != 0;
		uint32_t answer = (v & 0x03ffffff) | 0x10000000;
		if (absent || (phy != addr_ && phy != 2)) {
			r.set(off, answer | 0x40000000);
			return;
		}
		uint16_t data = uint16_t(v);
		if (reg == 31 && write) {
			pages_.select(reg, data);
		} else if (pages_.page == 800 && reg == 17 && write) {
			wuc_addr_ = data;
		} else if (pages_.page == 800 && reg == 18) {
			access(write, 800, wuc_addr_, data);
		} else if (!write && reg == fail_reads_of) {
			fail_reads_of = ~0u;
			r.set(off, answer | 0x40000000);
			return;
		} else {
			/* Address 2 is the IEEE page; address 1's page 0 is page 768. */
			const uint32_t page = phy == 2 ? 0 : pages_.page == 0 ? 768 : pages_.page;
			access(write, page, reg, data);
		}
		r.set(off, (answer & ~0xffffu) | data);
	}
	void access(bool write, uint32_t page, uint32_t reg, uint16_t &data)
	{
		if (emi && page == 0 && reg == 16 && write) {
			emi_addr_ = data;
			return;
		}
		if (emi && page == 0 && reg == 17) {
			if (write) {
				emi_regs[emi_addr_] = data;
				emi_writes.emplace_back(emi_addr_, data);
			} else {
				data = emi_regs[emi_addr_];
			}
			return;
		}
		if (write)
			regs_[{page, reg}] = data;
		else
			data = regs_[{page, reg}];
		log.push_back({write, false, page, reg, data});
	}
	void kmrn(ovx::model::RegFile &r, uint32_t off, uint32_t v)
	{
		const uint32_t reg = (v >> 16) & 0x1f;
		if (v & 0x00200000) {
			r.set(off, (v & 0xffff0000u) | kmrn_[reg]);
			log.push_back({false, true, 0, reg, kmrn_[reg]});
		} else {
			kmrn_[reg] = uint16_t(v);
			log.push_back({true, true, 0, reg, uint16_t(v)});
		}
	}

	uint32_t addr_;
	ovx::model::PhyPages pages_{ovx::model::PageScheme::reg31, 5}; /* register 31, page from bit 5 */
	uint16_t wuc_addr_ = 0;
	uint16_t emi_addr_ = 0;
	std::map<std::pair<uint32_t, uint32_t>, uint16_t> regs_;
	std::map<uint32_t, uint16_t> kmrn_;
};

} // namespace ich8lan_test

#endif /* ICH8LAN_FAKES_H */
