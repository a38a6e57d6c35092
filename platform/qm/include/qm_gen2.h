/*
 * Second-generation formats: how a frame descriptor of 32 bytes (address,
 * length, pool word) becomes the engine's frame. The portal model's rings
 * carry it in bytes 32-63 of their entries.
 */
#ifndef QM_GEN2_H
#define QM_GEN2_H

#include <string.h>

#include "qm_engine.h"

namespace ovx::qm::gen2 {

constexpr uint32_t FD_BPID_MASK = 0x3FFF;
constexpr uint32_t FD_BPID_INVALID = 1u << 14;

inline uint32_t le32(const uint8_t *p)
{
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t le64(const uint8_t *p)
{
	return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
}

inline Frame frame_from_fd(const uint8_t *fd)
{
	Frame f;
	memcpy(f.fd.data(), fd, f.fd.size());
	f.buf = le64(fd);
	f.bytes = le32(fd + 8);
	const uint32_t w = le32(fd + 12);
	f.bpid = uint16_t(w & FD_BPID_MASK);
	f.no_release = (w & FD_BPID_INVALID) != 0;
	return f;
}

/* An order restoration point from the five configuration bytes the
 * management commands carry: byte 0 the window as 32 << n numbers (the
 * drivers ask for 3, or 4 on the larger part: 256 or 512), byte 4 loose
 * ordering. The other bytes change nothing here. */
inline OrpConfig orp_config(const uint8_t bytes[5])
{
	OrpConfig c;
	c.window = 32u << (bytes[0] < 8 ? bytes[0] : 8);
	c.loose = bytes[4] != 0;
	return c;
}

/* A congestion group's state-change message (64 bytes): the body first,
 * the verb last with release, so a reader that sees the verb sees the rest. */
constexpr uint8_t CSCN_VERB = 0x27;
constexpr unsigned CSCN_BYTES = 64;

inline void write_cscn(uint8_t *msg, const CgChange &c)
{
	memset(msg + 1, 0, CSCN_BYTES - 1);
	msg[2] = c.congested ? 1 : 0;
	for (unsigned i = 0; i < 4; i++)
		msg[4 + i] = uint8_t(c.cgid >> (8 * i));
	for (unsigned i = 0; i < 8; i++)
		msg[8 + i] = uint8_t(c.ctx >> (8 * i));
	__atomic_store_n(msg, CSCN_VERB, __ATOMIC_RELEASE);
}

} // namespace ovx::qm::gen2

#endif /* QM_GEN2_H */
