/*
 * The Ethernet receive adapter: delegation to event drivers that read
 * Ethernet queues themselves, or a service that polls the queues in
 * weighted round-robin order, wraps every packet into a new event and
 * enqueues the events from a 128-event buffer.
 *
 * Adapters are heap records; the table of their pointers is the zone
 * "ovx_event_eth_rx_adapter_array", found by name in every process.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <numeric>

#include "event_adapter_kit.h"
#include "eventdev_private.h"
#include "ovx_cycles.h"
#include "ovx_errno.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_core.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_event_rx_hash.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_memzone.h"
#include "ovx_pause.h"
#include "ovx_service_component.h"
#include "ovx_spinlock.h"

namespace ovx::eventdev {

/* The Ethernet class's default key, as words. */
const uint32_t rss_key_be[10] = {
#define W(i) ovx::ethdev::rss_key_word(ovx::ethdev::default_rss_key, 4 * (i))
	W(0), W(1), W(2), W(3), W(4), W(5), W(6), W(7), W(8), W(9),
#undef W
};

/* The class's Toeplitz hash over the words as bytes, in network order. */
uint32_t toeplitz_hash(const uint32_t *tuple, unsigned words, const uint32_t key_be[10])
{
	// The class hashes byte strings, so words are spelled out high byte first whatever the
	// machine's own order: 0x0A000001 becomes 0A 00 00 01.
	uint8_t key[40], in[36];
	for (unsigned j = 0; j < 10; j++)
		for (unsigned b = 0; b < 4; b++)
			key[4 * j + b] = uint8_t(key_be[j] >> (24 - 8 * b));
	// in has room for 9 words (36 bytes); a larger count is cut to that rather than written past
	// its end.
	words = words < 9 ? words : 9;
	for (unsigned j = 0; j < words; j++)
		for (unsigned b = 0; b < 4; b++)
			in[4 * j + b] = uint8_t(tuple[j] >> (24 - 8 * b));
	return ovx::ethdev::toeplitz_hash(key, sizeof(key), in, 4 * words);
}

namespace {

// Reads byte by byte because the addresses need not be aligned: in an untagged IPv4 frame the
// source address starts at byte 26. The result is the same on either byte order.
uint32_t be32_at(const uint8_t *p)
{
	return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

constexpr uint16_t ether_type_ipv4 = 0x0800;
constexpr uint16_t ether_type_ipv6 = 0x86DD;
constexpr uint16_t ether_type_vlan = 0x8100;

} // namespace

uint32_t packet_addr_hash(const struct ovx_mbuf *m, const uint32_t key_be[10])
{
	/* Frames come from the wire: every header byte read must be there. */
	const uint8_t *f = ovx_pktmbuf_mtod(m, const uint8_t *);
	const unsigned len = m->data_len;
	// Two 6-byte addresses and the 2-byte type make 14 bytes. A VLAN tag adds 4, which moves the
	// real type to byte 16 and the network header to byte 18.
	unsigned net = 14;
	if (len < net)
		return 0;
	uint16_t type = uint16_t(f[12] << 8 | f[13]);
	if (type == ether_type_vlan) {
		net = 18;
		if (len < net)
			return 0;
		type = uint16_t(f[16] << 8 | f[17]);
	}
	uint32_t tuple[8];
	if (type == ether_type_ipv4) {
		// 20 bytes are the IPv4 header without options. Both addresses lie inside them, at 12 and
		// 16, so a longer header needs no extra care.
		if (len < net + 20)
			return 0;
		tuple[0] = be32_at(f + net + 12);
		tuple[1] = be32_at(f + net + 16);
		return toeplitz_hash(tuple, 2, key_be);
	}
	if (type == ether_type_ipv6) {
		if (len < net + 40)
			return 0;
		// The source address starts at byte 8 of the IPv6 header and the destination at 24, so
		// words 0 to 3 are the source and 4 to 7 the destination.
		for (unsigned w = 0; w < 8; w++)
			tuple[w] = be32_at(f + net + 8 + 4 * w);
		return toeplitz_hash(tuple, 8, key_be);
	}
	return 0;
}

} // namespace ovx::eventdev

using ovx::eventdev::packet_addr_hash;

namespace {

constexpr unsigned max_adapters = OVX_EVENT_ETH_RX_ADAPTER_MAX_INSTANCE;
constexpr uint16_t burst_size = 32;
// Four bursts, 128 events. eth_rx_poll() reads a queue only with at most 96 events waiting, so a
// full burst of 32 still fits.
constexpr uint16_t event_buffer_size = 4 * burst_size;
constexpr uint32_t default_max_nb_rx = 128;
// Flushes in a row that get no event through before the blocked time starts to be measured.
constexpr uint16_t blocked_threshold = 10;
// The low 20 bits, 0xFFFFF, which is what an event keeps of a flow id or hash.
constexpr uint32_t flow_id_bits = (UINT32_C(1) << 20) - 1;
constexpr const char *table_zone = "ovx_event_eth_rx_adapter_array";

struct ovx_event_eth_rx_adapter_queue {
	uint32_t queue_enabled;
	// How many times the queue appears in one trip through the schedule. The software path turns a
	// weight of 0 into 1 or refuses it, so polled queues have at least 1.
	uint16_t wt;
	uint8_t event_queue_id;
	uint8_t sched_type;
	uint8_t priority;
	uint32_t flow_id;
	// All ones when the configured flow_id replaces the packet hash, 0 when the hash is used.
	uint32_t flow_id_mask;
};

struct ovx_event_eth_rx_adapter_port {
	struct ovx_eth_dev *dev;
	struct ovx_event_eth_rx_adapter_queue *rx_queue;
	/* Records allocated: the port may be reconfigured with more queues
	 * afterwards, and no queue id beyond this may index them. */
	uint16_t nb_rx_queue_records;
	// Set once the event driver has accepted queues of this port; the poll array then leaves the
	// port out, and start, stop and statistics go to the driver.
	uint8_t internal_event_port;
	uint8_t dev_rx_started;
	// Queues enabled on this port by either path. The records are freed only at 0, and a start
	// passes the port over at 0.
	uint16_t nb_dev_queues;
};

struct eth_rx_poll_entry {
	uint16_t eth_dev_id;
	uint16_t eth_rx_qid;
};

struct rx_event_buffer {
	uint16_t count;
	struct ovx_event events[event_buffer_size];
};

struct __ovx_cache_aligned ovx_event_eth_rx_adapter {
	uint32_t rss_key_be[10];
	uint8_t eventdev_id;
	/* One record per possible port id, whatever existed at creation:
	 * ports come and go, and their ids index this table. */
	struct ovx_event_eth_rx_adapter_port eth_devices[OVX_MAX_ETHPORTS];
	uint8_t event_port_id;
	// Held during a service pass and during the software path of queue add and delete, which
	// change the queue records, the poll array and the schedule the pass reads. The service gives
	// up when it is taken; add and delete spin.
	ovx_spinlock_t rx_lock;
	uint32_t max_nb_rx;
	struct eth_rx_poll_entry *eth_rx_poll;
	// Enabled queues that the service polls. eth_poll_wrr_calc() must find exactly this many in
	// the records, or it fails with -EINVAL.
	uint16_t num_rx_polled;
	// Indexes into eth_rx_poll in polling order. Its length wrr_len is the sum of the weights, so
	// a queue of weight 3 appears three times.
	uint32_t *wrr_sched;
	uint32_t wrr_len;
	// Where the next pass starts; kept below wrr_len as long as the schedule has entries.
	uint32_t wrr_pos;
	struct rx_event_buffer event_enqueue_buffer;
	struct ovx_event_eth_rx_adapter_stats stats;
	// Flushes since the last progress that enqueued nothing. It stops rising once
	// rx_enq_block_start_ts is set, which marks the stall as being timed.
	uint16_t enq_block_count;
	uint64_t rx_enq_block_start_ts;
	ovx_event_eth_rx_adapter_conf_cb conf_cb;
	void *conf_arg;
	uint8_t default_cb_arg;
	uint8_t service_inited;
	// Enabled queues of both paths, polled ones and those a driver reads itself. free_record()
	// gives -EBUSY while it is above 0.
	uint32_t nb_queues;
	char mem_name[32];
	int socket_id;
	uint32_t service_id;
};

// slots stays null in this process until the first create runs init(); up to then the calls that
// look up an adapter return -EINVAL.
ovx::eventdev::adapter_table<ovx_event_eth_rx_adapter, max_adapters> adapters{table_zone, nullptr};

#define RX_ADAPTER_ID_OR_RET(id, retval)                                             \
	do {                                                                         \
		if ((id) >= max_adapters) {                                          \
			EVENTDEV_LOG("Invalid eth Rx adapter id = %d\n\n", int(id)); \
			return retval;                                               \
		}                                                                    \
	} while (0)

ovx_event_eth_rx_adapter *adapter_of(uint8_t id)
{
	return adapters.of(id);
}

/* Interleaved weighted round robin: the next poll-array index given the
 * previous one and the current weight. */
uint32_t wrr_next(const ovx_event_eth_rx_adapter *ra, unsigned n, int *cw, const eth_rx_poll_entry *poll, uint16_t max_wt,
		  uint16_t gcd, int prev)
{
	// Weights 3 and 2 give 0, 0, 1, 0, 1: at level 3 only queue 0 qualifies, at levels 2 and 1
	// both do. The heavier queue's turns are thus spread out rather than taken in one run.
	int i = prev;
	for (;;) {
		i = (i + 1) % int(n);
		// Each wrap to index 0 lowers the level by the common divisor, since levels between would
		// pick the same queues again. Below 1 it starts over at max_wt, which the heaviest queue
		// always meets, so the loop ends.
		if (i == 0) {
			*cw -= gcd;
			if (*cw <= 0)
				*cw = max_wt;
		}
		const ovx_event_eth_rx_adapter_queue &q = ra->eth_devices[poll[i].eth_dev_id].rx_queue[poll[i].eth_rx_qid];
		if (int(q.wt) >= *cw)
			return uint32_t(i);
	}
}

// Builds the new poll array and schedule beside the old ones and swaps them in at the end, so a
// failure leaves the old pair in place. The caller holds rx_lock, because a service pass reads
// both.
int eth_poll_wrr_calc(ovx_event_eth_rx_adapter *ra)
{
	// With nothing to poll both arrays go and wrr_len becomes 0, which makes the loop in
	// eth_rx_poll() run no step.
	if (ra->num_rx_polled == 0) {
		ovx_free(ra->eth_rx_poll);
		ovx_free(ra->wrr_sched);
		ra->eth_rx_poll = nullptr;
		ra->wrr_sched = nullptr;
		ra->wrr_len = ra->wrr_pos = 0;
		return 0;
	}
	auto *poll = static_cast<eth_rx_poll_entry *>(ovx_zmalloc_socket(
		ra->mem_name, OVX_CACHE_LINE_ROUNDUP(ra->num_rx_polled * sizeof(eth_rx_poll_entry)),
		OVX_CACHE_LINE_SIZE, ra->socket_id));
	if (poll == nullptr)
		return -ENOMEM;
	uint32_t len = 0, n = 0;
	uint16_t max_wt = 0, gcd = 0;
	for (uint16_t d = 0; d < OVX_MAX_ETHPORTS; d++) {
		const ovx_event_eth_rx_adapter_port &di = ra->eth_devices[d];
		if (di.rx_queue == nullptr || di.internal_event_port)
			continue;
		for (uint16_t q = 0; q < di.nb_rx_queue_records; q++) {
			const ovx_event_eth_rx_adapter_queue &qi = di.rx_queue[q];
			if (!qi.queue_enabled)
				continue;
			// n keeps counting past the array's size without writing, so a mismatch between
			// records and num_rx_polled shows up in the check below instead of overrunning poll.
			if (n < ra->num_rx_polled)
				poll[n] = {d, q};
			n++;
			len += qi.wt;
			if (qi.wt > max_wt)
				max_wt = qi.wt;
			// gcd starts at 0, and the divisor of 0 and a weight is that weight, so the first
			// queue needs no special case.
			gcd = std::gcd(gcd, qi.wt);
		}
	}
	if (n != ra->num_rx_polled) {
		ovx_free(poll);
		return -EINVAL;
	}
	auto *sched = static_cast<uint32_t *>(ovx_zmalloc_socket(ra->mem_name, OVX_CACHE_LINE_ROUNDUP(len * sizeof(uint32_t)),
								 OVX_CACHE_LINE_SIZE, ra->socket_id));
	if (sched == nullptr) {
		ovx_free(poll);
		return -ENOMEM;
	}
	// With prev at -1 the first step lands on index 0, where the level of -1 drops further and is
	// replaced by max_wt.
	int cw = -1, prev = -1;
	for (uint32_t i = 0; i < len; i++) {
		sched[i] = wrr_next(ra, n, &cw, poll, max_wt, gcd, prev);
		prev = int(sched[i]);
	}
	ovx_free(ra->eth_rx_poll);
	ovx_free(ra->wrr_sched);
	ra->eth_rx_poll = poll;
	ra->wrr_sched = sched;
	ra->wrr_len = len;
	// A shorter schedule can leave the old position past its end; otherwise polling goes on from
	// the same index.
	if (ra->wrr_pos >= len)
		ra->wrr_pos = 0;
	return 0;
}

/* ---- service path ---------------------------------------------------- */

void flush_event_buffer(ovx_event_eth_rx_adapter *ra)
{
	rx_event_buffer &buf = ra->event_enqueue_buffer;
	if (buf.count == 0)
		return;
	ovx_event_eth_rx_adapter_stats &st = ra->stats;
	const uint16_t n = ovx_event_enqueue_new_burst(ra->eventdev_id, ra->event_port_id, buf.events, buf.count);
	// The device may take only the first n events. The rest move to the front in their order: of
	// 40 with 30 taken, the last 10 end up in slots 0 to 9 and go out first next time.
	if (n != buf.count) {
		memmove(&buf.events[0], &buf.events[n], size_t(buf.count - n) * sizeof(ovx_event));
		st.rx_enq_retry++;
	}
	if (n != 0) {
		const uint64_t now = ovx_get_tsc_cycles();
		if (st.rx_enq_start_ts == 0)
			st.rx_enq_start_ts = now;
		// Progress ends a stall. Its time is added only if the clock was running, so stalls that
		// stayed under the threshold leave rx_enq_block_cycles as it was.
		if (ra->enq_block_count != 0) {
			ra->enq_block_count = 0;
			if (ra->rx_enq_block_start_ts != 0) {
				st.rx_enq_block_cycles += now - ra->rx_enq_block_start_ts;
				st.rx_enq_end_ts = now;
				ra->rx_enq_block_start_ts = 0;
			}
		}
	} else if (ra->rx_enq_block_start_ts == 0) {
		// Reached when nothing was enqueued and no stall is being timed yet. The tenth such flush
		// in a row starts the clock, so the nine before it are not part of the measured time.
		ra->enq_block_count++;
		if (ra->enq_block_count >= blocked_threshold)
			ra->rx_enq_block_start_ts = ovx_get_tsc_cycles();
	}
	buf.count = uint16_t(buf.count - n);
	st.rx_enq_count += n;
}

// The caller makes sure that num is at least 1, as mbufs[0] is read, and that the buffer has room
// for num more events.
void fill_event_buffer(ovx_event_eth_rx_adapter *ra, uint16_t eth_dev_id, uint16_t qid, ovx_mbuf **mbufs, uint16_t num)
{
	const ovx_event_eth_rx_adapter_queue &q = ra->eth_devices[eth_dev_id].rx_queue[qid];
	rx_event_buffer &buf = ra->event_enqueue_buffer;
	// The first packet decides for the whole burst whether hashes are computed. With a fixed flow
	// id the mask is all ones and the hash would drop out anyway, so none is computed.
	const bool do_rss = !(mbufs[0]->ol_flags & PKT_RX_RSS_HASH) && q.flow_id_mask == 0;
	for (uint16_t i = 0; i < num; i++) {
		ovx_mbuf *m = mbufs[i];
		const uint32_t hash = do_rss ? packet_addr_hash(m, ra->rss_key_be) : m->hash.rss;
		ovx_event &ev = buf.events[buf.count + i];
		ev.event = 0;
		// A mask of all ones leaves the configured flow id, a mask of 0 the hash. A hash of
		// 0x12345678 ends up as flow 0x45678.
		ev.flow_id = ((q.flow_id & q.flow_id_mask) | (hash & ~q.flow_id_mask)) & flow_id_bits;
		ev.sub_event_type = 0;
		ev.event_type = OVX_EVENT_TYPE_ETH_RX_ADAPTER;
		ev.op = OVX_EVENT_OP_NEW;
		ev.sched_type = q.sched_type & 3;
		ev.queue_id = q.event_queue_id;
		ev.priority = q.priority;
		ev.mbuf = m;
	}
	buf.count = uint16_t(buf.count + num);
}

// One pass makes at most one trip through the schedule, starting at wrr_pos. It ends early when
// the buffer has no room for a burst or when more than max_nb_rx packets came in, and returns the
// number received.
uint32_t eth_rx_poll(ovx_event_eth_rx_adapter *ra)
{
	uint32_t nb_rx = 0;
	uint32_t wrr_pos = ra->wrr_pos;
	rx_event_buffer &buf = ra->event_enqueue_buffer;
	ovx_mbuf *mbufs[burst_size];

	for (uint32_t visited = 0; visited < ra->wrr_len; visited++) {
		const eth_rx_poll_entry &e = ra->eth_rx_poll[ra->wrr_sched[wrr_pos]];
		if (buf.count >= burst_size)
			flush_event_buffer(ra);
		// Still more than 96 events after the flush means that a burst of 32 might not fit.
		// Stopping before the read leaves the packets in their Ethernet queue.
		if (buf.count > event_buffer_size - burst_size)
			break;
		ra->stats.rx_poll_count++;
		const uint16_t n = ovx_eth_rx_burst(e.eth_dev_id, e.eth_rx_qid, mbufs, burst_size);
		ra->stats.rx_packets += n;
		if (n != 0)
			fill_event_buffer(ra, e.eth_dev_id, e.eth_rx_qid, mbufs, n);
		nb_rx += n;
		// Tested after a burst, so the limit can be passed by part of one: with 128, a pass can
		// return up to 160 packets. The next position is stored so that the following pass goes on
		// behind this queue.
		if (nb_rx > ra->max_nb_rx) {
			ra->wrr_pos = (wrr_pos + 1) % ra->wrr_len;
			return nb_rx;
		}
		if (++wrr_pos == ra->wrr_len)
			wrr_pos = 0;
	}
	// A full trip of wrr_len steps ends where it began, so wrr_pos needs no update for it.
	return nb_rx;
}

int32_t event_eth_rx_adapter_service_func(void *args)
{
	auto *ra = static_cast<ovx_event_eth_rx_adapter *>(args);
	// Gives up its turn instead of waiting when another lcore or a queue add or delete holds the
	// lock.
	if (!ovx_spinlock_trylock(&ra->rx_lock))
		return 0;
	// The poll flushes only from 32 events up. When no packet arrived, a smaller remainder is sent
	// here so that it does not wait for more traffic.
	if (eth_rx_poll(ra) == 0 && ra->event_enqueue_buffer.count != 0)
		flush_event_buffer(ra);
	ovx_spinlock_unlock(&ra->rx_lock);
	return 0;
}

/* ---- configuration --------------------------------------------------- */

int default_conf_cb(uint8_t id, uint8_t dev_id, ovx_event_eth_rx_adapter_conf *conf, void *arg)
{
	(void)id;
	return ovx::eventdev::default_conf_cb(dev_id, static_cast<const ovx_event_port_conf *>(arg), &conf->event_port_id,
					      &conf->max_nb_rx, default_max_nb_rx);
}

// Runs at the first software queue add, under rx_lock. service_inited is set only at the end, so
// after a failure the next add tries the whole set-up again.
int init_service(ovx_event_eth_rx_adapter *ra, uint8_t id)
{
	if (ra->service_inited)
		return 0;
	ovx_service_spec spec{};
	snprintf(spec.name, sizeof(spec.name), "%s", ra->mem_name);
	spec.socket_id = ra->socket_id;
	spec.callback = event_eth_rx_adapter_service_func;
	spec.callback_data = ra;
	// More than one lcore may enter the callback at once; its trylock lets only one of them poll.
	spec.capabilities = OVX_SERVICE_MT_SAFE;
	int ret = ovx_service_component_register(&spec, &ra->service_id);
	if (ret != 0) {
		EVENTDEV_LOG("failed to register service %s err = %d\n", spec.name, ret);
		return ret;
	}
	ovx_event_eth_rx_adapter_conf conf{};
	// The callback supplies the event port that the flushes enqueue to. The default one adds a
	// port to the event device, stopping and restarting it if it runs.
	ret = ra->conf_cb(id, ra->eventdev_id, &conf, ra->conf_arg);
	if (ret != 0) {
		EVENTDEV_LOG("configuration callback failed err = %d\n", ret);
		// Without this the service would stay registered with service_inited at 0, and
		// adapter_release() would not remove it.
		ovx_service_component_unregister(ra->service_id);
		return ret;
	}
	ra->event_port_id = conf.event_port_id;
	ra->max_nb_rx = conf.max_nb_rx;
	ra->service_inited = 1;
	return 0;
}

/* The port's queue records, allocated at its first queue add. */
int alloc_queue_records(ovx_event_eth_rx_adapter *ra, ovx_event_eth_rx_adapter_port &di)
{
	return ovx::eventdev::queue_records_alloc(di.rx_queue, di.nb_rx_queue_records, di.dev->data->nb_rx_queues,
						  ra->mem_name, ra->socket_id);
}

void free_queue_records(ovx_event_eth_rx_adapter_port &di)
{
	ovx::eventdev::queue_records_free(di.rx_queue, di.nb_rx_queue_records, di.nb_dev_queues);
}

/* The queues one call names: [first, end). */
struct queue_range {
	uint16_t first, end;
};

// For -1 the range ends at the record count, so the records must be allocated first. Other ids
// must already be range-checked: 5 gives [5, 6).
queue_range range_of(const ovx_event_eth_rx_adapter_port &di, int32_t rx_queue_id)
{
	if (rx_queue_id == -1)
		return {0, di.nb_rx_queue_records};
	return {uint16_t(rx_queue_id), uint16_t(rx_queue_id + 1)};
}

// Changes only records and counts. The poll array and schedule still name the queues until
// eth_poll_wrr_calc() has rebuilt them.
void sw_queue_del(ovx_event_eth_rx_adapter *ra, ovx_event_eth_rx_adapter_port &di, int32_t rx_queue_id)
{
	if (di.rx_queue == nullptr)
		return;
	const queue_range r = range_of(di, rx_queue_id);
	for (uint16_t q = r.first; q < r.end && ra->nb_queues != 0; q++) {
		ovx_event_eth_rx_adapter_queue &qi = di.rx_queue[q];
		if (!qi.queue_enabled)
			continue;
		qi.queue_enabled = 0;
		ra->num_rx_polled--;
		ra->nb_queues--;
		di.nb_dev_queues--;
	}
}

// Adding a queue that is already enabled overwrites its event settings and weight but leaves the
// counts alone. The schedule is rebuilt by the caller, which holds rx_lock.
void sw_queue_add(ovx_event_eth_rx_adapter *ra, ovx_event_eth_rx_adapter_port &di, int32_t rx_queue_id,
		  const ovx_event_eth_rx_adapter_queue_conf *conf)
{
	const queue_range r = range_of(di, rx_queue_id);
	for (uint16_t q = r.first; q < r.end; q++) {
		ovx_event_eth_rx_adapter_queue &qi = di.rx_queue[q];
		qi.event_queue_id = conf->ev.queue_id;
		qi.sched_type = conf->ev.sched_type;
		qi.priority = conf->ev.priority;
		qi.wt = conf->servicing_weight;
		if (conf->rx_queue_flags & OVX_EVENT_ETH_RX_ADAPTER_QUEUE_FLOW_ID_VALID) {
			qi.flow_id = conf->ev.flow_id;
			qi.flow_id_mask = ~UINT32_C(0);
		}
		if (!qi.queue_enabled) {
			ra->num_rx_polled++;
			ra->nb_queues++;
			di.nb_dev_queues++;
			qi.queue_enabled = 1;
		}
	}
}

/* Marks the internal-port queue records enabled or disabled, keeping the counts. */
void hw_queues_set(ovx_event_eth_rx_adapter *ra, ovx_event_eth_rx_adapter_port &di, int32_t rx_queue_id, bool enable)
{
	// num_rx_polled is left alone here because the service does not poll these queues; counting
	// them would make eth_poll_wrr_calc() find too few.
	const queue_range r = range_of(di, rx_queue_id);
	for (uint16_t q = r.first; q < r.end; q++) {
		ovx_event_eth_rx_adapter_queue &qi = di.rx_queue[q];
		if (bool(qi.queue_enabled) == enable)
			continue;
		qi.queue_enabled = enable;
		if (enable) {
			ra->nb_queues++;
			di.nb_dev_queues++;
		} else {
			ra->nb_queues--;
			di.nb_dev_queues--;
		}
	}
}

/* The checks queue add and queue delete share: adapter, port and
 * capabilities; the adapter and the port's record on success. */
int common_checks(uint8_t id, uint16_t eth_dev_id, ovx_event_eth_rx_adapter **ra_out, uint32_t *caps)
{
	// Both callers index eth_devices with this id next, so it is checked against the table's size
	// as well as for a valid port.
	if (eth_dev_id >= OVX_MAX_ETHPORTS || !ovx_eth_dev_is_valid_port(eth_dev_id))
		return -EINVAL;
	ovx_event_eth_rx_adapter *ra = adapter_of(id);
	if (ra == nullptr)
		return -EINVAL;
	int ret = ovx_event_eth_rx_adapter_caps_get(ra->eventdev_id, uint8_t(eth_dev_id), caps);
	if (ret != 0) {
		EVENTDEV_LOG("Failed to get adapter caps edev %ueth port %u\n", unsigned(id), unsigned(eth_dev_id));
		return ret;
	}
	*ra_out = ra;
	return 0;
}

// Start takes the ports with queues, stop those marked started. Ports bound to the driver are
// passed to it one by one, while the polled ports share a single service, whose run state is set
// once after the loop.
int rx_adapter_ctrl(uint8_t id, int start)
{
	RX_ADAPTER_ID_OR_RET(id, -EINVAL);
	ovx_event_eth_rx_adapter *ra = adapter_of(id);
	if (ra == nullptr)
		return -EINVAL;
	struct ovx_eventdev *dev = &ovx_eventdevs[ra->eventdev_id];
	bool use_service = false;
	for (uint16_t d = 0; d < OVX_MAX_ETHPORTS; d++) {
		ovx_event_eth_rx_adapter_port &di = ra->eth_devices[d];
		if (start ? di.nb_dev_queues == 0 : !di.dev_rx_started)
			continue;
		use_service |= !di.internal_event_port;
		di.dev_rx_started = uint8_t(start);
		if (!di.internal_event_port)
			continue;
		if (start && dev->dev_ops->eth_rx_adapter_start != nullptr)
			dev->dev_ops->eth_rx_adapter_start(dev, di.dev);
		else if (!start && dev->dev_ops->eth_rx_adapter_stop != nullptr)
			dev->dev_ops->eth_rx_adapter_stop(dev, di.dev);
	}
	if (use_service && ra->service_inited)
		ovx_service_runstate_set(ra->service_id, uint32_t(start));
	return 0;
}

} // namespace

int ovx_event_eth_rx_adapter_create_ext(uint8_t id, uint8_t dev_id, ovx_event_eth_rx_adapter_conf_cb conf_cb,
					void *conf_arg)
{
	RX_ADAPTER_ID_OR_RET(id, -EINVAL);
	EVENTDEV_VALID_OR_RET(dev_id, -EINVAL);
	if (conf_cb == nullptr)
		return -EINVAL;
	return adapters.create_record(EVENTDEV_CALLER, "Eth Rx", "ovx_event_eth_rx_adapter_%d", id, dev_id, conf_cb,
				      conf_arg, &default_conf_cb, [](ovx_event_eth_rx_adapter &ra) {
					      // fill_event_buffer() hashes with the adapter's own copy of the key.
					      memcpy(ra.rss_key_be, ovx::eventdev::rss_key_be, sizeof(ra.rss_key_be));
					      ovx_spinlock_init(&ra.rx_lock);
					      for (uint16_t d = 0; d < OVX_MAX_ETHPORTS; d++)
						      ra.eth_devices[d].dev = &ovx_eth_devices[d];
				      });
}

int ovx_event_eth_rx_adapter_create(uint8_t id, uint8_t dev_id, const struct ovx_event_port_conf *port_conf)
{
	if (port_conf == nullptr)
		return -EINVAL;
	// Checked before the copy is made, so a bad id costs no allocation.
	RX_ADAPTER_ID_OR_RET(id, -EINVAL);
	// Once created, the record holds the copy in conf_arg, where init_service() hands it to the
	// default callback; adapter_release() frees it.
	return ovx::eventdev::create_with_port_conf("ovx_event_eth_rx_adapter", port_conf, [=](ovx_event_port_conf *pc) {
		return ovx_event_eth_rx_adapter_create_ext(id, dev_id, default_conf_cb, pc);
	});
}

int ovx_event_eth_rx_adapter_free(uint8_t id)
{
	RX_ADAPTER_ID_OR_RET(id, -EINVAL);
	return adapters.free_record(EVENTDEV_CALLER, id, &ovx_event_eth_rx_adapter::nb_queues,
				    [](ovx_event_eth_rx_adapter &ra) {
					    // free_record() stops and unregisters the service before this runs, since
					    // the service callback reads the records, the poll array and the schedule.
					    for (ovx_event_eth_rx_adapter_port &di : ra.eth_devices)
						    ovx_free(di.rx_queue);
					    ovx_free(ra.eth_rx_poll);
					    ovx_free(ra.wrr_sched);
				    });
}

// After the shared checks an add takes one of two ways: the event driver binds the queues itself,
// or the queues join the poll schedule of the adapter's service, which the first such add
// registers.
int ovx_event_eth_rx_adapter_queue_add(uint8_t id, uint16_t eth_dev_id, int32_t rx_queue_id,
				       const struct ovx_event_eth_rx_adapter_queue_conf *queue_conf)
{
	RX_ADAPTER_ID_OR_RET(id, -EINVAL);
	if (queue_conf == nullptr)
		return -EINVAL;
	ovx_event_eth_rx_adapter *ra = nullptr;
	uint32_t cap = 0;
	int ret = common_checks(id, eth_dev_id, &ra, &cap);
	if (ret != 0)
		return ret;
	if ((queue_conf->rx_queue_flags & OVX_EVENT_ETH_RX_ADAPTER_QUEUE_FLOW_ID_VALID) &&
	    !(cap & OVX_EVENT_ETH_RX_ADAPTER_CAP_OVERRIDE_FLOW_ID)) {
		EVENTDEV_LOG("Flow ID override is not supported, eth port: %u adapter id: %u\n", unsigned(eth_dev_id),
			     unsigned(id));
		return -EINVAL;
	}
	ovx_event_eth_rx_adapter_port &di = ra->eth_devices[eth_dev_id];
	// Without this capability all queues of a port must feed one event queue, so only an add of
	// the whole port, -1, is accepted.
	if (!(cap & OVX_EVENT_ETH_RX_ADAPTER_CAP_MULTI_EVENTQ)) {
		if (rx_queue_id != -1) {
			EVENTDEV_LOG("Rx queues can only be connected to single event queue id %u eth port %u\n",
				     unsigned(id), unsigned(eth_dev_id));
			return -EINVAL;
		}
	} else if (rx_queue_id != -1 && uint32_t(rx_queue_id) >= di.dev->data->nb_rx_queues) {
		EVENTDEV_LOG("Invalid rx queue_id %u\n", unsigned(rx_queue_id));
		return -EINVAL;
	}
	/* Records sized at an earlier add must hold the queue too. */
	if (rx_queue_id != -1 && di.rx_queue != nullptr && uint32_t(rx_queue_id) >= di.nb_rx_queue_records) {
		EVENTDEV_LOG("Invalid rx queue_id %u\n", unsigned(rx_queue_id));
		return -EINVAL;
	}

	struct ovx_eventdev *dev = &ovx_eventdevs[ra->eventdev_id];
	if (cap & OVX_EVENT_ETH_RX_ADAPTER_CAP_INTERNAL_PORT) {
		if (dev->dev_ops->eth_rx_adapter_queue_add == nullptr)
			return -ENOTSUP;
		// Allocated before the driver is called, so that a lack of memory is found while nothing
		// is bound yet.
		ret = alloc_queue_records(ra, di);
		if (ret != 0)
			return ret;
		ret = dev->dev_ops->eth_rx_adapter_queue_add(dev, di.dev, rx_queue_id, queue_conf);
		if (ret != 0) {
			// Has an effect only when no queue of the port is added; records that earlier adds use
			// stay.
			free_queue_records(di);
			return ret;
		}
		di.internal_event_port = 1;
		hw_queues_set(ra, di, rx_queue_id, true);
		return 0;
	}

	// Waits for a running service pass to end. From here to the unlock no pass sees half-changed
	// records or a schedule being replaced.
	while (!ovx_spinlock_trylock(&ra->rx_lock))
		ovx_pause();
	// Done under the lock so that two adds at the same time cannot both register a service.
	ret = init_service(ra, id);
	ovx_event_eth_rx_adapter_queue_conf conf = *queue_conf;
	// A weight of 0 asks for interrupt-driven reception. That is refused if the port is configured
	// for receive interrupts; otherwise the queue is polled with weight 1.
	if (ret == 0 && conf.servicing_weight == 0) {
		if (di.dev->data->conf.intr_conf.rxq) {
			EVENTDEV_LOG("Interrupt driven queues not supported\n");
			ret = -ENOTSUP;
		} else {
			conf.servicing_weight = 1;
		}
	}
	if (ret == 0)
		ret = alloc_queue_records(ra, di);
	if (ret == 0) {
		// The queues must be marked before the calculation, which collects enabled records and
		// compares their number with num_rx_polled.
		sw_queue_add(ra, di, rx_queue_id, &conf);
		ret = eth_poll_wrr_calc(ra);
		if (ret != 0) {
			sw_queue_del(ra, di, rx_queue_id);
			free_queue_records(di);
		}
	}
	ovx_spinlock_unlock(&ra->rx_lock);
	// The service is let run only after the schedule is in place and the lock is free.
	if (ret == 0 && ra->num_rx_polled != 0)
		ovx_service_component_runstate_set(ra->service_id, 1);
	return ret;
}

int ovx_event_eth_rx_adapter_queue_del(uint8_t id, uint16_t eth_dev_id, int32_t rx_queue_id)
{
	RX_ADAPTER_ID_OR_RET(id, -EINVAL);
	ovx_event_eth_rx_adapter *ra = nullptr;
	uint32_t cap = 0;
	int ret = common_checks(id, eth_dev_id, &ra, &cap);
	if (ret != 0)
		return ret;
	ovx_event_eth_rx_adapter_port &di = ra->eth_devices[eth_dev_id];
	if (rx_queue_id != -1 && uint32_t(rx_queue_id) >= di.dev->data->nb_rx_queues) {
		EVENTDEV_LOG("Invalid rx queue_id %u\n", unsigned(rx_queue_id));
		return -EINVAL;
	}
	if (rx_queue_id != -1 && di.rx_queue != nullptr && uint32_t(rx_queue_id) >= di.nb_rx_queue_records)
		return -EINVAL;

	struct ovx_eventdev *dev = &ovx_eventdevs[ra->eventdev_id];
	if (cap & OVX_EVENT_ETH_RX_ADAPTER_CAP_INTERNAL_PORT) {
		if (dev->dev_ops->eth_rx_adapter_queue_del == nullptr)
			return -ENOTSUP;
		// The driver is asked first, so a refusal leaves the records and counts showing the queues
		// as still added.
		ret = dev->dev_ops->eth_rx_adapter_queue_del(dev, di.dev, rx_queue_id);
		if (ret == 0 && di.rx_queue != nullptr) {
			hw_queues_set(ra, di, rx_queue_id, false);
			free_queue_records(di);
		}
		return ret;
	}

	while (!ovx_spinlock_trylock(&ra->rx_lock))
		ovx_pause();
	// Takes the queues off the counts first, because the recalculation sizes its arrays by
	// num_rx_polled.
	sw_queue_del(ra, di, rx_queue_id);
	ret = eth_poll_wrr_calc(ra);
	if (ret != 0)
		EVENTDEV_LOG("WRR recalculation failed %d\n", ret);
	if (di.rx_queue != nullptr)
		free_queue_records(di);
	ovx_spinlock_unlock(&ra->rx_lock);
	// With no polled queue left the service is told not to run but stays registered, so a later
	// add only has to switch it on again.
	if (ra->service_inited)
		ovx_service_component_runstate_set(ra->service_id, ra->num_rx_polled != 0);
	return 0;
}

int ovx_event_eth_rx_adapter_start(uint8_t id)
{
	return rx_adapter_ctrl(id, 1);
}

int ovx_event_eth_rx_adapter_stop(uint8_t id)
{
	return rx_adapter_ctrl(id, 0);
}

int ovx_event_eth_rx_adapter_stats_get(uint8_t id, struct ovx_event_eth_rx_adapter_stats *stats)
{
	RX_ADAPTER_ID_OR_RET(id, -EINVAL);
	ovx_event_eth_rx_adapter *ra = adapter_of(id);
	if (ra == nullptr || stats == nullptr)
		return -EINVAL;
	*stats = {};
	struct ovx_eventdev *dev = &ovx_eventdevs[ra->eventdev_id];
	// Only packets received and events enqueued are summed over the drivers; the other counters
	// describe the service alone.
	uint64_t rx_packets = 0, rx_enq = 0;
	for (ovx_event_eth_rx_adapter_port &di : ra->eth_devices) {
		if (!di.internal_event_port || dev->dev_ops->eth_rx_adapter_stats_get == nullptr)
			continue;
		ovx_event_eth_rx_adapter_stats dev_stats{};
		if (dev->dev_ops->eth_rx_adapter_stats_get(dev, di.dev, &dev_stats) == 0) {
			rx_packets += dev_stats.rx_packets;
			rx_enq += dev_stats.rx_enq_count;
		}
	}
	// The service's counters replace the whole structure, so they must be copied before the driver
	// sums are added.
	if (ra->service_inited)
		*stats = ra->stats;
	stats->rx_packets += rx_packets;
	stats->rx_enq_count += rx_enq;
	return 0;
}

// Resets the drivers of bound ports first, then the service's own counters, including the stored
// start and end time stamps.
int ovx_event_eth_rx_adapter_stats_reset(uint8_t id)
{
	RX_ADAPTER_ID_OR_RET(id, -EINVAL);
	ovx_event_eth_rx_adapter *ra = adapter_of(id);
	if (ra == nullptr)
		return -EINVAL;
	struct ovx_eventdev *dev = &ovx_eventdevs[ra->eventdev_id];
	for (ovx_event_eth_rx_adapter_port &di : ra->eth_devices)
		if (di.internal_event_port && dev->dev_ops->eth_rx_adapter_stats_reset != nullptr)
			dev->dev_ops->eth_rx_adapter_stats_reset(dev, di.dev);
	ra->stats = {};
	return 0;
}

// A record gets its service at the first queue add on the software path; until then, or with
// driver-bound ports alone, the answer is -ESRCH.
int ovx_event_eth_rx_adapter_service_id_get(uint8_t id, uint32_t *service_id)
{
	RX_ADAPTER_ID_OR_RET(id, -EINVAL);
	return adapters.service_id_get(id, service_id);
}
