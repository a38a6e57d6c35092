/*
 * The one routine that puts a command in the portal and waits for it.
 */
#include "mc_sys.h"

static_assert(sizeof(struct mc_portal_lock) == 4, "the portal lock is one word that every process maps");

namespace {

struct mc_portal_lock process_mc_portal_lock;
struct mc_portal_lock *portal_lock = &process_mc_portal_lock;
mc_timeout_hook_t timeout_hook;
const struct mc_lock_ops *lock_ops;

/* Pauses between two looks at whether the holder still runs: a command
 * normally ends well before, and a look costs system calls. */
constexpr unsigned SPINS_PER_LOOK = 1u << 14;

/* Takes the lock for `self`; the id of the dead holder it was taken over
 * from, else 0. */
int32_t take(struct mc_portal_lock *l, int32_t self, const struct mc_lock_ops *ops)
{
	unsigned spins = 0;
	for (;;) {
		int32_t holder = __atomic_load_n(&l->holder, __ATOMIC_RELAXED);
		if (holder == 0) {
			if (__atomic_compare_exchange_n(&l->holder, &holder, self, false, __ATOMIC_ACQUIRE,
							__ATOMIC_RELAXED))
				return 0;
			continue;
		}
		if (++spins < SPINS_PER_LOOK) {
			ovx_pause();
			continue;
		}
		spins = 0;
		/* Another thread of this process is alive by definition. */
		if (holder != self && ops != nullptr && ops->gone != nullptr && ops->gone(holder) &&
		    __atomic_compare_exchange_n(&l->holder, &holder, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
			return holder;
	}
}

/* Polls the header while it says pending, up to MC_CMD_TIMEOUT_US: a
 * firmware that never answers must not hold the portal, and with it every
 * thread of every process, for ever. */
uint64_t wait_pending(void *portal)
{
	unsigned waited = 0;
	uint64_t header = mc_portal_read64(portal, 0);
	while (mc_cmd_hdr_status(header) == MC_CMD_STATUS_READY && waited < MC_CMD_TIMEOUT_US) {
		mc_udelay(MC_CMD_POLL_PAUSE_US);
		waited += MC_CMD_POLL_PAUSE_US;
		header = mc_portal_read64(portal, 0);
	}
	return header;
}

} // namespace

extern "C" void mc_set_portal_lock(struct mc_portal_lock *lock)
{
	__atomic_store_n(&portal_lock, lock != nullptr ? lock : &process_mc_portal_lock, __ATOMIC_RELEASE);
}

extern "C" struct mc_portal_lock *mc_get_portal_lock(void)
{
	return __atomic_load_n(&portal_lock, __ATOMIC_ACQUIRE);
}

extern "C" void mc_set_lock_ops(const struct mc_lock_ops *ops)
{
	__atomic_store_n(&lock_ops, ops, __ATOMIC_RELEASE);
}

extern "C" void mc_set_timeout_hook(mc_timeout_hook_t hook)
{
	__atomic_store_n(&timeout_hook, hook, __ATOMIC_RELEASE);
}

extern "C" int mc_status_to_error(unsigned status)
{
	switch (status) {
	case MC_CMD_STATUS_OK:
		return 0;
	case MC_CMD_STATUS_AUTH_ERR:
		return -EACCES;
	case MC_CMD_STATUS_NO_PRIVILEGE:
		return -EPERM;
	case MC_CMD_STATUS_DMA_ERR:
		return -EIO;
	case MC_CMD_STATUS_TIMEOUT:
		return -ETIMEDOUT;
	case MC_CMD_STATUS_NO_RESOURCE:
		return -ENAVAIL;
	case MC_CMD_STATUS_NO_MEMORY:
		return -ENOMEM;
	case MC_CMD_STATUS_BUSY:
		return -EBUSY;
	case MC_CMD_STATUS_UNSUPPORTED_OP:
		return -EOPNOTSUPP;
	case MC_CMD_STATUS_INVALID_STATE:
		return -ENODEV;
	default: /* 1, 2, 6 and anything above 12 */
		return -EINVAL;
	}
}

extern "C" int mc_send_command(struct mc_io *mc_io, struct mc_command *cmd)
{
	if (mc_io == nullptr || mc_io->regs == nullptr)
		return -EACCES;
	void *portal = mc_io->regs;
	const struct mc_lock_ops *ops = __atomic_load_n(&lock_ops, __ATOMIC_ACQUIRE);
	const int32_t self = ops != nullptr && ops->self != nullptr ? ops->self() : 1;
	struct mc_portal_lock *lock = mc_get_portal_lock();
	const int32_t dead = take(lock, self, ops);
	/* The dead holder's command may still be pending: its answer must not
	 * be taken for this one's. */
	const uint64_t dead_header = dead != 0 ? wait_pending(portal) : 0;

	for (unsigned i = 0; i < MC_CMD_NUM_OF_PARAMS; i++)
		mc_portal_write64(portal, 8 + 8 * i, cmd->params[i]);
	mc_portal_write32(portal, 4, cmd->header >> 32);
	mc_portal_write32(portal, 0, cmd->header);

	uint64_t header = wait_pending(portal);
	unsigned status = mc_cmd_hdr_status(header);
	cmd->header = header;
	if (status == MC_CMD_STATUS_OK) {
		for (unsigned i = 0; i < MC_CMD_NUM_OF_PARAMS; i++)
			cmd->params[i] = mc_portal_read64(portal, 8 + 8 * i);
	}
	__atomic_store_n(&lock->holder, 0, __ATOMIC_RELEASE);

	if (dead != 0 && ops->taken_over != nullptr)
		ops->taken_over(dead, dead_header, mc_cmd_hdr_status(dead_header) == MC_CMD_STATUS_READY);
	if (status == MC_CMD_STATUS_READY) {
		mc_timeout_hook_t hook = __atomic_load_n(&timeout_hook, __ATOMIC_ACQUIRE);
		if (hook != nullptr)
			hook(cmd);
		return -ETIMEDOUT;
	}
	return mc_status_to_error(status);
}
