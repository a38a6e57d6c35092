/* Helpers shared by the descriptor-library tests. */
#ifndef SEC_DESC_TEST_UTIL_H
#define SEC_DESC_TEST_UTIL_H

#include <stdint.h>

#include "sec_desc_rta.h"

/* Sets the era for one test and puts the initial era back afterwards. */
class EraScope {
public:
	explicit EraScope(uint32_t era) : saved_(ovx::sec_desc::rta_sec_era)
	{
		ovx::sec_desc::rta_sec_era = era;
	}
	~EraScope() { ovx::sec_desc::rta_sec_era = saved_; }
	EraScope(const EraScope &) = delete;
	EraScope &operator=(const EraScope &) = delete;

private:
	uint32_t saved_;
};

/* The value of word i as the engine reads it. */
inline uint32_t word_at(const uint32_t *w, bool swap, int i)
{
	return swap ? __builtin_bswap32(w[i]) : w[i];
}

#endif
