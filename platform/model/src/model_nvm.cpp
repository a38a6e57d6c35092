/* Microwire and SPI EEPROMs, word ports and a shadow RAM (model_nvm.h). */
#include "model_nvm.h"

#include "model_clock.h"

namespace ovx::model {

namespace {
constexpr unsigned MW_READ = 0x6; /* start bit and opcode 10 */
}

void MicrowireEeprom::reset()
{
	shift_ = 0;
	bits_ = 0;
	out_ = -1;
	dout_ = false;
	sk_ = false;
}

// Only rising clock edges count. sk_ is followed even while deselected, so a clock already high at
// selection is no edge.
void MicrowireEeprom::pins(bool cs, bool sk, bool di)
{
	const bool rising = sk && !sk_;
	sk_ = sk;
	if (!cs) {
		/* Chip select low ends a command. */
		bits_ = 0;
		shift_ = 0;
		out_ = -1;
		dout_ = false;
		return;
	}
	if (!rising)
		return;
	clocks_++;
	const uint32_t amask = (1u << addr_bits_) - 1;
	const std::vector<uint16_t> &w = *words_;
	// out_ is -1 while a command is shifted in, else the number of bits left of word_. At 0 the
	// next clock goes on with the following word, wrapping at the address mask.
	if (out_ >= 0) {
		if (out_ == 0) { /* sequential read: the next word */
			shift_ = (shift_ + 1) & amask;
			word_ = shift_ < w.size() ? w[shift_] : 0xffff;
			out_ = 16;
		}
		dout_ = (word_ >> (out_ - 1)) & 1;
		out_--;
		return;
	}
	shift_ = shift_ << 1 | (di ? 1 : 0);
	/* A start bit, two opcode bits and the address. */
	if (++bits_ == 3 + addr_bits_) {
		// With 6 address bits, reading word 5 arrives as 110 000101 = 0x185: the top three bits
		// give 6, the low six give 5. Other commands are ignored.
		if (((shift_ >> addr_bits_) & 0x7) == MW_READ) {
			shift_ &= amask;
			word_ = shift_ < w.size() ? w[shift_] : 0xffff;
			out_ = 16;
		}
		bits_ = 0;
	}
}

// The low half of a word is the even byte, so byte 3 is the high half of word 1. Past the end,
// bytes read as 0xff.
uint8_t SpiEeprom::byte_at(uint32_t a) const
{
	const std::vector<uint16_t> &w = *words_;
	if (a / 2 >= w.size())
		return 0xff;
	return uint8_t(w[a / 2] >> (8 * (a & 1)));
}

// Without a virtual clock the part is not busy after a write.
bool SpiEeprom::busy() const
{
	const VirtualClock *c = VirtualClock::current();
	return c && c->now_us() < busy_until_;
}

// Runs when chip select is released. A selection without a clock leaves no trace in the log.
void SpiEeprom::end_command()
{
	if (nbytes_ == 0 && nbits_ == 0)
		return;
	if (nbits_ != 0)
		faults_.push_back("command ended after " + std::to_string(nbits_) + " bits of a byte");
	const unsigned abytes = addr_bits_ > 8 ? 2 : 1;
	const bool addressed = op_ == READ || op_ == WRITE;
	// Six bytes with a two-byte address hold 6 - 1 - 2 = 3 data bytes.
	const unsigned data = addressed && nbytes_ > 1 + abytes ? nbytes_ - 1 - abytes : 0;
	log_.push_back({sent_op_, addressed ? addr_base_ : 0, data});
	if (op_ == WRITE && wrote_) {
		wel_ = false; /* a finished write clears the enable, as the part does */
		if (VirtualClock *c = VirtualClock::current())
			busy_until_ = c->now_us() + write_us_;
	}
	wrote_ = false;
}

void SpiEeprom::pins(bool selected, bool sck, bool si)
{
	const bool rising = sck && !sck_;
	sck_ = sck;
	if (!selected) {
		if (sel_)
			end_command();
		sel_ = false;
		return;
	}
	if (!sel_) { /* a new command */
		sel_ = true;
		nbits_ = nbytes_ = 0;
		in_ = out_ = 0;
		op_ = 0;
		so_ = false;
	}
	/* The master reads data-out after raising the clock: the bit is there on the rising edge. */
	if (!rising)
		return;
	// Shifted out before byte_in() can load out_, so a byte loaded by the eighth clock starts on
	// the ninth.
	so_ = (out_ >> 7) & 1;
	out_ = uint8_t(out_ << 1);
	in_ = uint8_t(in_ << 1 | (si ? 1 : 0));
	if (++nbits_ == 8) {
		nbits_ = 0;
		byte_in(in_);
		in_ = 0;
	}
}

void SpiEeprom::byte_in(uint8_t b)
{
	const unsigned abytes = addr_bits_ > 8 ? 2 : 1;
	const unsigned n = nbytes_++;
	const uint8_t status = uint8_t((wel_ ? SR_WEL : 0) | (busy() ? SR_BUSY : 0));
	if (n == 0) {
		sent_op_ = b;
		// Bit 3 of the opcode can carry address bit 8: with 8 address bits, that bit set and an
		// address byte of 0x20 give 0x120.
		op_ = uint8_t(b & ~0x08);
		addr_ = addr_bits_ == 8 && (b & 0x08) ? 0x100 : 0;
		if (op_ != RDSR && busy())
			faults_.push_back("opcode " + std::to_string(b) + " while a write is in progress");
		if (op_ == WREN)
			wel_ = true;
		else if (op_ == WRDI)
			wel_ = false;
		else if (op_ == RDSR)
			out_ = status;
		else if (op_ == WRITE && !wel_)
			faults_.push_back("write without write enable");
		else if (op_ != READ && op_ != WRSR && op_ != WRITE)
			faults_.push_back("unknown opcode " + std::to_string(b));
		return;
	}
	if (op_ == RDSR) {
		// Refreshed for each byte, so one command can poll until the write ends.
		out_ = status;
		return;
	}
	if (op_ != READ && op_ != WRITE)
		return;
	if (n <= abytes) {
		/* With 8 address bits the opcode already gave bit 8. */
		addr_ = abytes == 1 ? addr_ | b : addr_ << 8 | b;
		if (n == abytes) {
			addr_base_ = addr_;
			// With 16-byte pages, address 0x1e has base 0x10, and three bytes written there go to
			// 0x1e, 0x1f and 0x10.
			page_base_ = page_bytes_ ? addr_ - addr_ % page_bytes_ : 0;
			if (op_ == READ)
				out_ = byte_at(addr_);
		}
		return;
	}
	if (op_ == READ) {
		// The byte at addr_ was loaded along with the last address byte, hence the increment
		// first.
		out_ = byte_at(++addr_);
		return;
	}
	if (!wel_)
		return;
	std::vector<uint16_t> &w = *words_;
	if (addr_ / 2 < w.size()) {
		const unsigned sh = 8 * (addr_ & 1);
		w[addr_ / 2] = uint16_t((w[addr_ / 2] & ~(0xffu << sh)) | unsigned(b) << sh);
		writes_++;
	}
	wrote_ = true;
	/* Inside a page the address wraps to the page's start. */
	addr_ = page_bytes_ ? page_base_ + (addr_ + 1 - page_base_) % page_bytes_ : addr_ + 1;
}

// The callback keeps a reference to words, which must outlive the register. The read completes
// within the register write, so done is set at once.
void declare_word_read(RegFile &regs, uint32_t off, const char *name, WordPortLayout l,
		       const std::vector<uint16_t> &words)
{
	regs.declare({off, 0, RegKind::rw, 1, 4, ~0u, 0, nullptr, name}, nullptr,
		     [l, &words](RegFile &f, uint32_t o, uint32_t v, uint32_t) {
			     if (!(v & l.start))
				     return;
			     const unsigned addr = (v >> l.addr_shift) & l.addr_mask;
			     const uint16_t data = addr < words.size() ? words[addr] : 0xffff;
			     // Keeps the bits below the data field, less start. With a shift of 16, word
			     // 0x1234 fills the top half.
			     const uint32_t low = (1u << l.data_shift) - 1;
			     f.set(o, uint32_t(data) << l.data_shift | (v & low & ~l.start) | l.done);
		     });
}

void ShadowRam::declare_write_port(RegFile &regs, uint32_t off, const char *name, WordPortLayout l)
{
	regs.declare({off, 0, RegKind::rw, 1, 4, ~0u, 0, nullptr, name}, nullptr,
		     [this, l](RegFile &f, uint32_t o, uint32_t v, uint32_t) {
			     if (!(v & l.start))
				     return;
			     const unsigned addr = (v >> l.addr_shift) & l.addr_mask;
			     if (addr >= words.size()) {
				     // An address outside the RAM leaves done clear, so a poll for it does not
				     // succeed.
				     f.set(o, v & ~(l.start | l.done));
				     return;
			     }
			     words[addr] = uint16_t(v >> l.data_shift);
			     f.set(o, (v & ~l.start) | l.done);
		     });
}

// Low byte first: 02:11:22:33:44:55 becomes 0x1102, 0x3322, 0x5544. The caller provides three
// words from base.
void nvm_put_mac(std::vector<uint16_t> &words, unsigned base, const std::array<uint8_t, 6> &mac)
{
	for (unsigned i = 0; i < 3; i++)
		words[base + i] = uint16_t(mac[2 * i] | mac[2 * i + 1] << 8);
}

std::array<uint8_t, 6> nvm_mac(const std::vector<uint16_t> &words, unsigned base)
{
	std::array<uint8_t, 6> m;
	for (unsigned i = 0; i < 3; i++) {
		m[2 * i] = uint8_t(words[base + i]);
		m[2 * i + 1] = uint8_t(words[base + i] >> 8);
	}
	return m;
}

// Sets the last of n words so that all n add up to target modulo 65536: 0x1000 and 0x2000 with
// target 0x0100 need 0xD100. n must be at least 1.
void nvm_fix_sum(std::vector<uint16_t> &words, unsigned base, unsigned n, uint16_t target)
{
	uint16_t sum = 0;
	for (unsigned i = 0; i + 1 < n; i++)
		sum = uint16_t(sum + words[base + i]);
	words[base + n - 1] = uint16_t(target - sum);
}

} // namespace ovx::model
