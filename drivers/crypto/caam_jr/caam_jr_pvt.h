/*
 * The job-ring crypto driver's records: the UIO entries of the rings found,
 * the job-ring record of each device (kept in the device's private area),
 * its queue pair, sessions and the per-job context.
 *
 *   g_uio_job_ring[4]   one entry per UIO job ring found by the scan;
 *                       control thread only
 *   g_job_rings[4]      pointers to the records of the devices probed,
 *                       null when free; control thread only
 *   caam_jr_job_ring    in the crypto device's private area; its indices
 *                       and counters belong to the one thread that uses
 *                       the queue pair
 */
#ifndef CAAM_JR_PVT_H
#define CAAM_JR_PVT_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"
#include "ovx_cryptodev_pmd.h"
#include "ovx_log.h"
#include "ovx_memory.h"
#include "sec_desc_builders.h"

struct ovx_mempool;
struct ovx_crypto_op;
struct ovx_security_session_conf;
struct ovx_security_session;

namespace ovx::caam_jr {

#define CAAM_JR_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, caam_jr_logtype, "caam_jr: " fmt __VA_OPT__(, ) __VA_ARGS__)
/* The drivers' common type, as the descriptor library and the data path use it. */
#define CAAM_JR_PMD_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, OVX_LOGTYPE_PMD, "PMD: " fmt __VA_OPT__(, ) __VA_ARGS__)

extern int caam_jr_logtype;
extern uint8_t cryptodev_driver_id;

constexpr unsigned MAX_SEC_JOB_RINGS = 4;
constexpr unsigned SEC_JOB_RING_SIZE = 512;
constexpr unsigned SEC_JOB_RING_MASK = SEC_JOB_RING_SIZE - 1;
constexpr unsigned SEC_NOTIFICATION_TYPE_POLL = 2;
constexpr unsigned SEC_MAX_SG_ENTRIES = 16;
constexpr unsigned CAAM_JR_MAX_DIGEST = 64;
constexpr unsigned CAAM_JR_MAX_QP = 1;
constexpr unsigned CAAM_JR_MAX_SESSIONS = 2048;
/* Each poll makes at most this many tries, SEC_POLL_US apart. */
constexpr unsigned SEC_TIMEOUT = 100000;
constexpr unsigned SEC_POLL_US = 10;
/* A descriptor that is no descriptor: the entry is free. */
constexpr int CAAM_JR_FREE_FD = -1;

struct caam_jr_uio_job_ring {
	uint32_t jr_id;
	int32_t uio_fd;       /* CAAM_JR_FREE_FD when free */
	void *register_base;  /* map 0; null when not mapped */
	uint32_t map_size;
	uint32_t uio_minor_number;
};

/* The output ring's 12-byte entry, as the engine writes it. */
struct __attribute__((packed)) caam_jr_out_entry {
	uint64_t desc; /* low word at 0, high word at 4 */
	uint32_t status;
};
OVX_STATIC_ASSERT(sizeof(struct caam_jr_out_entry) == 12, "output ring entry");

struct caam_jr_job_ring;

struct caam_jr_queue_pair {
	struct caam_jr_job_ring *ring;
	uint64_t rx_pkts;
	uint64_t rx_errs;
	uint64_t rx_poll_err;
	uint64_t tx_pkts;
	uint64_t tx_errs;
	uint64_t tx_ring_full;
};

/* The register page, as an address only: every access goes through ovx_io.h. */
struct caam_jr_regs;

struct caam_jr_job_ring {
	uint32_t cidx;
	uint32_t pidx;
	uint64_t *input_ring;
	struct caam_jr_out_entry *output_ring;
	int32_t irq_fd;        /* the UIO descriptor; CAAM_JR_FREE_FD when free */
	uint32_t jr_mode;
	uint32_t reserved;
	struct caam_jr_regs *register_base_addr;
	uint8_t coalescing_en;
	uint32_t reserved1;
	struct ovx_mempool *ctx_pool;
	uint32_t max_nb_queue_pairs;
	uint32_t max_nb_sessions;
	struct caam_jr_queue_pair qps;
	/* which entry of g_uio_job_ring backs the ring */
	struct caam_jr_uio_job_ring *uio;
};

/* ---- UIO half (caam_jr_uio.cpp) ---- */
int sec_configure(void);
struct caam_jr_uio_job_ring *config_job_ring(void);
void free_job_ring(int uio_fd);
int sec_cleanup(void);
int caam_jr_enable_irqs(int uio_fd);
int caam_jr_disable_irqs(int uio_fd);
/* Scanned job rings and open entries, for tests. */
extern struct caam_jr_uio_job_ring g_uio_job_ring[MAX_SEC_JOB_RINGS];
extern int g_uio_jr_num;

/* ---- register half (caam_jr_hw.cpp) ---- */
int hw_shutdown_job_ring(struct caam_jr_job_ring *job_ring);
int hw_reset_job_ring(struct caam_jr_job_ring *job_ring);
int hw_job_ring_set_coalescing_param(struct caam_jr_job_ring *job_ring, uint16_t irq_coalescing_timer,
				     uint8_t irq_coalescing_count);
int hw_job_ring_enable_coalescing(struct caam_jr_job_ring *job_ring);
int hw_job_ring_disable_coalescing(struct caam_jr_job_ring *job_ring);
void hw_job_ring_error_print(struct caam_jr_job_ring *job_ring, uint32_t code);
void hw_handle_job_ring_error(struct caam_jr_job_ring *job_ring, uint32_t error_code);
ovx_iova_t caam_jr_mem_vtop(const void *vaddr);
void *caam_jr_mem_ptov(ovx_iova_t paddr);
uint32_t caam_jr_read_reg(const struct caam_jr_job_ring *job_ring, uint32_t off);
void caam_jr_write_reg(const struct caam_jr_job_ring *job_ring, uint32_t off, uint32_t value);

/* ---- sessions (caam_jr_session.cpp) ---- */

constexpr unsigned CAAM_JR_SHDESC_WORDS = 64;

/*
 * A context descriptor block: the shared descriptor the engine reads, with
 * its length in bits 0-6 of byte 0. A rebuilt session may leave its old
 * block behind while jobs still point at it: `in_flight` counts them and
 * the last one frees a `retired` block.
 */
struct caam_jr_cdb {
	uint8_t sh_hdr[8];
	uint32_t sh_desc[CAAM_JR_SHDESC_WORDS];
	uint32_t in_flight; /* jobs on a ring that point here; data path only */
	uint32_t retired;   /* the session no longer holds it */
	uint64_t iova;      /* the block's IO address, taken once when it is made */
};
OVX_STATIC_ASSERT(offsetof(struct caam_jr_cdb, sh_desc) == 8, "shared descriptor after its header");

struct caam_jr_key {
	uint8_t *data;
	uint64_t length;
};

struct caam_jr_session {
	uint8_t dir; /* 1 encode, 0 decode */
	uint32_t cipher_alg;
	uint32_t auth_alg;
	uint32_t aead_alg;
	uint32_t proto_alg; /* 0 crypto, 1 IPsec */
	struct caam_jr_key cipher_key;
	struct caam_jr_key auth_key;
	struct {
		uint16_t length;
		uint16_t offset;
	} iv;
	uint16_t auth_only_len;
	uint32_t digest_length;
	ovx::sec_desc::ipsec_encap_pdb encap_pdb; /* IPsec egress */
	uint8_t ip4_hdr[20];                      /* the outer header the PDB carries */
	ovx::sec_desc::ipsec_decap_pdb decap_pdb; /* IPsec ingress */
	struct caam_jr_queue_pair *qp;
	struct caam_jr_cdb *cdb;
	struct ovx_mempool *ctx_pool;
};

int caam_jr_session_configure(struct ovx_cryptodev *dev, struct ovx_crypto_sym_xform *xform,
			      struct ovx_cryptodev_sym_session *sess, struct ovx_mempool *mempool);
void caam_jr_session_clear(struct ovx_cryptodev *dev, struct ovx_cryptodev_sym_session *sess);
int caam_jr_qp_attach_sess(struct ovx_cryptodev *dev, uint16_t qp_id, void *ses);
int caam_jr_qp_detach_sess(struct ovx_cryptodev *dev, uint16_t qp_id, void *ses);
int caam_jr_prep_cdb(struct caam_jr_session *ses);
/* Frees a session's block, or leaves it to its last job. */
void caam_jr_cdb_release(struct caam_jr_cdb *cdb);
int caam_jr_security_session_create(void *dev, struct ovx_security_session_conf *conf,
				    struct ovx_security_session *sess, struct ovx_mempool *mempool);
int caam_jr_security_session_destroy(void *dev, struct ovx_security_session *sess);

/* ---- data path (caam_jr_datapath.cpp) ---- */

constexpr unsigned CAAM_JR_JOB_WORDS = 13;

struct caam_jr_sg_entry {
	uint64_t ptr;
	uint32_t len; /* bit 30: the last entry of its table */
	uint32_t bpid_offset;
};
OVX_STATIC_ASSERT(sizeof(struct caam_jr_sg_entry) == 16, "scatter-gather entry");
constexpr uint32_t SEC_SG_FINAL = 0x40000000;

/* One job in flight, from the device's context pool. */
struct __ovx_cache_aligned caam_jr_job_ctx {
	uint32_t jobdes[CAAM_JR_JOB_WORDS]; /* first: the context's IO address is the descriptor's */
	struct caam_jr_sg_entry sg[SEC_MAX_SG_ENTRIES];
	struct ovx_crypto_op *op;
	struct ovx_mempool *ctx_pool;
	uint64_t vtop_offset;
	struct caam_jr_cdb *cdb; /* the block the job's descriptor points at */
	uint8_t digest[CAAM_JR_MAX_DIGEST];
};

uint16_t caam_jr_enqueue_burst(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops);
uint16_t caam_jr_dequeue_burst(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops);
/* Output entries seen by the dequeue, and those whose address was 0. */
extern uint64_t real_poll;
extern uint64_t false_alarm;

/* ---- the device (caam_jr.cpp) ---- */
extern struct caam_jr_job_ring *g_job_rings[MAX_SEC_JOB_RINGS];
extern int g_job_rings_no;
extern int g_job_rings_max;
extern int g_driver_state;

} // namespace ovx::caam_jr

#endif
