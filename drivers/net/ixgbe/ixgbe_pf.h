/*
 * The PF host of the port's virtual functions (ixgbe_pf.cpp): set-up at
 * port initialisation, teardown, the pools' start configuration, and the
 * answers to the VFs' mailbox requests from the interrupt handling.
 */
#ifndef IXGBE_PF_H
#define IXGBE_PF_H

#include "ixgbe_hw.h"
#include "ovx_ethdev_driver.h"

namespace ovx::ixgbe {

/* 0, or -ENOMEM when the VF records could not be had (SR-IOV then stays off). */
int ixgbe_pf_host_init(ovx_eth_dev *dev);
void ixgbe_pf_host_uninit(ovx_eth_dev *dev);
/* -1 when the port has no VFs, else 0. */
int ixgbe_pf_host_configure(ovx_eth_dev *dev);
void ixgbe_pf_mbx_process(ovx_eth_dev *dev);

/* Sets or clears pool v's bit in a pair of 32-pool registers whose first is reg0. */
inline void ixgbe_pool_bit(ixgbe_hw *hw, u32 reg0, uint16_t v, bool on)
{
	const u32 bit = 1u << (v % 32);
	IXGBE_RMW_REG(hw, reg0 + 4 * (v / 32u), on ? 0 : bit, on ? bit : 0);
}

/* The port is a 10 GbE physical function ("net_ixgbe"). */
bool is_ixgbe_supported(const ovx_eth_dev *dev);
/* 0 with virtualisation on, else -1 (logged). */
int ixgbe_vt_check(ixgbe_hw *hw);

} // namespace ovx::ixgbe

#endif /* IXGBE_PF_H */
