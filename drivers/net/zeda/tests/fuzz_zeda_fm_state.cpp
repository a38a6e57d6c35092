/*
 * The frame-manager state file as the next run reads it: any bytes, of any
 * length (only one whole record passes), and the same bytes as one record.
 * A record the check accepts is walked as the clean-up walks it (its port
 * list into the eight slots), on a copy of exactly its size.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "zeda_ethdev.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	/* The file as it is, then its bytes as one whole record (the rest zeros). */
	if (zeda_fm_state_check(data, size) == 0 && size != ZEDA_FM_STATE_SIZE)
		abort(); /* accepted something that is not one record */
	std::vector<uint8_t> rec(ZEDA_FM_STATE_SIZE, 0);
	memcpy(rec.data(), data, size < rec.size() ? size : rec.size());
	if (zeda_fm_state_check(rec.data(), rec.size()) != 0)
		return 0;
	uint32_t count;
	memcpy(&count, rec.data(), 4);
	uint64_t sum = 0;
	for (uint32_t i = 0; i < count; i++) {
		const uint8_t p = rec.at(4 + i);
		uint64_t env;
		memcpy(&env, &rec.at(976 + 8 * p), 8);
		for (unsigned k = 0; k < 2; k++) {
			uint64_t s;
			memcpy(&s, &rec.at(1040 + 16 * p + 8 * k), 8);
			sum += s;
		}
		sum += env;
	}
	/* Used, so the reads above stay. */
	return sum == UINT64_MAX ? 1 : 0;
}
