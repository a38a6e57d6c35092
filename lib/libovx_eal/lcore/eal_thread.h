/* Helpers shared by the start-up's worker creation and the launcher. */
#ifndef EAL_THREAD_H
#define EAL_THREAD_H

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

} /* namespace ovx::eal */

#endif
