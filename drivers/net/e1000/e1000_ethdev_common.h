/*
 * What the em and igb ports do the same way: receive modes, freeing the
 * buffers a queue holds and the queue itself, releasing every queue of a
 * port, and PCI removal. Each port keeps its own operation names and
 * passes its queue types and release steps in.
 */
#ifndef E1000_ETHDEV_COMMON_H
#define E1000_ETHDEV_COMMON_H

#include "ovx_bus_pci.h"
#include "ovx_ethdev_driver.h"
#include "ovx_interrupts.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"

namespace ovx::e1000 {

/* Receive control bits the receive modes change. */
constexpr uint32_t RCTL_SBP = 1u << 2, RCTL_UPE = 1u << 3, RCTL_MPE = 1u << 4;

/* Unicast and multicast promiscuous on. */
void promiscuous_enable(ovx_eth_dev *dev);
/* Clears the promiscuous bits and the extra bits given, then keeps
 * multicast promiscuous while the port is all-multicast. */
void promiscuous_disable(ovx_eth_dev *dev, uint32_t also_clear);
void allmulticast_enable(ovx_eth_dev *dev);
/* Leaves a promiscuous port's multicast promiscuous bit alone. */
void allmulticast_disable(ovx_eth_dev *dev);

/* VLAN stripping (OVX_ETH_VLAN_STRIP_MASK) and filtering
 * (OVX_ETH_VLAN_FILTER_MASK) as the port's receive mode asks; turning the
 * filter on writes the port's VLAN table back from its shadow. */
void vlan_strip_filter_set(ovx_eth_dev *dev, int mask);

/* The helpers below are instantiated for each port's queue types; they stay
 * local to the file that uses them, so none is exported. */
namespace {

/* A software ring slot is either the buffer pointer or a record with one. */
inline ovx_mbuf *&slot_mbuf(ovx_mbuf *&slot) { return slot; }
template <class Entry> ovx_mbuf *&slot_mbuf(Entry &slot) { return slot.mbuf; }

/* Frees every buffer a software ring holds and clears its slots. */
template <class Entry> void release_ring_mbufs(Entry *sw_ring, unsigned nb_desc)
{
	if (sw_ring == nullptr)
		return;
	for (unsigned i = 0; i < nb_desc; i++) {
		ovx_mbuf *&m = slot_mbuf(sw_ring[i]);
		if (m != nullptr) {
			ovx_pktmbuf_release_segment(m);
			m = nullptr;
		}
	}
}

/* Receive side: the ring's buffers and a packet half assembled by the
 * scattered receive, whose segments the ring no longer holds. */
template <class RxQ> void release_rx_mbufs(RxQ *rxq)
{
	if (rxq->sw_ring == nullptr)
		return;
	release_ring_mbufs(rxq->sw_ring, rxq->nb_rx_desc);
	if (rxq->pkt_first_seg != nullptr)
		ovx_pktmbuf_free(rxq->pkt_first_seg);
	rxq->pkt_first_seg = nullptr;
	rxq->pkt_last_seg = nullptr;
}

template <class TxQ> void release_tx_mbufs(TxQ *txq)
{
	release_ring_mbufs(txq->sw_ring, txq->nb_tx_desc);
}

/* Frees a queue record with its buffers and software ring; null is a no-op.
 * The descriptor ring is a named zone that the next set-up reuses. */
template <class Q> void queue_free(Q *q, void (*release_mbufs)(Q *))
{
	if (q == nullptr)
		return;
	release_mbufs(q);
	ovx_free(q->sw_ring);
	ovx_free(q);
}

} // namespace

/* Releases the queue a slot holds, if any, and clears the slot. */
void release_slot(void **slot, void (*release)(void *));

/* Releases every queue of the port and sets both queue counts to 0. */
void free_queues(ovx_eth_dev *dev, void (*rx_release)(void *), void (*tx_release)(void *));

/* What uninitialisation undoes on both ports after the port is closed:
 * operations and burst functions, the MAC address table, the interrupt
 * and its callback. */
void detach_port(ovx_eth_dev *dev, ovx_intr_handle *intr_handle, ovx_intr_callback_fn handler);

/* PCI removal: -ENODEV when the device has no port, else uninit's error
 * or 0 with the port released. */
int pci_remove(ovx_pci_device *pci_dev, int (*dev_uninit)(ovx_eth_dev *));

} // namespace ovx::e1000

#endif /* E1000_ETHDEV_COMMON_H */
