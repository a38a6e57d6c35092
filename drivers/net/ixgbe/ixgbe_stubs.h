/*
 * What the port does for the features it does not have yet, as a port
 * without them does: bursts that move nothing, a PF host with no virtual
 * functions, no DCB, no flow director, no legacy filters or flow rules,
 * no traffic manager, an IPsec context without operations, the virtual
 * function's port operations and mailbox requests. Each keeps the name
 * and the signature of the operation that replaces it.
 */
#ifndef IXGBE_STUBS_H
#define IXGBE_STUBS_H

#include <stdint.h>

#include "ixgbe_hw.h"
#include "ixgbe_mbx.h"
#include "ixgbe_vf.h"
#include "ovx_ethdev_driver.h"

struct ovx_security_ctx;

namespace ovx::ixgbe {

/* Bursts */

/* PF host: no virtual functions, no pools active. */
int ixgbe_pf_host_init(ovx_eth_dev *dev);
void ixgbe_pf_host_uninit(ovx_eth_dev *dev);
int ixgbe_pf_host_configure(ovx_eth_dev *dev);
void ixgbe_pf_mbx_process(ovx_eth_dev *dev);

/* DCB, flow director, filters, flow rules, traffic manager, IPsec */
void ixgbe_configure_dcb(ovx_eth_dev *dev);
int ixgbe_fdir_configure(ovx_eth_dev *dev);
void ixgbe_fdir_filter_restore(ovx_eth_dev *dev);
/* The kept filters back into the hardware after a start. */
void ixgbe_filter_restore(ovx_eth_dev *dev);
void ixgbe_filterlist_init(void);
void ixgbe_filterlist_flush(void);
void ixgbe_tm_conf_init(ovx_eth_dev *dev);
void ixgbe_tm_conf_uninit(ovx_eth_dev *dev);
ovx_security_ctx *ixgbe_ipsec_ctx_create(ovx_eth_dev *dev);
void ixgbe_ipsec_ctx_free(ovx_eth_dev *dev);

/* The virtual function's port operations */
int ixgbevf_dev_configure(ovx_eth_dev *dev);
int ixgbevf_dev_start(ovx_eth_dev *dev);
void ixgbevf_dev_stop(ovx_eth_dev *dev);
int ixgbevf_dev_link_update(ovx_eth_dev *dev, int wait_to_complete);
void ixgbevf_dev_interrupt_handler(void *param);

} // namespace ovx::ixgbe

#endif /* IXGBE_STUBS_H */
