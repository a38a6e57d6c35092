/*
 * The VF port's receive and transmit unit set-up: the PF's per-queue steps
 * at the queue's own position in the VF's window, and the long-packet
 * limit asked of the PF instead of written.
 */
#include "e1000_vf.h"
#include "igb_sriov.h"
#include "e1000_82575_regs.h"

namespace ovx::igb {

namespace {

/* The 82576 VF writes back one descriptor at a time whatever is asked. */
uint8_t vf_wthresh(const e1000_hw *hw, uint8_t asked, const char *fn, const char *what)
{
	if (hw->mac.type != e1000_vfadapt)
		return asked;
	PMD_NAMED_LOG(DEBUG, fn, "Force set %s WTHRESH to 1 !\n", what);
	return 1;
}

} // namespace

int eth_igbvf_rx_init(ovx_eth_dev *dev)
{
	static const char fn[] = "eth_igbvf_rx_init";
	e1000_hw *hw = hw_of(dev);
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	e1000_rlpml_set_vf(hw, u16(rxmode.max_rx_pkt_len + 4));
	__atomic_store_n(&dev->rx_burst, eth_rx_burst_t(eth_igb_recv_pkts), __ATOMIC_RELAXED);
	uint32_t rctl_bsize = 0;
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *rxq = static_cast<igb_rx_queue *>(dev->data->rx_queues[i]);
		rxq->flags = 0;
		if (hw->mac.type == e1000_vfadapt_i350) {
			rxq->flags |= IGB_RXQ_FLAG_LB_BSWAP_VLAN;
			PMD_NAMED_LOG(DEBUG, fn, "IGB rx vlan bswap required\n");
		} else {
			PMD_NAMED_LOG(DEBUG, fn, "IGB rx vlan bswap not required\n");
		}
		const int ret = igb_rx_queue_program(dev, rxq, i, vf_wthresh(hw, rxq->wthresh, fn, "RX"), &rctl_bsize);
		if (ret != 0)
			return ret;
	}
	if (rxmode.enable_scatter)
		force_scatter(dev);
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *rxq = static_cast<igb_rx_queue *>(dev->data->rx_queues[i]);
		E1000_WRITE_REG(hw, E1000_RDH(i), 0);
		E1000_WRITE_REG(hw, E1000_RDT(i), rxq->nb_rx_desc - 1);
	}
	return 0;
}

void eth_igbvf_tx_init(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		auto *txq = static_cast<igb_tx_queue *>(dev->data->tx_queues[i]);
		igb_tx_queue_program(hw, txq, i, vf_wthresh(hw, txq->wthresh, "eth_igbvf_tx_init", "TX"));
	}
}

} // namespace ovx::igb
