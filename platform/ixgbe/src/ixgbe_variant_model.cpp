/* The 82598 and X540 variants on a register file (ixgbe_variant_model.h). */
#include "ixgbe_variant_model.h"

#include "ixgbe_model_regs.h"

namespace ovx::model {

namespace m9 = x82599;

namespace {

// The checksum word is chosen so that it and the covered words add up to this value modulo
// 0x10000.
constexpr uint16_t SUM_TARGET = 0xBABA;
constexpr unsigned W_CHECKSUM = 0x3F;

/* The X550 family's: words 0-0x41 but 0x3F, then the sections of pointers
 * 0x2-0xE but 0x4 and 0x5; 0x6 names 36 words, 0x7 and 0x8 eight, the
 * others a length word followed by the section. */
uint16_t checksum_x550(const std::vector<uint16_t> &w)
{
	uint16_t sum = 0;
	// Word 0x3F is left out because it holds the result; summing it would make the checksum depend
	// on its old value.
	for (unsigned i = 0; i < x550::SUMMED_WORDS && i < w.size(); i++)
		if (i != W_CHECKSUM)
			sum = uint16_t(sum + w[i]);
	for (unsigned p = 0x2; p <= 0xE && p < w.size(); p++) {
		if (p == 0x4 || p == 0x5)
			continue;
		// A pointer of 0 or 0xFFFF is unset, and one past the image has no section to read.
		const unsigned ptr = w[p];
		if (ptr == 0 || ptr == 0xFFFF || ptr >= w.size())
			continue;
		// A length of 0 here means that the section brings its own length word. The fixed-size
		// sections start right at the pointer.
		unsigned start = ptr, len = p == 0x6 ? 36 : (p == 0x7 || p == 0x8) ? 8 : 0;
		if (len == 0) {
			len = w[ptr];
			// The last word of such a section is at ptr + len, so this test keeps it inside the
			// image. With ptr 0x40 and length 2, words 0x41 and 0x42 are summed and the length
			// word is not.
			if (len == 0 || len == 0xFFFF || ptr + len >= w.size())
				continue;
			start = ptr + 1;
		}
		// The bound on start + i matters for the fixed-size sections, whose end was not checked
		// above: they are cut off at the end of the image, not skipped.
		for (unsigned i = 0; i < len && start + i < w.size(); i++)
			sum = uint16_t(sum + w[start + i]);
	}
	return uint16_t(SUM_TARGET - sum);
}

} // namespace

// Picks the sum by MAC: the X550 family and the X540 have their own coverage, the rest use the
// image builder's.
uint16_t IxgbeVariantModel::checksum(const std::vector<uint16_t> &w, IxgbeMac mac)
{
	if (mac == IxgbeMac::x550 || mac == IxgbeMac::x550em_x || mac == IxgbeMac::x550em_a)
		return checksum_x550(w);
	if (mac != IxgbeMac::x540) {
		// The builder reports an image it cannot sum as a negative number, which becomes a
		// checksum of 0 here.
		const int32_t c = IxgbeImage::checksum(w);
		return uint16_t(c < 0 ? 0 : c);
	}
	/* The X540's: pointers 0x3-0xE but 0x4 and 0x5; a section that is
	 * empty, unset or reaches the end of the image is not summed. */
	uint16_t sum = 0;
	// Stops before word 0x3F, so unlike the X550 sum it does not take in the fixed words after the
	// checksum.
	for (unsigned i = 0; i < W_CHECKSUM && i < w.size(); i++)
		sum = uint16_t(sum + w[i]);
	for (unsigned p = 0x3; p <= 0xE && p < w.size(); p++) {
		if (p == 0x4 || p == 0x5)
			continue;
		const unsigned ptr = w[p];
		if (ptr == 0 || ptr == 0xFFFF || ptr >= w.size())
			continue;
		const unsigned len = w[ptr];
		if (len == 0 || len == 0xFFFF || ptr + len >= w.size())
			continue;
		// Counts from 1 because w[ptr] is the length itself. The test above has already kept ptr +
		// len inside the image.
		for (unsigned i = 1; i <= len; i++)
			sum = uint16_t(sum + w[ptr + i]);
	}
	return uint16_t(SUM_TARGET - sum);
}

IxgbeVariantModel::IxgbeVariantModel(RegFile &regs, uint16_t device, unsigned lan, const IxgbeImageOptions &image)
	: regs_(regs), row_(ixgbe_variant(device)), lan_(lan), options_(image),
	  module_(std::make_shared<I2cMemory>(256)), diag_(std::make_shared<I2cMemory>(256))
{
	// A row without a declare function is treated like an unknown device: row_ becomes null and
	// the constructor returns with no register declared.
	if (row_ != nullptr && row_->declare == nullptr)
		row_ = nullptr;
	if (row_ == nullptr)
		return;
	// Grows the image to the variant's size where the options ask for less; a larger request is
	// kept.
	if (row_->mac != IxgbeMac::m82598 && options_.words < row_->nvm_words)
		options_.words = row_->nvm_words;
	if (row_->mac == IxgbeMac::m82598)
		options_.sfp_first_type = 0;
	nvm_.words = IxgbeImage::build(options_).words;
	// The builder's checksum word is replaced because the covered words depend on the MAC. The
	// flash copy is taken after this, so that the shadow words and the flash start out equal.
	nvm_.words[W_CHECKSUM] = checksum(nvm_.words, row_->mac);
	nvm_.flash = nvm_.words;
	declare_common();
	row_->declare(*this);
	// The order matters: regs_.reset() puts the declared reset values in place, and reset() then
	// loads RAR 0, which the first would set back to 0.
	regs_.reset();
	reset();
}

std::array<uint8_t, 6> IxgbeVariantModel::station() const
{
	std::array<uint8_t, 6> m = options_.mac;
	// Just the last byte changes, modulo 256: a base ending in 0xFF gives 0x00 for function 1,
	// with no carry into the byte before it.
	m[5] = uint8_t(m[5] + lan_);
	return m;
}

void IxgbeVariantModel::declare_common()
{
	RegFile &r = regs_;
	r.declare(named("STATUS", m9::STATUS, RegKind::ro, lan_ << m9::STATUS_LAN_ID_SHIFT));
	r.declare(named("CTRL", m9::CTRL), nullptr, [this](RegFile &f, uint32_t, uint32_t v, uint32_t) {
		// Either reset bit runs the same reset; last_reset keeps which of them was written. Other
		// writes to CTRL have no side effect here.
		if (!(v & (m9::CTRL_RST | m9::CTRL_LNK_RST)))
			return;
		resets++;
		last_reset = v & (m9::CTRL_RST | m9::CTRL_LNK_RST);
		reset();
		// Normally the reset is over by the time the write returns, with the reset and
		// master-disable bits clear. With the knob set they stay, so a driver polling for
		// completion does not see it.
		if (!knobs.reset_stuck)
			f.set(m9::CTRL, v & ~(m9::CTRL_RST | m9::CTRL_LNK_RST | m9::CTRL_GIO_DIS));
	});
	r.declare(named("CTRL_EXT", m9::CTRL_EXT));
	r.declare(named("LEDCTL", m9::LEDCTL, RegKind::rw, 0x0F0F040F));
	r.declare(named("RXPBSIZE", m9::RXPBSIZE0, RegKind::rw, 512u << 10, 8));
	r.declare(named("TXPBSIZE", m9::TXPBSIZE0, RegKind::rw, 40u << 10, 8));
	r.declare(named("FWSM", m9::FWSM, RegKind::ro, 0));
	r.declare(named("FACTPS", m9::FACTPS, RegKind::ro, 0));
	r.declare(named("LINKS", m9::LINKS, RegKind::ro, m9::LINKS_UP | m9::LINKS_KX_AN_COMP | x82598::LINKS_SPEED_10G));
	// 32 registers of 4 bytes, which are 16 low/high address pairs; reset() clears the same 16 * 8
	// bytes.
	r.declare(named("RAL", m9::RAL0, RegKind::rw, 0, 32, 4));
	r.declare(named("MTA", m9::MTA0, RegKind::rw, 0, 128));
	r.declare(named("VFTA", m9::VFTA0, RegKind::rw, 0, 128));
	declare_word_read(r, m9::EERD, "EERD", {m9::EERD_ADDR_SHIFT, 0x3FFF, m9::EERD_DONE, m9::EERD_START,
						 m9::EERD_DATA_SHIFT}, nvm_.words);
	nvm_.declare_write_port(r, m9::EEWR, "EEWR", {m9::EERD_ADDR_SHIFT, 0x3FFF, m9::EERD_DONE, m9::EERD_START,
						      m9::EERD_DATA_SHIFT});
	// The write port reads as done before its first use, so a driver that waits for done ahead of
	// a write does not hang. The value takes effect with regs_.reset() in the constructor.
	r.set_reset(m9::EEWR, m9::EERD_DONE);
	mdio_.declare(r);
}

/* A function reset: AUTOC, the receive addresses and filters back to
 * their reset values, RAR 0 loaded with the station address. */
void IxgbeVariantModel::reset()
{
	RegFile &r = regs_;
	// Registers outside this list and the receive addresses keep what the driver wrote, the
	// packet-buffer sizes among them.
	static constexpr uint32_t reset_by_ctrl[] = {m9::AUTOC, m9::FCTRL, m9::MCSTCTRL, m9::RXCTRL, m9::HLREG0,
						     m9::RMCS};
	for (uint32_t off : reset_by_ctrl)
		r.reset_range(off, off + 4);
	r.reset_range(m9::RAL0, m9::RAL0 + 16 * 8);
	const std::array<uint8_t, 6> m = station();
	// The first address byte goes in the lowest bits: 01 02 03 04 05 06 gives 0x04030201 here and
	// 0x0605 plus the valid bit in the high register.
	r.set(m9::RAL0, uint32_t(m[0]) | uint32_t(m[1]) << 8 | uint32_t(m[2]) << 16 | uint32_t(m[3]) << 24);
	r.set(m9::RAL0 + 4, uint32_t(m[4]) | uint32_t(m[5]) << 8 | m9::RAH_AV);
}

/* The nl PHY's bridge: a read command at 0xC30A reads the module byte into
 * 0xC30B's high byte and shows the status at 0xC30C. */
void IxgbeVariantModel::declare_nl_bridge()
{
	using namespace x82598;
	Clause45Phy &phy = mdio_.phy(0);
	phy.set_id(NL_PHY_ID);
	phy.regs[{1, NL_LINK}] = 1;
	phy.regs[{1, NL_LANES}] = 0;
	mdio_.on_write = [this](unsigned addr, unsigned dev, unsigned reg, uint16_t v) {
		// Other MDIO writes pass without effect on the bridge, as does a write to the address
		// register without the read flag.
		if (addr != 0 || dev != 1 || reg != NL_I2C_ADDR || !(v & NL_I2C_READ))
			return;
		Clause45Phy &p = mdio_.phy(0);
		/* The read flag is the low bit of the device address byte. */
		const uint8_t dev_addr = uint8_t((v >> 8) & 0xFE), offset = uint8_t(v);
		// A command of 0xA114 drops the flag bit to give device 0xA0 and offset 0x14, so it reads
		// byte 0x14 of module_. Another device address, or an offset past the memory, reads as
		// 0xFF.
		std::shared_ptr<I2cMemory> mem = dev_addr == 0xA0 ? module_ : dev_addr == 0xA2 ? diag_ : nullptr;
		const uint16_t byte = mem != nullptr && offset < mem->mem.size() ? mem->mem[offset] : 0xFF;
		p.regs[{1, NL_I2C_DATA}] = uint16_t(byte << 8);
		// The status comes from the knob whatever was read, so a test can show a failed transfer
		// even though the data register was filled.
		p.regs[{1, NL_I2C_STAT}] = knobs.bridge_status;
	};
}

/* The driver semaphore and the sync word locked by its own bit 31. */
void IxgbeVariantModel::declare_regsmp(uint32_t sem, uint32_t sync, uint32_t fw_status)
{
	RegFile &r = regs_;
	// The semaphore's bit 0 is set by the read itself: the reader that sees 0 has taken it.
	r.declare(named("SW_SEMAPHORE", sem, RegKind::sor, 0, 1, 4, 0x1));
	/* The sync word: a read that finds bit 31 clear takes it. */
	r.declare(named("SWFW_SYNC", sync),
		  [this](RegFile &, uint32_t, uint32_t) {
			  // The returned value is the one from before the lock bit is set, so the first reader
			  // sees bit 31 clear and owns the word. Later readers see it set until a write stores
			  // a value without it. The firmware's bits are added here and stripped on the write,
			  // so writing back what was read does not claim them for the driver.
			  const uint32_t v = sync_ | fw_bits_;
			  sync_ |= x540::SWFW_REGSMP;
			  return v;
		  },
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t) { sync_ = v & ~fw_bits_; });
	r.declare(named("FW_STATUS", fw_status, RegKind::ro, 0));
}

void ixgbe_declare_82598(IxgbeVariantModel &m)
{
	using namespace x82598;
	RegFile &r = m.regs();
	/* The 82598's own reset values: CX4 in link mode 1 (10 Gb/s, medium
	 * CX4), the others KX4 negotiation with 1 Gb/s (mode 6, both speeds). */
	const uint32_t autoc = m.row().media == IxgbeMedia::cx4
				       ? (1u << m9::AUTOC_LMS_SHIFT) | (2u << AUTOC_10G_PMA_SHIFT)
				       : (6u << m9::AUTOC_LMS_SHIFT) | m9::AUTOC_KX | m9::AUTOC_KX4;
	r.declare(named("AUTOC", m9::AUTOC, RegKind::rw, autoc));
	r.declare(named("EEC", m9::EEC, RegKind::ro, m9::EEC_PRES | ixgbe_nvm_size_code(m.eeprom().size()) << m9::EEC_SIZE_SHIFT));
	r.declare(named("SWSM", m9::SWSM, RegKind::sor, 0, 1, 4, m9::SWSM_SMBI));
	r.declare(named("SW_FW_SYNC", m9::SW_FW_SYNC), [&m](RegFile &, uint32_t, uint32_t v) { return v | m.fw_bits_; },
		  [&m](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  // The firmware's bits are dropped from what the driver stores and added again on
			  // each read, so the driver can neither take nor release them.
			  m.sync_ = v & m9::SW_FW_SYNC_MASK & ~m.fw_bits_;
			  f.set(off, m.sync_);
		  });
	r.declare(named("ATLASCTL", ATLASCTL), nullptr, [&m](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
		// Bits 15:8 name the analog register. Writing 0x2477 stores 0x77 in analog[0x24]; writing
		// the read flag with 0x2400 then puts 0x77 in the low byte for the next read. Both kinds
		// of command are logged.
		m.analog_writes.push_back(v);
		const uint8_t reg = uint8_t(v >> 8);
		if (v & ATLASCTL_READ)
			f.set(off, (v & ~0xFFu) | m.analog[reg]);
		else
			m.analog[reg] = uint8_t(v);
	});
	r.declare(named("FCTRL", m9::FCTRL));
	r.declare(named("RMCS", m9::RMCS));
	r.declare(named("FCRTL", FCRTL0, RegKind::rw, 0, 8, FC_STRIDE));
	r.declare(named("FCRTH", FCRTH0, RegKind::rw, 0, 8, FC_STRIDE));
	r.declare(named("VLAN_QUEUE_INDEX", VLAN_QUEUE_INDEX0, RegKind::rw, 0, 4 * 128));
	r.declare(named("PCIE_CONTROL", PCIE_CONTROL, RegKind::rw, PCIE_CONTROL_RESEND));
	r.declare(named("HW_ECC_CTRL", HW_ECC_CTRL, RegKind::rw, 0xFFFFFFFF));
	r.declare(named("DCA_RXCTRL", DCA_RXCTRL0, RegKind::rw, DCA_RXCTRL_RO, 16));
	r.declare(named("DCA_TXCTRL", DCA_TXCTRL0, RegKind::rw, DCA_TXCTRL_WRO, 16));
	// The PHY kind of the row decides what answers at MDIO address 0; a row of neither kind gets
	// no PHY set up here.
	if (m.row().phy == IxgbePhyKind::nl)
		m.declare_nl_bridge();
	if (m.row().phy == IxgbePhyKind::tn) {
		Clause45Phy &phy = m.mdio().phy(0);
		phy.set_id(TN_PHY_ID);
		phy.regs[{1, 4}] = 0x0011;
		phy.regs[{1, 0xB}] = 0x0024;
	}
}

void ixgbe_declare_x540(IxgbeVariantModel &m)
{
	using namespace x540;
	RegFile &r = m.regs();
	const uint32_t eec_fixed = m9::EEC_PRES | ixgbe_nvm_size_code(m.eeprom().size()) << m9::EEC_SIZE_SHIFT;
	r.declare(named("EEC", m9::EEC, RegKind::rw, eec_fixed),
		  [&m](RegFile &, uint32_t, uint32_t v) {
			  // The flags are worked out on each read and are not stored, so a knob changed by a
			  // test shows at once.
			  if (m.knobs.second_section)
				  v |= EEC_SEC1VAL;
			  if (m.fludone_never_)
				  return v;
			  // Each read uses up one step: with fludone_reads at 3, three reads after an update
			  // request lack the done flag and the fourth has it.
			  if (m.fludone_left_ > 0) {
				  m.fludone_left_--;
				  return v;
			  }
			  return v | EEC_FLUDONE;
		  },
		  [&m, eec_fixed](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  if (v & EEC_FLUP) {
				  m.flash_requests++;
				  // The shadow words reach the flash as soon as the update is requested; the knobs
				  // delay just the done flag. A negative knob means that done is not reported.
				  m.nvm_.commit();
				  m.fludone_never_ = m.knobs.fludone_reads < 0;
				  m.fludone_left_ = m.knobs.fludone_reads < 0 ? 0 : unsigned(m.knobs.fludone_reads);
			  }
			  // Stores the fixed bits whatever was written, so the request bit clears itself and
			  // the size field cannot be changed.
			  f.set(off, eec_fixed);
		  });
	m.declare_regsmp(SW_SEMAPHORE, SWFW_SYNC, FW_STATUS);
	r.declare(named("MAC_FORCE_LINK", MAC_FORCE_LINK));
	r.declare(named("AUTOC", m9::AUTOC));
	Clause45Phy &phy = m.mdio().phy(0);
	phy.set_id(PHY_ID);
	phy.regs[{1, 4}] = 0x0011;
	phy.regs[{1, 0xB}] = 0x0024;
}

namespace {

// Reads four bytes, most significant first. There is no bounds check: the caller must have made
// sure that c holds at least at + 4 bytes.
uint32_t be32(const std::vector<uint8_t> &c, size_t at)
{
	return uint32_t(c[at]) << 24 | uint32_t(c[at + 1]) << 16 | uint32_t(c[at + 2]) << 8 | c[at + 3];
}

} // namespace

/* The firmware's commands of the shadow RAM, the sideband, the PHY token
 * and receive disable. */
void IxgbeVariantModel::declare_x550_hostif()
{
	using namespace x550;
	using Bytes = std::vector<uint8_t>;
	hostif_.on_long(CMD_SR_READ, [this](const Bytes &c, Bytes &resp) {
		if (c.size() < 10)
			return IxgbeHostIfResponder::status_unknown;
		sr_reads++;
		// The command counts in bytes and the image in 16-bit words: address 400 with length 4
		// reads words 200 and 201.
		const uint32_t word = be32(c, 4) / 2, count = (uint32_t(c[8]) << 8 | c[9]) / 2;
		/* The words start at the window's fourth word: two words of padding. */
		resp.assign(8, 0);
		for (uint32_t i = 0; i < count; i++) {
			// Words past the end of the image read as 0xFFFF and the command still succeeds. The
			// data goes out low byte first, unlike the big-endian address.
			const uint16_t v = word + i < nvm_.words.size() ? nvm_.words[word + i] : 0xFFFF;
			resp.push_back(uint8_t(v));
			resp.push_back(uint8_t(v >> 8));
		}
		return IxgbeHostIfResponder::status_ok;
	});
	hostif_.on_long(CMD_SR_WRITE, [this](const Bytes &c, Bytes &) {
		if (c.size() < 14)
			return IxgbeHostIfResponder::status_unknown;
		sr_writes++;
		const uint32_t word = be32(c, 4) / 2;
		// A write outside the image is dropped but still answered with success. What is written
		// stays in the shadow words until the dump command commits it to the flash.
		if (word < nvm_.words.size())
			nvm_.words[word] = uint16_t(c[12] | c[13] << 8);
		return IxgbeHostIfResponder::status_ok;
	});
	hostif_.on_long(CMD_SR_DUMP, [this](const Bytes &, Bytes &) {
		nvm_.commit();
		return IxgbeHostIfResponder::status_ok;
	});
	hostif_.on(CMD_SB, [this](const Bytes &c, Bytes &resp) {
		if (c.size() < 14)
			return IxgbeHostIfResponder::status_unknown;
		sb_accesses++;
		const uint32_t addr = uint32_t(c[6]) << 8 | c[7];
		// A nonzero byte 5 makes it a write. Either way the reply carries the value now stored,
		// most significant byte first.
		if (c[5])
			sideband[addr] = be32(c, 10);
		const uint32_t v = sideband[addr];
		resp = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
		return IxgbeHostIfResponder::status_ok;
	});
	hostif_.on(CMD_TOKEN, [this](const Bytes &c, Bytes &) {
		if (c.size() < 6)
			return IxgbeHostIfResponder::status_unknown;
		uint8_t status = TOKEN_GRANTED;
		// A nonzero byte 5 gives the token back, and that is granted without looking at the retry
		// knobs.
		if (c[5]) {
			token_held = false;
		} else {
			token_requests++;
			// With token_retries at 2, the first two requests are told to retry and the third is
			// granted; a negative knob refuses without end. A forced token_answer replaces the
			// grant and leaves token_held as it was.
			if (knobs.token_retries < 0 || token_retried_ < knobs.token_retries) {
				token_retried_++;
				status = TOKEN_RETRY;
			} else if (knobs.token_answer >= 0) {
				status = uint8_t(knobs.token_answer);
			} else {
				token_held = true;
			}
		}
		return status;
	});
	hostif_.on(CMD_DISABLE_RX, [this](const Bytes &, Bytes &) {
		rx_disables++;
		// Clears bit 0 of RXCTRL, so a driver that reads the register back finds the receiver off.
		regs_.set(RXCTRL, regs_.get(RXCTRL) & ~1u);
		return IxgbeHostIfResponder::status_ok;
	});
	hostif_.declare(regs_);
}

/* 0x11144/0x11148: a request completes on the read of 0x11144 that finds
 * its busy count run out. */
void IxgbeVariantModel::declare_register_sideband()
{
	using namespace x550;
	RegFile &r = regs_;
	r.declare(named("SB_DATA", SB_DATA), nullptr, [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
		f.set(off, v);
		// Data written while a request is pending turns that request into a write. A driver
		// therefore writes SB_CTRL before SB_DATA; data written earlier leaves the request a read.
		if (sb_pending_)
			sb_data_written_ = true;
	});
	r.declare(named("SB_CTRL", SB_CTRL),
		  [this](RegFile &f, uint32_t off, uint32_t v) {
			  if (!sb_pending_)
				  return v;
			  // With sb_busy_reads at 2, two reads show busy and the third completes the request;
			  // a negative knob keeps it busy.
			  if (knobs.sb_busy_reads < 0 || sb_busy_left_ > 0) {
				  sb_busy_left_--;
				  return v | SB_BUSY;
			  }
			  sb_pending_ = false;
			  sb_accesses++;
			  // The address is the control word without its flag bits, so the busy and error bits
			  // do not lead to a different entry.
			  const uint32_t key = v & ~(SB_BUSY | SB_ERROR);
			  if (sb_data_written_)
				  sideband[key] = f.get(SB_DATA);
			  else
				  f.set(SB_DATA, sideband[key]);
			  v = (v & ~SB_BUSY) | (knobs.sb_error ? SB_ERROR : 0);
			  // The finished word is stored because later reads return it early, with the error
			  // flag still in it.
			  f.set(off, v);
			  return v;
		  },
		  [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  // A new request drops the old error flag and starts as a read, with a fresh busy
			  // count.
			  f.set(off, v & ~(SB_BUSY | SB_ERROR));
			  sb_pending_ = true;
			  sb_data_written_ = false;
			  sb_busy_left_ = knobs.sb_busy_reads;
		  });
}

bool IxgbePortExpander::write(uint8_t byte)
{
	// The byte is stored before the hook runs, because the hook looks at the expander's new
	// contents.
	const bool ack = I2cMemory::write(byte);
	if (on_write)
		on_write();
	return ack;
}

IxgbeRetimer::IxgbeRetimer()
{
	using namespace x550;
	dev->regs[RETIMER_ID_MSB] = 1;
	dev->regs[RETIMER_EFUSE] = 1;
	expander->mem[PE_OUTPUT] = PE_RESET_LINE;
	// The hook captures this, so the retimer must stay at one address while its expander is in
	// use; it is held by shared_ptr.
	expander->on_write = [this] {
		const bool low = !(expander->mem[PE_OUTPUT] & PE_RESET_LINE);
		// The retimer restarts on the rising edge: the line must have been low at an earlier write
		// and be high now. Writes that leave the level alone do not count as resets.
		if (line_low_ && !low) {
			resets++;
			dev->regs[RETIMER_SCRATCH] = 0;
			dev->regs[RETIMER_ID_MSB] = 1;
			dev->regs[RETIMER_EFUSE] = 1;
		}
		line_low_ = low;
	};
}

void IxgbeVariantModel::share_retimer(std::shared_ptr<IxgbeRetimer> r)
{
	// Without a pin bus there is nothing to attach to, and the retimer passed in is not kept.
	if (!i2c_)
		return;
	retimer_ = std::move(r);
	i2c_->attach(x550::RETIMER_ADDR, retimer_->dev);
	i2c_->attach(x550::PORT_EXPANDER_ADDR, retimer_->expander);
}

void IxgbeVariantModel::declare_retimer_bus()
{
	/* The embedded MACs' pin register: clock and data in, out and their
	 * output enables, bit-bang enable. */
	using namespace x550;
	const I2cPins pins = {I2C_CLK_IN, I2C_CLK_OUT, I2C_DATA_IN, I2C_DATA_OUT, I2C_DATA_OE_N, I2C_BB_EN, I2C_CLK_OE_N};
	i2c_ = std::make_unique<I2cBus>(pins);
	i2c_->declare(regs_, x550::I2CCTL, "I2CCTL");
	// The bus has to exist by now, or share_retimer would return without attaching anything. One
	// retimer can be handed to several models, which then see the same registers and reset line.
	share_retimer(std::make_shared<IxgbeRetimer>());
}

/* The firmware PHY's activities: a reply of status 1 with four data words,
 * or status 2 (not done) while `knobs.fw_phy_busy` lasts. */
void IxgbeVariantModel::declare_fw_phy()
{
	using namespace x550;
	using Bytes = std::vector<uint8_t>;
	hostif_.on(CMD_PHY_ACTIVITY, [this](const Bytes &c, Bytes &resp) {
		if (c.size() < 24)
			return IxgbeHostIfResponder::status_unknown;
		// The activity number is low byte first, while the data words from byte 8 on are
		// big-endian.
		const uint16_t act = uint16_t(c[6] | c[7] << 8);
		// Logged ahead of the busy check, so attempts answered with not done appear in the list
		// too.
		fw_phy.activities.push_back(act);
		if (knobs.fw_phy_busy < 0 || fw_phy_busy_seen_ < knobs.fw_phy_busy) {
			fw_phy_busy_seen_++;
			return uint8_t(2);
		}
		uint32_t w[4] = {};
		switch (act) {
		case ACT_SETUP_LINK:
			fw_phy.setup_word = be32(c, 8);
			w[0] = fw_phy.down_for_temp ? SETUP_LINK_DOWN_FOR_TEMP : 0;
			break;
		case ACT_GET_LINK_INFO:
			w[0] = fw_phy.link_info;
			break;
		case ACT_FORCE_LINK_DOWN:
			fw_phy.force_down_word = be32(c, 8);
			break;
		case ACT_GET_PHY_INFO:
			// The id is split over two words: its upper half shares word 0 with the speeds, and
			// bits 15:4 share word 1 with the revision. An id of 0x12345670 with revision 2 gives
			// 0x5672 in word 1.
			w[0] = (fw_phy.id & 0xFFFF0000) | fw_phy.speeds;
			w[1] = (fw_phy.id & 0xFFF0) | fw_phy.revision;
			break;
		// An unknown activity is still answered with success, and with four zero words.
		default:
			break;
		}
		resp.clear();
		for (uint32_t v : w)
			for (int sh = 24; sh >= 0; sh -= 8)
				resp.push_back(uint8_t(v >> sh));
		return IxgbeHostIfResponder::status_ok;
	});
}

void ixgbe_declare_x550(IxgbeVariantModel &m)
{
	using namespace x550;
	RegFile &r = m.regs();
	const bool a = m.row().mac == IxgbeMac::x550em_a;
	const uint32_t eec = m9::EEC_PRES | ixgbe_nvm_size_code(m.eeprom().size()) << m9::EEC_SIZE_SHIFT;
	r.declare(named("EEC", EEC, RegKind::ro, eec));
	// The X550EM_a shows the same EEC value at a second offset and has its semaphore registers at
	// its own places; the others use the X540's.
	if (a) {
		r.declare(named("EEC_A", A_EEC, RegKind::ro, eec));
		m.declare_regsmp(A_SW_SEMAPHORE, A_SWFW_SYNC, A_FW_STATUS);
	} else {
		m.declare_regsmp(x540::SW_SEMAPHORE, x540::SWFW_SYNC, x540::FW_STATUS);
	}
	r.declare(named("ESDP", m9::ESDP));
	r.declare(named("AUTOC", m9::AUTOC));
	r.declare(named("RXCTRL", RXCTRL));
	r.declare(named("TX_SWITCH_CTL", TX_SWITCH_CTL));
	r.declare(named("NW_MNG_IF_SEL", NW_MNG_IF_SEL, RegKind::ro, 0));
	r.declare(named("FUSES0", FUSES0, RegKind::ro, 0));
	r.declare(named("HLREG0", m9::HLREG0));
	if (m.row().phy == IxgbePhyKind::internal) {
		Clause45Phy &phy = m.mdio().phy(0);
		phy.set_id(X550_PHY_ID);
		phy.regs[{1, 4}] = 0x0011;
		phy.regs[{1, 0xB}] = 0x0024;
	}
	// The PHY activities are one more command on the host interface that declare_x550_hostif puts
	// into the register file.
	if (m.row().mac == IxgbeMac::x550em_a)
		m.declare_fw_phy();
	m.declare_x550_hostif();
	// Where the row does not use the register pair, the sideband is reached through the
	// host-interface command instead. Both paths share one store and one access count.
	if (m.row().sideband == IxgbeSideband::regs)
		m.declare_register_sideband();
	if (m.row().mac == IxgbeMac::x550em_x && m.row().media == IxgbeMedia::sfp)
		m.declare_retimer_bus();
}

} // namespace ovx::model
