/*
 * The 40 GbE PF driver's own functions for applications, and what the VF
 * mailbox event (OVX_ETH_EVENT_VF_MBOX) hands the application.
 *
 * Every request a VF sends over the virtual channel is first offered to the
 * port's VF-mailbox callbacks with an i40e_vf_msg_check as their result
 * parameter; a callback that leaves `result` other than
 * I40E_VF_MSG_PROCEED refuses the request (the VF gets -64, or for a
 * version or statistics request the answer with -64; a reset is done
 * anyway). The callbacks run in the interrupt thread.
 */
#ifndef OVX_PMD_I40E_H
#define OVX_PMD_I40E_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The VF-mailbox event's parameter. */
enum { I40E_VF_MSG_PROCEED = 2 };
struct i40e_vf_msg_check {
	uint16_t vf_id;    /* the sender's index within the PF */
	uint16_t msg_type; /* the channel opcode */
	uint16_t result;   /* preset to I40E_VF_MSG_PROCEED */
	void *msg;         /* the request's message (may be null) */
	uint16_t msglen;
};

struct ovx_ether_addr;
struct ovx_eth_stats;

/*
 * VF controls of a PF port (control path; not beside the port's other
 * configuration nor its interrupt handling). Each checks, in this order
 * unless noted: the port id (-ENODEV), that the port is a 40 GbE PF
 * (-ENOTSUP), the VF index (-EINVAL) and that the VF has a VSI (-EINVAL,
 * none between a failed reset and the next). An admin failure is -ENOTSUP.
 */
int ovx_pmd_i40e_ping_vfs(uint16_t port, uint16_t vf);
int ovx_pmd_i40e_set_vf_mac_anti_spoof(uint16_t port, uint16_t vf_id, uint8_t on);
int ovx_pmd_i40e_set_vf_vlan_anti_spoof(uint16_t port, uint16_t vf_id, uint8_t on);
/* Loop-back on the main VSI and every VF's: firmware 5.0 or later. */
int ovx_pmd_i40e_set_tx_loopback(uint16_t port, uint8_t on);
int ovx_pmd_i40e_set_vf_unicast_promisc(uint16_t port, uint16_t vf_id, uint8_t on);
int ovx_pmd_i40e_set_vf_multicast_promisc(uint16_t port, uint16_t vf_id, uint8_t on);
/* The VF's default address (what its resources reply carries); its VSI's
 * MAC filters are removed. */
int ovx_pmd_i40e_set_vf_mac_addr(uint16_t port, uint16_t vf_id, struct ovx_ether_addr *mac_addr);
int ovx_pmd_i40e_add_vf_mac_addr(uint16_t port, uint16_t vf_id, struct ovx_ether_addr *mac_addr);
/* The first VF whose default address is `vf_mac`, or -EINVAL. */
int ovx_pmd_i40e_query_vfid_by_mac(uint16_t port, const struct ovx_ether_addr *vf_mac);
int ovx_pmd_i40e_set_vf_vlan_stripq(uint16_t port, uint16_t vf, uint8_t on);
/* VLAN id 0 inserts nothing. */
int ovx_pmd_i40e_set_vf_vlan_insert(uint16_t port, uint16_t vf_id, uint16_t vlan_id);
int ovx_pmd_i40e_set_vf_broadcast(uint16_t port, uint16_t vf_id, uint8_t on);
/* Tagged frames only (on) or untagged only (off). */
int ovx_pmd_i40e_set_vf_vlan_tag(uint16_t port, uint16_t vf_id, uint8_t on);
/* One VLAN on the VFs of `vf_mask` (bit i: VF i; VFs 64 and up are not
 * reached); every selected VF must have a VSI, else nothing changes. */
int ovx_pmd_i40e_set_vf_vlan_filter(uint16_t port, uint16_t vlan_id, uint64_t vf_mask, uint8_t on);
int ovx_pmd_i40e_get_vf_stats(uint16_t port, uint16_t vf_id, struct ovx_eth_stats *stats);
int ovx_pmd_i40e_reset_vf_stats(uint16_t port, uint16_t vf_id);

/* Bandwidth: Mb/s in multiples of 50 up to 40000; weights of the VF's
 * enabled traffic classes summing to 100; strict priority on the PF's VEB. */
int ovx_pmd_i40e_set_vf_max_bw(uint16_t port, uint16_t vf_id, uint32_t bw);
int ovx_pmd_i40e_set_vf_tc_bw_alloc(uint16_t port, uint16_t vf_id, uint8_t tc_num, uint8_t *bw_weight);
int ovx_pmd_i40e_set_vf_tc_max_bw(uint16_t port, uint16_t vf_id, uint8_t tc_no, uint32_t bw);
int ovx_pmd_i40e_set_tc_strict_prio(uint16_t port, uint8_t tc_map);

#ifdef __cplusplus
}
#endif

#endif /* OVX_PMD_I40E_H */
