/*
 * What the queue code calls of the data path, the DCB layout, the VF
 * mailbox and inline IPsec, as a port without those features has it: the
 * bursts move nothing, the choosers install them, no queue takes the
 * vector path, the VMDq+DCB layout leaves the registers as they are, the
 * frame-length request is not sent and IPsec has nothing to enable. Each
 * feature's own code replaces its part of this file.
 */
#include "ixgbe_ethdev.h"
#include "ixgbe_rxtx.h"
#include "ixgbe_stubs.h"

namespace ovx::ixgbe {

void ixgbe_set_rx_function(ovx_eth_dev *dev)
{
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *rxq = static_cast<ixgbe_rx_queue *>(dev->data->rx_queues[i]);
		if (rxq != nullptr) {
			rxq->vector_rx = 0;
			rxq->ipsec_rx = (dev->data->conf.rxmode.offloads & OVX_ETH_RX_OFFLOAD_SECURITY) != 0;
		}
	}
	__atomic_store_n(&dev->rx_burst, eth_rx_burst_t(ixgbe_recv_pkts), __ATOMIC_RELAXED);
}

int ixgbe_rxq_vec_setup(ixgbe_rx_queue *)
{
	return 0;
}

/* No vector unit: the set-up fails, so the chooser keeps the scalar paths. */
int ixgbe_txq_vec_setup(ixgbe_tx_queue *)
{
	return -1;
}

uint16_t ixgbe_xmit_fixed_burst_vec(ixgbe_tx_queue *, ovx_mbuf **, uint16_t)
{
	return 0;
}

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
