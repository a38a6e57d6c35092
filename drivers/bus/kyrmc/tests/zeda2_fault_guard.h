/*
 * Firmware DMA outside the container's map is a driver fault (memory it
 * never mapped handed to the hardware), whether or not the command's
 * result shows it: every kyrmc test fails when one happened that it did
 * not claim (ovx::zeda2_model::claim_dma_faults()).
 */
#ifndef ZEDA2_FAULT_GUARD_H
#define ZEDA2_FAULT_GUARD_H

#include <gtest/gtest.h>

#include "zeda2_model.h"

namespace zeda2_test {

inline void expect_no_dma_faults()
{
	EXPECT_EQ(ovx::zeda2_model::claim_dma_faults(), 0u)
		<< "the firmware was pointed at memory outside the container's DMA map";
}

class FaultGuard : public ::testing::Test {
protected:
	void SetUp() override { ovx::zeda2_model::claim_dma_faults(); }
	void TearDown() override { expect_no_dma_faults(); }
};

} // namespace zeda2_test

#endif /* ZEDA2_FAULT_GUARD_H */
