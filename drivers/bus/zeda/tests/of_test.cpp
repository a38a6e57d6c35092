/* The device-tree reader on in-memory trees. */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "of.h"
#include "of_mem.h"

namespace {

using ovx::zeda::MemTree;

// Gives each value as four bytes, most significant first, the order a device tree stores its cells
// in on any host: cells({0x20, 0x10}) is 00 00 00 20 00 00 00 10.
std::vector<uint8_t> cells(std::initializer_list<uint32_t> v)
{
	std::vector<uint8_t> b;
	for (uint32_t c : v)
		for (int s = 24; s >= 0; s -= 8)
			b.push_back(static_cast<uint8_t>(c >> s));
	return b;
}

// The length is explicit so that NUL bytes inside or after the text can be kept or left out:
// str("ok", 3) carries its terminator, str("ok", 2) does not.
std::vector<uint8_t> str(const char *s, size_t len)
{
	return std::vector<uint8_t>(s, s + len);
}

// Tests fill tree first and then call read(), which hands it to the reader. The reader's nodes are
// reached through global calls, so TearDown drops them after each test, also when the read failed.
// Both tree and src_ are members and so still exist when of_finish() runs.
class OfTest : public ::testing::Test {
protected:
	void TearDown() override { of_finish(); }
	int read()
	{
		src_ = tree.source();
		return of_init_source(&src_, "mem");
	}
	MemTree tree;
	of_source src_{};
};

TEST_F(OfTest, LongPropertyIsCutAt256Bytes)
{
	std::vector<uint8_t> big(300, 0xA5);
	tree.file("/n/big", big);
	ASSERT_EQ(read(), 0);
	const of_node *n = of_get_next_child(of_root(), nullptr);
	ASSERT_NE(n, nullptr);
	size_t len = 0;
	const void *v = of_get_property(n, "big", &len);
	ASSERT_NE(v, nullptr);
	EXPECT_EQ(len, 256u);
	EXPECT_EQ(memcmp(v, big.data(), 256), 0);
	// A name must match whole; a prefix of an existing one finds nothing.
	EXPECT_EQ(of_get_property(n, "bi", nullptr), nullptr);
}

TEST_F(OfTest, CompatibleEntriesMatchWhole)
{
	// This node matches "a" too, and is there to show that the search passes over it.
	tree.dir("/first");
	tree.file("/first/compatible", str("a\0b", 4));
	// Four bytes hold two entries, "a" and "b", each with its terminator.
	tree.file("/second/compatible", str("a\0b", 4));
	tree.file("/third/compatible", str("cc", 2)); /* no terminator */
	ASSERT_EQ(read(), 0);
	const of_node *second = of_find_compatible_node(nullptr, nullptr, "a");
	ASSERT_NE(second, nullptr);
	/* The root's first child is never returned by a search from the start. */
	EXPECT_STREQ(second->path, "/second");
	EXPECT_EQ(of_find_compatible_node(nullptr, nullptr, "b"), second);
	// The starting node itself is not returned, although it matches.
	EXPECT_EQ(of_find_compatible_node(second, nullptr, "a"), nullptr);
	EXPECT_EQ(of_find_compatible_node(nullptr, nullptr, "c"), nullptr);
	EXPECT_EQ(of_find_compatible_node(nullptr, nullptr, "cc"), nullptr);
	EXPECT_EQ(of_device_is_compatible(second, "b"), 1);
	EXPECT_EQ(of_device_is_compatible(second, ""), 0);
	// The NUL between the entries counts, so "a" and "b" do not read as "ab".
	EXPECT_EQ(of_device_is_compatible(second, "ab"), 0);
	EXPECT_EQ(of_device_is_compatible(nullptr, "a"), 0);
}

// The status must be exactly "okay" or "ok" with its terminator: row e has the right letters but
// only two bytes and is unavailable. A node with no status at all, row f, is available.
TEST_F(OfTest, StatusOkayAndOkAreAvailable)
{
	const struct {
		const char *name;
		const char *status;
		size_t len;
		int available;
	} rows[] = {
		{"a", "okay", 5, 1}, {"b", "ok", 3, 1}, {"c", "disabled", 9, 0},
		{"d", "okay!", 6, 0}, {"e", "ok", 2, 0}, {"f", nullptr, 0, 1},
	};
	for (const auto &r : rows) {
		tree.dir(std::string("/") + r.name);
		if (r.status != nullptr)
			tree.file(std::string("/") + r.name + "/status", str(r.status, r.len));
	}
	ASSERT_EQ(read(), 0);
	const of_node *n = nullptr;
	// Relies on the children coming back in the order of the rows, which are in name order as
	// well.
	for (const auto &r : rows) {
		n = of_get_next_child(of_root(), n);
		ASSERT_NE(n, nullptr);
		EXPECT_STREQ(n->name, r.name);
		EXPECT_EQ(of_device_is_available(n), r.available) << r.name;
	}
}

TEST_F(OfTest, PhandlesDuplicatesAndDots)
{
	tree.file("/a/phandle", cells({7}));
	// The value would be 8, but five bytes are not one cell, so no node gets this phandle.
	tree.file("/b/phandle", str("\0\0\0\x08\0", 5));
	/* "phandle" sorts after "linux,phandle": the later one is the tag. */
	tree.file("/c/linux,phandle", cells({9}));
	tree.file("/c/phandle", cells({10}));
	tree.other("/c/link");
	ASSERT_EQ(read(), 0);
	uint32_t ph;
	const uint32_t want[] = {7, 8, 9, 10};
	const char *found[] = {"/a", nullptr, nullptr, "/c"};
	for (int i = 0; i < 4; i++) {
		// The lookup takes the cell as it is stored. On a little-endian host 7 becomes 0x07000000,
		// whose bytes in memory are 00 00 00 07.
		ph = __builtin_bswap32(want[i]);
		const of_node *n = of_find_node_by_phandle(ph);
		if (found[i] == nullptr)
			EXPECT_EQ(n, nullptr) << want[i];
		else if (n == nullptr)
			ADD_FAILURE() << "no node for phandle " << want[i];
		else
			EXPECT_STREQ(n->path, found[i]);
	}
	/* Dot entries and the link are neither nodes nor properties. */
	int nodes = 0;
	for (const of_node *n = of_get_next_child(of_root(), nullptr); n != nullptr;
	     n = of_get_next_child(of_root(), n)) {
		EXPECT_NE(n->name[0], '.');
		nodes++;
	}
	EXPECT_EQ(nodes, 3);
	const of_node *c = of_find_node_by_phandle(__builtin_bswap32(10));
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(of_get_property(c, "link", nullptr), nullptr);
	EXPECT_EQ(of_get_next_child(c, nullptr), nullptr);
	/* A node that is not a child of the one asked about ends the walk. */
	EXPECT_EQ(of_get_next_child(c, of_find_node_by_phandle(__builtin_bswap32(7))), nullptr);
}

/* bus@0 (one address cell each side) holds dev@20 with reg 0x20. */
class OfTranslate : public OfTest {
protected:
	// A null ranges leaves the property out, while a pointer to an empty vector creates it with no
	// bytes; the two translate differently. With middle set, the device's bus moves one level down
	// to /bus/inner, and /bus maps child addresses from 0 to 0x1000 upwards.
	void build(const std::vector<uint8_t> *ranges, bool middle = false)
	{
		tree.file("/#address-cells", cells({1}));
		tree.file("/#size-cells", cells({1}));
		std::string bus = "/bus";
		if (middle) {
			tree.file("/bus/#address-cells", cells({1}));
			tree.file("/bus/#size-cells", cells({1}));
			tree.file("/bus/ranges", cells({0, 0x1000, 0x1000}));
			bus = "/bus/inner";
		}
		tree.file(bus + "/#address-cells", cells({1}));
		tree.file(bus + "/#size-cells", cells({1}));
		if (ranges != nullptr)
			tree.file(bus + "/ranges", *ranges);
		tree.file(bus + "/dev/reg", cells({0x20, 0x10}));
		tree.file("/top/reg", cells({0x500, 0x10}));
		ASSERT_EQ(read(), 0);
	}
	// Returns all ones if the path is not found or has no first address, so that this cannot be
	// mistaken for the 0 of a failed translation.
	uint64_t translate(const char *path, uint64_t *size = nullptr)
	{
		for (const of_node *n = of_get_next_child(of_root(), nullptr); n != nullptr;) {
			if (strcmp(n->path, path) == 0) {
				const uint32_t *a = of_get_address(n, 0, size, nullptr);
				return a != nullptr ? of_translate_address(n, a) : ~0ULL;
			}
			/* Depth-first through the few nodes of the tree. */
			const of_node *next = of_get_next_child(n, nullptr);
			// From a leaf, takes the sibling, or else climbs until an ancestor has one. After
			// /bus/dev there is no sibling, so n becomes /bus and its sibling /top is next.
			// Reaching the root clears n, which ends the climb.
			while (next == nullptr && n != nullptr) {
				next = n->sibling;
				n = n->parent;
				if (n == of_root())
					n = nullptr;
			}
			n = next;
		}
		return ~0ULL;
	}
};

// The range is child 0, parent 0x1000, length 0x1000, so 0x20 becomes 0x20 - 0 + 0x1000 = 0x1020.
// /top sits directly under the root, crosses no ranges and keeps 0x500.
TEST_F(OfTranslate, RangesAddTheParentAddress)
{
	const std::vector<uint8_t> r = cells({0, 0x1000, 0x1000});
	build(&r);
	uint64_t size = 0;
	EXPECT_EQ(translate("/bus/dev", &size), 0x1020u);
	EXPECT_EQ(size, 0x10u);
	EXPECT_EQ(translate("/top"), 0x500u);
}

TEST_F(OfTranslate, NoRangesBreaksTranslation)
{
	build(nullptr);
	EXPECT_EQ(translate("/bus/dev"), 0u);
}

// The inner bus leaves 0x20 as it is, then the ranges of /bus add 0x1000. A result of 0x20 would
// mean that the walk had stopped at the empty property.
TEST_F(OfTranslate, EmptyRangesPassThroughAndTheWalkGoesOn)
{
	const std::vector<uint8_t> empty;
	build(&empty, true);
	EXPECT_EQ(translate("/bus/inner/dev"), 0x1020u);
}

// One range takes three cells here: child address, parent address and size.
TEST_F(OfTranslate, ShortRangesGiveNoAddress)
{
	const std::vector<uint8_t> r = cells({0});
	build(&r);
	EXPECT_EQ(translate("/bus/dev"), 0u);
}

TEST_F(OfTest, AddressEntriesMustLieInsideReg)
{
	// No cell counts are given for this node's parent, so one address cell and one size cell apply
	// and each entry is 8 bytes. Index 1 starts at byte 8; index 2 would start at byte 16, the end
	// of the property.
	tree.file("/n/reg", cells({0x100, 0x10, 0x200, 0x20}));
	tree.file("/bad/#address-cells", str("\0\0\0\x01\0\0", 6));
	tree.file("/bad/m/reg", cells({0x100, 0x10}));
	// 0x40000000 cells of 4 bytes are 2^32 bytes, a size that becomes 0 in 32 bits.
	tree.file("/huge/#address-cells", cells({0x40000000}));
	tree.file("/huge/m/reg", cells({0x100, 0x10}));
	ASSERT_EQ(read(), 0);
	const of_node *n = of_get_next_child(of_root(), nullptr);
	while (n != nullptr && strcmp(n->name, "n") != 0)
		n = of_get_next_child(of_root(), n);
	ASSERT_NE(n, nullptr);
	uint64_t size = 0;
	const uint32_t *a1 = of_get_address(n, 1, &size, nullptr);
	ASSERT_NE(a1, nullptr);
	EXPECT_EQ(__builtin_bswap32(*a1), 0x200u);
	EXPECT_EQ(size, 0x20u);
	EXPECT_EQ(of_get_address(n, 2, nullptr, nullptr), nullptr);
	// The byte offset of this index does not fit in size_t, and must not wrap round to a valid
	// entry.
	EXPECT_EQ(of_get_address(n, SIZE_MAX, nullptr, nullptr), nullptr);
	/* Cells that are not the node's own "reg" cells translate to nothing. */
	const uint32_t foreign[2] = {0, 0};
	EXPECT_EQ(of_translate_address(n, foreign), 0u);
	// The cell counts that govern a node's "reg" are its parent's, so the malformed counts show up
	// at the child m.
	for (const char *parent : {"bad", "huge"}) {
		const of_node *p = of_get_next_child(of_root(), nullptr);
		while (p != nullptr && strcmp(p->name, parent) != 0)
			p = of_get_next_child(of_root(), p);
		ASSERT_NE(p, nullptr);
		const of_node *m = of_get_next_child(p, nullptr);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(of_get_address(m, 0, &size, nullptr), nullptr) << parent;
	}
}

TEST_F(OfTest, PathsThatDoNotFitAreRefused)
{
	std::string path;
	while (path.size() < OF_PATH_SIZE + 10)
		path += "/" + std::string(200, 'x');
	tree.dir(path);
	EXPECT_EQ(read(), -ENAMETOOLONG);
}

// The failure is two levels down and must still reach the caller of the read.
TEST_F(OfTest, UnlistableDirectoryFailsTheRead)
{
	tree.file("/a/b/compatible", str("x", 2));
	tree.unlistable("/a/b");
	EXPECT_LT(read(), 0);
}

TEST_F(OfTest, SearchFromANodeSeesOnlyLaterNodes)
{
	tree.file("/a/compatible", str("k", 2));
	tree.file("/a/x/compatible", str("k", 2));
	tree.file("/b/compatible", str("k", 2));
	ASSERT_EQ(read(), 0);
	const of_node *x = of_find_compatible_node(nullptr, nullptr, "k");
	ASSERT_NE(x, nullptr);
	// /a matches as well, but it is the root's first child and is passed over.
	EXPECT_STREQ(x->path, "/a/x");
	const of_node *b = of_find_compatible_node(x, nullptr, "k");
	ASSERT_NE(b, nullptr);
	EXPECT_STREQ(b->path, "/b");
	EXPECT_EQ(of_get_parent(x)->path, std::string("/a"));
	EXPECT_EQ(of_get_parent(of_root()), nullptr);
	// No #address-cells exists anywhere in this tree, so this is the default.
	EXPECT_EQ(of_n_addr_cells(x), 1u);
}

TEST_F(OfTest, PropertyGivenForANodeStopsTheProgram)
{
	tree.file("/a/p", str("x", 1));
	ASSERT_EQ(read(), 0);
	const of_node *a = of_get_next_child(of_root(), nullptr);
	const of_property *p = a->properties;
	// The death test runs the call in a child process, so the abort does not end this one; the
	// text is matched against the child's stderr.
	EXPECT_DEATH(of_get_parent(reinterpret_cast<const of_node *>(p)), "property");
}

} // namespace
