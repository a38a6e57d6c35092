/* Key-value argument parser: splits a driver's argument string in place. */
#include "ovx_kvargs.h"

#include <stdlib.h>
#include <string.h>

#include "ovx_log.h"

namespace {

#define KVARGS_LOG(...) ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: " __VA_ARGS__)

/*
 * Cuts the copy at the pair separator and every pair at the key separator.
 * Runs of separators count as one and empty tokens are skipped (the
 * re-entrant tokenizer's rules), so ",a=1,,b=2," holds two pairs and the
 * value of "a=1=2" is "1".
 */
int kvargs_tokenize(ovx_kvargs *kvlist, const char *params)
{
	char *save_pairs = nullptr;
	for (char *tok = strtok_r(kvlist->str, OVX_KVARGS_PAIRS_DELIM, &save_pairs); tok != nullptr;
	     tok = strtok_r(nullptr, OVX_KVARGS_PAIRS_DELIM, &save_pairs)) {
		if (kvlist->count >= OVX_KVARGS_MAX) {
			KVARGS_LOG("Cannot parse arguments: list full\n");
			return -1;
		}
		char *save_kv = nullptr;
		char *key = strtok_r(tok, OVX_KVARGS_KV_DELIM, &save_kv);
		char *value = key ? strtok_r(nullptr, OVX_KVARGS_KV_DELIM, &save_kv) : nullptr;
		if (key == nullptr || value == nullptr) {
			KVARGS_LOG("Cannot parse arguments: wrong key or value\nparams=<%s>\n", params);
			return -1;
		}
		kvlist->pairs[kvlist->count].key = key;
		kvlist->pairs[kvlist->count].value = value;
		kvlist->count++;
	}
	return 0;
}

bool is_valid_key(const char *const valid[], const char *key)
{
	for (const char *const *k = valid; *k != nullptr; k++)
		if (strcmp(*k, key) == 0)
			return true;
	return false;
}

int check_for_valid_keys(const ovx_kvargs *kvlist, const char *const valid[])
{
	for (unsigned i = 0; i < kvlist->count; i++) {
		if (!is_valid_key(valid, kvlist->pairs[i].key)) {
			KVARGS_LOG("Error parsing device, invalid key <%s>\n", kvlist->pairs[i].key);
			return -1;
		}
	}
	return 0;
}

} // namespace

extern "C" {

struct ovx_kvargs *ovx_kvargs_parse(const char *args, const char *const valid_keys[])
{
	/* A driver that forwards a missing argument string gets an error, not a crash. */
	if (args == nullptr) {
		KVARGS_LOG("Cannot parse arguments: no argument string\n");
		return nullptr;
	}
	auto *kvlist = static_cast<ovx_kvargs *>(calloc(1, sizeof(ovx_kvargs)));
	if (kvlist == nullptr)
		return nullptr;
	kvlist->str = strdup(args);
	if (kvlist->str == nullptr) {
		KVARGS_LOG("Cannot parse arguments: not enough memory\n");
		free(kvlist);
		return nullptr;
	}
	if (kvargs_tokenize(kvlist, args) < 0 ||
	    (valid_keys != nullptr && check_for_valid_keys(kvlist, valid_keys) < 0)) {
		ovx_kvargs_free(kvlist);
		return nullptr;
	}
	return kvlist;
}

void ovx_kvargs_free(struct ovx_kvargs *kvlist)
{
	if (kvlist == nullptr)
		return;
	free(kvlist->str);
	free(kvlist);
}

unsigned ovx_kvargs_count(const struct ovx_kvargs *kvlist, const char *key_match)
{
	if (kvlist == nullptr)
		return 0;
	if (key_match == nullptr)
		return kvlist->count;
	unsigned n = 0;
	for (unsigned i = 0; i < kvlist->count; i++)
		if (strcmp(kvlist->pairs[i].key, key_match) == 0)
			n++;
	return n;
}

int ovx_kvargs_process(const struct ovx_kvargs *kvlist, const char *key_match,
		       ovx_arg_handler_t handler, void *opaque_arg)
{
	if (kvlist == nullptr || handler == nullptr)
		return -1;
	for (unsigned i = 0; i < kvlist->count; i++) {
		const ovx_kvargs_pair &pair = kvlist->pairs[i];
		if (key_match != nullptr && strcmp(pair.key, key_match) != 0)
			continue;
		if (handler(pair.key, pair.value, opaque_arg) < 0)
			return -1;
	}
	return 0;
}

} // extern "C"
