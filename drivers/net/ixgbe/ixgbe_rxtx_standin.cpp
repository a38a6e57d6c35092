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

void ixgbe_vmdq_dcb_configure(ovx_eth_dev *)
{
}

int ixgbevf_rlpml_set_vf(ixgbe_hw *, uint16_t)
{
	return 0;
}

int ixgbe_crypto_enable_ipsec(ovx_eth_dev *)
{
	return 0;
}

} // namespace ovx::ixgbe
