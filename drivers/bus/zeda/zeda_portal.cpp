/*
 * Per-thread portals of the zeda bus: a QMan and a BMan software portal for
 * every thread that touches the hardware, made on its first use and
 * released by the thread's exit, and the private portals of push-mode
 * receive queues.
 */
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "bman.h"
#include "ovx_bus_zeda.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "qman.h"
#include "zeda_log.h"

// One flag per thread, 1 while the thread holds its portals. The last steps of
// ovx_zeda_portal_init() set it and zeda_portal_finish() clears it; ovx_zeda_portal_fq_init()
// reads it to skip a second setup.
OVX_DEFINE_PER_LCORE(uint8_t, zeda_io);

namespace {

/* Portals serve lcores 0 to 15. */
constexpr unsigned max_portal_lcore = 15;

/* The policy "chrt -p 90" sets, without a shell or PATH choosing a program. */
void chrt_perf_mode(pid_t tid)
{
	if (getenv("ZVQ_CHRT_PERF_MODE") == nullptr)
		return;
	struct sched_param sp = {};
	sp.sched_priority = 90;
	if (sched_setscheduler(tid, SCHED_RR, &sp) != 0)
		ZEDA_LOG(WARNING, "Failed to change thread priority\n");
	else
		ZEDA_LOG(DEBUG, "%s():  %s command is executed\n", "ovx_zeda_portal_init", "sched_setscheduler");
}

void release_portals()
{
	bman_thread_finish();
	qman_thread_finish();
}

} // namespace

extern "C" {

// Pins the calling thread to an lcore's CPU set, then takes its BMan and QMan portals and stores
// their record under zeda_portal_key. A failing step gives back the portals taken so far. The flag
// is not tested here, so the thread must not hold portals already.
int ovx_zeda_portal_init(int arg)
{
	ZEDA_LOG(DEBUG, "%s():  >>\n", __func__);
	unsigned lcore = ovx_lcore_id();
	// Argument 1 or a thread without an lcore uses the master's CPU set. This test comes first, so
	// OVX_LCORE_ID_ANY is not judged against the limit of 15.
	if (arg == 1 || lcore == OVX_LCORE_ID_ANY)
		lcore = ovx_get_master_lcore();
	else if (lcore > max_portal_lcore)
		return -1;
	const unsigned cpu = lcore_config[lcore].core_id;
	int r = pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), &lcore_config[lcore].cpuset);
	if (r != 0) {
		ZEDA_LOG(ERR, "pthread_setaffinity_np failed on core :%u (lcore=%u) with ret: %d\n", cpu, lcore, r);
		return r;
	}
	r = bman_thread_init();
	if (r != 0) {
		ZEDA_LOG(ERR, "bman_thread_init failed on core %u (lcore=%u) with ret: %d\n", cpu, lcore, r);
		return r;
	}
	ZEDA_LOG(DEBUG, "BMAN thread initialized - CPU=%d lcore=%d\n", int(cpu), int(lcore));
	r = qman_thread_init();
	if (r != 0) {
		ZEDA_LOG(ERR, "qman_thread_init failed on core %u (lcore=%u) with ret: %d\n", cpu, lcore, r);
		bman_thread_finish();
		return r;
	}
	ZEDA_LOG(DEBUG, "QMAN thread initialized - CPU=%d lcore=%d\n", int(cpu), int(lcore));
	auto *portal = static_cast<struct zeda_portal *>(ovx_malloc(nullptr, sizeof(struct zeda_portal), 64));
	if (portal == nullptr) {
		ZEDA_LOG(ERR, "Unable to allocate memory\n");
		release_portals();
		return -ENOMEM;
	}
	portal->qman_idx = qman_get_portal_index();
	portal->bman_idx = bman_get_portal_index();
	const pid_t tid = pid_t(syscall(SYS_gettid));
	portal->tid = uint64_t(tid);
	chrt_perf_mode(tid);
	// From here the thread's exit releases the record through the key's destructor. If storing it
	// fails, that will not happen, so portals and record go back at once.
	r = pthread_setspecific(zeda_portal_key, portal);
	if (r != 0) {
		ZEDA_LOG(ERR, "pthread_setspecific failed on core %u (lcore=%u) with ret: %d\n", cpu, lcore, r);
		release_portals();
		ovx_free(portal);
		return r;
	}
	OVX_PER_LCORE(zeda_io) = 1;
	ZEDA_LOG(DEBUG, "QMAN thread initialized\n");
	return 0;
}

void zeda_portal_finish(void *arg)
{
	auto *portal = static_cast<struct zeda_portal *>(arg);
	if (portal == nullptr) {
		ZEDA_LOG(DEBUG, "Portal already cleaned\n");
		return;
	}
	release_portals();
	// At thread exit the key is already null, but after a direct call it would still point to the
	// record freed below, and the destructor would release it twice.
	pthread_setspecific(zeda_portal_key, nullptr);
	ovx_free(portal);
	OVX_PER_LCORE(zeda_io) = 0;
}

int ovx_zeda_portal_fq_init(int arg, struct qman_fq *fq)
{
	if (!OVX_PER_LCORE(zeda_io)) {
		const int r = ovx_zeda_portal_init(arg);
		if (r < 0) {
			ZEDA_LOG(ERR, "portal initialization failure\n");
			return r;
		}
	}
	struct qman_portal *qp = kyr_qman_portal_create();
	if (qp == nullptr) {
		ZEDA_LOG(ERR, "Unable to alloc fq portal\n");
		return -1;
	}
	fq->qp = qp;
	// The first pool channel gives pool 1 and mask 0x8000 >> 1 = 0x4000; the fifteenth gives
	// 0x0001.
	const uint32_t pool = (uint32_t(fq->ch_id) - qm_channel_pool1 + 1) % 32;
	qman_static_dequeue_add(0x8000U >> pool, qp);
	return 0;
}

int ovx_zeda_portal_fq_close(struct qman_fq *fq)
{
	struct qman_portal *qp = fq->qp;
	// Cleared first, so the queue does not keep a pointer to a destroyed portal.
	fq->qp = nullptr;
	return kyr_qman_portal_destroy(qp);
}

} // extern "C"
