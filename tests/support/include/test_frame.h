/*
 * A small frame builder for parser tests: appends headers in wire order,
 * network byte order, with only the fields a parser looks at filled in.
 *
 *     test_frame f;
 *     f.eth(0x8100).vlan(5, 0x86DD).ipv6(17).udp();
 *
 * For frames that go on a wire, give the addresses and ports, then let
 * finish() fill in the IPv4 and UDP lengths and, when asked, checksums:
 *
 *     f.eth(0x0800, dst, src).ipv4_hdr(17, saddr, daddr).udp_ports(1000, 2000)
 *      .bytes(18).finish(true, false);
 */
#ifndef TEST_FRAME_H
#define TEST_FRAME_H

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <vector>

struct test_frame {
	std::vector<uint8_t> b;

	test_frame &u8(uint8_t v)
	{
		b.push_back(v);
		return *this;
	}
	test_frame &be16(uint16_t v)
	{
		return u8((uint8_t)(v >> 8)).u8((uint8_t)v);
	}
	test_frame &bytes(size_t n, uint8_t v = 0)
	{
		b.insert(b.end(), n, v);
		return *this;
	}
	test_frame &raw(std::initializer_list<uint8_t> v)
	{
		b.insert(b.end(), v);
		return *this;
	}

	/* Destination and source addresses, then the EtherType. */
	test_frame &eth(uint16_t ether_type)
	{
		raw({0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02});
		return be16(ether_type);
	}
	/* A tag header: tag control, then the next EtherType. */
	test_frame &vlan(uint16_t tci, uint16_t ether_type)
	{
		return be16(tci).be16(ether_type);
	}
	/* `ver_ihl` 0x45 for a plain header; options are zero bytes. */
	test_frame &ipv4(uint8_t proto, uint8_t ver_ihl = 0x45, uint16_t frag = 0)
	{
		const size_t len = (size_t)(ver_ihl & 0xF) * 4;
		u8(ver_ihl).u8(0).be16(0).be16(0).be16(frag).u8(64).u8(proto).be16(0);
		bytes(8, 0x0A); /* addresses */
		if (len > 20)
			bytes(len - 20);
		return *this;
	}
	test_frame &ipv6(uint8_t next_hdr)
	{
		u8(0x60).bytes(3).be16(0).u8(next_hdr).u8(64);
		return bytes(32, 0xFE); /* addresses */
	}
	/* An extension header of (len_units + 1) * 8 bytes. */
	test_frame &ipv6_ext(uint8_t next_hdr, uint8_t len_units = 0)
	{
		u8(next_hdr).u8(len_units);
		return bytes((size_t)(len_units + 1) * 8 - 2);
	}
	test_frame &ipv6_frag(uint8_t next_hdr, uint16_t off_flags = 0)
	{
		return u8(next_hdr).u8(0).be16(off_flags).bytes(4);
	}
	test_frame &tcp(uint8_t data_off_words = 5)
	{
		be16(1234).be16(80).bytes(8).u8((uint8_t)(data_off_words << 4)).u8(0x02);
		bytes(6);
		if (data_off_words > 5)
			bytes((size_t)(data_off_words - 5) * 4);
		return *this;
	}
	test_frame &udp()
	{
		return be16(1234).be16(4789).be16(8).be16(0);
	}
	test_frame &sctp()
	{
		return be16(1).be16(2).bytes(8);
	}
	test_frame &icmp()
	{
		return u8(8).u8(0).bytes(6);
	}
	/* Flags word (checksum 0x8000, routing 0x4000, key 0x2000, sequence
	 * 0x1000) and protocol; the optional words follow as the flags say. */
	test_frame &gre(uint16_t flags, uint16_t proto)
	{
		be16(flags).be16(proto);
		if (flags & 0x8000)
			bytes(4);
		if (flags & 0x2000)
			bytes(4, 0x11);
		if (flags & 0x1000)
			bytes(4, 0x22);
		return *this;
	}

	/* Destination and source given, then the EtherType. */
	test_frame &eth(uint16_t ether_type, const uint8_t dst[6], const uint8_t src[6])
	{
		put(dst, 6).put(src, 6);
		return be16(ether_type);
	}
	/* An IPv4 header (TTL 64) between two addresses, with `nop_words`
	 * words of no-op options; finish() fills in its total length and
	 * checksum. */
	test_frame &ipv4_hdr(uint8_t proto, const uint8_t saddr[4], const uint8_t daddr[4], uint8_t nop_words = 0)
	{
		l3 = b.size();
		u8(uint8_t(0x45 + nop_words)).u8(0).be16(0).be16(0).be16(0).u8(64).u8(proto).be16(0);
		put(saddr, 4).put(daddr, 4);
		return bytes(size_t(nop_words) * 4, 0x01);
	}
	/* A UDP header; finish() fills in its length (and checksum). */
	test_frame &udp_ports(uint16_t sport, uint16_t dport)
	{
		l4 = b.size();
		return be16(sport).be16(dport).be16(0).be16(0);
	}
	test_frame &put(const void *p, size_t n)
	{
		const uint8_t *q = static_cast<const uint8_t *>(p);
		b.insert(b.end(), q, q + n);
		return *this;
	}
	/* Zero bytes up to `len` in all. */
	test_frame &pad_to(size_t len)
	{
		if (b.size() < len)
			b.resize(len, 0);
		return *this;
	}
	/* The IPv4 total length and the UDP length (what follows each header),
	 * and the checksums asked for. */
	test_frame &finish(bool ip_checksum, bool udp_checksum)
	{
		if (l3 == NONE)
			return *this;
		set16(l3 + 2, uint16_t(b.size() - l3));
		if (ip_checksum)
			set16(l3 + 10, uint16_t(~fold(sum(l3, size_t(b[l3] & 0xF) * 4, 0))));
		if (l4 == NONE)
			return *this;
		const uint16_t ulen = uint16_t(b.size() - l4);
		set16(l4 + 4, ulen);
		if (udp_checksum) {
			uint32_t pseudo = sum(l3 + 12, 8, 0) + b[l3 + 9] + ulen;
			uint16_t c = uint16_t(~fold(sum(l4, ulen, pseudo)));
			set16(l4 + 6, c == 0 ? 0xFFFF : c);
		}
		return *this;
	}

	size_t size() const { return b.size(); }
	const uint8_t *data() const { return b.data(); }

private:
	static constexpr size_t NONE = ~size_t(0);
	size_t l3 = NONE; /* offsets of the headers finish() completes */
	size_t l4 = NONE;

	void set16(size_t off, uint16_t v)
	{
		b[off] = uint8_t(v >> 8);
		b[off + 1] = uint8_t(v);
	}
	/* Ones' complement sum of big-endian words, unfolded. */
	uint32_t sum(size_t off, size_t n, uint32_t acc) const
	{
		for (size_t i = 0; i + 1 < n; i += 2)
			acc += uint32_t(b[off + i] << 8 | b[off + i + 1]);
		if (n & 1)
			acc += uint32_t(b[off + n - 1]) << 8;
		return acc;
	}
	static uint16_t fold(uint32_t acc)
	{
		while (acc >> 16)
			acc = (acc & 0xFFFF) + (acc >> 16);
		return uint16_t(acc);
	}
};

#endif /* TEST_FRAME_H */
