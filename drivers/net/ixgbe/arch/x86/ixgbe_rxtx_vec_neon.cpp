/* This processor has no NEON: the vector set-ups and the configuration
 * check refuse, so the choosers keep the scalar bursts. The bursts are the
 * plain-code forms, for a caller that names them anyway. */
#include "ixgbe_rxtx_vec.h"

namespace ovx::ixgbe {

bool ixgbe_vec_unit_available()
{
	return false;
}

uint16_t ixgbe_recv_pkts_vec(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return ixgbe_recv_pkts_vec_portable(rxq, rx_pkts, nb_pkts);
}

uint16_t ixgbe_recv_scattered_pkts_vec(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return ixgbe_recv_scattered_pkts_vec_portable(rxq, rx_pkts, nb_pkts);
}

uint16_t ixgbe_xmit_fixed_burst_vec(ixgbe_tx_queue *txq, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	return ixgbe_xmit_fixed_burst_vec_portable(txq, tx_pkts, nb_pkts);
}

} // namespace ovx::ixgbe
