/* The transmit security path switches: stopped for a change of the
 * security engines, restarted after it. */
#include "ixgbe_common.h"

namespace {

constexpr u32 SEC_TX_READY_POLLS = 40, SEC_TX_READY_WAIT_MS = 1;

} // namespace

s32 ixgbe_disable_sec_tx_path_generic(struct ixgbe_hw *hw)
{
	IXGBE_RMW_REG(hw, IXGBE_SEC_TX_CTRL, 0, IXGBE_SEC_TX_CTRL_TX_DIS);
	/* Whether or not the path drained in time, the caller goes on. */
	for (u32 i = 0; i < SEC_TX_READY_POLLS; i++) {
		if (IXGBE_READ_REG(hw, IXGBE_SEC_TX_STATUS) & IXGBE_SEC_TX_STATUS_READY)
			break;
		msec_delay(SEC_TX_READY_WAIT_MS);
	}
	return IXGBE_STATUS_OK;
}

s32 ixgbe_enable_sec_tx_path_generic(struct ixgbe_hw *hw)
{
	IXGBE_RMW_REG(hw, IXGBE_SEC_TX_CTRL, IXGBE_SEC_TX_CTRL_TX_DIS, 0);
	IXGBE_WRITE_FLUSH(hw);
	return IXGBE_STATUS_OK;
}
