/* Clause-22 and clause-45 PHYs with a link partner (model_phy.h). */
#include "model_phy.h"

#include "model_clock.h"

namespace ovx::model {

namespace {

/* IEEE clause 22 */
constexpr unsigned P_CTRL = 0, P_STATUS = 1, P_ID1 = 2, P_ID2 = 3, P_ADV = 4, P_LPA = 5, P_GCTRL = 9,
		   P_GSTAT = 10, P_SSTAT = 17;
constexpr uint16_t BMCR_RESET = 0x8000, BMCR_SPEED100 = 0x2000, BMCR_ANENABLE = 0x1000,
		   BMCR_ANRESTART = 0x0200, BMCR_FULLDPLX = 0x0100, BMCR_SPEED1000 = 0x0040;
constexpr uint16_t BMSR_BASE = 0x7949, BMSR_ANEGCOMPLETE = 0x0020, BMSR_LSTATUS = 0x0004;
constexpr uint16_t ADV_DEFAULT = 0x01e1, GCTRL_DEFAULT = 0x0300;
constexpr uint16_t ADV_100FULL = 0x0100, ADV_100HALF = 0x0080, ADV_10FULL = 0x0040, ADV_10HALF = 0x0020;
constexpr uint16_t GCTRL_1000FULL = 0x0200, GCTRL_1000HALF = 0x0100, GSTAT_LP_1000FULL = 0x0800,
		   GSTAT_LP_1000HALF = 0x0400, GSTAT_LOCAL_REMOTE_OK = 0x3000, LPA_ACK = 0x4000;
/* The vendor's specific status (register 17): resolved, link, speed, duplex. */
constexpr uint16_t SSTAT_RESOLVED = 0x0800, SSTAT_LINK = 0x0400, SSTAT_1000 = 0x8000, SSTAT_100 = 0x4000,
		   SSTAT_FULL = 0x2000;

/* IEEE clause 45 */
constexpr unsigned C45_CTRL = 0, C45_STATUS = 1, C45_ID1 = 2, C45_ID2 = 3, AN_ADV = 16, AN_LP = 19,
		   AN_10GT_CTRL = 32, AN_10GT_STAT = 33;
constexpr uint16_t C45_LINK = 0x0004, AN_ENABLE = 0x1000, AN_RESTART = 0x0200, AN_COMPLETE = 0x0020,
		   C45_RESET = 0x8000, AN_10GT_ADV = 0x1000, AN_10GT_LP = 0x0800;

} // namespace

// The pending callback captures this, so it must be cancelled before the object goes away.
PhyLink::~PhyLink()
{
	cancel_timer();
}

// A timer_ of zero means nothing is pending. Without a current clock there is nothing to cancel
// on, and the handle is simply dropped.
void PhyLink::cancel_timer()
{
	VirtualClock *clock = VirtualClock::current();
	if (timer_ != 0 && clock != nullptr)
		clock->cancel(timer_);
	timer_ = 0;
}

void PhyLink::set_result(bool up, unsigned speed, bool full)
{
	link_ = up;
	speed_ = speed;
	full_ = full;
}

// Takes the link down first, then brings it up by one of three ways: forced() at once, resolve()
// after autoneg_us on the virtual clock, or resolve() at once when no clock exists. Without
// carrier it stops with the link down, but negotiate_ is already stored, so set_carrier(true)
// later continues in the requested mode.
void PhyLink::restart(bool negotiate)
{
	restarts++;
	negotiate_ = negotiate;
	if (link_) {
		link_ = false;
		// Remembers the drop for the status register, so software that polls slowly still sees it
		// after the link is back.
		latched_down_ = true;
		if (changed_)
			changed_();
	}
	negotiation_lost();
	cancel_timer();
	if (!carrier_)
		return;
	VirtualClock *clock = VirtualClock::current();
	if (!negotiate) {
		forced(); /* the partner follows at once */
	} else if (clock != nullptr) {
		timer_ = clock->after(autoneg_us, [this] {
			// The timer has fired, so its handle is forgotten before any callback can reach
			// cancel_timer() with it.
			timer_ = 0;
			resolve();
			if (changed_)
				changed_();
		});
		// The link is still down here. The timer reports the change itself, so the call at the end
		// must be skipped.
		return;
	} else {
		resolve();
	}
	if (changed_)
		changed_();
}

// Repeating the current state does nothing and starts no new negotiation. Losing the carrier also
// cancels a negotiation under way, which would otherwise raise the link later with no carrier.
void PhyLink::set_carrier(bool up)
{
	if (up == carrier_)
		return;
	carrier_ = up;
	if (up) {
		restart(negotiate_);
		return;
	}
	cancel_timer();
	if (link_) {
		link_ = false;
		latched_down_ = true;
		if (changed_)
			changed_();
	}
}

// Returns true when the write was a page selection, which tells the caller not to treat it as an
// ordinary register write.
bool PhyPages::select(unsigned reg, uint16_t v)
{
	switch (scheme) {
	case PageScheme::none:
		return false;
	case PageScheme::reg31:
		if (reg != 31)
			return false;
		// Only the bits above shift name the page: with a shift of 5, writing 0x0060 selects page
		// 3.
		page = v >> shift;
		return true;
	case PageScheme::gg82563:
		if (reg != 22 && reg != 29)
			return false;
		page = v;
		return true;
	}
	return false;
}

// The selector registers belong to page 0 whatever page is chosen; otherwise they could not be
// read back while another page is active.
unsigned PhyPages::page_of(unsigned reg) const
{
	switch (scheme) {
	case PageScheme::none:
		return 0;
	case PageScheme::reg31:
		return reg == 31 ? 0 : page;
	case PageScheme::gg82563:
		return reg == 22 || reg == 29 ? 0 : page;
	}
	return 0;
}

Clause22Phy::Clause22Phy(uint32_t id, std::function<void()> changed) : PhyLink(std::move(changed)), id_(id)
{
	reset();
	regs_[P_ADV] = ADV_DEFAULT;
	regs_[P_GCTRL] = GCTRL_DEFAULT;
}

// Ends in restart(), so a reset drops an existing link, reports it and negotiates again.
void Clause22Phy::reset()
{
	/* A reset keeps the advertisement and restarts negotiation. */
	const uint16_t adv = regs_[P_ADV], gig = regs_[P_GCTRL];
	regs_.fill(0);
	regs_[P_CTRL] = BMCR_ANENABLE | BMCR_FULLDPLX | BMCR_SPEED1000;
	regs_[P_ID1] = uint16_t(id_ >> 16);
	regs_[P_ID2] = uint16_t(id_);
	// A zero advertisement falls back to the default, while the gigabit control word is kept even
	// when it is zero.
	regs_[P_ADV] = adv != 0 ? adv : ADV_DEFAULT;
	regs_[P_GCTRL] = gig;
	pages.page = 0;
	restart(true);
}

void Clause22Phy::negotiation_lost()
{
	regs_[P_LPA] = 0;
	regs_[P_GSTAT] = 0;
}

void Clause22Phy::forced()
{
	const uint16_t c = regs_[P_CTRL];
	// The 1000 bit wins over the 100 bit, and neither means 10. A control value of 0x2100 gives
	// 100 Mbit/s full duplex, 0x0140 gives 1000 full.
	set_result(true, (c & BMCR_SPEED1000) ? 1000 : (c & BMCR_SPEED100) ? 100 : 10, c & BMCR_FULLDPLX);
}

// Tries the modes from fastest to slowest, full duplex before half, and takes the first that both
// sides offer. With the default 0x01e1 against a partner_adv of 0x0061 the common bits are 0x0061,
// so both 100 modes fail and 10 full is chosen. With nothing in common the link stays down.
void Clause22Phy::resolve()
{
	const uint16_t gig = regs_[P_GCTRL], common = regs_[P_ADV] & partner_adv;
	if ((gig & GCTRL_1000FULL) && (partner_gig & GSTAT_LP_1000FULL))
		set_result(true, 1000, true);
	else if ((gig & GCTRL_1000HALF) && (partner_gig & GSTAT_LP_1000HALF))
		set_result(true, 1000, false);
	else if (common & ADV_100FULL)
		set_result(true, 100, true);
	else if (common & ADV_100HALF)
		set_result(true, 100, false);
	else if (common & ADV_10FULL)
		set_result(true, 10, true);
	else if (common & ADV_10HALF)
		set_result(true, 10, false);
	else
		set_result(false, 0, false);
	// The partner's abilities are published even when no common mode was found.
	regs_[P_LPA] = uint16_t(partner_adv | LPA_ACK);
	regs_[P_GSTAT] = uint16_t(GSTAT_LOCAL_REMOTE_OK | partner_gig);
}

uint16_t Clause22Phy::read(unsigned reg)
{
	reg &= 31;
	// The special handling below applies to page 0 only; other pages are plain storage.
	if (const unsigned page = pages.page_of(reg); page != 0)
		return pages.at(page, reg);
	switch (reg) {
	case P_STATUS: {
		uint16_t v = BMSR_BASE;
		if (link() && (regs_[P_CTRL] & BMCR_ANENABLE))
			v |= BMSR_ANEGCOMPLETE;
		// Link status is latched low: the first read after a drop reports down even if the link
		// has recovered, and that read clears the latch, so the next one shows the present state.
		if (link() && !latched_down_)
			v |= BMSR_LSTATUS;
		latched_down_ = false;
		return v;
	}
	case P_SSTAT: {
		if (!link())
			return 0;
		// At 1000 full duplex this register reads 0xac00.
		uint16_t v = SSTAT_RESOLVED | SSTAT_LINK;
		v |= speed() == 1000 ? SSTAT_1000 : speed() == 100 ? SSTAT_100 : 0;
		v |= full_duplex() ? SSTAT_FULL : 0;
		return v;
	}
	default:
		return regs_[reg];
	}
}

void Clause22Phy::write(unsigned reg, uint16_t v)
{
	reg &= 31;
	if (pages.select(reg, v)) {
		// Kept in the register as well, so that software reads back the selector it wrote.
		regs_[reg] = v;
		return;
	}
	if (const unsigned page = pages.page_of(reg); page != 0) {
		pages.at(page, reg) = v;
		return;
	}
	switch (reg) {
	case P_CTRL:
		// The reset and restart bits clear themselves, so they are never stored. The rest must be
		// stored before restart(), because forced() takes speed and duplex from this register.
		regs_[P_CTRL] = uint16_t(v & ~(BMCR_RESET | BMCR_ANRESTART));
		if (v & BMCR_RESET)
			reset();
		else if ((v & BMCR_ANRESTART) || !(v & BMCR_ANENABLE))
			restart(v & BMCR_ANENABLE);
		break;
	case P_STATUS:
	case P_ID1:
	case P_ID2:
	case P_LPA:
	case P_GSTAT:
	case P_SSTAT:
		break; /* read-only */
	default:
		// A new advertisement is only stored here; it counts when a negotiation next resolves.
		regs_[reg] = v;
		break;
	}
}

Clause45Phy::Clause45Phy(uint32_t id, std::function<void()> changed, Kind kind)
	: PhyLink(std::move(changed)), id_(id), kind_(kind)
{
	// The store kind only gets its identifiers and starts no negotiation.
	if (kind_ == Kind::store)
		set_id(id);
	else
		reset();
}

void Clause45Phy::set_id(uint32_t id)
{
	id_ = id;
	for (unsigned dev : {PMA, PCS, AN}) {
		regs[{dev, C45_ID1}] = uint16_t(id_ >> 16);
		regs[{dev, C45_ID2}] = uint16_t(id_);
	}
}

// Looks up without operator[], so reading an unwritten register gives 0 and adds no entry.
uint16_t Clause45Phy::get(unsigned dev, unsigned reg) const
{
	auto it = regs.find({dev, reg});
	return it == regs.end() ? 0 : it->second;
}

// Unlike the clause-22 reset, this puts the advertisement back to its defaults. The identifiers
// are written after the clear, which would wipe them.
void Clause45Phy::reset()
{
	regs.clear();
	set_id(id_);
	regs[{AN, C45_CTRL}] = AN_ENABLE;
	regs[{AN, AN_ADV}] = ADV_DEFAULT;
	regs[{AN, AN_10GT_CTRL}] = AN_10GT_ADV;
	restart(true);
}

void Clause45Phy::forced()
{
	// With negotiation off the link is 10000 full duplex; the control registers are not consulted.
	set_result(true, 10000, true);
}

// Order of preference is 10000, then 100, then 10; there is no 1000 step. For 10 the full-duplex
// bit decides the duplex, since either bit admits the speed.
void Clause45Phy::resolve()
{
	const uint16_t common = regs[{AN, AN_ADV}] & partner_base;
	if ((regs[{AN, AN_10GT_CTRL}] & AN_10GT_ADV) && (partner_10g & AN_10GT_LP))
		set_result(true, 10000, true);
	else if (common & ADV_100FULL)
		set_result(true, 100, true);
	else if (common & ADV_100HALF)
		set_result(true, 100, false);
	else if (common & (ADV_10FULL | ADV_10HALF))
		set_result(true, 10, common & ADV_10FULL);
	else
		set_result(false, 0, false);
	regs[{AN, AN_LP}] = uint16_t(partner_base | LPA_ACK);
	regs[{AN, AN_10GT_STAT}] = partner_10g;
}

uint16_t Clause45Phy::read(unsigned dev, unsigned reg)
{
	if (kind_ == Kind::store)
		return get(dev, reg);
	if (reg == C45_STATUS && (dev == PMA || dev == PCS || dev == AN)) {
		uint16_t v = regs[{dev, reg}];
		if (link() && !latched_down_)
			v |= C45_LINK;
		if (dev == AN && link() && (regs[{AN, C45_CTRL}] & AN_ENABLE))
			v |= AN_COMPLETE;
		// Reading the PMA status shows a latched drop without consuming it; only the PCS and AN
		// reads clear it.
		if (dev == PCS || dev == AN)
			latched_down_ = false;
		return v;
	}
	return regs[{dev, reg}];
}

/* The store kind: what is written stays, but a reset bit of an IEEE device. */
void Clause45Phy::store(unsigned dev, unsigned reg, uint16_t v)
{
	// In devices 1 to 7 the reset bit reads back as clear, as if the reset had finished at once.
	// Setting reset_stuck keeps it, so software waiting for the bit sees a reset that does not
	// end.
	if (reg == C45_CTRL && dev >= 1 && dev <= 7 && (v & C45_RESET) && !reset_stuck)
		v &= uint16_t(~C45_RESET);
	regs[{dev, reg}] = v;
}

void Clause45Phy::write(unsigned dev, unsigned reg, uint16_t v)
{
	if (kind_ == Kind::store) {
		store(dev, reg, v);
		return;
	}
	const bool partner = dev == AN && (reg == AN_LP || reg == AN_10GT_STAT);
	if (reg == C45_STATUS || reg == C45_ID1 || reg == C45_ID2 || partner)
		return; /* read-only */
	// A reset bit in the control register of any one device resets the whole PHY.
	if (reg == C45_CTRL && (v & C45_RESET)) {
		reset();
		return;
	}
	// The restart bit is dropped from the stored value but still examined in v below.
	regs[{dev, reg}] = uint16_t(dev == AN && reg == C45_CTRL ? v & ~AN_RESTART : v);
	if (dev == AN && reg == C45_CTRL && ((v & AN_RESTART) || !(v & AN_ENABLE)))
		restart(v & AN_ENABLE);
}

} // namespace ovx::model
