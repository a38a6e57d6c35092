/*
 * The device-tree reader: the tree under "/proc/device-tree" (one directory
 * per node, one file per property holding its raw big-endian bytes) read
 * once into memory, then queried by compatible string, phandle and
 * property, with "reg" addresses translated through the ancestors'
 * "ranges".
 *
 *   of_init_path("/proc/device-tree");           // under the path root
 *   const of_node *n = of_find_compatible_node(nullptr, nullptr, "kyr,fman");
 *   uint64_t size;
 *   const uint32_t *reg = of_get_address(n, 0, &size, nullptr);
 *   uint64_t pa = reg != nullptr ? of_translate_address(n, reg) : 0;
 *
 * The tree comes from a directory source (of_source): the file system
 * under the runtime's path root, or an in-memory tree (of_mem_source,
 * for the fuzz target and tests). All state is process-global; the tree
 * is built and read on one thread at start-up, with no lock.
 *
 * Queries that read cells trust nothing in the tree: an entry that does
 * not lie inside its property, or a cell count whose property is not one
 * 4-byte cell, gives no address (null, or 0 from the translation).
 */
#ifndef ZEDA_OF_H
#define ZEDA_OF_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#define OF_NAME_SIZE 255    /* a name holds at most 254 characters */
#define OF_PATH_SIZE 4096   /* a path holds at most 4095 characters */
#define OF_PROPERTY_MAX 256 /* bytes of a property kept; longer ones are cut */

struct of_property;

/* One directory of the tree: the handle every query takes and returns. */
struct of_node {
	char name[OF_NAME_SIZE];
	char path[OF_PATH_SIZE];   /* "/soc/fman@1a00000"; "" for the root */
	uint8_t is_property;       /* 0 */
	struct of_node *sibling;   /* next child of the parent */
	struct of_node *children, *last_child;
	struct of_property *properties, *last_property;
	struct of_node *linear_next; /* depth-first pre-order, root excluded */
	struct of_node *parent;      /* null for the root */
	/* The tagged properties (the later of two duplicates), or null. */
	const struct of_property *compatible, *status, *phandle, *a_cells, *s_cells, *reg;
};

/* One file of the tree. */
struct of_property {
	char name[OF_NAME_SIZE];
	char path[OF_PATH_SIZE];
	uint8_t is_property;       /* 1 */
	struct of_property *sibling;
	struct of_node *parent;
	int len;                   /* bytes read, 0 to OF_PROPERTY_MAX */
	uint8_t value[OF_PROPERTY_MAX];
};

enum of_entry_type { OF_ENTRY_DIR, OF_ENTRY_FILE, OF_ENTRY_OTHER };

/*
 * Where a tree is read from. Paths are relative to the tree ("" for its
 * root, "/soc" below it).
 *   list: calls fn(arg, name, type) for each entry of the directory in
 *         version-sort order (dot entries included, as the system gives
 *         them); stops at fn's first non-zero result and returns it; 0, or
 *         -errno when the directory cannot be listed.
 *   read: at most len bytes of the file into buf; the count or -errno.
 */
struct of_source {
	int (*list)(void *ctx, const char *path,
		    int (*fn)(void *arg, const char *name, enum of_entry_type type), void *arg);
	ssize_t (*read)(void *ctx, const char *path, void *buf, size_t len);
	void *ctx;
};

/* Reads the tree under path (resolved under the runtime's path root);
 * 0 or a negative errno. path is kept, not copied. */
int of_init_path(const char *path);
/* The same from any source; label is what messages print as the base. */
int of_init_source(const struct of_source *src, const char *label);
/* Releases every node and property of every reading. */
void of_finish(void);

const struct of_node *of_find_compatible_node(const struct of_node *from, const char *type,
					      const char *compatible);
int of_device_is_compatible(const struct of_node *node, const char *compatible);
const void *of_get_property(const struct of_node *node, const char *name, size_t *lenp);
int of_device_is_available(const struct of_node *node);
/* ph as stored in a property (big-endian, not converted). */
const struct of_node *of_find_node_by_phandle(uint32_t ph);
const struct of_node *of_get_parent(const struct of_node *node);
const struct of_node *of_get_next_child(const struct of_node *node, const struct of_node *prev);
/* The nearest ancestor's cell count, 1 when none (or when that
 * ancestor's property is not one 4-byte cell). */
uint32_t of_n_addr_cells(const struct of_node *node);
uint32_t of_n_size_cells(const struct of_node *node);
/* The address cells of "reg" entry idx, or null (no "reg", the entry not
 * inside it, a malformed cell count). */
const uint32_t *of_get_address(const struct of_node *node, size_t idx, uint64_t *size,
			       uint32_t *flags);
/* The physical address of addr (from of_get_address for node), 0 when
 * translation fails. */
uint64_t of_translate_address(const struct of_node *node, const uint32_t *addr);
const void *of_get_mac_address(const struct of_node *node);

/* The root node of the latest reading (for tests and walks). */
const struct of_node *of_root(void);

#endif /* ZEDA_OF_H */
