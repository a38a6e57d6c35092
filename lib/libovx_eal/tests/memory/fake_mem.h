/*
 * A shared configuration over ordinary memory: one "2 MB page" segment of
 * anonymous memory and a zeroed ovx_mem_config put in place of the one in
 * use, so the heap and the zones run without starting the runtime (and so
 * also under user-mode emulation).
 */
#ifndef FAKE_MEM_H
#define FAKE_MEM_H

#include <string.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include "malloc_heap.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"

class FakeMem : public ::testing::Test {
protected:
	static constexpr size_t seg_len = 16u << 20;
	static constexpr uint64_t seg_iova = 0x40000000;

	void SetUp() override
	{
		cfg_ = static_cast<ovx_mem_config *>(mmap(nullptr, sizeof(ovx_mem_config),
							  PROT_READ | PROT_WRITE,
							  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
		ASSERT_NE(cfg_, MAP_FAILED);
		/* Aligned like a hugepage, so boundary tests see real offsets. */
		raw_ = mmap(nullptr, 2 * seg_len, PROT_READ | PROT_WRITE,
			    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		ASSERT_NE(raw_, MAP_FAILED);
		seg_ = reinterpret_cast<char *>(
			(reinterpret_cast<uintptr_t>(raw_) + seg_len - 1) & ~(uintptr_t)(seg_len - 1));
		ovx_memseg &ms = cfg_->memseg[0];
		ms.iova = seg_iova;
		ms.addr = seg_;
		ms.len = seg_len;
		ms.hugepage_sz = 2u << 20;
		ms.socket_id = 0;
		saved_ = ovx_eal_get_configuration()->mem_config;
		ovx_eal_get_configuration()->mem_config = cfg_;
		ASSERT_EQ(ovx_eal_malloc_heap_init(), 0);
	}

	void TearDown() override
	{
		ovx_eal_get_configuration()->mem_config = saved_;
		munmap(raw_, 2 * seg_len);
		munmap(cfg_, sizeof(ovx_mem_config));
	}

	ovx_malloc_socket_stats stats()
	{
		ovx_malloc_socket_stats st;
		EXPECT_EQ(ovx_malloc_get_socket_stats(0, &st), 0);
		return st;
	}

	ovx_heap *heap() { return &cfg_->malloc_heaps[0]; }

	ovx_mem_config *cfg_ = nullptr;
	void *raw_ = nullptr;
	char *seg_ = nullptr;
	ovx_mem_config *saved_ = nullptr;
};

#endif
