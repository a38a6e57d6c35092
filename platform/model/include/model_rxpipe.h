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

} // namespace ovx::model

#endif /* MODEL_RXPIPE_H */
