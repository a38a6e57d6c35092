/*
 * What the scalar and the vector searches share: search slots, completion
 * records and the flow of packets through the tries. A burst walks every
 * packet through every trie; each search runs in a slot, and a packet's
 * completion record collects the best result per category as its tries
 * finish. Everything lives on the caller's stack.
 */
#ifndef OVX_ACL_RUN_H
#define OVX_ACL_RUN_H

#include <stdint.h>
#include <string.h>

#include "acl.h"

namespace ovx::acl {

struct acl_completion {
	uint32_t *results; /* the packet's place in the caller's array */
	int32_t priority[OVX_ACL_MAX_CATEGORIES];
	uint32_t count; /* tries not yet finished; 0: record free */
};

struct acl_parms {
	const uint8_t *data;
	const uint32_t *data_index; /* next input offset */
	acl_completion *cmplt;
};

struct acl_flow_data {
	uint32_t num_packets; /* packets whose tries have all been started */
	uint32_t started;     /* slots searching */
	uint32_t trie;        /* next trie to start */
	uint32_t cmplt_size;
	uint32_t total_packets;
	uint32_t categories;
	const uint64_t *trans;
	const uint8_t **data;
	uint32_t *results;
	acl_completion *last_cmplt;
	acl_completion *cmplt_array;
};

/* Zero input and zero offsets: an idle slot reads them and stays idle. */
inline constexpr uint32_t IDLE_WORDS = 256;

inline void acl_set_flow(acl_flow_data *flows, acl_completion *cmplt, uint32_t cmplt_num,
			 const uint8_t **data, uint32_t *results, uint32_t num,
			 uint32_t categories, const uint64_t *trans)
{
	*flows = {};
	flows->cmplt_size = cmplt_num;
	flows->total_packets = num;
	flows->categories = categories;
	flows->trans = trans;
	flows->data = data;
	flows->results = results;
	flows->cmplt_array = cmplt;
	for (uint32_t i = 0; i != cmplt_num; i++)
		cmplt[i].count = 0;
}

inline acl_completion *alloc_completion(acl_flow_data *flows, uint32_t num_tries,
					uint32_t *results)
{
	for (uint32_t i = 0; i != flows->cmplt_size; i++) {
		acl_completion *c = flows->cmplt_array + i;
		if (c->count == 0) {
			c->count = num_tries;
			c->results = results;
			return c;
		}
	}
	/* One record per slot always leaves one free for a new packet. */
	ACL_VERIFY(!"no free completion record");
	return nullptr;
}

/* The first transition of the slot's next search, or the idle one. */
inline uint64_t acl_start_next_trie(acl_flow_data *flows, acl_parms *parms, uint32_t n,
				    const ovx_acl_ctx *ctx, const uint32_t *idle)
{
	if (flows->num_packets >= flows->total_packets) {
		parms[n].data = reinterpret_cast<const uint8_t *>(idle);
		parms[n].data_index = idle;
		parms[n].cmplt = nullptr;
		return ctx->idle;
	}
	const ovx_acl_trie &trie = ctx->trie[flows->trie];
	if (flows->trie == 0)
		flows->last_cmplt = alloc_completion(
			flows, ctx->num_tries,
			flows->results + (size_t)flows->num_packets * flows->categories);
	parms[n].data = flows->data[flows->num_packets];
	parms[n].data_index = trie.data_index;
	parms[n].cmplt = flows->last_cmplt;
	uint64_t transition = flows->trans[parms[n].data[*parms[n].data_index++] + trie.root_index];
	if (++flows->trie >= ctx->num_tries) {
		flows->trie = 0;
		flows->num_packets++;
	}
	flows->started++;
	return transition;
}

/* Merges a finished search's match record into its packet's record: the
 * first trie to finish sets it, later ones win per category on a priority
 * at least as high. */
inline void resolve_priority_scalar(uint64_t transition, acl_completion *cmplt,
				    const ovx_acl_match_results *p, uint32_t categories,
				    uint32_t num_tries)
{
	const ovx_acl_match_results &m = p[transition & NODE_INDEX_MASK];
	uint32_t n = categories == 1 ? 1 : categories;
	if (cmplt->count == num_tries) {
		for (uint32_t c = 0; c != n; c++) {
			cmplt->results[c] = m.results[c];
			cmplt->priority[c] = m.priority[c];
		}
	} else {
		for (uint32_t c = 0; c != n; c++) {
			if (cmplt->priority[c] <= m.priority[c]) {
				cmplt->priority[c] = m.priority[c];
				cmplt->results[c] = m.results[c];
			}
		}
	}
	cmplt->count--;
}

/* Reads a 32-bit input word from packet data of any alignment. */
inline uint32_t input_word(const acl_parms &p)
{
	uint32_t w;
	memcpy(&w, p.data + *p.data_index, sizeof(w));
	return w;
}

} // namespace ovx::acl

#endif /* OVX_ACL_RUN_H */
