/* The device-tree reader (of.h). */
#include "of.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ovx_cxx.h"
#include "ovx_debug.h"
#include "ovx_platform.h"
#include "zeda_log.h"

namespace {

// Reads a device tree from an of_source into linked records and answers queries from them.
// of_init_source starts process_dir on the root; the source's listing calls on_entry, which
// recurses for directories and stores files as properties. linear_dir then tags the well-known
// properties and threads the nodes into the depth-first list that the compatible and phandle
// searches follow. Address queries climb the parent links for cell counts and "ranges". The
// records are process-wide without a lock, and node handles stay valid until of_finish.
const char *base_dir;
of_node root_dir;
of_node *linear;       /* head of the depth-first list */
of_node *linear_tail;
struct node_link {
	of_node *node;
	node_link *next;
};
// Owns the heap nodes, including those of a subtree that failed before joining its parent, so
// of_finish frees from here instead of walking the tree. The root is static and has no link.
node_link *all_links;
/* Properties of the roots of earlier readings (the root record is reset). */
struct prop_link {
	of_property *prop;
	prop_link *next;
};
prop_link *root_props;

// of_node and of_property start with the same three fields, so the flag can be read even when the
// pointer really names a property. Null passes, since each query gives it its own meaning.
void need_node(const of_node *n)
{
	if (n != nullptr && n->is_property)
		ovx_panic("device-tree query given a property record (%s)\n", n->path);
}

// memcpy allows any alignment; the swap yields host order on a little-endian CPU.
uint32_t be32_at(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return __builtin_bswap32(v);
}

/* Cells read as one big-endian number; each cell shifts the previous left
 * by 32 bits. */
uint64_t read_number(const uint8_t *p, uint32_t cells)
{
	// No cells give 0, and beyond two cells the upper ones are shifted out. Cells 0x1 and
	// 0x80000000 read as 0x180000000.
	uint64_t v = 0;
	for (uint32_t i = 0; i < cells; i++)
		v = (v << 32) | be32_at(p + 4 * i);
	return v;
}

/* Builds "<parent>/<name>" into out; false when it does not fit. */
bool join(char *out, size_t size, const char *parent, const char *name)
{
	// snprintf returns the length it wanted, so a result equal to size already means a cut string.
	// The root's path is "", which makes "/soc" for its child.
	const int n = snprintf(out, size, "%s/%s", parent, name);
	return n >= 0 && static_cast<size_t>(n) < size;
}

// Passed through the source's list call to on_entry. err records a failure already reported deeper
// down, which keeps process_dir from blaming the directory for it.
struct reader {
	const of_source *src;
	of_node *node;
	int err;
};

int process_dir(const of_source *src, of_node *node);

// A non-zero result stops the listing and ends the whole reading. Directory failures do that,
// while a file that cannot be stored is logged at debug level and left out, so later queries see
// it as absent.
int on_entry(void *arg, const char *name, of_entry_type type)
{
	reader *r = static_cast<reader *>(arg);
	of_node *node = r->node;
	// Also drops "." and "..", which would make the recursion enter the same directories again.
	if (name[0] == '.')
		return 0;
	if (type == OF_ENTRY_DIR) {
		if (strlen(name) >= OF_NAME_SIZE) {
			ZEDA_LOG(ERR, "Name too long in %s\n", node->path);
			return -ENAMETOOLONG;
		}
		of_node *child = static_cast<of_node *>(calloc(1, sizeof(of_node)));
		node_link *link = static_cast<node_link *>(calloc(1, sizeof(node_link)));
		if (child == nullptr || link == nullptr) {
			free(child);
			free(link);
			perror("malloc");
			return -ENOMEM;
		}
		// Linked before the recursion: an error further down returns without attaching the child
		// to its parent, and this link is then what lets of_finish free it.
		link->node = child;
		link->next = all_links;
		all_links = link;
		memcpy(child->name, name, strlen(name) + 1);
		/* A path that does not fit would name some other node. */
		if (!join(child->path, sizeof(child->path), node->path, name)) {
			r->err = -ENAMETOOLONG;
			ZEDA_LOG(ERR, "Path too long at %s\n", name);
			return -ENAMETOOLONG;
		}
		child->parent = node;
		const int ret = process_dir(r->src, child);
		if (ret < 0) {
			r->err = ret; /* reported where it happened */
			return ret;
		}
		// Appending at the tail keeps the source's order, so with version sorting "cpu@2" comes
		// before "cpu@10".
		if (node->last_child != nullptr)
			node->last_child->sibling = child;
		else
			node->children = child;
		node->last_child = child;
		return 0;
	}
	if (type == OF_ENTRY_FILE) {
		of_property *p = static_cast<of_property *>(calloc(1, sizeof(of_property)));
		if (p == nullptr) {
			ZEDA_LOG(DEBUG, "Unable to allocate memory for file node\n");
			return 0;
		}
		if (strlen(name) >= OF_NAME_SIZE || !join(p->path, sizeof(p->path), node->path, name)) {
			ZEDA_LOG(DEBUG, "Ignoring invalid dt entry %s/%s\n", node->path, name);
			free(p);
			return 0;
		}
		memcpy(p->name, name, strlen(name) + 1);
		p->is_property = 1;
		p->parent = node;
		const ssize_t n = r->src->read(r->src->ctx, p->path, p->value, sizeof(p->value));
		if (n < 0) {
			ZEDA_LOG(DEBUG, "Unable to read file node\n");
			free(p);
			return 0;
		}
		p->len = static_cast<int>(n > OF_PROPERTY_MAX ? OF_PROPERTY_MAX : n);
		if (node->last_property != nullptr)
			node->last_property->sibling = p;
		else
			node->properties = p;
		node->last_property = p;
		return 0;
	}
	ZEDA_LOG(DEBUG, "Ignoring invalid dt entry %s/%s\n", node->path, name);
	return 0;
}

int process_dir(const of_source *src, of_node *node)
{
	reader r{src, node, 0};
	const int ret = src->list(src->ctx, node->path, on_entry, &r);
	if (ret == -ENOMEM)
		r.err = ret;
	// Printed only when the listing itself failed; errors from on_entry are in r.err or carry one
	// of the two codes excluded here.
	if (ret < 0 && r.err == 0 && ret != -ENAMETOOLONG && ret != -ENOMEM)
		ZEDA_LOG(ERR, "Failed to open directory %s%s\n", base_dir, node->path);
	return ret;
}

// The later property wins. "linux,phandle" and "phandle" share a slot, so in version-sort order a
// node with both keeps "phandle".
void tag(const of_node *n, const of_property *&slot, const of_property *p, const char *what)
{
	if (slot != nullptr)
		ZEDA_LOG(DEBUG, "Duplicate %s in %s\n", what, n->path);
	slot = p;
}

// Sets the tags of n, then appends each child ahead of that child's own subtree: a root with a
// (holding b) and c gives a, b, c. The root gets tags but no place in the list.
void linear_dir(of_node *n)
{
	n->compatible = n->status = n->phandle = n->a_cells = n->s_cells = n->reg = nullptr;
	for (const of_property *p = n->properties; p != nullptr; p = p->sibling) {
		if (strcmp(p->name, "compatible") == 0)
			tag(n, n->compatible, p, "compatible");
		else if (strcmp(p->name, "status") == 0)
			tag(n, n->status, p, "status");
		else if (strcmp(p->name, "linux,phandle") == 0 || strcmp(p->name, "phandle") == 0)
			tag(n, n->phandle, p, "lphandle");
		else if (strcmp(p->name, "#address-cells") == 0)
			tag(n, n->a_cells, p, "a_cells");
		else if (strcmp(p->name, "#size-cells") == 0)
			tag(n, n->s_cells, p, "s_cells");
		else if (strcmp(p->name, "reg") == 0)
			tag(n, n->reg, p, "reg");
	}
	for (of_node *c = n->children; c != nullptr; c = c->sibling) {
		c->linear_next = nullptr;
		if (linear_tail != nullptr)
			linear_tail->linear_next = c;
		else
			linear = c;
		linear_tail = c;
		linear_dir(c);
	}
}

// Compares whole entries of a nul-separated list, so a prefix does not match. In "ab\0c\0" the
// entries start at 0 and 3.
bool has_string(const of_property *p, const char *want)
{
	if (p == nullptr || want == nullptr)
		return false;
	size_t at = 0;
	const size_t len = static_cast<size_t>(p->len);
	while (at < len) {
		const char *s = reinterpret_cast<const char *>(p->value) + at;
		// The nul must lie inside the value before strcmp and strlen may run. A value cut at
		// OF_PROPERTY_MAX can end in mid-string, and the search stops there.
		const void *nul = memchr(s, '\0', len - at);
		if (nul == nullptr)
			return false;
		if (strcmp(s, want) == 0)
			return true;
		at += strlen(s) + 1;
	}
	return false;
}

/* The nearest ancestor's cell property (from the node's parent), or null. */
const of_property *cells_property(const of_node *node, bool address)
{
	// A node's own cell counts describe its children's "reg", so the search starts one level up.
	for (const of_node *n = node->parent; n != nullptr; n = n->parent) {
		const of_property *p = address ? n->a_cells : n->s_cells;
		if (p != nullptr)
			return p;
	}
	return nullptr;
}

/* The cell count, false when the property is not one 4-byte cell or the
 * count is beyond what a 64-bit address can hold meaningfully. */
bool cells(const of_node *node, bool address, uint32_t *out)
{
	const of_property *p = cells_property(node, address);
	if (p == nullptr) {
		*out = 1;
		return true;
	}
	if (p->len != 4)
		return false;
	*out = be32_at(p->value);
	// Callers must test the result, as *out is written even when the count is refused. The limit
	// of 64 keeps an entry of 4 * (na + ns) bytes at 512 or less.
	return *out <= OF_PROPERTY_MAX / 4;
}

/* The file-system source: the tree under the runtime's path root. */
int fs_list(void *ctx, const char *path, int (*fn)(void *, const char *, of_entry_type), void *arg)
{
	char full[OVX_SYS_PATH_MAX];
	if (ovx_sys_path(full, sizeof(full), "%s%s", static_cast<const char *>(ctx), path) < 0)
		return -ENAMETOOLONG;
	struct dirent **list = nullptr;
	const int n = scandir(full, &list, nullptr, versionsort);
	if (n < 0)
		return -errno;
	// Runs on each return below, also when fn stops the listing early.
	auto undo = ovx::scope_exit([&] {
		for (int i = 0; i < n; i++)
			free(list[i]);
		free(list);
	});
	for (int i = 0; i < n; i++) {
		of_entry_type t = OF_ENTRY_OTHER;
		unsigned char dt = list[i]->d_type;
		// Some file systems leave the type unknown. lstat does not follow links, so a symbolic
		// link stays OF_ENTRY_OTHER here too.
		if (dt == DT_UNKNOWN) {
			char entry[OVX_SYS_PATH_MAX];
			struct stat st;
			if (snprintf(entry, sizeof(entry), "%s/%s", full, list[i]->d_name) <
				    static_cast<int>(sizeof(entry)) &&
			    lstat(entry, &st) == 0)
				dt = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
		}
		if (dt == DT_DIR)
			t = OF_ENTRY_DIR;
		else if (dt == DT_REG)
			t = OF_ENTRY_FILE;
		const int r = fn(arg, list[i]->d_name, t);
		if (r != 0)
			return r;
	}
	return 0;
}

ssize_t fs_read(void *ctx, const char *path, void *buf, size_t len)
{
	char full[OVX_SYS_PATH_MAX];
	if (ovx_sys_path(full, sizeof(full), "%s%s", static_cast<const char *>(ctx), path) < 0)
		return -ENAMETOOLONG;
	ovx::unique_fd fd(open(full, O_RDONLY | O_CLOEXEC));
	if (!fd) {
		ZEDA_LOG(ERR, "Failed to open directory %s\n", full);
		ZEDA_LOG(DEBUG, "Unable to open file node\n");
		return -errno;
	}
	size_t got = 0;
	// read may return less than asked, so it repeats until the buffer is full or the file ends.
	while (got < len) {
		const ssize_t n = read(fd.get(), static_cast<uint8_t *>(buf) + got, len - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -errno;
		if (n == 0)
			break;
		got += static_cast<size_t>(n);
	}
	return static_cast<ssize_t>(got);
}

} // namespace

int of_init_source(const of_source *src, const char *label)
{
	base_dir = label;
	/* The previous root's properties stay alive for earlier handles. */
	for (of_property *p = root_dir.properties; p != nullptr; p = p->sibling) {
		prop_link *l = static_cast<prop_link *>(calloc(1, sizeof(prop_link)));
		if (l == nullptr)
			break;
		l->prop = p;
		l->next = root_props;
		root_props = l;
	}
	// The root record is reused by each reading, which is why its properties were saved first; the
	// other nodes stay reachable through all_links.
	memset(&root_dir, 0, sizeof(root_dir));
	linear = linear_tail = nullptr;
	const int ret = process_dir(src, &root_dir);
	// After a failure the records read so far stay allocated until of_finish, and linear is still
	// empty, so searches find nothing.
	if (ret < 0) {
		ZEDA_LOG(ERR, "Unable to parse device tree\n");
		return ret;
	}
	linear_dir(&root_dir);
	return 0;
}

int of_init_path(const char *path)
{
	static const of_source fs = {fs_list, fs_read, nullptr};
	// The copy can live on the stack because the source is used only during the reading, not by
	// later queries.
	of_source src = fs;
	src.ctx = const_cast<char *>(path);
	return of_init_source(&src, path);
}

namespace {

void free_props(of_property *p)
{
	while (p != nullptr) {
		of_property *next = p->sibling;
		free(p);
		p = next;
	}
}

} // namespace

void of_finish(void)
{
	while (all_links != nullptr) {
		node_link *l = all_links;
		all_links = l->next;
		free_props(l->node->properties);
		free(l->node);
		free(l);
	}
	while (root_props != nullptr) {
		prop_link *l = root_props;
		root_props = l->next;
		// Each property of an earlier root has its own link, so they are freed singly; following
		// the siblings here would free them twice.
		free(l->prop);
		free(l);
	}
	free_props(root_dir.properties);
	memset(&root_dir, 0, sizeof(root_dir));
	linear = linear_tail = nullptr;

}

const of_node *of_root(void)
{
	return &root_dir;
}

// Passing the last match back resumes after it in depth-first order, and the search is not
// confined to the subtree of from. type is ignored.
const of_node *of_find_compatible_node(const of_node *from, const char *type, const char *compatible)
{
	(void)type;
	need_node(from);
	const of_node *n = from != nullptr ? from->linear_next : linear != nullptr ? linear->linear_next : nullptr;
	for (; n != nullptr; n = n->linear_next)
		if (has_string(n->compatible, compatible))
			return n;
	return nullptr;
}

int of_device_is_compatible(const of_node *node, const char *compatible)
{
	need_node(node);
	if (node == nullptr)
		node = &root_dir;
	return has_string(node->compatible, compatible) ? 1 : 0;
}

// The result points into the record and holds raw big-endian bytes. An empty property still gives
// a non-null pointer, which of_translate_address relies on for "ranges"; when nothing is found
// *lenp is left untouched.
const void *of_get_property(const of_node *node, const char *name, size_t *lenp)
{
	need_node(node);
	if (node == nullptr || name == nullptr)
		return nullptr;
	for (const of_property *p = node->properties; p != nullptr; p = p->sibling)
		if (strcmp(p->name, name) == 0) {
			if (lenp != nullptr)
				*lenp = static_cast<size_t>(p->len);
			return p->value;
		}
	return nullptr;
}

int of_device_is_available(const of_node *node)
{
	need_node(node);
	if (node == nullptr)
		node = &root_dir;
	const of_property *s = node->status;
	if (s == nullptr)
		return 1;
	const size_t len = static_cast<size_t>(s->len);
	const char *v = reinterpret_cast<const char *>(s->value);
	// The comparison includes the nul, so "okay" needs at least 5 bytes and "okayish" does not
	// pass. No status at all means available.
	for (const char *ok : {"okay", "ok"})
		if (len > strlen(ok) && memcmp(v, ok, strlen(ok) + 1) == 0)
			return 1;
	return 0;
}

const of_node *of_find_node_by_phandle(uint32_t ph)
{
	for (const of_node *n = linear; n != nullptr; n = n->linear_next) {
		if (n->phandle == nullptr || n->phandle->len != 4)
			continue;
		// Compared without swapping: on a little-endian CPU the stored bytes 00 00 00 05 match ph
		// 0x05000000, not 5.
		uint32_t v;
		memcpy(&v, n->phandle->value, 4);
		if (v == ph)
			return n;
	}
	return nullptr;
}

const of_node *of_get_parent(const of_node *node)
{
	need_node(node);
	return node != nullptr ? node->parent : nullptr;
}

const of_node *of_get_next_child(const of_node *node, const of_node *prev)
{
	need_node(node);
	need_node(prev);
	if (node == nullptr)
		return nullptr;
	if (prev == nullptr)
		return node->children;
	if (prev->parent != node)
		return nullptr;
	return prev->sibling;
}

uint32_t of_n_addr_cells(const of_node *node)
{
	need_node(node);
	uint32_t n;
	// A refused count may already be in n, so the fallback is a literal 1. of_get_address gives
	// null in that case instead.
	if (node == nullptr || !cells(node, true, &n))
		return 1;
	return n;
}

uint32_t of_n_size_cells(const of_node *node)
{
	need_node(node);
	uint32_t n;
	if (node == nullptr || !cells(node, false, &n))
		return 1;
	return n;
}

const uint32_t *of_get_address(const of_node *node, size_t idx, uint64_t *size, uint32_t *flags)
{
	(void)flags;
	need_node(node);
	uint32_t na = 1, ns = 1;
	if (node == nullptr)
		node = &root_dir;
	else if (!cells(node, true, &na) || !cells(node, false, &ns))
		return nullptr;
	const of_property *reg = node->reg;
	if (reg == nullptr || na == 0)
		return nullptr;
	// With two address cells and one size cell an entry takes 12 bytes, so entry 1 starts at byte
	// 12 and needs a "reg" of at least 24. Bounding idx first keeps the product from wrapping.
	const uint64_t entry = 4ULL * (na + ns);
	if (idx >= OF_PROPERTY_MAX || (idx + 1) * entry > static_cast<uint64_t>(reg->len))
		return nullptr;
	const uint8_t *at = reg->value + idx * entry;
	if (size != nullptr)
		*size = read_number(at + 4 * na, ns);
	return reinterpret_cast<const uint32_t *>(at);
}

uint64_t of_translate_address(const of_node *node, const uint32_t *addr)
{
	need_node(node);
	if (node == nullptr || addr == nullptr || node->reg == nullptr)
		return 0;
	uint32_t na;
	if (!cells(node, true, &na) || na == 0)
		return 0;
	/* The cells must be the node's own "reg" cells. */
	const uint8_t *a = reinterpret_cast<const uint8_t *>(addr);
	const uint8_t *reg = node->reg->value;
	if (a < reg || a + 4ULL * na > reg + node->reg->len)
		return 0;
	uint64_t pa = read_number(a, na);
	const of_node *cur = node->parent;
	if (cur == nullptr)
		return 0;
	while (cur != &root_dir) {
		uint32_t pna;
		if (!cells(cur, true, &pna) || cur->parent == nullptr)
			return 0;
		size_t len = 0;
		const uint8_t *ranges = static_cast<const uint8_t *>(of_get_property(cur, "ranges", &len));
		// Without "ranges" the bus has no mapping to its parent and translation fails; an empty
		// one means both sides use the same addresses, so pa is unchanged.
		if (ranges == nullptr)
			return 0;
		if (len > 0) {
			if (4ULL * (na + pna) > len)
				return 0;
			// The parent address follows the na child cells of the entry. A "reg" of 0x88000 on a
			// bus mapping child 0 to parent 0x1a00000 gives 0x1a88000.
			pa += read_number(ranges + 4 * na, pna);
		}
		// The address is now in the parent's terms, so the next level's "ranges" must be read with
		// the parent's cell count.
		na = pna;
		cur = cur->parent;
	}
	return pa;
}

const void *of_get_mac_address(const of_node *node)
{
	// Tried in this order, and the first property present wins. Its length is not passed back.
	for (const char *name : {"mac-address", "local-mac-address", "address"}) {
		const void *v = of_get_property(node, name, nullptr);
		if (v != nullptr)
			return v;
	}
	return nullptr;
}
