/* The receive pipeline and its filters (model_rxpipe.h). */
#include "model_rxpipe.h"

#include <string.h>

namespace ovx::model {

void RxPipeline::reset()
{
	looped_.clear();
	stalled_ = false;
}

// Runs frames through the stages until the gate closes, no frame is left or the store is full. In
// the last case the frame stays in pending_ and the next call tries it again.
void RxPipeline::run()
{
	for (;;) {
		if (gate_ && !gate_())
			return;
		if (!have_pending_) {
			// Looped-back frames go ahead of those from the source.
			if (!looped_.empty()) {
				pending_ = std::move(looped_.front());
				looped_.pop_front();
			} else if (source_ == nullptr || !source_->receive(&pending_)) {
				if (on_idle_)
					on_idle_();
				return;
			}
			have_pending_ = true;
			stalled_ = false;
		}
		RxJob j;
		j.wire = &pending_;
		// Stages change this copy only. A retry after a full store therefore runs all of them
		// again on the frame as it arrived.
		j.frame = pending_;
		const char *dropped_at = nullptr;
		for (const Named &s : stages_)
			if (!s.fn(j)) {
				dropped_at = s.name;
				break;
			}
		if (dropped_at == nullptr) {
			switch (store_ ? store_(j) : RxStore::drop) {
			case RxStore::stored:
				have_pending_ = false;
				continue;
			case RxStore::full:
				// on_full_ is called once per waiting frame, however often run() retries it.
				if (!stalled_) {
					stalled_ = true;
					if (on_full_)
						on_full_(j);
				}
				return;
			case RxStore::drop:
				dropped_at = "store";
				break;
			}
		}
		dropped_++;
		last_drop_ = dropped_at;
		have_pending_ = false;
	}
}

bool is_broadcast(const Frame &f)
{
	if (f.size() < 6)
		return false;
	for (unsigned i = 0; i < 6; i++)
		if (f[i] != 0xff)
			return false;
	return true;
}

unsigned mc_hash12(const uint8_t *dst, unsigned mo)
{
	// Picks 12 of the last 16 address bits. With dst[4] 0x34 and dst[5] 0x12, mo 0 gives 0x123 and
	// mo 3 gives 0x234.
	const unsigned shift = mo == 3 ? 0 : 4 - mo;
	return ((dst[4] >> shift) | (unsigned(dst[5]) << (8 - shift))) & 0xfff;
}

bool address_pair_match(uint32_t lo, uint32_t hi, uint32_t valid, const uint8_t *dst)
{
	if (!(hi & valid))
		return false;
	// The address lies in the registers lowest byte first: byte 0 in the low bits of lo, byte 5 in
	// bits 8 to 15 of hi.
	const uint8_t a[6] = {uint8_t(lo), uint8_t(lo >> 8), uint8_t(lo >> 16), uint8_t(lo >> 24), uint8_t(hi),
			      uint8_t(hi >> 8)};
	return memcmp(a, dst, 6) == 0;
}

void pad_min(Frame &f)
{
	if (f.size() < 60)
		f.resize(60, 0);
}

void strip_and_parse(RxJob &j, uint16_t tpid, bool strip)
{
	// Stripping comes before parsing so that the offsets in j.fi fit the frame without its tag.
	if (strip)
		j.wb.vlan = vlan_strip(j.frame, tpid, &j.wb.tci);
	j.fi = parse_frame(j.frame, tpid);
}

void check_sums(RxJob &j, bool ip, bool l4)
{
	if (ip && j.fi.ipv4) {
		j.wb.ip_checked = true;
		j.wb.ip_bad = !ipv4_checksum_ok(j.frame, j.fi);
	}
	if (l4 && (j.fi.tcp || j.fi.udp)) {
		j.wb.l4_checked = true;
		j.wb.udp = j.fi.udp;
		j.wb.l4_bad = !l4_checksum_ok(j.frame, j.fi);
	}
}

// Gathers source and destination address, then both ports: 12 bytes at most for IPv4 and 36 for
// IPv6, which is the size of out. Returns 0 for other frames.
size_t rss_input(const Frame &f, const FrameInfo &fi, bool ports, uint8_t out[36])
{
	size_t n = 0;
	if (fi.ipv4) {
		memcpy(out, &f[fi.l3 + 12], 8);
		n = 8;
	} else if (fi.ipv6) {
		memcpy(out, &f[fi.l3 + 8], 32);
		n = 32;
	}
	if (ports && n != 0) {
		memcpy(out + n, &f[fi.l4], 4);
		n += 4;
	}
	return n;
}

void key_from_regs(const RegFile &r, uint32_t base, uint8_t key[40])
{
	for (unsigned i = 0; i < 10; i++) {
		const uint32_t w = r.get(base + 4 * i);
		for (unsigned b = 0; b < 4; b++)
			key[4 * i + b] = uint8_t(w >> (8 * b));
	}
}

bool address_accept(const RegFile &r, const AddressFilter &a, const Frame &f)
{
	if (f.size() < 14)
		return false;
	// Broadcast also has the group bit set, so it must be settled before the multicast test.
	if (is_broadcast(f))
		return a.broadcast || a.multicast_all;
	if (f[0] & 1)
		return a.multicast_all || (a.mc_table && table_bit(r, a.mta, mc_hash12(f.data(), a.mc_type)));
	if (a.unicast_all)
		return true;
	for (unsigned i = 0; i < a.ral0_count + a.ral16_count; i++) {
		// One index runs through both banks, 8 bytes to a pair: with ral0_count 16, i = 17 is the
		// second pair of ral16.
		const uint32_t base = i < a.ral0_count ? a.ral0 + 8 * i : a.ral16 + 8 * (i - a.ral0_count);
		if (address_pair_match(r.get(base), r.get(base + 4), a.valid, f.data()))
			return true;
	}
	return a.uc_table && table_bit(r, a.uta, mc_hash12(f.data(), a.mc_type));
}

unsigned packet_type_index(const FrameInfo &fi)
{
	// IPv4 without options carrying TCP gives 0x01 | 0x10 = 0x11; IPv6 with ip_options set
	// carrying UDP gives 0x2c.
	unsigned idx = fi.ipv4 ? 0x01u | (fi.ip_options ? 0x02 : 0) : 0;
	idx |= fi.ipv6 ? 0x04u | (fi.ip_options ? 0x08 : 0) : 0;
	idx |= fi.tcp ? 0x10 : fi.udp ? 0x20 : fi.sctp ? 0x40 : 0;
	return idx;
}

// Returns the redirection table entry, or -1 with wb untouched when the frame is not IP or no
// enabled hash type fits it.
int rss_entry(const RegFile &r, uint32_t mrqc, uint32_t key, uint32_t reta, const Frame &f, const FrameInfo &fi,
	      RxWriteback *wb)
{
	if (!fi.ipv4 && !fi.ipv6)
		return -1;
	/* The hash types enabled, by frame: TCP, UDP, then the addresses alone. */
	const uint32_t m = r.get(mrqc);
	const bool ext = fi.ipv6 && fi.ip_options;
	uint8_t type = 0;
	if (fi.ipv4)
		type = fi.tcp && (m & 1u << 16) ? 1 : fi.udp && (m & 1u << 22) ? 7 : (m & 1u << 17) ? 2 : 0;
	else if (fi.tcp && (m & (ext ? 1u << 18 : 1u << 21)))
		type = ext ? 6 : 3;
	else if (fi.udp && (m & (ext ? 1u << 24 : 1u << 23)))
		type = ext ? 9 : 8;
	else if (m & (ext ? 1u << 19 : 1u << 20))
		type = ext ? 4 : 5;
	if (type == 0)
		return -1;
	uint8_t k[40], in[36];
	key_from_regs(r, key, k);
	const bool ports = type == 1 || type == 3 || type == 6 || type == 7 || type == 8 || type == 9;
	const size_t n = rss_input(f, fi, ports, in);
	wb->rss_type = type;
	wb->rss_hash = toeplitz(k, in, n);
	const unsigned idx = wb->rss_hash & 0x7f;
	// Four one-byte entries share a register: idx 70 is byte 2 of the register at reta + 68.
	return int((r.get(reta + 4 * (idx / 4)) >> (8 * (idx % 4))) & 0xff);
}

} // namespace ovx::model
