/*
 * The management-complex command and the routine that sends one.
 *
 *   portal (64 bytes, device memory, little-endian):
 *   +--------+-----------+-----------+-----+-----------+
 *   | header | params[0] | params[1] | ... | params[6] |
 *   +--------+-----------+-----------+-----+-----------+
 *   0        8           16                56          64
 *
 *   header: bits 0-7 zero, 8-15 and 24-31 the command flags (masked with
 *   0xFF00FF00), 16-23 the status (1 = pending, written by the sender; the
 *   firmware replaces it), 32-47 the object token, 48-63 the command id
 *   ((code << 4) | version).
 *
 * The sender writes the parameter words, then the header's high half, then
 * its low half (which carries the pending status), and polls the status
 * byte. One lock serialises every command on the one portal; it is a word
 * in shared memory once the bus has placed it there, so a primary and its
 * secondaries take the same lock. The word holds the holder's process id,
 * so that a process killed in the middle of a command does not leave every
 * later command of every process waiting for ever: a waiter looks, after
 * a bounded spin, whether the holder's process is gone, and the first to
 * see it gone takes the lock over, waits out the dead holder's command if
 * it is still pending in the portal (up to MC_CMD_TIMEOUT_US), and only
 * then writes the portal.
 */
#ifndef MC_SYS_H
#define MC_SYS_H

#include "mc_osdep.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MC_CMD_NUM_OF_PARAMS 7

struct mc_command {
	uint64_t header;
	uint64_t params[MC_CMD_NUM_OF_PARAMS];
};

/* The handle through which a caller reaches the firmware: the mapped portal. */
struct mc_io {
	void *regs;
};

/* Completion status of a command (header bits 16-23). */
enum mc_cmd_status {
	MC_CMD_STATUS_OK = 0x0,
	MC_CMD_STATUS_READY = 0x1,
	MC_CMD_STATUS_AUTH_ERR = 0x3,
	MC_CMD_STATUS_NO_PRIVILEGE = 0x4,
	MC_CMD_STATUS_DMA_ERR = 0x5,
	MC_CMD_STATUS_CONFIG_ERR = 0x6,
	MC_CMD_STATUS_TIMEOUT = 0x7,
	MC_CMD_STATUS_NO_RESOURCE = 0x8,
	MC_CMD_STATUS_NO_MEMORY = 0x9,
	MC_CMD_STATUS_BUSY = 0xA,
	MC_CMD_STATUS_UNSUPPORTED_OP = 0xB,
	MC_CMD_STATUS_INVALID_STATE = 0xC,
};

/* How long a command may stay pending, and the pause between two polls. */
#define MC_CMD_TIMEOUT_US 1000000u
#define MC_CMD_POLL_PAUSE_US 10u

/*
 * Sends the command and waits for its completion. 0 (the parameter words
 * hold the response), the negative errno of the firmware's status, -EACCES
 * for a null mc_io or portal (the lock is not taken), or -ETIMEDOUT when
 * the firmware left it pending for MC_CMD_TIMEOUT_US. The caller's header
 * is updated with the one the portal holds at the end; on any failure the
 * parameter words keep what the caller wrote.
 */
int mc_send_command(struct mc_io *mc_io, struct mc_command *cmd);

/* The status a completed header carries, and its errno value. */
static inline unsigned mc_cmd_hdr_status(uint64_t header) { return (unsigned)((header >> 16) & 0xFF); }
int mc_status_to_error(unsigned status);

/*
 * The portal lock: a word of the process until the bus hands it the one
 * word every process maps (null gives the process-local one back).
 */
struct mc_portal_lock {
	int32_t holder; /* the holder's process id, 0 when free: taken by compare-and-swap, freed by a release store */
};
void mc_set_portal_lock(struct mc_portal_lock *lock);
struct mc_portal_lock *mc_get_portal_lock(void);

/*
 * What the lock needs of the process around it, which the layer cannot
 * reach itself: this process's id, whether the process of an id is gone,
 * and where a take-over is reported (outside the lock; `header` is the
 * portal's header once the dead holder's command was waited out, and
 * `timed_out` is 1 when it was still pending after MC_CMD_TIMEOUT_US).
 * The bus installs them; without them every holder is id 1 and none is
 * ever taken over.
 */
struct mc_lock_ops {
	int32_t (*self)(void);
	int (*gone)(int32_t holder);
	void (*taken_over)(int32_t dead, uint64_t header, int timed_out);
};
void mc_set_lock_ops(const struct mc_lock_ops *ops);

/*
 * Called, outside the lock, for a command that timed out; the layer itself
 * never logs, so the bus installs the line it prints.
 */
typedef void (*mc_timeout_hook_t)(const struct mc_command *cmd);
void mc_set_timeout_hook(mc_timeout_hook_t hook);

#ifdef __cplusplus
}
#endif

#endif /* MC_SYS_H */
