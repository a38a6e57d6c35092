/* The 82598 and X540 variants on a register file (ixgbe_variant_model.h). */
#include "ixgbe_variant_model.h"

#include "ixgbe_model_regs.h"

namespace ovx::model {

namespace m9 = x82599;

namespace {

constexpr uint16_t SUM_TARGET = 0xBABA;
constexpr unsigned W_CHECKSUM = 0x3F;

} // namespace

uint16_t IxgbeVariantModel::checksum(const std::vector<uint16_t> &w, IxgbeMac mac)
{
	if (mac != IxgbeMac::x540) {
		const int32_t c = IxgbeImage::checksum(w);
		return uint16_t(c < 0 ? 0 : c);
	}
	/* The X540's: pointers 0x3-0xE but 0x4 and 0x5; a section that is
	 * empty, unset or reaches the end of the image is not summed. */
	uint16_t sum = 0;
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
		for (unsigned i = 1; i <= len; i++)
			sum = uint16_t(sum + w[ptr + i]);
	}
	return uint16_t(SUM_TARGET - sum);
}

IxgbeVariantModel::IxgbeVariantModel(RegFile &regs, uint16_t device, unsigned lan, const IxgbeImageOptions &image)
	: regs_(regs), row_(ixgbe_variant(device)), lan_(lan), options_(image),
	  module_(std::make_shared<I2cMemory>(256)), diag_(std::make_shared<I2cMemory>(256))
{
	if (row_ != nullptr && row_->declare == nullptr)
		row_ = nullptr;
	if (row_ == nullptr)
		return;
	if (row_->mac == IxgbeMac::x540 && options_.words < row_->nvm_words)
		options_.words = row_->nvm_words;
	if (row_->mac == IxgbeMac::m82598)
		options_.sfp_first_type = 0;
	nvm_.words = IxgbeImage::build(options_).words;
	nvm_.words[W_CHECKSUM] = checksum(nvm_.words, row_->mac);
	nvm_.flash = nvm_.words;
	declare_common();
	row_->declare(*this);
	regs_.reset();
	reset();
}

std::array<uint8_t, 6> IxgbeVariantModel::station() const
{
	std::array<uint8_t, 6> m = options_.mac;
	m[5] = uint8_t(m[5] + lan_);
	return m;
}

void IxgbeVariantModel::declare_common()
{
	RegFile &r = regs_;
	r.declare(named("STATUS", m9::STATUS, RegKind::ro, lan_ << m9::STATUS_LAN_ID_SHIFT));
	r.declare(named("CTRL", m9::CTRL), nullptr, [this](RegFile &f, uint32_t, uint32_t v, uint32_t) {
		if (!(v & (m9::CTRL_RST | m9::CTRL_LNK_RST)))
			return;
		resets++;
		reset();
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
	r.declare(named("RAL", m9::RAL0, RegKind::rw, 0, 32, 4));
	r.declare(named("MTA", m9::MTA0, RegKind::rw, 0, 128));
	r.declare(named("VFTA", m9::VFTA0, RegKind::rw, 0, 128));
	declare_word_read(r, m9::EERD, "EERD", {m9::EERD_ADDR_SHIFT, 0x3FFF, m9::EERD_DONE, m9::EERD_START,
						 m9::EERD_DATA_SHIFT}, nvm_.words);
	nvm_.declare_write_port(r, m9::EEWR, "EEWR", {m9::EERD_ADDR_SHIFT, 0x3FFF, m9::EERD_DONE, m9::EERD_START,
						      m9::EERD_DATA_SHIFT});
	r.set_reset(m9::EEWR, m9::EERD_DONE);
	mdio_.declare(r);
}

/* A function reset: AUTOC, the receive addresses and filters back to
 * their reset values, RAR 0 loaded with the station address. */
void IxgbeVariantModel::reset()
{
	RegFile &r = regs_;
	static constexpr uint32_t reset_by_ctrl[] = {m9::AUTOC, m9::FCTRL, m9::MCSTCTRL, m9::RXCTRL, m9::HLREG0,
						     m9::RMCS};
	for (uint32_t off : reset_by_ctrl)
		r.reset_range(off, off + 4);
	r.reset_range(m9::RAL0, m9::RAL0 + 16 * 8);
	const std::array<uint8_t, 6> m = station();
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
		if (addr != 0 || dev != 1 || reg != NL_I2C_ADDR || !(v & NL_I2C_READ))
			return;
		Clause45Phy &p = mdio_.phy(0);
		/* The read flag is the low bit of the device address byte. */
		const uint8_t dev_addr = uint8_t((v >> 8) & 0xFE), offset = uint8_t(v);
		std::shared_ptr<I2cMemory> mem = dev_addr == 0xA0 ? module_ : dev_addr == 0xA2 ? diag_ : nullptr;
		const uint16_t byte = mem != nullptr && offset < mem->mem.size() ? mem->mem[offset] : 0xFF;
		p.regs[{1, NL_I2C_DATA}] = uint16_t(byte << 8);
		p.regs[{1, NL_I2C_STAT}] = knobs.bridge_status;
	};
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
			  m.sync_ = v & m9::SW_FW_SYNC_MASK & ~m.fw_bits_;
			  f.set(off, m.sync_);
		  });
	r.declare(named("ATLASCTL", ATLASCTL), nullptr, [&m](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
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
			  if (m.knobs.second_section)
				  v |= EEC_SEC1VAL;
			  if (m.fludone_never_)
				  return v;
			  if (m.fludone_left_ > 0) {
				  m.fludone_left_--;
				  return v;
			  }
			  return v | EEC_FLUDONE;
		  },
		  [&m, eec_fixed](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  if (v & EEC_FLUP) {
				  m.flash_requests++;
				  m.nvm_.commit();
				  m.fludone_never_ = m.knobs.fludone_reads < 0;
				  m.fludone_left_ = m.knobs.fludone_reads < 0 ? 0 : unsigned(m.knobs.fludone_reads);
			  }
			  f.set(off, eec_fixed);
		  });
	r.declare(named("SW_SEMAPHORE", SW_SEMAPHORE, RegKind::sor, 0, 1, 4, 0x1));
	/* The sync word: a read that finds bit 31 clear takes it. */
	r.declare(named("SWFW_SYNC", SWFW_SYNC),
		  [&m](RegFile &, uint32_t, uint32_t) {
			  const uint32_t v = m.sync_ | m.fw_bits_;
			  m.sync_ |= SWFW_REGSMP;
			  return v;
		  },
		  [&m](RegFile &, uint32_t, uint32_t v, uint32_t) { m.sync_ = v & ~m.fw_bits_; });
	r.declare(named("FW_STATUS", FW_STATUS, RegKind::ro, 0));
	r.declare(named("MAC_FORCE_LINK", MAC_FORCE_LINK));
	r.declare(named("AUTOC", m9::AUTOC));
	Clause45Phy &phy = m.mdio().phy(0);
	phy.set_id(PHY_ID);
	phy.regs[{1, 4}] = 0x0011;
	phy.regs[{1, 0xB}] = 0x0024;
}

} // namespace ovx::model
