// Event-mode start-up and the per-lcore state of the event loops.
#include <stdio.h>
#include <string.h>

#include "ovx_debug.h"
#include "ovx_errno.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_eventdev.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "rovan.h"
#include "rovan_event.h"

// Builds the event devices from the parsed event-mode parameters and fills the state each lcore's
// event loop starts from. Set-up runs in one fixed sequence: devices with their queues and ports,
// adapters, links, adapter queues, then the start; a failing step ends the process. The device
// records stay in this global, which the later steps and the loop initialiser read. The loop
// functions come afterwards, per lcore, and report a problem to their caller instead of exiting.
struct rovan_event_device *event_devices;

namespace {

// Does not return, so callers carry on after a failed check without a return of their own.
// Allocation failures pass -1; the others pass the code they got.
[[noreturn]] void setup_failed(const char *message, int err)
{
	printf("%s\n", message);
	ovx_exit(1, "event dev configure: err=%d\n", err);
}

// Queue and port ids are their indexes, 0 up to the parsed count less one, so the ids that links
// and adapter queues name must lie in that range.
void setup_devices()
{
	event_devices = static_cast<struct rovan_event_device *>(
		ovx_zmalloc("event-dev", sizeof(struct rovan_event_device) * nb_eventdev_params, 0));
	if (event_devices == nullptr)
		setup_failed("Error in allocating memory for event devices", -1);

	for (uint16_t i = 0; i < nb_eventdev_params; i++) {
		const struct rovan_eventdev_params &p = eventdev_config[i];
		struct rovan_event_device &d = event_devices[i];
		d.ports = static_cast<uint8_t *>(ovx_zmalloc("event-ports", p.num_eventport, 0));
		if (d.ports == nullptr) {
			ovx_free(event_devices);
			setup_failed("Error in allocating memory for event ports", -1);
		}
		d.queues = static_cast<uint8_t *>(ovx_zmalloc("event-queues", p.num_eventqueue, 0));
		if (d.queues == nullptr) {
			ovx_free(d.ports);
			ovx_free(event_devices);
			setup_failed("Error in allocating memory for event queues", -1);
		}
		// The index i picks the record, but runtime calls take this id from the parameters; the
		// two may differ.
		d.dev_id = p.eventdev_id;

		struct ovx_event_dev_info info = {};
		int ret = ovx_event_dev_info_get(d.dev_id, &info);
		if (ret < 0) {
			char msg[64];
			snprintf(msg, sizeof(msg), "Error in getting event device info, devid: %d", int(d.dev_id));
			setup_failed(msg, ret);
		}
		struct ovx_event_dev_config conf = {};
		conf.dequeue_timeout_ns = 0;
		conf.nb_events_limit = -1;
		conf.nb_event_queues = p.num_eventqueue;
		conf.nb_event_ports = p.num_eventport;
		// The flow count and both depths are the maxima the device itself reports, which is why
		// the info query has to come before the configure call.
		conf.nb_event_queue_flows = info.max_event_queue_flows;
		conf.nb_event_port_dequeue_depth = info.max_event_port_dequeue_depth;
		conf.nb_event_port_enqueue_depth = info.max_event_port_enqueue_depth;
		conf.event_dev_cfg = 0;
		ret = ovx_event_dev_configure(d.dev_id, &conf);
		if (ret < 0)
			setup_failed("Error in configuring event device", ret);

		struct ovx_event_queue_conf qconf = {};
		qconf.nb_atomic_flows = 1;
		qconf.nb_atomic_order_sequences = 0;
		qconf.event_queue_cfg = 0;
		qconf.schedule_type = OVX_SCHED_TYPE_ATOMIC;
		qconf.priority = 0;
		for (uint8_t q = 0; q < p.num_eventqueue; q++) {
			ret = ovx_event_queue_setup(d.dev_id, q, &qconf);
			if (ret < 0)
				setup_failed("Error in event queue setup", ret);
			d.queues[q] = q;
		}
		for (uint8_t port = 0; port < p.num_eventport; port++) {
			ret = ovx_event_port_setup(d.dev_id, port, nullptr);
			if (ret < 0)
				setup_failed("Error in event port setup", ret);
			d.ports[port] = port;
		}
	}
}

// Must run before add_adapter_queues(), which reads the adapter_id stored here. The id is the
// entry's position in the inner list, so the second entry gets adapter 1.
void setup_adapters()
{
	const struct ovx_event_port_conf zero = {};
	for (uint8_t i = 0; i < rx_adapter_config.nb_rx_adapter; i++) {
		struct rovan_rx_adapter_params &ad = rx_adapter_config.rx_adapter[i];
		for (uint8_t j = 0; j < ad.nb_rx_adapter; j++) {
			struct rovan_rx_adapter_queue &e = ad.config[j];
			int ret = ovx_event_eth_rx_adapter_create(j, uint8_t(e.eventdev_id), &zero);
			if (ret < 0)
				setup_failed("Error in event eth adapter creation", ret);
			e.adapter_id = j;
		}
	}
}

void setup_links()
{
	for (uint8_t i = 0; i < link_config.nb_links; i++) {
		const struct rovan_link_params &l = link_config.links[i];
		const uint8_t queue = l.eventq_id;
		// Cleared so that an older error is not reported as this link's reason; if it is still 0
		// after a refusal, -EINVAL is reported.
		ovx_errno = 0;
		/* A refused link answers 0 links with the reason in ovx_errno:
		 * the lcore would dequeue nothing, ever. */
		int ret = ovx_event_port_link(l.eventdev_id, l.event_port_id, &queue, nullptr, 1);
		if (ret != 1)
			setup_failed("Error in event port linking", ret < 0 ? ret : (ovx_errno != 0 ? ovx_errno : -EINVAL));
	}
}

void add_adapter_queues()
{
	for (uint8_t i = 0; i < rx_adapter_config.nb_rx_adapter; i++) {
		const struct rovan_rx_adapter_params &ad = rx_adapter_config.rx_adapter[i];
		for (uint8_t j = 0; j < ad.nb_rx_adapter; j++) {
			const struct rovan_rx_adapter_queue &e = ad.config[j];
			struct ovx_event_eth_rx_adapter_queue_conf qc = {};
			qc.rx_queue_flags = OVX_EVENT_ETH_RX_ADAPTER_QUEUE_FLOW_ID_VALID;
			qc.servicing_weight = 0;
			// The flow id carries the Ethernet port, which the forwarding code later takes as the
			// packet's input port.
			qc.ev.flow_id = e.eth_port_id;
			// Only the low two bits are kept: 5 would become 1.
			qc.ev.sched_type = e.sched_type & 3;
			qc.ev.queue_id = e.event_queue_id;
			qc.ev.priority = e.event_prio;
			int ret = ovx_event_eth_rx_adapter_queue_add(uint8_t(e.adapter_id), e.eth_port_id, e.eth_rx_qid, &qc);
			if (ret < 0)
				setup_failed("Error in adding eth queue in event adapter", ret);
		}
	}
}

void start_devices()
{
	for (uint16_t i = 0; i < nb_eventdev_params; i++) {
		int ret = ovx_event_dev_start(event_devices[i].dev_id);
		if (ret < 0) {
			char msg[64];
			snprintf(msg, sizeof(msg), "Error in starting event device, devid: %d", int(event_devices[i].dev_id));
			setup_failed(msg, ret);
		}
	}
}

} // namespace

// The order matters: links and adapter queues refer to queues, ports and adapters made earlier,
// and devices start only once everything is attached.
void rovan_event_setup(void)
{
	setup_devices();
	setup_adapters();
	setup_links();
	add_adapter_queues();
	start_devices();
}

// Returns whether the lcore should enter its loop. The polled rx queues decide this, although
// event-mode packets arrive through an event port.
bool rovan_event_loop_announce(const struct rovan_lcore_conf *qconf, unsigned lcore_id)
{
	if (qconf->n_rx_queue == 0) {
		ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_USER1, "ROVAN: lcore %u has nothing to do\n", lcore_id);
		return false;
	}
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_USER1, "ROVAN: entering main loop on lcore %u\n", lcore_id);
	for (uint16_t i = 0; i < qconf->n_rx_queue; i++)
		ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_USER1, "ROVAN:  -- lcoreid=%u portid=%u rxqueueid=%hhu\n", lcore_id,
			qconf->rx_queue_list[i].port_id, qconf->rx_queue_list[i].queue_id);
	return true;
}

// Needs rovan_event_setup() to have run, since it reads the first device record. On -1 the depth,
// timeout and drain fields are left unset, so the loop must not run.
int rovan_event_loop_init(struct rovan_event_loop_state *st, unsigned lcore_id, bool with_timeout)
{
	st->dev_id = event_devices[0].dev_id;
	st->port_id = ROVAN_EVENT_PORT_NONE;
	// With several links for one lcore, the last one's port wins. Without a link the port stays
	// ROVAN_EVENT_PORT_NONE and goes to the range check below.
	for (uint8_t i = 0; i < link_config.nb_links; i++)
		if (link_config.links[i].lcore_id == lcore_id)
			st->port_id = link_config.links[i].event_port_id;

	uint32_t nb_ports = 0;
	if (ovx_event_dev_attr_get(st->dev_id, OVX_EVENT_DEV_ATTR_PORT_COUNT, &nb_ports) != 0 || st->port_id >= nb_ports) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "ROVAN: lcore %u: event port %u is not a port of event device %u\n",
			lcore_id, unsigned(st->port_id), unsigned(st->dev_id));
		return -1;
	}

	/* Both calls may fail (a device without a timeout conversion): the
	 * loop then asks for a full array and does not wait. */
	st->deq_depth = ROVAN_MAX_PKT_BURST;
	st->timeout_ticks = 0;
	struct ovx_event_port_conf pc = {};
	// The depth is capped at the burst size of 32: a port depth of 128 gives 32, 16 stays 16, and
	// 0 keeps the default of 32.
	if (ovx_event_port_default_conf_get(st->dev_id, st->port_id, &pc) == 0 && pc.dequeue_depth != 0)
		st->deq_depth = pc.dequeue_depth < ROVAN_MAX_PKT_BURST ? pc.dequeue_depth : ROVAN_MAX_PKT_BURST;
	if (with_timeout) {
		uint64_t ticks = 0;
		if (ovx_event_dequeue_timeout_ticks(st->dev_id, ROVAN_EVENT_DEQUEUE_TIMEOUT_NS, &ticks) == 0)
			st->timeout_ticks = ticks;
	}

	const uint64_t hz = ovx_get_tsc_hz();
	st->prev_tsc = 0;
	// Ticks per microsecond are rounded up before multiplying by the 100 microsecond drain
	// interval: 2,400,000,001 Hz gives 2401 * 100 = 240,100 ticks.
	st->drain_tsc = (hz + 1000000 - 1) / 1000000 * ROVAN_DRAIN_US;
	return 0;
}
