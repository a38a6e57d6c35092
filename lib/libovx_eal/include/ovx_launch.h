/* Running functions on worker lcores. */
#ifndef OVX_LAUNCH_H
#define OVX_LAUNCH_H

#ifdef __cplusplus
extern "C" {
#endif

/* State of an lcore, read and written atomically. */
enum ovx_lcore_state_t {
	OVX_LCORE_WAIT = 0,
	OVX_LCORE_RUNNING = 1,
	OVX_LCORE_FINISHED = 2,
};

typedef int(ovx_lcore_function_t)(void *arg);

enum ovx_lcore_launch_master {
	OVX_SKIP_MASTER = 0,
	OVX_CALL_MASTER = 1,
};

/* Starts f(arg) on a worker lcore; 0, -EBUSY when the lcore is not waiting,
 * -EINVAL for an lcore that has no worker thread. */
int ovx_eal_remote_launch(ovx_lcore_function_t *f, void *arg, unsigned slave_id);

/* Starts f(arg) on every worker lcore, and on the calling thread too with
 * OVX_CALL_MASTER; 0, or -EBUSY when any worker is busy (nothing launched). */
int ovx_eal_mp_remote_launch(ovx_lcore_function_t *f, void *arg,
			     enum ovx_lcore_launch_master call_master);

enum ovx_lcore_state_t ovx_eal_get_lcore_state(unsigned slave_id);

/* Waits for the lcore and returns its function's result; 0 at once for an
 * lcore that is waiting (or that has no worker thread). */
int ovx_eal_wait_lcore(unsigned slave_id);

/* Waits for every worker lcore. */
void ovx_eal_mp_wait_lcore(void);

#ifdef __cplusplus
}
#endif

#endif
