/*
 * The queue and buffer managers' register blocks, each named by the first
 * "reg" entry of its device-tree node and mapped through /dev/mem.
 */
#ifndef ZEDA_QBMAN_CCSR_H
#define ZEDA_QBMAN_CCSR_H

#include <stdint.h>

#include "of.h"

namespace ovx::zeda_qbman {

/* What a manager says when a step of the map fails, in its own words. */
struct ccsr_messages {
	const char *no_address;     /* the node has no "reg" entry */
	const char *no_translation; /* the address translates to nothing */
	const char *no_devmem;      /* /dev/mem does not open */
};

/* The block's physical address, size and first cell, and /dev/mem open
 * for it: the descriptor (the caller maps and closes it), or a negative
 * errno after the step's message. */
int open_ccsr(const of_node *dt, const ccsr_messages &m, uint64_t *pa, uint64_t *size, uint32_t *cell0);

} // namespace ovx::zeda_qbman

#endif /* ZEDA_QBMAN_CCSR_H */
