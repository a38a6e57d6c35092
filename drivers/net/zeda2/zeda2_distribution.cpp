/*
 * Distribution of received frames over the receive queues of a traffic
 * class (a key profile of header fields the DPNI hashes), the custom hash
 * over frame bytes, and the attachment of a hardware buffer pool with the
 * receive buffer layout.
 */
#include <errno.h>
#include <string.h>

#include "ovx_malloc.h"
#include "ovx_zeda2_dpbp.h"
#include "ovx_zeda2_mempool.h"
#include "zeda2_ethdev.h"

namespace {

/* Header protocols and fields of the extracts. */
constexpr uint32_t PROT_ETH = 2, PROT_IP = 6, PROT_TCP = 7, PROT_SCTP = 11;
constexpr uint32_t IP_SRC = 0x20, IP_DST = 0x40, IP_PROTO = 0x10;
constexpr uint32_t L4_SRC = 1, L4_DST = 2;
constexpr uint32_t ETH_TYPE = 8;

enum group { G_NONE, G_IP, G_L4, G_SCTP, G_ETH, G_COUNT };

/* The group each bit of the hash set belongs to. */
group group_of(unsigned bit)
{
	switch (bit) {
	case 2: case 3: case 7: case 8: case 9: case 13: case 15:
		return G_IP;
	case 4: case 5: case 10: case 11: case 16: case 17:
		return G_L4;
	case 6: case 12:
		return G_SCTP;
	case 14:
		return G_ETH;
	default:
		return G_NONE;
	}
}

void add_hdr(dpkg_profile_cfg *cfg, uint32_t prot, uint32_t field)
{
	dpkg_extract &e = cfg->extracts[cfg->num_extracts++];
	e.type = DPKG_EXTRACT_FROM_HDR;
	e.extract.from_hdr.prot = prot;
	e.extract.from_hdr.type = DPKG_FULL_FIELD;
	e.extract.from_hdr.field = field;
}

/* A zeroed 256-byte key buffer, or null with the message. */
uint8_t *key_buffer()
{
	auto *p = static_cast<uint8_t *>(ovx_zmalloc(nullptr, DPKG_KEY_IMAGE_SIZE, 64));
	if (p == nullptr)
		ZEDA2_PMD_LOG(ERR, "Unable to allocate flow-dist parameters\n");
	return p;
}

/* Serializes `kg` and hands it to traffic class `tc` with `size` queues
 * (0: distribution off). */
int set_tc_dist(zeda2_dev_priv *priv, uint8_t tc, const dpkg_profile_cfg &kg, uint16_t size)
{
	uint8_t *buf = key_buffer();
	if (buf == nullptr)
		return -ENOMEM;
	int r = dpkg_prepare_key_cfg(&kg, buf);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Unable to prepare extract parameters\n");
		ovx_free(buf);
		return r;
	}
	dpni_rx_tc_dist_cfg cfg{};
	cfg.dist_size = size;
	cfg.dist_mode = size != 0 ? 1 : 0; /* hash, or none */
	cfg.key_cfg_iova = uint64_t(uintptr_t(buf));
	r = dpni_set_rx_tc_dist(priv->dpni, 0, priv->token, tc, &cfg);
	ovx_free(buf);
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "Setting distribution for Rx failed with err: %d\n", r);
	return r;
}

} // namespace

int zeda2_distset_to_dpkg_profile_cfg(uint64_t req_dist_set, struct dpkg_profile_cfg *kg_cfg)
{
	memset(kg_cfg, 0, sizeof(*kg_cfg));
	bool taken[G_COUNT] = {};
	for (unsigned bit = 0; bit < 64; bit++) {
		if (!(req_dist_set & (uint64_t(1) << bit)))
			continue;
		const group g = group_of(bit);
		if (g == G_NONE) {
			ZEDA2_PMD_LOG(WARNING, "Unsupported flow dist option %lx\n", (unsigned long)(uint64_t(1) << bit));
			return -EINVAL;
		}
		if (taken[g])
			continue;
		taken[g] = true;
		switch (g) {
		case G_IP:
			add_hdr(kg_cfg, PROT_IP, IP_SRC);
			add_hdr(kg_cfg, PROT_IP, IP_DST);
			add_hdr(kg_cfg, PROT_IP, IP_PROTO);
			break;
		case G_L4:
			add_hdr(kg_cfg, PROT_TCP, L4_SRC);
			add_hdr(kg_cfg, PROT_TCP, L4_DST);
			break;
		case G_SCTP:
			add_hdr(kg_cfg, PROT_SCTP, L4_SRC);
			add_hdr(kg_cfg, PROT_SCTP, L4_DST);
			break;
		default:
			add_hdr(kg_cfg, PROT_ETH, ETH_TYPE);
			break;
		}
	}
	return 0;
}

int zeda2_setup_flow_dist(struct ovx_eth_dev *dev, uint64_t req_dist_set)
{
	zeda2_dev_priv *priv = zeda2_priv(dev);
	dpkg_profile_cfg kg;
	if (zeda2_distset_to_dpkg_profile_cfg(req_dist_set, &kg) != 0) {
		ZEDA2_PMD_LOG(ERR, "Given RSS Hash (%lx) not supported\n", (unsigned long)req_dist_set);
		return -EINVAL;
	}
	/* Over the queues the port was configured with: a frame hashed to a
	 * flow beyond them would wait in a queue nobody polls. */
	return set_tc_dist(priv, 0, kg, dev->data->nb_rx_queues);
}

int zeda2_remove_flow_dist(struct ovx_eth_dev *dev, uint8_t tc_index)
{
	dpkg_profile_cfg kg{};
	return set_tc_dist(zeda2_priv(dev), tc_index, kg, 0);
}

int ovx_pmd_zeda2_set_custom_hash(uint16_t port_id, uint16_t offset, uint8_t size)
{
	/* Only a port of this driver has a DPNI behind its private data. */
	if (!ovx_eth_dev_is_valid_port(port_id) || ovx_eth_devices[port_id].dev_ops != &zeda2_ethdev_ops) {
		ZEDA2_PMD_LOG(ERR, "Port %u is not a zeda2 port\n", port_id);
		return -ENODEV;
	}
	ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (priv->dpni == nullptr) {
		ZEDA2_PMD_LOG(ERR, "dpni is NULL\n");
		return -ENODEV;
	}
	dpkg_profile_cfg kg{};
	kg.num_extracts = 1;
	kg.extracts[0].type = DPKG_EXTRACT_FROM_DATA;
	kg.extracts[0].extract.from_data.size = size;
	kg.extracts[0].extract.from_data.offset = uint8_t(offset);
	return set_tc_dist(priv, 0, kg, dev->data->nb_rx_queues);
}

uint16_t zeda2_rx_buffer_size(uint32_t buf_size, uint32_t slot_room)
{
	const uint32_t up = (buf_size + 63) & ~63U;
	if (up <= slot_room)
		return uint16_t(up > 0xFFC0 ? 0xFFC0 : up);
	/* The hardware writes up to the attached size: rounding up would
	 * let it write into the next object. */
	const uint32_t down = buf_size & ~63U;
	ZEDA2_PMD_LOG(WARNING, "Rx buffer size %u rounded down to %u: the pool's slot has room for %u bytes\n",
		      buf_size, down, slot_room);
	return uint16_t(down > 0xFFC0 ? 0xFFC0 : down);
}

int zeda2_attach_bp_list(struct zeda2_dev_priv *priv, struct zeda2_bp_list *bp_list)
{
	dpni_buffer_layout layout{};
	layout.options = 0x3F;
	layout.pass_timestamp = 1;
	layout.pass_parser_result = 1;
	layout.pass_frame_status = 1;
	layout.private_data_size = 0;
	layout.data_align = 64;
	layout.data_head_room = 64;
	layout.data_tail_room = 0;
	int r = dpni_set_buffer_layout(priv->dpni, 0, priv->token, DPNI_QUEUE_RX, &layout);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error configuring buffer pool Rx layout (%d)\n", r);
		return r;
	}
	const uint32_t trailer = bp_list->mp != nullptr ? bp_list->mp->trailer_size : 0;
	dpni_pools_cfg cfg{};
	cfg.num_dpbp = 1;
	cfg.pools[0].dpbp_id = int(bp_list->dpbp_node->dpbp_id);
	cfg.pools[0].backup_pool = 0;
	cfg.pools[0].priority_mask = 0;
	cfg.pools[0].buffer_size = zeda2_rx_buffer_size(bp_list->buf_size, bp_list->buf_size + trailer);
	r = dpni_set_pools(priv->dpni, 0, priv->token, &cfg);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error configuring buffer pool on interface. bpid = %d error code = %d\n",
			      cfg.pools[0].dpbp_id, r);
		return r;
	}
	priv->bp_list = bp_list;
	return 0;
}
