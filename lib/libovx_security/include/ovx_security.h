/*
 * The security interface: protocol-offload sessions (IPsec, PDCP) on a
 * device that runs a whole protocol or runs its crypto inline. A device
 * that offers it owns an ovx_security_ctx (a crypto device keeps it in its
 * record with OVX_CRYPTODEV_FF_SECURITY); this interface is a thin front
 * end over the driver's six operations and counts the live sessions.
 *
 *     struct ovx_security_session *s = ovx_security_session_create(ctx, &conf, pool);
 *     ...
 *     ovx_security_session_destroy(ctx, s);
 *
 * The session objects come from, and go back to, the caller's pool. No
 * locks: one thread at a time creates and destroys the sessions of a context.
 */
#ifndef OVX_SECURITY_H
#define OVX_SECURITY_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"
#include "ovx_crypto.h"
#include "ovx_cryptodev.h"

OVX_EXTERN_C_BEGIN

struct ovx_mbuf;
struct ovx_mempool;

/* Actions. */
#define OVX_SECURITY_ACTION_TYPE_NONE 0
#define OVX_SECURITY_ACTION_TYPE_INLINE_CRYPTO 1
#define OVX_SECURITY_ACTION_TYPE_INLINE_PROTOCOL 2
#define OVX_SECURITY_ACTION_TYPE_LOOKASIDE_PROTOCOL 3

/* Protocols. */
#define OVX_SECURITY_PROTOCOL_IPSEC 1
#define OVX_SECURITY_PROTOCOL_MACSEC 2
#define OVX_SECURITY_PROTOCOL_PDCP 3

#define OVX_SECURITY_IPSEC_SA_PROTO_AH 1
#define OVX_SECURITY_IPSEC_SA_PROTO_ESP 2
#define OVX_SECURITY_IPSEC_SA_MODE_TRANSPORT 1
#define OVX_SECURITY_IPSEC_SA_MODE_TUNNEL 2
#define OVX_SECURITY_IPSEC_SA_DIR_EGRESS 0
#define OVX_SECURITY_IPSEC_SA_DIR_INGRESS 1

#define OVX_SECURITY_PDCP_MODE_CONTROL 0
#define OVX_SECURITY_PDCP_MODE_DATA 1

/* set_pkt_metadata must be called for every packet before it is sent. */
#define OVX_SECURITY_TX_OLOAD_NEED_MDATA 0x1ULL

/* IPsec parameters of a session (the drivers read the fields they need). */
struct ovx_security_ipsec_xform {
	uint32_t spi;
	uint32_t salt;
	uint32_t options;
	uint32_t direction;
	uint32_t proto;
	uint32_t mode;
	/* the IPv4 tunnel of a tunnel-mode SA */
	struct {
		uint32_t src_ip; /* network order, as on the wire */
		uint32_t dst_ip;
		uint8_t dscp;
		uint8_t ttl;
	} tunnel;
};

/* PDCP parameters of a session. */
struct ovx_security_pdcp_xform {
	int8_t bearer;
	uint8_t en_ordering;
	uint8_t remove_duplicates;
	uint32_t domain;
	uint32_t pkt_dir;
	uint32_t sn_size;
	uint32_t hfn;
	uint32_t hfn_threshold;
};

struct ovx_security_session_conf {
	uint32_t action_type;
	uint32_t protocol;
	union {
		struct ovx_security_ipsec_xform ipsec;
		struct ovx_security_pdcp_xform pdcp;
	};
	struct ovx_crypto_sym_xform *crypto_xform; /* algorithms and keys */
	void *userdata;
};

/* One pool element: the driver's private session data. */
struct ovx_security_session {
	void *sess_private_data;
};

struct ovx_security_stats {
	uint64_t ipackets;
	uint64_t opackets;
	uint64_t ibytes;
	uint64_t obytes;
	uint64_t ierrors;
	uint64_t oerrors;
};

/* One entry of a driver's constant capability array; the array ends with
 * an entry whose action is OVX_SECURITY_ACTION_TYPE_NONE. */
struct ovx_security_capability {
	uint32_t action;
	uint32_t protocol;
	union {
		struct {
			uint32_t proto;
			uint32_t mode;
			uint32_t direction;
			uint32_t options;
		} ipsec;
		struct {
			uint32_t domain;
			uint32_t capa_flags;
		} pdcp;
	};
	const struct ovx_cryptodev_capabilities *crypto_capabilities;
	uint64_t ol_flags;
};

/* The key of ovx_security_capability_get(). */
struct ovx_security_capability_idx {
	uint32_t action;
	uint32_t protocol;
	union {
		struct {
			uint32_t proto;
			uint32_t mode;
			uint32_t direction;
		} ipsec;
		struct {
			uint32_t domain;
		} pdcp;
	};
};

typedef int (*security_session_create_t)(void *device, struct ovx_security_session_conf *conf,
					 struct ovx_security_session *sess, struct ovx_mempool *mp);
typedef int (*security_session_update_t)(void *device, struct ovx_security_session *sess,
					 struct ovx_security_session_conf *conf);
typedef int (*security_session_stats_get_t)(void *device, struct ovx_security_session *sess,
					    struct ovx_security_stats *stats);
typedef int (*security_session_destroy_t)(void *device, struct ovx_security_session *sess);
typedef int (*security_set_pkt_metadata_t)(void *device, struct ovx_security_session *sess,
					   struct ovx_mbuf *m, void *params);
typedef const struct ovx_security_capability *(*security_capabilities_get_t)(void *device);

/* The driver's table; an empty slot answers -ENOTSUP (or null). Drivers
 * that keep keys in their private session data wipe it in session_destroy. */
struct ovx_security_ops {
	security_session_create_t session_create;
	security_session_update_t session_update;
	security_session_stats_get_t session_stats_get;
	security_session_destroy_t session_destroy;
	security_set_pkt_metadata_t set_pkt_metadata;
	security_capabilities_get_t capabilities_get;
};
OVX_STATIC_ASSERT(sizeof(struct ovx_security_ops) == 6 * sizeof(void *), "six operation slots");

/* One per device that offers security, owned by its driver. */
struct ovx_security_ctx {
	void *device; /* passed to every operation */
	const struct ovx_security_ops *ops;
	uint16_t sess_cnt;
};

/* A session from `mp` set up by the driver, or null (no configuration, no
 * slot, an empty pool or the driver's refusal, which leaves the pool full). */
struct ovx_security_session *ovx_security_session_create(struct ovx_security_ctx *instance,
							 struct ovx_security_session_conf *conf,
							 struct ovx_mempool *mp);
/* The driver's result; -ENOTSUP without the slot, -EINVAL for a null argument. */
int ovx_security_session_update(struct ovx_security_ctx *instance, struct ovx_security_session *sess,
				struct ovx_security_session_conf *conf);
int ovx_security_session_stats_get(struct ovx_security_ctx *instance, struct ovx_security_session *sess,
				   struct ovx_security_stats *stats);
/* 0: the object is back in its pool and the count lowered; the driver's
 * refusal leaves both (the object stays with the caller); -ENOTSUP, -EINVAL. */
int ovx_security_session_destroy(struct ovx_security_ctx *instance, struct ovx_security_session *sess);
int ovx_security_set_pkt_metadata(struct ovx_security_ctx *instance, struct ovx_security_session *sess,
				  struct ovx_mbuf *mb, void *params);
/* The driver's array, or null. */
const struct ovx_security_capability *ovx_security_capabilities_get(struct ovx_security_ctx *instance);
/* The first entry matching the key (action, protocol, and the IPsec proto,
 * mode and direction or the PDCP domain), or null. */
const struct ovx_security_capability *ovx_security_capability_get(struct ovx_security_ctx *instance,
								  struct ovx_security_capability_idx *idx);

OVX_EXTERN_C_END

#endif /* OVX_SECURITY_H */
