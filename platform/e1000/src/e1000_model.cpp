/* Models of the 82540EM, 82574L and i350 (e1000_model.h). */
#include "e1000_model.h"

#include <stdio.h>

#include "e1000_variants.h"
#include "model_clock.h"

namespace ovx::model {

namespace {

/* The model's reading of the controllers' registers. */
constexpr uint32_t R_CTRL = 0x0000, R_STATUS = 0x0008, R_EECD = 0x0010, R_EERD = 0x0014,
		   R_CTRL_EXT = 0x0018, R_MDIC = 0x0020, R_ICR = 0x00c0, R_ICS = 0x00c8, R_IMS = 0x00d0,
		   R_IMC = 0x00d8, R_RAL0 = 0x5400, R_RAH0 = 0x5404, R_MTA = 0x5200, R_MANC = 0x5820,
		   R_SWSM = 0x5b50, R_FWSM = 0x5b54, R_SW_FW_SYNC = 0x5b5c, R_STATS = 0x4000,
		   R_NVM_MNG_CTRL = 0x1010;
constexpr uint32_t CTRL_GIO_MASTER_DISABLE = 1u << 2, CTRL_RST = 1u << 26, CTRL_PHY_RST = 1u << 31;
constexpr uint32_t STATUS_FD = 1u << 0, STATUS_LU = 1u << 1, STATUS_SPEED_100 = 1u << 6,
		   STATUS_SPEED_1000 = 1u << 7, STATUS_GIO_MASTER_ENABLE = 1u << 19;
constexpr uint32_t EECD_SK = 1u << 0, EECD_CS = 1u << 1, EECD_DI = 1u << 2, EECD_DO = 1u << 3,
		   EECD_REQ = 1u << 6, EECD_GNT = 1u << 7, EECD_PRES = 1u << 8, EECD_AUTO_RD = 1u << 9;
constexpr uint32_t EECD_SIZE_EX_SHIFT = 11;
constexpr uint32_t EECD_DRIVER_BITS = EECD_SK | EECD_CS | EECD_DI | EECD_REQ;
constexpr uint32_t MDIC_OP_WRITE = 1u << 26, MDIC_OP_READ = 2u << 26, MDIC_READY = 1u << 28,
		   MDIC_ERROR = 1u << 30;
constexpr uint32_t ICR_LSC = 1u << 2;
constexpr unsigned PHY_ADDR = 1;

/* IEEE clause 22 */
constexpr unsigned P_CTRL = 0, P_STATUS = 1, P_ID1 = 2, P_ID2 = 3, P_ADV = 4, P_LPA = 5, P_GCTRL = 9,
		   P_GSTAT = 10, P_SSTAT = 17;
constexpr uint16_t BMCR_RESET = 0x8000, BMCR_SPEED100 = 0x2000, BMCR_ANENABLE = 0x1000,
		   BMCR_ANRESTART = 0x0200, BMCR_FULLDPLX = 0x0100, BMCR_SPEED1000 = 0x0040;
constexpr uint16_t BMSR_BASE = 0x7949, BMSR_ANEGCOMPLETE = 0x0020, BMSR_LSTATUS = 0x0004;

uint16_t nvm_word(const std::array<uint8_t, 6> &mac, unsigned i)
{
	return uint16_t(mac[2 * i] | mac[2 * i + 1] << 8);
}

} // namespace

unsigned E1000Nvm::section(E1000Variant v, unsigned fn)
{
	return v == E1000Variant::i350 && fn != 0 ? 0x40 + 0x40 * fn : 0;
}

E1000Nvm E1000Nvm::build(E1000Variant v, const std::array<uint8_t, 6> &mac, unsigned functions)
{
	E1000Nvm n;
	n.words.assign(v == E1000Variant::i82540em ? 64
		       : v == E1000Variant::i210   ? 0x1000
		       : v == E1000Variant::i82576 ? 0x100
						   : 0x200,
		       0xffff);
	for (unsigned f = 0; f < functions; f++) {
		const unsigned base = section(v, f);
		std::array<uint8_t, 6> m = mac;
		m[5] = uint8_t(m[5] + f);
		for (unsigned i = 0; i < 0x40; i++)
			n.words[base + i] = 0;
		for (unsigned i = 0; i < 3; i++)
			n.words[base + i] = nvm_word(m, i);
		n.words[base + 0x04] = 0xffff; /* LED settings: the default */
		n.words[base + 0x05] = 0x2050; /* version 2.5 */
		n.words[base + 0x08] = 0x1234; /* PBA 123456-078 */
		n.words[base + 0x09] = 0x5678;
		n.words[base + 0x0f] = 0x3000; /* pause: symmetric and asymmetric */
		n.fix_checksum(base);
	}
	return n;
}

void E1000Nvm::fix_checksum(unsigned base)
{
	uint16_t sum = 0;
	for (unsigned i = 0; i < 0x3f; i++)
		sum = uint16_t(sum + words[base + i]);
	words[base + 0x3f] = uint16_t(0xbaba - sum);
}

/* PHY */

E1000Phy::E1000Phy(E1000Card &card, uint32_t id) : card_(card), id_(id)
{
	reset();
	regs_[P_ADV] = 0x01e1;
	regs_[P_GCTRL] = 0x0300;
}

E1000Phy::~E1000Phy()
{
	VirtualClock *clock = VirtualClock::current();
	if (timer_ != 0 && clock != nullptr)
		clock->cancel(timer_);
}

void E1000Phy::reset()
{
	/* A reset keeps the advertisement and restarts negotiation. */
	const uint16_t adv = regs_[P_ADV], gig = regs_[P_GCTRL];
	regs_.fill(0);
	regs_[P_CTRL] = BMCR_ANENABLE | BMCR_FULLDPLX | BMCR_SPEED1000;
	regs_[P_ID1] = uint16_t(id_ >> 16);
	regs_[P_ID2] = uint16_t(id_);
	regs_[P_ADV] = adv != 0 ? adv : 0x01e1;
	regs_[P_GCTRL] = gig;
	restart_autoneg();
}

void E1000Phy::restart_autoneg()
{
	restarts++;
	if (link_) {
		link_ = false;
		latched_down_ = true;
		for (unsigned i = 0; i < card_.ports(); i++)
			if (&card_.port(i).phy() == this)
				card_.port(i).link_changed();
	}
	regs_[P_LPA] = 0;
	regs_[P_GSTAT] = 0;
	VirtualClock *clock = VirtualClock::current();
	if (timer_ != 0 && clock != nullptr)
		clock->cancel(timer_);
	timer_ = 0;
	if (!(regs_[P_CTRL] & BMCR_ANENABLE)) {
		/* Forced: the partner follows at once. */
		speed_ = (regs_[P_CTRL] & BMCR_SPEED1000) ? 1000 : (regs_[P_CTRL] & BMCR_SPEED100) ? 100 : 10;
		full_ = regs_[P_CTRL] & BMCR_FULLDPLX;
		link_ = true;
	} else if (clock != nullptr) {
		timer_ = clock->after(autoneg_us, [this] {
			timer_ = 0;
			complete_autoneg();
		});
		return;
	} else {
		complete_autoneg();
		return;
	}
	for (unsigned i = 0; i < card_.ports(); i++)
		if (&card_.port(i).phy() == this)
			card_.port(i).link_changed();
}

void E1000Phy::complete_autoneg()
{
	const uint16_t adv = regs_[P_ADV], gig = regs_[P_GCTRL];
	const uint16_t common = adv & partner_adv;
	link_ = true;
	if ((gig & 0x0200) && (partner_gig & 0x0800)) {
		speed_ = 1000, full_ = true;
	} else if ((gig & 0x0100) && (partner_gig & 0x0400)) {
		speed_ = 1000, full_ = false;
	} else if (common & 0x0100) {
		speed_ = 100, full_ = true;
	} else if (common & 0x0080) {
		speed_ = 100, full_ = false;
	} else if (common & 0x0040) {
		speed_ = 10, full_ = true;
	} else if (common & 0x0020) {
		speed_ = 10, full_ = false;
	} else {
		link_ = false;
	}
	regs_[P_LPA] = uint16_t(partner_adv | 0x4000); /* acknowledge */
	regs_[P_GSTAT] = uint16_t(0x3000 | partner_gig);
	for (unsigned i = 0; i < card_.ports(); i++)
		if (&card_.port(i).phy() == this)
			card_.port(i).link_changed();
}

uint16_t E1000Phy::read(unsigned reg)
{
	reg &= 31;
	switch (reg) {
	case P_STATUS: {
		uint16_t v = BMSR_BASE;
		if (link_ && (regs_[P_CTRL] & BMCR_ANENABLE))
			v |= BMSR_ANEGCOMPLETE;
		if (link_ && !latched_down_)
			v |= BMSR_LSTATUS;
		latched_down_ = false;
		return v;
	}
	case P_SSTAT: {
		if (!link_)
			return 0;
		uint16_t v = 0x0800 | 0x0400; /* resolved, link */
		v |= speed_ == 1000 ? 0x8000 : speed_ == 100 ? 0x4000 : 0;
		v |= full_ ? 0x2000 : 0;
		return v;
	}
	default:
		return regs_[reg];
	}
}

void E1000Phy::write(unsigned reg, uint16_t v)
{
	reg &= 31;
	switch (reg) {
	case P_CTRL:
		regs_[P_CTRL] = uint16_t(v & ~(BMCR_RESET | BMCR_ANRESTART));
		if (v & BMCR_RESET)
			reset();
		else if ((v & BMCR_ANRESTART) || !(v & BMCR_ANENABLE))
			restart_autoneg();
		break;
	case P_STATUS:
	case P_ID1:
	case P_ID2:
	case P_LPA:
	case P_GSTAT:
	case P_SSTAT:
		break; /* read-only */
	default:
		regs_[reg] = v;
		break;
	}
}

/* Port */

E1000Port::E1000Port(E1000Card &card, ovx_platform::FakePciTree &tree, const ovx_platform::PciFunction &desc,
		     unsigned index)
	: card_(card), fn_(tree, desc), phy_(card, card.phy_id()), index_(index)
{
	const bool advanced = card.variant() == E1000Variant::i350;
	data_ = std::make_unique<E1000DataPath>(fn_, advanced, advanced ? 8 : 1,
						[this](uint32_t cause) { raise(cause); });
	data_->set_tx_octets_with_fcs(card.variant() != E1000Variant::i82574l);
	if (fn_.ok())
		declare();
}

void E1000Port::declare()
{
	RegFile &r = fn_.regs();
	const bool old_eerd = card_.variant() == E1000Variant::i82540em;
	r.declare({R_CTRL, 0, RegKind::rw}, nullptr,
		  [this](RegFile &f, uint32_t, uint32_t v, uint32_t old) {
			  if (v & CTRL_RST) {
				  device_reset();
				  return;
			  }
			  if ((old & CTRL_PHY_RST) && !(v & CTRL_PHY_RST))
				  phy_.reset(); /* the PHY leaves reset when the line drops */
			  (void)f;
		  });
	r.declare({R_STATUS, 0, RegKind::ro}, [this](RegFile &f, uint32_t, uint32_t) {
		uint32_t v = index_ << 2;
		if (phy_.link()) {
			v |= STATUS_LU;
			v |= phy_.full_duplex() ? STATUS_FD : 0;
			v |= phy_.speed() == 1000 ? STATUS_SPEED_1000 : phy_.speed() == 100 ? STATUS_SPEED_100 : 0;
		}
		if (!(f.get(R_CTRL) & CTRL_GIO_MASTER_DISABLE))
			v |= STATUS_GIO_MASTER_ENABLE;
		return v;
	});
	/* On the 8254x bit 9 is the EEPROM size (clear: 64 words) and there is
	 * no auto-read flag; later parts report auto-read done there and their
	 * NVM size (1 << (field + 6) words) in bits 14..11. */
	const uint32_t eecd_reset = old_eerd ? EECD_PRES
					     : EECD_PRES | EECD_AUTO_RD |
						       uint32_t(card_.nvm_size_field()) << EECD_SIZE_EX_SHIFT;
	r.declare({R_EECD, eecd_reset, RegKind::rw, 1, 4, EECD_DRIVER_BITS},
		  [](RegFile &, uint32_t, uint32_t stored) {
			  return (stored & EECD_REQ) ? stored | EECD_GNT : stored;
		  },
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t old) { eecd_write(v, old); });
	r.declare({R_EERD, 0, RegKind::rw}, nullptr, [this, old_eerd](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
		if (!(v & 1))
			return;
		const std::vector<uint16_t> &nvm = card_.nvm();
		/* The 8254x layout: address from bit 8, done in bit 4; later parts:
		 * address from bit 2, done in bit 1. */
		const unsigned addr = old_eerd ? (v >> 8) & 0xff : (v >> 2) & 0x3fff;
		const uint16_t data = addr < nvm.size() ? nvm[addr] : 0xffff;
		f.set(off, uint32_t(data) << 16 | (v & 0xfffe) | (old_eerd ? 0x10u : 0x2u));
	});
	r.declare({R_CTRL_EXT, 0, RegKind::rw});
	r.declare({R_MDIC, 0, RegKind::rw}, nullptr,
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t) { mdic_write(v); });
	r.declare({R_ICR, 0, RegKind::rc});
	r.declare({R_ICS, 0, RegKind::wo}, nullptr,
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t) { raise(v); });
	r.declare({R_IMS, 0, RegKind::w1s}, nullptr, [this](RegFile &, uint32_t, uint32_t, uint32_t) { raise(0); });
	r.declare({R_IMC, 0, RegKind::wo}, nullptr,
		  [](RegFile &f, uint32_t, uint32_t v, uint32_t) { f.clear_bits(R_IMS, v); });
	r.declare({R_RAL0, 0, RegKind::rw, 32, 8});
	r.declare({R_RAH0, 0, RegKind::rw, 32, 8});
	r.declare({R_MTA, 0, RegKind::rw, 128});
	r.declare({R_STATS, 0, RegKind::counter32, 64});
	r.declare({R_MANC, 0, RegKind::rw});
	r.declare({R_FWSM, 0, RegKind::ro});
	data_->declare();
	if (card_.variant() != E1000Variant::i82540em)
		declare_semaphores();
	/* The 82575 family reports each function's PHY configuration as loaded from the NVM. */
	if (card_.variant() != E1000Variant::i82540em && card_.variant() != E1000Variant::i82574l)
		r.declare({R_NVM_MNG_CTRL, 0xfu << 18, RegKind::ro});
	if (card_.variant() == E1000Variant::i210)
		declare_i210(card_, r);
	if (card_.variant() == E1000Variant::i82576)
		declare_82576(card_, r, index_);
	device_reset();
}

void E1000Port::declare_semaphores()
{
	RegFile &r = fn_.regs();
	/* The semaphores of a card live in function 0; the others see them there. */
	if (index_ == 0) {
		r.declare({R_SWSM, 0, RegKind::sor, 1, 4, 0x1});
		r.declare({R_SW_FW_SYNC, 0, RegKind::rw});
	} else {
		RegFile &f0 = card_.port(0).regs();
		r.declare({R_SWSM, 0, RegKind::alias, 1, 4, ~0u, R_SWSM, &f0});
		r.declare({R_SW_FW_SYNC, 0, RegKind::alias, 1, 4, ~0u, R_SW_FW_SYNC, &f0});
	}
}

void E1000Port::device_reset()
{
	RegFile &r = fn_.regs();
	/* Everything the reset reaches goes back to its reset value; the
	 * station address comes back from this function's NVM section. */
	r.reset_range(0, R_SWSM);
	const std::array<uint8_t, 6> mac = card_.mac(index_);
	r.set(R_RAL0, uint32_t(mac[0] | mac[1] << 8 | mac[2] << 16 | uint32_t(mac[3]) << 24));
	r.set(R_RAH0, uint32_t(mac[4] | mac[5] << 8) | 0x80000000u);
	mw_bits_ = 0;
	mw_out_ = -1;
	data_->reset();
}

void E1000Port::eecd_write(uint32_t v, uint32_t old)
{
	if (card_.variant() != E1000Variant::i82540em)
		return;
	RegFile &r = fn_.regs();
	if (!(v & EECD_CS)) {
		/* Chip select low ends a command. */
		mw_bits_ = 0;
		mw_shift_ = 0;
		mw_out_ = -1;
		r.clear_bits(R_EECD, EECD_DO);
		return;
	}
	if (!((v & EECD_SK) && !(old & EECD_SK)))
		return; /* only rising clock edges count */
	mw_clocks_++;
	const std::vector<uint16_t> &nvm = card_.nvm();
	if (mw_out_ >= 0) {
		if (mw_out_ == 0) { /* sequential read: the next word */
			mw_shift_ = (mw_shift_ + 1) & 0x3f;
			mw_word_ = nvm[mw_shift_ & 0x3f];
			mw_out_ = 16;
		}
		const bool bit = (mw_word_ >> (mw_out_ - 1)) & 1;
		mw_out_--;
		r.set(R_EECD, (r.get(R_EECD) & ~EECD_DO) | (bit ? EECD_DO : 0));
		return;
	}
	mw_shift_ = mw_shift_ << 1 | ((v & EECD_DI) ? 1 : 0);
	/* A start bit, two opcode bits and six address bits. */
	if (++mw_bits_ == 9) {
		const unsigned opcode = (mw_shift_ >> 6) & 0x7;
		if (opcode == 0x6) {
			mw_shift_ &= 0x3f;
			mw_word_ = nvm[mw_shift_];
			mw_out_ = 16;
		}
		mw_bits_ = 0;
	}
}

void E1000Port::mdic_write(uint32_t v)
{
	RegFile &r = fn_.regs();
	const unsigned phy = (v >> 21) & 0x1f, reg = (v >> 16) & 0x1f;
	uint32_t out = v | MDIC_READY;
	if (phy != PHY_ADDR) {
		out |= MDIC_ERROR;
	} else if ((v & (3u << 26)) == MDIC_OP_READ) {
		out = (out & ~0xffffu) | phy_.read(reg);
	} else if ((v & (3u << 26)) == MDIC_OP_WRITE) {
		phy_.write(reg, uint16_t(v));
	}
	r.set(R_MDIC, out);
}

/* In MSI-X mode (GPIE) a receive interrupt goes to its queue's vector
 * (IVAR), every other cause to the misc vector (IVAR_MISC), each when its
 * extended mask bit is set. Only a face with vectors delivers them. */
bool E1000Port::raise_msix(uint32_t cause)
{
	constexpr uint32_t GPIE = 0x1514, GPIE_MSIX = 1u << 4, EICR = 0x1580, EIMS = 0x1524, IVAR0 = 0x1700,
			   IVAR_MISC = 0x1740, IVAR_VALID = 0x80, ICR_RXT0 = 1u << 7;
	RegFile &r = fn_.regs();
	if (fn_.vectors() == 0 || !(r.get(GPIE) & GPIE_MSIX))
		return false;
	r.set_bits(R_ICR, cause);
	uint32_t entry;
	if (cause & ICR_RXT0) {
		const unsigned q = data_->last_queue();
		entry = (r.get(IVAR0 + 4 * (q >> 1)) >> (16 * (q & 1))) & 0xff;
	} else {
		entry = (r.get(IVAR_MISC) >> 8) & 0xff;
	}
	if (cause == 0 || !(entry & IVAR_VALID))
		return true;
	const unsigned vec = entry & 0x1f;
	r.set_bits(EICR, 1u << vec);
	if (r.get(EIMS) & (1u << vec))
		fn_.interrupt(vec);
	return true;
}

void E1000Port::raise(uint32_t cause)
{
	if (raise_msix(cause))
		return;
	RegFile &r = fn_.regs();
	r.set_bits(R_ICR, cause);
	if (r.get(R_ICR) & r.get(R_IMS))
		fn_.interrupt();
}

void E1000Port::link_changed()
{
	if (fn_.ok())
		raise(ICR_LSC);
}

/* Card */

E1000Card::E1000Card(ovx_platform::FakePciTree &tree, E1000Variant v, const std::string &addr, int uio_no,
		     std::array<uint8_t, 6> mac)
	: E1000Card(tree, v, addr, E1000Binding{uio_no, -1, ~0u}, mac)
{
}

E1000Card::E1000Card(ovx_platform::FakePciTree &tree, E1000Variant v, const std::string &addr,
		     const E1000Binding &bind, std::array<uint8_t, 6> mac)
	: variant_(v)
{
	const unsigned n = v == E1000Variant::i350 ? 4 : v == E1000Variant::i82576 ? 2 : 1;
	nvm_ = E1000Nvm::build(v, mac, v == E1000Variant::i350 ? 4 : 1);
	flash_ = nvm_.words;
	if (v == E1000Variant::i82576)
		mbx_ = std::make_unique<E1000MailboxPair>(vfs);
	const uint16_t partner = v == E1000Variant::i82540em ? 0x01e0 : 0x07e0;
	for (unsigned i = 0; i < n; i++) {
		ovx_platform::PciFunction d;
		d.addr = addr.substr(0, addr.size() - 1) + char('0' + i);
		d.vendor = 0x8086;
		d.device = device_id();
		d.subsystem_vendor = 0x8086;
		d.class_id = 0x020000;
		d.bars[0] = {0, v == E1000Variant::i350 ? 0x100000u : 0x20000u};
		const bool bound = i < bind.bound;
		d.uio_no = bound && bind.iommu_group < 0 && bind.uio_no >= 0 ? bind.uio_no + int(i) : -1;
		if (bound && bind.iommu_group >= 0) {
			d.kdrv = "vfio-pci";
			d.iommu_group = bind.iommu_group;
			/* The MSI-X table in BAR 3, as the controllers keep it apart from the registers. */
			if (v == E1000Variant::i350 || v == E1000Variant::i82576) {
				d.bars[3] = {0, 0x4000};
				d.msix = {3, 0, 10};
				d.msix_vectors = 10;
			}
		}
		ports_.push_back(std::make_unique<E1000Port>(*this, tree, d, i));
		ports_.back()->phy().partner_adv = partner;
		add(ports_.back()->fn());
	}
}

E1000Card::~E1000Card() = default;

bool E1000Card::ok() const
{
	for (const auto &p : ports_)
		if (!p->fn().ok())
			return false;
	return true;
}

unsigned E1000Card::nvm_size_field() const
{
	unsigned field = 0;
	while ((64u << field) < nvm_.words.size())
		field++;
	return field;
}

std::array<uint8_t, 6> E1000Card::mac(unsigned n) const
{
	const unsigned base = E1000Nvm::section(variant_, n);
	std::array<uint8_t, 6> m;
	for (unsigned i = 0; i < 3; i++) {
		m[2 * i] = uint8_t(nvm_.words[base + i]);
		m[2 * i + 1] = uint8_t(nvm_.words[base + i] >> 8);
	}
	/* The 82576's second function loads the first one's address with bit 0 flipped. */
	if (variant_ == E1000Variant::i82576)
		m[5] = uint8_t(m[5] ^ n);
	return m;
}

uint16_t E1000Card::device_id() const
{
	switch (variant_) {
	case E1000Variant::i82540em:
		return 0x100e;
	case E1000Variant::i82574l:
		return 0x10d3;
	case E1000Variant::i350:
		return 0x1521;
	case E1000Variant::i210:
		return 0x1533;
	case E1000Variant::i82576:
		return 0x10c9;
	}
	return 0;
}

uint32_t E1000Card::phy_id() const
{
	switch (variant_) {
	case E1000Variant::i82540em:
		return 0x01410c20; /* M88E1011 */
	case E1000Variant::i82574l:
		return 0x01410cb1; /* BM, revision 1 */
	case E1000Variant::i350:
		return 0x015403b0;
	case E1000Variant::i210:
		return 0x01410c00;
	case E1000Variant::i82576:
		return 0x02a80391; /* IGP3 */
	}
	return 0;
}

} // namespace ovx::model
