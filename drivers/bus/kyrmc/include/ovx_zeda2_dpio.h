/*
 * The DPIO objects of the container and the software portal each carries:
 * the records the "dpio" object handler makes, and the calls with which a
 * thread binds a portal of its own the first time it needs the hardware.
 *
 *   if (OVX_PER_LCORE(_zeda2_io).dpio == NULL && zeda2_affine_qbman_swp() != 0)
 *           return 0;                        // no portal: no burst
 *   struct qbman_swp *swp = ZEDA2_PER_LCORE_PORTAL;
 */
#ifndef OVX_ZEDA2_DPIO_H
#define OVX_ZEDA2_DPIO_H

#include <stdint.h>
#include <sys/queue.h>

#include "ovx_interrupts.h"
#include "ovx_per_lcore.h"

#ifdef __cplusplus
extern "C" {
#endif

struct qbman_swp;
struct qbman_result;
struct mc_io;
struct ovx_mempool;

#define ZEDA2_MAX_LCORES 16
#define ZEDA2_EQRESP_RING 33
#define ZEDA2_MAX_PORTAL_ID 64
#define ZEDA2_FAMILY_QV310X 0x87030000u
#define ZEDA2_FAMILY_QV2280 0x87360000u

/* What the transmit paths record for each enqueue response they ask for. */
struct zeda2_eqresp_metadata {
	void *queue;
	/* Called with the ring index of a rejected frame, to give it back. */
	void (*free_eqresp_buf)(void *queue, uint16_t eqresp_ci);
	struct ovx_mempool *mp;
	uint64_t reserved;
};

struct zeda2_dpio_dev {
	TAILQ_ENTRY(zeda2_dpio_dev) next;
	uint16_t index;
	uint16_t ref_count; /* atomic; 0: free */
	uint16_t eqresp_ci;
	uint16_t eqresp_pi;
	struct qbman_result *eqresp;
	struct zeda2_eqresp_metadata *eqresp_meta;
	struct mc_io *dpio;
	uint16_t token;
	struct qbman_swp *sw_portal;
	void *mc_portal;
	uintptr_t ce_va;
	size_t ce_size;
	uintptr_t ci_va;
	size_t ci_size;
	struct ovx_intr_handle intr_handle;
	int epoll_fd;
	int32_t hw_id;
};

TAILQ_HEAD(zeda2_dpio_device_list, zeda2_dpio_dev);

struct zeda2_io_portal_entry {
	struct zeda2_dpio_dev *dpio;
	struct zeda2_dpio_dev *ethrx_dpio;
	uint64_t net_tid;
	uint64_t sec_tid;
};

extern struct zeda2_io_portal_entry zeda2_io_portal[ZEDA2_MAX_LCORES];
/* The calling thread's own entry, per_lcore__zeda2_io. */
OVX_DECLARE_PER_LCORE(struct zeda2_io_portal_entry, _zeda2_io);
#define ZEDA2_PER_LCORE_DPIO (OVX_PER_LCORE(_zeda2_io).dpio)
#define ZEDA2_PER_LCORE_PORTAL (ZEDA2_PER_LCORE_DPIO->sw_portal)
#define ZEDA2_PER_LCORE_ETHRX_DPIO (OVX_PER_LCORE(_zeda2_io).ethrx_dpio)
#define ZEDA2_PER_LCORE_ETHRX_PORTAL (ZEDA2_PER_LCORE_ETHRX_DPIO->sw_portal)

/*
 * The entries of the lcore's dequeue ring that atomic events hold until
 * the enqueue that carries them on: one set per lcore for every driver
 * that delivers atomic frames (network port, event device, security
 * engine). Entry i holds payload mbuf[i] (a packet, whose seqn is i + 1);
 * an enqueue releases an entry only for the payload held there.
 */
struct zeda2_dqrr_held {
	void *mbuf[32];
	uint64_t dqrr_held; /* bit i: entry i held */
	uint8_t dqrr_size;  /* entries held */
};
/* The variable is per_lcore_zeda2_held_bufs. */
OVX_DECLARE_PER_LCORE(struct zeda2_dqrr_held, zeda2_held_bufs);
#define ZEDA2_PER_LCORE_DQRR_HELD (OVX_PER_LCORE(zeda2_held_bufs).dqrr_held)
#define ZEDA2_PER_LCORE_DQRR_SIZE (OVX_PER_LCORE(zeda2_held_bufs).dqrr_size)
#define ZEDA2_PER_LCORE_DQRR_MBUF(i) (OVX_PER_LCORE(zeda2_held_bufs).mbuf[i])

extern struct zeda2_dpio_device_list dpio_dev_list;
extern int zeda2_cpu[ZEDA2_MAX_LCORES];
extern unsigned zeda2_cluster_sz;
extern unsigned zeda2_core_cluster_base;
extern uint32_t zeda2_svr_family;
extern uint8_t zeda2_eqcr_size;
extern uint8_t zeda2_dqrr_size;

/* Two pull result areas of zeda2_dqrr_size results each, 64-byte
 * aligned: 0, or -1 with neither kept. */
int zeda2_alloc_dq_storage(struct qbman_result *pair[2]);
/* Frees both (each only when not null) and clears the pair. */
void zeda2_free_dq_storage(struct qbman_result *pair[2]);

/* The "dpio" object handler's create slot: 0 or -1. */
int zeda2_create_dpio_device(int vdev_fd, struct vfio_device_info *obj_info, int object_id);

/*
 * Binds a free DPIO to the calling thread: the lcore's general portal, or
 * its Ethernet-receive one. A thread of an lcore shares its lcore's
 * binding; a thread without an lcore takes a DPIO of its own, given back
 * when the thread ends. 0, or -1 (an lcore above 15, no allowed DPIO free).
 */
int zeda2_affine_qbman_swp(void);
int zeda2_affine_qbman_ethrx_swp(void);

/* Steers the DPIO's stashing and interrupt to the lcore's CPU. 0 or -1. */
int zeda2_configure_stashing(struct zeda2_dpio_dev *dpio, int lcoreid);

/* Reclaims answered enqueue responses of the thread's general DPIO; the
 * free entries of its ring. */
uint32_t zeda2_free_eq_descriptors(void);

#ifdef __cplusplus
}

namespace ovx::kyrmc {

/* Whether a DPIO of this object id may serve CPU cluster `cluster` on QV2280. */
bool dpio_allowed_for_cluster(unsigned cluster, int32_t obj_id);
/* The stashing cluster of a CPU: the host offset added modulo 16 (-1: none). */
unsigned stash_cluster(int cpu, int host_offset, unsigned base, unsigned size);
/* The free count of an enqueue-response ring of 33 entries with nothing answered. */
uint32_t eqresp_free(uint16_t ci, uint16_t pi);
/* The interrupt number of the first /proc/interrupts line naming
 * "dpio.<id>", all digits, or -1. */
int dpio_irq_from_interrupts(const char *text, int obj_id);
/* Writes the CPU mask into <root>/proc/irq/<irq>/smp_affinity. 0 or -errno. */
int dpio_write_affinity(int irq, unsigned cpu);
/* Lists a record built by a test (no VFIO device behind it). */
void dpio_list_for_tests(struct zeda2_dpio_dev *dpio);
/* Empties the list and the bindings, freeing nothing. */
void dpio_forget_for_tests(void);
/* Closes and frees every listed record (objects, mappings, descriptors),
 * then forgets the bindings as dpio_forget_for_tests() does. */
void dpio_free_for_tests(void);

} // namespace ovx::kyrmc
#endif

#endif /* OVX_ZEDA2_DPIO_H */
