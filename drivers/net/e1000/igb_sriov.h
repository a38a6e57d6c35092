/*
 * SR-IOV on the igb port: the VF port (igb_vf.cpp, igb_vf_rxtx.cpp) and the
 * PF's host for its VFs (igb_pf.cpp). Internal to the driver.
 */
#ifndef IGB_SRIOV_H
#define IGB_SRIOV_H

#include "igb_ethdev.h"

namespace ovx::igb {

/* ---- VF port ---------------------------------------------------------------- */

extern const eth_dev_ops igbvf_eth_dev_ops;
/* The VF's receive unit: 0, or -ENOMEM when a queue's pool runs dry. */
int eth_igbvf_rx_init(ovx_eth_dev *dev);
void eth_igbvf_tx_init(ovx_eth_dev *dev);
/* The VF's interrupt: the PF's reset notice becomes the reset event. */
void eth_igbvf_interrupt_handler(void *param);

/* ---- PF host ------------------------------------------------------------------ */

constexpr unsigned IGB_VF_MC_HASHES = 30;

/* One VF as the PF's host keeps it; in the array `vfs` of the adapter. */
struct e1000_vf_info {
	uint8_t mac_addr[6];               /* random at set-up, then what the VF set */
	uint16_t mc_hashes[IGB_VF_MC_HASHES];
	uint16_t mc_hash_count;            /* 0 after a VF reset */
	uint16_t reserved_words[4];
	uint16_t vlan_count;               /* VLANs added less removed, never below 0 */
	uint16_t reserved_word;
};
static_assert(offsetof(e1000_vf_info, mc_hash_count) == 66 && sizeof(e1000_vf_info) == 80);

/* Sets up the VF records when the device has VFs (82576, i350); 0, or
 * -ENOMEM when the records cannot be allocated (SR-IOV then stays off). */
int igb_pf_host_init(ovx_eth_dev *dev);
void igb_pf_host_uninit(ovx_eth_dev *dev);
/* Pools and switch at start: -1 without VFs, else 0. */
int igb_pf_host_configure(ovx_eth_dev *dev);
/* Answers every VF's pending reset, request and acknowledgement. */
void igb_pf_mbx_process(ovx_eth_dev *dev);

} // namespace ovx::igb

#endif /* IGB_SRIOV_H */
