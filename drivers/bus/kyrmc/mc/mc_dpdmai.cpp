#include "mc_cmd.h"
#include "mc_dpdmai.h"

MC_OBJ_COMMON_DEFINE(dpdmai, MC_OBJ_DPDMAI)

extern "C" int dpdmai_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags,
			     const struct dpdmai_cfg *cfg, uint32_t *obj_id)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMAI_CMDID_CREATE, cmd_flags, dprc_token);
	mc_put(&cmd, DPDMAI_P_CREATE_NUM_QUEUES, 1, cfg->num_queues);
	mc_put(&cmd, DPDMAI_P_CREATE_PRIORITY0, 1, cfg->priorities[0]);
	mc_put(&cmd, DPDMAI_P_CREATE_PRIORITY1, 1, cfg->priorities[1]);
	return mc_obj_create(mc_io, &cmd, obj_id);
}

extern "C" int dpdmai_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				     struct dpdmai_attr *attr)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMAI_CMDID_GET_ATTR, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->id = (int)mc_get(&cmd, DPDMAI_P_ATTR_ID, 4);
	attr->num_of_priorities = (uint8_t)mc_get(&cmd, DPDMAI_P_ATTR_NUM_PRIORITIES, 1);
	attr->num_of_queues = (uint8_t)mc_get(&cmd, DPDMAI_P_ATTR_NUM_QUEUES, 1);
	return 0;
}

extern "C" int dpdmai_set_rx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue_idx,
				   uint8_t priority, const struct dpdmai_rx_queue_cfg *cfg)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMAI_CMDID_SET_RX_QUEUE, cmd_flags, token);
	mc_put(&cmd, DPDMAI_P_DEST_ID, 4, (uint32_t)cfg->dest_cfg.dest_id);
	mc_put(&cmd, DPDMAI_P_DEST_PRIORITY, 1, cfg->dest_cfg.priority);
	mc_put(&cmd, DPDMAI_P_PRIORITY, 1, priority);
	mc_put_bits(&cmd, DPDMAI_P_DEST_TYPE, 0, 4, cfg->dest_cfg.dest_type);
	mc_put(&cmd, DPDMAI_P_SET_QUEUE_IDX, 1, queue_idx);
	mc_put(&cmd, DPDMAI_P_USER_CTX, 8, cfg->user_ctx);
	mc_put(&cmd, DPDMAI_P_OPTIONS, 4, cfg->options);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpdmai_get_rx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue_idx,
				   uint8_t priority, struct dpdmai_rx_queue_attr *attr)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMAI_CMDID_GET_RX_QUEUE, cmd_flags, token);
	mc_put(&cmd, DPDMAI_P_PRIORITY, 1, priority);
	mc_put(&cmd, DPDMAI_P_GET_QUEUE_IDX, 1, queue_idx);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->dest_cfg.dest_id = (int)mc_get(&cmd, DPDMAI_P_DEST_ID, 4);
	attr->dest_cfg.priority = (uint8_t)mc_get(&cmd, DPDMAI_P_DEST_PRIORITY, 1);
	attr->dest_cfg.dest_type = (uint32_t)mc_get_bits(&cmd, DPDMAI_P_DEST_TYPE, 0, 4);
	attr->user_ctx = mc_get(&cmd, DPDMAI_P_USER_CTX, 8);
	attr->fqid = (uint32_t)mc_get(&cmd, DPDMAI_P_RX_FQID, 4);
	return 0;
}

extern "C" int dpdmai_get_tx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue_idx,
				   uint8_t priority, struct dpdmai_tx_queue_attr *attr)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMAI_CMDID_GET_TX_QUEUE, cmd_flags, token);
	mc_put(&cmd, DPDMAI_P_PRIORITY, 1, priority);
	mc_put(&cmd, DPDMAI_P_GET_QUEUE_IDX, 1, queue_idx);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->fqid = (uint32_t)mc_get(&cmd, DPDMAI_P_TX_FQID, 4);
	return 0;
}
