/* The core of the 82599 model (ixgbe_model.h). */
#include "ixgbe_model.h"

namespace ovx::model {

using namespace x82599;

namespace {

/* The EEPROM size code: 1 << (code + 6) words. */
uint32_t size_code(size_t words)
{
	uint32_t code = 0;
	while ((64u << code) < words && code < 15)
		code++;
	return code;
}

} // namespace

Ixgbe82599Function::Ixgbe82599Function(Ixgbe82599Card &card, ovx_platform::FakePciTree &tree,
				       const ovx_platform::PciFunction &desc, unsigned index)
	: card_(card), fn_(tree, desc), index_(index), spi_(card.image_.words, card.options_.addr16 ? 16 : 8)
{
	spi_.set_page_bytes(card.options_.page_bytes);
	spi_.set_write_time_us(card.options_.write_us);
	if (fn_.ok())
		declare();
}

void Ixgbe82599Function::declare()
{
	RegFile &r = regs();
	r.declare(named("CTRL_EXT", CTRL_EXT));
	r.declare(named("LEDCTL", LEDCTL, RegKind::rw, 0x0F0F040F)); /* LED 1 link/activity, the others off */
	r.declare(named("EICR", EICR, RegKind::rc));
	r.declare(named("EIMC", EIMC, RegKind::wo));
	r.declare(named("RXCTRL", RXCTRL));
	r.declare(named("RXPBSIZE", RXPBSIZE0, RegKind::rw, 0, 8));
	r.set_reset(RXPBSIZE0, 0);
	r.set(RXPBSIZE0, 512u << 10);
	r.declare(named("TXPBSIZE", TXPBSIZE0, RegKind::rw, 0, 8));
	r.set(TXPBSIZE0, 160u << 10);
	r.declare(named("TXPBTHRESH", TXPBTHRESH0, RegKind::rw, 0, 8));
	r.declare(named("RMCS", RMCS));
	r.declare(named("FCTTV", FCTTV0, RegKind::rw, 0, 4));
	r.declare(named("FCRTL", FCRTL0, RegKind::rw, 0, 8));
	r.declare(named("FCRTH", FCRTH0, RegKind::rw, 0, 8));
	r.declare(named("FCRTV", FCRTV));
	r.declare(named("PCS1GLCTL", PCS1GLCTL));
	r.declare(named("PCS1GLSTA", PCS1GLSTA, RegKind::ro));
	r.declare(named("PCS1GANA", PCS1GANA, RegKind::rw, PCS1GANA_SYM | PCS1GANA_ASM));
	r.declare(named("PCS1GANLP", PCS1GANLP, RegKind::ro));
	r.declare(named("HLREG0", HLREG0));
	r.declare(named("MFLCN", MFLCN));
	r.declare(named("AUTOC", AUTOC));
	r.declare(named("LINKS", LINKS, RegKind::ro));
	r.declare(named("ANLP1", ANLP1, RegKind::ro));
	r.declare(named("LINKS2", LINKS2, RegKind::ro));
	r.declare(named("FCTRL", FCTRL));
	r.declare(named("MCSTCTRL", MCSTCTRL));
	r.declare(named("VT_CTL", VT_CTL));
	r.declare(named("MTA", MTA0, RegKind::rw, 0, 128));
	r.declare(named("RAL", RAL0, RegKind::rw, 0, 32, 4));
	r.declare(named("RAL16", RAL16, RegKind::rw, 0, 2 * 112, 4));
	r.declare(named("MANC", MANC, RegKind::ro));
	r.declare(named("PFVFSPOOF", PFVFSPOOF0, RegKind::rw, 0, 8));
	r.declare(named("PFDTXGSWC", PFDTXGSWC));
	r.declare(named("VFTA", VFTA0, RegKind::rw, 0, 128));
	r.declare(named("MPSAR", MPSAR0, RegKind::rw, 0, 256));
	r.declare(named("VLVF", VLVF0, RegKind::rw, 0, 64));
	r.declare(named("VLVFB", VLVFB0, RegKind::rw, 0, 128));
	r.declare(named("UTA", UTA0, RegKind::rw, 0, 128));
	r.declare(named("FWSM", FWSM, RegKind::ro, 0)); /* no firmware mode */
	r.declare(named("GCR_EXT", GCR_EXT));
	r.declare(named("ESDP", ESDP), [this](RegFile &, uint32_t, uint32_t v) {
		return card_.knobs.module_present ? v | ESDP_SDP2 : v & ~ESDP_SDP2;
	});
	r.declare(named("FACTPS", FACTPS, RegKind::ro), [this](RegFile &, uint32_t, uint32_t) {
		return (card_.knobs.lan_swap ? FACTPS_LFS : 0) | (card_.knobs.mng_clock_gated ? FACTPS_MNGCG : 0);
	});
	r.declare(named("SECRXCTRL", SECRXCTRL), nullptr, [this](RegFile &f, uint32_t, uint32_t v, uint32_t old) {
		if ((v & SECRXCTRL_RX_DIS) && !(old & SECRXCTRL_RX_DIS)) {
			secrx_left_ = card_.knobs.secrx_reads < 0 ? ~0u : unsigned(card_.knobs.secrx_reads);
			f.set(SECRXSTAT, 0);
		} else if (!(v & SECRXCTRL_RX_DIS)) {
			f.set(SECRXSTAT, 0);
		}
	});
	r.declare(named("SECRXSTAT", SECRXSTAT, RegKind::ro), [this](RegFile &f, uint32_t, uint32_t v) {
		if (!(f.get(SECRXCTRL) & SECRXCTRL_RX_DIS))
			return v;
		if (secrx_left_ == ~0u)
			return v;
		if (secrx_left_ > 0) {
			secrx_left_--;
			return v;
		}
		return v | SECRXSTAT_RDY;
	});
	for (const CounterRun &c : COUNTERS)
		r.declare({c.first, 0, RegKind::counter32, c.count, c.stride, ~0u, 0, nullptr, "counter"});
	declare_status();
	declare_nvm();
	declare_sync();
	card_.host_if_.declare(r);
}

void Ixgbe82599Function::declare_status()
{
	RegFile &r = regs();
	r.declare(named("STATUS", STATUS, RegKind::ro, index_ << STATUS_LAN_ID_SHIFT | STATUS_GIO),
		  [this](RegFile &, uint32_t, uint32_t v) {
			  if (!gio_draining_)
				  return v;
			  if (gio_left_ == ~0u)
				  return v | STATUS_GIO;
			  if (gio_left_ > 0) {
				  gio_left_--;
				  return v | STATUS_GIO;
			  }
			  return v & ~STATUS_GIO;
		  });
	r.declare(named("CTRL", CTRL), nullptr, [this](RegFile &, uint32_t, uint32_t v, uint32_t) {
		if (v & CTRL_GIO_DIS) {
			gio_draining_ = true;
			gio_left_ = card_.knobs.gio_reads < 0 ? ~0u : unsigned(card_.knobs.gio_reads);
		} else {
			gio_draining_ = false;
		}
	});
}

void Ixgbe82599Function::declare_nvm()
{
	RegFile &r = regs();
	std::vector<uint16_t> &words = card_.image_.words;
	const uint32_t eec_fixed = EEC_PRES | size_code(words.size()) << EEC_SIZE_SHIFT |
				   (card_.options_.addr16 ? EEC_ADDR_SIZE : 0);
	r.declare(named("EEC", EEC, RegKind::rw, eec_fixed | EEC_CS), nullptr,
		  [this, eec_fixed](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  std::lock_guard<std::recursive_mutex> g(card_.lock());
			  v = (v & (EEC_SK | EEC_CS | EEC_DI | EEC_REQ)) | eec_fixed;
			  if (v & EEC_REQ)
				  v |= EEC_GNT;
			  spi_.pins(!(v & EEC_CS), v & EEC_SK, v & EEC_DI);
			  f.set(off, spi_.so() ? v | EEC_DO : v);
		  });
	declare_word_read(r, EERD, "EERD", {EERD_ADDR_SHIFT, 0x3FFF, EERD_DONE, EERD_START, EERD_DATA_SHIFT}, words);
	r.declare(named("EEWR", EEWR, RegKind::rw, EERD_DONE), nullptr,
		  [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  if (!(v & EERD_START))
				  return;
			  std::lock_guard<std::recursive_mutex> g(card_.lock());
			  std::vector<uint16_t> &w = card_.image_.words;
			  const uint32_t at = (v >> EERD_ADDR_SHIFT) & 0x3FFF;
			  if (at < w.size())
				  w[at] = uint16_t(v >> EERD_DATA_SHIFT);
			  f.set(off, (v & ~EERD_START) | EERD_DONE);
		  });
}

void Ixgbe82599Function::declare_sync()
{
	RegFile &r = regs();
	/* One semaphore and one sync word for both functions: they live in the card. */
	r.declare(named("SWSM", SWSM), [this](RegFile &, uint32_t, uint32_t) {
		std::lock_guard<std::recursive_mutex> g(card_.lock());
		const uint32_t v = card_.swsm_;
		card_.swsm_ |= SWSM_SMBI;
		return v;
	}, [this](RegFile &, uint32_t, uint32_t v, uint32_t) {
		std::lock_guard<std::recursive_mutex> g(card_.lock());
		v &= SWSM_SMBI | SWSM_SWESMBI;
		if (card_.swesmbi_held)
			v &= ~SWSM_SWESMBI;
		card_.swsm_ = v;
	});
	r.declare(named("SW_FW_SYNC", SW_FW_SYNC), [this](RegFile &, uint32_t, uint32_t) {
		std::lock_guard<std::recursive_mutex> g(card_.lock());
		return card_.sync_;
	}, [this](RegFile &, uint32_t, uint32_t v, uint32_t) {
		std::lock_guard<std::recursive_mutex> g(card_.lock());
		card_.sync_ = v & SW_FW_SYNC_MASK;
	});
}

Ixgbe82599Card::Ixgbe82599Card(ovx_platform::FakePciTree &tree, const std::string &addr, int uio_no,
			       const IxgbeImageOptions &image)
	: options_(image), image_(IxgbeImage::build(image))
{
	for (unsigned i = 0; i < 2; i++) {
		ovx_platform::PciFunction d;
		d.addr = addr.substr(0, addr.size() - 1) + char('0' + i);
		d.vendor = 0x8086;
		d.device = device_id;
		d.subsystem_vendor = 0x8086;
		d.class_id = 0x020000;
		d.bars[0] = {0, bar_len};
		d.uio_no = uio_no >= 0 ? uio_no + int(i) : -1;
		functions_.push_back(std::make_unique<Ixgbe82599Function>(*this, tree, d, i));
		add(functions_.back()->fn());
	}
}

Ixgbe82599Card::~Ixgbe82599Card() = default;

bool Ixgbe82599Card::ok() const
{
	for (const auto &f : functions_)
		if (!f->fn().ok())
			return false;
	return true;
}

} // namespace ovx::model
