/*
 * The crypto device class: the device table, information and capability
 * records, the control calls and the inline enqueue and dequeue calls.
 *
 *     ovx_cryptodev_configure(id, &(struct ovx_cryptodev_config){socket, nb_qp});
 *     ovx_cryptodev_queue_pair_setup(id, qp, &(struct ovx_cryptodev_qp_conf){n}, socket, sess_pool);
 *     ovx_cryptodev_start(id);
 *     sent = ovx_cryptodev_enqueue_burst(id, qp, ops, n);
 *     got = ovx_cryptodev_dequeue_burst(id, qp, ops, n);
 *
 * A device id is valid when it is below OVX_CRYPTO_MAX_DEVS and its record
 * is attached: ids stay put when an earlier device is released. Control
 * calls return 0 or a negative errno value; an empty driver slot answers
 * -ENOTSUP.
 */
#ifndef OVX_CRYPTODEV_H
#define OVX_CRYPTODEV_H

#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>

#include "ovx_common.h"
#include "ovx_crypto.h"

OVX_EXTERN_C_BEGIN

struct ovx_device;
struct ovx_security_ctx;
struct ovx_cryptodev_ops;

#define OVX_CRYPTO_MAX_DEVS 64
#define OVX_CRYPTODEV_NAME_MAX_LEN 64

/* Feature flags. */
#define OVX_CRYPTODEV_FF_SYMMETRIC_CRYPTO (1ULL << 0)
#define OVX_CRYPTODEV_FF_ASYMMETRIC_CRYPTO (1ULL << 1)
#define OVX_CRYPTODEV_FF_SYM_OPERATION_CHAINING (1ULL << 2)
#define OVX_CRYPTODEV_FF_CPU_SSE (1ULL << 3)
#define OVX_CRYPTODEV_FF_CPU_AVX (1ULL << 4)
#define OVX_CRYPTODEV_FF_CPU_AVX2 (1ULL << 5)
#define OVX_CRYPTODEV_FF_CPU_AESNI (1ULL << 6)
#define OVX_CRYPTODEV_FF_HW_ACCELERATED (1ULL << 7)
#define OVX_CRYPTODEV_FF_CPU_AVX512 (1ULL << 8)
#define OVX_CRYPTODEV_FF_MBUF_SCATTER_GATHER (1ULL << 9)
#define OVX_CRYPTODEV_FF_CPU_NEON (1ULL << 10)
#define OVX_CRYPTODEV_FF_CPU_ARM_CE (1ULL << 11)
#define OVX_CRYPTODEV_FF_SECURITY (1ULL << 12)

/* Capability operation types. */
#define OVX_CRYPTO_OP_TYPE_END 0

/* A size range: every size from min to max, or, with an increment, min,
 * min + increment, ... up to max. */
struct ovx_crypto_param_range {
	uint16_t min;
	uint16_t max;
	uint16_t increment;
};

struct ovx_cryptodev_symmetric_capability {
	uint32_t xform_type;
	union {
		struct {
			uint32_t algo;
			uint16_t block_size;
			struct ovx_crypto_param_range key_size;
			struct ovx_crypto_param_range digest_size;
			struct ovx_crypto_param_range aad_size;
			struct ovx_crypto_param_range iv_size;
		} auth;
		struct {
			uint32_t algo;
			uint16_t block_size;
			struct ovx_crypto_param_range key_size;
			struct ovx_crypto_param_range iv_size;
		} cipher;
		struct {
			uint32_t algo;
			uint16_t block_size;
			struct ovx_crypto_param_range key_size;
			struct ovx_crypto_param_range digest_size;
			struct ovx_crypto_param_range aad_size;
			struct ovx_crypto_param_range iv_size;
		} aead;
	};
};

/* One entry of a driver's constant capability array; the array ends with
 * an entry whose op is OVX_CRYPTO_OP_TYPE_END. */
struct ovx_cryptodev_capabilities {
	uint32_t op;
	struct ovx_cryptodev_symmetric_capability sym;
};

/* The key of ovx_cryptodev_sym_capability_get(). */
struct ovx_cryptodev_sym_capability_idx {
	uint32_t type;
	uint32_t algo;
};

struct ovx_cryptodev_info {
	const char *driver_name;
	uint8_t driver_id;
	struct ovx_device *device;
	uint64_t feature_flags;
	const struct ovx_cryptodev_capabilities *capabilities;
	uint32_t max_nb_queue_pairs;
	struct {
		uint32_t max_nb_sessions;
		uint32_t max_nb_sessions_per_qp; /* 0: no limit */
	} sym;
};

struct ovx_cryptodev_config {
	int32_t socket_id;
	uint16_t nb_queue_pairs;
};

struct ovx_cryptodev_qp_conf {
	uint32_t nb_descriptors;
};

struct ovx_cryptodev_stats {
	uint64_t enqueued_count;
	uint64_t dequeued_count;
	uint64_t enqueue_err_count;
	uint64_t dequeue_err_count;
};

/* Device events. */
#define OVX_CRYPTODEV_EVENT_UNKNOWN 0
#define OVX_CRYPTODEV_EVENT_ERROR 1

typedef void (*ovx_cryptodev_cb_fn)(uint8_t dev_id, uint32_t event, void *cb_arg);

struct ovx_cryptodev_callback;
TAILQ_HEAD(ovx_cryptodev_cb_list, ovx_cryptodev_callback);

typedef uint16_t (*ovx_dequeue_pkt_burst_t)(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops);
typedef uint16_t (*ovx_enqueue_pkt_burst_t)(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops);

/*
 * The per-process device record (table ovx_crypto_devices, 64 entries,
 * cache aligned). The burst functions come first for the inline calls;
 * `data` leads to the shared block.
 */
struct __ovx_cache_aligned ovx_cryptodev {
	ovx_dequeue_pkt_burst_t dequeue_burst;
	ovx_enqueue_pkt_burst_t enqueue_burst;
	struct ovx_cryptodev_data *data;
	const struct ovx_cryptodev_ops *dev_ops;
	uint64_t feature_flags;
	struct ovx_device *device;
	uint8_t driver_id;
	struct ovx_cryptodev_cb_list link_intr_cbs;
	struct ovx_security_ctx *security_ctx; /* with OVX_CRYPTODEV_FF_SECURITY */
	__extension__ uint8_t attached : 1;
};
OVX_STATIC_ASSERT(offsetof(struct ovx_cryptodev, dequeue_burst) == 0, "fast path first");

/*
 * The shared data block of a device, alone in the memory zone
 * "ovx_cryptodev_data_%u" (%u the device index), so that a secondary finds
 * it at the same address.
 *
 *   field              written by                      read by
 *   dev_id, socket_id  class (allocate)                everyone
 *   name               class (allocate)                everyone
 *   dev_started        class (start, stop)             everyone
 *   session_pool       driver                          class (close)
 *   queue_pairs[]      class (array), driver (objects) fast path, driver
 *   nb_queue_pairs     class (configure)               class, driver
 *   dev_private        class allocates, driver fills   driver
 *
 * Only the primary writes it; every pointer in it leads to hugepage memory.
 */
struct __ovx_cache_aligned ovx_cryptodev_data {
	uint8_t dev_id;
	uint8_t socket_id; /* -1 stored as 255 */
	char name[OVX_CRYPTODEV_NAME_MAX_LEN];
	__extension__ uint8_t dev_started : 1;
	struct ovx_mempool *session_pool;
	void **queue_pairs;
	uint16_t nb_queue_pairs;
	void *dev_private;
};

#if defined(__x86_64__) || defined(__aarch64__)
OVX_STATIC_ASSERT(offsetof(struct ovx_cryptodev_data, socket_id) == 1, "cryptodev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_cryptodev_data, name) == 2, "cryptodev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_cryptodev_data, session_pool) == 72, "cryptodev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_cryptodev_data, queue_pairs) == 80, "cryptodev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_cryptodev_data, nb_queue_pairs) == 88, "cryptodev data layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_cryptodev_data, dev_private) == 96, "cryptodev data layout");
OVX_STATIC_ASSERT(sizeof(struct ovx_cryptodev_data) == 128, "cryptodev data size");
OVX_STATIC_ASSERT(sizeof(struct ovx_cryptodev_capabilities) == 40, "capability entry size");
#endif

extern struct ovx_cryptodev ovx_crypto_devices[OVX_CRYPTO_MAX_DEVS];
extern struct ovx_cryptodev *ovx_cryptodevs;

/* ---- queries -------------------------------------------------------- */

uint8_t ovx_cryptodev_count(void);
/* The id of the attached device of that name; -1 when none or for null. */
int ovx_cryptodev_get_dev_id(const char *name);
/* The stored socket (255 for "any"); -1 for an invalid id. */
int ovx_cryptodev_socket_id(uint8_t dev_id);
/* The device name; null for an invalid id. */
const char *ovx_cryptodev_name_get(uint8_t dev_id);
/* The configured queue-pair count; 0 for an invalid id. */
uint16_t ovx_cryptodev_queue_pair_count(uint8_t dev_id);
/* The security context of a device with OVX_CRYPTODEV_FF_SECURITY, else null. */
struct ovx_security_ctx *ovx_cryptodev_get_sec_ctx(uint8_t dev_id);
uint8_t ovx_cryptodev_device_count_by_driver(uint8_t driver_id);
/* Ids of up to `nb_devices` attached devices whose driver name starts with driver_name. */
uint8_t ovx_cryptodev_devices_get(const char *driver_name, uint8_t *devices, uint8_t nb_devices);
void ovx_cryptodev_info_get(uint8_t dev_id, struct ovx_cryptodev_info *dev_info);
/* The name of one feature flag; null for any other value. */
const char *ovx_cryptodev_get_feature_name(uint64_t flag);

/* 0 and the algorithm number in *algo_enum, or -1 when no name matches exactly. */
int ovx_cryptodev_get_cipher_algo_enum(uint32_t *algo_enum, const char *algo_string);
int ovx_cryptodev_get_auth_algo_enum(uint32_t *algo_enum, const char *algo_string);
int ovx_cryptodev_get_aead_algo_enum(uint32_t *algo_enum, const char *algo_string);

/* The device's symmetric capability for that transform type and algorithm, or null. */
const struct ovx_cryptodev_symmetric_capability *
ovx_cryptodev_sym_capability_get(uint8_t dev_id, const struct ovx_cryptodev_sym_capability_idx *idx);
/* 0 when every size lies in its range, else -1. */
int ovx_cryptodev_sym_capability_check_cipher(const struct ovx_cryptodev_symmetric_capability *capability,
					      uint16_t key_size, uint16_t iv_size);
int ovx_cryptodev_sym_capability_check_auth(const struct ovx_cryptodev_symmetric_capability *capability,
					    uint16_t key_size, uint16_t digest_size, uint16_t iv_size);
int ovx_cryptodev_sym_capability_check_aead(const struct ovx_cryptodev_symmetric_capability *capability,
					    uint16_t key_size, uint16_t digest_size, uint16_t aad_size,
					    uint16_t iv_size);

/* ---- control -------------------------------------------------------- */

/* 0; -EINVAL invalid id or queue-pair count; -EBUSY started; -ENOTSUP;
 * -ENOMEM; or the driver's result. */
int ovx_cryptodev_configure(uint8_t dev_id, struct ovx_cryptodev_config *config);
int ovx_cryptodev_queue_pair_setup(uint8_t dev_id, uint16_t queue_pair_id,
				   const struct ovx_cryptodev_qp_conf *qp_conf, int socket_id,
				   struct ovx_mempool *session_pool);
int ovx_cryptodev_queue_pair_start(uint8_t dev_id, uint16_t queue_pair_id);
int ovx_cryptodev_queue_pair_stop(uint8_t dev_id, uint16_t queue_pair_id);
int ovx_cryptodev_start(uint8_t dev_id);
void ovx_cryptodev_stop(uint8_t dev_id);
/* 0; -1 invalid id; -EBUSY started or sessions of its pool in use; -ENOTSUP;
 * or the driver's negative result. */
int ovx_cryptodev_close(uint8_t dev_id);
/* 0; -ENODEV invalid id; -EINVAL null record; -ENOTSUP. */
int ovx_cryptodev_stats_get(uint8_t dev_id, struct ovx_cryptodev_stats *stats);
void ovx_cryptodev_stats_reset(uint8_t dev_id);

/* 0; -EINVAL null function or invalid id; -ENOMEM. */
int ovx_cryptodev_callback_register(uint8_t dev_id, uint32_t event, ovx_cryptodev_cb_fn cb_fn, void *cb_arg);
/* 0; -EINVAL; -EAGAIN when a matching callback is running (it stays). An
 * argument of all ones matches every argument. */
int ovx_cryptodev_callback_unregister(uint8_t dev_id, uint32_t event, ovx_cryptodev_cb_fn cb_fn, void *cb_arg);

/* ---- sessions --------------------------------------------------------- */

/* A zeroed header from the pool, or null. */
struct ovx_cryptodev_sym_session *ovx_cryptodev_sym_session_create(struct ovx_mempool *mempool);
/* Prepares the session for the device's driver (once per driver): 0,
 * -EINVAL, -ENOTSUP or the driver's result. */
int ovx_cryptodev_sym_session_init(uint8_t dev_id, struct ovx_cryptodev_sym_session *sess,
				   struct ovx_crypto_sym_xform *xforms, struct ovx_mempool *mempool);
/* The driver wipes and gives back its private data: 0, -EINVAL, -ENOTSUP. */
int ovx_cryptodev_sym_session_clear(uint8_t dev_id, struct ovx_cryptodev_sym_session *sess);
/* 0; -EINVAL; -EBUSY while prepared for any driver. */
int ovx_cryptodev_sym_session_free(struct ovx_cryptodev_sym_session *sess);
/* Registered drivers times the pointer size. */
unsigned ovx_cryptodev_get_header_session_size(void);
/* The driver's private size, at least the header size; 0 for an invalid id. */
unsigned ovx_cryptodev_get_private_session_size(uint8_t dev_id);
/* 0; -EINVAL invalid id; -1 when the driver refuses. */
int ovx_cryptodev_queue_pair_attach_sym_session(uint8_t dev_id, uint16_t qp_id,
						struct ovx_cryptodev_sym_session *sess);
int ovx_cryptodev_queue_pair_detach_sym_session(uint8_t dev_id, uint16_t qp_id,
						struct ovx_cryptodev_sym_session *sess);

/* ---- drivers ---------------------------------------------------------- */

/* The id of the first driver whose name is a prefix of `name`; -1 when none. */
int ovx_cryptodev_driver_id_get(const char *name);
const char *ovx_cryptodev_driver_name_get(uint8_t driver_id);

/* ---- fast path (no checks: a started device and a set-up queue pair) -- */

static inline uint16_t ovx_cryptodev_dequeue_burst(uint8_t dev_id, uint16_t qp_id, struct ovx_crypto_op **ops,
						   uint16_t nb_ops)
{
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	return dev->dequeue_burst(dev->data->queue_pairs[qp_id], ops, nb_ops);
}

static inline uint16_t ovx_cryptodev_enqueue_burst(uint8_t dev_id, uint16_t qp_id, struct ovx_crypto_op **ops,
						   uint16_t nb_ops)
{
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	return dev->enqueue_burst(dev->data->queue_pairs[qp_id], ops, nb_ops);
}

OVX_EXTERN_C_END

#endif /* OVX_CRYPTODEV_H */
