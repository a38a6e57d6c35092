/* Device arguments come from the command line and from hot-plug callers. */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "ovx_kvargs.h"
#include "ovx_log.h"

namespace {
// A trap aborts the run, so a broken promise surfaces as a crash; returning 0 lets the walk go on
// to the next pair.
int count_pair(const char *key, const char *value, void *opaque)
{
	/* Keys and values are never empty and never contain their separators. */
	if (*key == '\0' || *value == '\0' || strchr(key, ',') || strchr(key, '=') ||
	    strchr(value, ',') || strchr(value, '='))
		__builtin_trap();
	++*static_cast<unsigned *>(opaque);
	return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static const char *const valid[] = {"a", "iface", "queues", nullptr};
	static bool quiet = [] { ovx_log_set_global_level(0); return true; }();
	(void)quiet;
	// The copy adds the terminator that the raw input lacks; a zero byte inside the input ends the
	// parsed string there.
	std::string args(reinterpret_cast<const char *>(data), size);
	for (const char *const *keys : {static_cast<const char *const *>(nullptr), valid}) {
		ovx_kvargs *kv = ovx_kvargs_parse(args.c_str(), keys);
		// A refused string is a normal outcome.
		if (kv == nullptr)
			continue;
		if (kv->count > OVX_KVARGS_MAX)
			__builtin_trap();
		unsigned seen = 0;
		// The walk, the null-key count and the count field must agree on the number of pairs.
		if (ovx_kvargs_process(kv, nullptr, count_pair, &seen) != 0 || seen != kv->count ||
		    ovx_kvargs_count(kv, nullptr) != kv->count)
			__builtin_trap();
		ovx_kvargs_free(kv);
	}
	return 0;
}
