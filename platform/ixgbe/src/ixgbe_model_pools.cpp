/*
 * The card's pools on the PF's data path (ixgbe_model.h): VF ring
 * registers onto PF queues, receive steering by address and VLAN, and
 * what the transmit side checks and inserts for a pool.
 */
#include "ixgbe_model.h"
#include "ixgbe_model_queue_regs.h"
#include "model_rxpipe.h"

namespace ovx::model {

namespace {

using namespace x82599;

/* The fields of a queue block a VF programs (its counters sit between them). */
constexpr uint32_t VF_RX_FIELDS[] = {Q_RDBAL, Q_RDBAH, Q_RDLEN, Q_RDH, Q_SRRCTL, Q_RDT, Q_RXDCTL};
constexpr uint32_t VF_TX_FIELDS[] = {Q_TDBAL, Q_TDBAH, Q_TDLEN, Q_DCA_TXCTRL, Q_TDH,
				     Q_TDT,   Q_TXDCTL, Q_TDWBAL, Q_TDWBAH};

// Address of the low word of receive address entry i. The entries lie in two ranges, and entry
// RAL16_FIRST is the first of the second. The high word follows 4 bytes on in both.
uint32_t ral(unsigned i)
{
	return i < RAL16_FIRST ? RAL0 + 8 * i : RAL16 + 8 * (i - RAL16_FIRST);
}

uint64_t pair64(const RegFile &r, uint32_t lo)
{
	return uint64_t(r.get(lo)) | uint64_t(r.get(lo + 4)) << 32;
}

/* The tag type received frames are read with, and the one sent tags
 * carry (0: the standard 0x8100), as the data path takes them. */
uint16_t or_standard(uint16_t t)
{
	return t != 0 ? t : 0x8100;
}

uint16_t tpid(const RegFile &r)
{
	return or_standard(uint16_t(r.get(VLNCTRL)));
}

uint16_t tx_tpid(const RegFile &r)
{
	return or_standard(uint16_t(r.get(DMATXCTL) >> DMATXCTL_VT_SHIFT));
}

// Bytes 14 and 15 hold a tag only in a tagged frame, so callers test frame_tagged first. The mask
// drops the priority bits.
uint16_t frame_vid(const Frame &f)
{
	return uint16_t((f[14] << 8 | f[15]) & VLVF_VID_MASK);
}

/* The pools of the VLVF entry of `vid`; false when no entry holds it. */
bool vlan_pools(const RegFile &r, uint16_t vid, uint64_t *pools)
{
	for (unsigned i = 0; i < VLVF_ENTRIES; i++) {
		const uint32_t e = r.get(VLVF0 + 4 * i);
		// The first valid entry with this VID wins; later duplicates are not looked at.
		if ((e & VLVF_VIEN) && (e & VLVF_VID_MASK) == vid) {
			*pools = pair64(r, VLVFB0 + 8 * i);
			return true;
		}
	}
	// *pools is left untouched here, so callers must check the result before using it.
	return false;
}

// Tests one bit of a bitmap spread over 32-bit registers: pool 37 is bit 5 of the second word.
bool pool_bit(const RegFile &r, uint32_t base, unsigned pool)
{
	return (r.get(base + 4 * (pool / 32)) >> (pool % 32)) & 1;
}

} // namespace

unsigned Ixgbe82599Card::queues_per_pool() const
{
	switch (functions_[0]->regs().get(GCR_EXT) & GCR_EXT_VT_MODE_MASK) {
	case 1:
		return 8;
	case 2:
		return 4;
	case 3:
		return 2;
	// The limits are strict: 15 VFs give 8 queues each, 16 give 4, and 32 give 2.
	default:
		/* Mode not set yet: the layout the VF count implies. */
		return vfs_.size() < 16 ? 8 : vfs_.size() < 32 ? 4 : 2;
	}
}

/* VF n's queue q answers as PF queue n x (queues per pool) + q while q is
 * below the queues per pool; beyond, reads give 0 and writes go nowhere. */
void Ixgbe82599Card::declare_vf_queues(unsigned n, RegFile &vf)
{
	RegFile &pf = functions_[0]->regs();
	Ixgbe82599DataPath &dp = functions_[0]->data();
	auto bind = [&](uint32_t base, uint32_t field, bool rx) {
		for (unsigned q = 0; q < VF_QUEUES_MAX; q++) {
			// The PF queue is worked out on each access, not once at declaration, because the pool
			// mode in GCR_EXT can change later and moves every pool's queues.
			auto target = [this, &dp, n, q, field, rx](uint32_t *off) {
				const unsigned qpp = queues_per_pool();
				if (q >= qpp)
					return false;
				// With 4 queues per pool, queue 1 of VF 3 is PF queue 13.
				const unsigned pq = n * qpp + q;
				if (rx && pq >= Ixgbe82599DataPath::rx_queues)
					return false;
				*off = rx ? dp.rx_reg(pq, field) : dp.tx_reg(pq, field);
				return true;
			};
			// The VF side keeps no value of its own: both hooks pass the access to the PF
			// register, so the two views cannot drift apart.
			vf.declare({base + QUEUE_STRIDE * q + field, 0, RegKind::rw},
				   [&pf, target](RegFile &, uint32_t, uint32_t) {
					   uint32_t off;
					   return target(&off) ? uint32_t(pf.read(off, 4)) : 0u;
				   },
				   [&pf, target](RegFile &, uint32_t, uint32_t v, uint32_t) {
					   uint32_t off;
					   if (target(&off))
						   pf.write(off, v, 4);
				   });
		}
	};
	for (uint32_t f : VF_RX_FIELDS)
		bind(VF_RXQ0, f, true);
	for (uint32_t f : VF_TX_FIELDS)
		bind(VF_TXQ0, f, false);
}

void Ixgbe82599Card::install_pools()
{
	// tx_pool_check counts refused frames in this register.
	functions_[0]->regs().declare(named("SSVPC", SSVPC, RegKind::counter32));
	Ixgbe82599DataPath &dp = functions_[0]->data();
	dp.set_pool_select([this](const Frame &f) { return rx_pool_queue(f); });
	dp.set_local_switch([this](const Frame &f, unsigned q) { return stays_local(f, q); });
	dp.set_tx_pool([this](Frame &f, unsigned q) { return tx_pool_check(f, q); });
}

// The first matching entry decides. `found` is separate from the mask because a matching entry may
// name no pools, which rx_pool_queue treats differently from an unknown address.
uint64_t Ixgbe82599Card::address_pools(const uint8_t *mac, bool *found) const
{
	const RegFile &pf = functions_[0]->regs();
	for (unsigned i = 0; i < RAR_ENTRIES; i++)
		if (address_pair_match(pf.get(ral(i)), pf.get(ral(i) + 4), RAH_AV, mac)) {
			*found = true;
			return pair64(pf, MPSAR0 + 8 * i);
		}
	*found = false;
	return 0;
}

// Picks one receive queue for a frame: no_pool when pooling is off, -1 when no pool takes it,
// otherwise the first queue of the lowest-numbered pool that qualifies.
int Ixgbe82599Card::rx_pool_queue(const Frame &f) const
{
	const RegFile &pf = functions_[0]->regs();
	const uint32_t vt = pf.get(VT_CTL);
	if (!(vt & VT_CTL_VT_ENABLE))
		return Ixgbe82599DataPath::no_pool;
	bool found = false;
	// Group addresses skip the lookup, leave `found` false and so take the default pool path.
	uint64_t pools = (f[0] & 1) ? 0 : address_pools(f.data(), &found);
	if (!found) {
		if (vt & VT_CTL_DIS_DEFPL)
			return -1;
		pools = uint64_t(1) << ((vt >> VT_CTL_DEF_POOL_SHIFT) & VT_CTL_DEF_POOL_MASK);
	} else if (frame_tagged(f, tpid(pf))) {
		uint64_t vlan;
		if (vlan_pools(pf, frame_vid(f), &vlan))
			pools &= vlan;
	}
	const bool untagged = !frame_tagged(f, tpid(pf));
	for (unsigned p = 0; p < POOLS_MAX; p++) {
		if (!((pools >> p) & 1) || !pool_bit(pf, PFVFRE0, p))
			continue;
		// The untagged test applies only to pools found by address; the default pool takes
		// untagged frames without VMOLR_AUPE.
		if (found && untagged && !(pf.get(VMOLR0 + 4 * p) & VMOLR_AUPE))
			continue;
		// With 4 queues per pool, pool 3 gives queue 12.
		const unsigned q = p * queues_per_pool();
		// The frame is counted only when its queue is enabled, but the queue is returned either
		// way. The range test must come first, as it bounds the index given to rx_reg.
		if (q < Ixgbe82599DataPath::rx_queues &&
		    (pf.get(functions_[0]->data().rx_reg(q, Q_RXDCTL)) & XDCTL_ENABLE))
			count_vf(p, true, f);
		return int(q);
	}
	return -1;
}

// Returns false when the frame must not be sent, and may lengthen the frame on the way. Frames
// under 14 bytes pass unchecked, since the steps below rely on a full Ethernet header.
bool Ixgbe82599Card::tx_pool_check(Frame &f, unsigned q)
{
	RegFile &pf = functions_[0]->regs();
	if (!(pf.get(VT_CTL) & VT_CTL_VT_ENABLE) || f.size() < 14)
		return true;
	const unsigned pool = q / queues_per_pool();
	// A pool with transmit disabled loses the frame without a count in SSVPC.
	if (!pool_bit(pf, PFVFTE0, pool))
		return false;
	const uint32_t vmvir = pf.get(VMVIR0 + 4 * pool);
	if ((vmvir & VMVIR_VLANA_MASK) == VMVIR_VLANA_DEFAULT) {
		const uint16_t t = tx_tpid(pf), tag = uint16_t(vmvir & VMVIR_TAG_MASK);
		const uint8_t ins[4] = {uint8_t(t >> 8), uint8_t(t), uint8_t(tag >> 8), uint8_t(tag)};
		// The tag goes in after the two MAC addresses. Type 0x8100 and tag 5 insert 81 00 00 05.
		// This precedes the VLAN check, so an inserted tag is checked like one the sender wrote.
		f.insert(f.begin() + 12, ins, ins + 4);
	}
	// Each register serves 8 pools, with address bits low and VLAN bits from PFVFSPOOF_VLAN_SHIFT
	// up. Pool 10 uses the second register, bit 2 of each group.
	const uint32_t spoof = pf.get(PFVFSPOOF0 + 4 * (pool / 8));
	bool ok = true;
	if ((spoof >> (pool % 8)) & 1) {
		bool found = false;
		// The source address starts at byte 6. An unknown address returns no pools and so fails
		// without a look at `found`.
		ok = ((address_pools(f.data() + 6, &found) >> pool) & 1) != 0;
	}
	if (ok && ((spoof >> (PFVFSPOOF_VLAN_SHIFT + pool % 8)) & 1) && frame_tagged(f, tx_tpid(pf))) {
		uint64_t vlan = 0;
		// Unlike on receive, a VID without a VLVF entry fails here.
		ok = vlan_pools(pf, frame_vid(f), &vlan) && ((vlan >> pool) & 1);
	}
	if (!ok)
		pf.count(SSVPC, 1, RegKind::counter32);
	else
		count_vf(pool, false, f);
	return ok;
}

void Ixgbe82599Card::count_vf(unsigned pool, bool rx, const Frame &f) const
{
	// Pools beyond the VF counters are not counted.
	if (pool >= vf_counts_.size())
		return;
	// A const method can count here because the counters are reached through a pointer; the
	// additions are atomic.
	VfCounts &c = *vf_counts_[pool];
	(rx ? c.rx_packets : c.tx_packets).fetch_add(1);
	(rx ? c.rx_octets : c.tx_octets).fetch_add(f.size());
	if (rx && (f[0] & 1))
		c.rx_multicast.fetch_add(1);
}

// True when a pool other than the sender's holds the destination address and may receive. Group
// addresses and short frames always give false.
bool Ixgbe82599Card::stays_local(const Frame &f, unsigned q) const
{
	const RegFile &pf = functions_[0]->regs();
	if (!(pf.get(VT_CTL) & VT_CTL_VT_ENABLE) || !(pf.get(PFDTXGSWC) & PFDTXGSWC_VT_LBEN) || f.size() < 14 ||
	    (f[0] & 1))
		return false;
	bool found = false;
	const uint64_t pools = address_pools(f.data(), &found);
	const unsigned from = q / queues_per_pool();
	for (unsigned p = 0; p < POOLS_MAX; p++)
		if (((pools >> p) & 1) && p != from && pool_bit(pf, PFVFRE0, p))
			return true;
	return false;
}

} // namespace ovx::model
