/*
 * The device-tree reader on in-memory trees built from the input: nesting,
 * long names, property lengths, cell counts and phandle loops, then every
 * query the platform drivers make on every node.
 *
 * Input: a stream of records. 0: enter a child directory named by the
 * next byte count and bytes; 1: leave it; 2: a property (name, then a
 * length byte pair and the bytes); 3: an entry that is neither.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "of.h"
#include "of_mem.h"

namespace {

struct input {
	const uint8_t *p;
	size_t n;
	bool take(size_t k, const uint8_t **out)
	{
		if (k > n)
			return false;
		*out = p;
		p += k;
		n -= k;
		return true;
	}
	bool byte(uint8_t *b)
	{
		const uint8_t *q;
		if (!take(1, &q))
			return false;
		*b = *q;
		return true;
	}
};

std::string name_of(const uint8_t *b, size_t len)
{
	std::string s;
	for (size_t i = 0; i < len; i++)
		s += b[i] == '/' || b[i] == '\0' ? '_' : static_cast<char>(b[i]);
	return s.empty() ? std::string("n") : s;
}

void query(const of_node *n)
{
	size_t len;
	for (const char *p : {"compatible", "reg", "ranges", "kyr,fman-mac", "status"})
		(void)of_get_property(n, p, &len);
	(void)of_device_is_available(n);
	(void)of_device_is_compatible(n, "kyr,fman");
	(void)of_n_addr_cells(n);
	(void)of_n_size_cells(n);
	(void)of_get_mac_address(n);
	for (size_t i = 0; i < 4; i++) {
		uint64_t size;
		const uint32_t *a = of_get_address(n, i, &size, nullptr);
		if (a != nullptr)
			(void)of_translate_address(n, a);
	}
	const void *ph = of_get_property(n, "kyr,fman-mac", &len);
	if (ph != nullptr && len >= 4) {
		uint32_t v;
		memcpy(&v, ph, 4);
		(void)of_find_node_by_phandle(v);
	}
	(void)of_get_parent(n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	ovx::zeda::MemTree tree;
	input in{data, size};
	std::string cwd;
	uint8_t op;
	while (in.byte(&op)) {
		uint8_t nl;
		const uint8_t *nb;
		if (op % 4 == 1) {
			const size_t slash = cwd.rfind('/');
			cwd = slash == std::string::npos ? std::string() : cwd.substr(0, slash);
			continue;
		}
		if (!in.byte(&nl) || !in.take(nl, &nb))
			break;
		const std::string path = cwd + "/" + name_of(nb, nl);
		if (op % 4 == 0) {
			tree.dir(path);
			cwd = path;
		} else if (op % 4 == 2) {
			uint8_t l[2];
			const uint8_t *vb;
			if (!in.byte(&l[0]) || !in.byte(&l[1]))
				break;
			const size_t vl = std::min((size_t(l[0]) << 8 | l[1]) % 600, in.n);
			if (!in.take(vl, &vb))
				break;
			tree.file(path, vb, vl);
		} else {
			tree.other(path);
		}
	}
	of_source src = tree.source();
	if (of_init_source(&src, "fuzz") == 0) {
		for (const of_node *n = of_find_compatible_node(nullptr, nullptr, "kyr,fman"); n != nullptr;
		     n = of_find_compatible_node(n, nullptr, "kyr,fman"))
			(void)n;
		/* Every node through the child walk, iteratively. */
		const of_node *n = of_get_next_child(of_root(), nullptr);
		while (n != nullptr) {
			query(n);
			const of_node *next = of_get_next_child(n, nullptr);
			while (next == nullptr && n != nullptr && n != of_root()) {
				next = of_get_next_child(n->parent, n);
				n = n->parent;
			}
			n = next;
		}
	}
	of_finish();
	return 0;
}
