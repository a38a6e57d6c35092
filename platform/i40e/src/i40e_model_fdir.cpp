/* The 40 GbE model's flow director (i40e_model_fdir.h). */
#include "i40e_model_fdir.h"

#include <string.h>

#include "i40e_model_regs.h"

namespace ovx::model {

namespace R = i40e_regs;
namespace D = i40e_desc;

namespace {

/* Classifier types as the model's parser gives them to a frame. */
constexpr uint8_t PCT_V4_UDP = 31, PCT_V4_TCP = 33, PCT_V4_SCTP = 34, PCT_V4_OTHER = 35, PCT_V4_FRAG = 36,
		  PCT_V6_UDP = 41, PCT_V6_TCP = 43, PCT_V6_SCTP = 44, PCT_V6_OTHER = 45, PCT_V6_FRAG = 46, PCT_L2 = 63;

// Fragments are sorted out before the transport is looked at, since frame_flow reads no ports from
// them. The result is part of the lookup key, so a rule is found only if its descriptor's pctype
// equals the code chosen here.
uint8_t frame_pctype(const FrameInfo &fi)
{
	if (fi.ipv4)
		return fi.fragment ? PCT_V4_FRAG
		       : fi.tcp    ? PCT_V4_TCP
		       : fi.udp    ? PCT_V4_UDP
		       : fi.sctp   ? PCT_V4_SCTP
				   : PCT_V4_OTHER;
	if (fi.ipv6)
		return fi.fragment ? PCT_V6_FRAG
		       : fi.tcp    ? PCT_V6_TCP
		       : fi.udp    ? PCT_V6_UDP
		       : fi.sctp   ? PCT_V6_SCTP
				   : PCT_V6_OTHER;
	return PCT_L2;
}

uint16_t be16(const uint8_t *p)
{
	return uint16_t(p[0] << 8 | p[1]);
}

} // namespace

/* The fields of a frame in its own direction. */
I40eFlowDirector::Flow I40eFlowDirector::frame_flow(uint8_t pctype, const uint8_t *p, size_t n, const FrameInfo &fi)
{
	Flow f;
	f.pctype = pctype;
	f.has_vlan = fi.vlan;
	f.vlan = fi.vlan ? fi.tci : 0;
	if (!fi.ipv4 && !fi.ipv6) {
		f.ethertype = fi.ethertype;
		return f;
	}
	// Source and destination lie next to each other, at offset 12 of an IPv4 header and 8 of an
	// IPv6 one. With l3 at 14, IPv4 needs 26 + 2 * 4 = 34 bytes; a shorter frame gives a flow of
	// type and tag only.
	const unsigned a = fi.ipv6 ? 16 : 4, at = fi.ipv6 ? fi.l3 + 8 : fi.l3 + 12;
	if (at + 2 * a > n)
		return f;
	memcpy(f.src.data(), p + at, a);
	memcpy(f.dst.data(), p + at + a, a);
	const bool ports = (fi.tcp || fi.udp || fi.sctp) && !fi.fragment && fi.l4 + 4 <= n;
	if (ports) {
		f.sport = be16(p + fi.l4);
		f.dport = be16(p + fi.l4 + 2);
	}
	// SCTP's verification tag follows the ports, so it needs 8 bytes of L4 header where the ports
	// need 4.
	if (fi.sctp && !fi.fragment && fi.l4 + 8 <= n)
		f.tag = uint32_t(be16(p + fi.l4 + 4)) << 16 | be16(p + fi.l4 + 6);
	return f;
}

/* The programming packet's fields, source and destination exchanged. */
I40eFlowDirector::Flow I40eFlowDirector::packet_flow(uint8_t pctype, const uint8_t *pkt, size_t len)
{
	const FrameInfo fi = parse_frame(pkt, len);
	Flow f = frame_flow(pctype, pkt, len, fi);
	// The exchange lets match() look up a received frame as it is: a programming packet from A to
	// B makes a rule for frames from B to A.
	std::swap(f.src, f.dst);
	std::swap(f.sport, f.dport);
	return f;
}

void I40eFlowDirector::declare()
{
	// A flush is complete when the clear bit reads back as 0. With flush_stuck set the flush is
	// counted, but the rules stay and the bit remains set, so a driver that waits for it sees no
	// completion. The inner block releases the table's lock before the count register is touched.
	regs_.declare(named("PFQF_CTL_1", R::PFQF_CTL_1), nullptr, [this](RegFile &r, uint32_t off, uint32_t v, uint32_t) {
		if (!(v & R::PFQF_CTL_1_CLEARFDTABLE))
			return;
		{
			std::lock_guard<std::mutex> g(mu_);
			flushes++;
			if (flush_stuck)
				return;
			rules_.clear();
		}
		counts(0);
		r.set(off, v & ~R::PFQF_CTL_1_CLEARFDTABLE);
	});
	regs_.declare(named("PFQF_FDSTAT", R::PFQF_FDSTAT, RegKind::ro));
	regs_.declare(named("PRTQF_FLX_PIT", R::PRTQF_FLX_PIT, RegKind::rw, 0, R::FLX_PIT_ENTRIES, R::FLX_PIT_STRIDE));
	regs_.declare(named("PRTQF_FD_FLXINSET", R::PRTQF_FD_FLXINSET, RegKind::rw, 0, 64, R::FD_FLXINSET_STRIDE));
	regs_.declare(named("PRTQF_FD_MSK", R::PRTQF_FD_MSK, RegKind::rw, 0, 64, R::FD_MSK_STRIDE));
	regs_.declare(named("PRTQF_FD_MSK_1", R::PRTQF_FD_MSK + R::FD_MSK_SECOND, RegKind::rw, 0, 64, R::FD_MSK_STRIDE));
}

void I40eFlowDirector::counts(size_t n)
{
	regs_.set(R::PFQF_FDSTAT, uint32_t(n) & R::FDSTAT_COUNT_MASK);
}

unsigned I40eFlowDirector::program(const D::I40eFdProgram &p, const uint8_t *pkt, size_t len)
{
	std::unique_lock<std::mutex> g(mu_);
	// Failed requests are counted too.
	programmed++;
	const Flow flow = packet_flow(uint8_t(p.pctype), pkt, len);
	const auto it = rules_.find(flow);
	unsigned err = 0;
	// Removing an unknown flow is an error, while adding a known one replaces its rule. The
	// replacement works even with table_full set, since the table does not grow; only a new flow
	// is then refused. The return value is 0 on success.
	if (p.pcmd == D::FD_PCMD_REMOVE) {
		if (it == rules_.end())
			err = D::PS_ERR_NO_ENTRY;
		else
			rules_.erase(it);
	} else if (it == rules_.end() && table_full) {
		err = D::PS_ERR_TABLE_FULL;
	} else {
		rules_[flow] = Rule{p, std::vector<uint8_t>(pkt, pkt + len)};
	}
	const size_t n = rules_.size();
	g.unlock(); /* the register file's lock is never taken under the table's */
	counts(n);
	return err;
}

std::optional<D::I40eFdProgram> I40eFlowDirector::match(const uint8_t *frame, size_t len, const FrameInfo &fi) const
{
	// The register is read before the table's lock is taken, which keeps the lock order that
	// program() follows.
	if (!(regs_.get(R::PFQF_CTL_0) & R::PFQF_CTL_0_FD_ENA))
		return std::nullopt;
	Flow f = frame_flow(frame_pctype(fi), frame, len, fi);
	std::lock_guard<std::mutex> g(mu_);
	auto it = rules_.find(f);
	if (it == rules_.end() && f.has_vlan) {
		/* A rule without a tag ignores the frame's. */
		f.has_vlan = false;
		// Both tag fields are reset so that the key equals one built from an untagged programming
		// packet. The exact tag was tried first, so a rule with a tag wins over one without.
		f.vlan = 0;
		it = rules_.find(f);
	}
	if (it == rules_.end())
		return std::nullopt;
	return it->second.prog;
}

} // namespace ovx::model
