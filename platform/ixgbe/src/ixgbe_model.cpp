/* The core of the 82599 model (ixgbe_model.h). */
#include "ixgbe_model.h"

#include "ixgbe_variant_model.h"
#include "model_clock.h"

namespace ovx::model {

using namespace x82599;

// Finds the smallest code for which 64 << code holds the given number of words, capped at 15: 256
// words give 2, 2048 give 5, and 64 or fewer give 0.
uint32_t ixgbe_nvm_size_code(size_t words)
{
	uint32_t code = 0;
	while ((64u << code) < words && code < 15)
		code++;
	return code;
}

namespace {

constexpr unsigned FUNCTIONS = 2, NVM_WORDS = 256; /* IxgbeImageOptions may give the NVM another size */
constexpr uint32_t BAR = Ixgbe82599Card::bar_len;
constexpr DescFormat ADV = DescFormat::advanced;

constexpr uint32_t BAR_82598 = 128 * 1024;
using M = IxgbeMac;
using N = IxgbeNvm;
using S = IxgbeSync;
using P = IxgbePhyKind;
constexpr IxgbeSideband NO_SB = IxgbeSideband::none, SB_REGS = IxgbeSideband::regs, SB_FW = IxgbeSideband::firmware;

// Searched by device id in ixgbe_variant(). The last column picks the path: a null entry leaves
// the function with the plain 82599 registers of declare(), any other entry adds an
// IxgbeVariantModel on top of them.
constexpr IxgbeVariantRow ROWS[] = {
	/* name, device, functions, BAR 0, NVM words, receive queues, descriptors;
	 * media, MAC, NVM, semaphores, PHY, sideband, own registers */
	{{"82599-backplane", Ixgbe82599Card::backplane, FUNCTIONS, BAR, NVM_WORDS, 64, ADV},
	 IxgbeMedia::backplane, M::m82599, N::spi, S::swsm, P::none, NO_SB, nullptr},
	{{"82599-sfp", Ixgbe82599Card::sfp, FUNCTIONS, BAR, NVM_WORDS, 64, ADV},
	 IxgbeMedia::sfp, M::m82599, N::spi, S::swsm, P::none, NO_SB, nullptr},
	{{"82599-qsfp", Ixgbe82599Card::qsfp, FUNCTIONS, BAR, NVM_WORDS, 64, ADV},
	 IxgbeMedia::qsfp, M::m82599, N::spi, S::swsm, P::none, NO_SB, nullptr},
	{{"82599-copper", Ixgbe82599Card::copper, FUNCTIONS, BAR, NVM_WORDS, 64, ADV},
	 IxgbeMedia::copper, M::m82599, N::spi, S::swsm, P::tn, NO_SB, nullptr},
	{{"82598-sfp-nl", 0x10C6, FUNCTIONS, BAR_82598, NVM_WORDS, 64, ADV},
	 IxgbeMedia::sfp, M::m82598, N::spi, S::swsm, P::nl, NO_SB, ixgbe_declare_82598},
	{{"82598-cx4", 0x10DD, FUNCTIONS, BAR_82598, NVM_WORDS, 64, ADV},
	 IxgbeMedia::cx4, M::m82598, N::spi, S::swsm, P::none, NO_SB, ixgbe_declare_82598},
	{{"82598-copper", 0x10C8, FUNCTIONS, BAR_82598, NVM_WORDS, 64, ADV},
	 IxgbeMedia::copper, M::m82598, N::spi, S::swsm, P::tn, NO_SB, ixgbe_declare_82598},
	{{"x540-t", 0x1528, FUNCTIONS, BAR, 2048, 128, ADV},
	 IxgbeMedia::copper, M::x540, N::flash, S::regsmp, P::internal, NO_SB, ixgbe_declare_x540},
	{{"x550-t", 0x1563, FUNCTIONS, BAR, 2048, 128, ADV},
	 IxgbeMedia::copper, M::x550, N::shadow_ram, S::regsmp, P::internal, NO_SB, ixgbe_declare_x550},
	{{"x550em-x-kr", 0x15AB, FUNCTIONS, BAR, 2048, 64, ADV},
	 IxgbeMedia::backplane, M::x550em_x, N::shadow_ram, S::regsmp, P::none, SB_REGS, ixgbe_declare_x550},
	{{"x550em-x-sfp", 0x15AC, FUNCTIONS, BAR, 2048, 64, ADV},
	 IxgbeMedia::sfp, M::x550em_x, N::shadow_ram, S::regsmp, P::none, SB_REGS, ixgbe_declare_x550},
	{{"x550em-a-kr", 0x15C2, FUNCTIONS, BAR, 2048, 64, ADV},
	 IxgbeMedia::backplane, M::x550em_a, N::shadow_ram, S::regsmp, P::none, SB_FW, ixgbe_declare_x550},
	{{"x550em-a-sgmii", 0x15C6, FUNCTIONS, BAR, 2048, 64, ADV},
	 IxgbeMedia::backplane, M::x550em_a, N::shadow_ram, S::regsmp, P::none, SB_REGS, ixgbe_declare_x550},
	{{"x550em-a-sgmii-l", 0x15C7, FUNCTIONS, BAR, 2048, 64, ADV},
	 IxgbeMedia::backplane, M::x550em_a, N::shadow_ram, S::regsmp, P::none, SB_REGS, ixgbe_declare_x550},
	{{"x550em-a-1g-t", 0x15E4, FUNCTIONS, BAR, 2048, 64, ADV},
	 IxgbeMedia::copper, M::x550em_a, N::shadow_ram, S::regsmp, P::none, SB_FW, ixgbe_declare_x550},
};

} // namespace

// The card must have its image and options ready before it builds a function, because the SPI part
// takes the NVM words and the address width (16 or 8 bits) from them here.
Ixgbe82599Function::Ixgbe82599Function(Ixgbe82599Card &card, ovx_platform::FakePciTree &tree,
				       const ovx_platform::PciFunction &desc, unsigned index)
	: card_(card), fn_(tree, desc), index_(index), spi_(card.image_.words, card.options_.addr16 ? 16 : 8),
	  i2c_(I2cPins{I2C_CLK_IN, I2C_CLK_OUT, I2C_DATA_IN, I2C_DATA_OUT}), module_(std::make_shared<I2cMemory>(256))
{
	// Pluggable media get a module memory on the I2C bus at 0xA0; for the others nothing is
	// attached at that address.
	if (card.media_ == IxgbeMedia::sfp || card.media_ == IxgbeMedia::qsfp)
		i2c_.attach(0xA0, module_);
	if (card.media_ == IxgbeMedia::sfp && index == 0) {
		thermal_ = std::make_shared<I2cMemory>(256);
		i2c_.attach(EMC_ADDR, thermal_);
	}
	spi_.set_page_bytes(card.options_.page_bytes);
	spi_.set_write_time_us(card.options_.write_us);
	data_ = std::make_unique<Ixgbe82599DataPath>(fn_.regs(), fn_.dma());
	// Without a working PCI function no registers are declared, but the data path above exists
	// already.
	if (!fn_.ok())
		return;
	declare();
	// The variant model comes after declare(), so it works on a register file that already holds
	// the common set.
	const IxgbeVariantRow *row = ixgbe_variant(card.device_);
	if (row != nullptr && row->declare != nullptr)
		variant_ = std::make_unique<IxgbeVariantModel>(fn_.regs(), card.device_, index, card.options_);
}

Ixgbe82599Function::~Ixgbe82599Function() = default;

void Ixgbe82599Function::declare()
{
	RegFile &r = regs();
	r.declare(named("CTRL_EXT", CTRL_EXT));
	r.declare(named("LEDCTL", LEDCTL, RegKind::rw, 0x0F0F040F)); /* LED 1 link/activity, the others off */
	r.declare(named("RXPBSIZE", RXPBSIZE0, RegKind::rw, 0, 8));
	r.set_reset(RXPBSIZE0, 0);
	// Packet buffer 0 starts with the whole 512 KB and the other seven with zero. The value is set
	// apart from the reset value, and reset() leaves these registers alone, so a split chosen by
	// the driver survives a device reset.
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
	r.declare(named("LINKS2", LINKS2, RegKind::ro));
	r.declare(named("FCTRL", FCTRL));
	r.declare(named("MCSTCTRL", MCSTCTRL));
	r.declare(named("VT_CTL", VT_CTL));
	r.declare(named("MTA", MTA0, RegKind::rw, 0, 128));
	// An address takes two registers, low and high: the 32 here make 16 entries and the 2 * 112
	// below make 112 more, the same numbers reset() and the receive address filter use.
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
	// Worked out from the card's knobs at each read, so a knob changed later shows at once.
	r.declare(named("FACTPS", FACTPS, RegKind::ro), [this](RegFile &, uint32_t, uint32_t) {
		return (card_.knobs.lan_swap ? FACTPS_LFS : 0) | (card_.knobs.mng_clock_gated ? FACTPS_MNGCG : 0);
	});
	r.declare(named("SECRXCTRL", SECRXCTRL), nullptr, [this](RegFile &f, uint32_t, uint32_t v, uint32_t old) {
		// The countdown is loaded on the change from enabled to disabled, so writing the bit again
		// while it is set does not restart it. A negative knob becomes ~0u, which the status read
		// below takes as a path that does not drain.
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
		// With secrx_reads at 2, the first two status reads come back without the ready bit and
		// the third one has it.
		if (secrx_left_ > 0) {
			secrx_left_--;
			return v;
		}
		return v | SECRXSTAT_RDY;
	});
	for (const CounterRun &c : COUNTERS)
		for (uint32_t i = 0; i < c.count; i++) {
			const uint32_t off = c.first + c.stride * i;
			// The test for off >= 4 keeps the subtraction from wrapping below zero for a counter
			// at offset 0 to 3.
			if (off >= 4 && counter36_low(off - 4))
				continue; /* the high word of a pair: the low one's declaration covers it */
			const RegKind kind = counter36_low(off) ? RegKind::counter36 : RegKind::counter32;
			r.declare({off, 0, kind, 1, 4, ~0u, 0, nullptr, "counter"});
		}
	declare_status();
	declare_link();
	declare_intr();
	declare_pins();
	declare_nvm();
	declare_sync();
	declare_queues();
	// The host interface belongs to the card, so both functions declare the same object in their
	// own register files.
	card_.host_if_.declare(r);
}

void Ixgbe82599Function::declare_status()
{
	RegFile &r = regs();
	r.declare(named("STATUS", STATUS, RegKind::ro, index_ << STATUS_LAN_ID_SHIFT | STATUS_GIO),
		  [this](RegFile &, uint32_t, uint32_t v) {
			  // While master accesses drain, each read uses up one count: with gio_reads at 1 the
			  // first read still shows the GIO bit and the second shows it clear. It stays clear
			  // until CTRL is written without the disable bit or with a reset bit.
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
	r.declare(named("CTRL", CTRL), nullptr, [this](RegFile &f, uint32_t, uint32_t v, uint32_t) {
		// A write with a reset bit is handled as a reset alone, even when it also carries the GIO
		// disable bit. The reset is complete when the write returns, so the first read finds the
		// bits clear, unless the reset_stuck knob leaves them set for a driver that polls.
		if (v & (CTRL_RST | CTRL_LNK_RST)) {
			resets++;
			reset();
			if (!card_.knobs.reset_stuck)
				f.set(CTRL, v & ~(CTRL_RST | CTRL_LNK_RST | CTRL_GIO_DIS));
			gio_draining_ = false;
			return;
		}
		if (v & CTRL_GIO_DIS) {
			gio_draining_ = true;
			// Unlike the SECRXCTRL countdown, this one starts afresh on any write that has the
			// disable bit set.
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
	// The bits the driver cannot change: presence, the size code and the address width. They are
	// merged back in at each EEC write.
	const uint32_t eec_fixed = EEC_PRES | ixgbe_nvm_size_code(words.size()) << EEC_SIZE_SHIFT |
				   (card_.options_.addr16 ? EEC_ADDR_SIZE : 0);
	r.declare(named("EEC", EEC, RegKind::rw, eec_fixed | EEC_CS), nullptr,
		  [this, eec_fixed](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  // The NVM image is one per card, so the two functions take the card's lock around
			  // it.
			  std::lock_guard<std::recursive_mutex> g(card_.lock());
			  v = (v & (EEC_SK | EEC_CS | EEC_DI | EEC_REQ)) | eec_fixed;
			  // The request is granted within the same write, so a driver that polls for the grant
			  // sees it on its first read.
			  if (v & EEC_REQ)
				  v |= EEC_GNT;
			  // Chip select is active low on the wire, hence the inverted bit. The data output is
			  // read after the pins have moved, because a clock edge may have changed it.
			  spi_.pins(!(v & EEC_CS), v & EEC_SK, v & EEC_DI);
			  f.set(off, spi_.so() ? v | EEC_DO : v);
		  });
	declare_word_read(r, EERD, "EERD", {EERD_ADDR_SHIFT, 0x3FFF, EERD_DONE, EERD_START, EERD_DATA_SHIFT}, words);
	// The register starts with the done bit set, so a driver that checks for idle before its first
	// write does not wait.
	r.declare(named("EEWR", EEWR, RegKind::rw, EERD_DONE), nullptr,
		  [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  if (!(v & EERD_START))
				  return;
			  std::lock_guard<std::recursive_mutex> g(card_.lock());
			  std::vector<uint16_t> &w = card_.image_.words;
			  const uint32_t at = (v >> EERD_ADDR_SHIFT) & 0x3FFF;
			  // A write past the end of the image changes nothing, yet it still completes with the
			  // done bit.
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
		// Reading takes the semaphore: the caller gets the old value while SMBI is set behind it.
		// The first reader sees the bit clear and owns it; later readers, on either function, see
		// it set until a write clears it.
		std::lock_guard<std::recursive_mutex> g(card_.lock());
		const uint32_t v = card_.swsm_;
		card_.swsm_ |= SWSM_SMBI;
		return v;
	}, [this](RegFile &, uint32_t, uint32_t v, uint32_t) {
		std::lock_guard<std::recursive_mutex> g(card_.lock());
		v &= SWSM_SMBI | SWSM_SWESMBI;
		// With the knob set the bit does not stick, so a driver that reads it back finds that the
		// firmware side was not won.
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

// The base address with the function index added to the last byte: a base ending in 0x10 gives
// 0x10 and 0x11. The sum wraps within that byte, so 0xFF becomes 0x00 with no carry into the next
// one.
std::array<uint8_t, 6> Ixgbe82599Function::station() const
{
	std::array<uint8_t, 6> m = card_.options_.mac;
	m[5] = uint8_t(m[5] + index_);
	return m;
}

/* The device reset: the registers the model marks as reset by it go back
 * to their reset values (packet-buffer sizes are kept, as the X540 and
 * QEMU's 1 GbE controllers keep theirs) and RAR 0 gets the station address. */
void Ixgbe82599Function::reset()
{
	RegFile &r = regs();
	static constexpr uint32_t reset_by_ctrl[] = {AUTOC, AUTOC2, FCTRL, MCSTCTRL, RXCTRL, HLREG0, MFLCN, RMCS};
	for (uint32_t off : reset_by_ctrl)
		r.reset_range(off, off + 4);
	r.reset_range(RAL0, RAL0 + 16 * 8);
	r.reset_range(RAL16, RAL16 + 112 * 8);
	r.reset_range(MPSAR0, MPSAR0 + 256 * 4);
	reset_queues();
	data_->reset();
	const std::array<uint8_t, 6> m = station();
	// The lowest address byte goes into the lowest register byte: 02:11:22:33:44:55 gives
	// 0x33221102 here and 0x5544 plus the valid bit in the next register. It must follow the range
	// reset above, which covers this entry too.
	r.set(RAL0, uint32_t(m[0]) | uint32_t(m[1]) << 8 | uint32_t(m[2]) << 16 | uint32_t(m[3]) << 24);
	r.set(RAL0 + 4, uint32_t(m[4]) | uint32_t(m[5]) << 8 | RAH_AV);
	negotiated_ = true;
	// The virtual functions are created under function 0, so a reset of function 1 does not reach
	// the card's PF reset.
	if (index_ == 0)
		card_.pf_reset();
}

// Takes the link down and lets it return after the anlp1_ms knob: a negative value means it does
// not finish, and zero, or having no virtual clock, finishes it before the call returns.
void Ixgbe82599Function::restart_negotiation()
{
	VirtualClock *clock = VirtualClock::current();
	negotiated_ = false;
	regs().set(ANLP1, regs().get(ANLP1) & ~ANLP1_AN_STATE_MASK);
	// A timer left from an earlier restart would end the new negotiation too soon, so it is
	// cancelled first.
	if (anlp1_timer_ && clock)
		clock->cancel(anlp1_timer_);
	anlp1_timer_ = 0;
	if (card_.knobs.anlp1_ms < 0)
		return;
	auto done = [this] {
		anlp1_timer_ = 0;
		negotiated_ = true;
		regs().set(ANLP1, regs().get(ANLP1) | (1u << 16));
	};
	// The clock counts in microseconds: a knob of 100 ms becomes 100000.
	if (clock && card_.knobs.anlp1_ms > 0)
		anlp1_timer_ = clock->after(uint64_t(card_.knobs.anlp1_ms) * 1000, done);
	else
		done();
}

// Works out the LINKS value afresh at each read from the driver's AUTOC and AUTOC2 settings and
// the card's knobs; zero means no link.
uint32_t Ixgbe82599Function::links()
{
	const Ixgbe82599Knobs &k = card_.knobs;
	const uint32_t autoc = regs().get(AUTOC), autoc2 = regs().get(AUTOC2);
	// A pending carrier timer counts as no carrier, whatever carrier_ says.
	if (!k.partner_links || !negotiated_ || !carrier_ || carrier_timer_ != 0 ||
	    (autoc2 & AUTOC2_LINK_DISABLE_MASK))
		return 0;
	const uint32_t mode = (autoc & AUTOC_LMS_MASK) >> AUTOC_LMS_SHIFT;
	if (mode == 4 || mode == 6 || mode == 7) {
		// Negotiated modes need an ability both sides offer, and the 10G ones win: a driver
		// offering KR and KX against a partner with KX alone gets 1G, and with nothing in common
		// there is no link.
		const uint32_t common = autoc & k.partner & (AUTOC_KR | AUTOC_KX4 | AUTOC_KX);
		if (common & (AUTOC_KR | AUTOC_KX4))
			return LINKS_KX_AN_COMP | LINKS_UP | LINKS_SPEED_10G;
		if (common & AUTOC_KX)
			return LINKS_KX_AN_COMP | LINKS_UP | LINKS_SPEED_1G;
		return 0;
	}
	// Tested after the negotiated modes, so those do not depend on a module being present.
	if ((card_.media_ == IxgbeMedia::sfp || card_.media_ == IxgbeMedia::qsfp) && !k.module_present)
		return 0;
	// Modes 1 and 3 run at 10G; the modes left over (0, 2 and 5) fall through to 1G.
	if (mode == 1 || mode == 3)
		return LINKS_UP | LINKS_SPEED_10G;
	return LINKS_UP | LINKS_SPEED_1G;
}

void Ixgbe82599Function::declare_link()
{
	RegFile &r = regs();
	/* Link mode 4 (backplane negotiation, KR/KX4/KX) until the driver says otherwise. */
	const uint32_t autoc_reset = card_.media_ == IxgbeMedia::backplane
					     ? (4u << AUTOC_LMS_SHIFT) | AUTOC_KR | AUTOC_KX4 | AUTOC_KX
					     : (3u << AUTOC_LMS_SHIFT);
	r.declare(named("AUTOC", AUTOC, RegKind::rw, autoc_reset), nullptr,
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t old) {
			  // The two lists grow together, so entry n of autoc_locked tells whether sync bit 0x8
			  // was set on the card when write n arrived.
			  autoc_writes.push_back(v);
			  autoc_locked.push_back(card_.sync_ & 0x8);
			  // Negotiation starts over when the restart bit comes with a changed link mode; a
			  // restart in the same mode leaves the link as it is.
			  if ((v & AUTOC_AN_RESTART) && ((v ^ old) & AUTOC_LMS_MASK))
				  restart_negotiation();
		  });
	const uint32_t autoc2_reset = card_.media_ == IxgbeMedia::backplane ? 0 : 2u << AUTOC2_SERIAL_SHIFT;
	r.declare(named("AUTOC2", AUTOC2, RegKind::rw, autoc2_reset));
	r.declare(named("LINKS", LINKS, RegKind::ro), [this](RegFile &, uint32_t, uint32_t) { return links(); });
	r.declare(named("ANLP1", ANLP1, RegKind::ro));
	r.declare(named("MMNGC", MMNGC, RegKind::ro),
		  [this](RegFile &, uint32_t, uint32_t) { return card_.knobs.mng_veto ? MMNGC_VETO : 0u; });
	/* The analog window: every write recorded, a read command answers the register. */
	r.declare(named("CORECTL", CORECTL), nullptr, [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
		analog_writes.push_back(v);
		analog_locked.push_back(card_.sync_ & 0x8);
		// The command carries the register number in bits 8 to 15 and the data in the low byte: a
		// write of 0x0534 without the read bit stores 0x34 in register 5. Read commands enter the
		// log as well.
		const uint8_t reg = uint8_t(v >> 8);
		if (v & CORECTL_READ) {
			f.set(off, (v & ~0xFFu) | analog[reg]);
		} else {
			analog[reg] = uint8_t(v);
		}
	});
	mdio_.declare(r);
}

void Ixgbe82599Function::declare_pins()
{
	RegFile &r = regs();
	const bool qsfp = card_.media_ == IxgbeMedia::qsfp;
	r.declare(named("ESDP", ESDP), [this, qsfp](RegFile &, uint32_t, uint32_t v) {
		// The module pin follows the knob at each read, whatever the driver wrote to that bit.
		v = card_.knobs.module_present ? v | ESDP_SDP2 : v & ~ESDP_SDP2;
		if (qsfp) {
			/* Pin 0 asks the other function for the shared bus, pin 1 shows the grant. */
			const bool granted = (v & ESDP_SDP0) && !card_.knobs.other_holds_grant;
			v = granted ? v | ESDP_SDP1 : v & ~ESDP_SDP1;
		}
		return v;
	}, [this](RegFile &, uint32_t, uint32_t v, uint32_t old) {
		// Changes of pin 3 are logged, not repeated writes of the same level. Without a virtual
		// clock the time is recorded as 0.
		if ((v ^ old) & ESDP_SDP3) {
			VirtualClock *c = VirtualClock::current();
			laser.push_back({c ? c->now_us() : 0, bool(v & ESDP_SDP3)});
		}
	});
	i2c_.declare(r, I2CCTL, "I2CCTL", I2C_CLK_OUT | I2C_DATA_OUT);
}

// Builds the image first, then the two functions that share it, and the virtual functions last. A
// device id missing from the table is treated as copper.
Ixgbe82599Card::Ixgbe82599Card(ovx_platform::FakePciTree &tree, const std::string &addr, int uio_no,
			       const IxgbeImageOptions &image, uint16_t device, int iommu_group,
			       unsigned vectors, const IxgbeSriovOptions &sriov)
	: options_(image), device_(device),
	  media_(ixgbe_variant(device) != nullptr ? ixgbe_variant(device)->media : IxgbeMedia::copper),
	  image_(IxgbeImage::build(image))
{
	for (unsigned i = 0; i < FUNCTIONS; i++) {
		ovx_platform::PciFunction d;
		// The last character of the address is replaced by the function number: 0000:03:00.0 gives
		// .0 and .1.
		d.addr = addr.substr(0, addr.size() - 1) + char('0' + i);
		d.vendor = 0x8086;
		d.device = device;
		d.subsystem_vendor = 0x8086;
		d.class_id = 0x020000;
		d.bars[0] = {0, bar_len};
		// A function is bound either to a UIO number or to an IOMMU group; when both are given the
		// group wins.
		d.uio_no = uio_no >= 0 && iommu_group < 0 ? uio_no + int(i) : -1;
		d.vfs = i == 0 ? sriov.vfs : 0;
		if (iommu_group >= 0) {
			d.kdrv = "vfio-pci";
			d.iommu_group = iommu_group;
			d.bars[3] = {0, 0x4000};
			d.msix = {3, 0, vectors};
			d.msix_vectors = vectors;
		}
		functions_.push_back(std::make_unique<Ixgbe82599Function>(*this, tree, d, i));
		add(functions_.back()->fn());
		// Plain 82599 functions are reset once here, which loads the station address into receive
		// address 0. Functions with a variant model skip it.
		if (functions_.back()->fn().ok() && functions_.back()->variant() == nullptr)
			functions_.back()->reset();
	}
	if (sriov.vfs != 0)
		add_vfs(tree, addr, iommu_group, sriov);
}

Ixgbe82599Card::~Ixgbe82599Card() = default;

// Returns a pointer into the constant table, which stays valid for the whole run, or null for an
// unknown id, which callers must test for.
const IxgbeVariantRow *ixgbe_variant(uint16_t device)
{
	for (const IxgbeVariantRow &r : ROWS)
		if (r.device_id == device)
			return &r;
	return nullptr;
}

bool Ixgbe82599Card::ok() const
{
	for (const auto &f : functions_)
		if (!f->fn().ok())
			return false;
	for (const auto &f : vfs_)
		if (!f->ok())
			return false;
	return true;
}

} // namespace ovx::model
