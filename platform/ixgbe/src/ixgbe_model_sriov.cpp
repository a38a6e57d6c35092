/*
 * The card's VF functions: their place in the tree, their registers beside
 * the mailbox, and the PF's reset-done bit they follow.
 */
#include <stdio.h>

#include "ixgbe_model.h"

namespace ovx::model {

namespace {

using namespace x82599;

constexpr unsigned VF_ROUTING_OFFSET = 0x80, VF_ROUTING_STRIDE = 2;
constexpr int VF_DEFAULT_GROUP = 60;
constexpr uint32_t VF_MSIX_BAR_LEN = 0x4000;

} // namespace

// An address that does not parse as four hex fields gives an empty string, so a caller can tell
// failure from a function's place.
std::string Ixgbe82599Card::vf_addr(const std::string &pf, unsigned n)
{
	unsigned domain = 0, bus = 0, dev = 0, fn = 0;
	if (sscanf(pf.c_str(), "%x:%x:%x.%x", &domain, &bus, &dev, &fn) != 4)
		return std::string();
	// The sum is done on the 16-bit routing id so that it carries from function to device to bus.
	// For PF 0000:08:00.0, VF 0 is 0x800 + 0x80 = 0x880, or 08:10.0; VF 1 is 0x882, or 08:10.2; VF
	// 64 is 0x900, or 09:00.0.
	const unsigned rid = (bus << 8 | dev << 3 | fn) + VF_ROUTING_OFFSET + VF_ROUTING_STRIDE * n;
	char out[16];
	snprintf(out, sizeof(out), "%04x:%02x:%02x.%x", domain, (rid >> 8) & 0xFF, (rid >> 3) & 0x1F, rid & 7);
	return out;
}

/* VF n's own registers beside its mailbox: the link the PF has, its status. */
void Ixgbe82599Card::declare_vf(unsigned n, RegFile &vf)
{
	Ixgbe82599Function &pf = *functions_[0];
	vf.declare(named("VFLINKS", VFLINKS, RegKind::ro), [&pf](RegFile &, uint32_t, uint32_t) { return pf.links(); });
	vf.declare(named("VFSTATUS", VFSTATUS, RegKind::ro));
	// Unmasking runs the delivery again, so a cause latched while masked is signalled as soon as
	// its bit is set here.
	vf.declare(named("VTEIMS", VTEIMS, RegKind::w1s), nullptr,
		   [this, n](RegFile &, uint32_t, uint32_t, uint32_t) { vf_deliver(n); });
	// Clears mask bits in VTEIMS and leaves VTEICR alone: a masked cause stays latched.
	vf.declare(named("VTEIMC", VTEIMC, RegKind::wo), nullptr,
		   [](RegFile &r, uint32_t, uint32_t v, uint32_t) { r.set(VTEIMS, r.get(VTEIMS) & ~v); });
	vf.declare(named("VTEIAC", VTEIAC));
	vf.declare(named("VTIVAR_MISC", VTIVAR_MISC));
	// A read of one counter folds the pending counts of all five, then fetches the register again,
	// because the value handed to the hook predates the fold.
	const auto fold = [this, n](RegFile &r, uint32_t off, uint32_t) {
		fold_vf_counts(n, r);
		return r.get(off);
	};
	vf.declare(named("VFGPRC", VFGPRC, RegKind::counter32_free), fold);
	vf.declare(named("VFMPRC", VFMPRC, RegKind::counter32_free), fold);
	vf.declare(named("VFGPTC", VFGPTC, RegKind::counter32_free), fold);
	vf.declare(named("VFGORC_LSB", VFGORC_LSB, RegKind::counter48), fold);
	vf.declare(named("VFGOTC_LSB", VFGOTC_LSB, RegKind::counter48), fold);
}

void Ixgbe82599Card::fold_vf_counts(unsigned n, RegFile &vf)
{
	// Each exchange takes the pending amount and leaves zero, so a second fold does not add the
	// same traffic twice.
	VfCounts &c = *vf_counts_[n];
	vf.count(VFGPRC, c.rx_packets.exchange(0), RegKind::counter32_free);
	vf.count(VFGORC_LSB, c.rx_octets.exchange(0), RegKind::counter48);
	vf.count(VFMPRC, c.rx_multicast.exchange(0), RegKind::counter32_free);
	vf.count(VFGPTC, c.tx_packets.exchange(0), RegKind::counter32_free);
	vf.count(VFGOTC_LSB, c.tx_octets.exchange(0), RegKind::counter48);
}

void Ixgbe82599Card::vf_mailbox_interrupt(unsigned n)
{
	RegFile &vf = vfs_[n]->regs();
	// vf_deliver takes this lock again on the same thread, which needs the mutex to be recursive.
	std::lock_guard<std::recursive_mutex> g(vf.lock());
	const uint32_t misc = vf.get(VTIVAR_MISC);
	if (!(misc & VTIVAR_VALID))
		return;
	// The low bits of VTIVAR_MISC name the vector: vector 1 latches VTEICR bit 1, the value 0x2.
	// Without the valid bit nothing is latched.
	vf.set_bits(VTEICR, 1u << (misc & VTIVAR_VECTOR_MASK));
	vf_deliver(n);
}

/* Each latched, unmasked cause signals its vector; VTEIAC's clear as they fire. */
void Ixgbe82599Card::vf_deliver(unsigned n)
{
	RegFile &vf = vfs_[n]->regs();
	std::lock_guard<std::recursive_mutex> g(vf.lock());
	const uint32_t pending = vf.get(VTEICR) & vf.get(VTEIMS);
	for (unsigned vector = 0; vector <= VTIVAR_VECTOR_MASK; vector++) {
		const uint32_t bit = 1u << vector;
		if (!(pending & bit))
			continue;
		// A cause outside VTEIAC stays latched and signals again at the next delivery, until
		// something clears it.
		if (vf.get(VTEIAC) & bit)
			vf.clear_bits(VTEICR, bit);
		vfs_[n]->interrupt(vector);
	}
}

void Ixgbe82599Card::add_vfs(ovx_platform::FakePciTree &tree, const std::string &addr, int pf_group,
			     const IxgbeSriovOptions &sriov)
{
	std::vector<RegFile *> files;
	for (unsigned n = 0; n < sriov.vfs; n++) {
		ovx_platform::PciFunction d;
		d.addr = vf_addr(addr, n);
		d.vendor = 0x8086;
		d.device = vf_device_id;
		d.subsystem_vendor = 0x8086;
		d.class_id = 0x020000;
		d.bars[0] = {0, VF_WINDOW};
		d.bars[3] = {0, VF_MSIX_BAR_LEN};
		d.kdrv = "vfio-pci";
		// An explicit VF group wins, then the PF's own group, then 60; a negative value means not
		// given.
		d.iommu_group = sriov.iommu_group >= 0 ? sriov.iommu_group
				: pf_group >= 0		? pf_group
							: VF_DEFAULT_GROUP;
		d.msix = {3, 0, sriov.vectors};
		d.msix_vectors = sriov.vectors;
		vfs_.push_back(std::make_unique<Function>(tree, d));
		files.push_back(&vfs_.back()->regs());
	}
	// The mailbox pair takes the register files of all VFs, so the functions are created in a loop
	// of their own before it.
	mbx_ = std::make_unique<IxgbeMailboxPair>(functions_[0]->regs(), files);
	for (unsigned n = 0; n < sriov.vfs; n++) {
		vf_counts_.push_back(std::make_unique<VfCounts>());
		declare_vf(n, *files[n]);
		declare_vf_queues(n, *files[n]);
	}
	install_pools();
	mbx_->pf_reset_done(false);
	/* A VF's request, acknowledgement or reset is the PF's mailbox cause. */
	Ixgbe82599Function *pf_fn = functions_[0].get();
	mbx_->on_pf_signal([pf_fn] { pf_fn->raise(EICR_MAILBOX); });
	/* The PF's message for a VF: its interrupt, once the PF's lock is free
	 * (lock order VF to PF). */
	mbx_->mailboxes().on_pf_signal = [this](unsigned n) {
		functions_[0]->regs().after_unlock([this, n] { vf_mailbox_interrupt(n); });
	};
	/* The driver's reset-done bit: set, every VF sees the PF's reset done. */
	RegFile &pf = functions_[0]->regs();
	pf.declare(named("CTRL_EXT", CTRL_EXT), nullptr, [this](RegFile &, uint32_t, uint32_t v, uint32_t old) {
		mbx_->pf_reset_done(v & CTRL_EXT_PFRSTD);
		// Just the step from 0 to 1 ends the reset notice; writing the bit again while it is set
		// does not repeat it.
		if ((v & ~old) & CTRL_EXT_PFRSTD)
			mbx_->mailboxes().pf_reset_notify(false);
	});
}

void Ixgbe82599Card::pf_reset()
{
	// There is no mailbox pair until add_vfs has run, and then no VF to tell.
	if (!mbx_)
		return;
	RegFile &pf = functions_[0]->regs();
	// set stores the value without running the CTRL_EXT write hook, so the mailbox side is told
	// separately below.
	pf.set(CTRL_EXT, pf.get(CTRL_EXT) & ~CTRL_EXT_PFRSTD);
	mbx_->pf_reset_done(false);
	mbx_->mailboxes().pf_reset_notify(true);
}

} // namespace ovx::model
