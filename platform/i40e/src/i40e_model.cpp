/* The 40 GbE controller model (i40e_model.h). */
#include "i40e_model.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "i40e_model_regs.h"
#include "model_clock.h"

namespace ovx::model {

namespace R = i40e_regs;

namespace {

// Size of BAR 0 for each function, and also the bound that the register-access commands
// (debug_read_reg, debug_write_reg and rx_ctl) check an address against before touching the
// register file.
constexpr uint64_t BAR0_LEN = 8ull << 20;

/* 512 words << the size code I40eConfig starts from (6). */
constexpr unsigned SR_WORDS = 512u << 6;
constexpr DescFormat CONTEXTS = DescFormat::queue_context;

// i40e_variant uses the enumerator's value as the index into this table, so the rows must stay in
// the order of I40eVariant and a new variant needs its row at the same position. After the common
// part come firmware major and minor, then API major and minor: xl710-api1.7 is firmware 6.1 with
// API 1.7.
const I40eVariantRow rows[] = {
	/* name, device, functions, BAR 0, shadow RAM words, queue pairs, descriptors; firmware and API versions,
	 * NVM through the admin queue */
	{{"xl710-api1.5", 0x1583, 1, BAR0_LEN, SR_WORDS, 64, CONTEXTS}, 5, 0, 1, 5, false},
	{{"xl710-api1.7", 0x1583, 1, BAR0_LEN, SR_WORDS, 64, CONTEXTS}, 6, 1, 1, 7, false},
	{{"xl710-api2.0", 0x1583, 1, BAR0_LEN, SR_WORDS, 64, CONTEXTS}, 7, 0, 2, 0, false},
	{{"xl710-fw4.2", 0x1583, 1, BAR0_LEN, SR_WORDS, 64, CONTEXTS}, 4, 2, 1, 1, false},
	{{"x722", 0x37D0, 1, BAR0_LEN, SR_WORDS, 64, CONTEXTS}, 3, 33, 1, 5, true},
};

// Time for the NVM lease and the device timer. With no virtual clock current it stays at 0, so a
// lease taken then does not run out by itself and ends with release_resource.
uint64_t now_us()
{
	VirtualClock *c = VirtualClock::current();
	return c != nullptr ? c->now_us() : 0;
}

// The list reported when the configuration gives none, for the function and the device command
// alike. Values that registers also report must agree with them: the VF base 32 * fn with
// PF_VT_PFALLOC, and the queue base queue_pairs * fn with PFLAN_QALLOC, which holds for 64 queue
// pairs. The third entry value of 0x0005 is a mask of functions: two functions give (1 << 2) - 1 =
// 0x3.
std::vector<I40eCap> default_func_caps(const I40eConfig &cfg, unsigned fn)
{
	return {
		{0x0001, 1, 0, 0, 0, 0},
		{0x0005, 1, 0, (1u << cfg.functions) - 1, 0, 0},
		{0x0012, 1, 0, 1, 0, 0},
		{0x0013, 1, 0, cfg.vfs, 32 * fn, 0}, /* VF base: PF_VT_PFALLOC's first VF */
		{0x0017, 1, 0, 384, 0, 0},
		{0x0018, 1, 0, 1, 0x3, 8},
		{0x0040, 1, 0, 512, 7, 0},
		{0x0041, 1, 0, cfg.queue_pairs, 0, cfg.queue_pairs * fn},
		{0x0042, 1, 0, cfg.queue_pairs, 0, cfg.queue_pairs * fn},
		{0x0043, 1, 0, 129, 0, 0},
		{0x0044, 1, 0, 5, 0, 0},
		{0x0045, 1, 0, 512, 7680, 0},
		{0x0061, 1, 0, 1, 0, 22},
		{0x0063, 1, 0, 1, 0, fn},
	};
}

// Writes one 32-byte capability record at e, which must have room for it. The record is cleared
// first, so bytes 16 to 31, which nothing here fills, read as 0 and not as what the driver left in
// its buffer.
void put_cap(uint8_t *e, const I40eCap &c)
{
	memset(e, 0, 32);
	e[0] = uint8_t(c.id);
	e[1] = uint8_t(c.id >> 8);
	e[2] = c.major;
	e[3] = c.minor;
	// Stores byte by byte, low byte first, so the layout does not depend on the host: 384 (0x180)
	// becomes 80 01 00 00.
	auto put32 = [e](unsigned at, uint32_t v) {
		for (unsigned i = 0; i < 4; i++)
			e[at + i] = uint8_t(v >> (8 * i));
	};
	put32(4, c.number);
	put32(8, c.logical);
	put32(12, c.physical);
}

} // namespace

const I40eVariantRow &i40e_variant(I40eVariant v)
{
	return rows[unsigned(v)];
}

// Chooses the checksum so that it and the summed words add up to 0xBABA modulo 65536; a sum of
// 0x0001 gives 0xBAB9. The checksum word itself and the two modules are left out of the sum.
uint16_t i40e_nvm_checksum(const std::vector<uint16_t> &words)
{
	// The module starts come from the image itself. An image too short to hold a pointer counts as
	// pointer 0, and a pointer of 0 leaves out words 0 to 511 like any other start.
	const unsigned p1 = words.size() > R::sr::module1 ? words[R::sr::module1] : 0;
	const unsigned p2 = words.size() > R::sr::module2 ? words[R::sr::module2] : 0;
	uint16_t sum = 0;
	for (unsigned i = 0; i < words.size(); i++) {
		if (i == R::sr::checksum)
			continue;
		// One test for both ranges, so a word in an overlap of the modules is simply skipped. A
		// pointer of 0x0400 leaves out 0x0400 to 0x05FF.
		if ((i >= p1 && i < p1 + R::sr::module_words) || (i >= p2 && i < p2 + R::sr::module_words))
			continue;
		sum = uint16_t(sum + words[i]);
	}
	return uint16_t(R::sr::checksum_base - sum);
}

// Builds a shadow RAM of n words from the configuration, with fixed contents that tests can
// recognise. The checksum comes last because it covers what is written before it.
std::vector<uint16_t> i40e_nvm_image(unsigned n, const I40eConfig &cfg)
{
	std::vector<uint16_t> w(n, 0);
	// The fixed offsets below reach 0x09FF, so a smaller image stays all zero, without even a
	// checksum. By size code, 3 (512 << 3 = 0x1000 words) is the smallest that gets contents.
	if (n < 0x1000)
		return w;
	w[R::sr::dev_starter] = cfg.nvm_version;
	w[R::sr::eetrack_lo] = uint16_t(cfg.eetrack);
	w[R::sr::eetrack_hi] = uint16_t(cfg.eetrack >> 16);
	w[R::sr::boot_config] = cfg.oem_pointer;
	// The OEM version lies high word first at a configured place, so oem_pointer + 0x84 has to be
	// below n. The writes further down win where the areas overlap.
	w[cfg.oem_pointer + 0x83] = uint16_t(cfg.oem_version >> 16);
	w[cfg.oem_pointer + 0x84] = uint16_t(cfg.oem_version);
	/* The two modules the checksum leaves out, with contents that would
	 * change it. */
	w[R::sr::module1] = 0x0400;
	w[R::sr::module2] = 0x0800;
	// Fills both modules with counting patterns. The loop further down, which marks words 0x07F0
	// to 0x080F, overwrites the first 16 words of the second module again; the checksum skips
	// those anyway.
	for (unsigned i = 0; i < R::sr::module_words; i++) {
		w[0x0400 + i] = uint16_t(0x1100 + i);
		w[0x0800 + i] = uint16_t(0x2200 + i);
	}
	/* PBA "K12345-000" */
	w[R::sr::pba_flags] = 0xFAFA;
	// The PBA word points at a block whose first word is its length in words, counting itself: 6
	// is that word plus five words of two characters. The first character goes in the high byte,
	// so "K1" is stored as 0x4B31.
	w[R::sr::pba_block] = 0x0060;
	const char pba[] = "K12345-000";
	w[0x0060] = 6;
	for (unsigned i = 0; i < 5; i++)
		w[0x0061 + i] = uint16_t(uint8_t(pba[2 * i]) << 8 | uint8_t(pba[2 * i + 1]));
	/* Some words past the first sector, so that a sector split shows. */
	for (unsigned i = 0x7F0; i < 0x810; i++)
		w[i] = uint16_t(0xA000 + i);
	// Must follow every other write to the image. Adding contents below this line would leave a
	// checksum that no longer matches.
	w[R::sr::checksum] = i40e_nvm_checksum(w);
	return w;
}

// Builds one PCI function of the card: register file, admin queue, host memory cache and data
// path. It keeps a reference to the card and its callbacks use it later, so the card has to
// outlive the function. The versions are copied from the row and read afresh by the handlers at
// each command.
I40eFunction::I40eFunction(I40eCard &card, ovx_platform::FakePciTree &tree, const ovx_platform::PciFunction &desc,
			   unsigned index)
	: fw_major(card.row().fw_major), fw_minor(card.row().fw_minor), api_major(card.row().api_major),
	  api_minor(card.row().api_minor), card_(card), fn_(tree, desc), index_(index)
{
	// Leaves aq_ null, which is how I40eCard::ok finds a function that was not set up.
	if (!fn_.ok())
		return;
	CmdLayout l;
	CmdRingRegs send{R::PF_ATQBAL, R::PF_ATQBAH, R::PF_ATQLEN, R::PF_ATQH, R::PF_ATQT};
	send.name = "PF_ATQ";
	CmdRingRegs recv{R::PF_ARQBAL, R::PF_ARQBAH, R::PF_ARQLEN, R::PF_ARQH, R::PF_ARQT};
	recv.name = "PF_ARQ";
	// The queue has to exist before declare(), which hooks its event callback to the interrupt,
	// and before handlers(), which registers the answers on it.
	aq_ = std::make_unique<CmdQueue>(fn_.regs(), fn_.dma(), l, send, recv);
	hmc_ = std::make_unique<I40eHmc>(fn_);
	hmc_->declare();
	data_ = std::make_unique<I40eDataPath>(*this, card.config().queue_pairs);
	declare();
	data_->declare();
	handlers();
}

// Declares the function's general registers with their reset values and behaviour. In a
// declaration the first callback computes what a read returns and the second runs on a write;
// nullptr keeps plain storage for that direction.
void I40eFunction::declare()
{
	RegFile &r = fn_.regs();
	const I40eConfig &cfg = card_.config();
	r.declare(named("PFGEN_CTRL", R::PFGEN_CTRL), nullptr, [](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
		/* The PF reset completes at once and clears itself. */
		if (v & 1)
			f.set(off, v & ~1u);
	});
	r.declare(named("GLGEN_RSTCTL", R::GLGEN_RSTCTL, RegKind::rw, 0x8));
	r.declare(named("GLGEN_RSTAT", R::GLGEN_RSTAT));
	// Worked out at each read, so a change of uld_core_only_ shows at the driver's next poll: 0x18
	// when both parts are done, 0x08 when the global part is held back.
	r.declare(named("GLNVM_ULD", R::GLNVM_ULD, RegKind::ro), [this](RegFile &, uint32_t, uint32_t) {
		return card_.uld_core_only_ ? R::ULD_CORE_DONE : R::ULD_CORE_DONE | R::ULD_GLOBAL_DONE;
	});
	// Functions are dealt over the ports in turn: with 4 ports, function 5 sits on port 1. A port
	// count of 0 is taken as 1 to avoid dividing by zero.
	r.declare(named("PFGEN_PORTNUM", R::PFGEN_PORTNUM, RegKind::ro, index_ % (cfg.ports ? cfg.ports : 1)));
	r.declare(named("PF_FUNC_RID", R::PF_FUNC_RID, RegKind::ro, fn_.function_number()));
	r.declare(named("GLPCI_CAPSUP", R::GLPCI_CAPSUP, RegKind::ro));
	// The 129 and the 5 are the numbers that capabilities 0x0043 and 0x0044 report by default, so
	// change them together. The register reads 0xA204.
	r.declare(named("GLPCI_CNF2", R::GLPCI_CNF2, RegKind::ro, 129u << 2 | 5u << 13));
	// Bit 31 marks the range valid, the last queue is in the upper half and the first in the
	// lower. Function 1 owns queues 64 to 127 and reads 0x807F0040.
	r.declare(named("PFLAN_QALLOC", R::PFLAN_QALLOC, RegKind::ro,
			0x80000000u | (64 * index_ + 63) << 16 | 64 * index_));
	// The same shape with the last VF from bit 8: function 1 owns VFs 32 to 63 and reads
	// 0x80003F20.
	r.declare(named("PF_VT_PFALLOC", R::PF_VT_PFALLOC, RegKind::ro,
			0x80000000u | (32 * index_ + 31) << 8 | 32 * index_));
	r.declare(named("GLGEN_STAT", R::GLGEN_STAT, RegKind::ro));
	// Four registers whatever the card has; bit 0 set marks a port that is absent. A two-port card
	// reads 0, 0, 1, 1.
	for (unsigned n = 0; n < 4; n++)
		r.declare(named("PRTGEN_CNF", R::PRTGEN_CNF + 4 * n, RegKind::rw, n < cfg.ports ? 0 : 1));
	// The size code sits in bits 5 to 7 and must describe the image the card built, 512 << code
	// words: code 6 reads 0xC0 for 32768 words.
	r.declare(named("GLNVM_GENS", R::GLNVM_GENS, RegKind::ro, (cfg.sr_size_code & 7) << 5));
	r.declare(named("GLNVM_FLA", R::GLNVM_FLA, RegKind::ro, cfg.blank_nvm ? 0 : 0x40));
	r.declare(named("GLNVM_SRDATA", R::GLNVM_SRDATA, RegKind::ro));
	// A shadow-RAM read finishes within the write that starts it, so DONE is set by the time the
	// driver polls. Writing 0x400BC000 (START, address 0x2F) to a filled image puts 0x04000000 in
	// GLNVM_SRDATA: the word 0x0400 in the upper half.
	r.declare(named("GLNVM_SRCTL", R::GLNVM_SRCTL, RegKind::rw, R::SRCTL_DONE), nullptr,
		  [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  if ((v & R::SRCTL_START) == 0)
				  return;
			  const unsigned a = (v >> R::SRCTL_ADDR_SHIFT) & R::SRCTL_ADDR_MASK;
			  const std::vector<uint16_t> &w = card_.nvm();
			  // An address past the image reads as 0xFFFF, like erased flash.
			  const uint16_t word = a < w.size() ? w[a] : 0xFFFF;
			  f.set(R::GLNVM_SRDATA, uint32_t(word) << 16);
			  f.set(off, (v & ~R::SRCTL_START) | R::SRCTL_DONE);
		  });
	r.declare(named("GLVFGEN_TIMER", R::GLVFGEN_TIMER, RegKind::ro),
		  [this](RegFile &, uint32_t, uint32_t) { return card_.timer(); });
	r.declare(named("GLHMC_FCOEFMAX", R::GLHMC_FCOEFMAX, RegKind::ro, 0x8000));
	declare_interrupts();
	declare_stats();
}

/*
 * Interrupt 0: causes latch in PFINT_ICR0 (a read returns and clears them),
 * and the function raises its channel when an enabled cause is latched
 * while PFINT_DYN_CTL0 has interrupts on. The vector and queue lists are
 * storage the tests read back.
 */
void I40eFunction::declare_interrupts()
{
	RegFile &r = fn_.regs();
	r.declare(named("PFINT_ICR0", R::PFINT_ICR0, RegKind::rw), [](RegFile &f, uint32_t off, uint32_t stored) {
		f.set(off, 0);
		return stored;
	});
	r.declare(named("PFINT_ICR0_ENA", R::PFINT_ICR0_ENA));
	r.declare(named("PFINT_STAT_CTL0", R::PFINT_STAT_CTL0));
	// A trigger bit is dropped from the stored value and latched as a software cause first; the
	// enable is looked at after that. So a write of 0x5 latches the cause and fires at once, and
	// raise() then clears the enable bit.
	r.declare(named("PFINT_DYN_CTL0", R::PFINT_DYN_CTL0), nullptr,
		  [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
			  if (v & R::DYN_CTL0_SWINT_TRIG) {
				  f.set(off, v & ~R::DYN_CTL0_SWINT_TRIG);
				  f.set(R::PFINT_ICR0, f.get(R::PFINT_ICR0) | R::ICR0_SWINT | R::ICR0_INTEVENT);
			  }
			  // No new cause, just a second look: a cause that was latched while interrupts were
			  // off is delivered here, when the driver turns them on again. Without this it would
			  // wait for the next event.
			  if (v & R::DYN_CTL0_INTENA)
				  raise(0);
		  });
	r.declare(named("PFINT_LNKLST0", R::PFINT_LNKLST0));
	r.declare(named("PFINT_ITR0", R::PFINT_ITR0, RegKind::rw, 0, 3, 0x80));
	r.declare(named("PFINT_DYN_CTLN", R::PFINT_DYN_CTLN, RegKind::rw, 0, 128));
	r.declare(named("PFINT_LNKLSTN", R::PFINT_LNKLSTN, RegKind::rw, 0, 128));
	// Three throttle lists of 128 vectors each, starting at 0x30000, 0x30800 and 0x31000.
	for (unsigned i = 0; i < 3; i++)
		r.declare(named("PFINT_ITRN", R::PFINT_ITRN + 0x800 * i, RegKind::rw, 0, 128));
	r.declare(named("QINT_RQCTL", R::QINT_RQCTL, RegKind::rw, 0, 1536));
	r.declare(named("QINT_TQCTL", R::QINT_TQCTL, RegKind::rw, 0, 1536));
	r.declare(named("VPINT_LNKLST0", R::VPINT_LNKLST0, RegKind::rw, 0, 128));
	r.declare(named("VPINT_LNKLSTN", R::VPINT_LNKLSTN, RegKind::rw, 0, 512));
	// Four words of 32 bits cover the 128 VFs. vf_reset sets a bit and the driver clears it by
	// writing 1.
	r.declare(named("GLGEN_VFLRSTAT", R::GLGEN_VFLRSTAT, RegKind::w1c, 0, 4));
	/* A VF reset completes at once (a test holds the done bit off with a knob). */
	r.declare(named("VPGEN_VFRSTAT", R::VPGEN_VFRSTAT, RegKind::ro, R::VFRSTAT_VFRD, R::MODEL_VFS));
	r.declare(named("PRTMAC_LINKSTA", R::PRTMAC_LINKSTA, RegKind::ro));
	r.declare(named("PRTMAC_PCS_LINK_25G", R::PRTMAC_PCS_LINK_25G, RegKind::ro));
	r.declare(named("PRTQF_CTL_0", R::PRTQF_CTL_0));
	r.declare(named("PRT_L2TAGSEN", R::PRT_L2TAGSEN));
	r.declare(named("PRTDCB_FCCFG", R::PRTDCB_FCCFG));
	r.declare(named("PRTDCB_MFLCN", R::PRTDCB_MFLCN));
	r.declare(named("PFQF_HREGION", R::PFQF_HREGION, RegKind::rw, 0, 8, 0x80));
	// Logs offset and value of driver writes to registers that the whole device shares, in order,
	// so a test can tell whether a function touched them. A device-wide register added below needs
	// this hook to appear in the log.
	auto global = [this](RegFile &, uint32_t off, uint32_t v, uint32_t) { global_writes_.push_back({off, v}); };
	r.declare(named("GLINT_CTL", R::GLINT_CTL), nullptr, global);
	r.declare(named("GLQF_ORT", R::GLQF_ORT, RegKind::rw, 0, 64), nullptr, global);
	r.declare(named("GLQF_PIT", R::GLQF_PIT, RegKind::rw, 0, 24), nullptr, global);
	r.declare(named("GLQF_CTL", R::GLQF_CTL, RegKind::rw, R::GLQF_CTL_HTOEP), nullptr, global);
	r.declare(named("GLQF_HSYM", R::GLQF_HSYM, RegKind::rw, 0, 64), nullptr, global);
	r.declare(named("PRTQF_FD_INSET", R::PRTQF_FD_INSET, RegKind::rw, 0, 64, R::FD_INSET_STRIDE));
	r.declare(named("PRTQF_FD_INSET_HIGH", R::PRTQF_FD_INSET + R::FD_INSET_HIGH, RegKind::rw, 0, 64,
			R::FD_INSET_STRIDE));
	r.declare(named("GLQF_HASH_INSET", R::GLQF_HASH_INSET, RegKind::rw, 0, 128), nullptr, global);
	r.declare(named("GLQF_HASH_MSK", R::GLQF_HASH_MSK, RegKind::rw, 0, 128), nullptr, global);
	r.declare(named("GLQF_FD_MSK", R::GLQF_FD_MSK, RegKind::rw, 0, 128), nullptr, global);
	for (unsigned p = 0; p < 64; p++) /* X722's flow-director type translation: the identity */
		r.declare(named("GLQF_FD_PCTYPES", R::GLQF_FD_PCTYPES + 4 * p, RegKind::ro, p));
	r.declare(named("GL_PRS_FVBM", R::GL_PRS_FVBM, RegKind::rw, 0, 4), nullptr, global);
	/* Switch tags: the outer (index 3) and the double VLAN outer (2) 0x8100. */
	r.declare(named("GL_SWT_L2TAGCTRL", R::GL_SWT_L2TAGCTRL, RegKind::rw, 0x81000000u, 8), nullptr, global);
	r.declare(named("VSI_TSR", R::VSI_TSR, RegKind::rw, 0, 384));
	r.declare(named("VSI_L2TAGSTXVALID", R::VSI_L2TAGSTXVALID, RegKind::rw, 0, 384));
	// An event posted to the receive queue latches the admin-queue cause, which is how the event
	// of set_link reaches the driver as an interrupt.
	aq_->on_event([this] { raise(R::ICR0_ADMINQ); });
}

// Latches causes and fires vector 0 if an enabled one is pending and interrupts are on. Otherwise
// the causes stay in PFINT_ICR0 until the driver enables interrupts. With causes 0 it latches
// nothing and only checks again. The lock is recursive, so a caller that already holds it may call
// this.
void I40eFunction::raise(uint32_t causes)
{
	RegFile &r = fn_.regs();
	std::lock_guard<std::recursive_mutex> g(r.lock());
	if (causes != 0)
		r.set(R::PFINT_ICR0, r.get(R::PFINT_ICR0) | causes | R::ICR0_INTEVENT);
	// A software interrupt passes whatever PFINT_ICR0_ENA says; other causes need their enable
	// bit.
	const uint32_t pending = r.get(R::PFINT_ICR0) & (r.get(R::PFINT_ICR0_ENA) | R::ICR0_SWINT);
	if (pending == 0 || (r.get(R::PFINT_DYN_CTL0) & R::DYN_CTL0_INTENA) == 0)
		return;
	/* Disabled until the driver enables it again, as the hardware masks a
	 * vector that fired. */
	r.set(R::PFINT_DYN_CTL0, r.get(R::PFINT_DYN_CTL0) & ~R::DYN_CTL0_INTENA);
	// Counts interrupts fired, not causes: two causes that arrive before the driver enables the
	// vector again add one.
	irq0_raised_++;
	fn_.interrupt(0);
}

// Reports a reset of a VF by its device-wide number, which must be below 128. VF 37 is bit 5 of
// the second word, at 0x92604.
void I40eFunction::vf_reset(unsigned abs_vf)
{
	RegFile &r = fn_.regs();
	{
		std::lock_guard<std::recursive_mutex> g(r.lock());
		const uint32_t off = R::GLGEN_VFLRSTAT + 4 * (abs_vf / 32);
		r.set(off, r.get(off) | 1u << (abs_vf % 32));
	}
	// Raised after the bit is set, so that a driver answering the interrupt finds out which VF it
	// was.
	raise(R::ICR0_VFLR);
}

// Brings the two MAC link registers in line with link_up_ and speed_. With the link down both read
// 0; a speed code not in the table leaves the speed field 0 with the link still up.
void I40eFunction::update_linksta()
{
	// Maps the admin command's speed code to the register's field. Codes 0x10 and 0x40 share field
	// 3 and differ only in PRTMAC_PCS_LINK_25G: for 0x40 the status reads 0x58000080 and the 25G
	// bit is set.
	static const struct {
		uint8_t code;
		uint32_t field;
		bool is25g;
	} speeds[] = {{0x02, 0, false}, {0x04, 1, false}, {0x08, 2, false},
		      {0x10, 3, false}, {0x20, 4, false}, {0x40, 3, true}};
	uint32_t v = 0;
	bool is25g = false;
	if (link_up_) {
		v = R::LINKSTA_UP;
		for (auto &s : speeds)
			if (s.code == speed_) {
				v |= s.field << R::LINKSTA_SPEED_SHIFT;
				is25g = s.is25g;
			}
	}
	fn_.regs().set(R::PRTMAC_LINKSTA, v);
	fn_.regs().set(R::PRTMAC_PCS_LINK_25G, is25g ? R::PCS_25G_BIT : 0);
}

// Answers ENOSYS and records the opcode on the card, where unknown_opcodes() lets a test see what
// the driver sent that the model does not serve.
void I40eFunction::unknown(Cmd &c)
{
	c.retval = R::rc::enosys;
	card_.unknown_.push_back(c.opcode);
	fprintf(stderr, "i40e model: %s function %u: opcode 0x%04x answered ENOSYS\n", card_.row().name, index_,
		c.opcode);
}

/* The firmware's answers, registered by area; a later registration of an
 * opcode replaces an earlier one. */
void I40eFunction::handlers()
{
	CmdQueue &q = *aq_;
	device_handlers();
	nvm_handlers();
	phy_handlers();
	q.handle(R::opc::set_phy_register, [this](Cmd &c) { phy_register(c, true); });
	switch_handlers();
	dcb_handlers();
	filter_handlers();
	q.handle(R::opc::get_phy_register, [this](Cmd &c) { phy_register(c, false); });
}

/* Versions, the shared resource, capabilities, addresses and register access. */
void I40eFunction::device_handlers()
{
	CmdQueue &q = *aq_;
	// The fallback for opcodes that no handler below claims.
	q.unknown([this](Cmd &c) { unknown(c); });
	// Offsets given to set and u calls are bytes of the 32-byte descriptor, whose parameters start
	// at 16; buf and put calls address the command's data buffer. Handlers write their answer over
	// the request's parameters, so inputs must be read before they are overwritten.
	q.handle(R::opc::get_version, [this](Cmd &c) {
		c.set32(20, card_.config().fw_build);
		c.set16(24, fw_major);
		c.set16(26, fw_minor);
		c.set16(28, api_major);
		c.set16(30, api_minor);
	});
	q.handle(R::opc::driver_version, [](Cmd &) {});
	q.handle(R::opc::queue_shutdown, [](Cmd &) {});
	// Grants resource 1 to one function at a time, for a lease. A holder that asks again renews
	// its lease, and one whose lease has run out loses the resource to the next to ask.
	q.handle(R::opc::request_resource, [this](Cmd &c) {
		if (c.u16(16) != 1) {
			c.retval = R::rc::einval;
			return;
		}
		// Counts refused requests as well, but not those for another resource number.
		card_.nvm_requests_++;
		const uint64_t now = now_us();
		uint64_t busy_until = 0;
		// An owner set by nvm_owner comes first and blocks every function, even the current
		// holder.
		if (card_.owner_until_us_ > now)
			busy_until = card_.owner_until_us_;
		else if (card_.holder_ >= 0 && card_.holder_ != int(index_) && card_.held_until_us_ > now)
			busy_until = card_.held_until_us_;
		if (busy_until != 0) {
			c.retval = R::rc::ebusy;
			// The time left in milliseconds, rounded up so that a driver that waits this long
			// finds it over. With 2998500 us left the answer is 2999.
			c.set32(20, uint32_t((busy_until - now + 999) / 1000));
			return;
		}
		card_.holder_ = int(index_);
		card_.held_until_us_ = now + uint64_t(card_.lease_ms_) * 1000;
		c.set32(20, card_.lease_ms_);
	});
	// A release by a function that is not the holder succeeds and changes nothing, so it cannot
	// end another function's lease.
	q.handle(R::opc::release_resource, [this](Cmd &c) {
		if (c.u16(16) == 1 && card_.holder_ == int(index_))
			card_.holder_ = -1;
	});
	auto caps = [this](Cmd &c) {
		const I40eConfig &cfg = card_.config();
		std::vector<I40eCap> list = c.opcode == R::opc::list_func_caps ? cfg.func_caps : cfg.dev_caps;
		if (list.empty())
			list = default_func_caps(cfg, index_);
		const size_t need = list.size() * 32;
		// Set before the size check so that a refused driver learns how much to allocate; the
		// default 14 records need 448 bytes.
		c.datalen = int(need);
		if (c.buf.size() < need) {
			c.retval = R::rc::enomem;
			return;
		}
		for (size_t i = 0; i < list.size(); i++)
			put_cap(c.buf.data() + 32 * i, list[i]);
		c.set32(20, uint32_t(list.size()));
	};
	q.handle(R::opc::list_func_caps, caps);
	q.handle(R::opc::list_dev_caps, caps);
	// Each function's address is the card's with the function index added to the last byte. The
	// firmware's MAC filter in switch_handlers is derived in the same way and must stay equal.
	q.handle(R::opc::mac_address_read, [this](Cmd &c) {
		std::array<uint8_t, 6> mac = card_.config().mac;
		mac[5] = uint8_t(mac[5] + index_);
		if (c.buf.size() < 24) {
			c.retval = R::rc::einval;
			return;
		}
		memcpy(c.buf.data(), mac.data(), 6);
		mac[0] |= 0x02; /* SAN: the same, locally administered */
		memcpy(c.buf.data() + 6, mac.data(), 6);
		mac[0] &= ~0x02;
		memcpy(c.buf.data() + 12, mac.data(), 6);
		c.set16(16, 0x0010 | 0x0020 | 0x0040);
	});
	q.handle(R::opc::mac_address_write, [](Cmd &) {});
	q.handle(R::opc::clear_pxe_mode, [](Cmd &) {});
	// The address is rounded down to a whole register, so 0x38782 reads PFINT_ICR0 at 0x38780. The
	// high half of the 64-bit answer is 0.
	q.handle(R::opc::debug_read_reg, [this](Cmd &c) {
		const uint32_t reg = c.u32(20);
		if (reg + 4 > BAR0_LEN) {
			c.retval = R::rc::einval;
			return;
		}
		c.set32(24, 0);
		c.set32(28, fn_.regs().get(reg & ~3u));
	});
	q.handle(R::opc::debug_write_reg, [this](Cmd &c) {
		const uint32_t reg = c.u32(20);
		if (reg + 4 > BAR0_LEN) {
			c.retval = R::rc::einval;
			return;
		}
		fn_.regs().set(reg & ~3u, c.u32(28));
		// Goes by address range and not by register name: GLQF_CTL at 0x269BA4 is logged here as
		// it is by its write hook.
		if (reg >= 0x200000 && reg < 0x300000)
			global_writes_.push_back({reg & ~3u, c.u32(28)});
	});
}

void I40eFunction::nvm_handlers()
{
	CmdQueue &q = *aq_;
	// Takes byte offset and length from the descriptor and checks them against the image, which is
	// kept in 16-bit words, hence the factor 2 and the refusal of odd values. On failure it has
	// already set the return code, so the caller just returns.
	auto nvm_range = [this](Cmd &c, uint32_t &off, uint32_t &len) {
		off = c.u32(20);
		len = c.u16(18);
		const size_t bytes = card_.nvm().size() * 2;
		if (c.u8(17) != 0 || off + len > bytes || (off & 1) || (len & 1)) {
			c.retval = R::rc::einval;
			return false;
		}
		return true;
	};
	// The checking lambda is captured by copy because the handler is called long after this method
	// has returned. The shared lambdas of the other areas are captured in the same way for the
	// same reason.
	q.handle(R::opc::nvm_read, [this, nvm_range](Cmd &c) {
		uint32_t off, len;
		if (!nvm_range(c, off, len))
			return;
		if (c.buf.size() < len) {
			c.retval = R::rc::einval;
			return;
		}
		const std::vector<uint16_t> &w = card_.nvm();
		for (uint32_t i = 0; i < len / 2; i++) {
			c.buf[2 * i] = uint8_t(w[off / 2 + i]);
			c.buf[2 * i + 1] = uint8_t(w[off / 2 + i] >> 8);
		}
	});
	// Erased words read 0xFFFF. The image belongs to the card, so other functions and reads
	// through GLNVM_SRCTL see the change too.
	q.handle(R::opc::nvm_erase, [this, nvm_range](Cmd &c) {
		uint32_t off, len;
		if (!nvm_range(c, off, len))
			return;
		for (uint32_t i = 0; i < len / 2; i++)
			card_.nvm()[off / 2 + i] = 0xFFFF;
	});
	// Stores the bytes low byte first, the reverse of nvm_read, and replaces words whether or not
	// they were erased before. The checksum word is not recomputed; that is left to the driver.
	q.handle(R::opc::nvm_update, [this, nvm_range](Cmd &c) {
		uint32_t off, len;
		if (!nvm_range(c, off, len))
			return;
		if (c.buf.size() < len) {
			c.retval = R::rc::einval;
			return;
		}
		for (uint32_t i = 0; i < len / 2; i++)
			card_.nvm()[off / 2 + i] = uint16_t(c.buf[2 * i] | c.buf[2 * i + 1] << 8);
	});
}

/* Link status, PHY abilities and configuration, advertisements. */
void I40eFunction::phy_handlers()
{
	CmdQueue &q = *aq_;
	q.handle(R::opc::get_link_status, [this](Cmd &c) {
		// Link events are on only if both low bits are set; set_link consults lse_ before it posts
		// one.
		lse_ = (c.u16(16) & 0x3) == 0x3;
		c.set8(16, lse_ ? 1 : 0);
		c.set8(18, phy.phy_type);
		c.set8(19, link_up_ ? speed_ : 0);
		c.set8(20, uint8_t((link_up_ ? 1 : 0) | phy.link_flags));
		c.set8(21, phy.an_flags);
		c.set16(24, 9728);
		c.set8(26, 0x07);
		c.set8(27, uint8_t(phy.phy_types));
		c.set8(28, uint8_t(phy.phy_types >> 8));
		c.set8(29, uint8_t(phy.phy_types >> 16));
		c.set8(30, uint8_t(phy.phy_types >> 24));
		c.set8(31, 0);
	});
	q.handle(R::opc::get_phy_abilities, [this](Cmd &c) {
		if (c.buf.size() < 536) {
			c.retval = R::rc::einval;
			return;
		}
		c.put32(0, phy.phy_types);
		c.buf[4] = phy.speeds;
		c.buf[5] = phy.abilities;
		c.buf[14] = 0x0C;
		memcpy(c.buf.data() + 20, phy.module.data(), 3);
	});
	q.handle(R::opc::set_phy_config, [this](Cmd &c) {
		// Just the two low ability bits are kept, so the next get_phy_abilities returns them. The
		// full 16 parameter bytes go to last_phy_config for a test to examine.
		phy.abilities = c.u8(21) & 0x3;
		for (unsigned i = 0; i < 16; i++)
			last_phy_config[i] = c.u8(16 + i);
		phy_configs++;
	});
	for (uint16_t op : {R::opc::set_mac_config, R::opc::set_link_restart_an, R::opc::set_phy_int_mask,
			    R::opc::set_lb_modes, R::opc::set_phy_debug})
		q.handle(op, [](Cmd &) {});
	q.handle(R::opc::local_advt, [this](Cmd &c) {
		// A 48-bit value, low 32 bits at 16 and the high 16 at 20. Zero means a query and leaves
		// the stored value alone; either way the answer is the value now in force.
		const uint64_t v = uint64_t(c.u16(20)) << 32 | c.u32(16);
		if (v != 0)
			phy.local_advt = v;
		c.set32(16, uint32_t(phy.local_advt));
		c.set16(20, uint16_t(phy.local_advt >> 32));
	});
	q.handle(R::opc::partner_advt, [this](Cmd &c) {
		c.set32(16, uint32_t(phy.partner_advt));
		c.set16(20, uint16_t(phy.partner_advt >> 32));
	});
}

void I40eFunction::phy_register(Cmd &c, bool write)
{
	/* Only firmware of API 1.7 and later reaches PHY registers. */
	if (!(api_major == 1 && api_minor >= 7)) {
		unknown(c);
		return;
	}
	// Registers are kept by device and register number together: device 3, register 0x0010 is key
	// 0x30010. A register not written before reads 0.
	const uint32_t key = uint32_t(c.u8(17)) << 16 | (c.u32(20) & 0xFFFF);
	if (write)
		phy.regs[key] = c.u32(24);
	else
		c.set32(24, phy.regs.count(key) ? phy.regs[key] : 0);
}

// Finds a VSI by SEID. When there is none it sets ENOENT itself, so a caller needs only to test
// for null.
I40eFunction::Vsi *I40eFunction::vsi_of(Cmd &c, uint16_t seid)
{
	auto it = vsis.find(seid);
	if (it == vsis.end()) {
		c.retval = R::rc::enoent;
		return nullptr;
	}
	return &it->second;
}

/* The switch's elements: its configuration, statistics blocks, VSIs and VEBs. */
void I40eFunction::switch_handlers()
{
	CmdQueue &q = *aq_;
	// Creates the main VSI that the firmware has before any command, unless a VSI is there
	// already.
	if (vsis.empty()) {
		Vsi &main = vsis[R::seid_main_vsi];
		main.uplink = R::seid_pf;
		place_stat_index(main);
		/* The firmware's own filter for the port's address, any VLAN. */
		std::array<uint8_t, 6> mac = card_.config().mac;
		mac[5] = uint8_t(mac[5] + index_);
		// The filter's key is the address with VLAN 0, so a driver that wants it gone must remove
		// exactly that pair.
		main.macvlan[{mac, 0}] = R::MACVLAN_PERFECT | R::MACVLAN_ANY_VLAN;
	}
	// Lists the MAC, the PF, the VSIs and the VEBs, as many as the buffer holds, starting from the
	// SEID in the request. A 64-byte buffer has room for the header and three elements.
	q.handle(R::opc::get_switch_config, [this](Cmd &c) {
		/* A header of two counts, then 16-byte elements: SEID, uplink, downlink, type. */
		struct E {
			uint16_t seid, up, down;
			uint8_t type;
		};
		std::vector<E> list = {{R::seid_mac, 0, R::seid_pf, 1}, {R::seid_pf, R::seid_mac, 0, 2}};
		for (auto &[seid, v] : vsis)
			list.push_back({seid, v.uplink, 0, 19});
		for (auto &[seid, b] : vebs)
			list.push_back({seid, b.uplink, b.downlink, 17});
		const unsigned start = c.u16(16);
		unsigned first = 0;
		while (first < list.size() && list[first].seid < start)
			first++;
		const unsigned fit = c.buf.size() >= 16 ? unsigned((c.buf.size() - 16) / 16) : 0;
		const unsigned n = std::min<unsigned>(fit, unsigned(list.size() - first));
		c.put16(0, uint16_t(n));
		c.put16(2, uint16_t(list.size()));
		for (unsigned i = 0; i < n; i++) {
			const E &e = list[first + i];
			c.put16(16 + 16 * i, e.seid);
			c.put16(18 + 16 * i, e.up);
			c.put16(20 + 16 * i, e.down);
			if (22 + 16 * i < c.buf.size())
				c.buf[22 + 16 * i] = e.type;
		}
		// The SEID to ask for next, or 0 when the list is complete; a driver repeats the command
		// until it gets 0.
		c.set16(16, first + n < list.size() ? list[first + n].seid : 0);
	});
	q.handle(R::opc::add_statistics, [this](Cmd &c) { c.set16(20, uint16_t(stats_blocks++)); });
	q.handle(R::opc::remove_statistics, [this](Cmd &) {
		if (stats_blocks > 0)
			stats_blocks--;
	});
	q.handle(R::opc::set_port_parameters, [](Cmd &) {});
	q.handle(R::opc::get_switch_resource_alloc, [](Cmd &c) { c.set8(16, 0); });
	// second_tag takes precedence over the tag register in outer_tpid.
	q.handle(R::opc::set_switch_config, [this](Cmd &c) {
		switch_tag = c.u16(20);
		first_tag = c.u16(22);
		second_tag = c.u16(24);
	});
	vsi_handlers();
	q.handle(R::opc::add_pv, [this](Cmd &c) { c.set16(16, next_seid_++); });
	q.handle(R::opc::add_veb, [this](Cmd &c) {
		// VSIs, VEBs and port virtualizers draw from the same counter, so no two of them get the
		// same SEID.
		const uint16_t seid = next_seid_++;
		vebs[seid] = Veb{c.u16(16), c.u16(18), c.u16(20), c.u8(22)};
		c.set16(24, seid);
	});
	q.handle(R::opc::get_veb, [this](Cmd &c) {
		auto it = vebs.find(c.u16(16));
		if (it == vebs.end()) {
			c.retval = R::rc::enoent;
			return;
		}
		c.set16(18, 1);
		c.set16(20, it->second.flags & 1);
		c.set16(22, 7);
		c.set16(24, uint16_t(vebs.size()));
		c.set16(26, uint16_t(16 - vebs.size()));
	});
	q.handle(R::opc::delete_element, [this](Cmd &c) {
		const uint16_t seid = c.u16(16);
		// A VEB is looked for only if no VSI had the SEID; ENOENT means neither did.
		if (vsis.erase(seid) == 0 && vebs.erase(seid) == 0)
			c.retval = R::rc::enoent;
	});
	vsi_filter_handlers();
}

/* A VSI's creation, update and readback. */
void I40eFunction::vsi_handlers()
{
	CmdQueue &q = *aq_;
	q.handle(R::opc::add_vsi, [this](Cmd &c) {
		if (c.buf.size() < 128) {
			c.retval = R::rc::einval;
			return;
		}
		const uint16_t seid = next_seid_++;
		Vsi &v = vsis[seid];
		v.uplink = c.u16(16);
		v.flags = c.u16(22);
		// The VSI number follows from the SEID: 503 is VSI 3.
		v.number = uint16_t(seid - 500);
		memcpy(v.info.data(), c.buf.data(), 128);
		// After the copy, because the driver's record would otherwise overwrite the index. The
		// record is then copied back so that the driver learns which counters are its own.
		place_stat_index(v);
		memcpy(c.buf.data(), v.info.data(), 128);
		c.set16(16, seid);
		c.set16(18, v.number);
		c.set16(20, uint16_t(vsis.size()));
		c.set16(22, uint16_t(384 - vsis.size()));
	});
	q.handle(R::opc::update_vsi, [this](Cmd &c) {
		Vsi *v = vsi_of(c, c.u16(16));
		c.set16(20, uint16_t(vsis.size()));
		c.set16(22, uint16_t(384 - vsis.size()));
		if (v != nullptr && c.buf.size() >= 128) {
			memcpy(v->info.data(), c.buf.data(), 128);
			place_stat_index(*v); /* the firmware's, whatever the driver wrote */
		}
	});
	q.handle(R::opc::get_vsi, [this](Cmd &c) {
		const uint16_t seid = c.u16(16);
		Vsi *v = vsi_of(c, seid);
		if (v == nullptr || c.buf.size() < 128)
			return;
		memcpy(c.buf.data(), v->info.data(), 128);
		c.set16(16, seid);
		c.set16(18, v->number);
		c.set16(20, uint16_t(vsis.size()));
		c.set16(22, uint16_t(384 - vsis.size()));
	});
}

/* What a VSI passes: MAC and VLAN filters, promiscuity, tags, mirror rules,
 * messages to its VFs. */
void I40eFunction::vsi_filter_handlers()
{
	CmdQueue &q = *aq_;
	// Shared by add and remove. The count is in the low 12 bits at 16 and the SEID in the low 15
	// at 18; elements are 16 bytes with the address at 0, the VLAN at 6 and the flags at 8.
	auto macvlan = [this](Cmd &c, bool add) {
		const uint16_t n = c.u16(16) & 0xFFF;
		Vsi *v = vsi_of(c, c.u16(18) & 0x7FFF);
		if (v == nullptr)
			return;
		if (c.buf.size() < size_t(n) * 16) {
			c.retval = R::rc::einval;
			return;
		}
		for (unsigned i = 0; i < n; i++) {
			std::array<uint8_t, 6> mac;
			memcpy(mac.data(), c.buf.data() + 16 * i, 6);
			const uint16_t flags = c.buf16(16 * i + 8);
			const bool any = flags & (add ? R::MACVLAN_ADD_IGNORE_VLAN : R::MACVLAN_DEL_IGNORE_VLAN);
			// Address and VLAN alone identify a filter, so adding a known pair replaces its flags
			// and is no error.
			const auto key = std::make_pair(mac, uint16_t(c.buf16(16 * i + 6) & 0xFFF));
			// Turns the command's flags into the stored ones; without the hash flag a filter
			// counts as perfect. Add flags 0x6 are stored as hash with any VLAN. On removal a
			// missing filter sets ENOENT, but the remaining elements are still removed.
			if (add)
				v->macvlan[key] = uint16_t((flags & R::MACVLAN_HASH ? R::MACVLAN_HASH : R::MACVLAN_PERFECT) |
							   (any ? R::MACVLAN_ANY_VLAN : 0));
			else if (v->macvlan.erase(key) == 0)
				c.retval = R::rc::enoent;
		}
	};
	q.handle(R::opc::add_macvlan, [macvlan](Cmd &c) { macvlan(c, true); });
	q.handle(R::opc::remove_macvlan, [macvlan](Cmd &c) { macvlan(c, false); });
	auto vlan = [this](Cmd &c, bool add) {
		const uint16_t n = c.u16(16) & 0xFFF;
		Vsi *v = vsi_of(c, c.u16(18) & 0x7FFF);
		if (v == nullptr)
			return;
		// Elements are 8 bytes with the VLAN in the first two. The loop ends at the count or at
		// the end of the buffer, whichever comes first.
		for (unsigned i = 0; i < n && 8 * i + 2 <= c.buf.size(); i++) {
			if (add)
				v->vlans.insert(c.buf16(8 * i));
			else
				v->vlans.erase(c.buf16(8 * i));
		}
	};
	q.handle(R::opc::add_vlan, [vlan](Cmd &c) { vlan(c, true); });
	q.handle(R::opc::remove_vlan, [vlan](Cmd &c) { vlan(c, false); });
	q.handle(R::opc::set_promisc, [this](Cmd &c) {
		Vsi *v = vsi_of(c, c.u16(20));
		if (v == nullptr)
			return;
		const uint16_t valid = c.u16(18);
		// Only flags named in the valid mask change: from 0x1, with mask 0x6 and flags 0x2, the
		// result is 0x3.
		v->promisc = uint16_t((v->promisc & ~valid) | (c.u16(16) & valid));
	});
	for (uint16_t op : {R::opc::add_tag, R::opc::remove_tag, R::opc::update_tag})
		q.handle(op, [](Cmd &c) {
			c.set16(28, 1);
			c.set16(30, 255);
		});
	for (uint16_t op : {R::opc::add_mcast_etag, R::opc::remove_mcast_etag})
		q.handle(op, [](Cmd &c) {
			c.set16(20, 1);
			c.set16(22, 63);
		});
	q.handle(R::opc::add_mirror_rule, [this](Cmd &c) {
		// Rules are merely counted against mirror_limit. A refused request still gets the used and
		// free counts, which do not change.
		if (mirror_rules >= mirror_limit)
			c.retval = R::rc::enospc;
		else
			c.set16(18, uint16_t(mirror_rules++));
		c.set16(20, uint16_t(mirror_rules));
		c.set16(22, uint16_t(mirror_limit - mirror_rules));
	});
	q.handle(R::opc::delete_mirror_rule, [this](Cmd &c) {
		if (mirror_rules > 0)
			mirror_rules--;
		c.set16(20, uint16_t(mirror_rules));
		c.set16(22, uint16_t(mirror_limit - mirror_rules));
	});
	q.handle(R::opc::send_msg_to_vf, [this](Cmd &c) { vf_messages.push_back(c.buf); });
}

void I40eFunction::dcb_handlers()
{
	CmdQueue &q = *aq_;
	q.handle(R::opc::dcb_ignore_pfc, [](Cmd &) {});
	q.handle(R::opc::dcb_updated, [](Cmd &) {});
	q.handle(R::opc::lldp_get_mib, [this](Cmd &c) {
		// Type 1 in the low two bits selects the partner's MIB; the other values give the local
		// one.
		const std::vector<uint8_t> &mib = (c.u8(16) & 3) == 1 ? remote_mib : local_mib;
		if (mib.empty()) {
			c.retval = R::rc::enoent;
			return;
		}
		// Copies what fits, while the descriptor carries the full sizes of both MIBs, so a driver
		// can tell that its answer was cut.
		const size_t n = std::min(mib.size(), c.buf.size());
		memcpy(c.buf.data(), mib.data(), n);
		c.set16(18, uint16_t(local_mib.size()));
		c.set16(20, uint16_t(remote_mib.size()));
	});
	q.handle(R::opc::lldp_mib_change_event, [this](Cmd &c) { mib_events = (c.u8(16) & 1) == 0; });
	// These report the local MIB's length but do not edit it; lldp_set_local_mib is the command
	// that replaces it.
	for (uint16_t op : {R::opc::lldp_add_tlv, R::opc::lldp_update_tlv, R::opc::lldp_delete_tlv})
		q.handle(op, [this](Cmd &c) { c.datalen = int(local_mib.size()); });
	q.handle(R::opc::lldp_stop, [this](Cmd &) { lldp_running = false; });
	q.handle(R::opc::lldp_start, [this](Cmd &) { lldp_running = true; });
	q.handle(R::opc::get_cee_dcb_cfg, [](Cmd &c) { c.retval = R::rc::enoent; });
	q.handle(R::opc::lldp_set_local_mib, [this](Cmd &c) { local_mib = c.buf; });
	q.handle(R::opc::lldp_start_stop_dcbx, [](Cmd &) {});
	for (uint16_t op : R::opc::bw_to_fw)
		q.handle(op, [this](Cmd &c) { bw_records[c.opcode] = c.buf; });
	// A query looks up its own opcode, and the two lists share none, so a configuration command
	// does not change a query's answer. With no record under the query's opcode the command
	// succeeds and the buffer stays as the driver sent it.
	for (uint16_t op : R::opc::bw_from_fw)
		q.handle(op, [this](Cmd &c) {
			auto it = bw_records.find(c.opcode);
			if (it != bw_records.end())
				memcpy(c.buf.data(), it->second.data(), std::min(c.buf.size(), it->second.size()));
		});
	for (uint16_t op : R::opc::bw_direct)
		q.handle(op, [](Cmd &) {});
	// One command writes two address and value pairs, at 16 and 24.
	q.handle(R::opc::alternate_write, [this](Cmd &c) {
		alt_ram[c.u32(16)] = c.u32(20);
		alt_ram[c.u32(24)] = c.u32(28);
	});
	q.handle(R::opc::alternate_read, [this](Cmd &c) {
		// The count check comes first because indexing the map would create the missing entry; an
		// address not written before reads 0.
		c.set32(20, alt_ram.count(c.u32(16)) ? alt_ram[c.u32(16)] : 0);
		c.set32(28, alt_ram.count(c.u32(24)) ? alt_ram[c.u32(24)] : 0);
	});
	q.handle(R::opc::alternate_write_indirect, [this](Cmd &c) {
		// Addresses count 32-bit words: three words from address 0x10 go to 0x10, 0x11 and 0x12,
		// taken from buffer bytes 0, 4 and 8.
		for (uint32_t i = 0; i < c.u32(20) && 4 * i + 4 <= c.buf.size(); i++)
			alt_ram[c.u32(16) + i] = c.buf32(4 * i);
	});
	q.handle(R::opc::alternate_read_indirect, [this](Cmd &c) {
		for (uint32_t i = 0; i < c.u32(20) && 4 * i + 4 <= c.buf.size(); i++)
			c.put32(4 * i, alt_ram.count(c.u32(16) + i) ? alt_ram[c.u32(16) + i] : 0);
	});
	q.handle(R::opc::alternate_write_done, [](Cmd &c) { c.set16(16, 0); });
	q.handle(R::opc::alternate_set_mode, [](Cmd &) {});
	q.handle(R::opc::alternate_clear, [this](Cmd &) { alt_ram.clear(); });
	// Gives up to 64 counting bytes, then a next table and index of all ones to say that nothing
	// follows.
	q.handle(R::opc::debug_dump, [](Cmd &c) {
		for (size_t i = 0; i < c.buf.size() && i < 64; i++)
			c.buf[i] = uint8_t(i);
		c.datalen = int(std::min<size_t>(c.buf.size(), 64));
		c.set8(17, 0xFF);
		c.set32(20, 0xFFFFFFFF);
	});
}

void I40eFunction::filter_handlers()
{
	CmdQueue &q = *aq_;
	for (uint16_t op : {R::opc::set_arp_proxy, R::opc::set_ns_proxy})
		q.handle(op, [](Cmd &) {});
	q.handle(R::opc::set_wol_filter, [this](Cmd &c) {
		if (c.u16(18) & 0x8000)
			wol_filters++;
	});
	q.handle(R::opc::get_wake_reason, [](Cmd &c) { c.set16(18, 0x0001); });
	q.handle(R::opc::clear_wol_filters, [this](Cmd &) { wol_filters = 0; });
	auto rx_ctl = [this](Cmd &c, bool write) {
		// Refuses as many commands as the counter says, reads and writes together, before any
		// takes effect. With 2, the third attempt goes through, which exercises a driver's retry.
		if (rx_ctl_eagain > 0) {
			rx_ctl_eagain--;
			c.retval = R::rc::eagain;
			return;
		}
		const uint32_t reg = c.u32(20);
		if (reg + 4 > BAR0_LEN) {
			c.retval = R::rc::einval;
			return;
		}
		if (write)
			fn_.regs().set(reg & ~3u, c.u32(28));
		else
			c.set32(28, fn_.regs().get(reg & ~3u));
	};
	q.handle(R::opc::rx_ctl_read, [rx_ctl](Cmd &c) { rx_ctl(c, false); });
	q.handle(R::opc::rx_ctl_write, [rx_ctl](Cmd &c) { rx_ctl(c, true); });
	tunnel_handlers();
	// Keeps keys and lookup tables as the raw bytes the driver sent. Bit 15 must mark the VSI
	// number as valid; 0x8005 is VSI 5.
	auto rss = [this](Cmd &c, bool set, bool lut) {
		const uint16_t vsi = c.u16(16);
		if (!(vsi & 0x8000)) {
			c.retval = R::rc::einval;
			return;
		}
		// Bit 0 at 18 selects the function's own table, stored under 0xFFFF, which no 10-bit VSI
		// number can equal.
		const uint16_t key = lut && (c.u16(18) & 1) ? 0xFFFF : uint16_t(vsi & 0x3FF);
		auto &store = lut ? rss_luts : rss_keys;
		if (set) {
			store[key] = c.buf;
		} else {
			auto it = store.find(key);
			if (it != store.end())
				memcpy(c.buf.data(), it->second.data(), std::min(c.buf.size(), it->second.size()));
		}
	};
	q.handle(R::opc::set_rss_key, [rss](Cmd &c) { rss(c, true, false); });
	q.handle(R::opc::get_rss_key, [rss](Cmd &c) { rss(c, false, false); });
	q.handle(R::opc::set_rss_lut, [rss](Cmd &c) { rss(c, true, true); });
	q.handle(R::opc::get_rss_lut, [rss](Cmd &c) { rss(c, false, true); });
}

/* Control-packet and cloud filters, their type replacement, UDP tunnel ports. */
void I40eFunction::tunnel_handlers()
{
	CmdQueue &q = *aq_;
	// Adds or removes one control-packet filter. The request is copied into f first, since the
	// reply counts overwrite the same descriptor bytes.
	auto ctrl = [this](Cmd &c, bool add) {
		CtrlFilter f;
		memcpy(f.mac.data(), c.desc.data() + 16, 6);
		f.ethertype = c.u16(22);
		f.flags = c.u16(24);
		f.seid = c.u16(26);
		f.queue = add ? c.u16(28) : 0;
		// The address is zeroed when it is to be ignored, so that leftover bytes do not make two
		// equal filters look different.
		if (f.flags & R::CTRL_IGNORE_MAC)
			f.mac = {};
		// The action is not part of the match: the same filter with another queue or drop flag is
		// EEXIST on add, and removal needs no matching action.
		auto it = std::find_if(ctrl_filters.begin(), ctrl_filters.end(), [&f](const CtrlFilter &o) {
			return o.mac == f.mac && o.ethertype == f.ethertype && o.seid == f.seid &&
			       (o.flags & R::CTRL_IGNORE_MAC) == (f.flags & R::CTRL_IGNORE_MAC);
		});
		if (add && it != ctrl_filters.end())
			c.retval = R::rc::eexist;
		else if (add && ctrl_filters.size() >= CTRL_FILTERS_MAX)
			c.retval = R::rc::enospc;
		else if (add)
			ctrl_filters.push_back(f);
		else if (it == ctrl_filters.end())
			c.retval = R::rc::enoent;
		else
			ctrl_filters.erase(it);
		// Counted after the change and sent on errors too. Three filters, one of which ignores the
		// address, are reported as 2 and 1.
		const auto mac_used = uint16_t(std::count_if(ctrl_filters.begin(), ctrl_filters.end(), [](auto &o) {
			return !(o.flags & R::CTRL_IGNORE_MAC);
		}));
		const auto used = uint16_t(ctrl_filters.size());
		c.set16(16, mac_used);
		c.set16(18, uint16_t(used - mac_used));
		c.set16(20, uint16_t(CTRL_FILTERS_MAX - used));
		c.set16(22, uint16_t(CTRL_FILTERS_MAX - used));
	};
	q.handle(R::opc::add_control_packet_filter, [ctrl](Cmd &c) { ctrl(c, true); });
	q.handle(R::opc::remove_control_packet_filter, [ctrl](Cmd &c) { ctrl(c, false); });
	q.handle(R::opc::add_cloud_filters, [this](Cmd &c) { cloud(c, true); });
	q.handle(R::opc::remove_cloud_filters, [this](Cmd &c) { cloud(c, false); });
	q.handle(R::opc::replace_cloud_filters, [this](Cmd &c) {
		/* Bytes 16-19: which table (bit 0 of the first: cloud, else L1),
		 * the type replaced and the type it becomes. */
		const bool cloud_table = c.u8(16) & 1;
		auto &m = cloud_table ? replaced_cloud : replaced_l1;
		// Keyed by the new type, since cloud() asks whether a type has come into being.
		m[c.u8(18)] = c.u8(17);
		if (c.buf.size() >= 64)
			memcpy(c.buf.data() + 32, c.buf.data(), 32);
	});
	q.handle(R::opc::add_udp_tunnel, [this](Cmd &c) {
		// Port 0 marks a free slot. The lowest free index is returned, and the driver names that
		// index to delete the port.
		for (unsigned i = 0; i < udp_tunnels.size(); i++)
			if (udp_tunnels[i].first == 0) {
				udp_tunnels[i] = {c.u16(16), c.u8(21)};
				c.set8(18, uint8_t(i));
				return;
			}
		c.retval = R::rc::enospc;
	});
	q.handle(R::opc::del_udp_tunnel, [this](Cmd &c) {
		const unsigned i = c.u8(18);
		if (i >= udp_tunnels.size() || udp_tunnels[i].first == 0) {
			c.retval = R::rc::enoent;
			return;
		}
		udp_tunnels[i] = {0, 0};
	});
}

// Compares everything but the queue, so a filter sent to another queue counts as a duplicate on
// add and is still found on removal.
bool I40eFunction::CloudFilter::same_match(const CloudFilter &o) const
{
	return seid == o.seid && outer_mac == o.outer_mac && inner_mac == o.inner_mac && inner_vlan == o.inner_vlan &&
	       ip == o.ip && flags == o.flags && tenant == o.tenant && big == o.big && general == o.general;
}

/* Cloud filters added or removed, element by element. */
void I40eFunction::cloud(Cmd &c, bool add)
{
	const bool big = c.u8(20) == 1;
	const unsigned elem = big ? R::CLOUD_ELEM_BIG : R::CLOUD_ELEM;
	const unsigned n = c.u8(16);
	// Checked once for the whole batch, before any element is applied: three elements of the big
	// form need 384 bytes.
	if (size_t(n) * elem > c.buf.size()) {
		c.retval = R::rc::einval;
		return;
	}
	// An element that fails does not stop the rest. The return code is that of the last failure,
	// and later successes do not clear it.
	for (unsigned i = 0; i < n; i++) {
		const uint8_t *e = c.buf.data() + i * elem;
		CloudFilter f;
		f.seid = c.u16(18);
		memcpy(f.outer_mac.data(), e, 6);
		memcpy(f.inner_mac.data(), e + 6, 6);
		f.inner_vlan = c.buf16(i * elem + 12);
		memcpy(f.ip.data(), e + 14, 16);
		f.flags = c.buf16(i * elem + 30);
		f.tenant = c.buf32(i * elem + 32);
		f.queue = c.buf16(i * elem + 36);
		f.big = big;
		// General-field words exist only in the big form, at 64 to 127 of the element.
		for (unsigned w = 0; big && w < 32; w++)
			f.general[w] = c.buf16(i * elem + 64 + 2 * w);
		const uint8_t type = uint8_t(f.flags & R::CLOUD_TYPE_MASK);
		auto it = std::find_if(cloud_filters.begin(), cloud_filters.end(),
				       [&f](const CloudFilter &o) { return o.same_match(f); });
		// Tested before the duplicate check, and only on add: types 0x10 to 0x12 need an earlier
		// replace_cloud_filters that created them.
		if (add && type >= 0x10 && type <= 0x12 && replaced_cloud.count(type) == 0)
			c.retval = R::rc::einval; /* a type that exists only once replaced */
		else if (add && it != cloud_filters.end())
			c.retval = R::rc::eexist;
		else if (add)
			cloud_filters.push_back(f);
		else if (it == cloud_filters.end())
			c.retval = R::rc::enoent;
		else
			cloud_filters.erase(it);
	}
}

// The outer VLAN ether type in force: the one from set_switch_config if set, else the upper half
// of tag register 3 (offset 12), else 0x8100.
uint16_t I40eFunction::outer_tpid()
{
	if (second_tag != 0)
		return second_tag;
	const uint32_t ctrl = fn_.regs().get(R::GL_SWT_L2TAGCTRL + 12) >> 16;
	return ctrl != 0 ? uint16_t(ctrl) : 0x8100;
}

// Changes the link as if the cable or partner did. The registers follow at once; an event goes to
// the driver only if something changed and it asked for link events.
void I40eFunction::set_link(bool up, uint8_t speed)
{
	bool post = false;
	{
		std::lock_guard<std::recursive_mutex> g(fn_.regs().lock());
		// Compares with the old state, so it has to come before the assignments.
		post = (up != link_up_ || speed != speed_) && lse_;
		link_up_ = up;
		speed_ = speed;
		update_linksta();
	}
	if (!post)
		return;
	// Posted once the registers show the new state, so a driver that reads them on the event sees
	// it. Opcode 0x0607 is stored as 07 06, and a link that is down reports speed 0.
	std::vector<uint8_t> d(32, 0);
	d[2] = uint8_t(R::opc::get_link_status);
	d[3] = uint8_t(R::opc::get_link_status >> 8);
	d[16] = 1;
	d[18] = 0x06;
	d[19] = up ? speed : 0;
	d[20] = up ? 1 : 0;
	aq_->post_event(d, nullptr, 0);
}

// Builds the card: the shared NVM image, then one PCI function per configured function in the
// tree. The functions refer back to the card for configuration and NVM, so those are set first.
I40eCard::I40eCard(ovx_platform::FakePciTree &tree, I40eVariant v, const std::string &addr, const I40eConfig &cfg)
	: variant_(v), row_(i40e_variant(v)), cfg_(cfg)
{
	nvm_ = i40e_nvm_image(512u << (cfg.sr_size_code & 7), cfg_);
	// Drops the function digit, which must be the last character: 0000:03:00.0 yields 0000:03:00.1
	// for the second function.
	const std::string base = addr.substr(0, addr.size() - 1);
	for (unsigned n = 0; n < cfg.functions; n++) {
		ovx_platform::PciFunction d;
		d.addr = base + std::to_string(n);
		d.vendor = 0x8086;
		d.device = row_.device_id;
		d.class_id = 0x020000;
		d.bars[0] = {0, BAR0_LEN};
		d.kdrv = cfg.kdrv;
		// Functions get consecutive UIO numbers from the configured one; a negative number means
		// none and is passed as -1.
		d.uio_no = cfg.uio_no < 0 ? -1 : cfg.uio_no + int(n);
		if (cfg.iommu_group >= 0) {
			/* On vfio-pci: the MSI-X table in BAR 3, as the controller has it. */
			d.iommu_group = cfg.iommu_group;
			d.bars[3] = {0, 0x8000};
			d.msix = {3, 0, I40eConfig::MSIX_VECTORS};
			d.msix_vectors = I40eConfig::MSIX_VECTORS;
		}
		d.vfs = cfg.vfs;
		fns_.push_back(std::make_unique<I40eFunction>(*this, tree, d, n));
		add(fns_.back()->fn());
		/* PCI Express device capabilities and control: extended tags. */
		const std::string path = tree.device_dir(d.addr) + "/config";
		std::string img = tree.read_file(path, 0, 4096);
		// The bytes are patched only if the configuration image reaches past them. 0x20 at 0xA4 is
		// bit 5, extended tags supported, and 0x01 at 0xA9 is bit 8 of the control word, extended
		// tags enabled.
		if (img.size() >= 0xAC) {
			img[0xA4] = char(0x20);
			img[0xA8] = 0;
			img[0xA9] = 0x01;
			tree.write_file(path, img);
		}
	}
}

I40eCard::~I40eCard() = default;

// True if there is at least one function and each has its PCI side and its admin queue.
bool I40eCard::ok() const
{
	for (const auto &f : fns_)
		if (!f->fn_.ok() || f->aq_ == nullptr)
			return false;
	return !fns_.empty();
}

std::vector<uint16_t> I40eCard::unknown_opcodes() const
{
	return unknown_;
}

// Makes the NVM busy for ms milliseconds from now, as if held from outside the model's functions;
// 0 ends it at once. release_resource does not affect it.
void I40eCard::nvm_owner(uint64_t ms)
{
	owner_until_us_ = ms == 0 ? 0 : now_us() + ms * 1000;
}

uint32_t I40eCard::timer() const
{
	// Microseconds cut to 32 bits, so the timer wraps about every 71.6 minutes; timer_start_
	// shifts where the wrap falls.
	return uint32_t(timer_start_ + now_us());
}

} // namespace ovx::model
