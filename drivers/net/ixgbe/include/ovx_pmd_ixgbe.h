/*
 * The 10 GbE driver's own functions for applications: what the port
 * interface cannot say about SR-IOV virtual functions, queue drops, MACsec
 * and DCB bandwidth, called with a port id. Each checks, in this order: the
 * port id (-ENODEV), that the port is a 10 GbE physical function
 * (-ENOTSUP), its own arguments (-EINVAL), and where it needs them that
 * virtualisation is on (-ENOTSUP). A VF number is valid below the PCI
 * device's VF count.
 *
 * The mailbox event (OVX_ETH_EVENT_VF_MBOX) hands the application an
 * ixgbe_vf_mbx_event as its result parameter; the callback may
 * set `retval` to one of the IXGBE_VF_MBX_ANSWER_* values.
 *
 * Control-path calls: none of them may run while the port's interrupt
 * handling can process the mailbox.
 */
#ifndef OVX_PMD_IXGBE_H
#define OVX_PMD_IXGBE_H

#include <stdint.h>

#include "ovx_ether.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What the application answers a VF's request with. */
enum {
	IXGBE_VF_MBX_ANSWER_ACK = 0,     /* acknowledge without acting */
	IXGBE_VF_MBX_ANSWER_NACK = 1,    /* refuse without acting */
	IXGBE_VF_MBX_ANSWER_PROCEED = 2, /* act on the request */
};

/* The VF mailbox event's parameter. */
struct ixgbe_vf_mbx_event {
	uint16_t vfid;    /* the VF */
	uint16_t msg_type; /* the low 16 bits of the message's word 0 */
	uint16_t retval;  /* the answer, preset to IXGBE_VF_MBX_ANSWER_PROCEED */
	void *msg;        /* the message words as received */
};

/* VFs: the address, anti-spoofing, VLAN insertion, stripping, receive
 * mode, receive and transmit enables, VLAN filter over a VF mask, rates. */
int ovx_pmd_ixgbe_set_vf_mac_addr(uint16_t port, uint16_t vf, struct ovx_ether_addr *mac_addr);
/* The PF's ping, with clear-to-send once the VF completed its reset handshake. */
int ovx_pmd_ixgbe_ping_vf(uint16_t port, uint16_t vf);
int ovx_pmd_ixgbe_set_vf_vlan_anti_spoof(uint16_t port, uint16_t vf, uint8_t on);
int ovx_pmd_ixgbe_set_vf_mac_anti_spoof(uint16_t port, uint16_t vf, uint8_t on);
/* VLAN id 0 inserts nothing. */
int ovx_pmd_ixgbe_set_vf_vlan_insert(uint16_t port, uint16_t vf, uint16_t vlan_id);
int ovx_pmd_ixgbe_set_vf_vlan_stripq(uint16_t port, uint16_t vf, uint8_t on);
/* rx_mask: 0x01 untagged, 0x02 hash multicast, 0x04 hash unicast, 0x08
 * broadcast, 0x10 multicast promiscuous. */
int ovx_pmd_ixgbe_set_vf_rxmode(uint16_t port, uint16_t vf, uint16_t rx_mask, uint8_t on);
int ovx_pmd_ixgbe_set_vf_rx(uint16_t port, uint16_t vf, uint8_t on);
int ovx_pmd_ixgbe_set_vf_tx(uint16_t port, uint16_t vf, uint8_t on);
/* Stops at the first VF whose filter cannot be set, with its status. */
int ovx_pmd_ixgbe_set_vf_vlan_filter(uint16_t port, uint16_t vlan, uint64_t vf_mask, uint8_t vlan_on);
int ovx_pmd_ixgbe_set_vf_rate_limit(uint16_t port, uint16_t vf, uint16_t tx_rate, uint64_t q_msk);
int ovx_pmd_ixgbe_set_vf_split_drop_en(uint16_t port, uint16_t vf, uint8_t on);

/* The port: loop-back between pools, drop on every queue. */
int ovx_pmd_ixgbe_set_tx_loopback(uint16_t port, uint8_t on);
int ovx_pmd_ixgbe_set_all_queues_drop_en(uint16_t port, uint8_t on);

/* MACsec: keys are 16 bytes, SA index 0 or 1, association number 0-3. */
int ovx_pmd_ixgbe_macsec_enable(uint16_t port, uint8_t en, uint8_t rp);
int ovx_pmd_ixgbe_macsec_disable(uint16_t port);
int ovx_pmd_ixgbe_macsec_config_txsc(uint16_t port, uint8_t *mac);
int ovx_pmd_ixgbe_macsec_config_rxsc(uint16_t port, uint8_t *mac, uint16_t pi);
int ovx_pmd_ixgbe_macsec_select_txsa(uint16_t port, uint8_t idx, uint8_t an, uint32_t pn, uint8_t *key);
int ovx_pmd_ixgbe_macsec_select_rxsa(uint16_t port, uint8_t idx, uint8_t an, uint32_t pn, uint8_t *key);

/* DCB: the transmit shares of the port's traffic classes, summing to 100. */
int ovx_pmd_ixgbe_set_tc_bw_alloc(uint16_t port, uint8_t tc_num, uint8_t *bw_weight);

#ifdef __cplusplus
}
#endif

#endif /* OVX_PMD_IXGBE_H */
