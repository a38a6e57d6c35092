/*
 * The software event device: probe and remove, the device arguments, the
 * control operations (configure, queues, ports, links, start, stop, close)
 * and the dump.
 */
#include <errno.h>
#include <inttypes.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>

#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_kvargs.h"
#include "ovx_kvargs_table.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"
#include "ovx_service_component.h"
#include "sw_evdev.h"

namespace ovx::event_sw {

unsigned sw_pinned_flows(const sw_queue *q, unsigned port)
{
	unsigned n = 0;
	for (const sw_flow_pin &f : q->flows)
		n += f.port == int32_t(port);
	return n;
}

uint64_t sw_queue_inflight(const sw_queue *q)
{
	uint64_t n = 0;
	for (const sw_flow_pin &f : q->flows)
		n += f.pending;
	return n;
}

int32_t sw_sched_service_func(void *args)
{
	sw_event_schedule(static_cast<ovx_eventdev *>(args));
	return 0;
}

} // namespace ovx::event_sw

using namespace ovx::event_sw;

namespace {

constexpr const char *NUMA_NODE_ARG = "numa_node";
constexpr const char *SCHED_QUANTA_ARG = "sched_quanta";
constexpr const char *CREDIT_QUANTA_ARG = "credit_quanta";

const char *const sw_args[] = {NUMA_NODE_ARG, SCHED_QUANTA_ARG, CREDIT_QUANTA_ARG, nullptr};

struct sw_dev_args {
	int socket_id;
	int sched_quanta = SW_DEFAULT_SCHED_QUANTA;
	int credit_quanta = SW_DEFAULT_CREDIT_QUANTA;
};

/* The build has one NUMA node; -1 is "any socket". A credit quanta of 0
 * would never let a port take a credit, so every new event would be
 * refused forever. */
const ovx::kvargs::row sw_arg_rows[] = {
	{NUMA_NODE_ARG, ovx::kvargs::parse_decimal, -1, 0, offsetof(sw_dev_args, socket_id),
	 "%s: Error parsing numa node parameter\n"},
	{SCHED_QUANTA_ARG, ovx::kvargs::parse_decimal, 0, 4095, offsetof(sw_dev_args, sched_quanta),
	 "%s: Error parsing sched quanta parameter\n"},
	{CREDIT_QUANTA_ARG, ovx::kvargs::parse_decimal, 1, 127, offsetof(sw_dev_args, credit_quanta),
	 "%s: Error parsing credit quanta parameter\n"},
};

const char *const sched_type_names[] = {"Ordered", "Atomic", "Parallel", "Directed"};
constexpr const char *COL_RED = "\x1b[31m";
constexpr const char *COL_RESET = "\x1b[0m";

/* ---- queues ----------------------------------------------------------- */

void sw_queue_release(ovx_eventdev *dev, uint8_t id)
{
	sw_evdev *sw = sw_pmd_priv(dev);
	sw_queue *q = &sw->queue_table[id];
	for (sw_iq *&iq : q->iq) {
		ovx_free(iq);
		iq = nullptr;
	}
	if (q->sched_type == SW_SCHED_TYPE_ORDERED) {
		ovx_free(q->reorder_slots);
		ovx_ring_free(q->reorder_freelist);
	}
	memset(static_cast<void *>(q), 0, sizeof(*q));
}

int qid_init(sw_evdev *sw, unsigned idx, int8_t type, const ovx_event_queue_conf *conf)
{
	sw_queue *q = &sw->queue_table[idx];
	const int socket = sw->dev_data->socket_id;
	bool ok = false;
	auto undo = ovx::scope_exit([&] {
		if (ok)
			return;
		for (sw_iq *&iq : q->iq) {
			ovx_free(iq);
			iq = nullptr;
		}
		ovx_free(q->reorder_slots);
		q->reorder_slots = nullptr;
		ovx_ring_free(q->reorder_freelist);
		q->reorder_freelist = nullptr;
	});

	for (unsigned i = 0; i < SW_IQS_MAX; i++) {
		char name[12];
		snprintf(name, sizeof(name), "q_%u_iq_%u", idx, i);
		q->iq[i] = static_cast<sw_iq *>(ovx_zmalloc_socket(name, sizeof(sw_iq), OVX_CACHE_LINE_SIZE, socket));
		if (q->iq[i] == nullptr) {
			SW_LOG_ERR("Failed to allocate iq %u of queue %u\n", i, idx);
			return -EINVAL;
		}
		memcpy(q->iq[i]->name, name, sizeof(name));
	}
	for (sw_flow_pin &f : q->flows)
		f = sw_flow_pin{-1, 0};
	q->queue_id = idx;
	q->sched_type = type;
	q->priority = conf->priority;

	if (type == SW_SCHED_TYPE_ORDERED) {
		if (conf->nb_atomic_order_sequences == 0 || conf->nb_atomic_order_sequences > SW_EVENTS_MAX) {
			SW_LOG_ERR("Invalid order sequence count %u\n", unsigned(conf->nb_atomic_order_sequences));
			return -EINVAL;
		}
		/* The entries 0 .. window-2 circulate and the head moves modulo
		 * window - 1: a window of one would leave none. */
		uint32_t window = ovx_align32pow2(conf->nb_atomic_order_sequences);
		if (window < 2)
			window = 2;
		q->window_len = window - 1;
		char name[OVX_RING_NAMESIZE];
		snprintf(name, sizeof(name), "sw%d_iq_%d_rob", int(sw->dev_data->dev_id), int(SW_QID_NUM_FIDS));
		q->reorder_slots = static_cast<sw_reorder_slot *>(
			ovx_zmalloc_socket(name, sizeof(sw_reorder_slot) * window, OVX_CACHE_LINE_SIZE, socket));
		if (q->reorder_slots == nullptr) {
			SW_LOG_ERR("reorder buffer malloc failed\n");
			return -EINVAL;
		}
		snprintf(name, sizeof(name), "sw%d_q%d_freelist", int(sw->dev_data->dev_id), int(idx));
		ovx_ring_free(ovx_ring_lookup(name));
		q->reorder_freelist =
			ovx_ring_create(name, window, socket, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
		if (q->reorder_freelist == nullptr) {
			SW_LOG_ERR("freelist ring create failed\n");
			return -EINVAL;
		}
		for (uint32_t i = 0; i < window - 1; i++) {
			void *slot = &q->reorder_slots[i];
			if (ovx_ring_enqueue(q->reorder_freelist, slot) != 0) {
				SW_LOG_ERR("freelist fill failed\n");
				return -EINVAL;
			}
		}
		q->reorder_head = 0;
		q->rr_next = 0;
	}
	ok = true;
	q->set_up = 1;
	return 0;
}

int sw_queue_setup(ovx_eventdev *dev, uint8_t id, const ovx_event_queue_conf *conf)
{
	sw_evdev *sw = sw_pmd_priv(dev);
	int8_t type;
	if (conf->event_queue_cfg & OVX_EVENT_QUEUE_CFG_SINGLE_LINK) {
		type = SW_SCHED_TYPE_DIRECT;
	} else if (conf->event_queue_cfg & OVX_EVENT_QUEUE_CFG_ALL_TYPES) {
		SW_LOG_ERR("QUEUE_CFG_ALL_TYPES not supported\n\n");
		return -ENOTSUP;
	} else {
		if (conf->schedule_type > OVX_SCHED_TYPE_PARALLEL) {
			SW_LOG_ERR("Invalid schedule type %u\n", unsigned(conf->schedule_type));
			return -EINVAL;
		}
		type = int8_t(conf->schedule_type);
	}
	if (sw->queue_table[id].set_up)
		sw_queue_release(dev, id);
	return qid_init(sw, id, type, conf);
}

void sw_queue_def_conf(ovx_eventdev *, uint8_t, ovx_event_queue_conf *conf)
{
	conf->nb_atomic_flows = 4096;
	conf->nb_atomic_order_sequences = 1;
	conf->event_queue_cfg = 0;
	conf->schedule_type = OVX_SCHED_TYPE_ATOMIC;
	conf->priority = OVX_EVENT_DEV_PRIORITY_NORMAL;
}

/* ---- ports ------------------------------------------------------------ */

void sw_port_def_conf(ovx_eventdev *, uint8_t, ovx_event_port_conf *conf)
{
	conf->new_event_threshold = 1024;
	conf->dequeue_depth = 16;
	conf->enqueue_depth = 16;
}

ovx_event_ring *port_ring(sw_evdev *sw, unsigned port_id, const char *what, unsigned count)
{
	char name[OVX_RING_NAMESIZE];
	const char *fmt = strcmp(what, "rx_worker_ring") == 0 ? "sw%d_p%u_%s" : "sw%d_p%u, %s";
	snprintf(name, sizeof(name), fmt, int(sw->dev_data->dev_id), port_id, what);
	ovx_event_ring_free(ovx_event_ring_lookup(name));
	return ovx_event_ring_create(name, count, sw->dev_data->socket_id,
				     OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ | OVX_RING_F_EXACT_SZ);
}

int sw_port_setup(ovx_eventdev *dev, uint8_t port_id, const ovx_event_port_conf *conf)
{
	sw_evdev *sw = sw_pmd_priv(dev);
	sw_port *p = &sw->port_table[port_id];

	if (p->set_up) {
		/* The old port's credits and its uncompleted events go back. */
		__atomic_sub_fetch(&sw->inflight_total, int32_t(p->credits) + int32_t(p->inflight), __ATOMIC_SEQ_CST);
		ovx_event_ring_free(p->rx_worker_ring);
		ovx_event_ring_free(p->cq_worker_ring);
	}
	memset(static_cast<void *>(p), 0, sizeof(*p));
	p->dev = sw;
	p->port_id = port_id;

	/* Until it is set up again the port is gone: links refuse it. */
	dev->data->ports[port_id] = nullptr;

	p->rx_worker_ring = port_ring(sw, port_id, "rx_worker_ring", SW_RX_WORKER_RING_SIZE);
	if (p->rx_worker_ring == nullptr) {
		SW_LOG_ERR("Error creating RX worker ring for port %d\n\n", int(port_id));
		return -1;
	}
	p->max_new = uint16_t(conf->new_event_threshold);
	unsigned depth = conf->dequeue_depth;
	if (depth > MAX_SW_CONS_Q_DEPTH)
		depth = MAX_SW_CONS_Q_DEPTH;
	p->cq_worker_ring = port_ring(sw, port_id, "cq_worker_ring", depth);
	if (p->cq_worker_ring == nullptr) {
		SW_LOG_ERR("Error creating CQ worker ring for port %d\n\n", int(port_id));
		ovx_event_ring_free(p->rx_worker_ring);
		p->rx_worker_ring = nullptr;
		return -1;
	}
	sw->cq_free[port_id] = uint16_t(depth);
	for (sw_history_entry &h : p->history)
		h = sw_history_entry{UINT32_MAX, UINT32_MAX, nullptr};
	dev->data->ports[port_id] = p;
	__atomic_store_n(&p->set_up, uint8_t(1), __ATOMIC_RELEASE);
	return 0;
}

void sw_port_release(void *port)
{
	auto *p = static_cast<sw_port *>(port);
	if (p == nullptr)
		return;
	ovx_event_ring_free(p->rx_worker_ring);
	ovx_event_ring_free(p->cq_worker_ring);
	memset(static_cast<void *>(p), 0, sizeof(*p));
}

int sw_port_link(ovx_eventdev *dev, void *port, const uint8_t queues[], const uint8_t[], uint16_t num)
{
	auto *p = static_cast<sw_port *>(port);
	sw_evdev *sw = sw_pmd_priv(dev);
	int i;
	for (i = 0; i < int(num); i++) {
		sw_queue *q = &sw->queue_table[queues[i]];
		if (q->nb_links >= SW_PORTS_MAX || (p->directed && p->links > 0)) {
			ovx_errno = -EDQUOT;
			break;
		}
		bool present = false;
		for (unsigned j = 0; j < q->nb_links; j++)
			present |= q->link_map[j] == p->port_id;
		if (present)
			continue;
		if (q->sched_type == SW_SCHED_TYPE_DIRECT) {
			if (p->links > 0 || num > 1) {
				ovx_errno = -EDQUOT;
				break;
			}
			p->directed = 1;
			p->links = 1;
		} else if (q->sched_type == SW_SCHED_TYPE_ORDERED) {
			p->ordered_links++;
			p->links++;
		} else {
			p->links++;
		}
		q->link_map[q->nb_links] = p->port_id;
		__atomic_store_n(&q->nb_links, q->nb_links + 1, __ATOMIC_RELEASE);
	}
	return i;
}

int sw_port_unlink(ovx_eventdev *dev, void *port, uint8_t queues[], uint16_t nb_unlinks)
{
	auto *p = static_cast<sw_port *>(port);
	sw_evdev *sw = sw_pmd_priv(dev);
	int unlinked = 0;
	for (unsigned i = 0; i < nb_unlinks; i++) {
		sw_queue *q = &sw->queue_table[queues[i]];
		for (unsigned j = 0; j < q->nb_links; j++) {
			if (q->link_map[j] != p->port_id)
				continue;
			q->link_map[j] = q->link_map[q->nb_links - 1];
			__atomic_store_n(&q->nb_links, q->nb_links - 1, __ATOMIC_RELEASE);
			if (p->links > 0)
				p->links--;
			if (q->sched_type == SW_SCHED_TYPE_ORDERED && p->ordered_links > 0)
				p->ordered_links--;
			/* A port that leaves its directed queue is pulled as a
			 * load-balanced port again: it would otherwise never
			 * complete what another queue schedules to it. */
			if (q->sched_type == SW_SCHED_TYPE_DIRECT)
				p->directed = 0;
			unlinked++;
			break;
		}
	}
	return unlinked;
}

/* ---- device ------------------------------------------------------------ */

void sw_info_get(ovx_eventdev *, ovx_event_dev_info *info)
{
	info->driver_name = SW_PMD_NAME;
	info->min_dequeue_timeout_ns = 0;
	info->max_dequeue_timeout_ns = 0;
	info->dequeue_timeout_ns = 0;
	info->max_event_queues = SW_QIDS_MAX;
	info->max_event_queue_flows = SW_QID_NUM_FIDS;
	info->max_event_queue_priority_levels = 255;
	info->max_event_priority_levels = SW_IQS_MAX;
	info->max_event_ports = SW_PORTS_MAX;
	info->max_event_port_dequeue_depth = MAX_SW_CONS_Q_DEPTH;
	info->max_event_port_enqueue_depth = SW_PORT_HIST_LIST;
	info->max_num_events = SW_EVENTS_MAX;
	info->event_dev_cap = OVX_EVENT_DEV_CAP_QUEUE_QOS | OVX_EVENT_DEV_CAP_EVENT_QOS | OVX_EVENT_DEV_CAP_BURST_MODE;
}

int sw_dev_configure(const ovx_eventdev *dev)
{
	sw_evdev *sw = sw_pmd_priv(dev);
	const ovx_event_dev_config &conf = dev->data->dev_conf;
	sw->nb_queues = conf.nb_event_queues;
	sw->nb_ports = conf.nb_event_ports;
	__atomic_store_n(&sw->inflight_total, 0, __ATOMIC_RELAXED);
	sw->event_limit = uint32_t(conf.nb_events_limit);
	if (conf.event_dev_cfg & OVX_EVENT_DEV_CFG_PER_DEQUEUE_TIMEOUT)
		return -ENOTSUP;
	return 0;
}

int sw_start(ovx_eventdev *dev)
{
	sw_evdev *sw = sw_pmd_priv(dev);
	ovx_service_component_runstate_set(sw->sched_service_id, 1);
	if (ovx_service_runstate_get(sw->sched_service_id) != 1) {
		SW_LOG_ERR("Warning: No Service core enabled on service %s\n\n", sw->sched_service_name);
		return -ENOENT;
	}
	for (unsigned i = 0; i < sw->nb_ports; i++) {
		if (sw->port_table[i].rx_worker_ring == nullptr) {
			SW_LOG_ERR("Port %d not configured\n\n", int(i));
			return -ESTALE;
		}
	}
	for (unsigned i = 0; i < sw->nb_queues; i++) {
		const sw_queue *q = &sw->queue_table[i];
		if (q->iq[0] == nullptr || q->nb_links == 0) {
			SW_LOG_ERR("Queue %d not configured\n\n", int(i));
			return -ENOLINK;
		}
	}
	unsigned n = 0;
	for (unsigned prio = 0; prio <= 255; prio++)
		for (unsigned i = 0; i < sw->nb_queues; i++)
			if (sw->queue_table[i].priority == prio)
				sw->queue_order[n++] = &sw->queue_table[i];
	if (sw_xstats_init(sw) < 0)
		return -EINVAL;
	__atomic_store_n(&sw->running, uint8_t(1), __ATOMIC_RELEASE);
	return 0;
}

void sw_stop(ovx_eventdev *dev)
{
	sw_evdev *sw = sw_pmd_priv(dev);
	sw_xstats_uninit(sw);
	__atomic_store_n(&sw->running, uint8_t(0), __ATOMIC_SEQ_CST);
	/* A pass that saw the device running may still be on a service lcore:
	 * close frees the queues and ports it reads. */
	while (__atomic_load_n(&sw->in_pass, __ATOMIC_SEQ_CST) != 0)
		sched_yield();
}

int sw_close(ovx_eventdev *dev)
{
	sw_evdev *sw = sw_pmd_priv(dev);
	for (unsigned i = 0; i < sw->nb_queues; i++)
		if (sw->queue_table[i].set_up)
			sw_queue_release(dev, uint8_t(i));
	for (unsigned i = 0; i < sw->nb_ports; i++) {
		if (sw->port_table[i].set_up)
			sw_port_release(&sw->port_table[i]);
		dev->data->ports[i] = nullptr;
	}
	sw->nb_queues = 0;
	sw->nb_ports = 0;
	sw->totals = sw_counters{};
	sw->sched_calls = 0;
	sw->sched_no_iq_enq = 0;
	sw->sched_no_cq_enq = 0;
	sw->sched_cq_qid_calls = 0;
	return 0;
}

int sw_eth_rx_adapter_caps_get(const ovx_eventdev *, const ovx_eth_dev *, uint32_t *caps)
{
	*caps = OVX_EVENT_ETH_RX_ADAPTER_CAP_MULTI_EVENTQ | OVX_EVENT_ETH_RX_ADAPTER_CAP_OVERRIDE_FLOW_ID;
	return 0;
}

/* ---- dump -------------------------------------------------------------- */

void dump_ring(FILE *f, const char *what, const ovx_event_ring *r)
{
	if (r == nullptr) {
		fprintf(f, "\t%s ring not initialized.\n", what);
		return;
	}
	unsigned used = sw_ring_used(r), free = sw_ring_free(r);
	const char *col = free == 0 ? COL_RED : COL_RESET;
	fprintf(f, "\t%s%s ring used: %4u\tfree: %4u%s\n", col, what, used, free, COL_RESET);
}

void dump_port(FILE *f, const sw_port *p, unsigned i)
{
	if (!p->set_up) {
		fprintf(f, "  %sPort %d not initialized.%s\n", COL_RED, int(i), COL_RESET);
		return;
	}
	fprintf(f, "  Port %d %s\n", int(i), p->directed ? " (SingleCons)" : "");
	const char *col = p->inflight == p->max_new ? COL_RED : COL_RESET;
	fprintf(f, "\trx   %" PRIu64 "\tdrop %" PRIu64 "\ttx   %" PRIu64 "\t%sinflight %d%s\n", p->counters.rx,
		p->counters.dropped, p->counters.tx, col, int(p->inflight), COL_RESET);
	fprintf(f, "\tMax New: %u\tAvg cycles PP: %" PRIu64 "\tCredits: %u\n", unsigned(p->max_new),
		p->avg_pkt_cycles, unsigned(p->credits));
	fprintf(f, "\tReceive burst distribution:\n");
	float zp = p->dequeue_calls ? float(p->empty_dequeues) * 100.0f / float(p->dequeue_calls) : 0.0f;
	fprintf(f, zp < 10 ? "\t\t0:%.02f%% " : "\t\t0:%.0f%% ", double(zp));
	int last = -1;
	for (unsigned b = 0; b < SW_BURST_BUCKETS; b++)
		if (p->burst_histogram[b])
			last = int(b);
	for (int b = 0; b <= last; b++) {
		if (!p->burst_histogram[b])
			continue;
		double pct = p->dequeue_calls ? double(p->burst_histogram[b]) * 100.0 / double(p->dequeue_calls) : 0;
		fprintf(f, "%u-%u:%.02f%% ", unsigned(b) * 4 + 1, unsigned(b) * 4 + 4, pct);
	}
	fprintf(f, "\n");
	dump_ring(f, "rx", p->rx_worker_ring);
	dump_ring(f, "cq", p->cq_worker_ring);
}

void dump_queue(FILE *f, const sw_evdev *sw, const sw_queue *q, unsigned i)
{
	if (!q->set_up) {
		fprintf(f, "  %sQueue %d not initialized.%s\n", COL_RED, int(i), COL_RESET);
		return;
	}
	fprintf(f, "  Queue %d (%s)\n", int(i), sched_type_names[q->sched_type & 3]);
	fprintf(f, "\trx   %" PRIu64 "\tdrop %" PRIu64 "\ttx   %" PRIu64 "\n", q->counters.rx, q->counters.dropped,
		q->counters.tx);
	if (q->sched_type == SW_SCHED_TYPE_ORDERED) {
		if (q->reorder_freelist != nullptr)
			fprintf(f, "\tReorder entries in use: %u\n", ovx_ring_free_count(q->reorder_freelist));
		else
			fprintf(f, "\tReorder buffer not initialized\n");
	}
	fprintf(f, "\tPer Port Stats:\n");
	for (unsigned p = 0; p < sw->nb_ports; p++) {
		fprintf(f, "\t  Port %d: Pkts: %" PRIu64, int(p), q->sent_to_port[p]);
		fprintf(f, "\tFlows: %d\n", int(sw_pinned_flows(q, p)));
	}
	bool empty = true;
	for (unsigned b = 0; b < SW_IQS_MAX; b++) {
		const sw_iq *iq = q->iq[b];
		if (iq == nullptr) {
			fprintf(f, "\tiq %d is not initialized.\n", int(b));
			empty = false;
			continue;
		}
		unsigned used = iq_count(iq);
		if (used == 0)
			continue;
		empty = false;
		unsigned free = iq_free(iq);
		const char *col = free == 0 ? COL_RED : COL_RESET;
		fprintf(f, "\t%siq %d: Used %d\tFree %d%s\n", col, int(b), int(used), int(free), COL_RESET);
	}
	if (empty)
		fprintf(f, "\t-- iqs empty --\n");
}

void sw_dump(ovx_eventdev *dev, FILE *f)
{
	const sw_evdev *sw = sw_pmd_priv(dev);
	const int32_t inflight = __atomic_load_n(&sw->inflight_total, __ATOMIC_RELAXED);
	fprintf(f, "EventDev %s: ports %d, qids %d\n", dev->data->name, int(sw->nb_ports), int(sw->nb_queues));
	fprintf(f, "\trx   %" PRIu64 "\n\tdrop %" PRIu64 "\n\ttx   %" PRIu64 "\n", sw->totals.rx, sw->totals.dropped,
		sw->totals.tx);
	fprintf(f, "\tsched calls: %" PRIu64 "\n", sw->sched_calls);
	fprintf(f, "\tsched cq/qid call: %" PRIu64 "\n", sw->sched_cq_qid_calls);
	fprintf(f, "\tsched no IQ enq: %" PRIu64 "\n", sw->sched_no_iq_enq);
	fprintf(f, "\tsched no CQ enq: %" PRIu64 "\n", sw->sched_no_cq_enq);
	fprintf(f, "\tinflight %d, credits: %d\n", int(inflight), int(sw->event_limit) - int(inflight));
	for (unsigned i = 0; i < sw->nb_ports; i++)
		dump_port(f, &sw->port_table[i], i);
	for (unsigned i = 0; i < sw->nb_queues; i++)
		dump_queue(f, sw, &sw->queue_table[i], i);
}

const ovx_eventdev_ops evdev_sw_ops = [] {
	ovx_eventdev_ops o{};
	o.dev_info_get = sw_info_get;
	o.dev_configure = sw_dev_configure;
	o.dev_start = sw_start;
	o.dev_stop = sw_stop;
	o.dev_close = sw_close;
	o.queue_def_conf = sw_queue_def_conf;
	o.queue_setup = sw_queue_setup;
	o.queue_release = sw_queue_release;
	o.port_def_conf = sw_port_def_conf;
	o.port_setup = sw_port_setup;
	o.port_release = sw_port_release;
	o.port_link = sw_port_link;
	o.port_unlink = sw_port_unlink;
	o.dump = sw_dump;
	o.xstats_get = sw_xstats_get;
	o.xstats_get_names = sw_xstats_get_names;
	o.xstats_get_by_name = sw_xstats_get_by_name;
	o.xstats_reset = sw_xstats_reset;
	o.eth_rx_adapter_caps_get = sw_eth_rx_adapter_caps_get;
	return o;
}();

/* ---- probe and remove ---------------------------------------------------- */

int sw_probe(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	const char *params = ovx_vdev_device_args(vdev);
	sw_dev_args a;
	a.socket_id = int(ovx_socket_id());

	if (params != nullptr && params[0] != '\0') {
		ovx_kvargs *kvlist = ovx_kvargs_parse(params, sw_args);
		if (kvlist == nullptr) {
			SW_LOG_ERR("Ignoring unsupported parameters when creating device '%s'\n", name);
		} else {
			auto free_list = ovx::scope_exit([&] { ovx_kvargs_free(kvlist); });
			int ret = ovx::kvargs::apply(kvlist, sw_arg_rows, &a,
						     {OVX_LOGTYPE_EVENTDEV, OVX_LOG_ERR, SW_LOG_PREFIX, name,
						      __func__, unsigned(__LINE__)});
			if (ret != 0)
				return ret;
		}
	}
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_EVENTDEV,
		"Creating eventdev sw device %s, numa_node=%d, sched_quanta=%d, credit_quanta=%d\n", name,
		a.socket_id, a.sched_quanta, a.credit_quanta);

	ovx_errno = 0;
	ovx_eventdev *dev = ovx_event_pmd_vdev_init(name, sizeof(sw_evdev), a.socket_id);
	if (dev == nullptr) {
		SW_LOG_ERR("eventdev vdev init() failed\n");
		return ovx_errno == ENOMEM ? -ENOMEM : -EFAULT;
	}
	dev->dev_ops = &evdev_sw_ops;
	dev->enqueue = sw_event_enqueue;
	dev->enqueue_burst = sw_event_enqueue_burst;
	dev->enqueue_new_burst = sw_event_enqueue_burst;
	dev->enqueue_forward_burst = sw_event_enqueue_burst;
	dev->dequeue = sw_event_dequeue;
	dev->dequeue_burst = sw_event_dequeue_burst;
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return 0;

	sw_evdev *sw = sw_pmd_priv(dev);
	sw->dev_data = dev->data;
	sw->sched_quanta = a.sched_quanta;
	sw->credit_quanta = uint32_t(a.credit_quanta);

	ovx_service_spec service{};
	snprintf(service.name, sizeof(service.name), "%s_service", name);
	snprintf(sw->sched_service_name, sizeof(sw->sched_service_name), "%s_service", name);
	service.callback = sw_sched_service_func;
	service.callback_data = dev;
	service.capabilities = 0;
	service.socket_id = a.socket_id;
	if (ovx_service_component_register(&service, &sw->sched_service_id) != 0) {
		SW_LOG_ERR("service register() failed\n");
		ovx_event_pmd_release(dev);
		return -ENOEXEC;
	}
	dev->data->service_inited = 1;
	dev->data->service_id = sw->sched_service_id;
	return 0;
}

int sw_remove(ovx_vdev_device *vdev)
{
	const char *name = vdev == nullptr ? nullptr : ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	ovx_eventdev *dev = ovx_event_pmd_get_named_dev(name);
	if (dev == nullptr)
		return -ENODEV;
	int ret = ovx_event_dev_close(dev->data->dev_id);
	if (ret < 0)
		return ret;
	/* The service's callback holds the device: no lcore may run it once
	 * the device is freed, and its slot is given back. */
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY && dev->data->service_inited) {
		ovx_service_component_runstate_set(dev->data->service_id, 0);
		ovx_service_component_unregister(dev->data->service_id);
		dev->data->service_inited = 0;
	}
	return ovx_event_pmd_release(dev);
}

ovx_vdev_driver evdev_sw_pmd_drv = {
	.next = {},
	.driver = {},
	.probe = sw_probe,
	.remove = sw_remove,
};

} // namespace

OVX_PMD_REGISTER_VDEV(event_sw, evdev_sw_pmd_drv)
OVX_PMD_INFO_PARAMS(event_sw, "numa_node=<int> sched_quanta=<int>credit_quanta=<int>");
