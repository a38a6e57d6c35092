/*
 * The scalar search with a chosen number of searches in flight, for the
 * tests that hold the interleaved walks against single ones and for the
 * benchmark that weighs them.
 */
#ifndef OVX_ACL_RUN_SCALAR_H
#define OVX_ACL_RUN_SCALAR_H

#include <errno.h>
#include <stdint.h>

#include "acl.h"

namespace ovx::acl {

/* ovx_acl_classify_scalar with `slots` searches in flight: 1, 2, 4, 8 or
 * 16; -EINVAL for another count. */
int classify_scalar_slots(const ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results,
			  uint32_t num, uint32_t categories, uint32_t slots);

} // namespace ovx::acl

#endif /* OVX_ACL_RUN_SCALAR_H */
