/* The stand-ins of ixgbe_stubs.h. */
#include "ixgbe_stubs.h"

#include <errno.h>
#include <string.h>

#include "ixgbe_api.h"
#include "ixgbe_ethdev.h"
#include "ixgbe_port_regs.h"
#include "ixgbe_rxtx.h"
#include "ovx_malloc.h"
#include "ovx_security.h"

namespace ovx::ixgbe {

/* STAND-IN: PF host of virtual functions and its mailbox */
int ixgbe_pf_host_init(ovx_eth_dev *dev)
{
	memset(&dev->data->sriov, 0, sizeof(dev->data->sriov));
	adapter_of(dev)->vf_table = nullptr;
	return 0;
}

void ixgbe_pf_host_uninit(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ovx_free(ad->vf_table);
	ad->vf_table = nullptr;
}

int ixgbe_pf_host_configure(ovx_eth_dev *)
{
	return -1; /* no virtual functions */
}

void ixgbe_pf_mbx_process(ovx_eth_dev *) {}

/* STAND-IN: DCB of the 10 GbE port */
void ixgbe_configure_dcb(ovx_eth_dev *) {}

/* STAND-IN: flow director, legacy filters and flow rules of the 10 GbE port */
int ixgbe_fdir_configure(ovx_eth_dev *)
{
	return -ENOTSUP;
}

void ixgbe_fdir_filter_restore(ovx_eth_dev *) {}

void ixgbe_filter_restore(ovx_eth_dev *dev)
{
	ixgbe_fdir_filter_restore(dev);
}

void ixgbe_filterlist_init(void) {}
void ixgbe_filterlist_flush(void) {}

/* STAND-IN: traffic manager of the 10 GbE port */
void ixgbe_tm_conf_init(ovx_eth_dev *dev)
{
	ixgbe_tm_conf &tm = adapter_of(dev)->tm_conf;
	TAILQ_INIT(&tm.profiles);
	TAILQ_INIT(&tm.tc_nodes);
	TAILQ_INIT(&tm.queue_nodes);
	tm.root = nullptr;
	tm.tc_count = 0;
	tm.queue_count = 0;
	tm.committed = 0;
}

void ixgbe_tm_conf_uninit(ovx_eth_dev *) {}

/* STAND-IN: inline IPsec of the 10 GbE port */
ovx_security_ctx *ixgbe_ipsec_ctx_create(ovx_eth_dev *dev)
{
	auto *ctx = static_cast<ovx_security_ctx *>(ovx_zmalloc("security_ctx", sizeof(ovx_security_ctx), 0));
	if (ctx != nullptr)
		ctx->device = dev;
	return ctx;
}

void ixgbe_ipsec_ctx_free(ovx_eth_dev *dev)
{
	ovx_free(dev->security_ctx);
	dev->security_ctx = nullptr;
}

/* STAND-IN: 10 GbE virtual function port and its mailbox requests */
int ixgbevf_dev_configure(ovx_eth_dev *)
{
	return 0;
}

int ixgbevf_dev_start(ovx_eth_dev *dev)
{
	hw_of(dev)->adapter_stopped = 0;
	return 0;
}

void ixgbevf_dev_stop(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	IXGBE_WRITE_REG(hw, IXGBE_VTEIMC, IXGBE_VF_IRQ_CLEAR_MASK);
	IXGBE_READ_REG(hw, IXGBE_VFSTATUS);
	hw->adapter_stopped = 1;
	ixgbe_dev_clear_queues(dev);
}

int ixgbevf_dev_link_update(ovx_eth_dev *, int)
{
	return -1;
}

void ixgbevf_dev_interrupt_handler(void *) {}

} // namespace ovx::ixgbe
