/*
 * Key-value argument parser.
 *
 * A driver's device arguments arrive as one string of comma-separated
 * key=value pairs ("iface=eth2,queues=4"). The parser copies the string,
 * cuts the copy in place and keeps pointers to keys and values in it:
 *
 *     str ──► "iface\0eth2\0queues\0" "4\0"
 *              ▲      ▲     ▲         ▲
 *     pairs[0].key   .value pairs[1].key .value
 *
 * The list is built and read by one thread (the driver's probe); nothing here
 * is shared between processes.
 */
#ifndef OVX_KVARGS_H
#define OVX_KVARGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* At most this many pairs in one argument string. */
#define OVX_KVARGS_MAX 32
/* Separator between pairs. */
#define OVX_KVARGS_PAIRS_DELIM ","
/* Separator between a key and its value. */
#define OVX_KVARGS_KV_DELIM "="

/* Called once per matching pair; a negative result stops the walk. */
typedef int (*ovx_arg_handler_t)(const char *key, const char *value, void *opaque);

struct ovx_kvargs_pair {
	char *key;   /* points into ovx_kvargs.str */
	char *value; /* points into ovx_kvargs.str */
};

struct ovx_kvargs {
	char *str;      /* the parser's own copy, cut at the separators */
	unsigned count; /* used entries of pairs[] */
	struct ovx_kvargs_pair pairs[OVX_KVARGS_MAX];
};

/*
 * Splits `args` into pairs. `valid_keys` is null (accept any key) or a
 * null-terminated array of the keys the driver knows. Returns a new list, or
 * null after logging why; never a partial list.
 */
struct ovx_kvargs *ovx_kvargs_parse(const char *args, const char *const valid_keys[]);

/* Frees the list and its string copy; null is ignored. */
void ovx_kvargs_free(struct ovx_kvargs *kvlist);

/*
 * Number of pairs whose key equals `key_match` exactly; for a null key the
 * total number of pairs. 0 for a null list.
 */
unsigned ovx_kvargs_count(const struct ovx_kvargs *kvlist, const char *key_match);

/*
 * Calls handler(key, value, opaque) for every pair whose key equals
 * `key_match` (every pair when it is null), in list order. Returns -1 as soon
 * as a handler returns a negative value (later pairs are not visited), -1 for
 * a null list or handler, else 0.
 */
int ovx_kvargs_process(const struct ovx_kvargs *kvlist, const char *key_match,
		       ovx_arg_handler_t handler, void *opaque_arg);

#ifdef __cplusplus
}
#endif

#endif /* OVX_KVARGS_H */
