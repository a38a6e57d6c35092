/*
 * Adaptive load balancing: every ARP peer (client) is given one active
 * slave, and the bonded port answers and refreshes that client's ARP entry
 * with the slave's MAC address, so the client's traffic for the host comes
 * in on that slave. Everything else leaves by transmit load balancing.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "bond_private.h"
#include "ovx_cxx.h"

namespace ovx::bond {

namespace {

constexpr unsigned ARP_LEN = 28;
constexpr uint16_t ARP_OP_REPLY = 2;
constexpr unsigned ALB_POOL_BUFFERS = 512 * OVX_MAX_ETHPORTS;

/* The ARP header of a received or transmitted frame, in the first segment. */
struct arp_view {
	uint8_t *eth;
	uint8_t *arp;
	unsigned vlan_len;

	uint16_t op() const { return uint16_t(arp[6] << 8 | arp[7]); }
	uint8_t *sha() const { return arp + 8; }
	uint8_t *sip() const { return arp + 14; }
	uint8_t *tha() const { return arp + 18; }
	uint8_t *tip() const { return arp + 24; }
};

inline uint32_t ip_of(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return v;
}

inline uint8_t client_hash(const uint8_t *ip)
{
	return uint8_t(ip[0] ^ ip[1] ^ ip[2] ^ ip[3]);
}

arp_view view_of(ovx_mbuf *m, unsigned vlan_len)
{
	uint8_t *eth = ovx_pktmbuf_mtod(m, uint8_t *);
	return {eth, eth + 14 + vlan_len, vlan_len};
}

/* The next slave for a client, under table_lock; the primary while no
 * slave is active. */
uint16_t next_slave(bond_port_private *internals)
{
	const uint16_t n = active_total(internals);
	if (n == 0)
		return __atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED);
	internals->alb.last_slave_index = (internals->alb.last_slave_index + 1) % n;
	return slave_at(internals->active_list, internals->alb.last_slave_index);
}

ovx_ether_addr port_mac(uint16_t port)
{
	ovx_ether_addr a;
	ovx_eth_macaddr_get(port, &a);
	return a;
}

void store_vlan(bond_alb_client *c, const arp_view &v)
{
	c->vlan_count = uint8_t(v.vlan_len / 4);
	memset(c->vlan_headers, 0, sizeof(c->vlan_headers));
	memcpy(c->vlan_headers, v.eth + 14, v.vlan_len);
}

bool same_vlan(const bond_alb_client *c, const arp_view &v)
{
	return c->vlan_count == v.vlan_len / 4 && memcmp(c->vlan_headers, v.eth + 14, v.vlan_len) == 0;
}

} // namespace

int bond_mode_alb_enable(ovx_eth_dev *bond_dev)
{
	bond_port_private *internals = bond_priv(bond_dev);
	memset(internals->alb.clients, 0, sizeof(internals->alb.clients));
	ovx_spinlock_init(&internals->alb.table_lock);
	internals->alb.last_slave_index = 0xFFFFFFFF;
	__atomic_store_n(&internals->alb.need_send, uint8_t(0), __ATOMIC_RELEASE);
	if (internals->alb.arp_pool == nullptr) {
		char name[OVX_ETH_NAME_MAX_LEN + 8];
		snprintf(name, sizeof(name), "%s_ALB", bond_dev->data->name);
		internals->alb.arp_pool =
			ovx_pktmbuf_pool_create(name, ALB_POOL_BUFFERS, 32, 0, 256 + OVX_PKTMBUF_HEADROOM,
						bond_dev->data->numa_node);
		if (internals->alb.arp_pool == nullptr) {
			BOND_PMD_LOG(ERR, "%s: Failed to initialize ALB mempool.\n", bond_dev->data->name);
			return -ENOMEM;
		}
	}
	return 0;
}

void bond_mode_alb_arp_recv(ovx_mbuf *m, unsigned vlan_len, bond_port_private *internals)
{
	arp_view v = view_of(m, vlan_len);
	if (v.op() != ARP_OP_REPLY)
		return;
	bond_alb_client *c = &internals->alb.clients[client_hash(v.sip())];
	ovx::spinlock_guard g(internals->alb.table_lock);
	if (!c->in_use || c->local_ip != ip_of(v.tip()) || c->client_ip != ip_of(v.sip()) ||
	    memcmp(c->client_mac.addr_bytes, v.sha(), 6) != 0 || !same_vlan(c, v)) {
		c->in_use = 1;
		c->local_ip = ip_of(v.tip());
		c->client_ip = ip_of(v.sip());
		memcpy(c->client_mac.addr_bytes, v.sha(), 6);
		c->slave_port = next_slave(internals);
		c->local_mac = port_mac(c->slave_port);
		memcpy(v.tha(), c->local_mac.addr_bytes, 6);
		store_vlan(c, v);
	}
	__atomic_store_n(&internals->alb.need_send, uint8_t(1), __ATOMIC_RELEASE);
}

uint16_t bond_mode_alb_arp_xmit(ovx_mbuf *m, unsigned vlan_len, bond_port_private *internals)
{
	arp_view v = view_of(m, vlan_len);
	const ovx_ether_addr bond_mac = ovx_eth_devices[internals->bond_port_id].data->mac_addrs[0];
	const uint16_t primary = __atomic_load_n(&internals->current_primary, __ATOMIC_RELAXED);
	if (memcmp(v.sha(), bond_mac.addr_bytes, 6) != 0) {
		ovx_ether_addr a = port_mac(primary);
		memcpy(v.sha(), a.addr_bytes, 6);
		return primary;
	}
	bond_alb_client *c = &internals->alb.clients[client_hash(v.tip())];
	ovx::spinlock_guard g(internals->alb.table_lock);
	if (v.op() != ARP_OP_REPLY) {
		ovx_ether_addr a = port_mac(primary);
		memcpy(v.sha(), a.addr_bytes, 6);
		return primary;
	}
	if (c->in_use && c->local_ip == ip_of(v.sip()) && c->client_ip == ip_of(v.tip())) {
		static const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
		if (memcmp(v.tha(), bcast, 6) != 0)
			memcpy(v.tha(), c->client_mac.addr_bytes, 6);
		c->local_mac = port_mac(c->slave_port);
		memcpy(v.sha(), c->local_mac.addr_bytes, 6);
		store_vlan(c, v);
		return c->slave_port;
	}
	c->in_use = 1;
	c->client_need_send = 0;
	c->local_ip = ip_of(v.sip());
	memcpy(c->client_mac.addr_bytes, v.tha(), 6);
	c->client_ip = ip_of(v.tip());
	c->slave_port = next_slave(internals);
	c->local_mac = port_mac(c->slave_port);
	memcpy(v.sha(), c->local_mac.addr_bytes, 6);
	store_vlan(c, v);
	return c->slave_port;
}

uint16_t bond_mode_alb_arp_upd(bond_alb_client *client_info, ovx_mbuf *pkt, bond_port_private *internals)
{
	ovx::spinlock_guard g(internals->alb.table_lock);
	uint8_t *p = ovx_pktmbuf_mtod(pkt, uint8_t *);
	memcpy(p, client_info->client_mac.addr_bytes, 6);
	memcpy(p + 6, client_info->local_mac.addr_bytes, 6);
	const unsigned vlen = 4u * client_info->vlan_count;
	const uint16_t first_type = client_info->vlan_count != 0 ? ETHER_TYPE_VLAN : ETHER_TYPE_ARP;
	p[12] = uint8_t(first_type >> 8);
	p[13] = uint8_t(first_type);
	memcpy(p + 14, client_info->vlan_headers, vlen);
	uint8_t *a = p + 14 + vlen;
	const uint8_t hdr[8] = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, ARP_OP_REPLY};
	memcpy(a, hdr, sizeof(hdr));
	memcpy(a + 8, client_info->local_mac.addr_bytes, 6);
	memcpy(a + 14, &client_info->local_ip, 4);
	memcpy(a + 18, client_info->client_mac.addr_bytes, 6);
	memcpy(a + 24, &client_info->client_ip, 4);
	return client_info->slave_port;
}

void bond_mode_alb_client_list_upd(ovx_eth_dev *bond_dev)
{
	bond_port_private *internals = bond_priv(bond_dev);
	if (active_total(internals) == 0)
		return;
	ovx::spinlock_guard g(internals->alb.table_lock);
	internals->alb.last_slave_index = 0xFFFFFFFF;
	for (bond_alb_client &c : internals->alb.clients) {
		if (!c.in_use)
			continue;
		c.slave_port = next_slave(internals);
		c.local_mac = port_mac(c.slave_port);
		c.client_need_send = 0;
	}
	__atomic_store_n(&internals->alb.need_send, uint8_t(1), __ATOMIC_RELEASE);
}

namespace {

/* The VLAN length of an ARP frame whose header lies whole in the first
 * segment; false for any other frame. */
bool arp_frame(const ovx_mbuf *m, unsigned *vlan_len)
{
	uint16_t type;
	return frame_ether_type(m, &type, vlan_len) && type == ETHER_TYPE_ARP &&
	       m->data_len >= 14 + *vlan_len + ARP_LEN;
}

/* Sends every in-use client its update reply on its slave. */
void send_updates(bond_port_private *internals, uint16_t qid)
{
	ovx_mbuf *upd[ALB_HASH_TABLE_SIZE];
	uint16_t upd_port[ALB_HASH_TABLE_SIZE];
	unsigned nupd = 0;
	for (bond_alb_client &c : internals->alb.clients) {
		if (!__atomic_load_n(&c.in_use, __ATOMIC_RELAXED))
			continue;
		ovx_mbuf *m = ovx_pktmbuf_alloc(internals->alb.arp_pool);
		if (m == nullptr) {
			BOND_PMD_LOG(ERR, "Failed to allocate ARP packet from pool\n");
			continue;
		}
		m->data_len = uint16_t(14 + ARP_LEN + 4u * c.vlan_count);
		m->pkt_len = m->data_len;
		upd_port[nupd] = bond_mode_alb_arp_upd(&c, m, internals);
		upd[nupd++] = m;
	}
	__atomic_store_n(&internals->alb.need_send, uint8_t(0), __ATOMIC_RELEASE);
	for (uint16_t port = 0; port < OVX_MAX_ETHPORTS; port++) {
		ovx_mbuf *list[ALB_HASH_TABLE_SIZE];
		uint16_t n = 0;
		for (unsigned i = 0; i < nupd; i++)
			if (upd_port[i] == port)
				list[n++] = upd[i];
		if (n == 0)
			continue;
		uint16_t sent = ovx_eth_tx_burst(port, qid, list, n);
		for (uint16_t i = sent; i < n; i++)
			ovx_pktmbuf_free(list[i]);
	}
}

} // namespace

uint16_t bond_ethdev_rx_burst_alb(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<bond_rxq *>(queue);
	uint16_t n = bond_ethdev_rx_burst(queue, bufs, nb_pkts);
	for (uint16_t i = 0; i < n; i++) {
		unsigned vlan_len;
		if (arp_frame(bufs[i], &vlan_len))
			bond_mode_alb_arp_recv(bufs[i], vlan_len, q->internals);
	}
	return n;
}

uint16_t bond_ethdev_tx_burst_alb(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *q = static_cast<bond_txq *>(queue);
	bond_port_private *internals = q->internals;
	/* Without an active slave nothing can leave, ARP included. */
	if (active_total(internals) == 0)
		return 0;
	if (nb_pkts == 0) {
		if (__atomic_load_n(&internals->alb.need_send, __ATOMIC_ACQUIRE))
			send_updates(internals, q->queue_id);
		return 0;
	}
	return in_chunks(bufs, nb_pkts, [&](ovx_mbuf **b, uint16_t len) -> uint16_t {
		ovx_mbuf *arp[OVX_MAX_ETHPORTS][SPLIT_CHUNK];
		uint16_t arp_count[OVX_MAX_ETHPORTS] = {};
		ovx_mbuf *tlb[SPLIT_CHUNK];
		uint16_t tlb_count = 0;
		for (uint16_t i = 0; i < len; i++) {
			unsigned vlan_len;
			if (!arp_frame(b[i], &vlan_len)) {
				tlb[tlb_count++] = b[i];
				continue;
			}
			uint16_t port = bond_mode_alb_arp_xmit(b[i], vlan_len, internals);
			if (port >= OVX_MAX_ETHPORTS) {
				tlb[tlb_count++] = b[i];
				continue;
			}
			ovx_ether_addr mac = port_mac(port);
			ovx_ether_addr_copy(&mac, ovx_pktmbuf_mtod_offset(b[i], ovx_ether_addr *, 6));
			arp[port][arp_count[port]++] = b[i];
		}
		if (__atomic_load_n(&internals->alb.need_send, __ATOMIC_ACQUIRE))
			send_updates(internals, q->queue_id);
		uint16_t sent = 0, unsent = 0;
		for (uint16_t port = 0; port < OVX_MAX_ETHPORTS; port++) {
			const uint16_t c = arp_count[port];
			if (c == 0)
				continue;
			uint16_t s = ovx_eth_tx_burst(port, q->queue_id, arp[port], c);
			sent = uint16_t(sent + s);
			unsent = uint16_t(unsent + c - s);
			memcpy(&b[len - unsent], &arp[port][s], sizeof(ovx_mbuf *) * size_t(c - s));
		}
		if (tlb_count != 0) {
			uint16_t s = bond_ethdev_tx_burst_tlb(queue, tlb, tlb_count);
			sent = uint16_t(sent + s);
			unsent = uint16_t(unsent + tlb_count - s);
			memcpy(&b[len - unsent], &tlb[s], sizeof(ovx_mbuf *) * size_t(tlb_count - s));
		}
		return sent;
	});
}

} // namespace ovx::bond
