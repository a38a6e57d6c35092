/*
 * Translates calls on a dpni network interface object into firmware commands: attributes, buffer
 * pools, interrupts, queues, filters, receive distribution, classification rules and parser
 * sequences. A function starts from a zeroed command with an encoded header, places its arguments
 * at DPNI_P_ positions and sends it; the reply overwrites that command and is decoded from it.
 * Small helpers cover the one-value cases and the field groups shared by several commands. Results
 * reach the caller only after a send that returned 0. Nothing is cached here, so each call is one
 * exchange through mc_io.
 */
#include "mc_cmd.h"
#include "mc_dpni.h"

MC_OBJ_COMMON_DEFINE(dpni, MC_OBJ_DPNI)
MC_OBJ_API_VERSION_DEFINE(dpni, MC_OBJ_DPNI)

namespace {

// Starts a command with all parameter bytes zero. Functions rely on this: a field they do not set
// goes out as 0, not as stack contents, as with the rule index when dpni_remove_fs_entry sends
// only class, key and mask.
struct mc_command dpni_cmd(uint16_t id, uint32_t cmd_flags, uint16_t token)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(id, cmd_flags, token);
	return cmd;
}

// Sends a command with a single parameter. In spite of the name, the width is set by bytes: frame
// length and VLAN id go through here with 2, the on/off switches with 1. Any masking of v is up to
// the caller.
int dpni_set_u8(struct mc_io *mc_io, uint16_t id, uint32_t cmd_flags, uint16_t token, unsigned p, unsigned bytes,
		uint64_t v)
{
	struct mc_command cmd = dpni_cmd(id, cmd_flags, token);
	mc_put(&cmd, p, bytes, v);
	return mc_send_command(mc_io, &cmd);
}

// Sends a command without parameters and reads one field of the reply. *v stays as it was on
// failure, so callers test the result before narrowing v into their own output.
int dpni_get_val(struct mc_io *mc_io, uint16_t id, uint32_t cmd_flags, uint16_t token, unsigned p, unsigned bytes,
		 uint64_t *v)
{
	struct mc_command cmd = dpni_cmd(id, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		*v = mc_get(&cmd, p, bytes);
	return err;
}

// Common body of setting the primary address and of adding and removing a filter address; the
// three differ only in the command id.
int dpni_mac_cmd(struct mc_io *mc_io, uint16_t id, uint32_t cmd_flags, uint16_t token, const uint8_t mac[6])
{
	struct mc_command cmd = dpni_cmd(id, cmd_flags, token);
	mc_put_mac(&cmd, DPNI_P_MAC, mac);
	return mc_send_command(mc_io, &cmd);
}

// Names a queue by type, traffic class and index. The set and get calls both use it, so they
// cannot disagree on where the address goes.
void dpni_put_queue_addr(struct mc_command *cmd, enum dpni_queue_type qtype, uint8_t tc, uint8_t index)
{
	mc_put(cmd, DPNI_P_Q_QTYPE, 1, qtype);
	mc_put(cmd, DPNI_P_Q_TC, 1, tc);
	mc_put(cmd, DPNI_P_Q_INDEX, 1, index);
}

// Writes the notification settings, but not the queue type and class, which the caller places.
// dpni_get_congestion_notification reads the same fields back one by one, so a change of position
// or width must be made in both.
void dpni_put_cn(struct mc_command *cmd, const struct dpni_congestion_notification_cfg *cfg)
{
	// The cast makes a negative id travel as its 32-bit pattern, -1 as 0xFFFFFFFF, instead of a
	// sign-extended wider value; the getter casts back to int.
	mc_put(cmd, DPNI_P_CN_DEST_ID, 4, (uint32_t)cfg->dest_cfg.dest_id);
	mc_put(cmd, DPNI_P_CN_MODE, 2, cfg->notification_mode);
	mc_put(cmd, DPNI_P_CN_DEST_PRIO, 1, cfg->dest_cfg.priority);
	// Destination type takes bits 0 to 3 and units bits 4 and 5 of the same position: type 2 with
	// units 1 gives 0x12.
	mc_put_bits(cmd, DPNI_P_CN_TYPE_UNITS, 0, 4, cfg->dest_cfg.dest_type);
	mc_put_bits(cmd, DPNI_P_CN_TYPE_UNITS, 4, 2, cfg->units);
	mc_put(cmd, DPNI_P_CN_MSG_IOVA, 8, cfg->message_iova);
	mc_put(cmd, DPNI_P_CN_MSG_CTX, 8, cfg->message_ctx);
	mc_put(cmd, DPNI_P_CN_ENTRY, 4, cfg->threshold_entry);
	mc_put(cmd, DPNI_P_CN_EXIT, 4, cfg->threshold_exit);
}

// Like dpni_put_queue_addr with the congestion point in front, but at the taildrop command's own
// positions, so the two helpers are not interchangeable.
void dpni_put_taildrop_addr(struct mc_command *cmd, uint8_t cg_point, enum dpni_queue_type qtype, uint8_t tc,
			    uint8_t index)
{
	mc_put(cmd, DPNI_P_TD_CP, 1, cg_point);
	mc_put(cmd, DPNI_P_TD_QTYPE, 1, qtype);
	mc_put(cmd, DPNI_P_TD_TC, 1, tc);
	mc_put(cmd, DPNI_P_TD_INDEX, 1, index);
}

} // namespace

// Each field is narrowed to the width of its place in the reply. Several positions are shared with
// dpni_create, so the layout of one cannot be changed without the other.
extern "C" int dpni_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpni_attr *attr)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_ATTR, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->options = (uint32_t)mc_get(&cmd, DPNI_P_ATTR_OPTIONS, 4);
	attr->num_queues = (uint8_t)mc_get(&cmd, DPNI_P_ATTR_NUM_QUEUES, 1);
	attr->num_rx_tcs = (uint8_t)mc_get(&cmd, DPNI_P_ATTR_NUM_RX_TCS, 1);
	attr->mac_filter_entries = (uint8_t)mc_get(&cmd, DPNI_P_ATTR_MAC_ENTRIES, 1);
	attr->num_tx_tcs = (uint8_t)mc_get(&cmd, DPNI_P_ATTR_NUM_TX_TCS, 1);
	attr->vlan_filter_entries = (uint8_t)mc_get(&cmd, DPNI_P_ATTR_VLAN_ENTRIES, 1);
	attr->qos_entries = (uint8_t)mc_get(&cmd, DPNI_P_ATTR_QOS_ENTRIES, 1);
	attr->fs_entries = (uint16_t)mc_get(&cmd, DPNI_P_ATTR_FS_ENTRIES, 2);
	attr->qos_key_size = (uint8_t)mc_get(&cmd, DPNI_P_ATTR_QOS_KEY_SIZE, 1);
	attr->fs_key_size = (uint8_t)mc_get(&cmd, DPNI_P_ATTR_FS_KEY_SIZE, 1);
	attr->wriop_version = (uint16_t)mc_get(&cmd, DPNI_P_ATTR_WRIOP_VERSION, 2);
	return 0;
}

// Sends the pool count together with every slot of the table, used or not.
extern "C" int dpni_set_pools(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
			      const struct dpni_pools_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_POOLS, cmd_flags, token);
	mc_put(&cmd, DPNI_P_POOLS_NUM, 1, cfg->num_dpbp);
	// The loop runs to DPNI_MAX_DPBP and does not stop at num_dpbp, so the caller should zero the
	// whole structure first; leftovers in unused slots would be sent as well.
	for (unsigned i = 0; i < DPNI_MAX_DPBP; i++) {
		// Pool i owns bit i of one shared field: with pools 0 and 2 as backups it holds 5.
		mc_put_bits(&cmd, DPNI_P_POOLS_BACKUP, i, 1, cfg->pools[i].backup_pool & 1);
		// The id is cut to 16 bits, so 65541 would go out as 5.
		mc_put(&cmd, DPNI_P_POOL_DPBP_ID(i), 2, (uint16_t)cfg->pools[i].dpbp_id);
		mc_put(&cmd, DPNI_P_POOL_PRIO_MASK(i), 1, cfg->pools[i].priority_mask);
		mc_put(&cmd, DPNI_P_POOL_BUF_SIZE(i), 2, cfg->pools[i].buffer_size);
	}
	return mc_send_command(mc_io, &cmd);
}

// Only bit 0 of en counts: 1 enables, 0 disables, and 2 would be sent as 0.
extern "C" int dpni_set_irq_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index,
				   uint8_t en)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_IRQ_ENABLE, cmd_flags, token);
	mc_put_bits(&cmd, DPNI_P_IRQ_ENABLE, 0, 1, en & 1);
	mc_put(&cmd, DPNI_P_IRQ_INDEX, 1, irq_index);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpni_get_irq_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index,
				   uint8_t *en)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_IRQ_ENABLE, cmd_flags, token);
	// The index is an input of the query and must be in the command before it is sent.
	mc_put(&cmd, DPNI_P_IRQ_INDEX, 1, irq_index);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		*en = (uint8_t)mc_get_bits(&cmd, DPNI_P_IRQ_ENABLE, 0, 1);
	return err;
}

// Sends the whole 32-bit mask and does no read-modify-write. To add one bit, read the mask with
// dpni_get_irq_mask first: 0x5 with bit 1 added is sent as 0x7.
extern "C" int dpni_set_irq_mask(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index,
				 uint32_t mask)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_IRQ_MASK, cmd_flags, token);
	mc_put(&cmd, DPNI_P_IRQ_MASK, 4, mask);
	mc_put(&cmd, DPNI_P_IRQ_INDEX, 1, irq_index);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpni_get_irq_mask(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index,
				 uint32_t *mask)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_IRQ_MASK, cmd_flags, token);
	mc_put(&cmd, DPNI_P_IRQ_INDEX, 1, irq_index);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		*mask = (uint32_t)mc_get(&cmd, DPNI_P_IRQ_MASK, 4);
	return err;
}

// status is both input and output: its value is sent with the request and then replaced by the one
// in the reply.
extern "C" int dpni_get_irq_status(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index,
				   uint32_t *status)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_IRQ_STATUS, cmd_flags, token);
	// Reads *status before the send, so the caller must initialise it even when interested only in
	// the answer. After an error it still holds that input.
	mc_put(&cmd, DPNI_P_IRQ_STATUS, 4, *status);
	mc_put(&cmd, DPNI_P_IRQ_INDEX, 1, irq_index);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		*status = (uint32_t)mc_get(&cmd, DPNI_P_IRQ_STATUS, 4);
	return err;
}

// The queueing destination id is asked for per queue type, so a caller using several types needs
// one call for each.
extern "C" int dpni_get_qdid(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, enum dpni_queue_type qtype,
			     uint16_t *qdid)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_QDID, cmd_flags, token);
	mc_put(&cmd, DPNI_P_QDID_QTYPE, 1, qtype);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		*qdid = (uint16_t)mc_get(&cmd, DPNI_P_QDID, 2);
	return err;
}

extern "C" int dpni_get_tx_data_offset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				       uint16_t *data_offset)
{
	// A local takes the 64-bit result because dpni_get_val writes through a uint64_t pointer; the
	// caller's 16-bit variable is touched only after success.
	uint64_t v = 0;
	int err = dpni_get_val(mc_io, DPNI_CMDID_GET_TX_DATA_OFFSET, cmd_flags, token, DPNI_P_TX_DATA_OFFSET, 2, &v);
	if (err == 0)
		*data_offset = (uint16_t)v;
	return err;
}

// Fills up, rate and options from one reply, so the three belong to the same moment. up is always
// 0 or 1 here, as it comes from a single bit.
extern "C" int dpni_get_link_state(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				   struct dpni_link_state *state)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_LINK_STATE, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	state->up = (int)mc_get_bits(&cmd, DPNI_P_LINK_UP, 0, 1);
	state->rate = (uint32_t)mc_get(&cmd, DPNI_P_LINK_RATE, 4);
	state->options = mc_get(&cmd, DPNI_P_LINK_OPTIONS, 8);
	return 0;
}

extern "C" int dpni_set_max_frame_length(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					 uint16_t max_frame_length)
{
	// Two bytes are sent, the full range of the uint16_t argument; no limit is checked before the
	// firmware sees it.
	return dpni_set_u8(mc_io, DPNI_CMDID_SET_MAX_FRAME_LENGTH, cmd_flags, token, DPNI_P_MAX_FRAME_LENGTH, 2,
			   max_frame_length);
}

extern "C" int dpni_get_max_frame_length(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					 uint16_t *max_frame_length)
{
	uint64_t v = 0;
	int err = dpni_get_val(mc_io, DPNI_CMDID_GET_MAX_FRAME_LENGTH, cmd_flags, token, DPNI_P_MAX_FRAME_LENGTH, 2,
			       &v);
	if (err == 0)
		*max_frame_length = (uint16_t)v;
	return err;
}

extern "C" int dpni_set_multicast_promisc(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int en)
{
	// Multicast and unicast promiscuity use the same parameter position and differ by command id
	// alone. Only bit 0 of en is kept, so pass 0 or 1.
	return dpni_set_u8(mc_io, DPNI_CMDID_SET_MCAST_PROMISC, cmd_flags, token, DPNI_P_PROMISC, 1, en & 1);
}

extern "C" int dpni_get_multicast_promisc(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en)
{
	uint64_t v = 0;
	int err = dpni_get_val(mc_io, DPNI_CMDID_GET_MCAST_PROMISC, cmd_flags, token, DPNI_P_PROMISC, 1, &v);
	// A whole byte was read, but only its lowest bit is the switch; masking keeps the other bits
	// out of the result.
	if (err == 0)
		*en = (int)(v & 1);
	return err;
}

extern "C" int dpni_set_unicast_promisc(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int en)
{
	return dpni_set_u8(mc_io, DPNI_CMDID_SET_UNICAST_PROMISC, cmd_flags, token, DPNI_P_PROMISC, 1, en & 1);
}

extern "C" int dpni_get_unicast_promisc(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en)
{
	uint64_t v = 0;
	int err = dpni_get_val(mc_io, DPNI_CMDID_GET_UNICAST_PROMISC, cmd_flags, token, DPNI_P_PROMISC, 1, &v);
	if (err == 0)
		*en = (int)(v & 1);
	return err;
}

extern "C" int dpni_set_primary_mac_addr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					 const uint8_t mac_addr[6])
{
	return dpni_mac_cmd(mc_io, DPNI_CMDID_SET_PRIM_MAC, cmd_flags, token, mac_addr);
}

// mac_addr must have room for six bytes; on failure none of them is written.
extern "C" int dpni_get_primary_mac_addr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					 uint8_t mac_addr[6])
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_PRIM_MAC, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		mc_get_mac(&cmd, DPNI_P_MAC, mac_addr);
	return err;
}

extern "C" int dpni_add_mac_addr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const uint8_t mac_addr[6])
{
	return dpni_mac_cmd(mc_io, DPNI_CMDID_ADD_MAC_ADDR, cmd_flags, token, mac_addr);
}

extern "C" int dpni_remove_mac_addr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				    const uint8_t mac_addr[6])
{
	return dpni_mac_cmd(mc_io, DPNI_CMDID_REMOVE_MAC_ADDR, cmd_flags, token, mac_addr);
}

// The complete queue description is sent whatever options holds, so queue must be fully
// initialised even when the caller means to change one property.
extern "C" int dpni_set_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, enum dpni_queue_type qtype,
			      uint8_t tc, uint8_t index, uint8_t options, const struct dpni_queue *queue)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_QUEUE, cmd_flags, token);
	dpni_put_queue_addr(&cmd, qtype, tc, index);
	mc_put(&cmd, DPNI_P_Q_OPTIONS, 1, options);
	mc_put(&cmd, DPNI_P_Q_DEST_ID, 4, queue->destination.id);
	mc_put(&cmd, DPNI_P_Q_DEST_PRIO, 1, queue->destination.priority);
	// One flags field carries three values: destination type in bits 0 to 3, stash control in bit
	// 6 and hold-active in bit 7, with bits 4 and 5 left 0. Type 2 with both switches on gives
	// 0x02 + 0x40 + 0x80 = 0xC2.
	mc_put_bits(&cmd, DPNI_P_Q_FLAGS, 0, 4, queue->destination.type);
	mc_put_bits(&cmd, DPNI_P_Q_FLAGS, 6, 1, queue->flc.stash_control & 1);
	mc_put_bits(&cmd, DPNI_P_Q_FLAGS, 7, 1, queue->destination.hold_active & 1);
	mc_put(&cmd, DPNI_P_Q_FLC, 8, queue->flc.value);
	mc_put(&cmd, DPNI_P_Q_USER_CTX, 8, queue->user_context);
	return mc_send_command(mc_io, &cmd);
}

// Reads back what dpni_set_queue configures, plus the identifiers in qid, which appear only in the
// reply. Both output structures are written on success, so both pointers are needed.
extern "C" int dpni_get_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, enum dpni_queue_type qtype,
			      uint8_t tc, uint8_t index, struct dpni_queue *queue, struct dpni_queue_id *qid)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_QUEUE, cmd_flags, token);
	dpni_put_queue_addr(&cmd, qtype, tc, index);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	// The field is four bytes wide on the wire, yet only its low 16 bits are kept.
	queue->destination.id = (uint16_t)mc_get(&cmd, DPNI_P_Q_DEST_ID, 4);
	queue->destination.priority = (uint8_t)mc_get(&cmd, DPNI_P_Q_DEST_PRIO, 1);
	queue->destination.type = (uint32_t)mc_get_bits(&cmd, DPNI_P_Q_FLAGS, 0, 4);
	queue->flc.stash_control = (uint8_t)mc_get_bits(&cmd, DPNI_P_Q_FLAGS, 6, 1);
	queue->destination.hold_active = (uint8_t)mc_get_bits(&cmd, DPNI_P_Q_FLAGS, 7, 1);
	queue->flc.value = mc_get(&cmd, DPNI_P_Q_FLC, 8);
	queue->user_context = mc_get(&cmd, DPNI_P_Q_USER_CTX, 8);
	qid->fqid = (uint32_t)mc_get(&cmd, DPNI_P_Q_FQID, 4);
	qid->qdbin = (uint16_t)mc_get(&cmd, DPNI_P_Q_QDBIN, 2);
	return 0;
}

// A taildrop is addressed by congestion point, queue type, class and index together;
// dpni_get_taildrop needs the same four values to find it again.
extern "C" int dpni_set_taildrop(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t cg_point,
				 enum dpni_queue_type qtype, uint8_t tc, uint8_t index,
				 const struct dpni_taildrop *taildrop)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_TAILDROP, cmd_flags, token);
	dpni_put_taildrop_addr(&cmd, cg_point, qtype, tc, index);
	mc_put_bits(&cmd, DPNI_P_TD_ENABLE_OAL_LO, 0, 1, taildrop->enable & 1);
	// The 12-bit oal is split: its low seven bits sit above the enable bit, its high five in the
	// next field. For 291 (0x123) they are 35 and 2, so with enable set the first field holds 1 +
	// 35 * 2 = 71. Bits above the twelfth are dropped.
	mc_put_bits(&cmd, DPNI_P_TD_ENABLE_OAL_LO, 1, 7, taildrop->oal & 0x7F);
	mc_put_bits(&cmd, DPNI_P_TD_OAL_HI, 0, 5, (taildrop->oal >> 7) & 0x1F);
	mc_put(&cmd, DPNI_P_TD_UNITS, 1, taildrop->units);
	mc_put(&cmd, DPNI_P_TD_THRESHOLD, 4, taildrop->threshold);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpni_get_taildrop(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t cg_point,
				 enum dpni_queue_type qtype, uint8_t tc, uint8_t index, struct dpni_taildrop *taildrop)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_TAILDROP, cmd_flags, token);
	dpni_put_taildrop_addr(&cmd, cg_point, qtype, tc, index);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	taildrop->enable = (uint8_t)mc_get_bits(&cmd, DPNI_P_TD_ENABLE_OAL_LO, 0, 1);
	// Joins the two parts again: 35 | (2 << 7) gives 291. The result lies between 0 and 4095 and
	// is not sign-extended.
	taildrop->oal = (uint16_t)(mc_get_bits(&cmd, DPNI_P_TD_ENABLE_OAL_LO, 1, 7) |
				   (mc_get_bits(&cmd, DPNI_P_TD_OAL_HI, 0, 5) << 7));
	taildrop->units = (uint32_t)mc_get(&cmd, DPNI_P_TD_UNITS, 1);
	taildrop->threshold = (uint32_t)mc_get(&cmd, DPNI_P_TD_THRESHOLD, 4);
	return 0;
}

// Addressed by queue type and traffic class only; unlike taildrop there is no queue index, so the
// setting is not tied to a single queue by this call.
extern "C" int dpni_set_congestion_notification(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
						enum dpni_queue_type qtype, uint8_t tc_id,
						const struct dpni_congestion_notification_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_CONGESTION_NOTIFICATION, cmd_flags, token);
	mc_put(&cmd, DPNI_P_CN_QTYPE, 1, qtype);
	mc_put(&cmd, DPNI_P_CN_TC, 1, tc_id);
	dpni_put_cn(&cmd, cfg);
	return mc_send_command(mc_io, &cmd);
}

// The type and class are request fields here too. The decoding mirrors dpni_put_cn field by field,
// with the destination type and the units taken out of their shared position.
extern "C" int dpni_get_congestion_notification(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
						enum dpni_queue_type qtype, uint8_t tc_id,
						struct dpni_congestion_notification_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_CONGESTION_NOTIFICATION, cmd_flags, token);
	mc_put(&cmd, DPNI_P_CN_QTYPE, 1, qtype);
	mc_put(&cmd, DPNI_P_CN_TC, 1, tc_id);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	cfg->dest_cfg.dest_id = (int)mc_get(&cmd, DPNI_P_CN_DEST_ID, 4);
	cfg->notification_mode = (uint16_t)mc_get(&cmd, DPNI_P_CN_MODE, 2);
	cfg->dest_cfg.priority = (uint8_t)mc_get(&cmd, DPNI_P_CN_DEST_PRIO, 1);
	cfg->dest_cfg.dest_type = (uint32_t)mc_get_bits(&cmd, DPNI_P_CN_TYPE_UNITS, 0, 4);
	cfg->units = (uint32_t)mc_get_bits(&cmd, DPNI_P_CN_TYPE_UNITS, 4, 2);
	cfg->message_iova = mc_get(&cmd, DPNI_P_CN_MSG_IOVA, 8);
	cfg->message_ctx = mc_get(&cmd, DPNI_P_CN_MSG_CTX, 8);
	cfg->threshold_entry = (uint32_t)mc_get(&cmd, DPNI_P_CN_ENTRY, 4);
	cfg->threshold_exit = (uint32_t)mc_get(&cmd, DPNI_P_CN_EXIT, 4);
	return 0;
}

extern "C" int dpni_set_opr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc, uint8_t index,
			    uint8_t options, const struct opr_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_OPR, cmd_flags, token);
	mc_put(&cmd, DPNI_P_OPR_TC, 1, tc);
	mc_put(&cmd, DPNI_P_OPR_INDEX, 1, index);
	mc_put(&cmd, DPNI_P_OPR_OPTIONS, 1, options);
	// The five configuration bytes go in reverse: bytes[0] at DPNI_P_OPR_CFG_LAST and bytes[4]
	// four positions before it. mc_unpack_opr reverses them again, so a configuration that is read
	// can be passed back unchanged.
	for (unsigned i = 0; i < 5; i++)
		mc_put(&cmd, DPNI_P_OPR_CFG_LAST - i, 1, cfg->bytes[i]);
	return mc_send_command(mc_io, &cmd);
}

// Decodes an order-restoration reply that has already arrived. It neither sends nor checks for
// errors, so call it only after a successful send. It has external linkage and reads OPR_P_
// positions, not DPNI_P_ ones, which lets other object types with the same reply layout use it.
extern "C" void mc_unpack_opr(const struct mc_command *cmd, struct opr_cfg *cfg, struct opr_qry *qry)
{
	for (unsigned i = 0; i < 5; i++)
		cfg->bytes[i] = (uint8_t)mc_get(cmd, OPR_P_CFG_LAST - i, 1);
	// Enabled is bit 1 and in-progress is bit 0 of the same flags, so a value of 2 means enabled
	// with nothing in progress.
	qry->enabled = (uint8_t)mc_get_bits(cmd, OPR_P_FLAGS, 1, 1);
	qry->in_progress = (uint8_t)mc_get_bits(cmd, OPR_P_FLAGS, 0, 1);
	qry->next_expected = (uint16_t)mc_get(cmd, OPR_P_NEXT_EXPECTED, 2);
	qry->next_delivered = (uint16_t)mc_get(cmd, OPR_P_NEXT_DELIVERED, 2);
	qry->tail_seq = (uint16_t)mc_get(cmd, OPR_P_TAIL_SEQ, 2);
	qry->tail_is_late = (uint8_t)mc_get_bits(cmd, OPR_P_TAIL_LATE, 0, 1);
	qry->head_seq = (uint16_t)mc_get(cmd, OPR_P_HEAD_SEQ, 2);
	qry->head_is_late = (uint8_t)mc_get_bits(cmd, OPR_P_HEAD_LATE, 0, 1);
	qry->head_ptr = (uint16_t)mc_get(cmd, OPR_P_HEAD_PTR, 2);
	qry->tail_ptr = (uint16_t)mc_get(cmd, OPR_P_TAIL_PTR, 2);
	qry->virtual_id = (uint16_t)mc_get(cmd, OPR_P_VIRTUAL_ID, 2);
	qry->id = (uint16_t)mc_get(cmd, OPR_P_ID, 2);
}

// Traffic class and index select the order-restoration point; on failure neither cfg nor qry is
// changed.
extern "C" int dpni_get_opr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc, uint8_t index,
			    struct opr_cfg *cfg, struct opr_qry *qry)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_OPR, cmd_flags, token);
	mc_put(&cmd, DPNI_P_OPR_TC, 1, tc);
	mc_put(&cmd, DPNI_P_OPR_INDEX, 1, index);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		mc_unpack_opr(&cmd, cfg, qry);
	return err;
}

// page and param only go into the request. The reply is copied without regard to the page, so the
// caller has to know which view of the union belongs to the page it asked for.
extern "C" int dpni_get_statistics(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t page,
				   uint8_t param, union dpni_statistics *stat)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_STATISTICS, cmd_flags, token);
	mc_put(&cmd, DPNI_P_STATS_PAGE, 1, page);
	mc_put(&cmd, DPNI_P_STATS_PARAM, 1, param);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	// Counters are consecutive 8-byte values, so number 3 starts 24 bytes after the first. All of
	// raw is overwritten, whichever page was requested.
	for (unsigned i = 0; i < DPNI_STATISTICS_COUNTERS; i++)
		stat->raw[i] = mc_get(&cmd, DPNI_P_STATS_COUNTERS + 8 * i, 8);
	return 0;
}

extern "C" int dpni_reset_statistics(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token)
{
	// The command has no parameters, so the reset cannot be limited to one page or queue.
	return mc_obj_simple(mc_io, DPNI_CMDID_RESET_STATISTICS, cmd_flags, token);
}

// Sets the distribution of one receive traffic class, including the key to use, in a single
// command.
extern "C" int dpni_set_rx_tc_dist(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc_id,
				   const struct dpni_rx_tc_dist_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_RX_TC_DIST, cmd_flags, token);
	mc_put(&cmd, DPNI_P_DIST_SIZE, 2, cfg->dist_size);
	mc_put(&cmd, DPNI_P_DIST_TC, 1, tc_id);
	// Mode and miss action share one byte, low and high half: mode 2 with miss action 1 gives
	// 0x12.
	mc_put_bits(&cmd, DPNI_P_DIST_MODE_MISS, 0, 4, cfg->dist_mode);
	mc_put_bits(&cmd, DPNI_P_DIST_MODE_MISS, 4, 4, cfg->fs_miss_action);
	// The two keep switches sit at the top of their byte: keep_entries alone is 0x40, both
	// together 0xC0.
	mc_put_bits(&cmd, DPNI_P_DIST_KEEP, 6, 1, cfg->keep_entries & 1);
	mc_put_bits(&cmd, DPNI_P_DIST_KEEP, 7, 1, cfg->keep_hash_key & 1);
	mc_put(&cmd, DPNI_P_DIST_DEFAULT_FLOW, 2, cfg->default_flow_id);
	// An IO address of the image made by dpkg_prepare_key_cfg. The image must be complete before
	// this command is sent, because only its address travels.
	mc_put(&cmd, DPNI_P_DIST_KEY_IOVA, 8, cfg->key_cfg_iova);
	return mc_send_command(mc_io, &cmd);
}

// Runs on the container's token, as the new object has none yet; the result is an id that still
// has to be opened. Note that dprc_token precedes cmd_flags, the opposite of most calls here, and
// that swapped integers compile.
extern "C" int dpni_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, const struct dpni_cfg *cfg,
			   uint32_t *obj_id)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPNI_CMDID_CREATE, cmd_flags, dprc_token);
	mc_put(&cmd, DPNI_P_ATTR_OPTIONS, 4, cfg->options);
	mc_put(&cmd, DPNI_P_ATTR_NUM_QUEUES, 1, cfg->num_queues);
	// num_tcs goes to the position from which dpni_get_attributes reads num_rx_tcs.
	mc_put(&cmd, DPNI_P_ATTR_NUM_RX_TCS, 1, cfg->num_tcs);
	mc_put(&cmd, DPNI_P_ATTR_MAC_ENTRIES, 1, cfg->mac_filter_entries);
	mc_put(&cmd, DPNI_P_ATTR_VLAN_ENTRIES, 1, cfg->vlan_filter_entries);
	mc_put(&cmd, DPNI_P_ATTR_QOS_ENTRIES, 1, cfg->qos_entries);
	mc_put(&cmd, DPNI_P_ATTR_FS_ENTRIES, 2, cfg->fs_entries);
	// This position is a plain number instead of a DPNI_P_ name, so a search for the names misses
	// it when the layout changes.
	mc_put(&cmd, 14, 1, cfg->num_cgs);
	return mc_obj_create(mc_io, &cmd, obj_id);
}

// The status bits go to DPNI_P_IRQ_CLEAR, a position named separately from the one
// dpni_get_irq_status uses; the interrupt index position is common to both.
extern "C" int dpni_clear_irq_status(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index,
				     uint32_t status)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_CLEAR_IRQ_STATUS, cmd_flags, token);
	mc_put(&cmd, DPNI_P_IRQ_CLEAR, 4, status);
	mc_put(&cmd, DPNI_P_IRQ_INDEX, 1, irq_index);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpni_set_errors_behavior(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					const struct dpni_error_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_ERRORS_BEHAVIOR, cmd_flags, token);
	mc_put(&cmd, DPNI_P_ERR_MASK, 4, cfg->errors);
	// The action takes bits 0 to 3 and the annotation switch bit 4: action 1 with annotation gives
	// 0x11.
	mc_put_bits(&cmd, DPNI_P_ERR_ACTION, 0, 4, cfg->error_action);
	mc_put_bits(&cmd, DPNI_P_ERR_ACTION, 4, 1, cfg->set_frame_annotation & 1);
	return mc_send_command(mc_io, &cmd);
}

// Does not write layout->options. Before handing a layout read here to dpni_set_buffer_layout, the
// caller must fill in options itself, or an uninitialised value is sent.
extern "C" int dpni_get_buffer_layout(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				      enum dpni_queue_type qtype, struct dpni_buffer_layout *layout)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_BUFFER_LAYOUT, cmd_flags, token);
	mc_put(&cmd, DPNI_P_BL_QTYPE, 1, qtype);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	layout->pass_timestamp = (int)mc_get_bits(&cmd, DPNI_P_BL_FLAGS, 0, 1);
	layout->pass_parser_result = (int)mc_get_bits(&cmd, DPNI_P_BL_FLAGS, 1, 1);
	layout->pass_frame_status = (int)mc_get_bits(&cmd, DPNI_P_BL_FLAGS, 2, 1);
	layout->pass_sw_opaque = (int)mc_get_bits(&cmd, DPNI_P_BL_FLAGS, 3, 1);
	layout->private_data_size = (uint16_t)mc_get(&cmd, DPNI_P_BL_PRIV_SIZE, 2);
	layout->data_align = (uint16_t)mc_get(&cmd, DPNI_P_BL_ALIGN, 2);
	layout->data_head_room = (uint16_t)mc_get(&cmd, DPNI_P_BL_HEAD, 2);
	layout->data_tail_room = (uint16_t)mc_get(&cmd, DPNI_P_BL_TAIL, 2);
	return 0;
}

// Sends every layout field along with options, whatever options contains, so start from an
// initialised structure, for example one filled by dpni_get_buffer_layout.
extern "C" int dpni_set_buffer_layout(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				      enum dpni_queue_type qtype, const struct dpni_buffer_layout *layout)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_BUFFER_LAYOUT, cmd_flags, token);
	mc_put(&cmd, DPNI_P_BL_QTYPE, 1, qtype);
	mc_put(&cmd, DPNI_P_BL_OPTIONS, 2, layout->options);
	// Four switches share one field, in the same bit order as the getter: timestamp and frame
	// status without the others give binary 0101, which is 5. Any other bit of these ints is
	// ignored.
	mc_put_bits(&cmd, DPNI_P_BL_FLAGS, 0, 1, layout->pass_timestamp & 1);
	mc_put_bits(&cmd, DPNI_P_BL_FLAGS, 1, 1, layout->pass_parser_result & 1);
	mc_put_bits(&cmd, DPNI_P_BL_FLAGS, 2, 1, layout->pass_frame_status & 1);
	mc_put_bits(&cmd, DPNI_P_BL_FLAGS, 3, 1, layout->pass_sw_opaque & 1);
	mc_put(&cmd, DPNI_P_BL_PRIV_SIZE, 2, layout->private_data_size);
	mc_put(&cmd, DPNI_P_BL_ALIGN, 2, layout->data_align);
	mc_put(&cmd, DPNI_P_BL_HEAD, 2, layout->data_head_room);
	mc_put(&cmd, DPNI_P_BL_TAIL, 2, layout->data_tail_room);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpni_set_offload(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint32_t type,
				uint32_t config)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_OFFLOAD, cmd_flags, token);
	// The type is sent as one byte although the parameter has 32 bits, so it must stay below 256;
	// config keeps its full width.
	mc_put(&cmd, DPNI_P_OFFLOAD_TYPE, 1, type);
	mc_put(&cmd, DPNI_P_OFFLOAD_VALUE, 4, config);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpni_get_offload(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint32_t type,
				uint32_t *config)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_OFFLOAD, cmd_flags, token);
	// The type selects which setting is read, so it has to be placed before the send.
	mc_put(&cmd, DPNI_P_OFFLOAD_TYPE, 1, type);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		*config = (uint32_t)mc_get(&cmd, DPNI_P_OFFLOAD_VALUE, 4);
	return err;
}

// Only rate and options are transmitted; any other field the caller sets in cfg has no effect
// through this call.
extern "C" int dpni_set_link_cfg(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				 const struct dpni_link_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_LINK_CFG, cmd_flags, token);
	mc_put(&cmd, DPNI_P_LINK_CFG_RATE, 4, cfg->rate);
	mc_put(&cmd, DPNI_P_LINK_CFG_OPTIONS, 8, cfg->options);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpni_clear_mac_filters(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int unicast,
				      int multicast)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_CLEAR_MAC_FILTERS, cmd_flags, token);
	// Two independent bits: unicast alone is 1, multicast alone 2, both 3. With both arguments 0
	// the command is still sent, selecting neither kind.
	mc_put_bits(&cmd, DPNI_P_CLEAR_MAC, 0, 1, unicast & 1);
	mc_put_bits(&cmd, DPNI_P_CLEAR_MAC, 1, 1, multicast & 1);
	return mc_send_command(mc_io, &cmd);
}

// Reads from the same reply position as dpni_get_primary_mac_addr, but through another command id,
// so the two addresses may differ.
extern "C" int dpni_get_port_mac_addr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t mac_addr[6])
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_PORT_MAC_ADDR, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		mc_get_mac(&cmd, DPNI_P_MAC, mac_addr);
	return err;
}

extern "C" int dpni_enable_vlan_filter(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int en)
{
	return dpni_set_u8(mc_io, DPNI_CMDID_ENABLE_VLAN_FILTER, cmd_flags, token, DPNI_P_VLAN_FILTER, 1, en & 1);
}

// The id is sent as a full 16-bit value without a range check; 802.1Q ids have 12 bits, so the
// caller should keep it within 0 to 4095.
extern "C" int dpni_add_vlan_id(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t vlan_id)
{
	return dpni_set_u8(mc_io, DPNI_CMDID_ADD_VLAN_ID, cmd_flags, token, DPNI_P_VLAN_ID, 2, vlan_id);
}

extern "C" int dpni_remove_vlan_id(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t vlan_id)
{
	return dpni_set_u8(mc_io, DPNI_CMDID_REMOVE_VLAN_ID, cmd_flags, token, DPNI_P_VLAN_ID, 2, vlan_id);
}

extern "C" int dpni_clear_vlan_filters(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token)
{
	return mc_obj_simple(mc_io, DPNI_CMDID_CLEAR_VLAN_FILTERS, cmd_flags, token);
}

extern "C" int dpni_set_tx_confirmation_mode(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint32_t mode)
{
	// One byte is sent, so mode must fit in 0 to 255 in spite of its 32-bit type; the getter reads
	// back the same single byte.
	return dpni_set_u8(mc_io, DPNI_CMDID_SET_TX_CONFIRMATION_MODE, cmd_flags, token, DPNI_P_TX_CONF_MODE, 1, mode);
}

extern "C" int dpni_get_tx_confirmation_mode(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					     uint32_t *mode)
{
	uint64_t v = 0;
	int err = dpni_get_val(mc_io, DPNI_CMDID_GET_TX_CONFIRMATION_MODE, cmd_flags, token, DPNI_P_TX_CONF_MODE, 1,
			       &v);
	if (err == 0)
		*mode = (uint32_t)v;
	return err;
}

// Installs the table's key and its behaviour on a miss; the entries themselves come through
// dpni_add_qos_entry.
extern "C" int dpni_set_qos_table(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				  const struct dpni_qos_tbl_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_SET_QOS_TBL, cmd_flags, token);
	mc_put(&cmd, DPNI_P_QOS_DEFAULT_TC, 1, cfg->default_tc);
	// Discard-on-miss is bit 0 and keep-entries bit 1, so both together send 3.
	mc_put_bits(&cmd, DPNI_P_QOS_FLAGS, 0, 1, cfg->discard_on_miss & 1);
	mc_put_bits(&cmd, DPNI_P_QOS_FLAGS, 1, 1, cfg->keep_entries & 1);
	// As with the distribution commands, this is the IO address of a prepared key image, not of
	// the profile structure.
	mc_put(&cmd, DPNI_P_QOS_KEY_IOVA, 8, cfg->key_cfg_iova);
	return mc_send_command(mc_io, &cmd);
}

namespace {

// Places the match part of a rule for the QoS and the flow-steering commands alike. Key and mask
// travel as IO addresses with one common size, so both buffers must be that long and filled before
// the command is sent.
void put_rule(struct mc_command *cmd, const struct dpni_rule_cfg *cfg)
{
	mc_put(cmd, DPNI_P_RULE_KEY_SIZE, 1, cfg->key_size);
	mc_put(cmd, DPNI_P_RULE_KEY, 8, cfg->key_iova);
	mc_put(cmd, DPNI_P_RULE_MASK, 8, cfg->mask_iova);
}

// Shared body of the flow-steering and hash distribution setters, which differ in command id and
// in whether a miss flow is sent.
int rx_dist(struct mc_io *mc_io, uint16_t id, uint32_t cmd_flags, uint16_t token, const struct dpni_rx_dist_cfg *cfg,
	    bool miss_flow)
{
	struct mc_command cmd = dpni_cmd(id, cmd_flags, token);
	mc_put(&cmd, DPNI_P_RXD_SIZE, 2, cfg->dist_size);
	mc_put_bits(&cmd, DPNI_P_RXD_ENABLE, 0, 1, cfg->enable & 1);
	mc_put(&cmd, DPNI_P_RXD_TC, 1, cfg->tc);
	// For hash distribution the field stays 0 from the zeroed command, and whatever
	// cfg->fs_miss_flow_id holds is ignored.
	if (miss_flow)
		mc_put(&cmd, DPNI_P_RXD_MISS_FLOW, 2, cfg->fs_miss_flow_id);
	mc_put(&cmd, DPNI_P_RXD_KEY_IOVA, 8, cfg->key_cfg_iova);
	return mc_send_command(mc_io, &cmd);
}

} // namespace

extern "C" int dpni_add_qos_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				  const struct dpni_rule_cfg *cfg, uint8_t tc_id, uint16_t index)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_ADD_QOS_ENT, cmd_flags, token);
	mc_put(&cmd, DPNI_P_RULE_TC, 1, tc_id);
	mc_put(&cmd, DPNI_P_RULE_INDEX, 2, index);
	put_rule(&cmd, cfg);
	return mc_send_command(mc_io, &cmd);
}

// Sends neither class nor index: the entry is identified by its key and mask, which must therefore
// be kept or rebuilt by the caller.
extern "C" int dpni_remove_qos_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				     const struct dpni_rule_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_REMOVE_QOS_ENT, cmd_flags, token);
	put_rule(&cmd, cfg);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpni_clear_qos_table(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token)
{
	return mc_obj_simple(mc_io, DPNI_CMDID_CLR_QOS_TBL, cmd_flags, token);
}

// Combines three things in one command: where the entry goes (class and index), what it matches
// (cfg) and what happens to a matching frame (action).
extern "C" int dpni_add_fs_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc_id,
				 uint16_t index, const struct dpni_rule_cfg *cfg, const struct dpni_fs_action_cfg *action)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_ADD_FS_ENT, cmd_flags, token);
	mc_put(&cmd, DPNI_P_RULE_OPTIONS, 2, action->options);
	mc_put(&cmd, DPNI_P_RULE_TC, 1, tc_id);
	mc_put(&cmd, DPNI_P_RULE_INDEX, 2, index);
	mc_put(&cmd, DPNI_P_RULE_FLOW_ID, 2, action->flow_id);
	put_rule(&cmd, cfg);
	mc_put(&cmd, DPNI_P_RULE_FLC, 8, action->flc);
	return mc_send_command(mc_io, &cmd);
}

// Unlike QoS removal this also sends the traffic class, since flow-steering entries are added per
// class; the index given when adding is not needed.
extern "C" int dpni_remove_fs_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc_id,
				    const struct dpni_rule_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_REMOVE_FS_ENT, cmd_flags, token);
	mc_put(&cmd, DPNI_P_RULE_TC, 1, tc_id);
	put_rule(&cmd, cfg);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpni_clear_fs_entries(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc_id)
{
	// Reuses the rule commands' class position, and so clears one traffic class per call.
	return dpni_set_u8(mc_io, DPNI_CMDID_CLR_FS_ENT, cmd_flags, token, DPNI_P_RULE_TC, 1, tc_id);
}

// Passes the sequence by IO address and size; the code bytes are not copied into the command, so
// the buffer must be filled beforehand.
extern "C" int dpni_load_sw_sequence(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				     const struct dpni_load_ss_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_LOAD_SW_SEQUENCE, cmd_flags, token);
	mc_put(&cmd, DPNI_P_SS_DEST, 1, cfg->dest);
	mc_put(&cmd, DPNI_P_SS_OFFSET, 2, cfg->ss_offset);
	mc_put(&cmd, DPNI_P_SS_SIZE, 2, cfg->ss_size);
	mc_put(&cmd, DPNI_P_SS_IOVA, 8, cfg->ss_iova);
	return mc_send_command(mc_io, &cmd);
}

// Refers to a sequence by destination and offset, the same two positions dpni_load_sw_sequence
// uses, and adds the start protocol and an optional parameter block by IO address.
extern "C" int dpni_enable_sw_sequence(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				       const struct dpni_enable_ss_cfg *cfg)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_ENABLE_SW_SEQUENCE, cmd_flags, token);
	mc_put(&cmd, DPNI_P_SS_DEST, 1, cfg->dest);
	mc_put(&cmd, DPNI_P_SS_OFFSET, 2, cfg->ss_offset);
	mc_put(&cmd, DPNI_P_SS_HXS, 2, cfg->hxs);
	mc_put(&cmd, DPNI_P_SS_SET_START, 1, cfg->set_start);
	mc_put(&cmd, DPNI_P_SS_PARAM_OFFSET, 1, cfg->param_offset);
	mc_put(&cmd, DPNI_P_SS_PARAM_SIZE, 1, cfg->param_size);
	mc_put(&cmd, DPNI_P_SS_PARAM_IOVA, 8, cfg->param_iova);
	return mc_send_command(mc_io, &cmd);
}

// The layout does not come back in the reply: only the address of a buffer is passed, and after
// success the caller decodes that buffer with dpni_extract_sw_sequence_layout.
extern "C" int dpni_get_sw_sequence_layout(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint32_t src,
					   uint64_t ss_layout_iova)
{
	struct mc_command cmd = dpni_cmd(DPNI_CMDID_GET_SW_SEQUENCE_LAYOUT, cmd_flags, token);
	mc_put(&cmd, DPNI_P_SS_LAYOUT_SRC, 1, src);
	mc_put(&cmd, DPNI_P_SS_LAYOUT_IOVA, 8, ss_layout_iova);
	return mc_send_command(mc_io, &cmd);
}

// Decodes the layout buffer into layout. It takes the CPU address of the buffer, not the IO
// address, and has no length argument: without an end marker it reads DPNI_SW_SEQUENCE_LAYOUT_SIZE
// entries of 8 bytes.
extern "C" void dpni_extract_sw_sequence_layout(struct dpni_sw_sequence_layout *layout,
						const void *sw_sequence_layout_buf)
{
	const uint8_t *e = static_cast<const uint8_t *>(sw_sequence_layout_buf);
	unsigned i = 0;
	for (; i < DPNI_SW_SEQUENCE_LAYOUT_SIZE; i++, e += 8) {
		// Built from single bytes, so host byte order and alignment do not matter: 20 01 hex gives
		// 0x0120, or 288. Bytes 6 and 7 of an entry are not read.
		const uint16_t offset = uint16_t(e[0] | e[1] << 8);
		const uint16_t size = uint16_t(e[2] | e[3] << 8);
		// Offset and size both zero mark the end. An entry at offset 0 with a nonzero size is
		// still a valid one.
		if (offset == 0 && size == 0)
			break;
		layout->ss[i].ss_offset = offset;
		layout->ss[i].ss_size = size;
		layout->ss[i].param_offset = e[4];
		layout->ss[i].param_size = e[5];
	}
	// i is the number of entries stored, 0 if the first was the end marker. Slots from there on
	// keep their old contents, so readers must stop at num_ss.
	layout->num_ss = uint8_t(i);
}

extern "C" int dpni_set_rx_fs_dist(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				   const struct dpni_rx_dist_cfg *cfg)
{
	// true makes the miss flow part of the command, so cfg->fs_miss_flow_id must be set.
	return rx_dist(mc_io, DPNI_CMDID_SET_RX_FS_DIST, cmd_flags, token, cfg, true);
}

extern "C" int dpni_set_rx_hash_dist(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				     const struct dpni_rx_dist_cfg *cfg)
{
	return rx_dist(mc_io, DPNI_CMDID_SET_RX_HASH_DIST, cmd_flags, token, cfg, false);
}
