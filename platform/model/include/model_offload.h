/*
 * What a controller does to a frame on its way through: Internet checksums
 * at the offsets a context names, the Toeplitz hash of the receive-side
 * scaling registers, VLAN tag insertion and stripping, segmentation of a
 * TCP frame by its MSS, the frame check sequence, and the header parse
 * that the receive checks need. Written once here for every family's data
 * path.
 *
 *   model::FrameInfo fi = model::parse_frame(f);          // L3/L4 offsets
 *   model::insert_checksum(f, 34, 50, 0);                 // TCP at 34..end into 50
 *   auto segs = model::tso_segment(f, tso);               // one frame per MSS
 *   uint32_t h = model::toeplitz(key, in, 12);            // RSS over the tuple
 */
#ifndef MODEL_OFFLOAD_H
#define MODEL_OFFLOAD_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace ovx::model {

using Frame = std::vector<uint8_t>;

/* The headers of a frame as a receive path sees them. Offsets are from the
 * frame's first byte; 0 means absent. The parse walks up to MAX_TAGS
 * tags (802.1Q 0x8100, 802.1ad 0x88A8, the older 0x9100, and the type the
 * caller names), ARP, IPv4 with options and fragments, IPv6 with its chain
 * of extension headers (hop-by-hop, routing, fragment, destination
 * options, authentication; at most MAX_EXT of them), and the L4 headers
 * TCP, UDP, SCTP, ICMP (v4 and v6) and GRE. A header that is cut short or
 * malformed (IHL below 5, a wrong version, a length past the frame, an
 * extension chain longer than MAX_EXT) ends the walk with `bad` set; what
 * was found before it stays. Nothing is read outside the frame. */
struct FrameInfo {
	static constexpr unsigned MAX_TAGS = 8;
	static constexpr unsigned MAX_EXT = 8;
	unsigned l3 = 0;       /* first byte of the IP header */
	unsigned l4 = 0;       /* first byte of the L4 header */
	bool vlan = false;     /* an 802.1Q tag (the caller's type) follows the addresses */
	uint16_t tci = 0;      /* the first tag's */
	unsigned tags = 0;     /* tags in the stack */
	unsigned tci_off = 0;  /* offset of the first tag's TCI */
	uint16_t ethertype = 0; /* the type after the tags */
	bool arp = false;
	bool ipv4 = false, ipv6 = false;
	bool ip_options = false; /* IPv4 options or IPv6 extension headers */
	bool fragment = false;
	bool first_fragment = false; /* a fragment at offset 0: its L4 header is there */
	uint8_t proto = 0;     /* IPPROTO_* of the L4 header (the fragment header's next header) */
	bool tcp = false, udp = false, sctp = false, icmp = false, gre = false;
	unsigned l4_len = 0;   /* bytes from l4 to the end of the IP datagram */
	bool bad = false;      /* a header cut short or malformed */
};

FrameInfo parse_frame(const uint8_t *p, size_t n, uint16_t vlan_tpid = 0x8100);
inline FrameInfo parse_frame(const Frame &f, uint16_t vlan_tpid = 0x8100)
{
	return parse_frame(f.data(), f.size(), vlan_tpid);
}

/* One's-complement sum of [p, p + n) added to `sum` (not folded). */
uint32_t csum_add(const uint8_t *p, size_t n, uint32_t sum = 0);
uint16_t csum_fold(uint32_t sum);

/* The hardware's checksum insertion: the sum of bytes [start, end] (end 0:
 * to the end of the frame), including what the field at `offset` holds,
 * complemented and stored there in network order. False when an offset
 * lies outside the frame (nothing is written). */
bool insert_checksum(Frame &f, unsigned start, unsigned offset, unsigned end);

/* Receive checks: the IPv4 header checksum, and the TCP/UDP checksum with
 * the pseudo-header (a UDP checksum of 0 is "none" and passes). */
bool ipv4_checksum_ok(const Frame &f, const FrameInfo &fi);
bool l4_checksum_ok(const Frame &f, const FrameInfo &fi);

/* The Toeplitz hash of `in` under a 40-byte key. */
uint32_t toeplitz(const uint8_t key[40], const uint8_t *in, size_t len);

/* A tag after the two addresses; false when the frame is too short. */
bool vlan_insert(Frame &f, uint16_t tpid, uint16_t tci);
/* Removes the outer tag when its type is `tpid`; false (frame unchanged) otherwise. */
bool vlan_strip(Frame &f, uint16_t tpid, uint16_t *tci);

/* IEEE 802.3 frame check sequence over the frame, appended little-endian. */
uint32_t ether_crc32(const uint8_t *p, size_t n);
void append_fcs(Frame &f);

/*
 * Segmentation of one large TCP frame. The header (hdr_len bytes: MAC, IP
 * and TCP) is repeated before every mss bytes of payload; per segment the
 * IPv4 total length and identification (+1 each) or the IPv6 payload
 * length, the TCP sequence number, and the flags (FIN and PSH only on the
 * last) are set. Checksums as the hardware does them: the IPv4 header
 * checksum recomputed when ip_csum, the TCP checksum computed from the
 * pseudo-header sum the driver left in the field (without the length)
 * plus the segment's TCP length when l4_csum. Empty when the parameters
 * do not fit the frame.
 */
struct TsoParams {
	unsigned l3 = 0, l4 = 0, hdr_len = 0, mss = 0;
	bool ipv4 = true;
	bool ip_csum = true, l4_csum = true;
};
std::vector<Frame> tso_segment(const Frame &f, const TsoParams &p);

} // namespace ovx::model

#endif /* MODEL_OFFLOAD_H */
