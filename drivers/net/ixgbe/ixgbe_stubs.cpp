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

} // namespace ovx::ixgbe
