/*
 * The recording mock Ethernet port (see mock_eth.h).
 */
#include "mock_eth.h"

#include <stdio.h>
#include <errno.h>
#include <string.h>

#include "ovx_eal.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mtr_driver.h"
#include "ovx_tm_driver.h"

namespace {

// Backs Ethernet ports with in-memory FIFOs of packet pointers and a per-port log of driver calls,
// so a test can see what reached the driver and choose its answers. Binding a port fills this
// table by port id, and the operations look their mock up here, so a port has to be created or
// attached before its operations run. Most operations record a slot number with up to three
// arguments and return a configured result. Injected packets wait in a receive queue until the
// receive burst takes them; the transmit burst fills a transmit queue that the test drains.
// Destroying a port closes its queues first and clears its entry here afterwards.
struct mock_eth_port *mocks[MOCK_ETH_MAX_PORTS];
// Indexed by port id like mocks. A port's device pointer refers into this array, so the entry
// outlives the mock and is wiped when that id is bound again.
struct ovx_device mock_devices[MOCK_ETH_MAX_PORTS];

const struct ovx_driver mock_driver = {
	{nullptr, nullptr},
	"net_mock",
	nullptr,
};

// The index is the record's position in ovx_eth_devices, the same sum bind() uses for the port id,
// so dev must be an element of that array and not a copy. The result is null for a port that is
// not bound; log_call() copes with that, while operations that read cfg directly need a bound
// port.
struct mock_eth_port *mock_of_dev(struct ovx_eth_dev *dev)
{
	return mocks[dev - ovx_eth_devices];
}

// Records one call and gives back the configured slot_ret, which many operations return unchanged.
// A port without a mock records nothing and yields 0.
int log_call(struct ovx_eth_dev *dev, unsigned slot, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0)
{
	struct mock_eth_port *m = mock_of_dev(dev);
	if (m == nullptr)
		return 0;
	// A full log drops further calls and keeps the earliest ones; the return value does not
	// change.
	if (m->nb_calls < MOCK_ETH_MAX_CALLS)
		m->calls[m->nb_calls++] = {slot, a, b, c};
	return m->cfg.slot_ret;
}

// Packs the address into one integer so that it fits a log argument, first byte most significant:
// 02:00:00:00:00:03 becomes 0x020000000003.
uint64_t addr_word(const struct ovx_ether_addr *a)
{
	uint64_t w = 0;
	for (int i = 0; i < OVX_ETHER_ADDR_LEN; i++)
		w = w << 8 | a->addr_bytes[i];
	return w;
}

#define SLOT(op) MOCK_ETH_SLOT(op)

/* ---- queues ---- */

struct mock_eth_queue *new_queue(struct ovx_eth_dev *dev, uint16_t q, uint16_t nb_desc, unsigned socket)
{
	// Zeroed memory is already an empty FIFO, with head and count both 0.
	auto *mq = static_cast<struct mock_eth_queue *>(
		ovx_zmalloc_socket("mock_eth_queue", sizeof(struct mock_eth_queue), 64, (int)socket));
	if (mq != nullptr) {
		// Release and transmit clean-up receive only the queue pointer, so the queue itself has to
		// carry the port id that leads back to the mock.
		mq->port_id = dev->data->port_id;
		mq->queue_id = q;
		mq->nb_desc = nb_desc;
	}
	return mq;
}

// Accepts null because m_close() passes whatever the queue arrays hold, including queues that were
// never set up. It writes its log entry by hand, as there is no device record here to give to
// log_call().
void release_queue(void *queue, bool rx)
{
	auto *mq = static_cast<struct mock_eth_queue *>(queue);
	if (mq == nullptr)
		return;
	// The queue is freed even when its port has no mock any more; only the counting and logging
	// are skipped.
	struct mock_eth_port *m = mq->port_id < MOCK_ETH_MAX_PORTS ? mocks[mq->port_id] : nullptr;
	if (m != nullptr) {
		// These counters sit outside the log's limit, so they stay exact after the log has filled
		// up.
		if (rx)
			m->released_rx++;
		else
			m->released_tx++;
		if (m->nb_calls < MOCK_ETH_MAX_CALLS)
			m->calls[m->nb_calls++] = {rx ? SLOT(rx_queue_release) : SLOT(tx_queue_release), mq->queue_id, 0, 0};
	}
	ovx_free(mq);
}

// Stores behind the newest packet, or returns false and leaves the queue as it was when full. The
// slot wraps: with a depth of 8, head 6 and count 3, the packet goes to (6 + 3) % 8 = 1.
bool fifo_push(struct mock_eth_queue *q, struct ovx_mbuf *p)
{
	if (q->count == MOCK_ETH_QUEUE_DEPTH)
		return false;
	q->pkts[(q->head + q->count) % MOCK_ETH_QUEUE_DEPTH] = p;
	q->count++;
	return true;
}

// Takes the oldest packet, or returns null when empty. Emptiness is judged by count, since head
// has no special value for it.
struct ovx_mbuf *fifo_pop(struct mock_eth_queue *q)
{
	if (q->count == 0)
		return nullptr;
	struct ovx_mbuf *p = q->pkts[q->head];
	q->head = (uint16_t)((q->head + 1) % MOCK_ETH_QUEUE_DEPTH);
	q->count--;
	return p;
}

/* ---- the operations ---- */

int m_configure(struct ovx_eth_dev *d) { log_call(d, SLOT(dev_configure)); return mock_of_dev(d)->cfg.configure_ret; }
// Start and configure answer from their own config fields, so a test can make either fail without
// changing slot_ret for the other operations.
int m_start(struct ovx_eth_dev *d) { log_call(d, SLOT(dev_start)); return mock_of_dev(d)->cfg.start_ret; }
void m_stop(struct ovx_eth_dev *d) { log_call(d, SLOT(dev_stop)); }
int m_link_up(struct ovx_eth_dev *d) { return log_call(d, SLOT(dev_set_link_up)); }
int m_link_down(struct ovx_eth_dev *d) { return log_call(d, SLOT(dev_set_link_down)); }

// The log shows dev_close first, then a release for each queue that was set up, receive before
// transmit.
void m_close(struct ovx_eth_dev *d)
{
	log_call(d, SLOT(dev_close));
	struct ovx_eth_dev_data *data = d->data;
	for (unsigned q = 0; q < data->nb_rx_queues; q++) {
		release_queue(data->rx_queues[q], true);
		// Clearing the entry makes a second close harmless: release_queue() returns at once on
		// null instead of freeing the queue twice.
		data->rx_queues[q] = nullptr;
	}
	for (unsigned q = 0; q < data->nb_tx_queues; q++) {
		release_queue(data->tx_queues[q], false);
		data->tx_queues[q] = nullptr;
	}
}

int m_reset(struct ovx_eth_dev *d) { return log_call(d, SLOT(dev_reset)); }

// Publishes cfg.link as it stands at the time of the call, so a test changes the link by editing
// the mock's config. The result is 0 whatever slot_ret holds.
int m_link_update(struct ovx_eth_dev *d, int wait)
{
	log_call(d, SLOT(link_update), (uint64_t)wait);
	ovx_eth_link_store(d, &mock_of_dev(d)->cfg.link);
	return 0;
}

void m_promisc_on(struct ovx_eth_dev *d) { log_call(d, SLOT(promiscuous_enable)); }
void m_promisc_off(struct ovx_eth_dev *d) { log_call(d, SLOT(promiscuous_disable)); }
void m_allmulti_on(struct ovx_eth_dev *d) { log_call(d, SLOT(allmulticast_enable)); }
void m_allmulti_off(struct ovx_eth_dev *d) { log_call(d, SLOT(allmulticast_disable)); }
void m_mac_remove(struct ovx_eth_dev *d, uint32_t index) { log_call(d, SLOT(mac_addr_remove), index); }

// The log holds index, pool and packed address in that order. The result comes from
// mac_addr_add_ret, not slot_ret.
int m_mac_add(struct ovx_eth_dev *d, struct ovx_ether_addr *a, uint32_t index, uint32_t pool)
{
	log_call(d, SLOT(mac_addr_add), index, pool, addr_word(a));
	return mock_of_dev(d)->cfg.mac_addr_add_ret;
}

void m_mac_set(struct ovx_eth_dev *d, struct ovx_ether_addr *a) { log_call(d, SLOT(mac_addr_set), addr_word(a)); }
int m_mc_list(struct ovx_eth_dev *d, struct ovx_ether_addr *, uint32_t n) { return log_call(d, SLOT(set_mc_addr_list), n); }
int m_mtu(struct ovx_eth_dev *d, uint16_t mtu) { return log_call(d, SLOT(mtu_set), mtu); }

// Fixed values that tell queues and directions apart: receive queue 3 reads 103 packets, transmit
// queue 3 reads 203. The totals are separate constants, not sums over the queues. This call is not
// logged.
int m_stats_get(struct ovx_eth_dev *d, struct ovx_eth_stats *s)
{
	struct ovx_eth_dev_data *data = d->data;
	for (unsigned q = 0; q < data->nb_rx_queues && q < OVX_ETHDEV_QUEUE_STAT_CNTRS; q++)
		s->q_ipackets[q] = 100 + q;
	for (unsigned q = 0; q < data->nb_tx_queues && q < OVX_ETHDEV_QUEUE_STAT_CNTRS; q++)
		s->q_opackets[q] = 200 + q;
	s->ipackets = 1;
	s->opackets = 2;
	s->ibytes = 3;
	s->obytes = 4;
	return 0;
}

void m_stats_reset(struct ovx_eth_dev *d) { log_call(d, SLOT(stats_reset)); }

// A null or too small array gets nothing written and the needed size returned: with 3 statistics
// configured, n = 2 returns 3. Otherwise statistic k has id k and value 1000 + k, the values
// m_xstats_by_id() gives too.
int m_xstats_get(struct ovx_eth_dev *d, struct ovx_eth_xstat *x, unsigned n)
{
	uint32_t nb = mock_of_dev(d)->cfg.nb_xstats;
	if (x == nullptr || n < nb)
		return (int)nb;
	for (uint32_t k = 0; k < nb; k++)
		x[k] = {k, 1000u + k};
	return (int)nb;
}

void m_xstats_reset(struct ovx_eth_dev *d) { log_call(d, SLOT(xstats_reset)); }

// Follows the size rule of m_xstats_get(). Name k belongs to id k, and m_xnames_by_id() has to
// build the same text for it.
int m_xstats_names(struct ovx_eth_dev *d, struct ovx_eth_xstat_name *names, unsigned size)
{
	uint32_t nb = mock_of_dev(d)->cfg.nb_xstats;
	if (names == nullptr || size < nb)
		return (int)nb;
	for (uint32_t k = 0; k < nb; k++)
		snprintf(names[k].name, sizeof(names[k].name), "mock_x%u", k);
	return (int)nb;
}

int m_qmap(struct ovx_eth_dev *d, uint16_t q, uint8_t idx, uint8_t rx)
{
	return log_call(d, SLOT(queue_stats_mapping_set), q, idx, rx);
}

void m_info(struct ovx_eth_dev *d, struct ovx_eth_dev_info *info)
{
	const struct mock_eth_config &c = mock_of_dev(d)->cfg;
	// The assignment of the whole config below overwrites the limits already in info, so they are
	// saved first and put back where the config's nb_max is 0, which here means that the test set
	// none.
	struct ovx_eth_desc_lim rx = info->rx_desc_lim, tx = info->tx_desc_lim;
	*info = c.info;
	if (c.info.rx_desc_lim.nb_max == 0)
		info->rx_desc_lim = rx;
	if (c.info.tx_desc_lim.nb_max == 0)
		info->tx_desc_lim = tx;
	// The address limits come from the config's own fields, which also size the tables in
	// mock_eth_create(), and replace whatever c.info holds for them.
	info->max_mac_addrs = c.max_mac_addrs;
	info->max_hash_mac_addrs = c.max_hash_mac_addrs;
}

// Reads the count stored at set-up, so the queue must exist.
void m_rxq_info(struct ovx_eth_dev *d, uint16_t q, struct ovx_eth_rxq_info *qi)
{
	qi->nb_desc = static_cast<struct mock_eth_queue *>(d->data->rx_queues[q])->nb_desc;
}

void m_txq_info(struct ovx_eth_dev *d, uint16_t q, struct ovx_eth_txq_info *qi)
{
	qi->nb_desc = static_cast<struct mock_eth_queue *>(d->data->tx_queues[q])->nb_desc;
}

int m_fw(struct ovx_eth_dev *d, char *buf, size_t size)
{
	log_call(d, SLOT(fw_version_get));
	// The text has 8 characters and needs 9 bytes with its terminator. A size of 8 makes snprintf
	// return 8, which is not below the size, so the answer is the needed 9; a size of 9 gives 0.
	return snprintf(buf, size, "mock 1.0") >= (int)size ? 9 : 0;
}

const uint32_t *m_ptypes(struct ovx_eth_dev *d) { return mock_of_dev(d)->cfg.ptypes; }
int m_vlan_filter(struct ovx_eth_dev *d, uint16_t id, int on) { return log_call(d, SLOT(vlan_filter_set), id, (uint64_t)on); }
int m_vlan_tpid(struct ovx_eth_dev *d, enum ovx_vlan_type t, uint16_t tpid) { return log_call(d, SLOT(vlan_tpid_set), t, tpid); }
void m_vlan_strip_q(struct ovx_eth_dev *d, uint16_t q, int on) { log_call(d, SLOT(vlan_strip_queue_set), q, (uint64_t)on); }
int m_vlan_offload(struct ovx_eth_dev *d, int mask) { return log_call(d, SLOT(vlan_offload_set), (uint64_t)mask); }
int m_vlan_pvid(struct ovx_eth_dev *d, uint16_t id, int on) { return log_call(d, SLOT(vlan_pvid_set), id, (uint64_t)on); }

// The queue state changes before the call is logged and whatever slot_ret then returns. The other
// three queue start and stop operations work the same way.
int m_rxq_start(struct ovx_eth_dev *d, uint16_t q)
{
	d->data->rx_queue_state[q] = OVX_ETH_QUEUE_STATE_STARTED;
	return log_call(d, SLOT(rx_queue_start), q);
}

int m_rxq_stop(struct ovx_eth_dev *d, uint16_t q)
{
	d->data->rx_queue_state[q] = OVX_ETH_QUEUE_STATE_STOPPED;
	return log_call(d, SLOT(rx_queue_stop), q);
}

int m_txq_start(struct ovx_eth_dev *d, uint16_t q)
{
	d->data->tx_queue_state[q] = OVX_ETH_QUEUE_STATE_STARTED;
	return log_call(d, SLOT(tx_queue_start), q);
}

int m_txq_stop(struct ovx_eth_dev *d, uint16_t q)
{
	d->data->tx_queue_state[q] = OVX_ETH_QUEUE_STATE_STOPPED;
	return log_call(d, SLOT(tx_queue_stop), q);
}

// Logged before the allocation, so a set-up that runs out of memory still appears in the log. The
// result depends on the allocation alone; slot_ret plays no part.
int m_rxq_setup(struct ovx_eth_dev *d, uint16_t q, uint16_t nb_desc, unsigned socket,
		const struct ovx_eth_rxconf *conf, struct ovx_mempool *)
{
	log_call(d, SLOT(rx_queue_setup), q, nb_desc, conf->offloads);
	struct mock_eth_queue *mq = new_queue(d, q, nb_desc, socket);
	if (mq == nullptr)
		return -ENOMEM;
	d->data->rx_queues[q] = mq;
	return 0;
}

void m_rxq_release(void *q) { release_queue(q, true); }
uint32_t m_rxq_count(struct ovx_eth_dev *, uint16_t) { return 0; }
// One stub fills three neighbouring entries of full_ops that share this signature. It logs
// nothing.
int m_desc(void *, uint16_t) { return 0; }
int m_intr_on(struct ovx_eth_dev *d, uint16_t q) { return log_call(d, SLOT(rx_queue_intr_enable), q); }
int m_intr_off(struct ovx_eth_dev *d, uint16_t q) { return log_call(d, SLOT(rx_queue_intr_disable), q); }

int m_txq_setup(struct ovx_eth_dev *d, uint16_t q, uint16_t nb_desc, unsigned socket,
		const struct ovx_eth_txconf *conf)
{
	// Unlike the receive set-up, the second argument is txq_flags; the descriptor count is found
	// in the queue's nb_desc instead.
	log_call(d, SLOT(tx_queue_setup), q, conf->txq_flags, conf->offloads);
	struct mock_eth_queue *mq = new_queue(d, q, nb_desc, socket);
	if (mq == nullptr)
		return -ENOMEM;
	d->data->tx_queues[q] = mq;
	return 0;
}

void m_txq_release(void *q) { release_queue(q, false); }

// Logs by hand because it is given only a queue, whose port must still be bound.
int m_tx_done(void *q, uint32_t n)
{
	auto *mq = static_cast<struct mock_eth_queue *>(q);
	struct mock_eth_port *m = mocks[mq->port_id];
	if (m->nb_calls < MOCK_ETH_MAX_CALLS)
		m->calls[m->nb_calls++] = {SLOT(tx_done_cleanup), mq->queue_id, n, 0};
	return m->cfg.slot_ret;
}

int m_led_on(struct ovx_eth_dev *d) { return log_call(d, SLOT(dev_led_on)); }
int m_led_off(struct ovx_eth_dev *d) { return log_call(d, SLOT(dev_led_off)); }
int m_fc_get(struct ovx_eth_dev *d, struct ovx_eth_fc_conf *fc) { fc->mode = OVX_FC_FULL; return log_call(d, SLOT(flow_ctrl_get)); }
int m_fc_set(struct ovx_eth_dev *d, struct ovx_eth_fc_conf *fc) { return log_call(d, SLOT(flow_ctrl_set), fc->mode); }
int m_pfc_set(struct ovx_eth_dev *d, struct ovx_eth_pfc_conf *p) { return log_call(d, SLOT(priority_flow_ctrl_set), p->priority); }
int m_uc_hash(struct ovx_eth_dev *d, struct ovx_ether_addr *a, uint8_t on) { return log_call(d, SLOT(uc_hash_table_set), addr_word(a), on); }
int m_uc_all(struct ovx_eth_dev *d, uint8_t on) { return log_call(d, SLOT(uc_all_hash_table_set), on); }
int m_mirror_set(struct ovx_eth_dev *d, struct ovx_eth_mirror_conf *, uint8_t id, uint8_t on) { return log_call(d, SLOT(mirror_rule_set), id, on); }
int m_mirror_reset(struct ovx_eth_dev *d, uint8_t id) { return log_call(d, SLOT(mirror_rule_reset), id); }
int m_udp_add(struct ovx_eth_dev *d, struct ovx_eth_udp_tunnel *t) { return log_call(d, SLOT(udp_tunnel_port_add), t->udp_port); }
int m_udp_del(struct ovx_eth_dev *d, struct ovx_eth_udp_tunnel *t) { return log_call(d, SLOT(udp_tunnel_port_del), t->udp_port); }
int m_l2_conf(struct ovx_eth_dev *d, struct ovx_eth_l2_tunnel_conf *t) { return log_call(d, SLOT(l2_tunnel_eth_type_conf), t->l2_tunnel_type); }
int m_l2_off(struct ovx_eth_dev *d, struct ovx_eth_l2_tunnel_conf *t, uint32_t mask, uint8_t en) { return log_call(d, SLOT(l2_tunnel_offload_set), t->l2_tunnel_type, mask, en); }
int m_rate(struct ovx_eth_dev *d, uint16_t q, uint16_t rate) { return log_call(d, SLOT(set_queue_rate_limit), q, rate); }
int m_rss_update(struct ovx_eth_dev *d, struct ovx_eth_rss_conf *c) { return log_call(d, SLOT(rss_hash_update), c->rss_hf, c->rss_key_len); }
int m_rss_get(struct ovx_eth_dev *d, struct ovx_eth_rss_conf *c) { c->rss_hf = OVX_ETH_RSS_IP; return log_call(d, SLOT(rss_hash_conf_get)); }
int m_reta_update(struct ovx_eth_dev *d, struct ovx_eth_rss_reta_entry64 *, uint16_t n) { return log_call(d, SLOT(rss_reta_update), n); }
int m_reta_query(struct ovx_eth_dev *d, struct ovx_eth_rss_reta_entry64 *, uint16_t n) { return log_call(d, SLOT(rss_reta_query), n); }
int m_regs(struct ovx_eth_dev *d, struct ovx_eth_dev_reg_info *) { return log_call(d, SLOT(get_regs)); }
// The length is a constant, so slot_ret has no effect on it.
int m_eeprom_len(struct ovx_eth_dev *d) { log_call(d, SLOT(get_eeprom_length)); return 512; }
int m_eeprom_get(struct ovx_eth_dev *d, struct ovx_eth_eeprom_access *) { return log_call(d, SLOT(get_eeprom)); }
int m_eeprom_set(struct ovx_eth_dev *d, struct ovx_eth_eeprom_access *) { return log_call(d, SLOT(set_eeprom)); }

// Only the address of arg is logged, not what it points to, so a test can compare it with the
// pointer it passed in.
int m_filter(struct ovx_eth_dev *d, enum ovx_filter_type t, enum ovx_filter_op op, void *arg)
{
	return log_call(d, SLOT(filter_ctrl), t, op, (uint64_t)(uintptr_t)arg);
}

int m_dcb(struct ovx_eth_dev *d, struct ovx_eth_dcb_info *info) { info->nb_tcs = 4; return log_call(d, SLOT(get_dcb_info)); }
int m_ts_on(struct ovx_eth_dev *d) { return log_call(d, SLOT(timesync_enable)); }
int m_ts_off(struct ovx_eth_dev *d) { return log_call(d, SLOT(timesync_disable)); }
int m_ts_rx(struct ovx_eth_dev *d, struct timespec *, uint32_t f) { return log_call(d, SLOT(timesync_read_rx_timestamp), f); }
int m_ts_tx(struct ovx_eth_dev *d, struct timespec *) { return log_call(d, SLOT(timesync_read_tx_timestamp)); }
int m_ts_adj(struct ovx_eth_dev *d, int64_t delta) { return log_call(d, SLOT(timesync_adjust_time), (uint64_t)delta); }
int m_ts_read(struct ovx_eth_dev *d, struct timespec *) { return log_call(d, SLOT(timesync_read_time)); }
int m_ts_write(struct ovx_eth_dev *d, const struct timespec *) { return log_call(d, SLOT(timesync_write_time)); }

int m_xstats_by_id(struct ovx_eth_dev *d, const uint64_t *ids, uint64_t *values, unsigned n)
{
	log_call(d, SLOT(xstats_get_by_id), n, n ? ids[0] : 0);
	uint32_t nb = mock_of_dev(d)->cfg.nb_xstats;
	if (ids == nullptr)
		return (int)nb;
	// Ids are checked one at a time: with 4 statistics, {1, 3} gives 1001 and 1003, while {1, 4}
	// writes 1001 and then returns -EINVAL.
	for (unsigned i = 0; i < n; i++) {
		if (ids[i] >= nb)
			return -EINVAL;
		values[i] = 1000 + ids[i];
	}
	return (int)n;
}

int m_xnames_by_id(struct ovx_eth_dev *d, struct ovx_eth_xstat_name *names, const uint64_t *ids, unsigned n)
{
	uint32_t nb = mock_of_dev(d)->cfg.nb_xstats;
	if (ids == nullptr)
		return (int)nb;
	// Comes after the null check because it reads ids[0]; a query for the count alone therefore
	// leaves no log entry.
	log_call(d, SLOT(xstats_get_names_by_id), n, n ? ids[0] : 0);
	for (unsigned i = 0; i < n; i++) {
		if (ids[i] >= nb)
			return -EINVAL;
		snprintf(names[i].name, sizeof(names[i].name), "mock_x%u", (unsigned)ids[i]);
	}
	return (int)n;
}

// out is the address of a pointer to the operations table, passed as void. Without a configured
// table the result is -ENOSYS and out is left untouched. m_mtr_ops() does the same for metering.
int m_tm_ops(struct ovx_eth_dev *d, void *out)
{
	const struct ovx_tm_ops *t = mock_of_dev(d)->cfg.tm_ops;
	if (t == nullptr)
		return -ENOSYS;
	*static_cast<const struct ovx_tm_ops **>(out) = t;
	return 0;
}

int m_mtr_ops(struct ovx_eth_dev *d, void *out)
{
	const struct ovx_mtr_ops *t = mock_of_dev(d)->cfg.mtr_ops;
	if (t == nullptr)
		return -ENOSYS;
	*static_cast<const struct ovx_mtr_ops **>(out) = t;
	return 0;
}

// Turns the result round: a slot_ret of 0 is reported as 1, and any other value as 0.
int m_pool_ops(struct ovx_eth_dev *d, const char *) { return log_call(d, SLOT(pool_ops_supported)) == 0 ? 1 : 0; }

// The initialisers are positional and must follow the member order of eth_dev_ops. Neighbours
// often share a signature, such as the promiscuous on and off pair, so a swap would compile
// without complaint. This table stays complete; bind() gives each port a copy to cut down.
const struct eth_dev_ops full_ops = {
	m_configure, m_start, m_stop, m_link_up, m_link_down, m_close, m_reset, m_link_update,
	m_promisc_on, m_promisc_off, m_allmulti_on, m_allmulti_off, m_mac_remove, m_mac_add, m_mac_set,
	m_mc_list, m_mtu, m_stats_get, m_stats_reset, m_xstats_get, m_xstats_reset, m_xstats_names,
	m_qmap, m_info, m_rxq_info, m_txq_info, m_fw, m_ptypes, m_vlan_filter, m_vlan_tpid,
	m_vlan_strip_q, m_vlan_offload, m_vlan_pvid, m_rxq_start, m_rxq_stop, m_txq_start, m_txq_stop,
	m_rxq_setup, m_rxq_release, m_rxq_count, m_desc, m_desc, m_desc, m_intr_on, m_intr_off,
	m_txq_setup, m_txq_release, m_tx_done, m_led_on, m_led_off, m_fc_get, m_fc_set, m_pfc_set,
	m_uc_hash, m_uc_all, m_mirror_set, m_mirror_reset, m_udp_add, m_udp_del, m_l2_conf, m_l2_off,
	m_rate, m_rss_update, m_rss_get, m_reta_update, m_reta_query, m_regs, m_eeprom_len,
	m_eeprom_get, m_eeprom_set, m_filter, m_dcb, m_ts_on, m_ts_off, m_ts_rx, m_ts_tx, m_ts_adj,
	m_ts_read, m_ts_write, m_xstats_by_id, m_xnames_by_id, m_tm_ops, m_mtr_ops, m_pool_ops,
};

// Makes the parts of a port that belong to this process: the mock, its operations table, the
// device entry and the burst functions. Primary and secondary both come through here, so it
// allocates nothing in the port's data.
struct mock_eth_port *bind(struct ovx_eth_dev *dev, const char *name, const struct mock_eth_config *cfg)
{
	uint16_t id = (uint16_t)(dev - ovx_eth_devices);
	auto *m = new struct mock_eth_port();
	m->dev = dev;
	m->port_id = id;
	m->cfg = cfg ? *cfg : mock_eth_default_config();
	m->ops = full_ops;
	// Views the table as an array of pointers so that operations can be removed by number. Bit s %
	// 64 of omit[s / 64] removes slot s: slot 70 is bit 6 of omit[1]. A removed operation is null,
	// as in a driver that does not offer it.
	void *slots[MOCK_ETH_NB_SLOTS];
	memcpy(slots, &m->ops, sizeof(slots));
	for (unsigned s = 0; s < MOCK_ETH_NB_SLOTS; s++)
		if (m->cfg.omit[s / 64] >> (s % 64) & 1)
			slots[s] = nullptr;
	memcpy(&m->ops, slots, sizeof(slots));

	mock_devices[id] = {};
	// The device keeps a pointer, not a copy, so when the data record has no name the caller's
	// string must outlive the device's use.
	mock_devices[id].name = dev->data->name[0] ? dev->data->name : name;
	mock_devices[id].driver = &mock_driver;
	mock_devices[id].numa_node = 0;
	dev->device = &mock_devices[id];
	// The table lives inside the mock, so the mock must not be deleted while the port can still be
	// called.
	dev->dev_ops = &m->ops;
	dev->rx_burst = mock_eth_rx_burst;
	dev->tx_burst = mock_eth_tx_burst;
	mocks[id] = m;
	return m;
}

} // namespace

extern "C" {

// Starts from all zeroes, so no operation is omitted, slot_ret is 0, and there are no extended
// statistics or hash addresses. The zero descriptor limits let the caller's own pass through
// m_info().
struct mock_eth_config mock_eth_default_config(void)
{
	struct mock_eth_config c = {};
	c.info.min_rx_bufsize = 2048;
	c.info.max_rx_pktlen = 9728;
	c.info.max_rx_queues = 16;
	c.info.max_tx_queues = 16;
	c.info.rx_offload_capa = OVX_ETH_RX_OFFLOAD_CHECKSUM | OVX_ETH_RX_OFFLOAD_VLAN;
	c.info.speed_capa = OVX_ETH_LINK_SPEED_10G;
	c.max_mac_addrs = 8;
	c.link.link_speed = OVX_ETH_SPEED_NUM_10G;
	c.link.link_duplex = OVX_ETH_LINK_FULL_DUPLEX;
	c.link.link_status = OVX_ETH_LINK_UP;
	return c;
}

// Returns null when the port or one of its address tables cannot be allocated. Binding comes
// before the tables because the failure paths undo everything through mock_eth_destroy(), which
// needs a mock.
struct mock_eth_port *mock_eth_create(const char *name, const struct mock_eth_config *cfg)
{
	struct ovx_eth_dev *dev = ovx_eth_dev_allocate(name);
	if (dev == nullptr)
		return nullptr;
	struct mock_eth_port *m = bind(dev, name, cfg);
	struct ovx_eth_dev_data *d = dev->data;
	if (m->cfg.max_mac_addrs > 0) {
		d->mac_addrs = static_cast<struct ovx_ether_addr *>(ovx_zmalloc_socket(
			"mock_eth_mac", sizeof(struct ovx_ether_addr) * m->cfg.max_mac_addrs, 0, 0));
		if (d->mac_addrs == nullptr) {
			mock_eth_destroy(m);
			return nullptr;
		}
		// A locally administered address ending in the port id, so ports differ: port 3 gets
		// 02:00:00:00:00:03.
		d->mac_addrs[0] = {{0x02, 0, 0, 0, 0, (uint8_t)m->port_id}};
	}
	if (m->cfg.max_hash_mac_addrs > 0) {
		d->hash_mac_addrs = static_cast<struct ovx_ether_addr *>(ovx_zmalloc_socket(
			"mock_eth_hash", sizeof(struct ovx_ether_addr) * m->cfg.max_hash_mac_addrs, 0, 0));
		if (d->hash_mac_addrs == nullptr) {
			mock_eth_destroy(m);
			return nullptr;
		}
	}
	d->dev_flags = m->cfg.dev_flags;
	d->numa_node = 0;
	return m;
}

// The port's data, with its queues and address tables, is the primary's work; only the process's
// own side is bound here, since function pointers cannot be taken from another process.
struct mock_eth_port *mock_eth_attach_secondary(const char *name, const struct mock_eth_config *cfg)
{
	struct ovx_eth_dev *dev = ovx_eth_dev_attach_secondary(name);
	return dev ? bind(dev, name, cfg) : nullptr;
}

void mock_eth_destroy(struct mock_eth_port *m)
{
	if (m == nullptr)
		return;
	struct ovx_eth_dev *dev = m->dev;
	// Queues and address tables belong to the primary, so a secondary only gives up its own record
	// and mock.
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY) {
		struct ovx_eth_dev_data *d = dev->data;
		d->dev_started = 0;
		/* Close through the full table, whatever the test left out. */
		m_close(dev);
		// Freed after the close, which walks these arrays to release the queues.
		ovx_free(d->rx_queues);
		ovx_free(d->tx_queues);
		ovx_free(d->mac_addrs);
		ovx_free(d->hash_mac_addrs);
	}
	ovx_eth_dev_release_port(dev);
	// Cleared only now because the close above looks the mock up to log and count its releases.
	mocks[m->port_id] = nullptr;
	delete m;
}

struct mock_eth_port *mock_eth_of(uint16_t port_id)
{
	return port_id < MOCK_ETH_MAX_PORTS ? mocks[port_id] : nullptr;
}

// Calls dropped by a full log are not counted.
unsigned mock_eth_count(const struct mock_eth_port *m, unsigned slot)
{
	unsigned n = 0;
	for (unsigned i = 0; i < m->nb_calls; i++)
		n += m->calls[i].slot == slot;
	return n;
}

// Returns the log index of a matching call, with n counted from 0, or -1. The && lowers n only on
// a match: for logged slots 5, 7, 5, asking for slot 5 with n = 1 skips index 0 and returns 2.
int mock_eth_find(const struct mock_eth_port *m, unsigned slot, unsigned n)
{
	for (unsigned i = 0; i < m->nb_calls; i++)
		if (m->calls[i].slot == slot && n-- == 0)
			return (int)i;
	return -1;
}

// Empties the log only; the release counters and queued packets stay.
void mock_eth_clear_log(struct mock_eth_port *m) { m->nb_calls = 0; }

// Returns how many packets were queued, which is fewer than n once the FIFO is full; the rest stay
// with the caller. A queue that is not set up gives -EINVAL.
int mock_eth_rx_inject(struct mock_eth_port *m, uint16_t queue, struct ovx_mbuf **pkts, uint16_t n)
{
	struct ovx_eth_dev_data *d = m->dev->data;
	if (queue >= d->nb_rx_queues || d->rx_queues[queue] == nullptr)
		return -EINVAL;
	auto *q = static_cast<struct mock_eth_queue *>(d->rx_queues[queue]);
	int done = 0;
	while (done < n && fifo_push(q, pkts[done]))
		done++;
	return done;
}

// Hands over sent packets oldest first, for the caller to free. An empty queue and one that is not
// set up both give 0.
uint16_t mock_eth_tx_take(struct mock_eth_port *m, uint16_t queue, struct ovx_mbuf **pkts, uint16_t n)
{
	struct ovx_eth_dev_data *d = m->dev->data;
	if (queue >= d->nb_tx_queues || d->tx_queues[queue] == nullptr)
		return 0;
	auto *q = static_cast<struct mock_eth_queue *>(d->tx_queues[queue]);
	uint16_t got = 0;
	struct ovx_mbuf *p;
	while (got < n && (p = fifo_pop(q)) != nullptr)
		pkts[got++] = p;
	return got;
}

uint16_t mock_eth_rx_burst(void *rxq, struct ovx_mbuf **pkts, uint16_t n)
{
	auto *q = static_cast<struct mock_eth_queue *>(rxq);
	uint16_t got = 0;
	struct ovx_mbuf *p;
	while (got < n && (p = fifo_pop(q)) != nullptr)
		pkts[got++] = p;
	return got;
}

// Stops at the first packet that does not fit, leaving pkts[sent] onwards with the caller. Room is
// set by MOCK_ETH_QUEUE_DEPTH, not the queue's nb_desc, and returns only as the test takes packets
// out, so leaving them there imitates a full ring.
uint16_t mock_eth_tx_burst(void *txq, struct ovx_mbuf **pkts, uint16_t n)
{
	auto *q = static_cast<struct mock_eth_queue *>(txq);
	uint16_t sent = 0;
	while (sent < n && fifo_push(q, pkts[sent]))
		sent++;
	return sent;
}

} // extern "C"
