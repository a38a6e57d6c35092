/* Helpers shared by the start-up's worker creation and the launcher. */
#ifndef EAL_THREAD_H
#define EAL_THREAD_H

#include <ovx_lcore.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

namespace ovx::eal {

/* Taken around creating a worker and storing its handle. */
void eal_thread_create_lock(void);
void eal_thread_create_unlock(void);

/* Records that the lcore has a worker thread (start-up), and asks. */
void eal_thread_mark_worker(unsigned lcore_id);
int eal_thread_has_worker(unsigned lcore_id);

/* Hands the lcore its start byte and waits for the acknowledgement. */
void eal_thread_wake(unsigned lcore_id);

/* Stores the lcore's state (release) and wakes a thread blocked in
 * ovx_eal_wait_lcore() on it. */
void eal_lcore_state_publish(unsigned lcore_id, enum ovx_lcore_state_t state);

} /* namespace ovx::eal */

#endif
