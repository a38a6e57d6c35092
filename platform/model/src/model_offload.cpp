/* Frame offloads shared by every controller model (model_offload.h). */
#include "model_offload.h"

#include <string.h>

namespace ovx::model {

namespace {

uint16_t be16(const uint8_t *p)
{
	return uint16_t(p[0] << 8 | p[1]);
}

void put_be16(uint8_t *p, uint16_t v)
{
	p[0] = uint8_t(v >> 8);
	p[1] = uint8_t(v);
}

uint32_t be32(const uint8_t *p)
{
	return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put_be32(uint8_t *p, uint32_t v)
{
	p[0] = uint8_t(v >> 24);
	p[1] = uint8_t(v >> 16);
	p[2] = uint8_t(v >> 8);
	p[3] = uint8_t(v);
}

constexpr uint8_t PROTO_ICMP = 1, PROTO_TCP = 6, PROTO_UDP = 17, PROTO_GRE = 47, PROTO_ICMPV6 = 58, PROTO_SCTP = 132;

/* The pseudo-header sum of an IPv4 or IPv6 datagram for an L4 length. */
uint32_t pseudo_sum(const Frame &f, const FrameInfo &fi, uint32_t l4_len)
{
	uint32_t sum = 0;
	if (fi.ipv4)
		sum = csum_add(&f[fi.l3 + 12], 8);
	else
		sum = csum_add(&f[fi.l3 + 8], 32);
	sum += fi.proto;
	sum += l4_len >> 16;
	sum += l4_len & 0xffff;
	return sum;
}

} // namespace

// bad marks a truncated or inconsistent frame, and fields found before that point stay filled. An
// unknown ethertype is not bad; it merely has no L3 or L4.
FrameInfo parse_frame(const uint8_t *f, size_t size, uint16_t vlan_tpid)
{
	FrameInfo fi;
	if (size < 14) {
		fi.bad = true;
		return fi;
	}
	unsigned off = 12;
	uint16_t type = be16(&f[off]);
	while (type == vlan_tpid || type == 0x8100 || type == 0x88a8 || type == 0x9100) {
		// Six bytes: this tag's four and the type after it.
		if (fi.tags == FrameInfo::MAX_TAGS || size < off + 6u) {
			fi.bad = true;
			return fi;
		}
		// With stacked tags, only the outermost one is recorded.
		if (fi.tags == 0) {
			fi.vlan = type == vlan_tpid;
			fi.tci = be16(&f[off + 2]);
			fi.tci_off = off + 2;
		}
		fi.tags++;
		off += 4;
		type = be16(&f[off]);
	}
	fi.ethertype = type;
	off += 2;
	if (type == 0x0806) {
		fi.arp = true;
		fi.bad = size < off + 28u;
		return fi;
	}
	if (type == 0x0800) {
		if (size < off + 20u) {
			fi.bad = true;
			return fi;
		}
		const unsigned ihl = (f[off] & 0xf) * 4u;
		const unsigned total = be16(&f[off + 2]);
		// Bytes after total are allowed, since short Ethernet frames are padded; l4_len therefore
		// comes from the header, not from the frame size.
		if ((f[off] >> 4) != 4 || ihl < 20 || size < off + ihl || total < ihl || size < off + total) {
			fi.bad = true;
			return fi;
		}
		fi.l3 = off;
		fi.ipv4 = true;
		fi.ip_options = ihl > 20;
		const uint16_t frag = be16(&f[off + 6]);
		// 0x3fff covers more-fragments and the offset but not don't-fragment: 0x4000 is a whole
		// datagram, 0x2000 a first fragment, 0x2001 a later one.
		fi.fragment = (frag & 0x3fff) != 0;
		fi.first_fragment = fi.fragment && (frag & 0x1fff) == 0;
		fi.proto = f[off + 9];
		fi.l4 = off + ihl;
		fi.l4_len = total - ihl;
	} else if (type == 0x86dd) {
		if (size < off + 40u || (f[off] >> 4) != 6 || size < off + 40u + be16(&f[off + 4])) {
			fi.bad = true;
			return fi;
		}
		fi.l3 = off;
		fi.ipv6 = true;
		fi.proto = f[off + 6];
		fi.l4 = off + 40;
		fi.l4_len = be16(&f[off + 4]);
		/* The extension chain: each header names the next; a fragment
		 * header (8 bytes) marks the datagram a fragment and goes on to
		 * what it carries, so the walk ends at an L4 header or at
		 * something it does not know. */
		unsigned ext = 0;
		while (fi.proto == 0 || fi.proto == 43 || fi.proto == 44 || fi.proto == 60 || fi.proto == 51) {
			if (ext++ == FrameInfo::MAX_EXT || fi.l4_len < 8) {
				fi.bad = true;
				break;
			}
			fi.ip_options = true;
			// The length byte counts 8-byte units beyond the first. In the authentication header
			// (51) it counts 4-byte units minus two, so 4 means 24 bytes.
			unsigned len = (f[fi.l4 + 1] + 1u) * 8u;
			if (fi.proto == 51)
				len = (f[fi.l4 + 1] + 2u) * 4u;
			if (fi.proto == 44) {
				len = 8;
				const uint16_t frag = be16(&f[fi.l4 + 2]);
				fi.fragment = true;
				fi.first_fragment = (frag & 0xfff8) == 0;
			}
			// Keeps the subtraction from l4_len below from wrapping.
			if (len > fi.l4_len) {
				fi.bad = true;
				break;
			}
			fi.proto = f[fi.l4];
			fi.l4 += len;
			fi.l4_len -= len;
		}
		if (fi.bad)
			return fi;
	} else {
		return fi;
	}
	// A later fragment carries payload where the L4 header would be.
	if (fi.fragment && !fi.first_fragment)
		return fi;
	/* Only an L4 header that is all there counts. */
	fi.icmp = (fi.proto == PROTO_ICMP && fi.ipv4 && fi.l4_len >= 8) || (fi.proto == PROTO_ICMPV6 && fi.ipv6 && fi.l4_len >= 8);
	fi.gre = fi.proto == PROTO_GRE && fi.l4_len >= 4;
	if (fi.fragment)
		return fi; /* a first fragment: no L4 checks on it */
	fi.tcp = fi.proto == PROTO_TCP && fi.l4_len >= 20;
	fi.udp = fi.proto == PROTO_UDP && fi.l4_len >= 8;
	fi.sctp = fi.proto == PROTO_SCTP && fi.l4_len >= 12;
	const unsigned doff = fi.tcp ? (f[fi.l4 + 12] >> 4) * 4u : 20;
	if ((fi.proto == PROTO_TCP && (!fi.tcp || doff < 20 || doff > fi.l4_len)) ||
	    (fi.proto == PROTO_UDP && !fi.udp) || (fi.proto == PROTO_SCTP && !fi.sctp))
		fi.bad = true;
	return fi;
}

// Returns the sum unfolded to 16 bits, so ranges can be chained through `sum`. An odd last byte
// counts as a high byte (01 02 03 gives 0x0102 + 0x0300 = 0x0402), so a range that is continued
// must have even length.
uint32_t csum_add(const uint8_t *p, size_t n, uint32_t sum)
{
	uint64_t s = sum;
	size_t i = 0;
	for (; i + 1 < n; i += 2)
		s += uint32_t(p[i] << 8 | p[i + 1]);
	if (i < n)
		s += uint32_t(p[i] << 8);
	// Carries go back in at the bottom, which keeps the one's complement value.
	while (s >> 32)
		s = (s & 0xffffffff) + (s >> 32);
	return uint32_t(s);
}

// Folds until no carry is left: 0x1fffe becomes 0xfffe + 1 = 0xffff.
uint16_t csum_fold(uint32_t sum)
{
	while (sum >> 16)
		sum = (sum & 0xffff) + (sum >> 16);
	return uint16_t(sum);
}

// end is the index of the last byte summed; 0 or anything beyond the frame means the frame's end.
// The checksum field is not cleared first: what it holds, such as a pseudo-header seed, enters the
// sum if it lies in the range.
bool insert_checksum(Frame &f, unsigned start, unsigned offset, unsigned end)
{
	const size_t last = end == 0 || end >= f.size() ? f.size() - 1 : end;
	if (f.empty() || start > last || offset + 2 > f.size())
		return false;
	const uint16_t c = uint16_t(~csum_fold(csum_add(&f[start], last - start + 1)));
	put_be16(&f[offset], c);
	return true;
}

bool ipv4_checksum_ok(const Frame &f, const FrameInfo &fi)
{
	if (!fi.ipv4)
		return true;
	// A header summed together with its correct checksum folds to 0xffff.
	return csum_fold(csum_add(&f[fi.l3], (f[fi.l3] & 0xf) * 4u)) == 0xffff;
}

bool l4_checksum_ok(const Frame &f, const FrameInfo &fi)
{
	if (!fi.tcp && !fi.udp)
		return true;
	// Over IPv4 a zero UDP checksum means none was sent; over IPv6 it is checked like any other
	// value.
	if (fi.udp && be16(&f[fi.l4 + 6]) == 0 && fi.ipv4)
		return true;
	const uint32_t sum = csum_add(&f[fi.l4], fi.l4_len, pseudo_sum(f, fi, fi.l4_len));
	return csum_fold(sum) == 0xffff;
}

// Each set input bit XORs in the 32 key bits that start at its own position. The 40 key bytes
// cover 36 input bytes (288 + 32 = 320 bits); beyond that, zeros shift in.
uint32_t toeplitz(const uint8_t key[40], const uint8_t *in, size_t len)
{
	uint32_t hash = 0;
	/* The 32-bit window of the key that lines up with the input bit. */
	uint32_t window = be32(key);
	for (size_t i = 0; i < len; i++) {
		for (int b = 7; b >= 0; b--) {
			if (in[i] & (1u << b))
				hash ^= window;
			const size_t next = i * 8 + size_t(7 - b) + 32; /* key bit shifting in */
			const uint8_t kb = next / 8 < 40 ? key[next / 8] : 0;
			window = window << 1 | ((kb >> (7 - next % 8)) & 1);
		}
	}
	return hash;
}

// The tag goes between the source address and the former type, which then follows it.
bool vlan_insert(Frame &f, uint16_t tpid, uint16_t tci)
{
	if (f.size() < 12)
		return false;
	uint8_t tag[4];
	put_be16(tag, tpid);
	put_be16(tag + 2, tci);
	f.insert(f.begin() + 12, tag, tag + 4);
	return true;
}

bool vlan_strip(Frame &f, uint16_t tpid, uint16_t *tci)
{
	// 18 bytes hold the addresses, the tag and the inner type. On failure neither the frame nor
	// *tci changes.
	if (f.size() < 18 || be16(&f[12]) != tpid)
		return false;
	*tci = be16(&f[14]);
	f.erase(f.begin() + 12, f.begin() + 16);
	return true;
}

// Reflected CRC-32, low bit first. 0u - (crc & 1) is all ones when the low bit is set and zero
// otherwise, so the polynomial is applied without a branch.
uint32_t ether_crc32(const uint8_t *p, size_t n)
{
	uint32_t crc = 0xffffffff;
	for (size_t i = 0; i < n; i++) {
		crc ^= p[i];
		for (int k = 0; k < 8; k++)
			crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
	}
	return ~crc;
}

// The CRC is taken before the frame grows, and is appended low byte first.
void append_fcs(Frame &f)
{
	const uint32_t crc = ether_crc32(f.data(), f.size());
	for (int i = 0; i < 4; i++)
		f.push_back(uint8_t(crc >> (8 * i)));
}

// Cuts one large TCP frame into segments of at most mss payload bytes, each behind a patched copy
// of the first hdr_len bytes. 3000 bytes with an mss of 1460 give 1460, 1460 and 80, at sequence
// offsets 0, 1460 and 2920. A zero mss or inconsistent header offsets give an empty result.
std::vector<Frame> tso_segment(const Frame &f, const TsoParams &p)
{
	std::vector<Frame> out;
	if (p.mss == 0 || p.hdr_len > f.size() || p.l4 + 20 > p.hdr_len || p.l3 + (p.ipv4 ? 20 : 40) > p.l4)
		return out;
	const size_t payload = f.size() - p.hdr_len;
	const uint8_t flags = f[p.l4 + 13];
	const uint32_t seq0 = be32(&f[p.l4 + 4]);
	const uint16_t id0 = p.ipv4 ? be16(&f[p.l3 + 4]) : 0;
	/* The driver's seed: the pseudo-header sum without the length. */
	const uint16_t seed = be16(&f[p.l4 + 16]);
	size_t done = 0;
	unsigned n = 0;
	// The body runs at least once, so a frame without payload still yields one segment.
	do {
		const size_t chunk = payload - done < p.mss ? payload - done : p.mss;
		const bool last = done + chunk == payload;
		Frame s(f.begin(), f.begin() + p.hdr_len);
		s.insert(s.end(), f.begin() + long(p.hdr_len + done), f.begin() + long(p.hdr_len + done + chunk));
		const unsigned tcp_len = unsigned(s.size() - p.l4);
		if (p.ipv4) {
			put_be16(&s[p.l3 + 2], uint16_t(s.size() - p.l3));
			put_be16(&s[p.l3 + 4], uint16_t(id0 + n));
			if (p.ip_csum) {
				// The copied checksum must be zero while the header is summed.
				put_be16(&s[p.l3 + 10], 0);
				put_be16(&s[p.l3 + 10],
					 uint16_t(~csum_fold(csum_add(&s[p.l3], (s[p.l3] & 0xf) * 4u))));
			}
		} else {
			// The IPv6 payload length leaves out the fixed 40-byte header.
			put_be16(&s[p.l3 + 4], uint16_t(s.size() - p.l3 - 40));
		}
		put_be32(&s[p.l4 + 4], uint32_t(seq0 + done));
		s[p.l4 + 13] = last ? flags : uint8_t(flags & ~0x09); /* FIN, PSH */
		if (p.l4_csum) {
			put_be16(&s[p.l4 + 16], 0);
			uint32_t sum = csum_add(&s[p.l4], tcp_len, seed);
			// The seed lacks the length, which can differ in the last segment, so it is added for
			// each one.
			sum += tcp_len;
			put_be16(&s[p.l4 + 16], uint16_t(~csum_fold(sum)));
		}
		out.push_back(std::move(s));
		done += chunk;
		n++;
	} while (done < payload);
	return out;
}

} // namespace ovx::model
