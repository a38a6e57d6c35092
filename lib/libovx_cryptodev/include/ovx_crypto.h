/*
 * Crypto operations, symmetric transforms and sessions: what an
 * application hands a crypto device and gets back.
 *
 * An operation is one element of an operation pool
 * (ovx_crypto_op_pool_create()): a 24-byte header, the 64-byte symmetric
 * part and the pool's private area (IVs, AAD), addressed by byte offset
 * from the start of the operation:
 *
 *   0  type, status, sess_type, 5 reserved
 *   8  mempool        the pool the element came from
 *   16 phys_addr      IO address of the element
 *   24 sym[0]         struct ovx_crypto_sym_op
 *   88 private area   pool's priv_size bytes
 *
 * A session header (ovx_cryptodev_sym_session) holds one private-data
 * pointer per registered crypto driver, indexed by driver id; a driver's
 * session_configure stores its key schedule there and its session_clear
 * wipes it before the object goes back to its pool.
 */
#ifndef OVX_CRYPTO_H
#define OVX_CRYPTO_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"
#include "ovx_memory.h"

OVX_EXTERN_C_BEGIN

struct ovx_mbuf;
struct ovx_mempool;
struct ovx_security_session;

/* Operation types. */
#define OVX_CRYPTO_OP_TYPE_UNDEFINED 0
#define OVX_CRYPTO_OP_TYPE_SYMMETRIC 1

/* Operation status: NOT_PROCESSED is what every element leaves its pool with. */
#define OVX_CRYPTO_OP_STATUS_SUCCESS 0
#define OVX_CRYPTO_OP_STATUS_NOT_PROCESSED 1
#define OVX_CRYPTO_OP_STATUS_AUTH_FAILED 2
#define OVX_CRYPTO_OP_STATUS_INVALID_SESSION 3
#define OVX_CRYPTO_OP_STATUS_INVALID_ARGS 4
#define OVX_CRYPTO_OP_STATUS_ERROR 5

/* What the symmetric operation's session pointer points at. */
#define OVX_CRYPTO_OP_WITH_SESSION 0
#define OVX_CRYPTO_OP_SESSIONLESS 1
#define OVX_CRYPTO_OP_SECURITY_SESSION 2

/* Transform types. */
#define OVX_CRYPTO_SYM_XFORM_NOT_SPECIFIED 0
#define OVX_CRYPTO_SYM_XFORM_AUTH 1
#define OVX_CRYPTO_SYM_XFORM_CIPHER 2
#define OVX_CRYPTO_SYM_XFORM_AEAD 3

/* Cipher algorithms (ovx_crypto_cipher_algorithm_strings). */
#define OVX_CRYPTO_CIPHER_NULL 1
#define OVX_CRYPTO_CIPHER_3DES_CBC 2
#define OVX_CRYPTO_CIPHER_3DES_CTR 3
#define OVX_CRYPTO_CIPHER_3DES_ECB 4
#define OVX_CRYPTO_CIPHER_AES_CBC 5
#define OVX_CRYPTO_CIPHER_AES_CTR 6
#define OVX_CRYPTO_CIPHER_AES_ECB 7
#define OVX_CRYPTO_CIPHER_AES_F8 8
#define OVX_CRYPTO_CIPHER_AES_XTS 9
#define OVX_CRYPTO_CIPHER_ARC4 10
#define OVX_CRYPTO_CIPHER_KASUMI_F8 11
#define OVX_CRYPTO_CIPHER_SNOW3G_UEA2 12
#define OVX_CRYPTO_CIPHER_ZUC_EEA3 13
#define OVX_CRYPTO_CIPHER_DES_CBC 14
#define OVX_CRYPTO_CIPHER_AES_DOCSISBPI 15
#define OVX_CRYPTO_CIPHER_DES_DOCSISBPI 16
#define OVX_CRYPTO_CIPHER_LIST_END 17

/* Authentication algorithms (ovx_crypto_auth_algorithm_strings). */
#define OVX_CRYPTO_AUTH_NULL 1
#define OVX_CRYPTO_AUTH_AES_CBC_MAC 2
#define OVX_CRYPTO_AUTH_AES_CMAC 3
#define OVX_CRYPTO_AUTH_AES_GMAC 4
#define OVX_CRYPTO_AUTH_AES_XCBC_MAC 5
#define OVX_CRYPTO_AUTH_KASUMI_F9 6
#define OVX_CRYPTO_AUTH_MD5 7
#define OVX_CRYPTO_AUTH_MD5_HMAC 8
#define OVX_CRYPTO_AUTH_SHA1 9
#define OVX_CRYPTO_AUTH_SHA1_HMAC 10
#define OVX_CRYPTO_AUTH_SHA224 11
#define OVX_CRYPTO_AUTH_SHA224_HMAC 12
#define OVX_CRYPTO_AUTH_SHA256 13
#define OVX_CRYPTO_AUTH_SHA256_HMAC 14
#define OVX_CRYPTO_AUTH_SHA384 15
#define OVX_CRYPTO_AUTH_SHA384_HMAC 16
#define OVX_CRYPTO_AUTH_SHA512 17
#define OVX_CRYPTO_AUTH_SHA512_HMAC 18
#define OVX_CRYPTO_AUTH_SNOW3G_UIA2 19
#define OVX_CRYPTO_AUTH_ZUC_EIA3 20
#define OVX_CRYPTO_AUTH_LIST_END 21

/* AEAD algorithms (ovx_crypto_aead_algorithm_strings). */
#define OVX_CRYPTO_AEAD_AES_CCM 1
#define OVX_CRYPTO_AEAD_AES_GCM 2
#define OVX_CRYPTO_AEAD_LIST_END 3

/* Operations of a transform. */
#define OVX_CRYPTO_CIPHER_OP_ENCRYPT 0
#define OVX_CRYPTO_CIPHER_OP_DECRYPT 1
#define OVX_CRYPTO_AUTH_OP_VERIFY 0
#define OVX_CRYPTO_AUTH_OP_GENERATE 1
#define OVX_CRYPTO_AEAD_OP_ENCRYPT 0
#define OVX_CRYPTO_AEAD_OP_DECRYPT 1

extern const char *ovx_crypto_cipher_algorithm_strings[];
extern const char *ovx_crypto_auth_algorithm_strings[];
extern const char *ovx_crypto_aead_algorithm_strings[];
extern const char *ovx_crypto_cipher_operation_strings[];
extern const char *ovx_crypto_auth_operation_strings[];
extern const char *ovx_crypto_aead_operation_strings[];

/* Key material is the caller's: the transform only points at it. */
struct ovx_crypto_key {
	const uint8_t *data;
	uint16_t length;
};

/* IV position: byte offset from the start of the operation. */
struct ovx_crypto_iv {
	uint16_t offset;
	uint16_t length;
};

struct ovx_crypto_cipher_xform {
	uint32_t op;
	uint32_t algo;
	struct ovx_crypto_key key;
	struct ovx_crypto_iv iv;
};

struct ovx_crypto_auth_xform {
	uint32_t op;
	uint32_t algo;
	struct ovx_crypto_key key;
	struct ovx_crypto_iv iv;
	uint16_t digest_length;
};

struct ovx_crypto_aead_xform {
	uint32_t op;
	uint32_t algo;
	struct ovx_crypto_key key;
	struct ovx_crypto_iv iv;
	uint16_t digest_length;
	uint16_t aad_length;
};

/* One element of a transform chain; the order of a cipher and an auth
 * element says cipher-then-auth or auth-then-cipher. */
struct ovx_crypto_sym_xform {
	struct ovx_crypto_sym_xform *next;
	uint32_t type;
	union {
		struct ovx_crypto_auth_xform auth;
		struct ovx_crypto_cipher_xform cipher;
		struct ovx_crypto_aead_xform aead;
	};
};
OVX_STATIC_ASSERT(offsetof(struct ovx_crypto_sym_xform, auth.algo) ==
			  offsetof(struct ovx_crypto_sym_xform, cipher.algo),
		  "auth and cipher algorithm share their place");

struct ovx_crypto_data_range {
	uint32_t offset; /* bytes within the source packet */
	uint32_t length;
};

struct ovx_crypto_digest {
	uint8_t *data;
	ovx_iova_t phys_addr;
};

/* The symmetric part of an operation (64 bytes). */
struct ovx_crypto_sym_op {
	struct ovx_mbuf *m_src;
	struct ovx_mbuf *m_dst; /* null: in place */
	union {
		struct ovx_cryptodev_sym_session *session; /* OVX_CRYPTO_OP_WITH_SESSION */
		struct ovx_crypto_sym_xform *xform;        /* OVX_CRYPTO_OP_SESSIONLESS */
		struct ovx_security_session *sec_session;  /* OVX_CRYPTO_OP_SECURITY_SESSION */
	};
	union {
		struct {
			struct ovx_crypto_data_range data;
			struct ovx_crypto_digest digest;
			struct ovx_crypto_digest aad;
		} aead;
		struct {
			struct {
				struct ovx_crypto_data_range data;
			} cipher;
			struct {
				struct ovx_crypto_data_range data;
				struct ovx_crypto_digest digest;
			} auth;
		};
	};
};

struct ovx_crypto_op {
	uint8_t type;
	uint8_t status;
	uint8_t sess_type;
	uint8_t reserved[5];
	struct ovx_mempool *mempool;
	ovx_iova_t phys_addr;
	struct ovx_crypto_sym_op sym[1];
	/* the pool's private area follows */
};

#if defined(__x86_64__) || defined(__aarch64__)
OVX_STATIC_ASSERT(sizeof(struct ovx_crypto_sym_op) == 64, "symmetric operation size");
OVX_STATIC_ASSERT(offsetof(struct ovx_crypto_sym_op, session) == 16, "symmetric operation layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_crypto_sym_op, aead.data.length) ==
			  offsetof(struct ovx_crypto_sym_op, cipher.data.length),
		  "AEAD data length sits where the cipher length does");
OVX_STATIC_ASSERT(offsetof(struct ovx_crypto_sym_op, auth.data) == 32, "symmetric operation layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_crypto_op, mempool) == 8, "operation layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_crypto_op, phys_addr) == 16, "operation layout");
OVX_STATIC_ASSERT(offsetof(struct ovx_crypto_op, sym) == 24, "operation layout");
OVX_STATIC_ASSERT(sizeof(struct ovx_crypto_op) == 88, "operation size");
#endif

/* The private area of an operation pool. */
struct ovx_crypto_op_pool_private {
	uint32_t type;
	uint16_t priv_size;
};

/* The session header: one private-data pointer per crypto driver id. Its
 * size is that of the driver count (ovx_cryptodev_get_header_session_size()),
 * never sizeof, which C and C++ answer differently for it. */
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wextern-c-compat"
#endif
struct ovx_cryptodev_sym_session {
	__extension__ void *sess_private_data[0];
};
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

/*
 * An operation pool of `nb_elts` elements of 88 + priv_size bytes. An
 * existing pool of that name is returned when it is compatible (same
 * element size, cache, size and private size at least those asked for),
 * else null. Null also when the pool cannot be created.
 */
struct ovx_mempool *ovx_crypto_op_pool_create(const char *name, uint32_t type, unsigned nb_elts,
					      unsigned cache_size, uint16_t priv_size, int socket_id);

OVX_EXTERN_C_END

#endif /* OVX_CRYPTO_H */
