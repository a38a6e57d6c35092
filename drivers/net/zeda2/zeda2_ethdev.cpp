/*
 * The zeda2 network driver: probe and remove, the port lifecycle (configure,
 * queue set-up, start, stop, close, link) and the burst table.
 */
#include "zeda2_ethdev.h"

#include "ovx_log.h"

int zeda2_logtype_pmd = OVX_LOGTYPE_PMD;

uint32_t td_threshold = ZEDA2_RX_TAILDROP_DEFAULT;
int32_t zeda2_enable_ts;
uint32_t zeda2_filter_type;

/* ---- the burst table -------------------------------------------------- */

uint16_t dummy_dev_rx(void *, struct ovx_mbuf **, uint16_t)
{
	return 0;
}

uint16_t dummy_dev_tx(void *, struct ovx_mbuf **, uint16_t)
{
	return 0;
}

namespace {

zeda2_bursts g_bursts = {
	.prefetch_rx = dummy_dev_rx,
	.rx = dummy_dev_rx,
	.loopback_rx = dummy_dev_rx,
	.tx = dummy_dev_tx,
	.tx_ordered = dummy_dev_tx,
	.free_eqresp_buf = nullptr,
};

} // namespace

void zeda2_set_bursts(const struct zeda2_bursts *b)
{
	if (b->prefetch_rx != nullptr)
		g_bursts.prefetch_rx = b->prefetch_rx;
	if (b->rx != nullptr)
		g_bursts.rx = b->rx;
	if (b->loopback_rx != nullptr)
		g_bursts.loopback_rx = b->loopback_rx;
	if (b->tx != nullptr)
		g_bursts.tx = b->tx;
	if (b->tx_ordered != nullptr)
		g_bursts.tx_ordered = b->tx_ordered;
	if (b->free_eqresp_buf != nullptr)
		g_bursts.free_eqresp_buf = b->free_eqresp_buf;
}

const struct zeda2_bursts *zeda2_get_bursts(void)
{
	return &g_bursts;
}

bool zeda2_is_own_rx(eth_rx_burst_t fn)
{
	return fn != nullptr && (fn == g_bursts.prefetch_rx || fn == g_bursts.rx || fn == g_bursts.loopback_rx);
}

void ovx_pmd_zeda2_set_timestamp(int enable)
{
	zeda2_enable_ts = enable;
}

OVX_INIT(zeda2_pmd_init_log)
{
	const int t = ovx_log_register("pmd.net.zeda2");
	if (t >= 0) {
		zeda2_logtype_pmd = t;
		ovx_log_set_level(uint32_t(t), OVX_LOG_NOTICE);
	}
}
