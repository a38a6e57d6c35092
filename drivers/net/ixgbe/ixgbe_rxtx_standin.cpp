/*
 * What the queue code calls of the DCB layout, the VF mailbox and inline
 * IPsec, as a port without those features has it: the VMDq+DCB layout
 * leaves the registers as they are, the
 * frame-length request is not sent and IPsec has nothing to enable. Each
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

/* STAND-IN: frame-length request of the 10 GbE virtual function */
int ixgbevf_rlpml_set_vf(ixgbe_hw *, uint16_t)
{
	return 0;
}

/* STAND-IN: inline IPsec of the 10 GbE port */
int ixgbe_crypto_enable_ipsec(ovx_eth_dev *)
{
	return 0;
}

} // namespace ovx::ixgbe
