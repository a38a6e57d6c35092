/*
 * The requests and records of the portal device "/dev/kyr-uszeda" (ioctl
 * type 'u'), in the machine's native layout.
 */
#ifndef ZEDA_IOCTL_H
#define ZEDA_IOCTL_H

#include <stddef.h>
#include <stdint.h>

/* Builds the ioctl request numbers and fixes the layout of the records they carry. A number
   combines a transfer direction, the size of its record and a sequence number, so resizing a
   record also changes its request. The assertions at the end pin sizes, offsets and finished
   numbers, and a drift in any of them stops the build. Several records embed pointers, so the
   asserted sizes hold for 64-bit pointers. */
#define ZEDA_IOCTL_MAGIC 'u'
/* The direction sits from bit 30, the size from bit 16, the magic in bits 8-15 and nr below it.
   Nothing is masked, so nr must stay below 256 and size below 0x4000 or they spill into the next
   field. Example: 3 << 30 | 20 << 16 | 0x75 << 8 | 1 = 0xC0147501. */
#define ZEDA_IOC(dir, nr, size) \
	((unsigned long)(dir) << 30 | (unsigned long)(size) << 16 | (unsigned long)ZEDA_IOCTL_MAGIC << 8 | (nr))
#define ZEDA_IOC_WRITE 1U
#define ZEDA_IOC_READ 2U

enum zeda_id_type {
	zeda_id_fqid = 0,
	zeda_id_bpid = 1,
	zeda_id_qpool = 2,
	zeda_id_cgrid = 3,
};

enum zeda_portal_type {
	zeda_portal_qman = 0,
	zeda_portal_bman = 1,
};

struct zeda_ioctl_id_alloc {
	uint32_t base;      /* out: first id granted */
	uint32_t id_type;
	uint32_t num;       /* in: wanted; out: granted */
	uint32_t align;
	int32_t partial;
};

struct zeda_ioctl_id_range {
	uint32_t id_type;
	uint32_t base;
	uint32_t num;
};

/* A portal's two windows: cache-inhibited first. */
struct zeda_portal_map {
	void *cinh;
	void *cena;
};

struct zeda_ioctl_portal_map {
	uint32_t type;      /* enum zeda_portal_type */
	uint32_t index;     /* in: the portal, or 0xFFFFFFFF for any; out: granted */
	struct zeda_portal_map addr;
	/* Two padding bytes follow, which puts pools at offset 28. */
	uint16_t channel;   /* QMan: the dedicated channel */
	uint32_t pools;     /* QMan: pool channels, static-dequeue bit layout */
};

struct zeda_ioctl_irq_map {
	uint32_t type;
	uint32_t fd;        /* the portal device's descriptor */
	void *portal_cinh;
};

struct zeda_ioctl_raw_portal {
	uint32_t type;
	/* Three padding bytes follow, so cpu starts at 8; sdest at 20 is padded the same way, and
	   index at 24 by four more bytes to align cinh at 32. */
	uint8_t enable_stash;
	uint32_t cpu;
	uint32_t cache;
	uint32_t window;
	uint8_t sdest;
	uint32_t index;
	void *cinh;
	void *cena;
};

/* The caller's record of a raw portal. */
struct zeda_raw_portal {
	/* Without a leading type field the members sit at other offsets than in the ioctl record (cinh
	   at 24, not 32), so the two must be copied field by field. */
	uint8_t enable_stash;
	uint32_t cpu;
	uint32_t cache;
	uint32_t window;
	uint8_t sdest;
	uint32_t index;
	void *cinh;
	void *cena;
};

/* The granted index overwrites this value in the record, so set it again before reusing the record
   for another request. */
#define ZEDA_PORTAL_ANY 0xFFFFFFFFU

#define ZEDA_IOCTL_ID_ALLOC ZEDA_IOC(ZEDA_IOC_READ | ZEDA_IOC_WRITE, 1, sizeof(struct zeda_ioctl_id_alloc))
#define ZEDA_IOCTL_ID_RELEASE ZEDA_IOC(ZEDA_IOC_WRITE, 2, sizeof(struct zeda_ioctl_id_range))
#define ZEDA_IOCTL_PORTAL_MAP ZEDA_IOC(ZEDA_IOC_READ | ZEDA_IOC_WRITE, 7, sizeof(struct zeda_ioctl_portal_map))
#define ZEDA_IOCTL_PORTAL_UNMAP ZEDA_IOC(ZEDA_IOC_WRITE, 8, sizeof(struct zeda_portal_map))
/* The record is 16 bytes like that of the unmap request, so the two numbers differ in nr alone. */
#define ZEDA_IOCTL_PORTAL_IRQ_MAP ZEDA_IOC(ZEDA_IOC_WRITE, 9, sizeof(struct zeda_ioctl_irq_map))
#define ZEDA_IOCTL_ID_RESERVE ZEDA_IOC(ZEDA_IOC_WRITE, 10, sizeof(struct zeda_ioctl_id_range))
#define ZEDA_IOCTL_ALLOC_RAW_PORTAL ZEDA_IOC(ZEDA_IOC_READ | ZEDA_IOC_WRITE, 12, sizeof(struct zeda_ioctl_raw_portal))
#define ZEDA_IOCTL_FREE_RAW_PORTAL ZEDA_IOC(ZEDA_IOC_READ, 13, sizeof(struct zeda_ioctl_raw_portal))

static_assert(sizeof(struct zeda_ioctl_id_alloc) == 20, "id alloc record");
static_assert(sizeof(struct zeda_ioctl_id_range) == 12, "id range record");
static_assert(sizeof(struct zeda_ioctl_portal_map) == 32, "portal map record");
static_assert(offsetof(struct zeda_ioctl_portal_map, addr) == 8, "portal map windows");
static_assert(offsetof(struct zeda_ioctl_portal_map, channel) == 24, "portal map channel");
static_assert(offsetof(struct zeda_ioctl_portal_map, pools) == 28, "portal map pools");
static_assert(sizeof(struct zeda_portal_map) == 16, "portal windows record");
static_assert(sizeof(struct zeda_ioctl_irq_map) == 16, "irq map record");
static_assert(offsetof(struct zeda_ioctl_irq_map, portal_cinh) == 8, "irq map portal");
static_assert(sizeof(struct zeda_ioctl_raw_portal) == 48, "raw portal record");
static_assert(offsetof(struct zeda_ioctl_raw_portal, sdest) == 20, "raw portal sdest");
static_assert(offsetof(struct zeda_ioctl_raw_portal, index) == 24, "raw portal index");
static_assert(offsetof(struct zeda_ioctl_raw_portal, cinh) == 32, "raw portal cinh");
static_assert(offsetof(struct zeda_ioctl_raw_portal, cena) == 40, "raw portal cena");
static_assert(ZEDA_IOCTL_ID_ALLOC == 0xC0147501 && ZEDA_IOCTL_ID_RELEASE == 0x400C7502 &&
		      ZEDA_IOCTL_PORTAL_MAP == 0xC0207507 && ZEDA_IOCTL_PORTAL_UNMAP == 0x40107508 &&
		      ZEDA_IOCTL_PORTAL_IRQ_MAP == 0x40107509 && ZEDA_IOCTL_ID_RESERVE == 0x400C750A &&
		      ZEDA_IOCTL_ALLOC_RAW_PORTAL == 0xC030750C && ZEDA_IOCTL_FREE_RAW_PORTAL == 0x8030750D,
	      "request numbers");

#endif /* ZEDA_IOCTL_H */
