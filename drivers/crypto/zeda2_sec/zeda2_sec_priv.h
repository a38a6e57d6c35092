/*
 * The zeda2 security-engine crypto driver's records.
 *
 *   zeda2_sec_dev_private   the device's private data (heap); primary only;
 *                           written by probe and the control calls
 *   zeda2_sec_qp            a queue pair: out_q takes completed frames from
 *                           the DPSECI's receive queue, in_q sends to its
 *                           transmit queue; used by one lcore at a time
 *   zeda2_sec_session       a session's private data (the application's pool)
 *   zeda2_sec_ctx           the session context: flow context and shared
 *                           descriptor slots the engine reads for every frame
 */
#ifndef ZEDA2_SEC_PRIV_H
#define ZEDA2_SEC_PRIV_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"
#include "ovx_cryptodev_pmd.h"
#include "ovx_log.h"
#include "ovx_zeda2_queue.h"
#include "zeda2_sec_hw.h"

struct mc_io;
struct ovx_mempool;
struct ovx_crypto_op;
struct ovx_security_session_conf;
struct ovx_security_session;
struct qbman_fd;
struct qbman_swp;
struct qbman_result;
struct ovx_zeda2_driver;
struct ovx_zeda2_device;

namespace ovx::zeda2_sec {

#define ZEDA2_SEC_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, zeda2_sec_logtype, "zeda2_sec: " fmt __VA_OPT__(, ) __VA_ARGS__)
#define ZEDA2_SEC_TRACE() ZEDA2_SEC_LOG(DEBUG, "%s(): >>\n", __func__)

extern int zeda2_sec_logtype;
extern uint8_t cryptodev_driver_id;

constexpr unsigned ZEDA2_SEC_MAX_SESSIONS = 2048;
constexpr unsigned FLE_POOL_NUM_BUFS = 32000;
constexpr unsigned FLE_POOL_CACHE_SIZE = 512;
constexpr uint8_t SEC_OP_STATUS_ERROR = 5;

struct zeda2_sec_dev_private {
	void *reserved;
	struct mc_io *mc_io;
	struct ovx_mempool *fle_pool;
	uint32_t hw_id;
	uint16_t token;
	uint32_t max_nb_queue_pairs;
	uint32_t max_nb_sessions;
	uint8_t en_ordered;
	uint8_t en_loose_ordered;
};
OVX_STATIC_ASSERT(sizeof(struct zeda2_sec_dev_private) == 48, "private data size");

struct zeda2_sec_qp {
	struct zeda2_queue rx_vq; /* out_q */
	struct zeda2_queue tx_vq; /* in_q */
};

struct zeda2_sec_key {
	uint8_t *data;
	uint64_t length;
};

enum zeda2_sec_ctx_type : uint8_t {
	ZEDA2_SEC_CIPHER = 1,
	ZEDA2_SEC_AUTH = 2,
	ZEDA2_SEC_AEAD = 3,
	ZEDA2_SEC_CIPHER_HASH = 4,
	ZEDA2_SEC_HASH_CIPHER = 5,
	ZEDA2_SEC_IPSEC = 6,
	ZEDA2_SEC_PDCP = 7,
};

struct zeda2_sec_session {
	void *ctx;
	uint8_t ctx_type;
	uint8_t dir; /* 1 encryption, generation, encapsulation */
	uint32_t cipher_alg;
	uint32_t auth_alg;
	uint32_t aead_alg;
	struct zeda2_sec_key cipher_key;
	struct zeda2_sec_key auth_key;
	union {
		struct {
			uint16_t iv_len;
			uint16_t iv_offset;
			uint16_t digest_len;
			uint16_t aad_len;
			uint8_t cipher_first;
		} sym;
		struct {
			uint32_t domain;
			uint8_t bearer;
			uint8_t pkt_dir;
			int8_t hfn_override;
			uint32_t hfn;
			uint32_t hfn_threshold;
			uint8_t sn_size;
		} pdcp;
	};
};
OVX_STATIC_ASSERT(sizeof(struct zeda2_sec_session) == 80, "session size");

struct zeda2_sec_flc_desc {
	uint8_t flc[ZEDA2_SEC_FLC_BYTES];
	uint32_t desc[ZEDA2_SEC_DESC_WORDS];
};

struct zeda2_sec_ctx {
	struct ovx_mempool *fle_pool;
	struct zeda2_sec_flc_desc fd_desc[1]; /* three for HMAC sessions, the third used */
};
OVX_STATIC_ASSERT(sizeof(struct zeda2_sec_ctx) == 328, "one-slot context");
constexpr size_t ZEDA2_SEC_CTX_HMAC_BYTES = sizeof(zeda2_sec_ctx) + 2 * sizeof(zeda2_sec_flc_desc);
constexpr unsigned ZEDA2_SEC_HMAC_SLOT = 2;

/* ---- device (zeda2_sec.cpp) ---- */
int cryptodev_zeda2_sec_probe(struct ovx_zeda2_driver *drv, struct ovx_zeda2_device *zdev);
int cryptodev_zeda2_sec_remove(struct ovx_zeda2_device *zdev);
extern const struct ovx_cryptodev_capabilities *const zeda2_sec_capabilities;

/* ---- sessions (zeda2_sec_session.cpp, zeda2_sec_proto.cpp) ---- */
int zeda2_sec_session_configure(struct ovx_cryptodev *dev, struct ovx_crypto_sym_xform *xform,
				struct ovx_cryptodev_sym_session *sess, struct ovx_mempool *mempool);
void zeda2_sec_session_clear(struct ovx_cryptodev *dev, struct ovx_cryptodev_sym_session *sess);
int zeda2_sec_security_session_create(void *dev, struct ovx_security_session_conf *conf,
				      struct ovx_security_session *sess, struct ovx_mempool *mempool);
int zeda2_sec_security_session_destroy(void *dev, struct ovx_security_session *sess);
const struct ovx_security_capability *zeda2_sec_capabilities_get(void *dev);
/* Key copies: 0, or -ENOMEM after logging `what` (an empty key copies nothing). */
int zeda2_sec_copy_key(struct zeda2_sec_key *k, const uint8_t *data, size_t len, const char *what);
/* Wipes and frees a session's keys and context. */
void zeda2_sec_free_session(struct zeda2_sec_session *ses);
/* A zeroed element of the pool, or null after logging. */
struct zeda2_sec_session *zeda2_sec_take_element(struct ovx_mempool *mempool);
/* A zeroed 64-byte aligned context of `bytes`, its pool copied; null after logging. */
struct zeda2_sec_ctx *zeda2_sec_alloc_ctx(struct ovx_cryptodev *dev, size_t bytes, const char *msg);
/* Writes a slot's flow context: descriptor length and the response context. */
void zeda2_sec_fill_flc(struct ovx_cryptodev *dev, struct zeda2_sec_flc_desc *slot, int len, bool proto);
/* Logs a built descriptor's header and length (its words carry keys). */
void zeda2_sec_log_desc(const char *fn, const uint32_t *desc, int len);

/* ---- frames (zeda2_sec_datapath.cpp) ---- */
uint16_t zeda2_sec_enqueue_burst(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops);
uint16_t zeda2_sec_enqueue_burst_ordered(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops);
uint16_t zeda2_sec_dequeue_burst(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops);
int build_sec_fd(struct ovx_crypto_op *op, struct qbman_fd *fd, uint16_t bpid);
struct ovx_crypto_op *sec_fd_to_mbuf(const struct qbman_fd *fd);
/* The session of an operation for this driver, or null. */
struct zeda2_sec_session *zeda2_sec_session_of(const struct ovx_crypto_op *op);
/* The pool id a frame of this packet carries (ZEDA2_SEC_BPID_MAX + 1 and up: none). */
uint16_t zeda2_sec_pool_id(const struct ovx_mbuf *m);

/* The IO address of [p, p + len) when the runtime's memory holds all of
 * it (a pool or heap object the engine may reach), else OVX_BAD_IOVA. */
uint64_t zeda2_sec_mem_iova(const void *p, size_t len);

/* ---- event queues (zeda2_sec_event.cpp) ---- */
/* The queue pair's receive queue to DPCON `dpcon_id`, by the crypto adapter's
 * binding (its event template 8 bytes in): 0 or the command's result. */
int zeda2_sec_eventq_attach(const struct ovx_cryptodev *dev, int qp_id, uint16_t dpcon_id, const void *binding);
int zeda2_sec_eventq_detach(const struct ovx_cryptodev *dev, int qp_id);
void zeda2_sec_process_parallel_event(struct qbman_swp *swp, const struct qbman_fd *fd, const struct qbman_result *dq,
				      struct zeda2_queue *rxq, struct ovx_event *ev);
void zeda2_sec_process_atomic_event(struct qbman_swp *swp, const struct qbman_fd *fd, const struct qbman_result *dq,
				    struct zeda2_queue *rxq, struct ovx_event *ev);
void zeda2_sec_process_ordered_event(struct qbman_swp *swp, const struct qbman_fd *fd, const struct qbman_result *dq,
				     struct zeda2_queue *rxq, struct ovx_event *ev);
void zeda2_sec_free_eqresp_buf(uint16_t index);

/* What the data path refused or met, over the process. */
struct zeda2_sec_counters {
	uint64_t bad_input;   /* operations refused at enqueue (offsets, lengths, digests) */
	uint64_t non_inline;  /* completed frame lists with the invalid-pool bit, skipped */
	uint64_t bad_length;  /* in-place protocol results that did not fit their packet */
	uint64_t pull_stalls; /* pulls that did not complete within the bound */
};
void zeda2_sec_counters_get(struct zeda2_sec_counters *out);
void zeda2_sec_counters_reset(void);

} // namespace ovx::zeda2_sec

#endif /* ZEDA2_SEC_PRIV_H */
