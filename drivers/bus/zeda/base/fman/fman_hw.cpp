/* MAC and receive-port accessors (fman_hw.h). */
#include "fman_hw.h"

#include <errno.h>
#include <string.h>

#include "fman_regs.h"
#include "ovx_byteorder.h"
#include "ovx_cycles.h"
#include "ovx_debug.h"
#include "ovx_ethdev_types.h"
#include "ovx_io.h"
#include "zeda_log.h"

int (*fman_bm_pool_set_hw_threshold)(uint32_t bpid, uint32_t low_thresh, uint32_t high_thresh);

namespace {

/* Reads before the wait starts giving its time to the runtime's delay. */
constexpr unsigned stats_reset_spins = 16;
constexpr unsigned stats_reset_step_us = 1000;

volatile void *mac(const fman_if *p, uint32_t off)
{
	return OVX_PTR_ADD(p->ccsr_map, off);
}

volatile void *bmi(const fman_if *p, uint32_t off)
{
	return OVX_PTR_ADD(p->bmi_map, off);
}

uint32_t rd(volatile void *r)
{
	return ovx_be_to_cpu_32(ovx_io_read32(r));
}

void wr(volatile void *r, uint32_t v)
{
	ovx_io_write32(r, ovx_cpu_to_be_32(v));
}

/* The one read-modify-write of a register: the bits of `clear` cleared,
 * those of `set` set. */
void rmw(volatile void *r, uint32_t clear, uint32_t set)
{
	wr(r, (rd(r) & ~clear) | set);
}

void need_discovery(const char *what)
{
	if (fman_ccsr_map_fd < 0)
		ovx_panic("%s() before frame-manager discovery\n", what);
}

uint64_t stat64(const fman_if *p, uint32_t off)
{
	return static_cast<uint64_t>(rd(mac(p, off + 4))) << 32 | rd(mac(p, off));
}

/* Bit k of the bucket is the parity of address byte k. */
uint32_t hash_bucket(const uint8_t *eth)
{
	uint32_t bucket = 0;
	for (unsigned k = 0; k < 6; k++)
		bucket |= static_cast<uint32_t>(__builtin_parity(eth[k])) << k;
	return bucket;
}

void write_addr(fman_if *p, uint32_t lo_off, uint32_t hi_off, const uint8_t *eth)
{
	wr(mac(p, lo_off), uint32_t(eth[0]) | uint32_t(eth[1]) << 8 | uint32_t(eth[2]) << 16 | uint32_t(eth[3]) << 24);
	wr(mac(p, hi_off), uint32_t(eth[4]) | uint32_t(eth[5]) << 8);
}

} // namespace

void fman_if_set_mcast_filter_table(struct fman_if *p)
{
	for (uint32_t i = 0; i < HASH_BUCKETS; i++)
		wr(mac(p, MAC_HASHTABLE_CTRL), HASH_CTRL_SET | i);
}

void fman_if_reset_mcast_filter_table(struct fman_if *p)
{
	for (uint32_t i = 0; i < HASH_BUCKETS; i++)
		wr(mac(p, MAC_HASHTABLE_CTRL), i);
}

int fman_if_add_hash_mac_addr(struct fman_if *p, const uint8_t *eth)
{
	if (!(eth[0] & 0x01))
		return -1;
	wr(mac(p, MAC_HASHTABLE_CTRL), HASH_CTRL_SET | (hash_bucket(eth) & HASH_CTRL_ADDR_MASK));
	return 0;
}

int fman_if_get_primary_mac_addr(struct fman_if *p, uint8_t *eth)
{
	const uint32_t lo = rd(mac(p, MAC_ADDR_0));
	const uint32_t hi = rd(mac(p, MAC_ADDR_1));
	for (unsigned k = 0; k < 4; k++)
		eth[k] = static_cast<uint8_t>(lo >> (8 * k));
	eth[4] = static_cast<uint8_t>(hi);
	eth[5] = static_cast<uint8_t>(hi >> 8);
	return 0;
}

void fman_if_clear_mac_addr(struct fman_if *p, uint8_t addr_num)
{
	const uint32_t lo = addr_num == 0 ? MAC_ADDR_0 : MAC_ADDR_N_0(addr_num);
	const uint32_t hi = addr_num == 0 ? MAC_ADDR_1 : MAC_ADDR_N_1(addr_num);
	wr(mac(p, lo), 0);
	wr(mac(p, hi), 0);
}

int fman_if_add_mac_addr(struct fman_if *p, const uint8_t *eth, uint8_t addr_num)
{
	memcpy(p->mac_addr, eth, 6);
	if (addr_num == 0)
		write_addr(p, MAC_ADDR_0, MAC_ADDR_1, eth);
	else
		write_addr(p, MAC_ADDR_N_0(addr_num), MAC_ADDR_N_1(addr_num), eth);
	return 0;
}

void fman_if_set_rx_ignore_pause_frames(struct fman_if *p, unsigned enable)
{
	need_discovery("fman_if_set_rx_ignore_pause_frames");
	if (enable)
		rmw(mac(p, MAC_COMMAND_CONFIG), 0, CMD_CFG_PAUSE_IGNORE);
	else
		rmw(mac(p, MAC_COMMAND_CONFIG), CMD_CFG_PAUSE_IGNORE, 0);
}

void fman_if_conf_max_frame_len(struct fman_if *p, unsigned max_frame_len)
{
	need_discovery("fman_if_conf_max_frame_len");
	wr(mac(p, MAC_MAXFRM), max_frame_len & MAXFRM_MASK);
}

void fman_if_set_maxfrm(struct fman_if *p, uint16_t max_frm)
{
	need_discovery("fman_if_set_maxfrm");
	wr(mac(p, MAC_MAXFRM), (rd(mac(p, MAC_MAXFRM)) & ~static_cast<uint32_t>(MAXFRM_MASK)) | max_frm);
}

uint16_t fman_if_get_maxfrm(struct fman_if *p)
{
	need_discovery("fman_if_get_maxfrm");
	return static_cast<uint16_t>(rd(mac(p, MAC_MAXFRM)) & MAXFRM_MASK);
}

void fman_if_stats_get(struct fman_if *p, struct ovx_eth_stats *stats)
{
	stats->ipackets = stat64(p, MAC_STAT_RX_FRAMES);
	stats->opackets = stat64(p, MAC_STAT_TX_FRAMES);
	stats->ibytes = stat64(p, MAC_STAT_RX_BYTES);
	stats->obytes = stat64(p, MAC_STAT_TX_BYTES);
	stats->ierrors = stat64(p, MAC_STAT_RX_ERRORS);
	stats->oerrors = stat64(p, MAC_STAT_TX_ERRORS);
}

void fman_if_stats_get_all(struct fman_if *p, uint64_t *value, int n)
{
	for (int i = 0; i < n; i++)
		value[i] = stat64(p, MAC_STAT(static_cast<uint32_t>(i)));
}

int fman_if_stats_reset(struct fman_if *p)
{
	volatile void *cfg = mac(p, MAC_STATN_CONFIG);
	rmw(cfg, 0, STATN_CONFIG_CLR);
	/* A block that never finishes must not hang the control thread. */
	for (unsigned i = 0; i < stats_reset_spins; i++)
		if (!(rd(cfg) & STATN_CONFIG_CLR))
			return 0;
	for (unsigned waited = 0; waited < FMAN_STATS_RESET_TIMEOUT_US; waited += stats_reset_step_us) {
		ovx_delay_us(stats_reset_step_us);
		if (!(rd(cfg) & STATN_CONFIG_CLR))
			return 0;
	}
	ZEDA_LOG(ERR, "%s: statistics clear not done after %u us\n", p->node_path, FMAN_STATS_RESET_TIMEOUT_US);
	return -ETIMEDOUT;
}

void fman_if_promiscuous_enable(struct fman_if *p)
{
	need_discovery("fman_if_promiscuous_enable");
	rmw(mac(p, MAC_COMMAND_CONFIG), 0, CMD_CFG_PROMIS_EN);
}

void fman_if_promiscuous_disable(struct fman_if *p)
{
	need_discovery("fman_if_promiscuous_disable");
	rmw(mac(p, MAC_COMMAND_CONFIG), CMD_CFG_PROMIS_EN, 0);
}

void fman_if_enable_rx(struct fman_if *p)
{
	need_discovery("fman_if_enable_rx");
	rmw(mac(p, MAC_COMMAND_CONFIG), 0, CMD_CFG_TX_EN | CMD_CFG_RX_EN);
}

void fman_if_disable_rx(struct fman_if *p)
{
	need_discovery("fman_if_disable_rx");
	rmw(mac(p, MAC_COMMAND_CONFIG), CMD_CFG_RX_EN, 0);
}

void fman_if_loopback_enable(struct fman_if *p)
{
	need_discovery("fman_if_loopback_enable");
	if (p->is_memac && p->is_rgmii)
		rmw(mac(p, MAC_IF_MODE), 0, IF_MODE_RGMII_LOOP);
	else
		rmw(mac(p, MAC_COMMAND_CONFIG), 0, CMD_CFG_LOOPBACK_EN);
}

void fman_if_loopback_disable(struct fman_if *p)
{
	need_discovery("fman_if_loopback_disable");
	if (p->is_memac && p->is_rgmii)
		rmw(mac(p, MAC_IF_MODE), IF_MODE_RGMII_LOOP, 0);
	else
		rmw(mac(p, MAC_COMMAND_CONFIG), CMD_CFG_LOOPBACK_EN, 0);
}

void fman_if_set_bp(struct fman_if *p, unsigned num, int bpid, size_t bufsize)
{
	(void)num;
	need_discovery("fman_if_set_bp");
	const uint32_t old = rd(bmi(p, FMBM_EBMPI_0));
	/* Each value within its field: a large size must not change the pool. */
	wr(bmi(p, FMBM_EBMPI_0), (old & EBMPI_KEEP_MASK) | EBMPI_VALID_BITS |
					 (static_cast<uint32_t>(bpid) & EBMPI_BPID_MASK) << EBMPI_BPID_SHIFT |
					 (static_cast<uint32_t>(bufsize) & EBMPI_SIZE_MASK));
}

int fman_if_get_fc_threshold(struct fman_if *p)
{
	need_discovery("fman_if_get_fc_threshold");
	return static_cast<int>(rd(bmi(p, FMBM_MPD)));
}

int fman_if_set_fc_threshold(struct fman_if *p, uint32_t high, uint32_t low, uint32_t bpid)
{
	need_discovery("fman_if_set_fc_threshold");
	wr(bmi(p, FMBM_MPD), MPD_DEPLETION_CFG);
	if (fman_bm_pool_set_hw_threshold == nullptr)
		return -ENOTSUP;
	return fman_bm_pool_set_hw_threshold(bpid, low, high);
}

int fman_if_get_fc_quanta(struct fman_if *p)
{
	need_discovery("fman_if_get_fc_quanta");
	return static_cast<int>(rd(mac(p, MAC_PAUSE_QUANTA)));
}

int fman_if_set_fc_quanta(struct fman_if *p, uint16_t pause_quanta)
{
	need_discovery("fman_if_set_fc_quanta");
	wr(mac(p, MAC_PAUSE_QUANTA), pause_quanta);
	return 0;
}

int fman_if_get_fdoff(struct fman_if *p)
{
	need_discovery("fman_if_get_fdoff");
	return static_cast<int>((rd(bmi(p, FMBM_RFPNE)) & RFPNE_FDOFF_MASK) >> RFPNE_FDOFF_SHIFT);
}

void fman_if_set_fdoff(struct fman_if *p, uint32_t fm_opt)
{
	need_discovery("fman_if_set_fdoff");
	const uint32_t old = rd(bmi(p, FMBM_RFPNE));
	wr(bmi(p, FMBM_RFPNE), (old & ~static_cast<uint32_t>(RFPNE_FDOFF_MASK)) |
				       ((fm_opt << RFPNE_FDOFF_SHIFT) & RFPNE_FDOFF_MASK));
}

int fman_if_get_sg_enable(struct fman_if *p)
{
	need_discovery("fman_if_get_sg_enable");
	return (rd(bmi(p, FMBM_RFPNE)) & RFPNE_SG_DIS) ? 0 : 1;
}

void fman_if_set_sg(struct fman_if *p, int enable)
{
	need_discovery("fman_if_set_sg");
	if (enable)
		rmw(bmi(p, FMBM_RFPNE), RFPNE_SG_DIS, 0);
	else
		rmw(bmi(p, FMBM_RFPNE), 0, RFPNE_SG_DIS);
}

int fman_if_get_ic_params(struct fman_if *p, struct fman_if_ic_params *icp)
{
	need_discovery("fman_if_get_ic_params");
	const uint32_t v = rd(bmi(p, FMBM_RICP));
	icp->iceof = static_cast<uint16_t>(((v >> RICP_EXT_SHIFT) & RICP_EXT_MASK) * 16);
	icp->iciof = static_cast<uint16_t>(((v >> RICP_INT_SHIFT) & RICP_INT_MASK) * 16);
	icp->icsz = static_cast<uint16_t>(((v >> RICP_SIZE_SHIFT) & RICP_SIZE_MASK) * 16);
	return 0;
}

int fman_if_set_ic_params(struct fman_if *p, const struct fman_if_ic_params *icp)
{
	need_discovery("fman_if_set_ic_params");
	const uint32_t v = ((icp->iceof / 16u) & RICP_EXT_MASK) << RICP_EXT_SHIFT |
			   ((icp->iciof / 16u) & RICP_INT_MASK) << RICP_INT_SHIFT |
			   ((icp->icsz / 16u) & RICP_SIZE_MASK) << RICP_SIZE_SHIFT;
	wr(bmi(p, FMBM_RICP), v);
	return 0;
}

void fman_if_set_err_fqid(struct fman_if *p, uint32_t err_fqid)
{
	need_discovery("fman_if_set_err_fqid");
	wr(bmi(p, FMBM_REFQID), err_fqid);
}

void fman_if_discard_rx_errors(struct fman_if *p)
{
	wr(bmi(p, FMBM_RFSEM), 0);
	wr(bmi(p, FMBM_RFSDM), FSDM_DISCARD_ERRORS);
}
