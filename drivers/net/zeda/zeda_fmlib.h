/*
 * The frame-manager library: the kernel's frame-manager driver reached
 * through its character devices, requests of type 0xE1.
 *
 *   "/dev/fm0"            FM_Open: the API version, once per process
 *   "/dev/fm0-pcd"        FM_PCD_Open: enable, network environments and
 *                         KeyGen schemes (the kernel writes their ids back)
 *   "/dev/fm0-port-rxN"   FM_PORT_Open (also -txN, -ohN): enable, disable,
 *                         the port's classification set-up
 *
 * Kernel objects are known here by the 64-bit id the kernel returned; the
 * library wraps each in an fm_handle and, before a request, sends the ids
 * in place of the handles the caller's records hold (on a copy: the
 * caller's records keep their handles). Records are little-endian, zero
 * where not set, at the offsets pinned below.
 *
 * Not thread-safe: the configuring thread only.
 */
#ifndef ZEDA_FMLIB_H
#define ZEDA_FMLIB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What every failed request returns. */
#define FM_LIB_ERROR 0x10013

/* The requests (type 0xE1). */
#define FM_IOC_GET_API_VERSION 0x8004E107UL
#define FM_PCD_IOC_ENABLE 0xE115UL
#define FM_PCD_IOC_DISABLE 0xE116UL
#define FM_PCD_IOC_NET_ENV_SET 0xC3D0E128UL
#define FM_PCD_IOC_NET_ENV_DELETE 0x4008E129UL
#define FM_PCD_IOC_KG_SCHEME_SET 0xC558E12CUL
#define FM_PCD_IOC_KG_SCHEME_DELETE 0x4008E12DUL
#define FM_PORT_IOC_DISABLE 0xE147UL
#define FM_PORT_IOC_ENABLE 0xE148UL
#define FM_PORT_IOC_SET_PCD 0x4040E15AUL
#define FM_PORT_IOC_DELETE_PCD 0xE15BUL

/* The API version this library speaks: 21.1.0. */
#define FM_API_MAJOR 21
#define FM_API_MINOR 1
#define FM_API_RESPIN 0

enum fm_port_type { FM_PORT_OH = 0, FM_PORT_RX_1G = 1, FM_PORT_RX_10G = 2, FM_PORT_TX_1G = 3, FM_PORT_TX_10G = 4 };
enum fm_handle_kind { FM_H_FM, FM_H_PCD, FM_H_PORT, FM_H_OBJ };

struct fm_port_desc {
	uint32_t port_type;
	uint8_t port_id;
};

/* One handle for the four uses: a frame manager, its classification
 * object (owners: environments and schemes made through it and not yet
 * deleted), a port, a kernel object (its owning classification handle). */
struct fm_handle {
	uint64_t id;
	int fd;
	uint32_t owners;
	enum fm_handle_kind kind;
	struct fm_handle *pcd;
	struct fm_port_desc *port;
};

struct fm_api_version {
	uint8_t major, minor, respin, rsv;
};

struct fm_pcd_open_params {
	uint8_t flag0;
	uint8_t rsv1;
	uint8_t flag2;
	uint8_t rsv3[5];
	struct fm_handle *fm; /* 8 */
};

struct fm_port_open_params {
	uint8_t rsv0[8];
	struct fm_handle *fm; /* 8 */
	uint32_t port_type;   /* 16 */
	uint8_t port_id;      /* 20 */
	uint8_t rsv21[99];
};

#define FM_NETENV_MAX_UNITS 30
struct fm_dist_unit {
	uint32_t hdr;
	uint8_t rsv[28];
};
struct fm_netenv_params {
	uint8_t num_units;
	uint8_t rsv1[3];
	struct fm_dist_unit units[FM_NETENV_MAX_UNITS]; /* 4 + 32 x i */
	uint8_t rsv964[4];
	uint64_t id; /* 968, written by the kernel */
};

#define FM_KG_MAX_EXTRACTS 41
struct fm_kg_extract {
	uint32_t type;  /* 0: by header */
	uint32_t hdr;   /* 4 */
	uint32_t rsv8;
	uint32_t rsv12; /* 0 */
	uint32_t kind;  /* 16: 2, a full field */
	uint16_t field; /* 20 */
	uint16_t rsv22;
};
struct fm_kg_scheme_params {
	uint8_t modify;
	uint8_t rsv1[7];
	union {
		uint8_t relative_id;
		struct fm_handle *handle;
	} id_or_handle; /* 8 */
	uint8_t rsv16;  /* 16 */
	uint8_t rsv17[7];
	struct fm_handle *netenv; /* 24 */
	uint8_t num_units;        /* 32 */
	uint8_t rsv33[31];
	uint8_t use_hash; /* 64 */
	uint8_t rsv65[11];
	uint8_t num_extracts; /* 76 */
	uint8_t rsv77[3];
	struct fm_kg_extract extracts[FM_KG_MAX_EXTRACTS]; /* 80 + 24 x e */
	uint8_t rsv1064[4];
	uint32_t num_fqs; /* 1068 */
	uint8_t rsv1072[8];
	uint32_t base_fqid; /* 1080 */
	uint8_t rsv1084[236];
	uint32_t next_engine; /* 1320 */
	uint8_t rsv1324[4];
	struct fm_handle *next_obj; /* 1328 */
	uint8_t rsv1336[16];
	uint8_t b1352; /* 1352 */
	uint8_t rsv1353[3];
	uint32_t w1356; /* 1356 */
	uint64_t id;    /* 1360, written by the kernel */
};

#define FM_PCD_PRS_SIZE 276
#define FM_KG_MAX_SCHEMES 32
struct fm_port_pcd_kg {
	uint8_t num_schemes;
	uint8_t rsv1[7];
	struct fm_handle *schemes[FM_KG_MAX_SCHEMES]; /* 8 */
	uint8_t direct;                               /* 264 */
	uint8_t rsv265[7];
	struct fm_handle *direct_scheme; /* 272 */
};
struct fm_port_pcd_params {
	uint32_t support;         /* 4: parser and KeyGen */
	uint8_t rsv4[4];
	struct fm_handle *netenv; /* 8 */
	void *prs;                /* 16: the 276-byte parser record */
	void *cc;                 /* 24: first word a tree handle */
	struct fm_port_pcd_kg *kg; /* 32 */
	void *plcr;               /* 40: first word a profile handle */
	struct fm_handle *h48;
	struct fm_handle *h56;
};

#define FM_NEXT_ENGINE_DONE 1
#define FM_NEXT_ENGINE_CC 3

struct fm_handle *FM_Open(uint8_t id);
void FM_Close(struct fm_handle *h);
uint32_t FM_GetApiVersion(struct fm_handle *h, struct fm_api_version *v);
struct fm_handle *FM_PCD_Open(struct fm_pcd_open_params *p);
void FM_PCD_Close(struct fm_handle *h);
uint32_t FM_PCD_Enable(struct fm_handle *h);
uint32_t FM_PCD_Disable(struct fm_handle *h);
struct fm_handle *FM_PCD_NetEnvCharacteristicsSet(struct fm_handle *pcd, struct fm_netenv_params *p);
uint32_t FM_PCD_NetEnvCharacteristicsDelete(struct fm_handle *h);
struct fm_handle *FM_PCD_KgSchemeSet(struct fm_handle *pcd, struct fm_kg_scheme_params *p);
uint32_t FM_PCD_KgSchemeDelete(struct fm_handle *h);
struct fm_handle *FM_PORT_Open(struct fm_port_open_params *p);
void FM_PORT_Close(struct fm_handle *h);
uint32_t FM_PORT_Disable(struct fm_handle *h);
uint32_t FM_PORT_Enable(struct fm_handle *h);
uint32_t FM_PORT_SetPCD(struct fm_handle *h, struct fm_port_pcd_params *p);
uint32_t FM_PORT_DeletePCD(struct fm_handle *h);
/* A handle for a kernel object known by id (owner count + 1), or null. */
struct fm_handle *CreateDevice(struct fm_handle *pcd, uint64_t id);
uint64_t GetDeviceId(const struct fm_handle *h);

/* Whether this process asked the API version yet (for tests). */
int zeda_fmlib_version_asked(void);

#ifdef __cplusplus
}

static_assert(sizeof(fm_pcd_open_params) == 16 && offsetof(fm_pcd_open_params, fm) == 8);
static_assert(sizeof(fm_port_open_params) == 120 && offsetof(fm_port_open_params, port_type) == 16 &&
	      offsetof(fm_port_open_params, port_id) == 20);
static_assert(sizeof(fm_netenv_params) == 976 && offsetof(fm_netenv_params, units) == 4 &&
	      offsetof(fm_netenv_params, id) == 968);
static_assert(sizeof(fm_kg_extract) == 24 && offsetof(fm_kg_extract, hdr) == 4 && offsetof(fm_kg_extract, kind) == 16 &&
	      offsetof(fm_kg_extract, field) == 20);
static_assert(sizeof(fm_kg_scheme_params) == 1368 && offsetof(fm_kg_scheme_params, id_or_handle) == 8 &&
	      offsetof(fm_kg_scheme_params, netenv) == 24 && offsetof(fm_kg_scheme_params, num_units) == 32 &&
	      offsetof(fm_kg_scheme_params, use_hash) == 64 && offsetof(fm_kg_scheme_params, num_extracts) == 76 &&
	      offsetof(fm_kg_scheme_params, extracts) == 80 && offsetof(fm_kg_scheme_params, num_fqs) == 1068 &&
	      offsetof(fm_kg_scheme_params, base_fqid) == 1080 && offsetof(fm_kg_scheme_params, next_engine) == 1320 &&
	      offsetof(fm_kg_scheme_params, next_obj) == 1328 && offsetof(fm_kg_scheme_params, b1352) == 1352 &&
	      offsetof(fm_kg_scheme_params, w1356) == 1356 && offsetof(fm_kg_scheme_params, id) == 1360);
static_assert(sizeof(fm_port_pcd_kg) == 280 && offsetof(fm_port_pcd_kg, schemes) == 8 &&
	      offsetof(fm_port_pcd_kg, direct) == 264 && offsetof(fm_port_pcd_kg, direct_scheme) == 272);
static_assert(sizeof(fm_port_pcd_params) == 64 && offsetof(fm_port_pcd_params, netenv) == 8 &&
	      offsetof(fm_port_pcd_params, prs) == 16 && offsetof(fm_port_pcd_params, kg) == 32 &&
	      offsetof(fm_port_pcd_params, plcr) == 40 && offsetof(fm_port_pcd_params, h48) == 48);
#endif

#endif /* ZEDA_FMLIB_H */
