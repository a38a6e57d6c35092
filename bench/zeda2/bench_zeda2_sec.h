/* The security-engine rows of bench_zeda2 (bench_zeda2_sec.cpp): 0 when every row moved what it timed. */
#ifndef BENCH_ZEDA2_SEC_H
#define BENCH_ZEDA2_SEC_H

#include <vector>

int zeda2_sec_rows(const std::vector<unsigned> &cpus, const char *argv0);

#endif
