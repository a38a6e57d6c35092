/*
 * The PF port's life: configure, start, stop and close, the queue on/off
 * handshakes they use, MTU, promiscuous and all-multicast modes and the
 * device information record.
 *
 *   configure -> start -> stop -> (start | close)
 *
 * Start undoes itself on failure (queues switched off and cleared); close
 * always runs to the end, logging what the firmware refused. Start and
 * stop change interrupt 0 only with the handle disabled or the callback
 * unregistered, since the interrupt thread may run the handler meanwhile.
 *
 * The flow-director, DCB and traffic-manager steps of start and configure
 * act as on a port without those features: no flow-director rule is
 * restored, no traffic class is set up.
 */
#include <errno.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "i40e_lan_hmc.h"
#include "i40e_port_regs.h"
#include "i40e_rxtx.h"
#include "ovx_bus_pci.h"
#include "ovx_common.h"
#include "ovx_cycles.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_interrupts.h"
#include "ovx_malloc.h"

namespace ovx::i40e {

namespace {

// One 4-byte head register per transmit queue, so queue 3 sits at 0xE400C.
constexpr uint32_t I40E_QTX_HEAD(unsigned q)
{
	return 0xE4000 + 4 * q;
}
// Each polling loop in switch_queue makes at most 1000 reads 1000 us apart, so it gives up after
// about a second.
constexpr unsigned I40E_CHK_Q_ENA_COUNT = 1000, I40E_CHK_Q_ENA_INTERVAL_US = 1000;
constexpr uint16_t I40E_FRAME_SIZE_MAX = 9728, I40E_ETH_OVERHEAD = 26, I40E_ETH_MAX_LEN = 1518;
constexpr uint16_t I40E_MIN_MTU = 68;
constexpr uint32_t I40E_FDIR_MODE_PERFECT = 2;
/* The flow director's status queue interrupts with the third throttle. */
constexpr uint16_t I40E_FDIR_ITR_INDEX = 3;
/* VLAN and QinQ stripping, IPv4, UDP and TCP checksums. */
constexpr uint64_t I40E_RX_OFFLOAD_CAPA = 0x2F;
/* VLAN insertion, the four checksums, TCP segmentation, outer IPv4
 * checksum, QinQ insertion and the four tunnel segmentations. */
constexpr uint64_t I40E_TX_OFFLOAD_CAPA = 0x1FBF;

/*
 * The PF's default hash key: 52 bytes, 13 PFQF_HKEY words. Its first 40
 * bytes are the framework's standard key, so a hash computed in software
 * over an IPv4 or IPv6 tuple under the standard key matches; the last 12
 * bytes (hashed only for inputs past 36 bytes) continue it from its start.
 */
struct pf_hash_key {
	uint8_t bytes[52];
};

constexpr pf_hash_key extended_standard_key()
{
	// The index wraps at RSS_KEY_LEN, so byte 40 takes the standard key's byte 0 and byte 51 its
	// byte 11.
	pf_hash_key k{};
	for (unsigned i = 0; i < sizeof(k.bytes); i++)
		k.bytes[i] = ovx::ethdev::default_rss_key[i % ovx::ethdev::RSS_KEY_LEN];
	return k;
}

constexpr pf_hash_key pf_default_key = extended_standard_key();
// A reference to the array rather than a pointer: sizeof on it yields 52, which the key length
// checks and the reported hash_key_size depend on.
constexpr const uint8_t (&i40e_rss_key_default)[52] = pf_default_key.bytes;
// Pins the wrap at compile time: if the framework's key or its length changes, the build stops
// here instead of the port hashing with a different key.
static_assert(sizeof(i40e_rss_key_default) == 52 && i40e_rss_key_default[40] == 0x6d &&
	      i40e_rss_key_default[51] == 0x3d);

i40e_adapter *adapter_of_dev(ovx_eth_dev *dev)
{
	return static_cast<i40e_adapter *>(dev->data->dev_private);
}

/* ---- features a port without them passes over ------------------------------------- */

void rss_off(i40e_hw *hw)
{
	// The hash enable mask spans two 32-bit registers. Both must be zero before no packet type is
	// hashed.
	i40e_write_rx_ctl(hw, I40E_PFQF_HENA(0), 0);
	i40e_write_rx_ctl(hw, I40E_PFQF_HENA(1), 0);
	i40e_flush(hw);
}

/* STAND-IN: DCB of the 40 GbE PF */
int i40e_dcb_setup(ovx_eth_dev *)
{
	return -ENOTSUP;
}

/* ---- RSS ---------------------------------------------------------------------------- */

void pf_config_rss(i40e_pf *pf)
{
	i40e_hw *hw = &pf->adapter->hw;
	ovx_eth_dev_data *data = pf->dev_data;
	const uint32_t mq = data->conf.rxmode.mq_mode;
	// Without the RSS flag the table and the key are left untouched; only hashing is switched off.
	if (!(mq & OVX_ETH_MQ_RX_RSS_FLAG)) {
		rss_off(hw);
		return;
	}
	unsigned num = 0;
	// With VMDq on, only the unbroken run of existing queues at the front counts, up to the PF's
	// own LAN queues. The first null entry ends it, because the table below spreads over queues 0
	// to num - 1 without gaps.
	if (mq & OVX_ETH_MQ_RX_VMDQ_FLAG) {
		while (num < data->nb_rx_queues && num < pf->lan_nb_qps && data->rx_queues[num] != nullptr)
			num++;
	} else {
		num = data->nb_rx_queues;
	}
	num = OVX_MIN(num, unsigned(I40E_MAX_Q_PER_TC));
	PMD_INIT_LOG(INFO, "Max of contiguous %u PF queues are configured\n", num);
	// This return also guards the modulo below, which would divide by zero.
	if (num == 0) {
		PMD_INIT_LOG(ERR, "No PF queues are configured to enable RSS\n");
		return;
	}
	// Keeps the low rss_table_width bits of a queue number; a width of 6 gives the mask 0x3F.
	const uint32_t width = (1u << hw->func_caps.rss_table_width) - 1;
	uint32_t lut = 0;
	for (unsigned i = 0; i < pf->hash_lut_size; i++) {
		// Four one-byte entries are gathered per register, the earliest ending up in the top byte.
		// With num = 3 the first four are 0, 1, 2, 0, so lut is 0x00010200 and the byte swap
		// writes 0x00020100, which puts entry 0 in the lowest byte. Older entries shift out of the
		// 32 bits, so lut needs no reset between registers.
		lut = lut << 8 | ((i % num) & width);
		if ((i & 3) == 3)
			i40e_write_rx_ctl(hw, I40E_PFQF_HLUT(i >> 2), __builtin_bswap32(lut));
	}
	// A copy, so that putting in the default key below does not alter the stored configuration.
	ovx_eth_rss_conf conf = data->conf.rx_adv_conf.rss_conf;
	// If none of the requested flow types is one the port can hash, hashing goes off even though
	// the table has just been written.
	if ((conf.rss_hf & pf->adapter->flow_types_mask) == 0) {
		rss_off(hw);
		return;
	}
	/* A missing or short key: the port's own 52-byte default. */
	if (conf.rss_key == nullptr || conf.rss_key_len < sizeof(i40e_rss_key_default)) {
		// The cast only satisfies the field's non-const pointer. The default key is a constant
		// object, so nothing may write through this pointer.
		conf.rss_key = const_cast<uint8_t *>(i40e_rss_key_default);
		conf.rss_key_len = sizeof(i40e_rss_key_default);
	}
	(void)i40e_hw_rss_hash_set(pf, &conf);
}

/* ---- queue interrupts ------------------------------------------------------------------ */

void vsi_queues_intr(i40e_vsi *vsi, uint32_t dyn_ctl)
{
	i40e_hw *hw = hw_of(vsi);
	ovx_intr_handle *h = vsi->adapter->eth_dev->intr_handle;
	// Vector 0 has a register of its own, so vector v is controlled by entry v - 1 of the
	// per-vector registers: msix_intr = 1 starts at entry 0. When vectors are not separate, or
	// several drivers share the device, the VSI's queues use vector 0's register instead.
	if (ovx_intr_allow_others(h) && !pf_of(vsi)->support_multi_driver) {
		for (unsigned i = 0; i < vsi->nb_msix; i++)
			wr32(hw, I40E_PFINT_DYN_CTLN(vsi->msix_intr + i - 1), dyn_ctl);
	} else {
		wr32(hw, I40E_PFINT_DYN_CTL0, dyn_ctl);
	}
	i40e_flush(hw);
}

/* The start's way back: queues off and cleared. */
void start_undo(ovx_eth_dev *dev)
{
	(void)i40e_dev_switch_queues(pf_of(&adapter_of_dev(dev)->hw), false);
	// Clearing comes after the switch-off, since a queue that is still running could go on using
	// its descriptors and buffers.
	i40e_dev_clear_queues(dev);
}

// Switches one queue with a two-step handshake: wait until any earlier change has settled, write
// the request bit, then wait until the status bit follows. It blocks for up to about two seconds
// per queue. A queue already in the wanted state returns 0 without a write to its enable register.
int switch_queue(i40e_hw *hw, uint32_t reg, bool tx, uint16_t q, bool on)
{
	if (tx) {
		// The transmit side is warned of the change first and given 10 us before its enable
		// register is touched.
		i40e_pre_tx_queue_cfg(hw, q, on);
		ovx_delay_us(10);
	}
	uint32_t v = rd32(hw, reg);
	for (unsigned j = 0; j < I40E_CHK_Q_ENA_COUNT; j++) {
		// Bit 0 is the request and bit 2 the status; their XOR is 1 while a change is pending. A
		// value of 0x5 (both set) ends the wait, 0x1 continues it. If the polls run out, the code
		// carries on with the last value read.
		if (!(((v >> 0) ^ (v >> 2)) & 1))
			break;
		ovx_delay_us(I40E_CHK_Q_ENA_INTERVAL_US);
		v = rd32(hw, reg);
	}
	if (on) {
		if (v & I40E_QENA_STAT)
			return 0;
		// The head is reset before the enable request, so the queue starts from descriptor 0 and
		// not from where an earlier run ended.
		if (tx)
			wr32(hw, I40E_QTX_HEAD(q), 0);
		v |= I40E_QENA_REQ;
	} else {
		if (!(v & I40E_QENA_STAT))
			return 0;
		v &= ~I40E_QENA_REQ;
	}
	wr32(hw, reg, v);
	for (unsigned j = 0; j < I40E_CHK_Q_ENA_COUNT; j++) {
		ovx_delay_us(I40E_CHK_Q_ENA_INTERVAL_US);
		v = rd32(hw, reg);
		// Success needs both bits to agree with the request; a lone request bit means that the
		// hardware has not acted yet.
		const bool both = (v & I40E_QENA_REQ) && (v & I40E_QENA_STAT);
		const bool neither = !(v & I40E_QENA_REQ) && !(v & I40E_QENA_STAT);
		if (on ? both : neither)
			return 0;
	}
	PMD_DRV_LOG(ERR, "Failed to %s %s queue[%u]\n", on ? "enable" : "disable", tx ? "tx" : "rx", q);
	return I40E_ERR_TIMEOUT;
}

/* ---- VMDq ------------------------------------------------------------------------------ */

void vmdq_release(i40e_pf *pf)
{
	// Only VSIs counted in nb_cfg_vmdq_vsi are released, so this also cleans up after a setup that
	// stopped halfway. Pointer and count are reset together, which leaves a second call nothing to
	// release and lets a later setup start afresh.
	for (unsigned i = 0; i < pf->nb_cfg_vmdq_vsi; i++)
		if (pf->vmdq != nullptr && pf->vmdq[i].vsi != nullptr)
			(void)i40e_vsi_release(pf->vmdq[i].vsi);
	ovx_free(pf->vmdq);
	pf->vmdq = nullptr;
	pf->nb_cfg_vmdq_vsi = 0;
}

// Creates one VSI per configured pool under the main VSI, then adds the VLANs mapped to each pool.
// Errors are carried in ret rather than returned at once, so that every path reaches the line that
// enables interrupt 0 again.
int i40e_vmdq_setup(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_pf *pf = &ad->pf;
	i40e_hw *hw = &ad->hw;
	const ovx_eth_vmdq_rx_conf &conf = dev->data->conf.rx_adv_conf.vmdq_rx_conf;
	i40e_pf_disable_irq0(hw);
	int ret = 0;
	if (!(pf->flags & I40E_FLAG_VMDQ)) {
		PMD_INIT_LOG(ERR, "FW doesn't support VMDQ\n");
		ret = -ENOTSUP;
	} else if (unsigned(conf.nb_queue_pools) > pf->max_nb_vmdq_vsi) {
		PMD_INIT_LOG(ERR, "VMDQ config: %u, max support:%u\n", unsigned(conf.nb_queue_pools),
			     pf->max_nb_vmdq_vsi);
		ret = -ENOTSUP;
	} else if (pf->vmdq != nullptr) {
		// A repeated configure keeps the pools it finds and reports success; the new pool count
		// and VLAN maps are not applied to them.
		PMD_INIT_LOG(INFO, "VMDQ already configured\n");
	} else {
		const unsigned n = conf.nb_queue_pools;
		pf->vmdq = static_cast<i40e_vmdq_info *>(ovx_zmalloc("vmdq_info_struct", sizeof(i40e_vmdq_info) * n, 0));
		if (pf->vmdq == nullptr) {
			PMD_INIT_LOG(ERR, "Failed to allocate memory\n");
			ret = -ENOMEM;
		}
		for (unsigned i = 0; ret == 0 && i < n; i++) {
			i40e_vsi *vsi = i40e_vsi_setup(pf, I40E_VSI_VMDQ2, pf->main_vsi, conf.enable_loop_back);
			if (vsi == nullptr) {
				PMD_INIT_LOG(ERR, "Failed to create VMDQ VSI\n");
				ret = -1;
				break;
			}
			pf->vmdq[i].pf = pf;
			pf->vmdq[i].vsi = vsi;
			// Raised after each VSI that succeeds. If the third of four fails, the count is 2 and
			// the release below frees exactly those two.
			pf->nb_cfg_vmdq_vsi = uint16_t(i + 1);
		}
		for (unsigned m = 0; ret == 0 && m < conf.nb_pool_maps; m++)
			for (unsigned j = 0; ret == 0 && j < n; j++) {
				// The map's mask has one bit per pool: pools = 0x5 adds the VLAN to pools 0 and 2.
				if (!(conf.pool_map[m].pools & (1ull << j)))
					continue;
				PMD_INIT_LOG(INFO, "Add vlan %u to vmdq pool %u\n", unsigned(conf.pool_map[m].vlan_id), j);
				if (i40e_vsi_add_vlan(pf->vmdq[j].vsi, conf.pool_map[m].vlan_id) != 0) {
					PMD_INIT_LOG(ERR, "Failed to add vlan\n");
					ret = -1;
				}
			}
		if (ret != 0)
			vmdq_release(pf);
	}
	i40e_pf_enable_irq0(hw);
	return ret;
}

} // namespace

/* ---- queue switching ------------------------------------------------------------------- */

int i40e_switch_rx_queue(i40e_hw *hw, uint16_t q, bool on)
{
	return switch_queue(hw, I40E_QRX_ENA(q), false, q, on);
}

int i40e_switch_tx_queue(i40e_hw *hw, uint16_t q, bool on)
{
	return switch_queue(hw, I40E_QTX_ENA(q), true, q, on);
}

// Switching on goes receive first, then transmit; switching off goes the other way round. The
// first failure ends the walk and leaves the remaining queues as they were, so a caller that is
// starting the port has to undo the part already done.
int i40e_dev_switch_queues(i40e_pf *pf, bool on)
{
	ovx_eth_dev *dev = pf->adapter->eth_dev;
	ovx_eth_dev_data *data = dev->data;
	if (on) {
		for (uint16_t i = 0; i < data->nb_rx_queues; i++) {
			auto *q = static_cast<i40e_rx_queue *>(data->rx_queues[i]);
			// Deferred queues are passed over only when switching on. The switch-off below covers
			// every queue that exists, since a deferred one may have been started on its own
			// meanwhile.
			if (q == nullptr || q->deferred_start)
				continue;
			const int ret = i40e_dev_rx_queue_start(dev, i);
			if (ret != 0) {
				PMD_DRV_LOG(ERR, "Failed to switch rx queues\n");
				return ret;
			}
		}
		for (uint16_t i = 0; i < data->nb_tx_queues; i++) {
			auto *q = static_cast<i40e_tx_queue *>(data->tx_queues[i]);
			if (q == nullptr || q->deferred_start)
				continue;
			const int ret = i40e_dev_tx_queue_start(dev, i);
			if (ret != 0)
				return ret;
		}
		return 0;
	}
	for (uint16_t i = 0; i < data->nb_tx_queues; i++) {
		if (data->tx_queues[i] == nullptr)
			continue;
		const int ret = i40e_dev_tx_queue_stop(dev, i);
		if (ret != 0) {
			PMD_DRV_LOG(ERR, "Failed to switch tx queues\n");
			return ret;
		}
	}
	for (uint16_t i = 0; i < data->nb_rx_queues; i++) {
		if (data->rx_queues[i] == nullptr)
			continue;
		const int ret = i40e_dev_rx_queue_stop(dev, i);
		if (ret != 0)
			return ret;
	}
	return 0;
}

/* ---- configure, start, stop, close ------------------------------------------------------ */

int i40e_dev_configure(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_pf *pf = &ad->pf;
	int ret = i40e_dev_sync_phy_type(&ad->hw);
	if (ret != 0)
		return ret;
	// Set to true again on each configure, so nothing that an earlier configuration left in these
	// flags carries over.
	ad->rx_bulk_alloc_ok = true;
	ad->rx_vector_ok = true;
	ad->tx_simple_ok = true;
	ad->tx_vector_ok = true;
	// Any mode other than perfect tears the flow director down, which covers a port reconfigured
	// from perfect mode. The teardown therefore also runs on ports that never had one set up. From
	// here on, each failing step must tear it down before returning.
	if (dev->data->conf.fdir_conf.mode == I40E_FDIR_MODE_PERFECT) {
		ret = i40e_fdir_setup(pf);
		if (ret != 0) {
			PMD_DRV_LOG(ERR, "Failed to setup flow director.\n");
			return -ENOTSUP;
		}
		ret = i40e_fdir_configure(dev);
		if (ret < 0) {
			PMD_DRV_LOG(ERR, "failed to configure fdir.\n");
			i40e_fdir_teardown(pf);
			return ret;
		}
	} else {
		i40e_fdir_teardown(pf);
	}
	ret = i40e_vlan_offload_set(dev, OVX_ETH_VLAN_STRIP_MASK | OVX_ETH_VLAN_FILTER_MASK | OVX_ETH_VLAN_EXTEND_MASK);
	if (ret != 0) {
		PMD_DRV_LOG(INFO, "Failed to update vlan offload\n");
		i40e_fdir_teardown(pf);
		return ret;
	}
	const ovx_eth_txmode &tx = dev->data->conf.txmode;
	i40e_vsi_vlan_pvid_info pvid{};
	// The reject settings are taken over only when no port VLAN is inserted.
	pvid.on = tx.hw_vlan_insert_pvid;
	if (pvid.on) {
		pvid.config.pvid = tx.pvid;
	} else {
		pvid.config.reject.tagged = tx.hw_vlan_reject_tagged;
		pvid.config.reject.untagged = tx.hw_vlan_reject_untagged;
	}
	ret = i40e_vsi_vlan_pvid_set(pf->main_vsi, &pvid);
	if (ret != 0) {
		PMD_DRV_LOG(INFO, "Failed to update VSI params\n");
		i40e_fdir_teardown(pf);
		// Positive driver codes become -EIO, so that callers see a negative errno value.
		return ret < 0 ? ret : -EIO;
	}
	const uint32_t mq = dev->data->conf.rxmode.mq_mode;
	if (mq & OVX_ETH_MQ_RX_VMDQ_FLAG) {
		ret = i40e_vmdq_setup(dev);
		if (ret != 0) {
			i40e_fdir_teardown(pf);
			return ret;
		}
	}
	if (mq & OVX_ETH_MQ_RX_DCB_FLAG) {
		ret = i40e_dcb_setup(dev);
		if (ret != 0) {
			PMD_DRV_LOG(ERR, "failed to configure DCB.\n");
			// Undone in the reverse order of setup: the pools first, then the flow director.
			vmdq_release(pf);
			i40e_fdir_teardown(pf);
			return ret;
		}
	}
	return 0;
}

/* The steps of start log under its name, as start itself does. */
#define START_DRV_LOG(level, fmt, ...)                                                                    \
	ovx_log(OVX_LOG_##level, uint32_t(ovx::i40e::i40e_logtype_driver), "%s(): " fmt, "i40e_dev_start" \
		__VA_OPT__(, ) __VA_ARGS__)

namespace {

/* The configured queues' contexts and the bursts that go with them; a
 * failure undoes start. */
int start_queues(ovx_eth_dev *dev)
{
	// Transmit queues are initialised first, then the transmit burst is chosen, RSS is written,
	// and the receive queues follow. Each loop stops at the first error through its ret == 0
	// condition.
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	ovx_eth_dev_data *data = dev->data;
	int ret = 0;
	for (unsigned i = 0; i < data->nb_tx_queues && ret == 0; i++) {
		auto *q = static_cast<i40e_tx_queue *>(data->tx_queues[i]);
		if (q == nullptr || !q->configured)
			continue;
		ret = i40e_tx_queue_init(q);
		if (ret != 0)
			START_DRV_LOG(ERR, "Failed to do TX initialization\n");
	}
	if (ret == 0) {
		i40e_set_tx_function(dev);
		pf_config_rss(pf);
		for (unsigned i = 0; i < data->nb_rx_queues && ret == 0; i++) {
			auto *q = static_cast<i40e_rx_queue *>(data->rx_queues[i]);
			if (q == nullptr || !q->configured)
				continue;
			ret = i40e_rx_queue_init(q);
			if (ret != 0) {
				START_DRV_LOG(ERR, "Failed to do RX queue initialization\n");
				START_DRV_LOG(ERR, "Failed to do RX initialization\n");
			}
		}
	}
	if (ret != 0) {
		START_DRV_LOG(ERR, "Failed to init rx/tx queues\n");
		start_undo(dev);
		return ret;
	}
	// Chosen only once every configured receive queue has been initialised; a failed start never
	// gets here.
	i40e_set_rx_function(dev);

	return 0;
}

/* The VSIs' queue interrupts, their queues switched on and broadcasts let
 * in; a failure to switch undoes start. */
int start_vsis(ovx_eth_dev *dev)
{
	i40e_hw *hw = &adapter_of_dev(dev)->hw;
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	i40e_vsi *main_vsi = pf->main_vsi;
	(void)i40e_vsi_queues_bind_intr(main_vsi, 0);
	// Interrupts are bound and enabled before any queue runs, so the first packets already find a
	// working vector.
	vsi_queues_intr(main_vsi, I40E_DYN_CTL_ENABLE);
	for (unsigned i = 0; i < pf->nb_cfg_vmdq_vsi; i++) {
		i40e_vsi *v = pf->vmdq[i].vsi;
		(void)i40e_vsi_queues_bind_intr(v, 0);
		vsi_queues_intr(v, I40E_DYN_CTL_ENABLE);
	}
	if (pf->fdir_vsi != nullptr) {
		(void)i40e_vsi_queues_bind_intr(pf->fdir_vsi, I40E_FDIR_ITR_INDEX);
		vsi_queues_intr(pf->fdir_vsi, I40E_DYN_CTL_ENABLE);
	}

	const int ret = i40e_dev_switch_queues(pf, true);
	if (ret != 0) {
		START_DRV_LOG(ERR, "Failed to enable VSI\n");
		start_undo(dev);
		return ret;
	}
	// A refused broadcast setting is only logged: the queues are running by now and start goes on
	// without it.
	if (i40e_aq_set_vsi_broadcast(hw, main_vsi->seid, true, nullptr) != 0)
		START_DRV_LOG(INFO, "fail to set vsi broadcast\n");
	for (unsigned i = 0; i < pf->nb_cfg_vmdq_vsi; i++)
		if (i40e_aq_set_vsi_broadcast(hw, pf->vmdq[i].vsi->seid, true, nullptr) != 0)
			START_DRV_LOG(INFO, "fail to set vsi broadcast\n");

	return 0;
}

} // namespace

// Brings the port up in the order queues, VSIs, link, interrupt 0, filters. start_queues and
// start_vsis undo themselves when they fail; a failure after them must call start_undo here.
int i40e_dev_start(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_hw *hw = &ad->hw;
	i40e_pf *pf = &ad->pf;
	ovx_intr_handle *h = dev->intr_handle;
	ovx_eth_dev_data *data = dev->data;
	// Cleared before the first check, so a stop or close after a failed start does its full work
	// instead of returning early.
	hw->adapter_stopped = false;
	if (data->conf.link_speeds & OVX_ETH_LINK_SPEED_FIXED) {
		PMD_INIT_LOG(ERR, "Invalid link_speeds for port %u, autonegotiation disabled\n", data->port_id);
		return -EINVAL;
	}
	ovx_intr_disable(h);
	// Per-queue events need either several vectors or a port without active SR-IOV.
	if (data->conf.intr_conf.rxq && (ovx_intr_cap_multiple(h) || data->sriov.active == 0)) {
		const int ret = ovx_intr_efd_enable(h, data->nb_rx_queues);
		if (ret != 0)
			return ret;
	}
	// One int per receive queue, and at least one so that the size is never zero. Stop frees the
	// array, so the next start sizes it for the queue count of that time.
	if (ovx_intr_dp_is_en(h) && h->intr_vec == nullptr) {
		h->intr_vec = static_cast<int *>(
			ovx_zmalloc("intr_vec", sizeof(int) * OVX_MAX(data->nb_rx_queues, uint16_t(1)), 0));
		if (h->intr_vec == nullptr) {
			PMD_INIT_LOG(ERR, "Failed to allocate %d rx_queues intr_vec\n", data->nb_rx_queues);
			return -ENOMEM;
		}
	}

	int ret = start_queues(dev);
	if (ret == 0)
		ret = start_vsis(dev);
	if (ret != 0)
		return ret;

	const uint32_t speeds = data->conf.link_speeds;
	// The queues are already running when the speed bits are checked, hence the undo on this path
	// too.
	if (speeds & ~I40E_LINK_SPEEDS_ALLOWED) {
		PMD_DRV_LOG(ERR, "Invalid link setting\n");
		start_undo(dev);
		return -EINVAL;
	}
	ret = i40e_phy_conf_link(hw, I40E_PHY_ABILITIES_UP, i40e_parse_link_speeds(speeds), true);
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "Fail to apply link setting\n");
		start_undo(dev);
		return ret;
	}
	// With a vector to spare, interrupt 0 keeps its handler and link events are unmasked.
	// Otherwise the single vector goes to the receive queues: the handler is unregistered, and
	// stop registers it again under the same condition.
	if (ovx_intr_allow_others(h)) {
		if (i40e_aq_set_phy_int_mask(hw, I40E_PHY_EVENT_MASK, nullptr) != 0)
			PMD_DRV_LOG(WARNING, "Fail to set phy mask\n");
		(void)i40e_dev_link_update(dev, 0);
	} else {
		(void)ovx_intr_callback_unregister(h, i40e_dev_interrupt_handler, dev);
		// Interrupt 0 is off, and the write flushed to the device, before its causes change. It is
		// enabled again only when they are in place.
		wr32(hw, I40E_PFINT_DYN_CTL0, I40E_DYN_CTL_DISABLE);
		i40e_flush(hw);
		wr32(hw, I40E_PFINT_ICR0_ENA, 0x75390000u);
		wr32(hw, I40E_PFINT_STAT_CTL0, 0x0C);
		wr32(hw, I40E_PFINT_DYN_CTL0, I40E_DYN_CTL_ENABLE);
		i40e_flush(hw);
		if (data->conf.intr_conf.lsc)
			PMD_DRV_LOG(INFO, "lsc won't enable because of no intr multiplex\n");
	}
	(void)ovx_intr_enable(h);
	i40e_ethertype_filter_restore(pf);
	i40e_tunnel_filter_restore(pf);
	i40e_fdir_filter_restore(pf);
	return 0;
}

// Takes down what start built: queues off, interrupts masked and unbound, queues cleared, link
// down, interrupt handling given back. Failures along the way do not end it.
void i40e_dev_stop(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_hw *hw = &ad->hw;
	i40e_pf *pf = &ad->pf;
	ovx_intr_handle *h = dev->intr_handle;
	// Makes a second stop do nothing, as when close follows an explicit stop.
	if (hw->adapter_stopped)
		return;
	(void)i40e_dev_switch_queues(pf, false);
	vsi_queues_intr(pf->main_vsi, I40E_DYN_CTL_DISABLE);
	i40e_vsi_queues_unbind_intr(pf->main_vsi);
	if (pf->fdir_vsi != nullptr) {
		i40e_vsi_queues_unbind_intr(pf->fdir_vsi);
		vsi_queues_intr(pf->fdir_vsi, I40E_DYN_CTL_DISABLE);
	}
	for (unsigned i = 0; i < pf->nb_cfg_vmdq_vsi; i++) {
		vsi_queues_intr(pf->vmdq[i].vsi, I40E_DYN_CTL_DISABLE);
		i40e_vsi_queues_unbind_intr(pf->vmdq[i].vsi);
	}
	i40e_dev_clear_queues(dev);
	(void)i40e_phy_conf_link(hw, I40E_PHY_ABILITIES_DOWN, 0, false);
	if (!ovx_intr_allow_others(h))
		(void)ovx_intr_callback_register(h, i40e_dev_interrupt_handler, dev);
	ovx_intr_efd_disable(h);
	ovx_free(h->intr_vec);
	// Must be null after the free: start allocates only when it finds null and would otherwise use
	// the freed array.
	h->intr_vec = nullptr;
	hw->adapter_stopped = true;
}

// Stops the port, releases everything it holds and ends with a reset of the PF. The order matters:
// interrupts go first, then the VSIs, then the admin queue that their release relies on.
void i40e_dev_close(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_hw *hw = &ad->hw;
	i40e_pf *pf = &ad->pf;
	PMD_INIT_LOG(DEBUG, " >>\n");
	if (ad->closed)
		return;
	i40e_dev_stop(dev);
	/* No mirror rule is ever made on this port: nothing to remove. */
	i40e_dev_free_queues(dev);
	// Interrupt 0 is masked at the device and the handle disabled before the teardown, since stop
	// may just have registered the handler again.
	wr32(hw, I40E_PFINT_DYN_CTL0, I40E_DYN_CTL_DISABLE);
	i40e_flush(hw);
	ovx_intr_disable(dev->intr_handle);
	i40e_fdir_teardown(pf);
	(void)i40e_shutdown_lan_hmc(hw);
	// The pool VSIs were created under the main VSI, so they go before it.
	vmdq_release(pf);
	if (pf->main_vsi != nullptr)
		(void)i40e_vsi_release(pf->main_vsi);
	pf->main_vsi = nullptr;
	(void)i40e_aq_queue_shutdown(hw, true, nullptr);
	(void)i40e_shutdown_adminq(hw);
	i40e_res_pool_destroy(&pf->qp_pool);
	i40e_res_pool_destroy(&pf->msix_pool);
	// Read and written back, so that only the reset bit is added to the register.
	wr32(hw, I40E_PFGEN_CTRL, rd32(hw, I40E_PFGEN_CTRL) | I40E_PFGEN_CTRL_PFSWR);
	i40e_flush(hw);
	ad->closed = true;
}

/* ---- MTU, promiscuous and all-multicast modes -------------------------------------------- */

int i40e_dev_mtu_set(ovx_eth_dev *dev, uint16_t mtu)
{
	// Computed in 32 bits because an MTU near 65535 plus the overhead would wrap in 16. The
	// largest MTU accepted is 9702, which gives a frame of exactly 9728.
	const uint32_t frame = uint32_t(mtu) + I40E_ETH_OVERHEAD;
	if (mtu < I40E_MIN_MTU || frame > I40E_FRAME_SIZE_MAX)
		return -EINVAL;
	ovx_eth_dev_data *data = dev->data;
	// Only the stored configuration changes below and nothing is written to the port, so a running
	// port is refused with -EBUSY.
	if (__atomic_load_n(&data->dev_started, __ATOMIC_ACQUIRE)) {
		PMD_DRV_LOG(ERR, "port %d must be stopped before configuration\n", data->port_id);
		return -EBUSY;
	}
	ovx_eth_rxmode &rxmode = data->conf.rxmode;
	// An MTU of 1492 makes a frame of 1518 and stays ordinary; the usual 1500 makes 1526 and
	// already counts as jumbo.
	if (frame > I40E_ETH_MAX_LEN) {
		rxmode.jumbo_frame = 1;
		rxmode.offloads |= OVX_ETH_RX_OFFLOAD_JUMBO_FRAME;
	} else {
		rxmode.jumbo_frame = 0;
		rxmode.offloads &= ~OVX_ETH_RX_OFFLOAD_JUMBO_FRAME;
	}
	rxmode.max_rx_pkt_len = frame;
	return 0;
}

void i40e_dev_promiscuous_enable(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	const uint16_t seid = ad->pf.main_vsi->seid;
	// The two settings are separate commands. If one fails, it is logged and the other is still
	// tried; the caller learns of neither.
	if (i40e_aq_set_vsi_unicast_promiscuous(&ad->hw, seid, true, nullptr, true) != 0)
		PMD_DRV_LOG(ERR, "Failed to enable unicast promiscuous\n");
	if (i40e_aq_set_vsi_multicast_promiscuous(&ad->hw, seid, true, nullptr) != 0)
		PMD_DRV_LOG(ERR, "Failed to enable multicast promiscuous\n");
}

void i40e_dev_promiscuous_disable(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	const uint16_t seid = ad->pf.main_vsi->seid;
	if (i40e_aq_set_vsi_unicast_promiscuous(&ad->hw, seid, false, nullptr, true) != 0)
		PMD_DRV_LOG(ERR, "Failed to disable unicast promiscuous\n");
	if (i40e_aq_set_vsi_multicast_promiscuous(&ad->hw, seid, false, nullptr) != 0)
		PMD_DRV_LOG(ERR, "Failed to disable multicast promiscuous\n");
}

void i40e_dev_allmulticast_enable(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	if (i40e_aq_set_vsi_multicast_promiscuous(&ad->hw, ad->pf.main_vsi->seid, true, nullptr) != 0)
		PMD_DRV_LOG(ERR, "Failed to enable multicast promiscuous\n");
}

void i40e_dev_allmulticast_disable(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	// Promiscuous mode uses the same multicast setting, so turning all-multicast off must not
	// clear it while that mode is on.
	if (dev->data->promiscuous)
		return;
	if (i40e_aq_set_vsi_multicast_promiscuous(&ad->hw, ad->pf.main_vsi->seid, false, nullptr) != 0)
		PMD_DRV_LOG(ERR, "Failed to disable multicast promiscuous\n");
}

/* ---- device information ------------------------------------------------------------------- */

void i40e_dev_info_get(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_pf *pf = &ad->pf;
	i40e_vsi *vsi = pf->main_vsi;
	// Valid only because the generic device is embedded in a PCI device record, as it must be for
	// this port.
	ovx_pci_device *pci = container_of(dev->device, ovx_pci_device, device);
	info->device = dev->device;
	info->min_rx_bufsize = 1024;
	info->max_rx_pktlen = I40E_FRAME_SIZE_MAX;
	info->max_rx_queues = vsi->nb_qps;
	info->max_tx_queues = vsi->nb_qps;
	info->max_mac_addrs = vsi->max_macaddrs;
	info->max_vfs = pci->max_vfs;
	info->rx_offload_capa = I40E_RX_OFFLOAD_CAPA;
	info->tx_offload_capa = I40E_TX_OFFLOAD_CAPA;
	info->reta_size = pf->hash_lut_size;
	info->hash_key_size = sizeof(i40e_rss_key_default);
	info->flow_type_rss_offloads = ad->flow_types_mask;
	info->default_rxconf = ovx_eth_rxconf{};
	info->default_rxconf.pthresh = 8;
	info->default_rxconf.hthresh = 8;
	info->default_rxconf.rx_free_thresh = 32;
	info->default_txconf = ovx_eth_txconf{};
	info->default_txconf.pthresh = 32;
	info->default_txconf.tx_rs_thresh = 32;
	info->default_txconf.tx_free_thresh = 32;
	info->default_txconf.txq_flags = OVX_ETH_TXQ_FLAGS_NOMULTSEGS | OVX_ETH_TXQ_FLAGS_NOOFFLOADS;
	info->rx_desc_lim = ovx_eth_desc_lim{4096, 64, 32, 0, 0};
	info->tx_desc_lim = ovx_eth_desc_lim{4096, 64, 32, 255, 8};
	const uint64_t phy = ad->hw.phy.phy_types;
	// The 40G types are tested first, so a port with both 40G and 25G types reports 40G. A mask
	// with neither, zero included, reports 1G and 10G. The 25G bits are 32 to 35, so the test
	// needs the full 64-bit value.
	if (phy & 0x7002410ull)
		info->speed_capa = OVX_ETH_LINK_SPEED_40G;
	else if (phy & 0xF00000000ull)
		info->speed_capa = OVX_ETH_LINK_SPEED_25G;
	else
		info->speed_capa = OVX_ETH_LINK_SPEED_1G | OVX_ETH_LINK_SPEED_10G;
	if (pf->flags & I40E_FLAG_VMDQ) {
		info->max_vmdq_pools = pf->max_nb_vmdq_vsi;
		// VMDq queues are numbered after the main VSI's. With 64 main queues and 8 pools of 4, the
		// base is 64, the VMDq count 32 and both queue maxima become 96.
		info->vmdq_queue_base = vsi->nb_qps;
		info->vmdq_pool_base = 1;
		info->vmdq_queue_num = uint16_t(pf->max_nb_vmdq_vsi * pf->vmdq_nb_qps);
		info->max_rx_queues = uint16_t(info->max_rx_queues + info->vmdq_queue_num);
		info->max_tx_queues = uint16_t(info->max_tx_queues + info->vmdq_queue_num);
	}
}

const uint8_t *i40e_default_rss_key(size_t *len)
{
	*len = sizeof(i40e_rss_key_default);
	// The array has static storage: the pointer stays valid for the life of the program, and the
	// caller must not free it.
	return i40e_rss_key_default;
}

} // namespace ovx::i40e
