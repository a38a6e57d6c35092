/* Test frames for the 1 GbE data paths: IPv4 TCP or UDP with correct checksums. */
#ifndef E1000_FRAMES_H
#define E1000_FRAMES_H

#include <string.h>

#include "model_offload.h"

namespace e1000_test {

using ovx::model::Frame;

/* To `dst` (default the first model's address) from 02:00:00:00:00:01, IPv4 TCP or UDP with `payload` bytes, checksums right. */
inline Frame ip_frame(bool tcp, size_t payload, const uint8_t dst[6] = nullptr)
{
	static const uint8_t def_dst[6] = {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x00};
	const unsigned l4 = tcp ? 20 : 8;
	Frame f(14 + 20 + l4 + payload, 0);
	memcpy(&f[0], dst != nullptr ? dst : def_dst, 6);
	const uint8_t src[6] = {0x02, 0, 0, 0, 0, 1};
	memcpy(&f[6], src, 6);
	f[12] = 0x08;
	uint8_t *ip = &f[14];
	ip[0] = 0x45;
	const unsigned total = 20 + l4 + unsigned(payload);
	ip[2] = uint8_t(total >> 8);
	ip[3] = uint8_t(total);
	ip[4] = 0x12;
	ip[8] = 64;
	ip[9] = tcp ? 6 : 17;
	const uint8_t sa[4] = {66, 9, 149, 187}, da[4] = {161, 142, 100, 80};
	memcpy(ip + 12, sa, 4);
	memcpy(ip + 16, da, 4);
	uint8_t *l = ip + 20;
	l[0] = 2794 >> 8, l[1] = 2794 & 0xff, l[2] = 1766 >> 8, l[3] = 1766 & 0xff;
	if (tcp) {
		l[4] = 0x10, l[7] = 0x01; /* sequence 0x10000001 */
		l[12] = 0x50;
		l[13] = 0x18; /* ACK, PSH */
	} else {
		l[4] = uint8_t((8 + payload) >> 8);
		l[5] = uint8_t(8 + payload);
	}
	for (size_t i = 0; i < payload; i++)
		l[l4 + i] = uint8_t(i * 7);
	ovx::model::insert_checksum(f, 14, 24, 33);
	/* The L4 checksum: the pseudo-header sum in the field, then the sum over the segment. */
	const unsigned cso = 34 + (tcp ? 16 : 6);
	const uint16_t pseudo = ovx::model::csum_fold(ovx::model::csum_add(&f[26], 8) + ip[9] + l4 + unsigned(payload));
	f[cso] = uint8_t(pseudo >> 8);
	f[cso + 1] = uint8_t(pseudo);
	ovx::model::insert_checksum(f, 34, cso, 0);
	return f;
}

} // namespace e1000_test

#endif /* E1000_FRAMES_H */
