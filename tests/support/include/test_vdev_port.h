/*
 * For tests of virtual-device ports: the runtime on ordinary memory, and
 * the heap's block count, so that a test sees whether creating and
 * removing ports gives back everything it took.
 */
#ifndef TEST_VDEV_PORT_H
#define TEST_VDEV_PORT_H

#include <stdint.h>

#include <gtest/gtest.h>

#include "ovx_malloc.h"
#include "ovx_test_env.h"
#include "test_port.h"

class VdevPortTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.no_huge().mem_mb(128);
		ASSERT_GE(args.init(), 0);
	}

	/* Blocks handed out by the heap of socket 0. */
	static uint32_t heap_blocks() { return ovx_test::heap_blocks(); }
};

#endif
