/* The receive pipeline and its filters (model_rxpipe.h). */
#include "model_rxpipe.h"

#include <string.h>

namespace ovx::model {

void RxPipeline::reset()
{
	looped_.clear();
	stalled_ = false;
}

void RxPipeline::run()
{
	for (;;) {
		if (gate_ && !gate_())
			return;
		if (!have_pending_) {
			if (!looped_.empty()) {
				pending_ = std::move(looped_.front());
				looped_.pop_front();
			} else if (source_ == nullptr || !source_->receive(&pending_)) {
				return;
			}
			have_pending_ = true;
			stalled_ = false;
		}
		RxJob j;
		j.wire = &pending_;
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
	const unsigned shift = mo == 3 ? 0 : 4 - mo;
	return ((dst[4] >> shift) | (unsigned(dst[5]) << (8 - shift))) & 0xfff;
}

bool address_pair_match(uint32_t lo, uint32_t hi, uint32_t valid, const uint8_t *dst)
{
	if (!(hi & valid))
		return false;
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

} // namespace ovx::model
