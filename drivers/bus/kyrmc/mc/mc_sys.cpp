/*
 * The one routine that puts a command in the portal and waits for it.
 */
#include "mc_sys.h"

namespace {

ovx_spinlock_t process_mc_portal_lock = OVX_SPINLOCK_INITIALIZER;
ovx_spinlock_t *mc_portal_lock = &process_mc_portal_lock;
mc_timeout_hook_t timeout_hook;

} // namespace

extern "C" void mc_set_portal_lock(ovx_spinlock_t *lock)
{
	__atomic_store_n(&mc_portal_lock, lock != nullptr ? lock : &process_mc_portal_lock, __ATOMIC_RELEASE);
}

extern "C" ovx_spinlock_t *mc_get_portal_lock(void)
{
	return __atomic_load_n(&mc_portal_lock, __ATOMIC_ACQUIRE);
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
	ovx_spinlock_t *lock = mc_get_portal_lock();
	ovx_spinlock_lock(lock);

	for (unsigned i = 0; i < MC_CMD_NUM_OF_PARAMS; i++)
		mc_portal_write64(portal, 8 + 8 * i, cmd->params[i]);
	mc_portal_write32(portal, 4, cmd->header >> 32);
	mc_portal_write32(portal, 0, cmd->header);

	/* A firmware that never answers must not hold the portal, and with
	 * it every thread of every process, for ever. */
	unsigned waited = 0;
	uint64_t header = mc_portal_read64(portal, 0);
	while (mc_cmd_hdr_status(header) == MC_CMD_STATUS_READY && waited < MC_CMD_TIMEOUT_US) {
		mc_udelay(MC_CMD_POLL_PAUSE_US);
		waited += MC_CMD_POLL_PAUSE_US;
		header = mc_portal_read64(portal, 0);
	}
	unsigned status = mc_cmd_hdr_status(header);
	cmd->header = header;
	if (status == MC_CMD_STATUS_OK) {
		for (unsigned i = 0; i < MC_CMD_NUM_OF_PARAMS; i++)
			cmd->params[i] = mc_portal_read64(portal, 8 + 8 * i);
	}
	ovx_spinlock_unlock(lock);

	if (status == MC_CMD_STATUS_READY) {
		mc_timeout_hook_t hook = __atomic_load_n(&timeout_hook, __ATOMIC_ACQUIRE);
		if (hook != nullptr)
			hook(cmd);
		return -ETIMEDOUT;
	}
	return mc_status_to_error(status);
}
