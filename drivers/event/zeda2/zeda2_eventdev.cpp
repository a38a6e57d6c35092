/*
 * The zeda2 event device ("event_zeda2"): a virtual device that takes up
 * to 16 free DPCON/DPCI pairs of the kyrmc container at creation, one per
 * event queue, and gives them back when it goes. Scheduling is the queue
 * manager's; this file holds the control operations.
 */
#include <errno.h>
#include <string.h>

#include "mc_dpci.h"
#include "mc_dpio.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_bus_vdev.h"
#include "ovx_cryptodev.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_event_crypto_adapter.h"
#include "ovx_ethdev_core.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"
#include "ovx_zeda2_dpci.h"
#include "ovx_zeda2_dpcon.h"
#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"
#include "zeda2_ethdev.h"
#include "zeda2_eventdev.h"
#include "zeda2_sec_priv.h"

// Control side of an event device whose state sits in two tables: the device's queue table, filled
// with DPCON/DPCI pairs at probe, and one record per port holding copies of the entries linked to
// it. Calls build on each other: probe takes the pairs, configure stores the counts, queue set-up
// completes the table entries, port set-up allocates the record and port link copies entries into
// it. The adapter operations look up a queue's DPCON in the device table and point Ethernet
// receive queues or crypto queue pairs at it. Start and stop only trace. Remove takes the DPCIs
// off their channels, drains them and frees the pairs before the device itself goes.
int zeda2_logtype_event = -1;

namespace {

/* Bits 2, 4 (burst mode), 6 and 8 of the class's capability word. */
constexpr uint32_t ZEDA2_EVENT_CAPS = 0x4 | OVX_EVENT_DEV_CAP_BURST_MODE | 0x40 | 0x100;
// The three flags together make 7. They are reported for ports of the net_zeda2 driver, whose
// receive queues can be pointed straight at a DPCON.
constexpr uint32_t ZEDA2_ETH_CAPS_INTERNAL = OVX_EVENT_ETH_RX_ADAPTER_CAP_INTERNAL_PORT |
					     OVX_EVENT_ETH_RX_ADAPTER_CAP_MULTI_EVENTQ |
					     OVX_EVENT_ETH_RX_ADAPTER_CAP_OVERRIDE_FLOW_ID;
constexpr uint32_t ZEDA2_ETH_CAPS_SOFTWARE = OVX_EVENT_ETH_RX_ADAPTER_CAP_MULTI_EVENTQ |
					     OVX_EVENT_ETH_RX_ADAPTER_CAP_OVERRIDE_FLOW_ID;
constexpr uint32_t DEFAULT_TIMEOUT_NS = 100;
/* dpci_set_rx_queue: options (user context, destination) and the DPCON destination type. */
constexpr uint32_t DPCI_OPT_USER_CTX = 0x1, DPCI_OPT_DEST = 0x2, DPCI_DEST_DPCON = 2;

// The record lives in the device's data and is allocated by zeda2_eventdev_create() with the size
// of zeda2_eventdev, so the cast holds for devices made there.
zeda2_eventdev *priv(const ovx_eventdev *dev)
{
	return static_cast<zeda2_eventdev *>(dev->data->dev_private);
}

void zeda2_eventdev_info_get(ovx_eventdev *dev, ovx_event_dev_info *info)
{
	ZEDA2_EVENT_TRACE();
	const zeda2_eventdev *p = priv(dev);
	// Fields not set below read as zero.
	memset(info, 0, sizeof(*info));
	info->min_dequeue_timeout_ns = 1;
	info->max_dequeue_timeout_ns = 0xFFFFFFFE;
	info->dequeue_timeout_ns = DEFAULT_TIMEOUT_NS;
	// The number of pairs taken at creation, not the compile-time limit: three free pairs give
	// three queues.
	info->max_event_queues = p->max_event_queues;
	info->max_event_queue_flows = 2048;
	info->max_event_queue_priority_levels = 8;
	info->max_event_priority_levels = 0;
	// One port needs one portal and one lcore, so the smaller count wins: 4 DPIOs and 2 lcores
	// give 2 ports. The comparison is made in int so that a negative device count stays negative
	// and ends up as 0 below.
	int ports = ovx_kyrmc_get_device_count(ZEDA2_IO);
	if (ports > int(ovx_lcore_count()))
		ports = int(ovx_lcore_count());
	info->max_event_ports = uint8_t(ports < 0 ? 0 : ports);
	info->max_event_port_dequeue_depth = 8;
	info->max_event_port_enqueue_depth = 8;
	info->max_num_events = 0x7FFFFFFE;
	info->event_dev_cap = ZEDA2_EVENT_CAPS;
}

// Copies the class's configuration into the private record and touches no hardware. Port set-up
// reads nb_event_queues from here, so it has to come after this call.
int zeda2_eventdev_configure(const ovx_eventdev *dev)
{
	ZEDA2_EVENT_TRACE();
	zeda2_eventdev *p = priv(dev);
	const ovx_event_dev_config &c = dev->data->dev_conf;
	p->nb_event_queues = c.nb_event_queues;
	p->nb_event_ports = c.nb_event_ports;
	p->nb_event_queue_flows = c.nb_event_queue_flows;
	p->nb_event_port_dequeue_depth = c.nb_event_port_dequeue_depth;
	p->nb_event_port_enqueue_depth = c.nb_event_port_enqueue_depth;
	p->event_dev_cfg = c.event_dev_cfg;
	// With a timeout given on each dequeue, the device-wide one is 0. Otherwise a configured 0
	// means the default of 100 ns, and another value is kept as it is.
	if (c.event_dev_cfg & OVX_EVENT_DEV_CFG_PER_DEQUEUE_TIMEOUT)
		p->dequeue_timeout_ns = 0;
	else
		p->dequeue_timeout_ns = c.dequeue_timeout_ns != 0 ? c.dequeue_timeout_ns : DEFAULT_TIMEOUT_NS;
	ZEDA2_EVENT_LOG(DEBUG, "%s(): Configured eventdev devid=%d\n", __func__, int(dev->data->dev_id));
	return 0;
}

int zeda2_eventdev_start(ovx_eventdev *)
{
	ZEDA2_EVENT_TRACE();
	return 0;
}

void zeda2_eventdev_stop(ovx_eventdev *)
{
	ZEDA2_EVENT_TRACE();
}

int zeda2_eventdev_close(ovx_eventdev *)
{
	ZEDA2_EVENT_TRACE();
	return 0;
}

/* Atomic: the one schedule type of the default that queue set-up accepts. */
void zeda2_eventdev_queue_def_conf(ovx_eventdev *, uint8_t, ovx_event_queue_conf *conf)
{
	ZEDA2_EVENT_TRACE();
	conf->nb_atomic_flows = 2048;
	conf->schedule_type = OVX_SCHED_TYPE_ATOMIC;
	conf->priority = OVX_EVENT_DEV_PRIORITY_NORMAL;
}

// Completes the table entry that already holds the queue's pair. Port link copies the whole entry,
// so a queue has to be set up before it is linked; a later change here does not reach ports that
// already hold a copy.
int zeda2_eventdev_queue_setup(ovx_eventdev *dev, uint8_t queue_id, const ovx_event_queue_conf *conf)
{
	ZEDA2_EVENT_TRACE();
	// The type is checked but not stored. Each event or adapter binding names its own, so an
	// atomic queue can also carry parallel events.
	if (conf->schedule_type > OVX_SCHED_TYPE_PARALLEL) {
		ZEDA2_EVENT_LOG(ERR, "Schedule type not supported.\n");
		return -1;
	}
	if (queue_id >= ZEDA2_EVENT_MAX_QUEUES)
		return -EINVAL;
	zeda2_evq_info &e = priv(dev)->evq_info[queue_id];
	e.event_queue_cfg = conf->event_queue_cfg;
	e.event_queue_id = queue_id;
	return 0;
}

void zeda2_eventdev_queue_release(ovx_eventdev *, uint8_t)
{
	ZEDA2_EVENT_TRACE();
}

void zeda2_eventdev_port_def_conf(ovx_eventdev *, uint8_t, ovx_event_port_conf *conf)
{
	ZEDA2_EVENT_TRACE();
	conf->new_event_threshold = 0x7FFFFFFE;
	conf->dequeue_depth = 8;
	conf->enqueue_depth = 8;
}

// Allocates the port's zeroed record: no queue linked, no portal bound. The port configuration
// passed in is not read.
int zeda2_eventdev_port_setup(ovx_eventdev *dev, uint8_t port_id, const ovx_event_port_conf *)
{
	ZEDA2_EVENT_TRACE();
	char name[32];
	snprintf(name, sizeof(name), "event-port-%d", int(port_id));
	auto *port = static_cast<zeda2_port *>(ovx_zmalloc(name, sizeof(zeda2_port), OVX_CACHE_LINE_SIZE));
	if (port == nullptr) {
		ZEDA2_EVENT_LOG(ERR, "Memory allocation failure\n");
		return -ENOMEM;
	}
	// The new record is complete before the old one is freed, and a failed allocation has already
	// returned above, so the port then keeps the record it had.
	port->nb_event_queues = priv(dev)->nb_event_queues;
	ovx_free(dev->data->ports[port_id]); /* a port set up again starts afresh */
	dev->data->ports[port_id] = port;
	return 0;
}

void zeda2_eventdev_port_release(void *port)
{
	ZEDA2_EVENT_TRACE();
	auto *p = static_cast<zeda2_port *>(port);
	if (p == nullptr)
		return;
	// A port that is still bound draws a warning only; its record is freed all the same. Unlinking
	// its queues first is what takes the channels off the portal.
	if (p->is_port_linked)
		ZEDA2_EVENT_LOG(WARNING, "Event port must be unlinked before release\n");
	ovx_free(p);
}

// Fills the port's table only. No portal is touched here, the channels are taken by the lcore that
// first uses the port. The priorities are ignored.
int zeda2_eventdev_port_link(ovx_eventdev *dev, void *port, const uint8_t queues[], const uint8_t[], uint16_t nb_links)
{
	ZEDA2_EVENT_TRACE();
	auto *p = static_cast<zeda2_port *>(port);
	const zeda2_eventdev *d = priv(dev);
	for (uint16_t i = 0; i < nb_links; i++) {
		// Stops at the first queue the device has no pair for and returns how many were linked
		// before it. With 2 pairs, the list 0, 5, 1 returns 1 with ovx_errno set to EINVAL; queue
		// 0 stays linked and queue 1 is not reached.
		if (queues[i] >= ZEDA2_EVENT_MAX_QUEUES || queues[i] >= d->max_event_queues) {
			ovx_errno = EINVAL;
			return int(i);
		}
		// The count goes up only for an entry not linked before, so linking a queue twice counts
		// once. The test has to come before the copy, which overwrites the link field.
		zeda2_evq_info &e = p->evq_info[queues[i]];
		if (e.link == nullptr)
			p->num_linked_evq++;
		e = d->evq_info[queues[i]];
		// Set after the copy, because the device's own entry carries no port. The DPCON and DPCI
		// pointers in the copy are borrowed; the device table owns the pairs.
		e.link = p;
	}
	return int(nb_links);
}

// Undoes port link and, for a bound port, takes the channels off the portal. The portal is the
// calling lcore's, so a bound port has to be unlinked on the lcore that uses it.
int zeda2_eventdev_port_unlink(ovx_eventdev *, void *port, uint8_t queues[], uint16_t nb_unlinks)
{
	ZEDA2_EVENT_TRACE();
	auto *p = static_cast<zeda2_port *>(port);
	struct zeda2_dpio_dev *dpio = ZEDA2_PER_LCORE_DPIO;
	for (uint16_t i = 0; i < nb_unlinks; i++) {
		if (queues[i] >= ZEDA2_EVENT_MAX_QUEUES)
			continue;
		zeda2_evq_info &e = p->evq_info[queues[i]];
		// The portal work needs the DPCON pointer, so it precedes the memset. First the portal
		// stops pulling from the channel, then the channel is removed from the DPIO's static
		// dequeue list.
		if (dpio != nullptr && e.dpcon != nullptr && p->is_port_linked) {
			qbman_swp_push_set(dpio->sw_portal, e.dpcon->channel_index, 0);
			(void)dpio_remove_static_dequeue_channel(dpio->dpio, 0, dpio->token, int(e.dpcon->dpcon_id));
		}
		// The memset below clears the link, so unlinking the same queue again does not lower the
		// count a second time.
		if (e.link != nullptr && p->num_linked_evq != 0)
			p->num_linked_evq--;
		memset(&e, 0, sizeof(e));
	}
	// With the last queue gone the port counts as unbound, and releasing it gives no warning.
	if (p->num_linked_evq == 0)
		p->is_port_linked = 0;
	return int(nb_unlinks);
}

/* A tick is a millisecond, the unit of the dequeue wait. */
int zeda2_eventdev_timeout_ticks(ovx_eventdev *, uint64_t ns, uint64_t *timeout_ticks)
{
	// The division drops the remainder: 999999 ns gives 0 ticks, which means no wait, and 5000000
	// ns gives 5.
	ZEDA2_EVENT_TRACE();
	*timeout_ticks = ns / 1000000;
	return 0;
}

void zeda2_eventdev_dump(ovx_eventdev *, FILE *)
{
	ZEDA2_EVENT_TRACE();
}

int zeda2_eventdev_eth_caps_get(const ovx_eventdev *, const ovx_eth_dev *eth_dev, uint32_t *caps)
{
	ZEDA2_EVENT_TRACE();
	// A device without a driver or a driver name is treated like a foreign one and gets the
	// software capabilities. The call itself does not fail.
	const ovx_device *d = eth_dev != nullptr ? eth_dev->device : nullptr;
	const bool ours = d != nullptr && d->driver != nullptr && d->driver->name != nullptr &&
			  strcmp(d->driver->name, "net_zeda2") == 0;
	*caps = ours ? ZEDA2_ETH_CAPS_INTERNAL : ZEDA2_ETH_CAPS_SOFTWARE;
	return 0;
}

/* The DPCON of the event queue the template names; null for a queue the
 * device does not have. */
const zeda2_dpcon_dev *target_dpcon(const ovx_eventdev *dev, const ovx_event &tmpl)
{
	// The bound is the number of pairs taken, not the number of queues configured. With 2 pairs,
	// queue 1 gives the second DPCON and queue 9 gives null, which the callers turn into -EINVAL.
	const zeda2_eventdev *p = priv(dev);
	return tmpl.queue_id < p->max_event_queues ? p->evq_info[tmpl.queue_id].dpcon : nullptr;
}

// Points one receive queue, or all of them for -1, at the DPCON of the event queue named in the
// binding. A missing binding or an unknown event queue is refused before a receive queue is
// touched.
int zeda2_eventdev_eth_queue_add(const ovx_eventdev *dev, const ovx_eth_dev *eth_dev, int32_t rx_queue_id,
				 const ovx_event_eth_rx_adapter_queue_conf *queue_conf)
{
	ZEDA2_EVENT_TRACE();
	const zeda2_dpcon_dev *dpcon = queue_conf != nullptr ? target_dpcon(dev, queue_conf->ev) : nullptr;
	if (dpcon == nullptr)
		return -EINVAL;
	const uint16_t id = uint16_t(dpcon->dpcon_id);
	if (rx_queue_id != -1) {
		const int r = zeda2_eth_eventq_attach(eth_dev, rx_queue_id, id, queue_conf);
		if (r != 0)
			ZEDA2_EVENT_LOG(ERR, "Event queue attach failed: err(%d)\n", r);
		return r;
	}
	const int n = eth_dev->data->nb_rx_queues;
	for (int i = 0; i < n; i++) {
		const int r = zeda2_eth_eventq_attach(eth_dev, i, id, queue_conf);
		if (r == 0)
			continue;
		ZEDA2_EVENT_LOG(ERR, "Event queue attach failed: err(%d)\n", r);
		// Undoes the queues attached so far, last first, so that a failed call for all queues
		// leaves none attached. A failure at queue 2 detaches 1 and 0; at queue 0 there is nothing
		// to undo. The loop reuses i, which is fine because the return follows.
		while (i-- > 0)
			(void)zeda2_eth_eventq_detach(eth_dev, i);
		return r;
	}
	return 0;
}

int zeda2_eventdev_eth_queue_del(const ovx_eventdev *, const ovx_eth_dev *eth_dev, int32_t rx_queue_id)
{
	ZEDA2_EVENT_TRACE();
	// Both cases become one half-open range: -1 with 4 queues gives 0 to 4, queue 3 alone gives 3
	// to 4.
	const int first = rx_queue_id == -1 ? 0 : rx_queue_id;
	const int end = rx_queue_id == -1 ? int(eth_dev->data->nb_rx_queues) : rx_queue_id + 1;
	for (int i = first; i < end; i++) {
		const int r = zeda2_eth_eventq_detach(eth_dev, i);
		// The first refusal ends the walk; the queues after it have not been detached.
		if (r != 0) {
			ZEDA2_EVENT_LOG(ERR, "Event queue detach failed: err(%d)\n", r);
			return r;
		}
	}
	return 0;
}

int zeda2_eventdev_eth_start(const ovx_eventdev *, const ovx_eth_dev *)
{
	ZEDA2_EVENT_TRACE();
	return 0;
}

int zeda2_eventdev_eth_stop(const ovx_eventdev *, const ovx_eth_dev *)
{
	ZEDA2_EVENT_TRACE();
	return 0;
}

int zeda2_eventdev_crypto_caps_get(const ovx_eventdev *, const ovx_cryptodev *cdev, uint32_t *caps)
{
	ZEDA2_EVENT_TRACE();
	// The security engine is recognised by the start of its device name. For other devices the
	// result is -1 and caps is left unwritten.
	if (cdev == nullptr || cdev->data == nullptr || strncmp(cdev->data->name, "dpsec-", 6) != 0)
		return -1;
	*caps = OVX_EVENT_CRYPTO_ADAPTER_CAP_QP_BIND;
	return 0;
}

/* A queue pair's binding has the receive adapter's form: its template's
 * queue picks the DPCON. -1: every queue pair, undone last first when one
 * fails. */
int zeda2_eventdev_crypto_queue_add(const ovx_eventdev *dev, const ovx_cryptodev *cdev, int32_t qp_id,
				    const ovx_event_eth_rx_adapter_queue_conf *binding)
{
	ZEDA2_EVENT_TRACE();
	using namespace ovx::zeda2_sec;
	const zeda2_dpcon_dev *dpcon = binding != nullptr ? target_dpcon(dev, binding->ev) : nullptr;
	if (dpcon == nullptr || cdev == nullptr || cdev->data == nullptr)
		return -EINVAL;
	const uint16_t id = uint16_t(dpcon->dpcon_id);
	if (qp_id != -1) {
		const int r = zeda2_sec_eventq_attach(cdev, qp_id, id, binding);
		if (r != 0)
			ZEDA2_EVENT_LOG(ERR, "zeda2_sec_eventq_attach failed: ret: %d\n\n", r);
		return r;
	}
	for (int i = 0; i < int(cdev->data->nb_queue_pairs); i++) {
		const int r = zeda2_sec_eventq_attach(cdev, i, id, binding);
		if (r == 0)
			continue;
		ZEDA2_EVENT_LOG(ERR, "zeda2_sec_eventq_attach failed: ret %d\n\n", r);
		// Same undo as for the receive queues: a failure at pair i detaches i-1 down to 0, and the
		// error returned is the attach's, not that of a detach.
		while (i-- > 0)
			(void)zeda2_sec_eventq_detach(cdev, i);
		return r;
	}
	return 0;
}

int zeda2_eventdev_crypto_queue_del(const ovx_eventdev *, const ovx_cryptodev *cdev, int32_t qp_id)
{
	ZEDA2_EVENT_TRACE();
	using namespace ovx::zeda2_sec;
	if (cdev == nullptr || cdev->data == nullptr)
		return -EINVAL;
	if (qp_id != -1) {
		const int r = zeda2_sec_eventq_detach(cdev, qp_id);
		if (r != 0)
			ZEDA2_EVENT_LOG(ERR, "zeda2_sec_eventq_detach failed: ret: %d\n\n", r);
		return r;
	}
	// Detaches in ascending order and stops at the first pair that fails, returning its error.
	for (int i = 0; i < int(cdev->data->nb_queue_pairs); i++) {
		const int r = zeda2_sec_eventq_detach(cdev, i);
		if (r != 0) {
			ZEDA2_EVENT_LOG(ERR, "zeda2_sec_eventq_detach failed: ret %d\n\n", r);
			return r;
		}
	}
	return 0;
}

int zeda2_eventdev_crypto_start(const ovx_eventdev *, const ovx_cryptodev *)
{
	ZEDA2_EVENT_TRACE();
	return 0;
}

int zeda2_eventdev_crypto_stop(const ovx_eventdev *, const ovx_cryptodev *)
{
	ZEDA2_EVENT_TRACE();
	return 0;
}

// Built once by the lambda and then constant. The value-initialised struct leaves operations not
// named here null.
const ovx_eventdev_ops zeda2_eventdev_ops = [] {
	ovx_eventdev_ops o{};
	o.dev_info_get = zeda2_eventdev_info_get;
	o.dev_configure = zeda2_eventdev_configure;
	o.dev_start = zeda2_eventdev_start;
	o.dev_stop = zeda2_eventdev_stop;
	o.dev_close = zeda2_eventdev_close;
	o.queue_def_conf = zeda2_eventdev_queue_def_conf;
	o.queue_setup = zeda2_eventdev_queue_setup;
	o.queue_release = zeda2_eventdev_queue_release;
	o.port_def_conf = zeda2_eventdev_port_def_conf;
	o.port_setup = zeda2_eventdev_port_setup;
	o.port_release = zeda2_eventdev_port_release;
	o.port_link = zeda2_eventdev_port_link;
	o.port_unlink = zeda2_eventdev_port_unlink;
	o.timeout_ticks = zeda2_eventdev_timeout_ticks;
	o.dump = zeda2_eventdev_dump;
	o.eth_rx_adapter_caps_get = zeda2_eventdev_eth_caps_get;
	o.eth_rx_adapter_queue_add = zeda2_eventdev_eth_queue_add;
	o.eth_rx_adapter_queue_del = zeda2_eventdev_eth_queue_del;
	o.eth_rx_adapter_start = zeda2_eventdev_eth_start;
	o.eth_rx_adapter_stop = zeda2_eventdev_eth_stop;
	o.crypto_adapter_caps_get = zeda2_eventdev_crypto_caps_get;
	o.crypto_adapter_queue_pair_add = zeda2_eventdev_crypto_queue_add;
	o.crypto_adapter_queue_pair_del = zeda2_eventdev_crypto_queue_del;
	o.crypto_adapter_start = zeda2_eventdev_crypto_start;
	o.crypto_adapter_stop = zeda2_eventdev_crypto_stop;
	return o;
}();

/* Both receive queues of the DPCI deliver into the DPCON's channel, each
 * with its callback; the MC status of the first refusal. */
int zeda2_eventdev_setup_dpci(struct zeda2_dpci_dev *dpci, struct zeda2_dpcon_dev *dpcon)
{
	// The callbacks are in place before the firmware is given a destination, since frames can
	// arrive on the channel as soon as that is set.
	dpci->rx_queue[ZEDA2_EVENT_DPCI_PARALLEL_QUEUE].process_event = zeda2_eventdev_process_parallel;
	dpci->rx_queue[ZEDA2_EVENT_DPCI_ATOMIC_QUEUE].process_event = zeda2_eventdev_process_atomic;
	for (unsigned i = 0; i < ZEDA2_DPCI_QUEUES; i++) {
		struct dpci_rx_queue_cfg cfg = {};
		cfg.options = DPCI_OPT_USER_CTX | DPCI_OPT_DEST;
		// The context is the address of the queue's own struct, so the DPCI's record must not move
		// or be freed while its queues still point at a channel.
		cfg.user_ctx = uint64_t(uintptr_t(&dpci->rx_queue[i]));
		cfg.dest_cfg.dest_type = DPCI_DEST_DPCON;
		cfg.dest_cfg.dest_id = int(dpcon->dpcon_id);
		cfg.dest_cfg.priority = 0;
		/* The atomic queue keeps a flow on one portal while its entry is held. */
		cfg.order_preservation_en = i == ZEDA2_EVENT_DPCI_ATOMIC_QUEUE;
		const int r = dpci_set_rx_queue(dpci->dpci, 0, dpci->token, uint8_t(i), &cfg);
		// When the second queue is refused, the first already delivers into the channel. Nothing
		// is undone here; take_pairs() gives the pair back, which resets both queues.
		if (r != 0) {
			ZEDA2_EVENT_LOG(ERR, "DPCI Rx queue setup failed: err(%d)\n", r);
			return r;
		}
	}
	return 0;
}

/* The DPCI's queues as the bus left them: no destination, no callback. */
void reset_dpci(struct zeda2_dpci_dev *dpci)
{
	for (unsigned i = 0; i < ZEDA2_DPCI_QUEUES; i++) {
		struct dpci_rx_queue_cfg cfg = {};
		cfg.options = DPCI_OPT_DEST;
		// A refusal is only logged, so the remaining queue and the other pairs are still reset and
		// the give-back runs to its end.
		if (dpci_set_rx_queue(dpci->dpci, 0, dpci->token, uint8_t(i), &cfg) != 0)
			ZEDA2_EVENT_LOG(WARNING, "DPCI %u queue %u keeps its channel\n", dpci->dpci_id, i);
		dpci->rx_queue[i].process_event = nullptr;
	}
}

/* Every pair the device took goes back to the bus, its DPCI pointing
 * nowhere. */
void give_back_pairs(zeda2_eventdev *p)
{
	struct zeda2_dpci_dev *dpcis[ZEDA2_EVENT_MAX_QUEUES];
	unsigned n = 0;
	for (unsigned i = 0; i < p->max_event_queues; i++)
		if (p->evq_info[i].dpci != nullptr) {
			reset_dpci(p->evq_info[i].dpci);
			dpcis[n++] = p->evq_info[i].dpci;
		}
	zeda2_eventdev_drain(dpcis, n);
	for (unsigned i = 0; i < p->max_event_queues; i++) {
		zeda2_evq_info &e = p->evq_info[i];
		if (e.dpci != nullptr)
			ovx_zeda2_free_dpci_dev(e.dpci);
		if (e.dpcon != nullptr)
			ovx_zeda2_free_dpcon_dev(e.dpcon);
		e.dpci = nullptr;
		e.dpcon = nullptr;
	}
	// With the count at 0 a second call finds nothing to free.
	p->max_event_queues = 0;
}

/* Up to 16 free pairs; 0, or the MC status of a DPCI whose set-up failed
 * (every pair then given back). */
int take_pairs(zeda2_eventdev *p)
{
	p->max_event_queues = 0;
	while (p->max_event_queues < ZEDA2_EVENT_MAX_QUEUES) {
		struct zeda2_dpcon_dev *dpcon = ovx_zeda2_alloc_dpcon_dev();
		if (dpcon == nullptr)
			break;
		struct zeda2_dpci_dev *dpci = ovx_zeda2_alloc_dpci_dev();
		if (dpci == nullptr) {
			// A DPCON without a DPCI partner cannot serve a queue, so it goes back for others to
			// use.
			ovx_zeda2_free_dpcon_dev(dpcon);
			break;
		}
		zeda2_evq_info &e = p->evq_info[p->max_event_queues];
		e.dpcon = dpcon;
		e.dpci = dpci;
		// Counted before its set-up, so that give_back_pairs() covers the pair that fails as well.
		// If the second of three fails, two pairs go back.
		p->max_event_queues++;
		const int r = zeda2_eventdev_setup_dpci(dpci, dpcon);
		if (r != 0) {
			give_back_pairs(p);
			return r;
		}
	}
	return 0;
}

// Makes the class device, hooks up its operations and, in the primary process, takes the pairs.
int zeda2_eventdev_create(const char *name)
{
	ovx_eventdev *dev = ovx_event_pmd_vdev_init(name, sizeof(zeda2_eventdev), int(ovx_socket_id()));
	if (dev == nullptr) {
		ZEDA2_EVENT_LOG(ERR, "Failed to create Event device %s\n", name);
		return -EFAULT;
	}
	// Operations and fast-path functions are set before the process check, so a secondary process
	// gets them too. New and forwarded bursts share one function with plain enqueue.
	dev->dev_ops = &zeda2_eventdev_ops;
	dev->enqueue = zeda2_eventdev_enqueue;
	dev->enqueue_burst = zeda2_eventdev_enqueue_burst;
	dev->enqueue_new_burst = zeda2_eventdev_enqueue_burst;
	dev->enqueue_forward_burst = zeda2_eventdev_enqueue_burst;
	dev->dequeue = zeda2_eventdev_dequeue;
	dev->dequeue_burst = zeda2_eventdev_dequeue_burst;
	// The pairs belong to the primary; a secondary must not allocate or set up any.
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return 0;
	const int r = take_pairs(priv(dev));
	// take_pairs() has already returned its pairs at this point, so only the class device is left
	// to undo.
	if (r != 0) {
		(void)ovx_event_pmd_vdev_uninit(name); /* a device without its queues is no device */
		return r;
	}
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: %s eventdev created\n", name);
	return 0;
}

int zeda2_eventdev_probe(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	ZEDA2_EVENT_LOG(INFO, "Initializing %s\n", name);
	return zeda2_eventdev_create(name);
}

// Gives the pairs back while the private record that lists them still exists, then removes the
// device. Only the primary frees them, as it alone took them. A device made again under the name
// can then take the same pairs.
int zeda2_eventdev_remove(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	ZEDA2_EVENT_LOG(INFO, "Closing %s\n", name);
	ovx_eventdev *dev = ovx_event_pmd_get_named_dev(name);
	if (dev != nullptr && dev->data != nullptr && dev->data->dev_private != nullptr &&
	    ovx_eal_process_type() == OVX_PROC_PRIMARY)
		give_back_pairs(priv(dev));
	return ovx_event_pmd_vdev_uninit(name);
}

ovx_vdev_driver vdev_eventdev_zeda2_pmd = {
	.next = {},
	.driver = {},
	.probe = zeda2_eventdev_probe,
	.remove = zeda2_eventdev_remove,
};

OVX_INIT(zeda2_eventdev_init_log)
{
	zeda2_logtype_event = ovx_log_register("pmd.event.zeda2");
	// A negative value means registration failed; the cast would turn it into a huge type number,
	// so no level is set then.
	if (zeda2_logtype_event >= 0)
		ovx_log_set_level(uint32_t(zeda2_logtype_event), OVX_LOG_NOTICE);
}

} // namespace

OVX_PMD_REGISTER_VDEV(event_zeda2, vdev_eventdev_zeda2_pmd)
OVX_PMD_INFO(event_zeda2);
