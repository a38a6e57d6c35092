/* Models of the 1 GbE controllers, one row per variant (e1000_model.h). */
#include "e1000_model.h"
#include "e1000_model_regs.h"

namespace ovx::model {

namespace {

using namespace e1000_regs;

constexpr uint32_t EECD_DRIVER_BITS = EECD_SK | EECD_CS | EECD_DI | EECD_REQ;
constexpr unsigned PHY_ADDR = 1, INVM_DWORDS = 64;
/* The 8254x word-read layout (address from bit 8, done in bit 4) and the later one. */
constexpr WordPortLayout EERD_8254X{8, 0xff, 0x10}, EERD_LATER{2, 0x3fff, 0x2}, SRWR_LAYOUT{2, 0x3fff, 0x2};

uint32_t eecd_later(const E1000Card &card, uint32_t bits)
{
	return bits | uint32_t(card.nvm_size_field()) << EECD_SIZE_EX_SHIFT;
}

/* i210: NVM control with flash present, the shadow-RAM write register and
 * the iNVM words (all uninitialised); a flash update runs at once (a
 * latency knob on the done bit makes it take its time). */
void declare_i210(E1000Card &card, E1000Port &port)
{
	RegFile &r = port.regs();
	r.set_reset(R_EECD, eecd_later(card, EECD_PRES | EECD_AUTO_RD | EECD_FLASH_DETECTED | EECD_FLUDONE));
	card.shadow().declare_write_port(r, R_SRWR, "SRWR", SRWR_LAYOUT);
	r.declare(named("INVM_DATA", R_INVM_DATA, RegKind::ro, 0, INVM_DWORDS));
}

/* 82576: QEMU's 82576 never reports its auto-read as done (NVM_CTRL reads
 * 0x00001110 after a reset there): the model follows it. Function 0 also
 * holds the PF's end of the card's mailbox, which the VFs' windows share. */
void declare_82576(E1000Card &card, E1000Port &port)
{
	RegFile &r = port.regs();
	r.set_reset(R_EECD, eecd_later(card, EECD_PRES | EECD_FWE_DISABLED));
	if (port.index() != 0)
		return;
	RegFile &pf = card.mailbox()->pf_regs();
	auto alias = [&](uint32_t off) { r.declare({off, 0, RegKind::alias, 1, 4, ~0u, off, &pf}); };
	for (unsigned n = 0; n < E1000Card::vfs; n++) {
		for (unsigned i = 0; i < 16; i++)
			alias(E1000MailboxPair::mem + 64 * n + 4 * i);
		alias(E1000MailboxPair::pf_ctrl + 4 * n);
	}
	alias(E1000MailboxPair::icr);
	alias(E1000MailboxPair::vflre);
}

/* The defaults of the partners are what QEMU's models of these controllers
 * report: 10/100 both duplexes, 1000 full and half, pause but on the 82540EM. */
constexpr E1000VariantRow ROWS[] = {
	/* name, device, functions, BAR, NVM words, queues, descriptors; sections, PHY id, octets with FCS,
	 * partner (5, 10), Microwire, PHY config, MAC per function, VF mailbox, extra */
	{{"82540EM", 0x100e, 1, 0x20000, 64, 1, DescFormat::legacy},
	 1, 0x01410c20 /* M88E1011 */, true, 0x01e0, 0x0c00, true, false, false, false, nullptr},
	{{"82574L", 0x10d3, 1, 0x20000, 0x200, 1, DescFormat::legacy},
	 1, 0x01410cb1 /* BM */, false, 0x07e0, 0x0c00, false, false, false, false, nullptr},
	{{"I350", 0x1521, 4, 0x100000, 0x200, 8, DescFormat::advanced},
	 4, 0x015403b0, true, 0x07e0, 0x0c00, false, true, false, false, nullptr},
	{{"I210", 0x1533, 1, 0x20000, 0x1000, 4, DescFormat::advanced},
	 1, 0x01410c00, true, 0x07e0, 0x0c00, false, true, false, false, declare_i210},
	{{"82576", 0x10c9, 2, 0x20000, 0x100, 16, DescFormat::advanced},
	 1, 0x02a80391 /* IGP3 */, true, 0x07e0, 0x0c00, false, true, true, true, declare_82576},
};
static_assert(sizeof(ROWS) / sizeof(ROWS[0]) == size_t(E1000Variant::i82576) + 1, "a row per variant");

} // namespace

const E1000VariantRow &e1000_variant(E1000Variant v)
{
	return ROWS[size_t(v)];
}

unsigned E1000Nvm::section(E1000Variant v, unsigned fn)
{
	return e1000_variant(v).nvm_sections > 1 && fn != 0 ? 0x40 + 0x40 * fn : 0;
}

E1000Nvm E1000Nvm::build(E1000Variant v, const std::array<uint8_t, 6> &mac, unsigned functions)
{
	E1000Nvm n;
	n.words.assign(e1000_variant(v).nvm_words, 0xffff);
	for (unsigned f = 0; f < functions; f++) {
		const unsigned base = section(v, f);
		std::array<uint8_t, 6> m = mac;
		m[5] = uint8_t(m[5] + f);
		for (unsigned i = 0; i < 0x40; i++)
			n.words[base + i] = 0;
		nvm_put_mac(n.words, base, m);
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
	nvm_fix_sum(words, base, 0x40, 0xbaba);
}

/* Port */

E1000Port::E1000Port(E1000Card &card, ovx_platform::FakePciTree &tree, const ovx_platform::PciFunction &desc,
		     unsigned index)
	: card_(card), fn_(tree, desc), phy_(card.phy_id()), index_(index), mw_(card.nvm())
{
	const E1000VariantRow &row = card.row();
	phy_.partner_adv = row.partner_adv;
	phy_.partner_gig = row.partner_gig;
	phy_.on_change([this] { link_changed(); });
	data_ = std::make_unique<E1000DataPath>(fn_, row.desc == DescFormat::advanced, row.queues, [this](uint32_t c) { raise(c); });
	data_->set_tx_octets_with_fcs(row.tx_octets_fcs);
	if (fn_.ok())
		declare();
}

void E1000Port::declare()
{
	RegFile &r = fn_.regs();
	const E1000VariantRow &row = card_.row();
	r.declare(named("CTRL", R_CTRL), nullptr,
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t old) {
			  if (v & CTRL_RST)
				  device_reset();
			  else if ((old & CTRL_PHY_RST) && !(v & CTRL_PHY_RST))
				  phy_.reset(); /* the PHY leaves reset when the line drops */
		  });
	r.declare(named("STATUS", R_STATUS, RegKind::ro), [this](RegFile &f, uint32_t, uint32_t) {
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
	 * NVM size (1 << (field + 6) words) in bits 14..11. A request is
	 * granted at once; on the 8254x the pins reach the Microwire EEPROM. */
	const uint32_t eecd = row.microwire ? EECD_PRES : eecd_later(card_, EECD_PRES | EECD_AUTO_RD);
	r.declare(named("EECD", R_EECD, RegKind::rw, eecd, 1, 4, EECD_DRIVER_BITS),
		  [](RegFile &, uint32_t, uint32_t stored) { return (stored & EECD_REQ) ? stored | EECD_GNT : stored; },
		  [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  if (card_.row().microwire) {
				  mw_.pins(v & EECD_CS, v & EECD_SK, v & EECD_DI);
				  f.set(off, (f.get(off) & ~EECD_DO) | (mw_.dout() ? EECD_DO : 0));
			  } else if ((v & EECD_FLUPD) && (f.get(off) & EECD_FLASH_DETECTED)) {
				  card_.commit_flash();
			  }
		  });
	declare_word_read(r, R_EERD, "EERD", row.microwire ? EERD_8254X : EERD_LATER, card_.nvm());
	r.declare(named("CTRL_EXT", R_CTRL_EXT));
	r.declare(named("MDIC", R_MDIC), nullptr, on_value([this](uint32_t v) { mdic_write(v); }));
	r.declare(named("ICR", R_ICR, RegKind::rc));
	r.declare(named("ICS", R_ICS, RegKind::wo), nullptr, on_value([this](uint32_t v) { raise(v); }));
	r.declare(named("IMS", R_IMS, RegKind::w1s), nullptr, on_value([this](uint32_t) { raise(0); }));
	r.declare(named("IMC", R_IMC, RegKind::wo), nullptr,
		  on_value([this](uint32_t v) { fn_.regs().clear_bits(R_IMS, v); }));
	r.declare(named("RAL", R_RAL0, RegKind::rw, 0, 32, 8));
	r.declare(named("RAH", R_RAH0, RegKind::rw, 0, 32, 8));
	r.declare(named("MTA", R_MTA, RegKind::rw, 0, 128));
	r.declare(named("STATS", R_STATS, RegKind::counter32, 0, 64));
	r.declare(named("MANC", R_MANC));
	r.declare(named("FWSM", R_FWSM, RegKind::ro));
	data_->declare();
	/* The semaphores of a card live in function 0; the others see them there. */
	if (!row.microwire && index_ == 0) {
		r.declare(named("SWSM", R_SWSM, RegKind::sor, 0, 1, 4, 0x1));
		r.declare(named("SW_FW_SYNC", R_SW_FW_SYNC));
	} else if (!row.microwire) {
		RegFile &f0 = card_.port(0).regs();
		r.declare({R_SWSM, 0, RegKind::alias, 1, 4, ~0u, R_SWSM, &f0});
		r.declare({R_SW_FW_SYNC, 0, RegKind::alias, 1, 4, ~0u, R_SW_FW_SYNC, &f0});
	}
	if (row.phy_config)
		r.declare(named("NVM_MNG_CTRL", R_NVM_MNG_CTRL, RegKind::ro, 0xfu << 18));
	if (row.extra != nullptr)
		row.extra(card_, *this);
	device_reset();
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
	mw_.reset();
	data_->reset();
}

void E1000Port::mdic_write(uint32_t v)
{
	const unsigned phy = (v >> 21) & 0x1f, reg = (v >> 16) & 0x1f;
	uint32_t out = v | MDIC_READY;
	if (phy != PHY_ADDR)
		out |= MDIC_ERROR;
	else if ((v & (3u << 26)) == MDIC_OP_READ)
		out = (out & ~0xffffu) | phy_.read(reg);
	else if ((v & (3u << 26)) == MDIC_OP_WRITE)
		phy_.write(reg, uint16_t(v));
	fn_.regs().set(R_MDIC, out);
}

/* In MSI-X mode (GPIE) a receive interrupt goes to its queue's vector
 * (IVAR), every other cause to the misc vector (IVAR_MISC), each when its
 * extended mask bit is set. Only a face with vectors delivers them. */
bool E1000Port::raise_msix(uint32_t cause)
{
	RegFile &r = fn_.regs();
	if (fn_.vectors() == 0 || !(r.get(R_GPIE) & MSIX_GPIE_MSIX))
		return false;
	r.set_bits(R_ICR, cause);
	uint32_t entry;
	if (cause & ICR_RXT0) {
		const unsigned q = data_->last_queue();
		entry = (r.get(R_IVAR0 + 4 * (q >> 1)) >> (16 * (q & 1))) & 0xff;
	} else {
		entry = (r.get(R_IVAR_MISC) >> 8) & 0xff;
	}
	if (cause == 0 || !(entry & MSIX_IVAR_VALID))
		return true;
	const unsigned vec = entry & 0x1f;
	r.set_bits(R_EICR, 1u << vec);
	if (r.get(R_EIMS) & (1u << vec))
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
	: variant_(v), row_(e1000_variant(v))
{
	nvm_.words = E1000Nvm::build(v, mac, row_.nvm_sections).words;
	nvm_.flash = nvm_.words;
	if (row_.vf_mailbox)
		mbx_ = std::make_unique<E1000MailboxPair>(vfs);
	for (unsigned i = 0; i < row_.functions; i++) {
		ovx_platform::PciFunction d;
		d.addr = addr.substr(0, addr.size() - 1) + char('0' + i);
		d.vendor = 0x8086;
		d.device = row_.device_id;
		d.subsystem_vendor = 0x8086;
		d.class_id = 0x020000;
		d.bars[0] = {0, row_.bar_len};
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
	std::array<uint8_t, 6> m = nvm_mac(nvm_.words, E1000Nvm::section(variant_, n));
	if (row_.mac_per_function)
		m[5] = uint8_t(m[5] ^ n);
	return m;
}

} // namespace ovx::model
