/*
 * Access-control-list classification. An application creates a named
 * context, adds rules, builds the context into run-time tables and then
 * classifies bursts of packets: for every packet and every result category
 * the user data of the highest-priority matching rule, 0 for no match.
 *
 *   struct ovx_acl_param p = {"fw", -1, sizeof(struct my_rule), 1024};
 *   struct ovx_acl_ctx *ctx = ovx_acl_create(&p);
 *   ovx_acl_add_rules(ctx, (const struct ovx_acl_rule *)rules, n);
 *   ovx_acl_build(ctx, &cfg);
 *   ovx_acl_classify(ctx, data, results, burst, 1);
 *
 * A rule record is struct ovx_acl_rule_data followed, from byte 16, by one
 * struct ovx_acl_field per rule field (indexed by a definition's
 * field_index). Field values are in the processor's order; packet data is
 * in network order.
 *
 * Layout of the field definitions (checked by the build): the search reads
 * one byte for the first input word and four bytes for every later one, so
 * field 0 is one byte long and alone in its input word, and the fields of
 * every later input word follow each other in the packet and add up to
 * exactly four bytes.
 */
#ifndef OVX_ACL_H
#define OVX_ACL_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

#define OVX_ACL_NAMESIZE 32
#define OVX_ACL_MAX_CATEGORIES 16
#define OVX_ACL_MAX_FIELDS 64
#define OVX_ACL_MAX_TRIES 8
#define OVX_ACL_MAX_PRIORITY 0x1FFFFFFF

enum {
	OVX_ACL_FIELD_TYPE_MASK = 0,    /* value with a prefix length in bits */
	OVX_ACL_FIELD_TYPE_RANGE = 1,   /* inclusive low to high */
	OVX_ACL_FIELD_TYPE_BITMASK = 2, /* value under a bit mask */
};

/* Classification methods: the value stored in a context. */
enum ovx_acl_classify_method {
	OVX_ACL_CLASSIFY_DEFAULT = 0,
	OVX_ACL_CLASSIFY_SCALAR = 1,
	OVX_ACL_CLASSIFY_SSE = 2,     /* not on this processor: -ENOTSUP */
	OVX_ACL_CLASSIFY_AVX2 = 3,    /* not on this processor: -ENOTSUP */
	OVX_ACL_CLASSIFY_NEON = 4,    /* -ENOTSUP where the build has no NEON code */
	OVX_ACL_CLASSIFY_ALTIVEC = 5, /* not on this processor: -ENOTSUP */
	OVX_ACL_CLASSIFY_NUM
};

struct ovx_acl_param {
	const char *name;      /* required */
	int socket_id;         /* NUMA socket of the context's memory */
	uint32_t rule_size;    /* bytes of one rule record */
	uint32_t max_rule_num; /* capacity in rules */
};

struct ovx_acl_rule_data {
	uint32_t category_mask; /* bit c: the rule takes part in category c (0 to 15) */
	int32_t priority;       /* 0 to OVX_ACL_MAX_PRIORITY; higher wins */
	uint32_t userdata;      /* returned on a match; 0 means no match */
};

union ovx_acl_field_types {
	uint8_t u8;
	uint16_t u16;
	uint32_t u32;
	uint64_t u64;
};

struct ovx_acl_field {
	union ovx_acl_field_types value;      /* value, or the low bound of a range */
	union ovx_acl_field_types mask_range; /* prefix length, bit mask or high bound */
};

struct ovx_acl_rule {
	struct ovx_acl_rule_data data;
	struct ovx_acl_field field[];
};

OVX_STATIC_ASSERT(sizeof(struct ovx_acl_rule_data) == 12, "acl rule data");
OVX_STATIC_ASSERT(sizeof(struct ovx_acl_field) == 16, "acl rule field");
OVX_STATIC_ASSERT(offsetof(struct ovx_acl_rule, field) == 16, "acl rule fields at byte 16");

struct ovx_acl_field_def {
	uint8_t type;        /* OVX_ACL_FIELD_TYPE_* */
	uint8_t size;        /* 1, 2, 4 or 8 bytes */
	uint8_t field_index; /* element of the rule's field array */
	uint8_t input_index; /* 32-bit input word the field belongs to */
	uint32_t offset;     /* byte offset in the packet data */
};

struct ovx_acl_config {
	uint32_t num_categories; /* 1 to OVX_ACL_MAX_CATEGORIES */
	uint32_t num_fields;     /* 1 to OVX_ACL_MAX_FIELDS */
	struct ovx_acl_field_def defs[OVX_ACL_MAX_FIELDS];
	uint64_t max_size;       /* bytes of run-time tables at most; 0: no limit */
};

struct ovx_acl_ctx;

/* The method given to new contexts: NEON where the build has NEON code and
 * the processor has NEON, else scalar. */
extern enum ovx_acl_classify_method ovx_acl_default_classify;

/*
 * A new context, or the listed context of that name (first 32 characters,
 * parameters not compared). Null with ovx_errno EINVAL for a null param or
 * name or a rule area that cannot be addressed, ENOMEM when memory runs out.
 */
struct ovx_acl_ctx *ovx_acl_create(const struct ovx_acl_param *param);
/* The listed context of that name, or null with ovx_errno ENOENT. */
struct ovx_acl_ctx *ovx_acl_find_existing(const char *name);
/* Unlists and frees a listed context (null and unlisted contexts ignored). */
void ovx_acl_free(struct ovx_acl_ctx *ctx);

/*
 * Appends `num` rules of the context's rule size. -EINVAL for a null
 * argument, a rule size below the rule data or an invalid rule (no category
 * among 0 to 15, priority outside 0 to OVX_ACL_MAX_PRIORITY); -ENOMEM when
 * they do not fit. Nothing is added on failure. Built tables do not change.
 */
int ovx_acl_add_rules(struct ovx_acl_ctx *ctx, const struct ovx_acl_rule *rules, uint32_t num);
/* Forgets the rules (null ignored). */
void ovx_acl_reset_rules(struct ovx_acl_ctx *ctx);
/* Forgets the rules, the tables and the saved configuration (null ignored). */
void ovx_acl_reset(struct ovx_acl_ctx *ctx);

/*
 * Builds the rules into run-time tables. -EINVAL: bad configuration (counts,
 * field types and sizes, the layout above, a rule size too small for the
 * fields), no rules in the configured categories, or a rule with a prefix
 * longer than its field or a range whose low bound lies above its high
 * bound. -ENOMEM: memory exhausted or more than OVX_ACL_MAX_TRIES tries
 * needed. -ERANGE: the tables exceed max_size at every node limit. After a
 * failure past the configuration checks the context has no tables.
 */
int ovx_acl_build(struct ovx_acl_ctx *ctx, const struct ovx_acl_config *cfg);

/* -EINVAL for a null context or an unknown method; the method is not
 * checked against the processor. */
int ovx_acl_set_ctx_classify(struct ovx_acl_ctx *ctx, enum ovx_acl_classify_method alg);

/*
 * Classifies `num` packets: results[i * categories + c] is packet i's result
 * in category c. 0, or -EINVAL for a null context, a context without tables,
 * or `categories` that is not 1 or a multiple of 4 up to
 * OVX_ACL_MAX_CATEGORIES; -ENOTSUP for a method this processor lacks.
 * Any number of threads may classify with one built context.
 */
int ovx_acl_classify(const struct ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results,
		     uint32_t num, uint32_t categories);
/* The same with an explicit method (-EINVAL for an unknown one). */
int ovx_acl_classify_alg(const struct ovx_acl_ctx *ctx, const uint8_t **data, uint32_t *results,
			 uint32_t num, uint32_t categories, enum ovx_acl_classify_method alg);

/* The methods themselves, without the checks of ovx_acl_classify. */
int ovx_acl_classify_scalar(const struct ovx_acl_ctx *ctx, const uint8_t **data,
			    uint32_t *results, uint32_t num, uint32_t categories);
int ovx_acl_classify_neon(const struct ovx_acl_ctx *ctx, const uint8_t **data,
			  uint32_t *results, uint32_t num, uint32_t categories);
int ovx_acl_classify_sse(const struct ovx_acl_ctx *ctx, const uint8_t **data,
			 uint32_t *results, uint32_t num, uint32_t categories);
int ovx_acl_classify_avx2(const struct ovx_acl_ctx *ctx, const uint8_t **data,
			  uint32_t *results, uint32_t num, uint32_t categories);
int ovx_acl_classify_altivec(const struct ovx_acl_ctx *ctx, const uint8_t **data,
			     uint32_t *results, uint32_t num, uint32_t categories);

/* Prints the context's parameters and state on standard output. */
void ovx_acl_dump(const struct ovx_acl_ctx *ctx);
/* The same for every listed context. */
void ovx_acl_list_dump(void);

OVX_EXTERN_C_END

#endif /* OVX_ACL_H */
