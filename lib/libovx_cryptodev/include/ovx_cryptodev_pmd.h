/*
 * The driver side of the crypto device class: the 17-slot operation table,
 * driver registration, device allocation and the helpers of virtual crypto
 * devices.
 *
 * A virtual crypto driver:
 *
 *     static struct ovx_vdev_driver my_vdrv = {...};
 *     static struct ovx_cryptodev_driver my_crypto_drv;
 *     static uint8_t my_driver_id;
 *     OVX_PMD_REGISTER_VDEV(crypto_my, my_vdrv)
 *     OVX_PMD_REGISTER_CRYPTO_DRIVER(my_crypto_drv, my_vdrv.driver, my_driver_id);
 *
 * and in its probe:
 *
 *     struct ovx_cryptodev_pmd_init_params p = {"", sizeof(priv), socket, 8, 2048};
 *     ovx_cryptodev_pmd_parse_input_args(&p, ovx_vdev_device_args(vdev));
 *     dev = ovx_cryptodev_pmd_create(name, &vdev->device, &p);
 *     dev->driver_id = my_driver_id; dev->dev_ops = &my_ops; burst functions...
 *
 * Key material: session_configure copies keys into private data taken from
 * a pool that lives in shared hugepage memory; session_clear must wipe that
 * private data before it goes back to its pool, and no driver logs keys.
 */
#ifndef OVX_CRYPTODEV_PMD_H
#define OVX_CRYPTODEV_PMD_H

#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>

#include "ovx_common.h"
#include "ovx_cryptodev.h"
#include "ovx_dev.h"
#include "ovx_log.h"

OVX_EXTERN_C_BEGIN

struct ovx_mempool;

/* A driver's error line: "CRYPTODEV: [<driver>] <function>() line <n>: ...". */
#define OVX_CRYPTODEV_PMD_LOG_ERR(drv, fmt, ...)                                                       \
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_CRYPTODEV, "CRYPTODEV: [%s] %s() line %u: " fmt, (drv), __func__, \
		unsigned(__LINE__) __VA_OPT__(, ) __VA_ARGS__)

typedef int (*cryptodev_configure_t)(struct ovx_cryptodev *dev, struct ovx_cryptodev_config *config);
typedef int (*cryptodev_start_t)(struct ovx_cryptodev *dev);
typedef void (*cryptodev_stop_t)(struct ovx_cryptodev *dev);
typedef int (*cryptodev_close_t)(struct ovx_cryptodev *dev);
typedef void (*cryptodev_info_get_t)(struct ovx_cryptodev *dev, struct ovx_cryptodev_info *dev_info);
typedef void (*cryptodev_stats_get_t)(struct ovx_cryptodev *dev, struct ovx_cryptodev_stats *stats);
typedef void (*cryptodev_stats_reset_t)(struct ovx_cryptodev *dev);
typedef int (*cryptodev_queue_pair_setup_t)(struct ovx_cryptodev *dev, uint16_t qp_id,
					    const struct ovx_cryptodev_qp_conf *qp_conf, int socket_id,
					    struct ovx_mempool *session_pool);
typedef int (*cryptodev_queue_pair_release_t)(struct ovx_cryptodev *dev, uint16_t qp_id);
typedef int (*cryptodev_queue_pair_start_t)(struct ovx_cryptodev *dev, uint16_t qp_id);
typedef int (*cryptodev_queue_pair_stop_t)(struct ovx_cryptodev *dev, uint16_t qp_id);
typedef uint32_t (*cryptodev_queue_pair_count_t)(struct ovx_cryptodev *dev);
typedef unsigned (*cryptodev_sym_get_session_private_size_t)(struct ovx_cryptodev *dev);
typedef int (*cryptodev_sym_configure_session_t)(struct ovx_cryptodev *dev, struct ovx_crypto_sym_xform *xform,
						 struct ovx_cryptodev_sym_session *session,
						 struct ovx_mempool *mp);
typedef void (*cryptodev_sym_free_session_t)(struct ovx_cryptodev *dev, struct ovx_cryptodev_sym_session *sess);
typedef int (*cryptodev_sym_queue_pair_attach_session_t)(struct ovx_cryptodev *dev, uint16_t qp_id,
							  void *session_private);
typedef int (*cryptodev_sym_queue_pair_detach_session_t)(struct ovx_cryptodev *dev, uint16_t qp_id,
							  void *session_private);

/* The driver's constant table; the class answers -ENOTSUP for an empty slot. */
struct ovx_cryptodev_ops {
	cryptodev_configure_t dev_configure;
	cryptodev_start_t dev_start;
	cryptodev_stop_t dev_stop;
	cryptodev_close_t dev_close;
	cryptodev_info_get_t dev_infos_get;
	cryptodev_stats_get_t stats_get;
	cryptodev_stats_reset_t stats_reset;
	cryptodev_queue_pair_setup_t queue_pair_setup;
	cryptodev_queue_pair_release_t queue_pair_release;
	cryptodev_queue_pair_start_t queue_pair_start;
	cryptodev_queue_pair_stop_t queue_pair_stop;
	cryptodev_queue_pair_count_t queue_pair_count;
	cryptodev_sym_get_session_private_size_t session_get_size;
	cryptodev_sym_configure_session_t session_configure;
	cryptodev_sym_free_session_t session_clear;
	cryptodev_sym_queue_pair_attach_session_t qp_attach_sess;
	cryptodev_sym_queue_pair_detach_session_t qp_detach_sess;
};
OVX_STATIC_ASSERT(sizeof(struct ovx_cryptodev_ops) == 17 * sizeof(void *), "17 operation slots");
OVX_STATIC_ASSERT(offsetof(struct ovx_cryptodev_ops, queue_pair_setup) == 7 * sizeof(void *), "slot 7");
OVX_STATIC_ASSERT(offsetof(struct ovx_cryptodev_ops, session_configure) == 13 * sizeof(void *), "slot 13");
OVX_STATIC_ASSERT(offsetof(struct ovx_cryptodev_ops, qp_detach_sess) == 16 * sizeof(void *), "slot 16");

/* One registered device-event callback. */
struct ovx_cryptodev_callback {
	TAILQ_ENTRY(ovx_cryptodev_callback) next;
	ovx_cryptodev_cb_fn cb_fn;
	void *cb_arg;
	uint32_t event;
	uint32_t active; /* set while the function runs */
};

/* One crypto driver, on the driver list in registration order. */
struct ovx_cryptodev_driver {
	TAILQ_ENTRY(ovx_cryptodev_driver) next;
	const struct ovx_driver *driver;
	uint8_t id;
};

struct ovx_cryptodev_global {
	struct ovx_cryptodev *devs;
	uint8_t nb_devs;
	uint8_t max_devs;
};
extern struct ovx_cryptodev_global *ovx_cryptodev_globals;

/* Initialisation parameters of a virtual crypto device. */
#define OVX_CRYPTODEV_PMD_NAME_ARG "name"
#define OVX_CRYPTODEV_PMD_MAX_NB_QP_ARG "max_nb_queue_pairs"
#define OVX_CRYPTODEV_PMD_MAX_NB_SESS_ARG "max_nb_sessions"
#define OVX_CRYPTODEV_PMD_SOCKET_ID_ARG "socket_id"

struct ovx_cryptodev_pmd_init_params {
	char name[OVX_CRYPTODEV_NAME_MAX_LEN]; /* empty: the driver's name stands */
	size_t private_data_size;
	int socket_id;
	unsigned int max_nb_queue_pairs;
	unsigned int max_nb_sessions;
};

/*
 * Binds the crypto driver record to its generic driver, appends it and
 * returns its id (0, 1, ... in registration order). Constructors only.
 */
uint8_t ovx_cryptodev_allocate_driver(struct ovx_cryptodev_driver *crypto_drv, const struct ovx_driver *drv);

#define OVX_PMD_REGISTER_CRYPTO_DRIVER(crypto_drv, drv, driver_id)      \
	OVX_INIT(init_##driver_id)                                      \
	{                                                               \
		(driver_id) = ovx_cryptodev_allocate_driver(&(crypto_drv), &(drv)); \
	}

/* The same at a fixed priority (OVX_CRYPTO_DRIVER_PRIO_*, ovx_init_prio.h):
 * the framework's own drivers, whose ids must not follow the link order. */
#define OVX_PMD_REGISTER_CRYPTO_DRIVER_PRIO(crypto_drv, drv, driver_id, prio) \
	OVX_INIT_PRIO(init_##driver_id, prio)                                 \
	{                                                                     \
		(driver_id) = ovx_cryptodev_allocate_driver(&(crypto_drv), &(drv)); \
	}

/* The record, no check. */
struct ovx_cryptodev *ovx_cryptodev_pmd_get_dev(uint8_t dev_id);
/* The attached device of that name, or null. */
struct ovx_cryptodev *ovx_cryptodev_pmd_get_named_dev(const char *name);
/* 1 when the id names an attached device. */
unsigned int ovx_cryptodev_pmd_is_valid_dev(uint8_t dev_id);

/*
 * Takes the lowest free record and binds it to its data block (primary:
 * the zone of that index is reserved, or reused zeroed when a released
 * device left it; secondary: looked up). Null for a name in use, a full
 * table or no zone.
 */
struct ovx_cryptodev *ovx_cryptodev_pmd_allocate(const char *name, int socket_id);
/* Closes the device as ovx_cryptodev_close() does (its refusal is returned
 * and the device stays) and detaches the record; the zone stays. 0, -EINVAL. */
int ovx_cryptodev_pmd_release_device(struct ovx_cryptodev *cryptodev);

/* Runs the callbacks registered for `event`. */
void ovx_cryptodev_pmd_callback_process(struct ovx_cryptodev *dev, uint32_t event);

/* 0; -EINVAL for a null record, an argument string that does not parse, a
 * bad number or a name of 64 characters or more. Null args: defaults stand. */
int ovx_cryptodev_pmd_parse_input_args(struct ovx_cryptodev_pmd_init_params *params, const char *args);
/* A device with zeroed private data, or null. */
struct ovx_cryptodev *ovx_cryptodev_pmd_create(const char *name, struct ovx_device *device,
					       struct ovx_cryptodev_pmd_init_params *params);
/* Releases the device and frees its private data: 0 or the release's refusal. */
int ovx_cryptodev_pmd_destroy(struct ovx_cryptodev *cryptodev);
/* "<prefix>_<n>" with the lowest n no attached device carries: 0, -EINVAL, -1 when all 64 are taken. */
int ovx_cryptodev_pmd_create_dev_name(char *name, const char *dev_name_prefix);

OVX_EXTERN_C_END

#endif /* OVX_CRYPTODEV_PMD_H */
