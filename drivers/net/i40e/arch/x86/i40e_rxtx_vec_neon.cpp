/* This processor has no NEON: the vector receive check and set-up refuse,
 * so the selection keeps the scalar receives (the transmit is plain code
 * and stays chosen). The receives are the plain-code forms, for a caller
 * that names them anyway. */
#include "i40e_rxtx_vec.h"

namespace ovx::i40e {

bool i40e_vec_unit_available()
{
	return false;
}

uint16_t i40e_recv_pkts_vec(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return i40e_recv_pkts_vec_portable(rx_queue, rx_pkts, nb_pkts);
}

uint16_t i40e_recv_scattered_pkts_vec(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return i40e_recv_scattered_pkts_vec_portable(rx_queue, rx_pkts, nb_pkts);
}

} // namespace ovx::i40e
