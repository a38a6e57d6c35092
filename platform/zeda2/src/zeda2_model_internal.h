/* The firmware's parameter-area helpers, shared by its source files. */
#ifndef ZEDA2_MODEL_INTERNAL_H
#define ZEDA2_MODEL_INTERNAL_H

#include <stdint.h>

#include <map>
#include <string>

#include "zeda2_model_fields.h"

namespace ovx::zeda2_model {

constexpr uint8_t ST_OK = 0, ST_AUTH = 3, ST_DMA = 5, ST_CONFIG = 6, ST_NO_RESOURCE = 8, ST_UNSUPPORTED = 11;

constexpr unsigned DPCI_PRIORITIES = 2; /* a command interface's default */
/* The one parser program the model knows (it never runs it): what the
 * network driver loads at probe time. */
constexpr uint8_t KNOWN_PARSER_PROGRAM[20] = {0x00, 0x04, 0x29, 0x42, 0x03, 0xE0, 0x12, 0x00, 0x29, 0x02,
					      0x18, 0x00, 0x87, 0x3C, 0x00, 0x02, 0x18, 0x00, 0x00, 0x00};
/* A multiplexer's custom key is at most this long; it holds this many entries. */
constexpr unsigned DPDMUX_KEY_MAX = 56, DPDMUX_ENTRIES_MAX = 64;

inline uint64_t get(const uint64_t p[7], unsigned at, unsigned bytes)
{
	uint64_t v = 0;
	for (unsigned i = 0; i < bytes && at + i < 56; i++)
		v |= ((p[(at + i) / 8] >> (((at + i) % 8) * 8)) & 0xFF) << (8 * i);
	return v;
}

inline void put(uint64_t p[7], unsigned at, unsigned bytes, uint64_t v)
{
	for (unsigned i = 0; i < bytes && at + i < 56; i++) {
		unsigned w = (at + i) / 8, s = ((at + i) % 8) * 8;
		p[w] = (p[w] & ~(0xFFull << s)) | (((v >> (8 * i)) & 0xFF) << s);
	}
}

inline std::string field_name(const Field &f, unsigned i)
{
	return f.count > 1 ? std::string(f.name) + std::to_string(i) : std::string(f.name);
}

inline uint64_t field_get(const Field &f, unsigned i, const uint64_t p[7])
{
	const uint64_t v = get(p, f.at + i * f.stride, f.bytes);
	return f.nbits == 0 ? v : (v >> f.bit) & ((1ull << f.nbits) - 1);
}

inline void field_put(const Field &f, unsigned i, uint64_t v, uint64_t p[7])
{
	const unsigned at = f.at + i * f.stride;
	if (f.nbits == 0) {
		put(p, at, f.bytes, v);
		return;
	}
	const uint64_t m = ((1ull << f.nbits) - 1) << f.bit;
	put(p, at, 1, (get(p, at, 1) & ~m) | ((v << f.bit) & m));
}

inline void decode_fields(const Field *fs, size_t n, const uint64_t p[7], std::map<std::string, uint64_t> &out)
{
	for (size_t k = 0; k < n; k++)
		for (unsigned i = 0; i < fs[k].count; i++)
			out[field_name(fs[k], i)] = field_get(fs[k], i, p);
}

inline void encode_fields(const Field *fs, size_t n, const std::map<std::string, uint64_t> &in, uint64_t p[7])
{
	for (size_t k = 0; k < n; k++)
		for (unsigned i = 0; i < fs[k].count; i++) {
			auto it = in.find(field_name(fs[k], i));
			if (it != in.end())
				field_put(fs[k], i, it->second, p);
		}
}

} // namespace ovx::zeda2_model

#endif /* ZEDA2_MODEL_INTERNAL_H */
