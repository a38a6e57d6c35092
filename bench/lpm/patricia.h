/*
 * A path-compressed binary (Patricia) trie of prefixes: the longest-prefix
 * match a user would write without a table-driven structure. Every node
 * holds a prefix and its length; a lookup walks from the root while the
 * node's prefix matches, remembering the last node that carries a route.
 * Delete only unmarks the route (nodes stay), which favours the trie.
 */
#ifndef BENCH_PATRICIA_H
#define BENCH_PATRICIA_H

#include <stdint.h>

#include <vector>

#include "bench_harness.h"

template <class K, unsigned W>
class patricia {
public:
	static constexpr uint32_t NONE = 0xFFFFFFFF;

	static K mask(unsigned len) { return len == 0 ? K(0) : ~K(0) << (W - len); }
	static unsigned bit(K k, unsigned i) { return (unsigned)(k >> (W - 1 - i)) & 1; }

	void insert(K prefix, unsigned len, uint32_t hop)
	{
		prefix &= mask(len);
		uint32_t parent = NONE, cur = root_;
		unsigned dir = 0;
		/* Node indices, not references: adding a node may move the array. */
		auto relink = [&](uint32_t v) {
			if (parent == NONE)
				root_ = v;
			else
				nodes_[parent].child[dir] = v;
		};
		for (;;) {
			if (cur == NONE) {
				relink(leaf(prefix, len, hop));
				return;
			}
			unsigned common = common_len(prefix, nodes_[cur].prefix);
			unsigned nlen = nodes_[cur].len;
			if (common > len)
				common = len;
			if (common > nlen)
				common = nlen;
			if (common < nlen) {
				K old_prefix = nodes_[cur].prefix;
				if (common == len) {
					uint32_t x = leaf(prefix, len, hop);
					nodes_[x].child[bit(old_prefix, len)] = cur;
					relink(x);
				} else {
					uint32_t in = make(prefix & mask(common), common);
					uint32_t l = leaf(prefix, len, hop);
					nodes_[in].child[bit(prefix, common)] = l;
					nodes_[in].child[bit(old_prefix, common)] = cur;
					relink(in);
				}
				return;
			}
			if (nlen == len) {
				nodes_[cur].has = 1;
				nodes_[cur].hop = hop;
				return;
			}
			parent = cur;
			dir = bit(prefix, nlen);
			cur = nodes_[cur].child[dir];
		}
	}

	void erase(K prefix, unsigned len)
	{
		prefix &= mask(len);
		for (uint32_t i = root_; i != NONE;) {
			node &n = nodes_[i];
			if (((prefix ^ n.prefix) & mask(n.len)) != 0 || n.len > len)
				return;
			if (n.len == len) {
				n.has = 0;
				return;
			}
			i = n.child[bit(prefix, n.len)];
		}
	}

	/* The next hop, or NONE; *visited counts the nodes read. */
	uint32_t lookup(K addr, unsigned *visited = nullptr) const
	{
		uint32_t best = NONE;
		unsigned v = 0;
		for (uint32_t i = root_; i != NONE;) {
			const node &n = nodes_[i];
			v++;
			if (((addr ^ n.prefix) & mask(n.len)) != 0)
				break;
			if (n.has)
				best = n.hop;
			if (n.len == W)
				break;
			i = n.child[bit(addr, n.len)];
		}
		if (visited)
			*visited += v;
		return best;
	}

	size_t bytes() const { return nodes_.capacity() * sizeof(node); }
	void reserve(size_t n) { nodes_.reserve(n); }

private:
	struct node {
		K prefix;
		uint32_t child[2] = {NONE, NONE};
		uint32_t hop = 0;
		uint8_t len = 0;
		uint8_t has = 0;
	};

	static unsigned common_len(K a, K b)
	{
		K x = a ^ b;
		if (x == 0)
			return W;
		if constexpr (W == 32) {
			return (unsigned)__builtin_clz((uint32_t)x);
		} else {
			uint64_t hi = (uint64_t)(x >> 64), lo = (uint64_t)x;
			return hi ? (unsigned)__builtin_clzll(hi) : 64 + (unsigned)__builtin_clzll(lo);
		}
	}

	uint32_t make(K prefix, unsigned len)
	{
		node n;
		n.prefix = prefix;
		n.len = (uint8_t)len;
		nodes_.push_back(n);
		return (uint32_t)nodes_.size() - 1;
	}

	uint32_t leaf(K prefix, unsigned len, uint32_t hop)
	{
		uint32_t i = make(prefix, len);
		nodes_[i].has = 1;
		nodes_[i].hop = hop;
		return i;
	}

	/* On transparent hugepages, as the tables it is measured against. */
	std::vector<node, bench::thp_allocator<node>> nodes_;
	uint32_t root_ = NONE;
};

#endif
