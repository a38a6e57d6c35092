/*
 * The layout version of the shared records. Every component that keeps a
 * record in shared memory names its size and the offsets it pins; the
 * runtime folds them all into one hash, and the primary leaves the hash,
 * with a format number, in words of the shared configuration that no
 * specified offset depends on (the heap record's two alignment words). A
 * secondary compares them with its own before it uses anything of the
 * primary's, so a secondary built from another tree refuses to attach
 * (-EPROTO, "shared memory layout differs from the primary's") instead of
 * reading the primary's records at the wrong offsets.
 *
 *   OVX_SHARED_LAYOUT(ring, ovx_ring, offsetof(ovx_ring, prod), offsetof(ovx_ring, cons));
 *
 * Internal to the framework; not part of the C interface.
 */
#ifndef OVX_SHARED_LAYOUT_H
#define OVX_SHARED_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"

namespace ovx::eal {

/* Bumped when the way the hash is formed changes. */
constexpr uint32_t SHARED_LAYOUT_FORMAT = 1;

/* One shared record: registered before main, never freed. */
struct shared_layout {
	const char *record;
	size_t size;
	const size_t *offsets;
	unsigned count;
	shared_layout *next;
};

void shared_layout_register(shared_layout *l);

/* The hash of every registered record; the same whatever the order of
 * registration. */
uint32_t shared_layout_hash();

/* Number of registered records. */
unsigned shared_layout_count();

/* The registered record of that name, or null. */
shared_layout *shared_layout_find(const char *record);

} // namespace ovx::eal

#define OVX_SHARED_LAYOUT_CAT2(a, b) a##b
#define OVX_SHARED_LAYOUT_CAT(a, b) OVX_SHARED_LAYOUT_CAT2(a, b)

/* Registers `type`'s size and the given offsets under `tag` (an identifier
 * unique in the file). */
#define OVX_SHARED_LAYOUT(tag, type, ...)                                                              \
	namespace {                                                                                    \
	const size_t OVX_SHARED_LAYOUT_CAT(tag, _layout_offsets)[] = {__VA_ARGS__};                     \
	ovx::eal::shared_layout OVX_SHARED_LAYOUT_CAT(tag, _layout) = {                                \
		#type, sizeof(type), OVX_SHARED_LAYOUT_CAT(tag, _layout_offsets),                      \
		unsigned(sizeof(OVX_SHARED_LAYOUT_CAT(tag, _layout_offsets)) / sizeof(size_t)), nullptr}; \
	}                                                                                              \
	OVX_INIT(OVX_SHARED_LAYOUT_CAT(tag, _layout_register))                                         \
	{                                                                                              \
		ovx::eal::shared_layout_register(&OVX_SHARED_LAYOUT_CAT(tag, _layout));                \
	}

#endif /* OVX_SHARED_LAYOUT_H */
