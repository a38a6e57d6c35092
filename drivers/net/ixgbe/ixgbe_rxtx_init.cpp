/*
 * 10 GbE receive and transmit units at port start: ring registers, buffer
 * sizes, CRC and jumbo settings, checksum offload, coalescing (LRO), the
 * multi-queue layouts (RSS, VMDq, SR-IOV pools), queue enabling and
 * loop-back; the virtual function's units; RSS configure, disable, update
 * and read-back with the per-MAC-type register placement.
 */
#include <errno.h>
#include <string.h>

#include "ixgbe_82599.h"
#include "ixgbe_vf.h"
#include "ixgbe_ethdev.h"
#include "ixgbe_rxtx.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_io.h"

namespace ovx::ixgbe {

namespace {

// Turns the port's stored configuration into register values in two stages: the init functions lay
// out rings, buffer sizes and queue modes, and the start functions then enable the queues. On the
// physical port, receiving is switched off first and on again only after its queues have started.
// The receive init functions settle dev->data->scattered_rx before they call
// ixgbe_set_rx_function, so that call stays last. The RSS functions share one multi-queue register
// with the pool layouts, which makes the order of those writes matter. Register addresses that
// depend on the MAC type come from small lookup functions shared by RSS set-up, update and
// read-back.
constexpr uint32_t IXGBE_QUEUE_POLLS = 10; /* enable read-backs, 1 ms apart */

bool is_x550_family(uint32_t t)
{
	return t == IXGBE_MAC_X550 || t == IXGBE_MAC_X550EM_X || t == IXGBE_MAC_X550EM_A;
}

bool is_x550_vf(uint32_t t)
{
	return t == IXGBE_MAC_X550_VF || t == IXGBE_MAC_X550EM_X_VF || t == IXGBE_MAC_X550EM_A_VF;
}

// One hash type in both notations: the configuration's flag and the register's field bit.
// ixgbe_hw_rss_hash_set reads the table from flag to bit, ixgbe_dev_rss_hash_conf_get from bit to
// flag, so a new row serves both.
struct rss_map_row {
	uint64_t hf;
	uint32_t mrqc;
};
constexpr rss_map_row rss_map[] = {
	{OVX_ETH_RSS_IPV4, IXGBE_MRQC_RSS_FIELD_IPV4},
	{OVX_ETH_RSS_NONFRAG_IPV4_TCP, IXGBE_MRQC_RSS_FIELD_IPV4_TCP},
	{OVX_ETH_RSS_NONFRAG_IPV4_UDP, IXGBE_MRQC_RSS_FIELD_IPV4_UDP},
	{OVX_ETH_RSS_IPV6, IXGBE_MRQC_RSS_FIELD_IPV6},
	{OVX_ETH_RSS_NONFRAG_IPV6_TCP, IXGBE_MRQC_RSS_FIELD_IPV6_TCP},
	{OVX_ETH_RSS_NONFRAG_IPV6_UDP, IXGBE_MRQC_RSS_FIELD_IPV6_UDP},
	{OVX_ETH_RSS_IPV6_EX, IXGBE_MRQC_RSS_FIELD_IPV6_EX},
	{OVX_ETH_RSS_IPV6_TCP_EX, IXGBE_MRQC_RSS_FIELD_IPV6_EX_TCP},
	{OVX_ETH_RSS_IPV6_UDP_EX, IXGBE_MRQC_RSS_FIELD_IPV6_EX_UDP},
};

/* The key RSS uses when the configuration gives none: the standard default key. */
const uint8_t *const rss_velto_key = ethdev::default_rss_key;

/* A key given to the RSS functions must hold the 40 bytes they copy. */
bool rss_key_fits(const ovx_eth_rss_conf *c)
{
	// A null key passes because it means no key was given: ixgbe_rss_configure then takes the
	// default key, and ixgbe_dev_rss_hash_update leaves the programmed one in place.
	return c->rss_key == nullptr || c->rss_key_len >= IXGBE_RSS_KEY_LEN;
}

/* The buffer a receive descriptor points at: the pool's data room less the headroom. */
uint32_t rx_buf_size(const ixgbe_rx_queue *rxq)
{
	// The data room must be larger than the headroom, since the subtraction is unsigned and
	// ixgbe_set_rsc divides by the result. A data room of 2176 bytes gives 2048.
	return uint32_t(ovx_pktmbuf_data_room_size(rxq->pool)) - IXGBE_RX_HEADROOM;
}

uint32_t srrctl_value(const ixgbe_rx_queue *rxq)
{
	uint32_t v = IXGBE_SRRCTL_DESCTYPE_ADV_ONEBUF;
	if (rxq->drop_enable)
		v |= IXGBE_SRRCTL_DROP_EN;
	// The shift rounds the size down to the unit of the register field, so the device is never
	// told of more room than the buffer has.
	return v | ((rx_buf_size(rxq) >> IXGBE_SRRCTL_BSIZEPKT_SHIFT) & IXGBE_SRRCTL_BSIZEPKT_MASK);
}

/* Bytes the SRRCTL size field gives a descriptor's buffer. */
uint32_t srrctl_buf_bytes(uint32_t srrctl)
{
	// Undoes the shift in srrctl_value but not its rounding, so this can be less than rx_buf_size.
	// The scatter decision needs this figure, as it is the limit the device works to.
	return (srrctl & IXGBE_SRRCTL_BSIZEPKT_MASK) << IXGBE_SRRCTL_BSIZEPKT_SHIFT;
}

/* A frame with two VLAN tags must fit one buffer, else the port receives scattered. */
constexpr uint32_t IXGBE_VLAN_TAGS_LEN = 8;

/* A ring's base, length, head and tail registers, and their programming at start. */
struct ring_regs {
	uint32_t bal, bah, len, head, tail;
};

void program_ring(ixgbe_hw *hw, const ring_regs &r, uint64_t iova, uint16_t nb_desc)
{
	// The length below is computed from the receive descriptor's size for transmit rings too,
	// which holds only while both kinds are equally large.
	static_assert(sizeof(ixgbe_rx_desc) == sizeof(ixgbe_tx_desc));
	IXGBE_WRITE_REG(hw, r.bal, uint32_t(iova));
	IXGBE_WRITE_REG(hw, r.bah, uint32_t(iova >> 32));
	// The register takes bytes, not descriptors: 512 descriptors of 16 bytes give 8192.
	IXGBE_WRITE_REG(hw, r.len, uint32_t(nb_desc) * sizeof(ixgbe_rx_desc));
	// Equal head and tail mean an empty ring, so the device has no descriptor to use until the
	// tail is moved at queue start.
	IXGBE_WRITE_REG(hw, r.head, 0);
	IXGBE_WRITE_REG(hw, r.tail, 0);
}

ixgbe_rx_queue *rxq_at(ovx_eth_dev *dev, unsigned i)
{
	return static_cast<ixgbe_rx_queue *>(dev->data->rx_queues[i]);
}

ixgbe_tx_queue *txq_at(ovx_eth_dev *dev, unsigned i)
{
	return static_cast<ixgbe_tx_queue *>(dev->data->tx_queues[i]);
}

/* Receive queue `queue`'s interrupt cause to `vector`, as the coalescing set-up maps it. */
void set_rx_ivar(ixgbe_hw *hw, uint8_t queue, uint8_t vector)
{
	const uint32_t val = uint32_t(vector) | IXGBE_IVAR_ALLOC_VAL;
	if (hw->mac.type == IXGBE_MAC_82598) {
		// Four queues share a register here, one byte each: queue 6 is in register 1 at bit 16.
		// Only that byte is replaced, which keeps the neighbours' mapping.
		const uint32_t shift = 8 * (queue & 0x3);
		uint32_t ivar = IXGBE_READ_REG(hw, IXGBE_IVAR(queue >> 2));
		ivar = (ivar & ~(0xFFu << shift)) | (val << shift);
		IXGBE_WRITE_REG(hw, IXGBE_IVAR(queue >> 2), ivar);
	} else if (hw->mac.type == IXGBE_MAC_82599 || hw->mac.type == IXGBE_MAC_X540) {
		// Two queues share a register, 16 bits apart: queue 5 is in register 2 at bit 16. Only the
		// low byte of the half is the receive entry; the byte above it is preserved.
		const uint32_t shift = 16 * (queue & 0x1);
		uint32_t ivar = IXGBE_READ_REG(hw, IXGBE_IVAR(queue >> 1));
		ivar = (ivar & ~(0xFFu << shift)) | (val << shift);
		IXGBE_WRITE_REG(hw, IXGBE_IVAR(queue >> 1), ivar);
	}
}

/* Coalescing: refused where the hardware or the CRC setting cannot honour it. */
int ixgbe_set_rsc(ovx_eth_dev *dev)
{
	const char *fn = "ixgbe_set_rsc";
	ixgbe_hw *hw = hw_of(dev);
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	ovx_eth_dev_info info;
	// Zeroed so that a port without dev_info_get counts as not capable, and a request for LRO is
	// then refused.
	memset(&info, 0, sizeof(info));
	if (dev->dev_ops != nullptr && dev->dev_ops->dev_info_get != nullptr)
		dev->dev_ops->dev_info_get(dev, &info);
	const bool capable = (info.rx_offload_capa & OVX_ETH_RX_OFFLOAD_TCP_LRO) != 0;
	const bool lro = rxmode.enable_lro;
	// Both refusals come before the first register write, so a rejected configuration leaves the
	// coalescing registers untouched.
	if (lro && !capable) {
		PMD_NAMED_LOG(CRIT, fn, "LRO is requested on HW that doesn't support it\n");
		return -EINVAL;
	}
	if (lro && !rxmode.hw_strip_crc) {
		PMD_NAMED_LOG(CRIT, fn, "LRO can't be enabled when HW CRC is disabled\n");
		return -EINVAL;
	}
	uint32_t rfctl = IXGBE_READ_REG(hw, IXGBE_RFCTL);
	if (capable && lro)
		rfctl &= ~IXGBE_RFCTL_RSC_MASK;
	else
		rfctl |= IXGBE_RFCTL_RSC_DIS;
	IXGBE_WRITE_REG(hw, IXGBE_RFCTL, rfctl);
	// Without LRO the disable bit written above is all that is needed; the per-queue registers
	// keep their values.
	if (!lro)
		return 0;

	IXGBE_WRITE_REG(hw, IXGBE_RDRXCTL, IXGBE_READ_REG(hw, IXGBE_RDRXCTL) | IXGBE_RDRXCTL_RSCACKC);
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		ixgbe_rx_queue *rxq = rxq_at(dev, i);
		const uint16_t n = rxq->reg_index;
		uint32_t srrctl = IXGBE_READ_REG(hw, IXGBE_SRRCTL(n));
		// Changes only the header-size field, so the buffer size and drop bit that
		// ixgbe_dev_rx_init wrote earlier survive.
		srrctl = (srrctl & ~IXGBE_SRRCTL_BSIZEHDR_MASK) | IXGBE_SRRCTL_BSIZEHDR_128;
		// How many whole buffers fit in the largest IP packet. The next step takes the largest
		// limit the hardware offers that does not exceed it: 2048-byte buffers give 31 and so 16
		// descriptors, 8192-byte buffers give 7 and so 4, 16384-byte buffers give 3 and so 1.
		const uint32_t m = 65535 / rx_buf_size(rxq);
		uint32_t rscctl = IXGBE_READ_REG(hw, IXGBE_RSC_CTL(n)) | IXGBE_RSC_CTL_RSCEN;
		rscctl |= m >= 16 ? IXGBE_RSC_CTL_MAXDESC_16
			: m >= 8  ? IXGBE_RSC_CTL_MAXDESC_8
			: m >= 4  ? IXGBE_RSC_CTL_MAXDESC_4
				  : IXGBE_RSC_CTL_MAXDESC_1;
		const uint32_t psrtype = IXGBE_READ_REG(hw, IXGBE_PSRTYPE(n)) | IXGBE_PSRTYPE_RSC;
		uint32_t eitr = IXGBE_READ_REG(hw, IXGBE_EITR(n));
		eitr = (eitr & ~IXGBE_EITR_ITR_INT_MASK) | 0x7A0 | IXGBE_EITR_CNT_WDIS;
		IXGBE_WRITE_REG(hw, IXGBE_SRRCTL(n), srrctl);
		IXGBE_WRITE_REG(hw, IXGBE_RSC_CTL(n), rscctl);
		IXGBE_WRITE_REG(hw, IXGBE_PSRTYPE(n), psrtype);
		IXGBE_WRITE_REG(hw, IXGBE_EITR(n), eitr);
		set_rx_ivar(hw, uint8_t(n & 0xFF), uint8_t(i));
	}
	dev->data->lro = 1;
	PMD_NAMED_LOG(DEBUG, fn, "enabling LRO mode\n");
	return 0;
}

/* VMDq only, without SR-IOV: the pools, their receive modes and VLAN maps. */
void ixgbe_vmdq_rx_hw_configure(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	const ovx_eth_vmdq_rx_conf &cfg = dev->data->conf.rx_adv_conf.vmdq_rx_conf;
	ixgbe_rss_disable(dev);
	// Writes the whole register, so hash-type bits left from an earlier RSS set-up, which
	// ixgbe_rss_disable keeps, go away here.
	IXGBE_WRITE_REG(hw, IXGBE_MRQC, IXGBE_MRQC_VMDQEN);
	uint32_t vt_ctl = IXGBE_VT_CONTROL_REPLEN | IXGBE_VT_CONTROL_ENABLE;
	if (cfg.enable_default_pool)
		vt_ctl |= uint32_t(cfg.default_pool) << IXGBE_VT_CONTROL_POOL_SHIFT;
	else
		vt_ctl |= IXGBE_VT_CONTROL_DIS_DEFPL;
	IXGBE_WRITE_REG(hw, IXGBE_VT_CONTROL, vt_ctl);
	// Carried from pool to pool, but the same rx_mode is ORed in each time, so every pool ends up
	// with the same word.
	uint32_t vmolr = 0;
	for (uint32_t i = 0; i < uint32_t(cfg.nb_queue_pools); i++) {
		vmolr = ixgbe_convert_vm_rx_mask_to_val(uint16_t(cfg.rx_mode), vmolr);
		IXGBE_WRITE_REG(hw, IXGBE_POOL_RX_MODE(i), vmolr);
	}
	// The VLAN filter is turned on with every bit of its table set, so no tag is rejected at this
	// stage and the pool filters below decide where a tagged packet goes.
	IXGBE_WRITE_REG(hw, IXGBE_VLNCTRL, IXGBE_READ_REG(hw, IXGBE_VLNCTRL) | IXGBE_VLNCTRL_VFE);
	for (uint32_t i = 0; i < IXGBE_VLAN_TABLE_WORDS; i++)
		IXGBE_WRITE_REG(hw, IXGBE_VLAN_TABLE(i), 0xFFFFFFFF);
	// Each enable register covers 32 pools, so the second one is written only for the 64-pool
	// layout.
	IXGBE_WRITE_REG(hw, IXGBE_POOL_RX_EN(0), 0xFFFFFFFF);
	if (cfg.nb_queue_pools == OVX_ETH_64_POOLS)
		IXGBE_WRITE_REG(hw, IXGBE_POOL_RX_EN(1), 0xFFFFFFFF);
	// The two halves together assign MAC address entry 0 to all 64 possible pools.
	IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_LO(0), 0xFFFFFFFF);
	IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_HI(0), 0xFFFFFFFF);
	/* The configuration holds OVX_ETH_VMDQ_MAX_VLAN_FILTERS maps, the
	 * hardware as many filters: a larger count would read past the one and
	 * write past the other. */
	const uint32_t maps = uint32_t(cfg.nb_pool_maps) < IXGBE_VLAN_POOL_ENTRIES ? cfg.nb_pool_maps : IXGBE_VLAN_POOL_ENTRIES;
	for (uint32_t i = 0; i < maps; i++) {
		const ovx_eth_vmdq_pool_map &pm = cfg.pool_map[i];
		IXGBE_WRITE_REG(hw, IXGBE_VLAN_POOL_FILTER(i),
				IXGBE_VLAN_POOL_FILTER_VALID | (pm.vlan_id & IXGBE_VLAN_POOL_FILTER_VLAN_MASK));
		if ((pm.pools >> 32) != 0)
			IXGBE_WRITE_REG(hw, IXGBE_VLAN_POOL_BITMAP(2 * i + 1), uint32_t(pm.pools >> 32));
		else
			IXGBE_WRITE_REG(hw, IXGBE_VLAN_POOL_BITMAP(2 * i), uint32_t(pm.pools));
	}
	if (cfg.enable_loop_back) {
		IXGBE_WRITE_REG(hw, IXGBE_TX_SWITCH_CTL, IXGBE_TX_SWITCH_CTL_LOOPBACK);
		IXGBE_WRITE_REG(hw, IXGBE_POOL_LOOPBACK_EN(0), 0xFFFFFFFF);
		IXGBE_WRITE_REG(hw, IXGBE_POOL_LOOPBACK_EN(1), 0xFFFFFFFF);
	}
	IXGBE_WRITE_FLUSH(hw);
}

/* SR-IOV with RSS: the pools' queue mode over the RSS configuration. */
void ixgbe_config_vf_rss(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	// Replaces only the mode field and keeps the hash types that ixgbe_rss_configure has just
	// written; this function must therefore run after it.
	uint32_t mrqc = IXGBE_READ_REG(hw, IXGBE_MRQC) & ~IXGBE_MRQC_MRQE_MASK;
	switch (dev->data->sriov.active) {
	case OVX_ETH_64_POOLS:
		mrqc |= IXGBE_MRQC_VMDQRSS64EN;
		break;
	case OVX_ETH_32_POOLS:
		mrqc |= IXGBE_MRQC_VMDQRSS32EN;
		break;
	default:
		PMD_INIT_LOG(ERR, "Invalid pool number in IOV mode with VMDQ RSS\n");
		// The register stays as the RSS set-up left it, and the caller is not told.
		return;
	}
	IXGBE_WRITE_REG(hw, IXGBE_MRQC, mrqc);
}

/* SR-IOV without RSS or DCB: pools of 8, 4 or 2 queues. */
void ixgbe_config_vf_default(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	switch (dev->data->sriov.active) {
	case OVX_ETH_64_POOLS:
		IXGBE_WRITE_REG(hw, IXGBE_MRQC, IXGBE_MRQC_VMDQEN);
		break;
	case OVX_ETH_32_POOLS:
		IXGBE_WRITE_REG(hw, IXGBE_MRQC, IXGBE_MRQC_VMDQRT4TCEN);
		break;
	case OVX_ETH_16_POOLS:
		IXGBE_WRITE_REG(hw, IXGBE_MRQC, IXGBE_MRQC_VMDQRT8TCEN);
		break;
	default:
		PMD_INIT_LOG(ERR, "invalid pool number in IOV mode\n");
		break;
	}
}

int ixgbe_dev_mq_rx_configure(ovx_eth_dev *dev)
{
	const ovx_eth_rx_mq_mode mode = dev->data->conf.rxmode.mq_mode;
	int ret = 0;
	// The active field holds the number of SR-IOV pools; zero means SR-IOV is off and the port
	// owns all queues.
	if (dev->data->sriov.active == 0) {
		switch (mode) {
		case OVX_ETH_MQ_RX_RSS:
		case OVX_ETH_MQ_RX_DCB_RSS:
		case OVX_ETH_MQ_RX_VMDQ_RSS:
			// RSS set-up is the only branch that can fail, through a key that is too short; its
			// error ends ixgbe_dev_rx_init.
			ret = ixgbe_rss_configure(dev);
			break;
		case OVX_ETH_MQ_RX_VMDQ_DCB:
			ixgbe_vmdq_dcb_configure(dev);
			break;
		case OVX_ETH_MQ_RX_VMDQ_ONLY:
			ixgbe_vmdq_rx_hw_configure(dev);
			break;
		default:
			ixgbe_rss_disable(dev);
			break;
		}
		return ret;
	}
	switch (mode) {
	case OVX_ETH_MQ_RX_RSS:
	case OVX_ETH_MQ_RX_VMDQ_RSS:
		ret = ixgbe_rss_configure(dev);
		// The order is fixed: ixgbe_rss_configure rewrites the multi-queue register as a whole and
		// would erase a pool mode set before it.
		if (ret == 0)
			ixgbe_config_vf_rss(dev);
		break;
	case OVX_ETH_MQ_RX_DCB:
	case OVX_ETH_MQ_RX_VMDQ_DCB:
		ixgbe_vmdq_dcb_configure(dev);
		break;
	case OVX_ETH_MQ_RX_DCB_RSS:
	case OVX_ETH_MQ_RX_VMDQ_DCB_RSS:
		PMD_INIT_LOG(ERR, "Could not support DCB/RSS with VMDq & SRIOV\n");
		break;
	default:
		ixgbe_config_vf_default(dev);
		break;
	}
	return ret;
}

void ixgbe_dev_mq_tx_configure(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	// Read before the arbiter is stopped; the last write of the function is built from this value.
	const uint32_t rttdcs = IXGBE_READ_REG(hw, IXGBE_TX_DESC_ARB_CTL);
	// The transmit queue mode may be changed only while the descriptor arbiter is disabled, so
	// every path below runs between this write and the final one.
	IXGBE_WRITE_REG(hw, IXGBE_TX_DESC_ARB_CTL, rttdcs | IXGBE_TX_DESC_ARB_CTL_ARBDIS);
	if (dev->data->sriov.active == 0) {
		if (dev->data->conf.txmode.mq_mode == OVX_ETH_MQ_TX_VMDQ_ONLY) {
			/* ixgbe_vmdq_tx_hw_configure */
			IXGBE_WRITE_REG(hw, IXGBE_POOL_TX_EN(0), 0xFFFFFFFF);
			IXGBE_WRITE_REG(hw, IXGBE_POOL_TX_EN(1), 0xFFFFFFFF);
			IXGBE_WRITE_REG(hw, IXGBE_TX_DESC_ARB_CTL,
					IXGBE_READ_REG(hw, IXGBE_TX_DESC_ARB_CTL) | IXGBE_TX_DESC_ARB_CTL_ARBDIS);
			IXGBE_WRITE_REG(hw, IXGBE_TXQ_MODE, IXGBE_TXQ_MODE_64VF);
			// One register serves all queues: each write names a queue in the index field and
			// carries the write bit, so the loop goes through them one at a time.
			for (uint32_t q = 0; q < IXGBE_MAX_RX_QUEUE_NUM; q++)
				IXGBE_WRITE_REG(hw, IXGBE_QUEUE_DROP_EN,
						IXGBE_QUEUE_DROP_EN_WRITE | (q << IXGBE_QUEUE_DROP_EN_IDX_SHIFT));
			IXGBE_WRITE_REG(hw, IXGBE_TX_DESC_ARB_CTL,
					IXGBE_READ_REG(hw, IXGBE_TX_DESC_ARB_CTL) & ~IXGBE_TX_DESC_ARB_CTL_ARBDIS);
			IXGBE_WRITE_FLUSH(hw);
		} else {
			IXGBE_WRITE_REG(hw, IXGBE_TXQ_MODE, 0);
		}
	} else {
		uint32_t mtqc = 0;
		switch (dev->data->sriov.active) {
		case OVX_ETH_64_POOLS:
			mtqc = IXGBE_TXQ_MODE_64VF;
			break;
		case OVX_ETH_32_POOLS:
			mtqc = IXGBE_TXQ_MODE_32VF;
			break;
		case OVX_ETH_16_POOLS:
			mtqc = IXGBE_TXQ_MODE_16VF;
			break;
		default:
			PMD_INIT_LOG(ERR, "invalid pool number in IOV mode\n");
			break;
		}
		IXGBE_WRITE_REG(hw, IXGBE_TXQ_MODE, mtqc);
	}
	// Clears the disable bit whatever it was on entry, so the arbiter is running when this
	// returns.
	IXGBE_WRITE_REG(hw, IXGBE_TX_DESC_ARB_CTL, rttdcs & ~IXGBE_TX_DESC_ARB_CTL_ARBDIS);
}

/* Loop-back on the 82599: 10 Gb/s without negotiation, the pipeline restarted. */
void ixgbe_setup_loopback_link_82599(ixgbe_hw *hw)
{
	bool locked = false;
	// When this check holds, firmware also works on the link register, so the semaphore must be
	// held across the write and the pipeline reset.
	if (ixgbe_verify_lesm_fw_enabled_82599(hw)) {
		if (hw->mac.ops.acquire_swfw_semaphore(hw, IXGBE_SWFW_MAC_CSR) != IXGBE_STATUS_OK) {
			PMD_INIT_LOG(ERR, "Could not enable loopback mode\n");
			// Loop-back is then simply not set up; the function returns nothing, so port start
			// goes on after the log line.
			return;
		}
		locked = true;
	}
	// The shift binds tighter than the OR: the link mode is moved into its field and the
	// force-link-up bit is added beside it. The rest of the register is overwritten with zeros.
	IXGBE_WRITE_REG(hw, IXGBE_AUTOC,
			IXGBE_AUTOC_LMS_10G_LINK_NO_AN << IXGBE_AUTOC_LMS_SHIFT | IXGBE_AUTOC_FLU);
	ixgbe_reset_pipeline_82599(hw);
	/* Only a semaphore taken here is given back: the bit may be another agent's. */
	if (locked)
		hw->mac.ops.release_swfw_semaphore(hw, IXGBE_SWFW_MAC_CSR);
	msec_delay(50);
}

/* Sets a queue's enable bit and reads it back until it shows, or logs. */
void vf_queue_enable(ixgbe_hw *hw, uint32_t reg, const char *what, unsigned q)
{
	// The transmit enable constant is used for receive queues as well, since the enable bit has
	// the same position in both control registers.
	IXGBE_WRITE_REG(hw, reg, IXGBE_READ_REG(hw, reg) | IXGBE_TXDCTL_ENABLE);
	// Waits before each read, so a queue costs at least 1 ms and at most 10. A queue that never
	// shows the bit is only logged, and the caller carries on with the next step.
	for (uint32_t i = 0; i < IXGBE_QUEUE_POLLS; i++) {
		msec_delay(1);
		if (IXGBE_READ_REG(hw, reg) & IXGBE_TXDCTL_ENABLE)
			return;
	}
	PMD_NAMED_LOG(ERR, "ixgbevf_dev_rxtx_start", "Could not enable %s Queue %d\n", what, int(q));
}

uint32_t txdctl_thresholds(const ixgbe_tx_queue *txq)
{
	// Each threshold is cut to seven bits so it cannot spill into the next field: 32 stays 32, but
	// 130 would become 2.
	return uint32_t(txq->pthresh & 0x7F) << IXGBE_TXDCTL_PTHRESH_SHIFT |
	       uint32_t(txq->hthresh & 0x7F) << IXGBE_TXDCTL_HTHRESH_SHIFT |
	       uint32_t(txq->wthresh & 0x7F) << IXGBE_TXDCTL_WTHRESH_SHIFT;
}

} // namespace

/* ---- RSS register placement ------------------------------------------------------------ */

uint32_t ixgbe_reta_size_get(uint32_t mac_type)
{
	// All three sizes are multiples of four, which ixgbe_rss_configure relies on: it writes a
	// register only after every fourth entry.
	if (is_x550_family(mac_type))
		return 512;
	if (is_x550_vf(mac_type))
		return 64;
	return 128;
}

uint32_t ixgbe_reta_reg_get(uint32_t mac_type, uint16_t reta_idx)
{
	// Four one-byte entries share a register. Entries from 128 up live in a separate block counted
	// from zero: on this family entry 130 is in extended register 0, while entry 67 is in ordinary
	// register 16.
	if (is_x550_family(mac_type) && reta_idx >= 128)
		return IXGBE_RETA_EXT(uint32_t(reta_idx - 128) >> 2);
	if (is_x550_vf(mac_type))
		return IXGBE_VFRETA(uint32_t(reta_idx) >> 2);
	return IXGBE_RETA(uint32_t(reta_idx) >> 2);
}

uint32_t ixgbe_mrqc_reg_get(uint32_t mac_type)
{
	return is_x550_vf(mac_type) ? IXGBE_VFMRQC : IXGBE_MRQC;
}

uint32_t ixgbe_rssrk_reg_get(uint32_t mac_type, uint8_t i)
{
	return is_x550_vf(mac_type) ? IXGBE_VFRSSRK(i) : IXGBE_RSSRK(i);
}

bool ixgbe_rss_update_sp(uint32_t mac_type)
{
	// For these two virtual functions ixgbe_dev_rss_hash_update returns -ENOTSUP before it touches
	// a register.
	return mac_type != IXGBE_MAC_82599_VF && mac_type != IXGBE_MAC_X540_VF;
}

uint32_t ixgbe_convert_vm_rx_mask_to_val(uint16_t rx_mask, uint32_t orig_val)
{
	// Only adds bits: a mask of 0x3 sets 0x03000000, and whatever orig_val already had stays set.
	// Mask bits above the fifth are ignored.
	return orig_val | (uint32_t(rx_mask & 0x1F) << 24);
}

/* ---- RSS -------------------------------------------------------------------------------- */

void ixgbe_hw_rss_hash_set(ixgbe_hw *hw, const ovx_eth_rss_conf *rss_conf)
{
	// Without a key the key registers are left alone, so an update can change the hash types and
	// keep the present key.
	if (rss_conf->rss_key != nullptr) {
		const uint8_t *k = rss_conf->rss_key;
		for (uint8_t i = 0; i < 10; i++) {
			// The first key byte goes into the lowest bits: bytes 01 02 03 04 become 0x04030201.
			// The read-back takes words apart in the same order, so both must change together.
			const uint32_t w = uint32_t(k[4 * i]) | uint32_t(k[4 * i + 1]) << 8 | uint32_t(k[4 * i + 2]) << 16 |
					   uint32_t(k[4 * i + 3]) << 24;
			IXGBE_WRITE_REG(hw, ixgbe_rssrk_reg_get(hw->mac.type, i), w);
		}
	}
	// Built from nothing rather than read back, so types not requested are switched off. A pool
	// mode in the same register is lost too and has to be applied afterwards.
	uint32_t mrqc = IXGBE_MRQC_RSSEN;
	for (const rss_map_row &r : rss_map)
		if (rss_conf->rss_hf & r.hf)
			mrqc |= r.mrqc;
	IXGBE_WRITE_REG(hw, ixgbe_mrqc_reg_get(hw->mac.type), mrqc);
}

void ixgbe_rss_disable(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	const uint32_t reg = ixgbe_mrqc_reg_get(hw->mac.type);
	// Clears only the enable bit; hash types and key stay in their registers.
	IXGBE_WRITE_REG(hw, reg, IXGBE_READ_REG(hw, reg) & ~IXGBE_MRQC_RSSEN);
}

int ixgbe_rss_configure(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	const uint32_t size = ixgbe_reta_size_get(hw->mac.type);
	const unsigned nq = dev->data->nb_rx_queues;
	uint32_t reta = 0;
	for (uint32_t i = 0; i < size; i++) {
		// Spreads the queues round-robin and avoids a division by zero when there are none. With 3
		// queues the first four entries are 0, 1, 2, 0 and the first register becomes 0x00020100;
		// the next four continue with 1, 2, 0, 1.
		const uint32_t q = nq == 0 ? 0 : i % nq;
		reta |= (q & 0xFF) << (8 * (i & 3));
		if ((i & 3) == 3) {
			IXGBE_WRITE_REG(hw, ixgbe_reta_reg_get(hw->mac.type, uint16_t(i)), reta);
			reta = 0;
		}
	}
	// A copy, so that the default key put in below does not end up in the stored configuration.
	ovx_eth_rss_conf rss = dev->data->conf.rx_adv_conf.rss_conf;
	// No supported hash type means RSS is off, which is not an error. The key is checked only
	// after this, so a short key does not matter when it would not be used. The redirection table
	// has been written either way.
	if ((rss.rss_hf & IXGBE_RSS_OFFLOAD_ALL) == 0) {
		ixgbe_rss_disable(dev);
		return 0;
	}
	if (!rss_key_fits(&rss)) {
		PMD_INIT_LOG(ERR, "RSS key of %u bytes, %u needed\n", unsigned(rss.rss_key_len), IXGBE_RSS_KEY_LEN);
		return -EINVAL;
	}
	if (rss.rss_key == nullptr)
		rss.rss_key = const_cast<uint8_t *>(rss_velto_key);
	ixgbe_hw_rss_hash_set(hw, &rss);
	return 0;
}

int ixgbe_dev_rss_hash_update(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf)
{
	ixgbe_hw *hw = hw_of(dev);
	if (!ixgbe_rss_update_sp(hw->mac.type))
		return -ENOTSUP;
	if (rss_conf == nullptr || !rss_key_fits(rss_conf))
		return -EINVAL;
	const uint64_t hf = rss_conf->rss_hf & IXGBE_RSS_OFFLOAD_ALL;
	// An update may change an active RSS set-up but not switch RSS on or off: types requested
	// while it is off, or none while it is on, give -EINVAL. Requesting none while it is off
	// succeeds and changes nothing.
	const bool on = (IXGBE_READ_REG(hw, ixgbe_mrqc_reg_get(hw->mac.type)) & IXGBE_MRQC_RSSEN) != 0;
	if (!on)
		return hf != 0 ? -EINVAL : 0;
	if (hf == 0)
		return -EINVAL;
	ixgbe_hw_rss_hash_set(hw, rss_conf);
	return 0;
}

int ixgbe_dev_rss_hash_conf_get(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf)
{
	if (rss_conf == nullptr)
		return -EINVAL;
	ixgbe_hw *hw = hw_of(dev);
	// A null key pointer means the caller wants only the hash types. Otherwise the buffer must
	// have room for 40 bytes, as a length of 0 is accepted without a check on the space.
	if (rss_conf->rss_key != nullptr) {
		/* A stated length below the 40 key bytes is refused; 0 states none. */
		if (rss_conf->rss_key_len != 0 && rss_conf->rss_key_len < IXGBE_RSS_KEY_LEN)
			return -EINVAL;
		for (uint8_t i = 0; i < 10; i++) {
			const uint32_t w = IXGBE_READ_REG(hw, ixgbe_rssrk_reg_get(hw->mac.type, i));
			for (unsigned j = 0; j < 4; j++)
				rss_conf->rss_key[4 * i + j] = uint8_t(w >> (8 * j));
		}
		rss_conf->rss_key_len = IXGBE_RSS_KEY_LEN;
	}
	const uint32_t mrqc = IXGBE_READ_REG(hw, ixgbe_mrqc_reg_get(hw->mac.type));
	uint64_t hf = 0;
	if (mrqc & IXGBE_MRQC_RSSEN)
		for (const rss_map_row &r : rss_map)
			if (mrqc & r.mrqc)
				hf |= r.hf;
	// Stays 0 when the enable bit is clear, even if type bits are still in the register, as they
	// are after ixgbe_rss_disable.
	rss_conf->rss_hf = hf;
	return 0;
}

/* ---- physical-function units ----------------------------------------------------------- */

int ixgbe_dev_rx_init(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;

	// Receiving stays off while rings and modes change; ixgbe_dev_rxtx_start sets the bit again
	// once the queues are running.
	IXGBE_WRITE_REG(hw, IXGBE_RXCTRL, IXGBE_READ_REG(hw, IXGBE_RXCTRL) & ~IXGBE_RXCTRL_RXEN);
	IXGBE_WRITE_REG(hw, IXGBE_FCTRL, IXGBE_READ_REG(hw, IXGBE_FCTRL) | IXGBE_FCTRL_RX_INIT);

	uint32_t hlreg0 = IXGBE_READ_REG(hw, IXGBE_HLREG0);
	if (rxmode.hw_strip_crc)
		hlreg0 |= IXGBE_HLREG0_RXCRCSTRP;
	else
		hlreg0 &= ~IXGBE_HLREG0_RXCRCSTRP;
	if (rxmode.jumbo_frame) {
		hlreg0 |= IXGBE_HLREG0_JUMBOEN;
		// The old frame size has to be masked out first, or its bits would mix with the new one.
		const uint32_t mhadd = (IXGBE_READ_REG(hw, IXGBE_MHADD) & ~IXGBE_MHADD_MFS_MASK) |
				       rxmode.max_rx_pkt_len << IXGBE_MHADD_MFS_SHIFT;
		IXGBE_WRITE_REG(hw, IXGBE_MHADD, mhadd);
	} else {
		hlreg0 &= ~IXGBE_HLREG0_JUMBOEN;
	}
	// ixgbe_dev_rxtx_start tests the same condition before it forces the link up; the two must
	// agree for loop-back to work.
	if (hw->mac.type == IXGBE_MAC_82599 && dev->data->conf.lpbk_mode == 1)
		hlreg0 |= IXGBE_HLREG0_LPBK;
	else
		hlreg0 &= ~IXGBE_HLREG0_LPBK;
	IXGBE_WRITE_REG(hw, IXGBE_HLREG0, hlreg0);

	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		ixgbe_rx_queue *rxq = rxq_at(dev, i);
		const uint16_t n = rxq->reg_index;
		// When the hardware does not strip the check sequence, its 4 bytes arrive as part of the
		// packet data and the queue has to account for them.
		rxq->crc_len = rxmode.hw_strip_crc ? 0 : 4;
		program_ring(hw, {IXGBE_RDBAL(n), IXGBE_RDBAH(n), IXGBE_RDLEN(n), IXGBE_RDH(n), IXGBE_RDT(n)},
			     rxq->rx_ring_iova, rxq->nb_rx_desc);
		const uint32_t srrctl = srrctl_value(rxq);
		IXGBE_WRITE_REG(hw, IXGBE_SRRCTL(n), srrctl);
		// With a 2048-byte buffer, a 1518-byte limit needs 1526 and fits; a 2048-byte limit needs
		// 2056, so packets may span buffers. One queue with small buffers is enough to make the
		// whole port scattered.
		if (rxmode.max_rx_pkt_len + IXGBE_VLAN_TAGS_LEN > srrctl_buf_bytes(srrctl))
			dev->data->scattered_rx = 1;
	}
	if (rxmode.enable_scatter)
		dev->data->scattered_rx = 1;

	if (hw->mac.type != IXGBE_MAC_82598) {
		const int ret = ixgbe_dev_mq_rx_configure(dev);
		if (ret != 0)
			return ret;
	}

	// The descriptor field that would carry a packet checksum reports the RSS hash instead while
	// this bit is set.
	uint32_t rxcsum = IXGBE_READ_REG(hw, IXGBE_RXCSUM) | IXGBE_RXCSUM_PCSD;
	if (rxmode.hw_ip_checksum)
		rxcsum |= IXGBE_RXCSUM_IPPCSE;
	else
		rxcsum &= ~IXGBE_RXCSUM_IPPCSE;
	IXGBE_WRITE_REG(hw, IXGBE_RXCSUM, rxcsum);

	if (hw->mac.type == IXGBE_MAC_82599 || hw->mac.type == IXGBE_MAC_X540) {
		uint32_t rdrxctl = IXGBE_READ_REG(hw, IXGBE_RDRXCTL);
		// These controllers have a second CRC-strip bit, which must match the one set in HLREG0
		// above.
		if (rxmode.hw_strip_crc)
			rdrxctl |= IXGBE_RDRXCTL_CRCSTRIP;
		else
			rdrxctl &= ~IXGBE_RDRXCTL_CRCSTRIP;
		rdrxctl &= ~IXGBE_RDRXCTL_RSCFRSTSIZE;
		IXGBE_WRITE_REG(hw, IXGBE_RDRXCTL, rdrxctl);
	}

	// Has to follow the queue loop: it adds the header size to each queue's SRRCTL, which the loop
	// writes in full.
	const int ret = ixgbe_set_rsc(dev);
	if (ret != 0)
		return ret;
	ixgbe_set_rx_function(dev);
	return 0;
}

void ixgbe_dev_tx_init(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	IXGBE_WRITE_REG(hw, IXGBE_HLREG0, IXGBE_READ_REG(hw, IXGBE_HLREG0) | IXGBE_HLREG0_TXCRCEN | IXGBE_HLREG0_TXPADEN);
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		ixgbe_tx_queue *txq = txq_at(dev, i);
		const uint16_t n = txq->reg_index;
		program_ring(hw, {IXGBE_TDBAL(n), IXGBE_TDBAH(n), IXGBE_TDLEN(n), IXGBE_TDH(n), IXGBE_TDT(n)},
			     txq->tx_ring_iova, txq->nb_tx_desc);
		/* Descriptor write-back without relaxed ordering. */
		const uint32_t reg = hw->mac.type == IXGBE_MAC_82598 ? IXGBE_DCA_TXCTRL(n) : IXGBE_TX_QUEUE_CTL(n);
		IXGBE_WRITE_REG(hw, reg, IXGBE_READ_REG(hw, reg) & ~IXGBE_TX_QUEUE_CTL_DESC_WRO);
	}
	if (hw->mac.type != IXGBE_MAC_82598)
		ixgbe_dev_mq_tx_configure(dev);
}

int ixgbe_dev_rxtx_start(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	// Thresholds are set for all queues, deferred ones included, before any queue is enabled.
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		ixgbe_tx_queue *txq = txq_at(dev, i);
		const uint32_t reg = IXGBE_TXDCTL(txq->reg_index);
		IXGBE_WRITE_REG(hw, reg, IXGBE_READ_REG(hw, reg) | txdctl_thresholds(txq));
	}
	// The transmit DMA engine must be on before a transmit queue is enabled; the 82598 has no such
	// global switch.
	if (hw->mac.type != IXGBE_MAC_82598)
		IXGBE_WRITE_REG(hw, IXGBE_TX_DMA_CTL, IXGBE_READ_REG(hw, IXGBE_TX_DMA_CTL) | IXGBE_TX_DMA_CTL_TE);
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		// Deferred queues are programmed but left stopped until they are started individually.
		if (txq_at(dev, i)->deferred_start)
			continue;
		const int ret = ixgbe_dev_tx_queue_start(dev, uint16_t(i));
		// Returns at once: queues started earlier in the loop stay started, and receiving is not
		// switched on.
		if (ret < 0)
			return ret;
	}
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		if (rxq_at(dev, i)->deferred_start)
			continue;
		const int ret = ixgbe_dev_rx_queue_start(dev, uint16_t(i));
		if (ret < 0)
			return ret;
	}
	uint32_t rxctrl = IXGBE_READ_REG(hw, IXGBE_RXCTRL);
	if (hw->mac.type == IXGBE_MAC_82598)
		rxctrl |= IXGBE_RXCTRL_DMBYPS;
	rxctrl |= IXGBE_RXCTRL_RXEN;
	// Comes after the receive queues have started, so that arriving packets find posted buffers.
	hw->mac.ops.enable_rx_dma(hw, rxctrl);
	if (hw->mac.type == IXGBE_MAC_82599 && dev->data->conf.lpbk_mode == 1)
		ixgbe_setup_loopback_link_82599(hw);
	if ((dev->data->conf.rxmode.offloads & OVX_ETH_RX_OFFLOAD_SECURITY) ||
	    (dev->data->conf.txmode.offloads & OVX_ETH_TX_OFFLOAD_SECURITY))
		return ixgbe_crypto_enable_ipsec(dev);
	return 0;
}

/* ---- virtual-function units ------------------------------------------------------------ */

int ixgbevf_dev_rx_init(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	const unsigned nq = dev->data->nb_rx_queues;
	// Zero is tested separately because it would pass the bit test. For 4 queues, 4 & 3 is 0 and
	// passes; for 6, 6 & 5 is 4 and is refused.
	if (nq == 0 || (nq & (nq - 1)) != 0) {
		PMD_INIT_LOG(ERR, "The number of Rx queue invalid, it should be power of 2\n");
		return -1;
	}
	if (nq > hw->mac.max_rx_queues) {
		PMD_INIT_LOG(ERR, "The number of Rx queue invalid, it should be equal to or less than %d\n",
			     int(hw->mac.max_rx_queues));
		return -1;
	}
	ixgbevf_rlpml_set_vf(hw, uint16_t(rxmode.max_rx_pkt_len));
	for (unsigned i = 0; i < nq; i++) {
		ixgbe_rx_queue *rxq = rxq_at(dev, i);
		// Buffers are allocated here because ixgbevf_dev_rxtx_start only enables the queue and
		// moves the tail. If a later queue fails, the earlier ones keep their buffers.
		const int ret = ixgbe_alloc_rx_queue_mbufs(rxq);
		if (ret != 0)
			return ret;
		// Indexed by i rather than reg_index, since a virtual function sees its own queues
		// numbered from zero.
		program_ring(hw, {IXGBE_VFRDBAL(i), IXGBE_VFRDBAH(i), IXGBE_VFRDLEN(i), IXGBE_VFRDH(i), IXGBE_VFRDT(i)},
			     rxq->rx_ring_iova, rxq->nb_rx_desc);
		const uint32_t srrctl = srrctl_value(rxq);
		IXGBE_WRITE_REG(hw, IXGBE_VFSRRCTL(i), srrctl);
		if (rxmode.enable_scatter || rxmode.max_rx_pkt_len + IXGBE_VLAN_TAGS_LEN > srrctl_buf_bytes(srrctl)) {
			if (!dev->data->scattered_rx)
				PMD_INIT_LOG(DEBUG, "forcing scatter mode\n");
			dev->data->scattered_rx = 1;
		}
	}
	// The field holds a power of two: 1, 2 and 4 queues give 0, 1 and 2.
	IXGBE_WRITE_REG(hw, IXGBE_VFPSRTYPE, uint32_t(nq / 2) << IXGBE_VFPSRTYPE_RQPL_SHIFT);
	ixgbe_set_rx_function(dev);
	return 0;
}

void ixgbevf_dev_tx_init(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		ixgbe_tx_queue *txq = txq_at(dev, i);
		program_ring(hw, {IXGBE_VFTDBAL(i), IXGBE_VFTDBAH(i), IXGBE_VFTDLEN(i), IXGBE_VFTDH(i), IXGBE_VFTDT(i)},
			     txq->tx_ring_iova, txq->nb_tx_desc);
		// Turns off relaxed ordering for descriptor write-back, as ixgbe_dev_tx_init does on the
		// physical port.
		IXGBE_WRITE_REG(hw, IXGBE_VFDCA_TXCTRL(i),
				IXGBE_READ_REG(hw, IXGBE_VFDCA_TXCTRL(i)) & ~IXGBE_DCA_TXCTRL_DESC_WRO);
	}
}

void ixgbevf_dev_rxtx_start(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++)
		IXGBE_WRITE_REG(hw, IXGBE_VFTXDCTL(i), IXGBE_READ_REG(hw, IXGBE_VFTXDCTL(i)) | txdctl_thresholds(txq_at(dev, i)));
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++)
		vf_queue_enable(hw, IXGBE_VFTXDCTL(i), "Tx", i);
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		vf_queue_enable(hw, IXGBE_VFRXDCTL(i), "Rx", i);
		// The descriptors must have reached memory before the tail write lets the device fetch
		// them.
		ovx_wmb();
		// Hands over all descriptors but one: a tail equal to the head, which is 0, would mean an
		// empty ring. With 512 descriptors the tail is 511.
		IXGBE_WRITE_REG(hw, IXGBE_VFRDT(i), rxq_at(dev, i)->nb_rx_desc - 1);
	}
}

} // namespace ovx::ixgbe
