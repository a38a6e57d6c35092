/*
 * A small frame builder for parser tests: appends headers in wire order,
 * network byte order, with only the fields a parser looks at filled in.
 *
 *     test_frame f;
 *     f.eth(0x8100).vlan(5, 0x86DD).ipv6(17).udp();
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

	size_t size() const { return b.size(); }
	const uint8_t *data() const { return b.data(); }
};

#endif /* TEST_FRAME_H */
