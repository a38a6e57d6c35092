/*
 * The 40 GbE controller model's statistics: the port's GLPRT counters and
 * the switch's GLV counters per statistics index, free-running, moved by
 * the frames the data path carries as the controller counts them (octets
 * with the frame check sequence, sizes by the length on the wire).
 */
#include <string.h>

#include "i40e_model.h"
#include "i40e_model_regs.h"

namespace ovx::model {

namespace R = i40e_regs;

namespace {

// Frames reach the counters without their check sequence, so count_frame adds these bytes to get
// the length on the wire.
constexpr unsigned FCS = 4;
/* The kinds declare_stats gives the counters a frame moves. */
constexpr RegKind C48 = RegKind::counter48, C32 = RegKind::counter32_free;

/* Size bucket of a frame of `wire` bytes: 64, 65-127, ..., 1024-1522, 1523 and up. */
unsigned bucket(size_t wire)
{
	// The bounds are inclusive and stand for the wire length: 64 gives bucket 0, 65 gives 1, 1522
	// gives 5 and 1523 gives 6. Frames below 64 bytes also fall into bucket 0. The test b < 6
	// keeps the index inside the array.
	static constexpr size_t upper[] = {64, 127, 255, 511, 1023, 1522};
	unsigned b = 0;
	while (b < 6 && wire > upper[b])
		b++;
	return b;
}

// The low bit of the first destination byte marks a group address. It is set in the broadcast
// address too, so this also returns true for broadcasts.
bool multicast(const uint8_t *f, size_t len)
{
	return len >= 6 && (f[0] & 1) != 0;
}
bool broadcast(const uint8_t *f, size_t len)
{
	static const uint8_t all[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	return len >= 6 && memcmp(f, all, 6) == 0;
}

/* The class counter (unicast, multicast, broadcast) of a frame, from its family's unicast one. */
uint32_t class_counter(uint32_t uni, uint32_t multi, uint32_t bcast, const uint8_t *f, size_t len)
{
	// Broadcast has to be tested first, or those frames would count as multicast.
	return broadcast(f, len) ? bcast : multicast(f, len) ? multi : uni;
}

} // namespace

void I40eFunction::declare_stats()
{
	RegFile &r = fn_.regs();
	// Declares one register per port at the common port stride. The kinds given in this method
	// must agree with the C48 and C32 that the counting functions pass for the same registers.
	auto ports = [&](uint32_t off, RegKind k) { r.declare({off, 0, k, R::STAT_PORTS, R::STAT_PORT_STRIDE}); };
	const auto port48 = {R::GLPRT_GORCL, R::GLPRT_UPRCL, R::GLPRT_MPRCL, R::GLPRT_BPRCL,
			     R::GLPRT_GOTCL, R::GLPRT_UPTCL, R::GLPRT_MPTCL, R::GLPRT_BPTCL};
	for (uint32_t off : port48)
		ports(off, RegKind::counter48);
	for (unsigned b = 0; b < R::STAT_BUCKETS; b++) {
		ports(R::GLPRT_PRC64L + b * R::STAT_BUCKET_STRIDE, RegKind::counter48);
		ports(R::GLPRT_PTC64L + b * R::STAT_BUCKET_STRIDE, RegKind::counter48);
	}
	const auto port32 = {R::GLPRT_MLFC,    R::GLPRT_MRFC,    R::GLPRT_CRCERRS,  R::GLPRT_RLEC,
			     R::GLPRT_ILLERRC, R::GLPRT_RUC,     R::GLPRT_ROC,      R::GLPRT_LXONRXC,
			     R::GLPRT_LXOFFRXC, R::GLPRT_RFC,    R::GLPRT_RJC,      R::GLPRT_RDPC,
			     R::GLPRT_RUPP,    R::GLPRT_LXONTXC, R::GLPRT_LXOFFTXC, R::GLPRT_TDOLD};
	for (uint32_t off : port32)
		ports(off, RegKind::counter32_free);
	const auto prio32 = {R::GLPRT_PXONRXC, R::GLPRT_PXOFFRXC, R::GLPRT_RXON2OFFCNT, R::GLPRT_PXONTXC,
			     R::GLPRT_PXOFFTXC};
	for (uint32_t off : prio32)
		for (unsigned p = 0; p < 8; p++)
			ports(off + p * R::STAT_PRIO_STRIDE, RegKind::counter32_free);
	const auto vsi48 = {R::GLV_GORCL, R::GLV_UPRCL, R::GLV_MPRCL, R::GLV_BPRCL,
			    R::GLV_GOTCL, R::GLV_UPTCL, R::GLV_MPTCL, R::GLV_BPTCL};
	for (uint32_t off : vsi48)
		r.declare({off, 0, RegKind::counter48, R::STAT_VSIS, R::STAT_VSI_STRIDE});
	r.declare({R::GLV_RDPC, 0, RegKind::counter32_free, R::STAT_VSIS, R::STAT_VSI_STRIDE});
	r.declare({R::GLV_RUPP, 0, RegKind::counter32_free, R::STAT_VSIS, R::STAT_VSI_STRIDE});
	// This counter has a stride of its own, unlike the other counters kept per statistics index.
	r.declare({R::GLV_TEPC, 0, RegKind::counter32_free, R::STAT_VSIS, R::STAT_TEPC_STRIDE});
	r.declare({R::GLQF_PCNT, 0, RegKind::counter32_free, R::GLQF_PCNT_COUNT, 4});
}

void I40eFunction::place_stat_index(Vsi &v)
{
	// 0xFFFF means that no index is assigned yet. The first call picks one and later calls only
	// write it into the properties again, so a VSI keeps its counters. With next_stat_ at 0,
	// function 1 starts at 64 + 32 = 96; the modulo keeps the result within the counter arrays.
	if (v.stat_index == 0xFFFF)
		v.stat_index = uint16_t((64 + 32 * index_ + next_stat_++) % R::STAT_VSIS);
	// The index is stored low byte first: 0x0160 becomes 0x60, 0x01.
	v.info[R::VSI_PROP_STAT_INDEX] = uint8_t(v.stat_index);
	v.info[R::VSI_PROP_STAT_INDEX + 1] = uint8_t(v.stat_index >> 8);
}

// An unknown seid and a VSI without an index both give -1, which the counting functions take as no
// VSI.
int I40eFunction::stat_index(uint16_t seid) const
{
	const auto it = vsis.find(seid);
	return it == vsis.end() || it->second.stat_index == 0xFFFF ? -1 : int(it->second.stat_index);
}

unsigned I40eFunction::port() const
{
	// A configured count of 0 is taken as one port, which also keeps the modulo from dividing by
	// zero. With two ports, function 5 is on port 1.
	const unsigned ports = card_.config().ports != 0 ? card_.config().ports : 1;
	return index_ % ports;
}

namespace {

/* The counters one direction of traffic moves: the port's octets, classes
 * and first size bucket; the VSI's octets and classes. */
struct Direction {
	// The members must stay in this order, because RX and TX below fill them by position.
	uint32_t port_octets, port_uni, port_multi, port_bcast, port_size64;
	uint32_t vsi_octets, vsi_uni, vsi_multi, vsi_bcast;
};
constexpr Direction RX = {R::GLPRT_GORCL, R::GLPRT_UPRCL, R::GLPRT_MPRCL, R::GLPRT_BPRCL, R::GLPRT_PRC64L,
			  R::GLV_GORCL,   R::GLV_UPRCL,   R::GLV_MPRCL,   R::GLV_BPRCL};
constexpr Direction TX = {R::GLPRT_GOTCL, R::GLPRT_UPTCL, R::GLPRT_MPTCL, R::GLPRT_BPTCL, R::GLPRT_PTC64L,
			  R::GLV_GOTCL,   R::GLV_UPTCL,   R::GLV_MPTCL,   R::GLV_BPTCL};

void count_frame(RegFile &r, const Direction &d, unsigned port, const uint8_t *frame, size_t len, int stat)
{
	// The lock is held across all updates so that another thread taking it cannot see the octets
	// moved without the matching packet counts. A 60-byte broadcast frame adds 64 octets, one
	// broadcast and one frame in the first bucket.
	std::lock_guard<std::recursive_mutex> g(r.lock());
	const size_t wire = len + FCS;
	const uint32_t p = port * R::STAT_PORT_STRIDE;
	r.count(d.port_octets + p, wire, C48);
	r.count(class_counter(d.port_uni, d.port_multi, d.port_bcast, frame, len) + p, 1, C48);
	r.count(d.port_size64 + bucket(wire) * R::STAT_BUCKET_STRIDE + p, 1, C48);
	// Without a valid index the frame still counts for the port, and only the VSI part is left
	// out.
	if (stat < 0 || unsigned(stat) >= R::STAT_VSIS)
		return;
	const uint32_t v = uint32_t(stat) * R::STAT_VSI_STRIDE;
	r.count(d.vsi_octets + v, wire, C48);
	r.count(class_counter(d.vsi_uni, d.vsi_multi, d.vsi_bcast, frame, len) + v, 1, C48);
}

} // namespace

void I40eFunction::count_rx(const uint8_t *frame, size_t len, int stat)
{
	count_frame(fn_.regs(), RX, port(), frame, len, stat);
}

void I40eFunction::count_tx(const uint8_t *frame, size_t len, int stat)
{
	count_frame(fn_.regs(), TX, port(), frame, len, stat);
}

void I40eFunction::count_rx_discard(int stat)
{
	RegFile &r = fn_.regs();
	std::lock_guard<std::recursive_mutex> g(r.lock());
	// A discard is charged to one place only, the VSI if its index is valid and otherwise the
	// port, whereas count_frame moves both.
	if (stat >= 0 && unsigned(stat) < R::STAT_VSIS)
		r.count(R::GLV_RDPC + uint32_t(stat) * R::STAT_VSI_STRIDE, 1, C32);
	else
		r.count(R::GLPRT_RDPC + port() * R::STAT_PORT_STRIDE, 1, C32);
}

} // namespace ovx::model
