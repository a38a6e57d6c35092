/*
 * The zeda bus: one network device per frame-manager interface of the
 * device tree ("fm<F>-mac<M>", F the FMan index + 1), four security-engine
 * devices ("zeda-sec0" to "zeda-sec3") when the tree has the engine, and
 * the software portals of every thread that touches the hardware.
 *
 *   sysfs "soc:kyr,zeda" present -> scan: of_init_path(), netcfg_acquire()
 *   probe: each device to the first driver of its type, then "zeda" as
 *          the platform's packet-pool handler
 *   fast paths: if (!OVX_PER_LCORE(zeda_io)) ovx_zeda_portal_init(0);
 *
 * The lists are built on the master thread during start-up and read
 * afterwards without a lock. Portals belong to the thread that made them
 * and are released by its exit.
 */
#ifndef OVX_BUS_ZEDA_H
#define OVX_BUS_ZEDA_H

#include <pthread.h>
#include <stdint.h>
#include <sys/queue.h>

#include "ovx_bus.h"
#include "ovx_dev.h"
#include "ovx_init_prio.h"
#include "ovx_per_lcore.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_eth_dev;
struct ovx_cryptodev;
struct qman_fq;
struct netcfg_table;

enum ovx_zeda_type {
	OVX_ZEDA_ETH = 1,    /* a frame-manager interface */
	OVX_ZEDA_CRYPTO = 2, /* a security-engine device */
};

#define OVX_ZEDA_NAME_LEN 64
#define OVX_ZEDA_SEC_DEVICES 4

struct ovx_zeda_driver;

struct ovx_zeda_device {
	TAILQ_ENTRY(ovx_zeda_device) next;
	struct ovx_device device;          /* its name points at name below */
	union {
		struct ovx_eth_dev *eth_dev;
		struct ovx_cryptodev *crypto_dev;
	};
	struct ovx_zeda_driver *driver;
	struct {
		uint8_t fman_id;               /* FMan index + 1; 0 for the engine */
		uint8_t mac_id;                /* MAC index; 0 for the engine */
		uint16_t dev_id;               /* the netcfg entry; engine s: networks + s */
	} id;
	enum ovx_zeda_type device_type;
	char name[OVX_ZEDA_NAME_LEN];
};

typedef int (*ovx_zeda_probe_t)(struct ovx_zeda_driver *drv, struct ovx_zeda_device *dev);
typedef int (*ovx_zeda_remove_t)(struct ovx_zeda_device *dev);

struct ovx_zeda_driver {
	TAILQ_ENTRY(ovx_zeda_driver) next;
	struct ovx_driver driver;
	struct ovx_zeda_bus *zeda_bus;     /* set by registration */
	enum ovx_zeda_type drv_type;
	ovx_zeda_probe_t probe;
	ovx_zeda_remove_t remove;
};

TAILQ_HEAD(ovx_zeda_device_list, ovx_zeda_device);
TAILQ_HEAD(ovx_zeda_driver_list, ovx_zeda_driver);

struct ovx_zeda_bus {
	struct ovx_bus bus;
	struct ovx_zeda_device_list device_list;
	struct ovx_zeda_driver_list driver_list;
	int device_count;
};

/* One per thread with portals, under zeda_portal_key. */
struct zeda_portal {
	uint32_t bman_idx;
	uint32_t qman_idx;
	uint64_t tid;
};

extern struct ovx_zeda_bus ovx_zeda_bus;
extern struct netcfg_table *zeda_netcfg;
extern pthread_key_t zeda_portal_key;
/* per_lcore_zeda_io: 1 once the calling thread has its portals. */
OVX_DECLARE_PER_LCORE(uint8_t, zeda_io);

/* A null driver stops the program. */
void ovx_zeda_driver_register(struct ovx_zeda_driver *driver);
void ovx_zeda_driver_unregister(struct ovx_zeda_driver *driver);

int ovx_zeda_bus_scan(void);
int ovx_zeda_bus_probe(void);
/* The first device after start (from the head when null) that matches. */
struct ovx_device *ovx_zeda_find_device(const struct ovx_device *start, ovx_dev_cmp_t cmp, const void *data);
/* 0 for "zeda_bus:fm<1-2>-mac<0-15>" or "zeda_bus:zeda-sec<0-3>" (the
 * part after the colon into out when given), else -EINVAL. */
int ovx_zeda_bus_parse(const char *name, void *out);
enum ovx_iova_mode ovx_zeda_get_iommu_class(void);
/* The SoC version of "/sys/devices/soc0/soc_id" ("svr:<hex>"): 0,
 * -EOPNOTSUPP when it cannot be opened, -EINVAL when it does not read. */
int ovx_zeda_read_svr(uint32_t *svr);

/* The calling thread's QMan and BMan portals; arg 1 (or a thread that is
 * no lcore) pins it to the master lcore's CPUs. 0, -1 for an lcore above
 * 15, or the failing step's result. */
int ovx_zeda_portal_init(int arg);
void zeda_portal_finish(void *portal);
/* A private QMan portal serving fq's pool channel, on the calling thread. */
int ovx_zeda_portal_fq_init(int arg, struct qman_fq *fq);
int ovx_zeda_portal_fq_close(struct qman_fq *fq);

#define OVX_PMD_REGISTER_ZEDA(nm, zeda_drv)                   \
	OVX_INIT(zedainitfn_##nm)                             \
	{                                                     \
		(zeda_drv).driver.name = OVX_STR(nm);         \
		ovx_zeda_driver_register(&(zeda_drv));        \
	}

#ifdef __cplusplus
}
#endif

#endif /* OVX_BUS_ZEDA_H */
