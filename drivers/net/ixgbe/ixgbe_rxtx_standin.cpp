/*
 * What the queue code calls of the DCB layout and inline IPsec, as a port
 * without those features has it: the VMDq+DCB layout leaves the registers
 * as they are and IPsec has nothing to enable. Each
 * feature's own code replaces its part of this file.
 */
#include "ixgbe_ethdev.h"
#include "ixgbe_rxtx.h"
#include "ixgbe_stubs.h"

namespace ovx::ixgbe {

/* STAND-IN: VMDq+DCB receive layout of the 10 GbE port */
void ixgbe_vmdq_dcb_configure(ovx_eth_dev *)
{
}

/* STAND-IN: inline IPsec of the 10 GbE port */
int ixgbe_crypto_enable_ipsec(ovx_eth_dev *)
{
	return 0;
}

} // namespace ovx::ixgbe
