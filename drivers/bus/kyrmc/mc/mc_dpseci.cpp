/*
 * Builds firmware commands for the dpseci object and decodes the replies. Each function written
 * out below zeroes a command, encodes its header from a command id, the caller's flags and a
 * token, packs arguments at fixed offsets and sends it. The reply comes back in the same command,
 * so request fields go in before the send and results are read after it. On a non-zero status a
 * getter returns it at once and leaves the caller's output structure untouched. No state is kept
 * here between calls; the token selects the object, or the parent container on creation.
 */
#include "mc_cmd.h"
#include "mc_dpseci.h"

MC_OBJ_COMMON_DEFINE(dpseci, MC_OBJ_DPSECI)
MC_OBJ_API_VERSION_DEFINE(dpseci, MC_OBJ_DPSECI)

extern "C" int dpseci_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags,
			     const struct dpseci_cfg *cfg, uint32_t *obj_id)
{
	// Zeroing matters because the whole structure is handed on: bytes that no mc_put call covers
	// go out as 0 and not as stack contents.
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPSECI_CMDID_CREATE, cmd_flags, dprc_token);
	// The 16 priorities travel as two groups of eight. With i = 3, priorities[3] goes to the low
	// group at +3 and priorities[11] to the high group at +3. All 16 are read whatever the queue
	// counts are, so the caller must initialise the unused ones too.
	for (unsigned i = 0; i < 8; i++) {
		mc_put(&cmd, DPSECI_P_CREATE_PRIO_LO + i, 1, cfg->priorities[i]);
		mc_put(&cmd, DPSECI_P_CREATE_PRIO_HI + i, 1, cfg->priorities[8 + i]);
	}
	mc_put(&cmd, DPSECI_P_CREATE_NUM_TX, 1, cfg->num_tx_queues);
	mc_put(&cmd, DPSECI_P_CREATE_NUM_RX, 1, cfg->num_rx_queues);
	mc_put(&cmd, DPSECI_P_CREATE_OPTIONS, 4, cfg->options);
	return mc_obj_create(mc_io, &cmd, obj_id);
}

extern "C" int dpseci_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				     struct dpseci_attr *attr)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPSECI_CMDID_GET_ATTR, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->id = (int)mc_get(&cmd, DPSECI_P_ATTR_ID, 4);
	attr->num_tx_queues = (uint8_t)mc_get(&cmd, DPSECI_P_ATTR_NUM_TX, 1);
	attr->num_rx_queues = (uint8_t)mc_get(&cmd, DPSECI_P_ATTR_NUM_RX, 1);
	attr->options = (uint32_t)mc_get(&cmd, DPSECI_P_ATTR_OPTIONS, 4);
	return 0;
}

// Sends every field regardless of cfg->options, so the caller has to fill in the complete
// structure.
extern "C" int dpseci_set_rx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue,
				   const struct dpseci_rx_queue_cfg *cfg)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPSECI_CMDID_SET_RX_QUEUE, cmd_flags, token);
	// The cast keeps a negative id within 32 bits: -1 becomes 0xFFFFFFFF instead of being
	// sign-extended to 64 bits.
	mc_put(&cmd, DPSECI_P_DEST_ID, 4, (uint32_t)cfg->dest_cfg.dest_id);
	mc_put(&cmd, DPSECI_P_DEST_PRIO, 1, cfg->dest_cfg.priority);
	mc_put(&cmd, DPSECI_P_QUEUE, 1, queue);
	// The type has four bits on the wire, so valid values are 0 to 15.
	mc_put_bits(&cmd, DPSECI_P_DEST_TYPE, 0, 4, cfg->dest_cfg.dest_type);
	mc_put(&cmd, DPSECI_P_USER_CTX, 8, cfg->user_ctx);
	mc_put(&cmd, DPSECI_P_OPTIONS, 4, cfg->options);
	// Only the lowest bit survives the mask: 1 enables, but 2 would be sent as 0.
	mc_put_bits(&cmd, DPSECI_P_ORDER_PRESERVATION, 0, 1, cfg->order_preservation_en & 1);
	return mc_send_command(mc_io, &cmd);
}

// Reads the destination, context and order bit from the offsets that dpseci_set_rx_queue writes,
// so a layout change must be made in both. The fqid is reported only here.
extern "C" int dpseci_get_rx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue,
				   struct dpseci_rx_queue_attr *attr)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPSECI_CMDID_GET_RX_QUEUE, cmd_flags, token);
	mc_put(&cmd, DPSECI_P_QUEUE, 1, queue);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->dest_cfg.dest_id = (int)mc_get(&cmd, DPSECI_P_DEST_ID, 4);
	attr->dest_cfg.priority = (uint8_t)mc_get(&cmd, DPSECI_P_DEST_PRIO, 1);
	attr->dest_cfg.dest_type = (uint32_t)mc_get_bits(&cmd, DPSECI_P_DEST_TYPE, 0, 4);
	attr->user_ctx = mc_get(&cmd, DPSECI_P_USER_CTX, 8);
	attr->fqid = (uint32_t)mc_get(&cmd, DPSECI_P_RX_FQID, 4);
	attr->order_preservation_en = (uint8_t)mc_get_bits(&cmd, DPSECI_P_ORDER_PRESERVATION, 0, 1);
	return 0;
}

extern "C" int dpseci_get_tx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue,
				   struct dpseci_tx_queue_attr *attr)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPSECI_CMDID_GET_TX_QUEUE, cmd_flags, token);
	// The queue index must be stored before sending, since the reply replaces the request in cmd.
	mc_put(&cmd, DPSECI_P_QUEUE, 1, queue);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->fqid = (uint32_t)mc_get(&cmd, DPSECI_P_TX_FQID, 4);
	attr->priority = (uint8_t)mc_get(&cmd, DPSECI_P_TX_PRIO, 1);
	return 0;
}

extern "C" int dpseci_get_sec_attr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				   struct dpseci_sec_attr *attr)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPSECI_CMDID_GET_SEC_ATTR, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->ip_id = (uint16_t)mc_get(&cmd, DPSECI_P_SEC_IP_ID, 2);
	// The 18 attribute bytes are not contiguous in the reply: bytes[0] to bytes[15] follow each
	// other from the low offset, and the last two sit at the separate high offset.
	for (unsigned i = 0; i < 16; i++)
		attr->bytes[i] = (uint8_t)mc_get(&cmd, DPSECI_P_SEC_BYTES_LO + i, 1);
	attr->bytes[16] = (uint8_t)mc_get(&cmd, DPSECI_P_SEC_BYTES_HI, 1);
	attr->bytes[17] = (uint8_t)mc_get(&cmd, DPSECI_P_SEC_BYTES_HI + 1, 1);
	return 0;
}

extern "C" int dpseci_get_sec_counters(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				       struct dpseci_sec_counters *counters)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPSECI_CMDID_GET_SEC_COUNTERS, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	// Counters are packed 8 bytes apart, so raw[2] comes from offset +16.
	for (unsigned i = 0; i < DPSECI_SEC_COUNTERS; i++)
		counters->raw[i] = mc_get(&cmd, DPSECI_P_COUNTERS + 8 * i, 8);
	return 0;
}

extern "C" int dpseci_set_opr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t index,
			      uint8_t options, const struct opr_cfg *cfg)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPSECI_CMDID_SET_OPR, cmd_flags, token);
	mc_put(&cmd, DPSECI_P_OPR_QUEUE, 1, index);
	mc_put(&cmd, DPSECI_P_OPR_OPTIONS, 1, options);
	// Fills the field from its end: bytes[0] goes to the last offset and bytes[4] to the last
	// minus 4.
	for (unsigned i = 0; i < 5; i++)
		mc_put(&cmd, DPSECI_P_OPR_CFG_LAST - i, 1, cfg->bytes[i]);
	return mc_send_command(mc_io, &cmd);
}

// Decoding is left to mc_unpack_opr, which other interfaces share, so a change to that function
// affects them as well. It runs only on success; after an error cfg and qry keep their old
// contents.
extern "C" int dpseci_get_opr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t index,
			      struct opr_cfg *cfg, struct opr_qry *qry)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPSECI_CMDID_GET_OPR, cmd_flags, token);
	mc_put(&cmd, DPSECI_P_OPR_QUEUE, 1, index);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		mc_unpack_opr(&cmd, cfg, qry);
	return err;
}

// Takes no queue index, so the setting applies to the object as a whole.
extern "C" int dpseci_set_congestion_notification(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
						  const dpseci_congestion_notification_cfg *cfg)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPSECI_CMDID_SET_CONGESTION_NOTIFICATION, cmd_flags, token);
	mc_put(&cmd, DPSECI_P_CN_DEST_ID, 4, (uint32_t)cfg->dest_cfg.dest_id);
	mc_put(&cmd, DPSECI_P_CN_MODE, 2, cfg->notification_mode);
	mc_put(&cmd, DPSECI_P_CN_DEST_PRIO, 1, cfg->dest_cfg.priority);
	// Destination type and units share one byte: the type in bits 0 to 3, the units in bits 4 and
	// 5. Type 2 with units 1 gives 0x12. Units therefore range from 0 to 3.
	mc_put_bits(&cmd, DPSECI_P_CN_TYPE_UNITS, 0, 4, cfg->dest_cfg.dest_type);
	mc_put_bits(&cmd, DPSECI_P_CN_TYPE_UNITS, 4, 2, cfg->units);
	mc_put(&cmd, DPSECI_P_CN_MSG_IOVA, 8, cfg->message_iova);
	mc_put(&cmd, DPSECI_P_CN_MSG_CTX, 8, cfg->message_ctx);
	mc_put(&cmd, DPSECI_P_CN_ENTRY, 4, cfg->threshold_entry);
	mc_put(&cmd, DPSECI_P_CN_EXIT, 4, cfg->threshold_exit);
	return mc_send_command(mc_io, &cmd);
}

// Mirrors the set call offset for offset, including the shared type and units byte, so a
// configuration read here can be modified and passed back.
extern "C" int dpseci_get_congestion_notification(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
						  dpseci_congestion_notification_cfg *cfg)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPSECI_CMDID_GET_CONGESTION_NOTIFICATION, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	cfg->dest_cfg.dest_id = (int)mc_get(&cmd, DPSECI_P_CN_DEST_ID, 4);
	cfg->notification_mode = (uint16_t)mc_get(&cmd, DPSECI_P_CN_MODE, 2);
	cfg->dest_cfg.priority = (uint8_t)mc_get(&cmd, DPSECI_P_CN_DEST_PRIO, 1);
	cfg->dest_cfg.dest_type = (uint32_t)mc_get_bits(&cmd, DPSECI_P_CN_TYPE_UNITS, 0, 4);
	cfg->units = (uint32_t)mc_get_bits(&cmd, DPSECI_P_CN_TYPE_UNITS, 4, 2);
	cfg->message_iova = mc_get(&cmd, DPSECI_P_CN_MSG_IOVA, 8);
	cfg->message_ctx = mc_get(&cmd, DPSECI_P_CN_MSG_CTX, 8);
	cfg->threshold_entry = (uint32_t)mc_get(&cmd, DPSECI_P_CN_ENTRY, 4);
	cfg->threshold_exit = (uint32_t)mc_get(&cmd, DPSECI_P_CN_EXIT, 4);
	return 0;
}
