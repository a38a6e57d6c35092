/*
 * Models a PF and its VFs on top of the mailbox pair, with one data path working on the PF's
 * registers. A VF's queue registers are aliases of a PF queue, so both sides drive the same ring.
 * Received frames are steered to a pool by destination address, and the same lookup decides
 * whether a transmitted frame stays inside the card.
 */
#include "e1000_sriov_model.h"
#include "e1000_model_regs.h"

namespace ovx::model {

namespace {

using namespace e1000_regs;


uint32_t rar_low(unsigned i)
{
	// The address entries sit in two blocks: entry 17 is at ral16 + 8. The high word follows 4
	// bytes later.
	return i < 16 ? E1000SriovModel::ral0 + 8 * i : E1000SriovModel::ral16 + 8 * (i - 16);
}

} // namespace

// `dp_` is built from `pair_` and `dma_`, so the class must declare those two first. Interrupt
// causes from the data path are dropped by the empty callback.
E1000SriovModel::E1000SriovModel(unsigned sriov_numvfs)
	: vfs_(sriov_numvfs), pair_(sriov_numvfs, pf_window, vf_window),
	  dp_(pair_.pf_regs(), dma_, true, queues, [](uint32_t) {})
{
	RegFile &pf = pair_.pf_regs();
	dp_.declare();
	dp_.set_pool_select([this](const Frame &f) { return rx_pool(f.data()); });
	dp_.set_local_switch([this](const Frame &f, unsigned q) { return stays_local(f, q); });
	for (unsigned n = 0; n < vfs_; n++) {
		RegFile &vf = pair_.vf_regs(n);
		/* The VF's queue 0 (at the legacy offsets its driver uses) is the PF's queue n. */
		for (uint32_t f = 0; f < VF_QUEUE_BLOCK; f += 4) {
			vf.declare({VF_RXQ0 + f, 0, RegKind::alias, 1, 4, ~0u, dp_.rx_reg(n, f), &pf});
			vf.declare({VF_TXQ0 + f, 0, RegKind::alias, 1, 4, ~0u, dp_.tx_reg(n, f), &pf});
		}
		vf.set(status, STATUS_LINK_1000_FULL);
		vf.declare({ctrl, 0, RegKind::rw}, nullptr, [this, n](RegFile &r, uint32_t off, uint32_t v, uint32_t) {
			// The reset bit clears itself, so the VF never reads it back as set.
			r.set(off, v & ~CTRL_RST);
			if (!(v & CTRL_RST))
				return;
			/* The controller raises no reset bit in the VF's own mailbox
			 * for a VF's reset (RSTI and RSTD report the PF's): the PF
			 * sees a function reset and the VF may ask at once. */
			pair_.vf_function_reset(n);
		});
	}
}

// Sets or clears only RSTI in the stored word; unlike the mailbox's pf_reset, releasing it does
// not report RSTD.
void E1000SriovModel::hold_reset(unsigned n, bool hold)
{
	RegFile &r = pair_.vf_regs(n);
	const uint32_t v = r.get(E1000MailboxPair::vf_ctrl);
	r.set(E1000MailboxPair::vf_ctrl, hold ? v | VF_CTRL_RSTI : v & ~VF_CTRL_RSTI);
}

int E1000SriovModel::rx_pool(const uint8_t dst[6])
{
	int pool;
	// A matching address entry is final: if none of its pools is enabled the result is -1, without
	// falling back to the default pool.
	if (entry_pool(dst, &pool))
		return pool;
	const uint32_t enabled = pair_.pf_regs().get(vfre);
	const unsigned def = (pair_.pf_regs().get(vt_ctl) >> VT_CTL_DEF_POOL_SHIFT) & VT_CTL_DEF_POOL_BITS;
	return (enabled & (1u << def)) ? int(def) : -1;
}

bool E1000SriovModel::stays_local(const Frame &f, unsigned from_queue)
{
	// Group addresses (lowest bit of the first octet) and frames shorter than an Ethernet header
	// are never kept local.
	if (!(pair_.pf_regs().get(txswc) & TXSWC_LOOPBACK) || f.size() < 14 || (f[0] & 1))
		return false;
	int pool;
	return entry_pool(f.data(), &pool) && pool >= 0 && unsigned(pool) != from_queue;
}

// Returns true when an address entry matches, even if `*pool` is then -1; on false `*pool` is left
// untouched. Only the first matching entry counts.
bool E1000SriovModel::entry_pool(const uint8_t dst[6], int *pool)
{
	RegFile &pf = pair_.pf_regs();
	// The first octet is the lowest byte: 02:00:00:00:00:05 gives lo 0x00000002 and hi 0x0500.
	const uint32_t lo = uint32_t(dst[0]) | uint32_t(dst[1]) << 8 | uint32_t(dst[2]) << 16 | uint32_t(dst[3]) << 24;
	const uint32_t hi = uint32_t(dst[4]) | uint32_t(dst[5]) << 8;
	const uint32_t enabled = pf.get(vfre);
	for (unsigned i = 0; i < rar_entries; i++) {
		const uint32_t rah = pf.get(rar_low(i) + 4);
		if (!(rah & RAH_AV) || pf.get(rar_low(i)) != lo || (rah & 0xFFFF) != hi)
			continue;
		const uint32_t pools = (rah >> RAH_POOL_SHIFT) & RAH_POOL_BITS;
		*pool = -1;
		// The lowest pool both listed and enabled wins: pools 0x6 with enabled 0x4 gives 2.
		for (unsigned p = 0; p < 8 && *pool < 0; p++)
			if ((pools & (1u << p)) && (enabled & (1u << p)))
				*pool = int(p);
		return true;
	}
	return false;
}

} // namespace ovx::model
