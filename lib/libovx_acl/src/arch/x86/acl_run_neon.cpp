/* This processor has no NEON: the method is refused and never the default. */
#include <errno.h>

#include "acl.h"

namespace ovx::acl {

bool neon_available() { return false; }

} // namespace ovx::acl

int ovx_acl_classify_neon(const struct ovx_acl_ctx *, const uint8_t **, uint32_t *, uint32_t,
			  uint32_t)
{
	return -ENOTSUP;
}
