/*
 * The 802.3ad mode: per-slave LACP records, the timing and control that the
 * bonding core calls, the receive, periodic, mux and transmit machines and
 * aggregator selection run by one update alarm, and the slow-protocol
 * frames (LACPDU and marker).
 *
 * Timers are cycle-counter values: 0 is stopped, a value below now has
 * expired (so a stopped timer also counts as expired).
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "bond_private.h"
#include "ovx_alarm.h"
#include "ovx_cxx.h"
#include "ovx_cycles.h"
#include "ovx_debug.h"
#include "ovx_errno.h"
#include "ovx_lcore.h"

namespace ovx::bond {

// Indexed by port id, not by position in an active list, so aggregator_port_id can index it
// directly. The pool and rings in a record outlive deactivation of the slave; the protocol fields
// are reset by each activation.
mode_8023ad_port mode_8023ad_ports[OVX_MAX_ETHPORTS];

namespace {

const uint8_t lacp_mac_addr[6] = {0x01, 0x80, 0xC2, 0x00, 0x00, 0x02};
// The three actor bits that mux_machine raises one after the other and clears together when the
// port is detached.
constexpr uint8_t LACP_SYNC_MASK = LACP_STATE_SYNCHRONIZATION | LACP_STATE_COLLECTING | LACP_STATE_DISTRIBUTING;

/* LACPDU offsets past the Ethernet header. */
constexpr unsigned PDU_ACTOR = 4, PDU_ACTOR_STATE = 18, PDU_PARTNER = 24, PDU_PARTNER_STATE = 38;

/*
 * The receive machine reads an LACPDU at fixed offsets, which hold the
 * actor and partner information only when the TLVs before them are the
 * ones of the frame format: actor (type 1, 20 bytes), partner (2, 20) and
 * collector (3, 16). A frame that says otherwise would be read as a
 * partner it is not (and a stream of them would keep the aggregate down),
 * so it is dropped. Version 0 is no LACP version; later versions keep
 * these TLVs where version 1 has them and are read as version 1.
 */
struct lacpdu_tlv {
	unsigned off; /* of the type byte, from the frame's start */
	uint8_t type;
	uint8_t len;
};
// Offsets count from the frame's start: 14 bytes of Ethernet header plus subtype and version give
// 16. A length covers the type and length bytes too, so the next TLVs start at 16 + 20 = 36 and 36
// + 20 = 56.
constexpr lacpdu_tlv lacpdu_tlvs[] = {{16, 1, 20}, {36, 2, 20}, {56, 3, 16}};
static_assert(56 + 2 <= LACPDU_MIN_READ, "the TLV headers are within what is read");

/* f: a frame of at least LACPDU_MIN_READ bytes with the LACP subtype. */
bool lacpdu_well_formed(const uint8_t *f)
{
	if (f[15] == 0)
		return false;
	for (const lacpdu_tlv &t : lacpdu_tlvs)
		if (f[t.off] != t.type || f[t.off + 1] != t.len)
			return false;
	return true;
}

inline uint64_t now()
{
	return ovx_rdtsc();
}
inline void timer_set(uint64_t *t, uint64_t period)
{
	*t = now() + period;
}
inline void timer_stop(uint64_t *t)
{
	*t = 0;
}
// The comparison in timer_is_expired is strict, so the timer counts as expired from the next
// counter value on, not at this very one. Unlike timer_stop it leaves a nonzero value.
inline void timer_force_expired(uint64_t *t)
{
	*t = now();
}
inline bool timer_is_stopped(const uint64_t *t)
{
	return *t == 0;
}
inline bool timer_is_expired(const uint64_t *t)
{
	return *t < now();
}
// Needed as a check of its own because a stopped timer also passes timer_is_expired. With now at
// 1000, a value of 0 or 999 is not running, while 1000 or 1500 is.
inline bool timer_is_running(const uint64_t *t)
{
	return !timer_is_stopped(t) && !timer_is_expired(t);
}

// The swap is unconditional and so assumes a little-endian host. It is its own inverse, which is
// why the same helper serves both directions.
inline uint16_t be16(uint16_t v)
{
	return __builtin_bswap16(v);
}

// Collects warnings without printing, so the packet path stays cheap; show_warnings prints them
// later from the update alarm.
void set_warning_flags(mode_8023ad_port *port, uint16_t flags)
{
	uint16_t old = __atomic_load_n(&port->warnings_to_show, __ATOMIC_RELAXED);
	// A failed exchange reloads old, so the retry merges with bits set meanwhile instead of losing
	// them. Relaxed order is enough because the flags guard no other data.
	while (!__atomic_compare_exchange_n(&port->warnings_to_show, &old, uint16_t(old | flags), false,
					    __ATOMIC_RELAXED, __ATOMIC_RELAXED))
		;
}

void show_warnings(uint16_t slave_id)
{
	mode_8023ad_port *port = &mode_8023ad_ports[slave_id];
	// Reading and clearing in one step keeps a flag raised at the same moment from being wiped
	// unseen. Flags taken while the warning timer still runs are dropped, which limits the log to
	// one round per second and slave.
	uint16_t warnings = __atomic_exchange_n(&port->warnings_to_show, uint16_t(0), __ATOMIC_RELAXED);
	if (warnings == 0 || !timer_is_expired(&port->warning_timer))
		return;
	timer_set(&port->warning_timer, ovx_get_tsc_hz());
	if (warnings & LACP_WARN_RX_RING_FULL)
		BOND_PMD_LOG(DEBUG, "Slave %u: failed to enqueue LACP packet into RX ring.\nReceive and transmit "
				    "functions must be invoked on bonded\ninterface at least 10 times per second or "
				    "LACP will not\nwork correctly\n",
			     slave_id);
	if (warnings & LACP_WARN_TX_QUEUE_FULL)
		BOND_PMD_LOG(DEBUG, "Slave %u: failed to enqueue LACP packet into TX ring.\nReceive and transmit "
				    "functions must be invoked on bonded\ninterface at least 10 times per second or "
				    "LACP will not\nwork correctly\n",
			     slave_id);
	if (warnings & LACP_WARN_MARKER_TOO_FAST)
		BOND_PMD_LOG(INFO, "Slave %u: marker to early - ignoring.\n", slave_id);
	if (warnings & LACP_WARN_OTHER_SUBTYPE)
		BOND_PMD_LOG(INFO, "Slave %u: ignoring unknown slow protocol frame type\n", slave_id);
	if (warnings & LACP_WARN_OTHER_MARKER_TYPE)
		BOND_PMD_LOG(INFO, "Slave %u: ignoring unknown marker type\n", slave_id);
	if (warnings & LACP_WARN_BAD_LACPDU)
		BOND_PMD_LOG(INFO, "Slave %u: ignoring malformed LACPDU\n", slave_id);
}

// Assumes an active partner with slow timeout. The plain assignment also drops the aggregation and
// synchronization bits; the partner's system, key and port are left as they were.
void record_default(mode_8023ad_port *port)
{
	port->partner_state = LACP_STATE_ACTIVITY;
	__atomic_fetch_or(&port->actor_state, uint8_t(LACP_STATE_DEFAULTED), __ATOMIC_RELAXED);
}

/* The operational key of a link, in host order. */
uint16_t link_speed_key(const ovx_eth_link &link)
{
	// Bit 0 of the key means full duplex, and the update alarm runs the machines on odd keys
	// alone. A link that is down gives 0 and is thereby treated like a half-duplex one.
	if (link.link_status == OVX_ETH_LINK_DOWN)
		return 0;
	uint32_t code;
	switch (uint16_t(link.link_speed)) {
	case 0: code = 0x00; break;
	case OVX_ETH_SPEED_NUM_10M: code = 0x02; break;
	case OVX_ETH_SPEED_NUM_100M: code = 0x04; break;
	case OVX_ETH_SPEED_NUM_1G: code = 0x08; break;
	case OVX_ETH_SPEED_NUM_10G: code = 0x10; break;
	case OVX_ETH_SPEED_NUM_20G: code = 0x11; break;
	case OVX_ETH_SPEED_NUM_40G: code = 0x12; break;
	default: code = 0xFFFF; break;
	}
	// For 1G full duplex this is 0x08 * 2 + 1 = 17, and half duplex gives 16. Speeds not listed
	// share one code: 0xFFFF * 2 + 1 is cut to 16 bits and stays 0xFFFF, still odd.
	return uint16_t(code * 2 + (link.link_duplex == OVX_ETH_LINK_FULL_DUPLEX ? 1 : 0));
}

// Raises NTT when the next periodic LACPDU is due. The partner's timeout bit picks the fast or the
// slow interval; the machine flag remembers the previous choice so that a change can be noticed.
void periodic_machine(bond_port_private *internals, uint16_t slave_id)
{
	mode_8023ad_port *port = &mode_8023ad_ports[slave_id];
	const uint8_t active = LACP_STATE_ACTIVITY;
	if ((port->machine_flags & LACP_SM_BEGIN) || !(port->machine_flags & LACP_SM_LACP_ENABLED) ||
	    (!(__atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) & active) && !(port->partner_state & active))) {
		// No periodic traffic while the machines start, LACP is off or both ends are passive. A
		// stopped periodic timer also makes tx_machine discard NTT, and the expired transmit timer
		// lets the first later request go out without delay.
		timer_stop(&port->periodic_timer);
		timer_force_expired(&port->tx_timer);
		port->machine_flags &= uint16_t(~LACP_SM_PARTNER_SHORT_TIMEOUT);
		return;
	}
	const bool fast = (port->partner_state & LACP_STATE_SHORT_TIMEOUT) != 0;
	const bool was_fast = (port->machine_flags & LACP_SM_PARTNER_SHORT_TIMEOUT) != 0;
	// A stopped timer skips this block: the first run after a start just arms the timer and
	// requests no frame.
	if (!timer_is_stopped(&port->periodic_timer)) {
		if (timer_is_expired(&port->periodic_timer)) {
			port->machine_flags |= LACP_SM_NTT;
		} else if (fast != was_fast) {
			// A partner that now wants the fast rate may be about to time out, so it gets a frame
			// at once. A change from fast to slow needs no frame, just the longer interval set
			// below.
			if (fast)
				port->machine_flags |= LACP_SM_NTT;
		} else {
			return;
		}
	}
	if (fast) {
		port->machine_flags |= LACP_SM_PARTNER_SHORT_TIMEOUT;
		timer_set(&port->periodic_timer, internals->lacp_params.fast_periodic_ticks);
	} else {
		port->machine_flags &= uint16_t(~LACP_SM_PARTNER_SHORT_TIMEOUT);
		timer_set(&port->periodic_timer, internals->lacp_params.slow_periodic_ticks);
	}
}

// Moves the actor through synchronization, collecting and distributing, raising at most one bit
// per run. With the default 100 ms update, a port therefore needs at least three runs after the
// aggregate wait before it distributes.
void mux_machine(bond_port_private *internals, uint16_t slave_id)
{
	mode_8023ad_port *port = &mode_8023ad_ports[slave_id];
	if ((port->machine_flags & LACP_SM_BEGIN) || port->selected == LACP_UNSELECTED ||
	    (port->selected == LACP_STANDBY && (__atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) & LACP_SYNC_MASK))) {
		__atomic_fetch_and(&port->actor_state, uint8_t((~LACP_SYNC_MASK)), __ATOMIC_RELAXED);
		// The wait timer is stopped right below, so a port that stays detached requests a frame
		// once and not on each run.
		if ((port->machine_flags & LACP_SM_BEGIN) || !timer_is_stopped(&port->wait_while_timer))
			port->machine_flags |= LACP_SM_NTT;
		timer_stop(&port->wait_while_timer);
		return;
	}
	// Here stopped means that the wait has not begun. Once it has run out the timer keeps its old
	// nonzero value, which lets later runs pass the expiry check without waiting again.
	if (timer_is_stopped(&port->wait_while_timer)) {
		if (port->selected == LACP_SELECTED || port->selected == LACP_STANDBY)
			timer_set(&port->wait_while_timer, internals->lacp_params.aggregate_wait_ticks);
		return;
	}
	if (!timer_is_expired(&port->wait_while_timer))
		return;
	// A partner that lost synchronization takes all three bits down. The next test then raises
	// synchronization again in the same run, so the actor ends with that bit alone and must go
	// through collecting once more before it sends.
	if ((__atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) & (LACP_STATE_COLLECTING | LACP_STATE_DISTRIBUTING)) &&
	    !(port->partner_state & LACP_STATE_SYNCHRONIZATION))
		__atomic_fetch_and(&port->actor_state, uint8_t((~(LACP_STATE_DISTRIBUTING | LACP_STATE_COLLECTING | LACP_STATE_SYNCHRONIZATION))), __ATOMIC_RELAXED);
	if (!(__atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) & LACP_STATE_SYNCHRONIZATION)) {
		__atomic_fetch_or(&port->actor_state, uint8_t(LACP_STATE_SYNCHRONIZATION), __ATOMIC_RELAXED);
		port->machine_flags |= LACP_SM_NTT;
	} else if (!(__atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) & LACP_STATE_COLLECTING)) {
		// This is the bit as rx_machine computed it from the comparison of both sides, not the one
		// the partner sent.
		if (port->partner_state & LACP_STATE_SYNCHRONIZATION) {
			__atomic_fetch_or(&port->actor_state, uint8_t(LACP_STATE_COLLECTING), __ATOMIC_RELAXED);
			port->machine_flags |= LACP_SM_NTT;
		}
	} else if (!(__atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) & LACP_STATE_DISTRIBUTING)) {
		// Distributing waits for the partner to collect, since frames sent earlier would reach a
		// port that is not yet taking them.
		if (port->partner_state & LACP_STATE_COLLECTING) {
			__atomic_fetch_or(&port->actor_state, uint8_t(LACP_STATE_DISTRIBUTING), __ATOMIC_RELAXED);
			port->machine_flags |= LACP_SM_NTT;
			BOND_PMD_LOG(INFO, "Bond %u: slave id %u distributing started.\n", internals->bond_port_id, slave_id);
		}
	} else if (!(port->partner_state & LACP_STATE_COLLECTING)) {
		// Collecting stays on, so distributing can resume in a later run as soon as the partner
		// collects again.
		__atomic_fetch_and(&port->actor_state, uint8_t((~LACP_STATE_DISTRIBUTING)), __ATOMIC_RELAXED);
		port->machine_flags |= LACP_SM_NTT;
		BOND_PMD_LOG(INFO, "Bond %u: slave id %u distributing stopped.\n", internals->bond_port_id, slave_id);
	}
}

/* The 124-byte LACPDU frame of a slave. */
void build_lacpdu(uint8_t *f, uint16_t slave_id)
{
	const mode_8023ad_port *port = &mode_8023ad_ports[slave_id];
	// Clearing first matters: the terminator, the reserved bytes and the collector delay are never
	// written below and must be 0.
	memset(f, 0, LACPDU_FRAME_LEN);
	memcpy(f, lacp_mac_addr, 6);
	ovx_ether_addr src;
	ovx_eth_macaddr_get(slave_id, &src);
	memcpy(f + 6, src.addr_bytes, 6);
	f[12] = uint8_t(ETHER_TYPE_SLOW >> 8);
	f[13] = uint8_t(ETHER_TYPE_SLOW);
	f[14] = SLOW_SUBTYPE_LACP;
	f[15] = 1;
	f[16] = 1;
	f[17] = 20;
	lacp_port_params actor = port->actor;
	// Ports of one aggregate have to advertise the same system, so the aggregator's address
	// replaces the port's own. This is done on a copy; the record keeps the slave's address.
	memcpy(actor.system, mode_8023ad_ports[port->aggregator_port_id].actor.system, 6);
	// The structure has to fill exactly bytes 18 to 31, because the actor state follows at 32. The
	// partner block has the same layout 20 bytes further on, at 38 with its state at 52.
	memcpy(f + 18, &actor, sizeof(actor));
	f[32] = __atomic_load_n(&port->actor_state, __ATOMIC_RELAXED);
	f[36] = 2;
	f[37] = 20;
	memcpy(f + 38, &port->partner, sizeof(port->partner));
	f[52] = port->partner_state;
	f[56] = 3;
	f[57] = 16;
	/* collector delay 0, terminator type and length 0, reserved 0 */
}

// Sends one LACPDU when NTT is set and the transmit interval has passed. A request that comes too
// early stays pending, so several of them merge: with 500 ms between frames, one raised 100 ms
// after a send waits about 400 ms.
void tx_machine(bond_port_private *internals, uint16_t slave_id)
{
	mode_8023ad_port *port = &mode_8023ad_ports[slave_id];
	if (timer_is_stopped(&port->periodic_timer))
		port->machine_flags &= uint16_t(~LACP_SM_NTT);
	if (!(port->machine_flags & LACP_SM_NTT) || !timer_is_expired(&port->tx_timer))
		return;
	ovx_mbuf *m = ovx_pktmbuf_alloc(port->lacp_pool);
	// NTT stays set here and on a full queue below, so the next update tries again.
	if (m == nullptr) {
		BOND_PMD_LOG(ERR, "Failed to allocate LACP packet from pool\n");
		return;
	}
	build_lacpdu(ovx_pktmbuf_mtod(m, uint8_t *), slave_id);
	m->data_len = LACPDU_FRAME_LEN;
	m->pkt_len = LACPDU_FRAME_LEN;
	bool queued;
	if (internals->lacp_params.dedicated_queues_on)
		queued = ovx_eth_tx_burst(slave_id, internals->lacp_params.dedicated_tx_queue, &m, 1) == 1;
	else
		queued = ovx_ring_enqueue(port->tx_ring, m) == 0;
	if (!queued) {
		// A frame that was not accepted still belongs to this function.
		ovx_pktmbuf_free(m);
		set_warning_flags(port, LACP_WARN_TX_QUEUE_FULL);
		return;
	}
	// The interval starts and the request ends after a successful handover; doing either earlier
	// would delay or lose the retry.
	timer_set(&port->tx_timer, internals->lacp_params.tx_period_ticks);
	port->machine_flags &= uint16_t(~LACP_SM_NTT);
}

// Picks the aggregator for a slave and marks it selected. It runs after mux_machine, so an
// UNSELECTED set by rx_machine is seen by the mux machine first and detaches the port before it is
// selected again here.
void selection_logic(bond_port_private *internals, uint16_t slave_id)
{
	mode_8023ad_port *port = &mode_8023ad_ports[slave_id];
	uint32_t count[OVX_MAX_ETHPORTS] = {};
	uint64_t bandwidth[OVX_MAX_ETHPORTS] = {};
	static const uint8_t zero_system[6] = {};
	int matching = -1;
	for (unsigned i = 0; i < active_total(internals); i++) {
		const uint16_t id = slave_at(internals->active_list, i);
		const mode_8023ad_port *agg = &mode_8023ad_ports[id];
		// A port is an aggregator when it names itself; ports attached to another one are no
		// candidates.
		if (agg->aggregator_port_id != id)
			continue;
		count[id]++;
		ovx_eth_link link;
		ovx_eth_link_get_nowait(id, &link);
		bandwidth[id] += link.link_speed;
		// The first aggregator in active-list order wins if the actor key, the partner's system,
		// priority and key agree and the link is full duplex. An all-zero partner system means
		// that no partner has been learned; without that test, ports that have heard nothing would
		// match each other.
		if (matching < 0 && agg->actor.key == port->actor.key &&
		    agg->partner.system_priority == port->partner.system_priority &&
		    memcmp(agg->partner.system, port->partner.system, 6) == 0 && agg->partner.key == port->partner.key &&
		    memcmp(port->partner.system, zero_system, 6) != 0 && (be16(agg->actor.key) & 1))
			matching = id;
	}
	// Without a better candidate the port is its own aggregator.
	uint16_t choice = slave_id;
	switch (internals->lacp_params.agg_selection) {
	case BOND_AGG_COUNT:
	case BOND_AGG_BANDWIDTH: {
		/* With no aggregator tallied, the port stays its own. */
		uint64_t best = 0;
		for (uint16_t id = 0; id < OVX_MAX_ETHPORTS; id++) {
			uint64_t v = internals->lacp_params.agg_selection == BOND_AGG_COUNT ? count[id] : bandwidth[id];
			// The strict comparison gives a tie to the lowest port id. By bandwidth, aggregators 2
			// and 5 with 10000 and 40000 give 5; with equal values, 2.
			if (v > best) {
				best = v;
				choice = id;
			}
		}
		break;
	}
	default:
		if (matching >= 0)
			choice = uint16_t(matching);
		break;
	}
	if (port->aggregator_port_id != choice)
		port->aggregator_port_id = choice;
	port->selected = LACP_SELECTED;
}

// The rings own the frames in them, so each is freed. A slave that was never activated has no ring
// yet.
void drain(ovx_ring *r)
{
	void *pkt;
	if (r == nullptr)
		return;
	while (ovx_ring_dequeue(r, &pkt) == 0)
		ovx_pktmbuf_free(static_cast<ovx_mbuf *>(pkt));
}

// Start and stop must name the same function, or the cancel would miss the pending alarm. For that
// reason slow_rx_callback may change only while the alarm is stopped.
ovx_eal_alarm_callback update_callback(const bond_port_private *internals)
{
	return internals->lacp_params.slow_rx_callback != nullptr ? bond_mode_8023ad_ext_periodic_cb
								 : bond_mode_8023ad_periodic_cb;
}

bool in_active(const bond_port_private *internals, uint16_t slave_id)
{
	return find_slave_by_id(internals->active_list, active_total(internals), slave_id) >= 0;
}

} // namespace

// Takes an LACPDU from just past the Ethernet header, or null when nothing arrived, in which case
// it just checks for a timeout. The caller keeps the buffer, as everything needed is copied out.
void rx_machine(bond_port_private *internals, uint16_t slave_id, const uint8_t *lacp)
{
	mode_8023ad_port *port = &mode_8023ad_ports[slave_id];
	// No return here: an LACPDU that arrives in the very first run is still processed below, on
	// top of the fresh defaults.
	if (port->machine_flags & LACP_SM_BEGIN) {
		port->selected = LACP_UNSELECTED;
		record_default(port);
		__atomic_fetch_and(&port->actor_state, uint8_t((~LACP_STATE_EXPIRED)), __ATOMIC_RELAXED);
		timer_stop(&port->current_while_timer);
		if (port->machine_flags & LACP_SM_LACP_ENABLED)
			port->partner_state |= LACP_STATE_AGGREGATION;
	}
	if (!(port->machine_flags & LACP_SM_LACP_ENABLED)) {
		if (!timer_is_stopped(&port->current_while_timer)) {
			port->selected = LACP_UNSELECTED;
			record_default(port);
			__atomic_fetch_and(&port->actor_state, uint8_t((~LACP_STATE_EXPIRED)), __ATOMIC_RELAXED);
			timer_stop(&port->current_while_timer);
		}
		return;
	}
	if (lacp != nullptr) {
		lacp_port_params pdu_actor, pdu_partner;
		// The roles swap on the way: the sender's actor block describes our partner, and its
		// partner block is what it believes about us.
		memcpy(&pdu_actor, lacp + PDU_ACTOR, sizeof(pdu_actor));
		memcpy(&pdu_partner, lacp + PDU_PARTNER, sizeof(pdu_partner));
		const uint8_t pdu_actor_state = lacp[PDU_ACTOR_STATE];
		const uint8_t pdu_partner_state = lacp[PDU_PARTNER_STATE];
		// A partner that changed identity, key or port, or whose aggregation bit differs from
		// ours, forces a new selection. The check has to come before the record is overwritten,
		// and is skipped while the record holds defaults that no partner sent.
		if (!(__atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) & LACP_STATE_DEFAULTED) &&
		    (((__atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) ^ port->partner_state) & LACP_STATE_AGGREGATION) ||
		     memcmp(&port->partner, &pdu_actor, sizeof(pdu_actor)) != 0))
			port->selected = LACP_UNSELECTED;
		port->partner = pdu_actor;
		port->partner_state = pdu_actor_state;
		__atomic_fetch_and(&port->actor_state, uint8_t((~LACP_STATE_DEFAULTED)), __ATOMIC_RELAXED);
		const uint8_t *agg_system = mode_8023ad_ports[port->aggregator_port_id].actor.system;
		// The system is compared with the aggregator's address because build_lacpdu advertises
		// that one, not the slave's own.
		const bool match = pdu_partner.system_priority == port->actor.system_priority &&
				   memcmp(pdu_partner.system, agg_system, 6) == 0 &&
				   pdu_partner.port_priority == port->actor.port_priority &&
				   pdu_partner.port_number == port->actor.port_number;
		// Tells the partner again when its picture of us is out of date. The mask leaves out the
		// upper bits: our 0x3D against a reported 0x0D gives 0x30, masked to 0, so no frame is
		// requested, while 0x05 would leave 0x08 and request one.
		if (!match || ((__atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) ^ pdu_partner_state) & 0x0F))
			port->machine_flags |= LACP_SM_NTT;
		const bool actor_agg = __atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) & LACP_STATE_AGGREGATION;
		const bool partner_agg = port->partner_state & LACP_STATE_AGGREGATION;
		// Replaces the synchronization bit just copied from the frame with our own verdict, on
		// which mux_machine acts. A partner that cannot aggregate is accepted even without a
		// match, provided that we can aggregate.
		if ((match && actor_agg == partner_agg) || (!partner_agg && actor_agg))
			port->partner_state |= LACP_STATE_SYNCHRONIZATION;
		else
			port->partner_state &= uint8_t(~LACP_STATE_SYNCHRONIZATION);
		// The timeout follows our own state bit, which is also what the partner is told in our
		// frames.
		timer_set(&port->current_while_timer, (__atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) & LACP_STATE_SHORT_TIMEOUT)
							      ? internals->lacp_params.short_timeout_ticks
							      : internals->lacp_params.long_timeout_ticks);
		__atomic_fetch_and(&port->actor_state, uint8_t((~LACP_STATE_EXPIRED)), __ATOMIC_RELAXED);
		return;
	}
	// Silence has outlasted the timeout. Clearing synchronization makes mux_machine stop the
	// traffic, and the short-timeout bit makes periodic_machine send at the fast rate to reach the
	// partner. The timer is armed again, so this repeats once per short timeout while nothing
	// arrives.
	if (!timer_is_running(&port->current_while_timer)) {
		__atomic_fetch_or(&port->actor_state, uint8_t(LACP_STATE_EXPIRED), __ATOMIC_RELAXED);
		port->partner_state &= uint8_t(~LACP_STATE_SYNCHRONIZATION);
		port->partner_state |= LACP_STATE_SHORT_TIMEOUT;
		timer_set(&port->current_while_timer, internals->lacp_params.short_timeout_ticks);
	}
}

// Runs all machines for the active slaves under lacp_lock and then arms itself for the next pass.
void bond_mode_8023ad_periodic_cb(void *arg)
{
	auto *dev = static_cast<ovx_eth_dev *>(arg);
	bond_port_private *internals = bond_priv(dev);
	ovx::spinlock_guard machines(internals->lacp_lock);

	// Keys and addresses of all slaves are refreshed before any machine runs, because rx_machine,
	// tx_machine and selection_logic also read the records of other slaves.
	for (unsigned i = 0; i < active_total(internals); i++) {
		const uint16_t sp = slave_at(internals->active_list, i);
		mode_8023ad_port *port = &mode_8023ad_ports[sp];
		ovx_eth_link link;
		ovx_eth_link_get_nowait(sp, &link);
		ovx_ether_addr mac;
		ovx_eth_macaddr_get(sp, &mac);
		// Kept in network order, as it goes into the LACPDU unchanged; tests of the duplex bit
		// have to swap it back first.
		const uint16_t key = be16(link_speed_key(link));
		if (key != port->actor.key) {
			if (!(be16(key) & 1))
				set_warning_flags(port, LACP_WARN_NOT_LACP_CAPABLE);
			port->actor.key = key;
			port->machine_flags |= LACP_SM_NTT;
		}
		if (memcmp(mac.addr_bytes, port->actor.system, 6) != 0) {
			memcpy(port->actor.system, mac.addr_bytes, 6);
			// Only an aggregator's address appears in LACPDUs, so a change on another port needs
			// no frame.
			if (port->aggregator_port_id == sp)
				port->machine_flags |= LACP_SM_NTT;
		}
	}

	for (unsigned i = 0; i < active_total(internals); i++) {
		const uint16_t sp = slave_at(internals->active_list, i);
		mode_8023ad_port *port = &mode_8023ad_ports[sp];
		if (!(be16(port->actor.key) & 1)) {
			// A link that is down or half duplex takes no part. BEGIN stays set for as long as
			// that lasts, so the machines start afresh once the link is usable again.
			port->machine_flags |= LACP_SM_BEGIN;
			if (port->machine_flags & LACP_SM_LACP_ENABLED) {
				port->machine_flags &= uint16_t(~LACP_SM_LACP_ENABLED);
				// Takes the slave out of the traffic right away; mux_machine does not run for it
				// in this state.
				__atomic_fetch_and(&port->actor_state, uint8_t((~(LACP_STATE_COLLECTING | LACP_STATE_DISTRIBUTING))), __ATOMIC_RELAXED);
			}
			continue;
		}
		port->machine_flags |= LACP_SM_LACP_ENABLED;
		if (internals->lacp_params.dedicated_queues_on) {
			// With dedicated queues the alarm itself polls the slave, one frame per pass. The
			// handler takes ownership of the frame, so it is not freed here.
			ovx_mbuf *m = nullptr;
			if (ovx_eth_rx_burst(sp, internals->lacp_params.dedicated_rx_queue, &m, 1) == 1)
				bond_mode_8023ad_handle_slow_pkt(internals, sp, m);
			else
				rx_machine(internals, sp, nullptr);
		} else {
			void *pkt = nullptr;
			if (ovx_ring_dequeue(port->rx_ring, &pkt) == 0) {
				auto *m = static_cast<ovx_mbuf *>(pkt);
				// The handler checked the length and format before it queued the frame, so the
				// fixed offsets can be read here.
				rx_machine(internals, sp, ovx_pktmbuf_mtod_offset(m, const uint8_t *, 14));
				ovx_pktmbuf_free(m);
			} else {
				rx_machine(internals, sp, nullptr);
			}
		}
		// The order carries the data: the receive machine updates the partner's state, the
		// periodic and mux machines turn it into NTT, and the transmit machine sends the result in
		// the same pass.
		periodic_machine(internals, sp);
		mux_machine(internals, sp);
		tx_machine(internals, sp);
		selection_logic(internals, sp);
		// Cleared last, since every machine of this pass has to see it.
		port->machine_flags &= uint16_t(~LACP_SM_BEGIN);
		show_warnings(sp);
	}
	bond_8023ad_idle_slow_tx(dev);
	ovx_eal_alarm_set(internals->lacp_params.update_period_us, bond_mode_8023ad_periodic_cb, arg);
}

// External mode: the state machines do not run here. The application gets each received LACPDU
// through its callback and controls the collecting and distributing bits itself.
void bond_mode_8023ad_ext_periodic_cb(void *arg)
{
	auto *dev = static_cast<ovx_eth_dev *>(arg);
	bond_port_private *internals = bond_priv(dev);
	for (unsigned i = 0; i < active_total(internals); i++) {
		const uint16_t sp = slave_at(internals->active_list, i);
		void *pkt;
		if (ovx_ring_dequeue(mode_8023ad_ports[sp].rx_ring, &pkt) == 0) {
			auto *m = static_cast<ovx_mbuf *>(pkt);
			// The handler puts nothing but LACPDUs into this ring, so anything else means broken
			// internal state.
			if (m->data_len <= 14 || ovx_pktmbuf_mtod(m, const uint8_t *)[14] != SLOW_SUBTYPE_LACP)
				ovx_panic("Slave %u: unexpected frame in the LACP receive ring\n", sp);
			// The buffer is not freed afterwards; from here on it is the callback's.
			internals->lacp_params.slow_rx_callback(sp, m);
		}
	}
	bond_8023ad_idle_slow_tx(dev);
	ovx_eal_alarm_set(internals->lacp_params.update_period_us, bond_mode_8023ad_ext_periodic_cb, arg);
}

/* ---- control ---- */

void bond_mode_8023ad_setup(ovx_eth_dev *dev, const ovx_eth_bond_8023ad_conf *conf)
{
	bond_port_private *internals = bond_priv(dev);
	static const ovx_eth_bond_8023ad_conf defaults = {
		.fast_periodic_ms = 900,
		.slow_periodic_ms = 29000,
		.short_timeout_ms = 3000,
		.long_timeout_ms = 90000,
		.aggregate_wait_ms = 2000,
		.tx_period_ms = 500,
		.marker_period_ms = 2000,
		.update_period_ms = 100,
		.slow_rx_callback = nullptr,
		.agg_selection = BOND_AGG_STABLE,
	};
	if (conf == nullptr)
		conf = &defaults;
	// Comes before any parameter changes, because the stop derives the alarm function from the
	// slow_rx_callback still in place.
	bond_mode_8023ad_stop(dev);
	// Cycles per millisecond: at 2.5 GHz this is 2500000, and 900 ms become 2250000000 cycles. The
	// multiplications are done in 64 bits, so such values do not overflow.
	const uint64_t ms = ovx_get_tsc_hz() / 1000;
	bond_8023ad_params &p = internals->lacp_params;
	p.fast_periodic_ticks = conf->fast_periodic_ms * ms;
	p.slow_periodic_ticks = conf->slow_periodic_ms * ms;
	p.short_timeout_ticks = conf->short_timeout_ms * ms;
	p.long_timeout_ticks = conf->long_timeout_ms * ms;
	p.aggregate_wait_ticks = conf->aggregate_wait_ms * ms;
	p.tx_period_ticks = conf->tx_period_ms * ms;
	p.marker_period_ticks = conf->marker_period_ms * ms;
	// Kept in microseconds, the unit the alarm takes, and not in cycles like the others: 100 ms
	// become 100000.
	p.update_period_us = uint64_t(conf->update_period_ms) * 1000;
	p.slow_rx_callback = conf->slow_rx_callback;
	/* The dedicated-queue choice belongs to the bursts in place: changing
	 * only the timing must not take the slow frames' queues away from
	 * them. A new port starts without dedicated queues. */
	if (internals->mode == BOND_MODE_UNSET) {
		p.dedicated_queues_on = 0;
		p.dedicated_rx_queue = 0xFFFF;
		p.dedicated_tx_queue = 0xFFFF;
	}
	p.agg_selection = BOND_AGG_STABLE;
	if (port_started(dev))
		bond_mode_8023ad_start(dev);
}

int bond_mode_8023ad_enable(ovx_eth_dev *dev)
{
	bond_port_private *internals = bond_priv(dev);
	for (unsigned i = 0; i < active_total(internals); i++)
		bond_mode_8023ad_activate_slave(dev, slave_at(internals->active_list, i));
	return 0;
}

// Resets the slave's record to the start state, with itself as aggregator. The pool and rings are
// created on the first activation of a port id and reused after that.
void bond_mode_8023ad_activate_slave(ovx_eth_dev *dev, uint16_t slave_id)
{
	bond_port_private *internals = bond_priv(dev);
	mode_8023ad_port *port = &mode_8023ad_ports[slave_id];
	static const lacp_port_params initial = {
		.system_priority = 0xFFFF,
		.system = {},
		.key = __builtin_bswap16(0x0001),
		.port_priority = __builtin_bswap16(0x00FF),
		.port_number = 0,
	};
	// Keeps the update alarm from running the machines on a half-reset record.
	ovx::spinlock_guard machines(internals->lacp_lock);
	port->actor = initial;
	port->partner = initial;
	// Offset by one so that port 0 does not advertise number 0: slave 3 becomes 4, in network
	// order.
	port->actor.port_number = be16(uint16_t(slave_id + 1));
	__atomic_store_n(&port->actor_state, uint8_t(LACP_STATE_ACTIVITY | LACP_STATE_AGGREGATION | LACP_STATE_DEFAULTED), __ATOMIC_RELAXED);
	port->partner_state = LACP_STATE_ACTIVITY | LACP_STATE_AGGREGATION;
	// LACP_ENABLED is left off; the update alarm sets it once it finds a full-duplex link.
	port->machine_flags = LACP_SM_BEGIN;
	port->aggregator_port_id = slave_id;
	ovx_eth_promiscuous_enable(slave_id);
	timer_stop(&port->warning_timer);
	// Activated before: creating the objects again would clash with the names already in use.
	if (port->lacp_pool != nullptr)
		return;
	int socket = ovx_eth_dev_socket_id(slave_id);
	if (socket == -1)
		socket = int(ovx_socket_id());
	// One more than the descriptors of all bonded transmit queues, so a buffer remains even if
	// each descriptor holds one. Two queues of 512 give 1025.
	unsigned total_tx_desc = 1;
	for (uint16_t q = 0; q < dev->data->nb_tx_queues; q++) {
		auto *bq = static_cast<bond_txq *>(dev->data->tx_queues[q]);
		if (bq != nullptr)
			total_tx_desc += bq->nb_tx_desc;
	}
	char name[64];
	snprintf(name, sizeof(name), "slave_port%u_pool", slave_id);
	// Past the headroom there are 134 bytes, enough for the 124-byte LACPDU that tx_machine
	// builds.
	port->lacp_pool = ovx_pktmbuf_pool_create(name, total_tx_desc, 32, 0, OVX_PKTMBUF_HEADROOM + 134, socket);
	if (port->lacp_pool == nullptr)
		ovx_panic("Slave %u: Failed to create memory pool '%s': %s\n", slave_id, name, ovx_strerror(ovx_errno));
	snprintf(name, sizeof(name), "slave_%u_rx", slave_id);
	port->rx_ring = ovx_ring_create(name, 4, socket, 0);
	if (port->rx_ring == nullptr)
		ovx_panic("Slave %u: Failed to create rx ring '%s': %s\n", slave_id, name, ovx_strerror(ovx_errno));
	snprintf(name, sizeof(name), "slave_%u_tx", slave_id);
	port->tx_ring = ovx_ring_create(name, 2, socket, 0);
	if (port->tx_ring == nullptr)
		ovx_panic("Slave %u: Failed to create tx ring '%s': %s\n", slave_id, name, ovx_strerror(ovx_errno));
	(void)internals;
}

// Returns the slave to defaults and empties its rings, so that no old frame is processed or sent
// after a later activation. The rings and the pool themselves stay.
int bond_mode_8023ad_deactivate_slave(ovx_eth_dev *dev, uint16_t slave_id)
{
	ovx::spinlock_guard machines(bond_priv(dev)->lacp_lock);
	mode_8023ad_port *port = &mode_8023ad_ports[slave_id];
	__atomic_fetch_and(&port->actor_state, uint8_t((~(LACP_STATE_AGGREGATION | LACP_STATE_EXPIRED))), __ATOMIC_RELAXED);
	__atomic_fetch_or(&port->actor_state, uint8_t(LACP_STATE_DEFAULTED), __ATOMIC_RELAXED);
	port->selected = LACP_UNSELECTED;
	port->partner_state = LACP_STATE_ACTIVITY;
	drain(port->rx_ring);
	drain(port->tx_ring);
	return 0;
}

int bond_mode_8023ad_start(ovx_eth_dev *dev)
{
	// The first pass comes after a fixed 100000 microseconds; the configured update period applies
	// from the second one on.
	return ovx_eal_alarm_set(100000, update_callback(bond_priv(dev)), dev);
}

int bond_mode_8023ad_stop(ovx_eth_dev *dev)
{
	return ovx_eal_alarm_cancel(update_callback(bond_priv(dev)), dev);
}

void bond_mode_8023ad_mac_address_update(ovx_eth_dev *dev)
{
	bond_port_private *internals = bond_priv(dev);
	// The update alarm reads and writes the same address fields, so it is stopped for the change
	// instead of taking the lock.
	bond_mode_8023ad_stop(dev);
	for (unsigned i = 0; i < active_total(internals); i++) {
		const uint16_t sp = slave_at(internals->active_list, i);
		mode_8023ad_port *port = &mode_8023ad_ports[sp];
		ovx_ether_addr mac;
		ovx_eth_macaddr_get(sp, &mac);
		if (memcmp(mac.addr_bytes, port->actor.system, 6) == 0)
			continue;
		memcpy(port->actor.system, mac.addr_bytes, 6);
		if (port->aggregator_port_id != sp)
			continue;
		// All members advertise the aggregator's address, so each port attached to this one has to
		// announce the change, not just the port itself.
		for (unsigned j = 0; j < active_total(internals); j++) {
			mode_8023ad_port *other = &mode_8023ad_ports[slave_at(internals->active_list, j)];
			if (other->aggregator_port_id == sp)
				other->machine_flags |= LACP_SM_NTT;
		}
	}
	if (port_started(dev))
		bond_mode_8023ad_start(dev);
}

// Takes ownership of the frame on every path: it is freed, queued or sent, and the caller must not
// touch it afterwards.
void bond_mode_8023ad_handle_slow_pkt(bond_port_private *internals, uint16_t slave_id, ovx_mbuf *pkt)
{
	mode_8023ad_port *port = &mode_8023ad_ports[slave_id];
	uint8_t *f = ovx_pktmbuf_mtod(pkt, uint8_t *);
	// A frame that ends before the subtype byte is given 0 and ends up with the unknown subtypes.
	const uint8_t subtype = pkt->data_len > 14 ? f[14] : 0;
	const bool dedicated = internals->lacp_params.dedicated_queues_on;
	if (subtype == SLOW_SUBTYPE_MARKER) {
		/* A frame too short for its marker type is no marker request. */
		if (pkt->data_len < MARKER_MIN_READ || f[16] != 1) {
			set_warning_flags(port, LACP_WARN_OTHER_MARKER_TYPE);
			ovx_pktmbuf_free(pkt);
			return;
		}
		uint64_t old = __atomic_load_n(&port->marker_timer, __ATOMIC_RELAXED);
		for (;;) {
			const uint64_t t = now();
			// The timer holds the earliest time for the next answer, and its initial or reset 0
			// always passes. With the default period, a second marker within 2 seconds is dropped.
			if (!(old < t)) {
				set_warning_flags(port, LACP_WARN_MARKER_TOO_FAST);
				ovx_pktmbuf_free(pkt);
				return;
			}
			// Claims the slot before answering. If two callers race for one slave, the loser gets
			// the new value in old, finds it in the future on the next round and drops its frame.
			if (__atomic_compare_exchange_n(&port->marker_timer, &old, t + internals->lacp_params.marker_period_ticks,
							false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
				break;
		}
		// The request is turned into the response in place; apart from this type byte, just the
		// source address changes.
		f[16] = 2;
		ovx_ether_addr mac;
		ovx_eth_macaddr_get(slave_id, &mac);
		memcpy(f + 6, mac.addr_bytes, 6);
		bool queued;
		if (dedicated)
			queued = ovx_eth_tx_burst(slave_id, internals->lacp_params.dedicated_tx_queue, &pkt, 1) == 1;
		else
			queued = port->tx_ring != nullptr && ovx_ring_enqueue(port->tx_ring, pkt) == 0;
		if (!queued) {
			// Nothing was sent, so the claimed slot is given back and the partner's next marker is
			// not refused as too early.
			__atomic_store_n(&port->marker_timer, uint64_t(0), __ATOMIC_RELAXED);
			set_warning_flags(port, LACP_WARN_TX_QUEUE_FULL);
			ovx_pktmbuf_free(pkt);
		}
		return;
	}
	if (subtype == SLOW_SUBTYPE_LACP) {
		/* Nothing past the data is read as the partner's state. */
		if (pkt->data_len < LACPDU_MIN_READ) {
			ovx_pktmbuf_free(pkt);
			return;
		}
		if (!lacpdu_well_formed(f)) {
			set_warning_flags(port, LACP_WARN_BAD_LACPDU);
			ovx_pktmbuf_free(pkt);
			return;
		}
		if (dedicated) {
			// In this mode the frame is handled at once; the update alarm calls in here with
			// lacp_lock already held, so the lock must not be taken again.
			rx_machine(internals, slave_id, f + 14);
			ovx_pktmbuf_free(pkt);
		} else if (port->rx_ring == nullptr || ovx_ring_enqueue(port->rx_ring, pkt) != 0) {
			// Without dedicated queues the alarm picks the frame up later, one per slave and pass.
			// A burst of frames can therefore fill the ring, and the surplus is dropped.
			set_warning_flags(port, LACP_WARN_RX_RING_FULL);
			ovx_pktmbuf_free(pkt);
		}
		return;
	}
	set_warning_flags(port, LACP_WARN_OTHER_SUBTYPE);
	ovx_pktmbuf_free(pkt);
}

} // namespace ovx::bond

using namespace ovx::bond;

namespace {

bond_port_private *bonded_8023ad(uint16_t port_id)
{
	// The port id has to be validated before it is used as an index in the next step.
	if (valid_bonded_port_id(port_id) != 0)
		return nullptr;
	bond_port_private *internals = bond_priv(&ovx_eth_devices[port_id]);
	return internals->mode == BOND_MODE_8023AD ? internals : nullptr;
}

/* The record of an external-mode slave, or null. */
mode_8023ad_port *ext_port(uint16_t port_id, uint16_t slave_id)
{
	bond_port_private *internals = bonded_8023ad(port_id);
	// The checks build on each other: the first proves port_id before the device is looked up, and
	// the range check proves slave_id before it indexes the records.
	if (internals == nullptr || !port_started(&ovx_eth_devices[port_id]) || slave_id >= OVX_MAX_ETHPORTS ||
	    !in_active(internals, slave_id) || internals->lacp_params.slow_rx_callback == nullptr)
		return nullptr;
	return &mode_8023ad_ports[slave_id];
}

// Changes one actor bit for the application. This takes no lock, so the atomic update is what
// keeps other bits changed at the same time.
int ext_set_bit(uint16_t port_id, uint16_t slave_id, int enabled, uint8_t bit)
{
	mode_8023ad_port *port = ext_port(port_id, slave_id);
	if (port == nullptr)
		return -EINVAL;
	if (enabled)
		__atomic_fetch_or(&port->actor_state, bit, __ATOMIC_RELAXED);
	else
		__atomic_fetch_and(&port->actor_state, uint8_t(~bit), __ATOMIC_RELAXED);
	return 0;
}

// Gives 1 or 0 for the bit and -EINVAL when the slave is not under external control, so callers
// must not treat the result as a plain truth value.
int ext_get_bit(uint16_t port_id, uint16_t slave_id, uint8_t bit)
{
	mode_8023ad_port *port = ext_port(port_id, slave_id);
	if (port == nullptr)
		return -EINVAL;
	return (__atomic_load_n(&port->actor_state, __ATOMIC_RELAXED) & bit) != 0;
}

int dedicated_queues_switch(uint16_t port_id, bool on)
{
	if (!ovx_eth_dev_is_valid_port(port_id))
		return -1;
	ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	// The choice of queues may change only while the port is stopped.
	if (check_for_bonded_ethdev(dev) != 0 || port_started(dev))
		return -1;
	// Just switching on needs the hardware filter; switching off is possible without it.
	if (on && bond_8023ad_slow_pkt_hw_filter_supported(port_id) != 0)
		return -1;
	bond_port_private *internals = bond_priv(dev);
	internals->lacp_params.dedicated_queues_on = on;
	// Setting the unchanged mode again has to follow the new flag, so that the mode is applied
	// with the new choice in place.
	bond_ethdev_mode_set(dev, internals->mode);
	return 0;
}

} // namespace

extern "C" {

int ovx_eth_bond_8023ad_setup(uint16_t port_id, struct ovx_eth_bond_8023ad_conf *conf)
{
	if (valid_bonded_port_id(port_id) != 0)
		return -EINVAL;
	// A null configuration is valid and selects the defaults. Slow and long values must be
	// strictly greater than their fast and short counterparts: 900 and 29000 pass, 1000 and 1000
	// do not.
	if (conf != nullptr &&
	    (conf->slow_periodic_ms == 0 || conf->slow_periodic_ms <= conf->fast_periodic_ms ||
	     conf->long_timeout_ms == 0 || conf->long_timeout_ms <= conf->short_timeout_ms ||
	     conf->aggregate_wait_ms == 0 || conf->tx_period_ms == 0 || conf->marker_period_ms == 0 ||
	     conf->update_period_ms == 0)) {
		BOND_PMD_LOG(ERR, "given mode 4 configuration is invalid\n");
		return -EINVAL;
	}
	bond_mode_8023ad_setup(&ovx_eth_devices[port_id], conf);
	return 0;
}

int ovx_eth_bond_8023ad_conf_get(uint16_t port_id, struct ovx_eth_bond_8023ad_conf *conf)
{
	if (conf == nullptr || valid_bonded_port_id(port_id) != 0)
		return -EINVAL;
	const bond_8023ad_params &p = bond_priv(&ovx_eth_devices[port_id])->lacp_params;
	// The same factor as in the setup, where the cycles were made as whole multiples of it, so the
	// division returns the configured milliseconds exactly.
	const uint64_t ms = ovx_get_tsc_hz() / 1000;
	conf->fast_periodic_ms = uint32_t(p.fast_periodic_ticks / ms);
	conf->slow_periodic_ms = uint32_t(p.slow_periodic_ticks / ms);
	conf->short_timeout_ms = uint32_t(p.short_timeout_ticks / ms);
	conf->long_timeout_ms = uint32_t(p.long_timeout_ticks / ms);
	conf->aggregate_wait_ms = uint32_t(p.aggregate_wait_ticks / ms);
	conf->tx_period_ms = uint32_t(p.tx_period_ticks / ms);
	conf->marker_period_ms = uint32_t(p.marker_period_ticks / ms);
	conf->update_period_ms = uint32_t(p.update_period_us / 1000);
	conf->slow_rx_callback = p.slow_rx_callback;
	conf->agg_selection = ovx_bond_8023ad_agg_selection(p.agg_selection);
	return 0;
}

int ovx_eth_bond_8023ad_agg_selection_set(uint16_t port_id, enum ovx_bond_8023ad_agg_selection agg_selection)
{
	bond_port_private *internals = bonded_8023ad(port_id);
	if (internals == nullptr)
		return -EINVAL;
	// The cast turns a negative value into a large one, so one comparison covers both ends. A
	// value out of range leaves the selection as it is and still returns 0; a new one takes effect
	// in the next update pass.
	if (unsigned(agg_selection) <= BOND_AGG_STABLE)
		internals->lacp_params.agg_selection = agg_selection;
	return 0;
}

int ovx_eth_bond_8023ad_agg_selection_get(uint16_t port_id)
{
	bond_port_private *internals = bonded_8023ad(port_id);
	return internals == nullptr ? -EINVAL : int(internals->lacp_params.agg_selection);
}

int ovx_eth_bond_8023ad_slave_info(uint16_t port_id, uint16_t slave_id, struct ovx_eth_bond_8023ad_slave_info *info)
{
	bond_port_private *internals = bonded_8023ad(port_id);
	if (info == nullptr || internals == nullptr || slave_id >= OVX_MAX_ETHPORTS || !in_active(internals, slave_id))
		return -EINVAL;
	// Under the lock the copy shows the state between two update passes, not one in the middle of
	// a change. The multi-byte fields are handed out in network order, as stored.
	ovx::spinlock_guard machines(internals->lacp_lock);
	const mode_8023ad_port *port = &mode_8023ad_ports[slave_id];
	info->selected = ovx_bond_8023ad_selection(port->selected);
	info->actor_state = __atomic_load_n(&port->actor_state, __ATOMIC_RELAXED);
	info->actor = port->actor;
	info->partner_state = port->partner_state;
	info->partner = port->partner;
	info->aggregator_port_id = port->aggregator_port_id;
	return 0;
}

int ovx_eth_bond_8023ad_ext_collect(uint16_t port_id, uint16_t slave_id, int enabled)
{
	return ext_set_bit(port_id, slave_id, enabled, LACP_STATE_COLLECTING);
}

int ovx_eth_bond_8023ad_ext_distrib(uint16_t port_id, uint16_t slave_id, int enabled)
{
	return ext_set_bit(port_id, slave_id, enabled, LACP_STATE_DISTRIBUTING);
}

int ovx_eth_bond_8023ad_ext_collect_get(uint16_t port_id, uint16_t slave_id)
{
	return ext_get_bit(port_id, slave_id, LACP_STATE_COLLECTING);
}

int ovx_eth_bond_8023ad_ext_distrib_get(uint16_t port_id, uint16_t slave_id)
{
	return ext_get_bit(port_id, slave_id, LACP_STATE_DISTRIBUTING);
}

// On success the ring owns the packet; on any error it stays with the caller, who has to free it
// or try again.
int ovx_eth_bond_8023ad_ext_slowtx(uint16_t port_id, uint16_t slave_id, struct ovx_mbuf *lacp_pkt)
{
	mode_8023ad_port *port = ext_port(port_id, slave_id);
	if (port == nullptr || lacp_pkt == nullptr)
		return -EINVAL;
	// The whole packet must be at least as long as an LACPDU, while the first segment alone has to
	// reach the subtype byte that is read here.
	if (lacp_pkt->pkt_len < LACPDU_FRAME_LEN || lacp_pkt->data_len <= 14 ||
	    ovx_pktmbuf_mtod(lacp_pkt, const uint8_t *)[14] != SLOW_SUBTYPE_LACP)
		return -EINVAL;
	return ovx_ring_enqueue(port->tx_ring, lacp_pkt) == 0 ? 0 : -ENOBUFS;
}

int ovx_eth_bond_8023ad_dedicated_queues_enable(uint16_t port_id)
{
	return dedicated_queues_switch(port_id, true);
}

int ovx_eth_bond_8023ad_dedicated_queues_disable(uint16_t port_id)
{
	return dedicated_queues_switch(port_id, false);
}

} // extern "C"
