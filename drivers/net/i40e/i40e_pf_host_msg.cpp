/*
 * The PF host's answers to virtual-channel requests, on the interrupt
 * thread. Each request is first offered to the application (the VF-mailbox
 * event); every handler checks the message against its announced counts
 * and every queue, vector and address against the sender's own before it
 * acts, and answers with a status of the hardware layer.
 */
#include <errno.h>
#include <string.h>

#include "i40e_lan_hmc.h"
#include "i40e_pf_host.h"
#include "i40e_port_regs.h"
#include "i40e_register.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_filter.h"
#include "ovx_malloc.h"
#include "ovx_pmd_i40e.h"
#include "virtchnl.h"

namespace ovx::i40e {

namespace {

// Answers the requests VFs send to the PF. The entry function finds the sender's record, asks the
// application for its verdict, handles version, reset and statistics itself and passes the other
// permitted opcodes to a handler through dispatch. The handlers copy fields out of the raw
// message, turn the VF's relative queue numbers into the function's own by adding the VSI's
// base_queue, and answer through reply. They use vf->vsi without a test, because the entry
// function has already turned away a VF that has none.
constexpr uint16_t VF_MAX_QUEUE_BITS = 16;

i40e_hw *hw_of(i40e_pf_vf *vf)
{
	return &vf->pf->adapter->hw;
}

// The send status is dropped here; i40e_pf_host_send_msg_to_vf has already logged a failure.
void reply(i40e_pf_vf *vf, uint32_t op, int status, const void *msg = nullptr, uint16_t len = 0)
{
	(void)i40e_pf_host_send_msg_to_vf(vf, op, status, static_cast<const uint8_t *>(msg), len);
}

// Copies instead of casting, because an entry inside the message need not be aligned for T. The
// caller must have checked that off + sizeof(T) lies within the message.
template <class T> T load(const uint8_t *msg, size_t off = 0)
{
	T v;
	memcpy(&v, msg + off, sizeof(v));
	return v;
}

/* ---- resources, queues, interrupts ---- */

void get_vf_resource(i40e_pf_vf *vf, bool ok)
{
	if (!ok) {
		reply(vf, VIRTCHNL_OP_GET_VF_RESOURCES, I40E_NOT_SUPPORTED);
		return;
	}
	auto *res = static_cast<virtchnl_vf_res_msg *>(ovx_zmalloc("i40e_vf_res", VIRTCHNL_VF_RES_REPLY_LEN, 0));
	if (res == nullptr) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): failed to allocate mem\n",
			"i40e_pf_host_process_cmd_get_vf_resource");
		reply(vf, VIRTCHNL_OP_GET_VF_RESOURCES, I40E_ERR_NO_MEMORY);
		return;
	}
	res->num_vsis = 1;
	// The VF learns its queue count here and later names its queues from 0 up to this count, not
	// by their place in the PF.
	res->num_queue_pairs = vf->vsi->nb_qps;
	res->max_vectors = uint16_t(hw_of(vf)->func_caps.msix_vf_vectors);
	res->vf_offload_flags = VIRTCHNL_VF_OFFLOAD_GRANTED;
	res->vsi_res[0].vsi_id = vf->vsi->vsi_id;
	res->vsi_res[0].num_queue_pairs = vf->vsi->nb_qps;
	res->vsi_res[0].vsi_type = VIRTCHNL_VSI_SRIOV;
	memcpy(res->vsi_res[0].default_mac_addr, vf->mac_addr, 6);
	reply(vf, VIRTCHNL_OP_GET_VF_RESOURCES, 0, res, VIRTCHNL_VF_RES_REPLY_LEN);
	ovx_free(res);
}

/* The traffic class whose queue range holds the VSI's relative queue `q`. */
uint16_t queue_set_of(const i40e_vsi *vsi, uint16_t q)
{
	// A class's 16-bit map holds the first queue in its low 9 bits and the power of two of the
	// queue count in the next 3. A map of 0x0604 gives offset 4 and size 1 << 3 = 8, so it holds
	// queues 4 to 11. A queue outside the enabled classes' ranges gets the handle of class 0.
	for (unsigned t = 0; t < I40E_MAX_TRAFFIC_CLASS; t++) {
		if ((vsi->enabled_tc & (1u << t)) == 0)
			continue;
		uint16_t map;
		memcpy(&map, vsi->info + I40E_VSI_PROP_TC_MAPPING + 2 * t, 2);
		const unsigned off = map & 0x1FF, size = 1u << ((map >> 9) & 0x7);
		if (q >= off && q < off + size)
			return vsi->qs_handle[t];
	}
	return vsi->qs_handle[0];
}

// Expects a queue_id already checked against nb_qps, as config_vsi_queues does; nothing here stops
// a larger one from reaching a neighbour's queue.
int config_rxq(i40e_pf_vf *vf, const virtchnl_rxq_info &rx)
{
	i40e_hw *hw = hw_of(vf);
	const uint16_t q = uint16_t(vf->vsi->base_queue + rx.queue_id);
	i40e_rxq_context ctx{};
	// The context counts in units: 128 bytes for the ring address and data buffer, 64 for the
	// header buffer. A 2048-byte buffer becomes 2048 >> 7 = 16 and a 256-byte header 256 >> 6 = 4;
	// remainders are dropped.
	ctx.base = rx.dma_ring_addr / 128;
	ctx.queue_length = uint16_t(rx.ring_len);
	ctx.data_buf_size = uint16_t(rx.databuffer_size >> 7);
	ctx.hdr_buf_size = uint16_t(rx.hdr_size >> 6);
	if (rx.splithdr_enabled != 0) {
		ctx.split_mode = 1;
		ctx.split_types = 0xF;
	}
	ctx.desc_size = 1;
	ctx.crc_strip = 1;
	ctx.l2tag_select = 1;
	ctx.max_frame = rx.max_pkt_size;
	ctx.tph_desc = ctx.tph_write_desc = ctx.tph_data = ctx.tph_header = 1;
	ctx.low_rx_queue_threshold = 2;
	ctx.prefetch_enable = 1;
	// The old context is cleared before the new one is written, and if clearing fails the write is
	// skipped.
	if (i40e_clear_lan_rx_queue_context(hw, q) != 0 || i40e_set_lan_rx_queue_context(hw, q, &ctx) != 0)
		return I40E_ERR_PARAM;
	return 0;
}

// Expects a checked queue_id like config_rxq. Besides the context it must also assign the queue to
// the VF, which the receive side does not do here.
int config_txq(i40e_pf_vf *vf, const virtchnl_txq_info &tx)
{
	i40e_hw *hw = hw_of(vf);
	const uint16_t q = uint16_t(vf->vsi->base_queue + tx.queue_id);
	i40e_txq_context ctx{};
	ctx.base = tx.dma_ring_addr / 128;
	ctx.queue_length = tx.ring_len;
	ctx.head_wb_enable = uint8_t(tx.headwb_enabled);
	ctx.head_wb_addr = tx.dma_headwb_addr;
	ctx.queue_set = queue_set_of(vf->vsi, tx.queue_id);
	if (i40e_clear_lan_tx_queue_context(hw, q) != 0 || i40e_set_lan_tx_queue_context(hw, q, &ctx) != 0)
		return I40E_ERR_PARAM;
	// The register takes the VF's device-wide number, not its index within this PF: with a base of
	// 64, VF 3 is written as 67.
	const uint32_t abs = hw->func_caps.vf_base_id + vf->vf_idx;
	wr32(hw, I40E_QTX_CTL(q),
	     I40E_QTX_CTL_VF_QUEUE | (abs & 0x1FF) << I40E_QTX_CTL_VFVM_INDX_SHIFT |
		     (uint32_t(hw->pf_id) & 0xF) << I40E_QTX_CTL_PF_INDX_SHIFT);
	i40e_flush(hw);
	return 0;
}

void config_vsi_queues(i40e_pf_vf *vf, const uint8_t *msg, uint16_t len)
{
	constexpr uint32_t op = VIRTCHNL_OP_CONFIG_VSI_QUEUES;
	// The count is read only when the header is there in full; otherwise it stays 0 and the test
	// below refuses the message by its length.
	const uint16_t n = msg != nullptr && len >= sizeof(virtchnl_vsi_queues_msg)
				   ? load<virtchnl_vsi_queues_msg>(msg).num_queue_pairs
				   : 0;
	// The count is bounded before the length it calls for is compared. Extra bytes at the end are
	// accepted, and a count of 0 configures nothing and gets a success reply.
	if (msg == nullptr || len < sizeof(virtchnl_vsi_queues_msg) || n > VIRTCHNL_MAX_QUEUE_PAIRS ||
	    n > vf->vsi->nb_qps || len < virtchnl_vsi_queues_len(n)) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): vsi_queue_config_info argument wrong\n",
			"i40e_pf_host_process_cmd_config_vsi_queues");
		reply(vf, op, I40E_ERR_PARAM);
		return;
	}
	for (uint16_t i = 0; i < n; i++) {
		const auto qp = load<virtchnl_queue_pair_info>(
			msg, sizeof(virtchnl_vsi_queues_msg) + i * sizeof(virtchnl_queue_pair_info));
		// The receive and transmit halves each carry their own queue_id, so both are tested. The
		// first failing pair ends the loop, so the VF gets one reply for the whole message.
		if (qp.rxq.queue_id >= vf->vsi->nb_qps || qp.txq.queue_id >= vf->vsi->nb_qps) {
			reply(vf, op, I40E_ERR_PARAM);
			return;
		}
		if (config_rxq(vf, qp.rxq) != 0) {
			ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Configure RX queue HMC failed\n",
				"i40e_pf_host_process_cmd_config_vsi_queues");
			reply(vf, op, I40E_ERR_PARAM);
			return;
		}
		if (config_txq(vf, qp.txq) != 0) {
			ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Configure TX queue HMC failed\n",
				"i40e_pf_host_process_cmd_config_vsi_queues");
			reply(vf, op, I40E_ERR_PARAM);
			return;
		}
	}
	reply(vf, op, 0);
}

/* One vector's queue list, the receive and transmit bitmaps interleaved. */
void program_vector(i40e_pf_vf *vf, const virtchnl_vector_entry &m)
{
	i40e_hw *hw = hw_of(vf);
	const i40e_vsi *vsi = vf->vsi;
	// Vector 0 has a register of its own per VF; the others share one array with n - 1 slots per
	// VF. With n = 5, vector 3 of VF 2 uses slot 4 * 2 + 3 - 1 = 10.
	const uint32_t n = hw->func_caps.msix_vf_vectors;
	const uint32_t head = m.vector_id == 0 ? I40E_VPINT_LNKLST0(vf->vf_idx)
					       : I40E_VPINT_LNKLSTN((n - 1) * vf->vf_idx + m.vector_id - 1);
	// With no queues, the head itself holds the end mark, which detaches the vector from any
	// earlier list.
	if (m.rxq_map == 0 && m.txq_map == 0) {
		wr32(hw, head, I40E_QUEUE_END);
		i40e_flush(hw);
		return;
	}
	// Receive queue k goes to bit 2k and transmit queue k to bit 2k + 1, so walking the bits
	// upward alternates the two kinds. rxq_map 0x3 with txq_map 0x1 gives 0x7: rx 0, tx 0, rx 1.
	uint32_t linklist = 0;
	for (unsigned k = 0; k < VF_MAX_QUEUE_BITS; k++) {
		linklist |= uint32_t((m.rxq_map >> k) & 1) << (2 * k);
		linklist |= uint32_t((m.txq_map >> k) & 1) << (2 * k + 1);
	}
	// reg is the register that must name the next queue, so each write lags one queue behind. For
	// 0x7 the head names rx 0, rx 0's control names tx 0, tx 0's names rx 1, and rx 1's gets the
	// end mark after the loop. itr lags in the same way: it belongs to the queue that owns reg,
	// not to the one just found.
	uint32_t reg = head, itr = 0;
	bool first = true;
	for (unsigned b = 0; b < 32; b++) {
		if ((linklist & (1u << b)) == 0)
			continue;
		const uint32_t type = b & 1, q = vsi->base_queue + b / 2;
		if (first)
			wr32(hw, reg, type << I40E_LNKLST_FIRSTQ_TYPE_SHIFT | q);
		else
			wr32(hw, reg,
			     uint32_t(m.vector_id) | itr << I40E_QINT_ITR_INDX_SHIFT | q << I40E_QINT_NEXTQ_INDX_SHIFT |
				     type << I40E_QINT_NEXTQ_TYPE_SHIFT | I40E_QINT_CAUSE_ENA);
		first = false;
		reg = type == 0 ? I40E_QINT_RQCTL(q) : I40E_QINT_TQCTL(q);
		itr = type == 0 ? m.rxitr_idx : m.txitr_idx;
	}
	// The last queue still needs its own vector, throttling index and cause bit, and the end mark
	// that closes the list.
	wr32(hw, reg,
	     uint32_t(m.vector_id) | itr << I40E_QINT_ITR_INDX_SHIFT | I40E_QUEUE_END << I40E_QINT_NEXTQ_INDX_SHIFT |
		     I40E_QINT_CAUSE_ENA);
	i40e_flush(hw);
}

void config_irq_map(i40e_pf_vf *vf, const uint8_t *msg, uint16_t len)
{
	constexpr uint32_t op = VIRTCHNL_OP_CONFIG_IRQ_MAP;
	const uint16_t n = msg != nullptr && len >= sizeof(virtchnl_irq_map_msg) ? load<uint16_t>(msg) : 0;
	// Room for one entry is required even when the count is 0; such a message then programs
	// nothing and is answered with success.
	if (msg == nullptr || len < virtchnl_irq_map_len(1) || len < virtchnl_irq_map_len(n)) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): buffer too short\n",
			"i40e_pf_host_process_cmd_config_irq_map");
		reply(vf, op, I40E_ERR_PARAM);
		return;
	}
	const uint32_t vectors = hw_of(vf)->func_caps.msix_vf_vectors;
	// The limit is exclusive: with a vf_nb_qp_max of 4 it is 16, so maps up to 0xF pass.
	const uint32_t limit = i40e_pf_host_qbitmap_limit(vf->pf);
	// A single entry takes another route: its queue maps are not used, and the VSI's binding
	// routine gets the vector and the receive throttling index.
	if (n == 1) {
		const auto m = load<virtchnl_vector_entry>(msg, sizeof(virtchnl_irq_map_msg));
		if (m.vector_id >= vectors) {
			reply(vf, op, I40E_ERR_PARAM);
			return;
		}
		vf->vsi->msix_intr = m.vector_id;
		vf->vsi->nb_msix = 1;
		(void)i40e_vsi_queues_bind_intr(vf->vsi, m.rxitr_idx);
		reply(vf, op, 0);
		return;
	}
	for (uint16_t i = 0; i < n; i++) {
		const auto m = load<virtchnl_vector_entry>(msg, sizeof(virtchnl_irq_map_msg) + i * sizeof(virtchnl_vector_entry));
		if (m.vector_id >= vectors || m.rxq_map >= limit || m.txq_map >= limit) {
			reply(vf, op, I40E_ERR_PARAM);
			return;
		}
		program_vector(vf, m);
	}
	reply(vf, op, 0);
}

/* Enable and disable: the sender's own queues only. */
void switch_queues(i40e_pf_vf *vf, uint32_t op, const uint8_t *msg, uint16_t len, bool on)
{
	if (msg == nullptr || len != sizeof(virtchnl_queue_sel_msg)) {
		reply(vf, op, I40E_ERR_PARAM);
		return;
	}
	const auto sel = load<virtchnl_queue_sel_msg>(msg);
	const uint32_t used = (1u << VF_MAX_QUEUE_BITS) - 1;
	// With 4 queues this is 0xF. From 16 queues on the full mask is used, so the shift never
	// reaches the width of the type.
	const uint32_t own = vf->vsi->nb_qps >= VF_MAX_QUEUE_BITS ? used : (1u << vf->vsi->nb_qps) - 1;
	if (sel.rx_queues + sel.tx_queues == 0 || (sel.rx_queues & used & ~own) != 0 ||
	    (sel.tx_queues & used & ~own) != 0) {
		reply(vf, op, I40E_ERR_PARAM);
		return;
	}
	i40e_hw *hw = hw_of(vf);
	int ret = 0;
	// Enabling goes receive first, disabling transmit first. The first queue that fails stops both
	// loops, and its status is what the VF gets.
	for (int pass = 0; pass < 2 && ret == 0; pass++) {
		const bool rx = on ? pass == 0 : pass == 1;
		const uint32_t map = (rx ? sel.rx_queues : sel.tx_queues) & own;
		for (uint16_t i = 0; i < VF_MAX_QUEUE_BITS && ret == 0; i++)
			if (map & (1u << i)) {
				const uint16_t q = uint16_t(vf->vsi->base_queue + i);
				ret = rx ? i40e_switch_rx_queue(hw, q, on) : i40e_switch_tx_queue(hw, q, on);
			}
	}
	reply(vf, op, ret);
}

/* ---- addresses, VLANs, receive modes, statistics ---- */

/* An address a VF may not take: the PF's, or another VF's default one. */
bool foreign_addr(const i40e_pf_vf *vf, const uint8_t *a)
{
	const i40e_pf *pf = vf->pf;
	static const uint8_t zero[6] = {};
	// Both copies of the PF's address are compared, since dev_addr and hw.mac.addr are separate
	// fields and can differ.
	if (memcmp(a, pf->dev_addr, 6) == 0 || memcmp(a, pf->adapter->hw.mac.addr, 6) == 0)
		return true;
	// A zero entry means the application set no default address for that VF, so it reserves
	// nothing. The sender's own default is skipped, so it may add that one.
	for (uint16_t i = 0; i < pf->vf_num; i++)
		if (i != vf->vf_idx && memcmp(pf->vfs[i].mac_addr, zero, 6) != 0 &&
		    memcmp(a, pf->vfs[i].mac_addr, 6) == 0)
			return true;
	return false;
}

void ether_address(i40e_pf_vf *vf, const uint8_t *msg, uint16_t len, bool add)
{
	const uint32_t op = add ? VIRTCHNL_OP_ADD_ETHER_ADDRESS : VIRTCHNL_OP_DEL_ETHER_ADDRESS;
	const char *fn = add ? "i40e_pf_host_process_cmd_add_ether_address"
			     : "i40e_pf_host_process_cmd_del_ether_address";
	const uint16_t n = msg != nullptr && len >= sizeof(virtchnl_mac_list_msg)
				   ? load<virtchnl_mac_list_msg>(msg).num_elements
				   : 0;
	if (msg == nullptr || len < virtchnl_mac_list_len(1) + 1 || len < virtchnl_mac_list_len(n)) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): %s argument too short\n", fn,
			add ? "add_ether_address" : "delete_ether_address");
		reply(vf, op, I40E_ERR_PARAM);
		return;
	}
	static const uint8_t zero[6] = {};
	for (uint16_t i = 0; i < n; i++) {
		const auto e = load<virtchnl_ether_addr>(msg, sizeof(virtchnl_mac_list_msg) + i * sizeof(virtchnl_ether_addr));
		// The zero address is refused for both operations, but ownership is tested only when
		// adding, so a VF can still remove an address that has since become another's default.
		if (memcmp(e.addr, zero, 6) == 0 || (add && foreign_addr(vf, e.addr))) {
			reply(vf, op, I40E_ERR_INVALID_MAC_ADDR);
			return;
		}
		int ret;
		if (add) {
			i40e_mac_filter_info info{};
			info.filter_type = OVX_MACVLAN_PERFECT_MATCH;
			memcpy(info.mac_addr, e.addr, 6);
			ret = i40e_vsi_add_mac(vf->vsi, &info);
		} else {
			ret = i40e_vsi_delete_mac(vf->vsi, e.addr);
		}
		// The filter's own error code is not passed on; the VF sees an address error whatever went
		// wrong.
		if (ret != 0) {
			reply(vf, op, I40E_ERR_INVALID_MAC_ADDR);
			return;
		}
	}
	reply(vf, op, 0);
}

void vlan(i40e_pf_vf *vf, const uint8_t *msg, uint16_t len, bool add)
{
	const uint32_t op = add ? VIRTCHNL_OP_ADD_VLAN : VIRTCHNL_OP_DEL_VLAN;
	const uint16_t n = msg != nullptr && len >= sizeof(virtchnl_vlan_list_msg)
				   ? load<virtchnl_vlan_list_msg>(msg).num_elements
				   : 0;
	if (msg == nullptr || len < virtchnl_vlan_list_len(1) + 1 || len < virtchnl_vlan_list_len(n)) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): %s argument too short\n",
			add ? "i40e_pf_host_process_cmd_add_vlan" : "i40e_pf_host_process_cmd_del_vlan",
			add ? "add_vlan" : "delete_vlan");
		reply(vf, op, I40E_ERR_PARAM);
		return;
	}
	int ret = 0;
	// The ids follow the header as 2-byte values. The loop ends at the first failure, and unlike
	// in ether_address that status goes to the VF as it is.
	for (uint16_t i = 0; i < n && ret == 0; i++) {
		const auto id = load<uint16_t>(msg, sizeof(virtchnl_vlan_list_msg) + 2 * i);
		ret = add ? i40e_vsi_add_vlan(vf->vsi, id) : i40e_vsi_delete_vlan(vf->vsi, id);
	}
	reply(vf, op, ret);
}

void promisc(i40e_pf_vf *vf, const uint8_t *msg, uint16_t len)
{
	constexpr uint32_t op = VIRTCHNL_OP_CONFIG_PROMISCUOUS_MODE;
	if (msg == nullptr || len != sizeof(virtchnl_promisc_msg)) {
		reply(vf, op, I40E_ERR_PARAM);
		return;
	}
	const auto p = load<virtchnl_promisc_msg>(msg);
	i40e_hw *hw = hw_of(vf);
	// Both modes are written on each request, so a flag left out switches its mode off. Multicast
	// is reached only when the unicast call succeeded.
	int ret = i40e_aq_set_vsi_unicast_promiscuous(hw, vf->vsi->seid, (p.flags & FLAG_VF_UNICAST_PROMISC) != 0,
						      nullptr, true);
	if (ret == 0)
		ret = i40e_aq_set_vsi_multicast_promiscuous(hw, vf->vsi->seid,
							    (p.flags & FLAG_VF_MULTICAST_PROMISC) != 0, nullptr);
	reply(vf, op, ret);
}

void get_stats(i40e_pf_vf *vf, bool ok)
{
	// The refresh has to come before the copy, or the VF would get the counters of an earlier
	// update. ok only selects the status; the counters are sent either way.
	i40e_update_vsi_stats(vf->vsi);
	static_assert(sizeof(virtchnl_stats_msg) == sizeof(i40e_eth_stat_set), "the same twelve counters");
	virtchnl_stats_msg st;
	// The copy goes by layout: the assertion compares sizes only, so the counters must also stay
	// in the same order in both types.
	memcpy(&st, &vf->vsi->eth_stats, sizeof(st));
	reply(vf, VIRTCHNL_OP_GET_STATS, ok ? 0 : I40E_NOT_SUPPORTED, &st, sizeof(st));
}

void vlan_strip(i40e_pf_vf *vf, bool on)
{
	const int ret = i40e_vsi_config_vlan_stripping(vf->vsi, on);
	if (ret != 0)
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Failed to %s vlan stripping\n",
			on ? "i40e_pf_host_process_cmd_enable_vlan_strip" : "i40e_pf_host_process_cmd_disable_vlan_strip",
			on ? "enable" : "disable");
	reply(vf, on ? VIRTCHNL_OP_ENABLE_VLAN_STRIPPING : VIRTCHNL_OP_DISABLE_VLAN_STRIPPING, ret);
}

// The name is for the log, but null also marks an opcode as unknown to the entry function. A new
// opcode needs a case here and one in dispatch; with only this one it would end in dispatch's
// default and get no reply.
const char *op_name(uint32_t op)
{
	switch (op) {
	case VIRTCHNL_OP_VERSION: return "OP_VERSION";
	case VIRTCHNL_OP_RESET_VF: return "OP_RESET_VF";
	case VIRTCHNL_OP_GET_VF_RESOURCES: return "OP_GET_VF_RESOURCES";
	case VIRTCHNL_OP_CONFIG_VSI_QUEUES: return "OP_CONFIG_VSI_QUEUES";
	case VIRTCHNL_OP_CONFIG_IRQ_MAP: return "OP_CONFIG_IRQ_MAP";
	case VIRTCHNL_OP_ENABLE_QUEUES: return "OP_ENABLE_QUEUES";
	case VIRTCHNL_OP_DISABLE_QUEUES: return "OP_DISABLE_QUEUE";
	case VIRTCHNL_OP_ADD_ETHER_ADDRESS: return "OP_ADD_ETHER_ADDRESS";
	case VIRTCHNL_OP_DEL_ETHER_ADDRESS: return "OP_DEL_ETHER_ADDRESS";
	case VIRTCHNL_OP_ADD_VLAN: return "OP_ADD_VLAN";
	case VIRTCHNL_OP_DEL_VLAN: return "OP_DEL_VLAN";
	case VIRTCHNL_OP_CONFIG_PROMISCUOUS_MODE: return "OP_CONFIG_PROMISCUOUS_MODE";
	case VIRTCHNL_OP_GET_STATS: return "OP_GET_STATS";
	case VIRTCHNL_OP_ENABLE_VLAN_STRIPPING: return "OP_ENABLE_VLAN_STRIPPING";
	case VIRTCHNL_OP_DISABLE_VLAN_STRIPPING: return "OP_DISABLE_VLAN_STRIPPING";
	default: return nullptr;
	}
}

/* A permitted request of a known opcode. */
void dispatch(i40e_pf_vf *vf, uint32_t op, const uint8_t *msg, uint16_t len)
{
	switch (op) {
	case VIRTCHNL_OP_GET_VF_RESOURCES: get_vf_resource(vf, true); break;
	case VIRTCHNL_OP_CONFIG_VSI_QUEUES: config_vsi_queues(vf, msg, len); break;
	case VIRTCHNL_OP_CONFIG_IRQ_MAP: config_irq_map(vf, msg, len); break;
	case VIRTCHNL_OP_ENABLE_QUEUES:
		switch_queues(vf, op, msg, len, true);
		// The link event follows the reply, whether or not the queues could be enabled, so a VF
		// that has just started learns the link state without waiting for a change.
		i40e_notify_vf_link_status(vf->pf->adapter->eth_dev, vf);
		break;
	case VIRTCHNL_OP_DISABLE_QUEUES: switch_queues(vf, op, msg, len, false); break;
	case VIRTCHNL_OP_ADD_ETHER_ADDRESS: ether_address(vf, msg, len, true); break;
	case VIRTCHNL_OP_DEL_ETHER_ADDRESS: ether_address(vf, msg, len, false); break;
	case VIRTCHNL_OP_ADD_VLAN: vlan(vf, msg, len, true); break;
	case VIRTCHNL_OP_DEL_VLAN: vlan(vf, msg, len, false); break;
	case VIRTCHNL_OP_CONFIG_PROMISCUOUS_MODE: promisc(vf, msg, len); break;
	case VIRTCHNL_OP_ENABLE_VLAN_STRIPPING: vlan_strip(vf, true); break;
	case VIRTCHNL_OP_DISABLE_VLAN_STRIPPING: vlan_strip(vf, false); break;
	default: break;
	}
}

} // namespace

void i40e_pf_host_handle_vf_msg(ovx_eth_dev *dev, uint16_t abs_vf_id, uint32_t opcode, uint32_t, uint8_t *msg,
				uint16_t msglen)
{
	i40e_pf *pf = &static_cast<i40e_adapter *>(dev->data->dev_private)->pf;
	// An id below the base wraps to a large number and fails the range test: base 64 and id 63
	// give 65535.
	const uint16_t vf_id = uint16_t(abs_vf_id - pf->adapter->hw.func_caps.vf_base_id);
	if (pf->vfs == nullptr || vf_id >= pf->vf_num) {
		PMD_DRV_LOG(ERR, "invalid argument\n");
		return;
	}
	i40e_pf_vf *vf = &pf->vfs[vf_id];
	// The answer can still be sent, as it needs only the record's pf and index. This is also the
	// state a VF is in after a reset that failed once its old VSI was gone.
	if (vf->vsi == nullptr) {
		PMD_DRV_LOG(ERR, "NO VSI associated with VF found\n");
		reply(vf, opcode, I40E_ERR_NO_AVAILABLE_VSI);
		return;
	}
	// The application sees the message before the opcode is checked, so unknown opcodes reach it
	// too. It answers through result, and a value other than I40E_VF_MSG_PROCEED counts as a
	// refusal.
	i40e_vf_msg_check chk{vf_id, uint16_t(opcode), I40E_VF_MSG_PROCEED, msg, msglen};
	(void)_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_VF_MBOX, nullptr, &chk);
	const bool ok = chk.result == I40E_VF_MSG_PROCEED;
	if (!ok)
		PMD_DRV_LOG(WARNING, "VF to PF message(%d) is not permitted!\n", int(opcode));
	const char *name = op_name(opcode);
	if (name == nullptr) {
		PMD_DRV_LOG(ERR, "%u received, not supported\n", opcode);
		reply(vf, opcode, I40E_ERR_PARAM);
		return;
	}
	PMD_DRV_LOG(INFO, "%s received\n", name);
	switch (opcode) {
	case VIRTCHNL_OP_VERSION: {
		const virtchnl_version_msg ver{VIRTCHNL_VERSION_MAJOR, VIRTCHNL_VERSION_MINOR_NO_VF_CAPS};
		reply(vf, opcode, ok ? 0 : I40E_NOT_SUPPORTED, &ver, sizeof(ver));
		return;
	}
	// A reset runs without regard to ok and sends no reply; its progress shows in the VF's reset
	// status register instead. It replaces vf->vsi, so a VSI pointer taken earlier must not be
	// used afterwards.
	case VIRTCHNL_OP_RESET_VF:
		(void)i40e_pf_host_vf_reset(vf, true);
		return;
	case VIRTCHNL_OP_GET_STATS:
		get_stats(vf, ok);
		return;
	default:
		break;
	}
	if (!ok) {
		reply(vf, opcode, I40E_NOT_SUPPORTED);
		return;
	}
	dispatch(vf, opcode, msg, msglen);
}

} // namespace ovx::i40e
