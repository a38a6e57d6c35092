/*
 * The receive side of a packet engine as declared stages: a frame from the
 * back end (or looped back inside the controller) runs through the stages
 * in their order (address, multicast, VLAN, size, strip, checksum, queue
 * select ...), each of which may drop it, then the store puts it in a
 * ring. A frame the ring cannot take yet is held at the head of the line
 * (the family counts that once) until the driver hands descriptors over,
 * so nothing the wire delivers is lost while a ring is merely full.
 *
 *   RxPipeline rx;
 *   rx.gate([&] { return regs.get(RCTL) & EN; });
 *   rx.stage("address", [&](RxJob &j) { return station_match(...); });
 *   rx.stage("size", [&](RxJob &j) { return j.frame.size() <= limit; });
 *   rx.store([&](RxJob &j) { return ring_put(j); });   // RxStore::stored / full / drop
 *   rx.set_source(&backend);
 *   rx.run();                                           // under the family's lock
 *
 * The helpers below are the filters most controllers share; the family
 * reads its own registers and passes the values.
 */
#ifndef MODEL_RXPIPE_H
#define MODEL_RXPIPE_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <functional>
#include <vector>

#include "model_offload.h"
#include "model_regs.h"
#include "model_ring.h"

namespace ovx::model {

/* One frame on its way in. `frame` is what the stages change; `wire` what arrived. */
struct RxJob {
	const Frame *wire = nullptr;
	Frame frame;
	RxWriteback wb;
	FrameInfo fi;
	unsigned queue = 0;
};

enum class RxStore { stored, full, drop };

class RxPipeline {
public:
	using Stage = std::function<bool(RxJob &)>; /* false: the frame is dropped here */
	void gate(std::function<bool()> open) { gate_ = std::move(open); }
	void stage(const char *name, Stage s) { stages_.push_back({name, std::move(s)}); }
	void store(std::function<RxStore(RxJob &)> s) { store_ = std::move(s); }
	/* Runs once per held frame, when it first finds its ring full. */
	void on_full(std::function<void(RxJob &)> fn) { on_full_ = std::move(fn); }
	/* Runs when a run finds the wire (and the loop-back) empty: the end of
	 * a burst, where a controller closes what it holds open. */
	void on_idle(std::function<void()> fn) { on_idle_ = std::move(fn); }
	void set_source(Backend *b) { source_ = b; }
	/* A frame the controller sends to itself, received before the wire's. */
	void loop_back(const Frame &f) { looped_.push_back(f); }
	bool looped() const { return !looped_.empty(); }
	/* Moves frames while the gate is open and the rings take them. */
	void run();
	/* A reset: looped frames and the full mark go, a frame on the wire stays. */
	void reset();
	uint64_t dropped() const { return dropped_; }
	/* The stage that dropped the last dropped frame ("store" for the rings). */
	const char *last_drop() const { return last_drop_; }

private:
	struct Named {
		const char *name;
		Stage fn;
	};
	std::function<bool()> gate_;
	std::vector<Named> stages_;
	std::function<RxStore(RxJob &)> store_;
	std::function<void(RxJob &)> on_full_;
	std::function<void()> on_idle_;
	Backend *source_ = nullptr;
	std::deque<Frame> looped_;
	Frame pending_;
	bool have_pending_ = false;
	bool stalled_ = false;
	uint64_t dropped_ = 0;
	const char *last_drop_ = "";
};

bool is_broadcast(const Frame &f);
inline bool is_multicast(const Frame &f) { return !f.empty() && (f[0] & 1); }
/* The 12-bit multicast-table hash of a destination; `mo` picks the 12 bits (0: 47..36 .. 3: 43..32). */
unsigned mc_hash12(const uint8_t *dst, unsigned mo);
/* Bit `bit` of a table of 32-bit registers from `base` (a multicast or VLAN table). */
inline bool table_bit(const RegFile &r, uint32_t base, unsigned bit)
{
	return (r.get(base + 4 * (bit >> 5)) >> (bit & 31)) & 1;
}
/* Whether a receive-address pair (low word, high word with `valid` set) holds `dst`. */
bool address_pair_match(uint32_t lo, uint32_t hi, uint32_t valid, const uint8_t *dst);
/* The frame padded to the minimum the wire carries (60 bytes without FCS). */
void pad_min(Frame &f);
/* Whether an 802.1Q-style tag of type `tpid` follows the addresses. */
inline bool frame_tagged(const Frame &f, uint16_t tpid)
{
	return f.size() >= 18 && (f[12] << 8 | f[13]) == tpid;
}
/* The tag taken out into the write-back when `strip`, then the frame parsed into j.fi. */
void strip_and_parse(RxJob &j, uint16_t tpid, bool strip);
/* The IPv4 header and TCP/UDP checksums checked, as far as enabled, into the write-back. */
void check_sums(RxJob &j, bool ip, bool l4);
/* The hash input of a frame: addresses, then ports when `ports`; its length. */
size_t rss_input(const Frame &f, const FrameInfo &fi, bool ports, uint8_t out[36]);
/* A 40-byte hash key held in ten registers from `base`, low byte first. */
void key_from_regs(const RegFile &r, uint32_t base, uint8_t key[40]);

/*
 * The receive-address filter of the controllers with a station-address
 * table, a multicast hash table and promiscuous bits; the family reads
 * its control registers into the flags. Broadcast passes with `broadcast`
 * or `multicast_all`; other multicast with `multicast_all` or its bit in
 * the multicast table (when `mc_table`); unicast with `unicast_all`, an
 * address pair that holds it, or its bit in the unicast hash table (when
 * `uc_table`: the same 12-bit hash over base `uta`).
 */
struct AddressFilter {
	bool unicast_all = false, multicast_all = false, broadcast = false;
	bool mc_table = true;
	unsigned mc_type = 0; /* the hash's bits, as mc_hash12 */
	uint32_t mta = 0;
	bool uc_table = false;
	uint32_t uta = 0;
	/* Address pairs (low, high word) at ral0 + 8 i, then ral16 + 8 i. */
	uint32_t ral0 = 0, ral16 = 0;
	unsigned ral0_count = 0, ral16_count = 0;
	uint32_t valid = 1u << 31;
};
bool address_accept(const RegFile &r, const AddressFilter &a, const Frame &f);

/* The packet-type bits of the advanced write-backs: 0x01 IPv4, 0x02 IPv4
 * with options, 0x04 IPv6, 0x08 IPv6 with extension headers, 0x10 TCP,
 * 0x20 UDP, 0x40 SCTP. */
unsigned packet_type_index(const FrameInfo &fi);

/*
 * Receive-side scaling by the hash types enabled in bits 16-24 of the
 * multiple-receive-queue register (16 IPv4/TCP, 17 IPv4, 18 IPv6/TCP with
 * extension headers, 19 IPv6 with extension headers, 20 IPv6, 21 IPv6/TCP,
 * 22 IPv4/UDP, 23 IPv6/UDP, 24 IPv6/UDP with extension headers) and the
 * Toeplitz hash over the key at `key`: the write-back's RSS type (1 IPv4/TCP,
 * 2 IPv4, 3 IPv6/TCP, 4 IPv6 ext, 5 IPv6, 6 IPv6/TCP ext, 7 IPv4/UDP,
 * 8 IPv6/UDP, 9 IPv6/UDP ext) and hash go into `wb`; the result is the
 * 8-bit redirection-table entry (128 entries, four to a register from
 * `reta`), or -1 when no enabled type fits the frame (wb untouched).
 */
int rss_entry(const RegFile &r, uint32_t mrqc, uint32_t key, uint32_t reta, const Frame &f, const FrameInfo &fi,
	      RxWriteback *wb);

/*
 * The pool hooks of a controller with pools (SR-IOV): a pool select that
 * picks the receive queue of a frame in place of RSS (-1 drops it), and a
 * local switch that takes a frame sent from queue q off the wire and
 * receives it again (a destination in another local pool). Both run under
 * the register file's lock.
 */
using PoolSelect = std::function<int(const Frame &)>;
using LocalSwitch = std::function<bool(const Frame &, unsigned q)>;
struct DataPathHooks {
	PoolSelect pool_select;
	LocalSwitch local_switch;
};

} // namespace ovx::model

#endif /* MODEL_RXPIPE_H */
