/*
 * Named fields of a descriptor format: a field is a run of bits in one
 * little-endian word of the descriptor, so a codec reads `LEN.get(d)` and
 * writes `STATUS.put(d, v)` instead of shifting by hand.
 *
 *   constexpr DescField<uint32_t> CMD_LEN{8, 0, 16};    // bytes 8..11, bits 0..15
 *   constexpr DescField<uint64_t> ADDR{0, 0, 64};
 *   size_t len = CMD_LEN.get(desc);
 *   STATUS.publish(desc, st);   // a release store: the driver polls this word
 *
 * Reads are acquire loads of the whole word, so a codec never sees a word
 * the driver is halfway through writing.
 */
#ifndef MODEL_DESC_H
#define MODEL_DESC_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace ovx::model {

template <typename W>
struct DescField {
	unsigned byte;  /* the word's place in the descriptor */
	unsigned shift; /* the field's first bit in the word */
	unsigned width; /* its bits */

	static constexpr W ones(unsigned w) { return w >= sizeof(W) * 8 ? W(~W(0)) : W((W(1) << w) - 1); }
	constexpr W mask() const { return W(ones(width) << shift); }
	W word(const void *d) const
	{
		return __atomic_load_n(reinterpret_cast<const W *>(static_cast<const uint8_t *>(d) + byte),
				       __ATOMIC_ACQUIRE);
	}
	W get(const void *d) const { return W((word(d) >> shift) & ones(width)); }
	bool test(const void *d) const { return get(d) != 0; }
	/* The field from a word already read. */
	constexpr W of(W w) const { return W((w >> shift) & ones(width)); }
	/* `v` placed in the field, for building a word. */
	constexpr W in(W v) const { return W((v & ones(width)) << shift); }
	void put(void *d, W v) const
	{
		W *p = reinterpret_cast<W *>(static_cast<uint8_t *>(d) + byte);
		*p = W((*p & ~mask()) | in(v));
	}
	/* Stores the whole word at once with release order (the status a driver polls). */
	void publish(void *d, W whole) const
	{
		__atomic_store_n(reinterpret_cast<W *>(static_cast<uint8_t *>(d) + byte), whole, __ATOMIC_RELEASE);
	}
};

} // namespace ovx::model

#endif /* MODEL_DESC_H */
