/*
 * Hugepage memory that does not depend on the machine's physical layout.
 *
 * The runtime makes a segment (a stretch of contiguous heap) of each run of
 * physically contiguous hugepages, and the heap places a block only inside
 * one segment: on a machine that has run other jobs since boot the pages
 * are scattered, and a block of tens of MiB (a route table, an event
 * device's private data) finds no room although enough pages are free.
 * With made-up IO addresses (ovx_mem_set_made_up_iova) the pages get
 * consecutive addresses in the order they were mapped, so every page kept
 * joins one segment and the heap is as long as the memory asked for. The
 * code under test is the same; only the IO addresses are not the pages'
 * physical ones (models translate them back through the segments, as they
 * do physical ones).
 *
 * Call it in the primary and in its secondary (which then answers IO
 * addresses from the segments as the primary does), before the runtime
 * starts:
 *
 *   ASSERT_EQ(ovx_test::use_made_up_iova(), 0);
 *   ovx_test::EalArgs args;
 *   args.huge().socket_mem_mb(128);
 */
#ifndef TEST_MADE_UP_IOVA_H
#define TEST_MADE_UP_IOVA_H

#include <stdint.h>

#include "ovx_memory.h"

namespace ovx_test {

/* The first made-up IO address: 1 GiB, inside any device's address width. */
constexpr uint64_t MADE_UP_IOVA_BASE = 0x40000000;

/* 0, or the error of ovx_mem_set_made_up_iova() (-EBUSY: the runtime started). */
inline int use_made_up_iova()
{
	return ovx_mem_set_made_up_iova(MADE_UP_IOVA_BASE);
}

} // namespace ovx_test

#endif /* TEST_MADE_UP_IOVA_H */
