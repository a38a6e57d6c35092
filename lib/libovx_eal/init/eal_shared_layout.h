/* The layout version in the shared configuration: written by the primary,
 * checked by a secondary at attach. */
#ifndef EAL_SHARED_LAYOUT_H
#define EAL_SHARED_LAYOUT_H

struct ovx_mem_config;

namespace ovx::eal {

void shared_layout_publish(struct ovx_mem_config *mcfg);

/* 0, or -EPROTO (logged) when the primary's records are laid out otherwise. */
int shared_layout_check(const struct ovx_mem_config *mcfg);

} // namespace ovx::eal

#endif
