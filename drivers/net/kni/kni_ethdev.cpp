/*
 * The kernel NIC interface port: a kernel network interface seen as an
 * Ethernet port. What the application transmits is received by the kernel
 * interface; what the kernel sends out of it arrives on the receive queue.
 * The first start creates the interface (named like the device without its
 * "net_"), which then lives until the port is removed; each start runs a
 * thread that answers the kernel's requests every 500 ms unless
 * "no_request_thread" is given.
 *
 * The port keeps its data record in a private heap copy, so secondaries
 * cannot find it; releasing the port clears the shared record of its id.
 */
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_kni.h"
#include "ovx_kvargs.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_pmd_info.h"

#define KNI_PMD_LOG(level, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, __VA_ARGS__)

namespace {

using ovx::ethdev::priv_of;
using ovx::ethdev::queue_counter;

constexpr const char ETH_KNI_NO_REQUEST_THREAD_ARG[] = "no_request_thread";
const char *const valid_arguments[] = {ETH_KNI_NO_REQUEST_THREAD_ARG, nullptr};
constexpr unsigned MAX_KNI_PORTS = 8;
constexpr unsigned MAX_PACKET_SZ = 2048;
constexpr long KNI_REQUEST_MS = 500;

constexpr ovx_eth_link pmd_link = ovx::ethdev::software_link();

/* Number of KNI ports: the first initialises the library, the last closes it. */
unsigned is_kni_initialized = 0;

struct kni_port_private;

struct kni_port_queue {
	kni_port_private *port_private;
	ovx_mempool *pool;
	struct {
		queue_counter pkts, bytes, err_pkts;
	} rx, tx;
};

struct kni_port_private {
	ovx_kni *kni;
	int is_kni_started;
	pthread_t thread;
	int stop_thread;
	int no_request_thread;
	ovx_ether_addr eth_addr;
	kni_port_queue rx_queue;
	kni_port_queue tx_queue;
	/* The request thread sleeps on `wake` so that stop ends it at once. */
	int thread_running;
	pthread_mutex_t lock;
	pthread_cond_t wake;
};

kni_port_private *kni_priv(const ovx_eth_dev *dev)
{
	return priv_of<kni_port_private>(dev);
}

/* ---- bursts ---------------------------------------------------------- */

uint16_t eth_kni_rx(void *queue, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *q = static_cast<kni_port_queue *>(queue);
	ovx_kni *kni = q->port_private->kni;
	if (kni == nullptr)
		return 0;
	uint16_t n = uint16_t(ovx_kni_rx_burst(kni, bufs, nb_bufs));
	q->rx.pkts.add(n);
	q->rx.err_pkts.add(nb_bufs - n);
	return n;
}

uint16_t eth_kni_tx(void *queue, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *q = static_cast<kni_port_queue *>(queue);
	ovx_kni *kni = q->port_private->kni;
	if (kni == nullptr)
		return 0;
	uint16_t n = uint16_t(ovx_kni_tx_burst(kni, bufs, nb_bufs));
	q->tx.pkts.add(n);
	q->tx.err_pkts.add(nb_bufs - n);
	return n;
}

/* ---- request thread -------------------------------------------------- */

void *kni_handle_request(void *arg)
{
	auto *p = static_cast<kni_port_private *>(arg);
	pthread_mutex_lock(&p->lock);
	while (!p->stop_thread) {
		pthread_mutex_unlock(&p->lock);
		ovx_kni_handle_request(p->kni);
		pthread_mutex_lock(&p->lock);
		if (p->stop_thread)
			break;
		timespec until;
		clock_gettime(CLOCK_MONOTONIC, &until);
		until.tv_nsec += KNI_REQUEST_MS * 1000000L;
		until.tv_sec += until.tv_nsec / 1000000000L;
		until.tv_nsec %= 1000000000L;
		while (!p->stop_thread && pthread_cond_timedwait(&p->wake, &p->lock, &until) != ETIMEDOUT)
			;
	}
	pthread_mutex_unlock(&p->lock);
	return nullptr;
}

/* ---- operations ------------------------------------------------------ */

int eth_kni_start(ovx_eth_dev *dev, kni_port_private *p)
{
	const char *name = dev->data->name;
	ovx_kni_conf conf{};
	/* Every name of this driver begins "net_kni": the interface is "kni...". */
	const size_t skip = strlen(name) > 4 ? 4 : 0;
	snprintf(conf.name, sizeof(conf.name), "%s", name + skip);
	conf.force_bind = 0;
	conf.group_id = dev->data->port_id;
	conf.mbuf_size = MAX_PACKET_SZ;
	p->kni = ovx_kni_alloc(p->rx_queue.pool, &conf, nullptr);
	if (p->kni == nullptr) {
		KNI_PMD_LOG(ERR, "Fail to create kni interface for port: %d\n", int(dev->data->port_id));
		return -1;
	}
	return 0;
}

int eth_kni_dev_start(ovx_eth_dev *dev)
{
	kni_port_private *p = kni_priv(dev);
	if (!p->is_kni_started) {
		if (eth_kni_start(dev, p) != 0)
			return -1;
		p->is_kni_started = 1;
	}
	if (!p->no_request_thread && !p->thread_running) {
		p->stop_thread = 0;
		if (pthread_create(&p->thread, nullptr, kni_handle_request, p) != 0) {
			KNI_PMD_LOG(ERR, "Fail to create kni request thread\n");
			return -1;
		}
		p->thread_running = 1;
	}
	return ovx::ethdev::link_up(dev);
}

/* Ends the request thread without cancelling it: a cancel could land
 * inside a request, with the port's or the library's state half changed. */
void eth_kni_dev_stop(ovx_eth_dev *dev)
{
	kni_port_private *p = kni_priv(dev);
	if (p->thread_running) {
		{
			ovx::mutex_guard g(p->lock);
			p->stop_thread = 1;
			pthread_cond_signal(&p->wake);
		}
		if (pthread_join(p->thread, nullptr) != 0)
			KNI_PMD_LOG(ERR, "Can't join the thread\n");
		p->thread_running = 0;
		p->stop_thread = 0;
	}
	ovx::ethdev::link_down(dev);
}

void eth_kni_dev_info(ovx_eth_dev *, ovx_eth_dev_info *info)
{
	info->max_mac_addrs = 1;
	info->max_rx_pktlen = UINT32_MAX;
	info->max_rx_queues = 1;
	info->max_tx_queues = 1;
	info->min_rx_bufsize = 0;
}

int eth_kni_rx_queue_setup(ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t, unsigned, const ovx_eth_rxconf *,
			   ovx_mempool *mb_pool)
{
	kni_port_private *p = kni_priv(dev);
	p->rx_queue.port_private = p;
	p->rx_queue.pool = mb_pool;
	dev->data->rx_queues[rx_queue_id] = &p->rx_queue;
	return 0;
}

int eth_kni_tx_queue_setup(ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t, unsigned, const ovx_eth_txconf *)
{
	kni_port_private *p = kni_priv(dev);
	p->tx_queue.port_private = p;
	dev->data->tx_queues[tx_queue_id] = &p->tx_queue;
	return 0;
}

int eth_kni_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	const ovx_eth_dev_data *d = dev->data;
	unsigned n = ovx::ethdev::stats_queues(d->nb_rx_queues);
	for (unsigned i = 0; i < n; i++) {
		const auto *q = static_cast<const kni_port_queue *>(d->rx_queues[i]);
		if (q != nullptr)
			ovx::ethdev::stats_rx_queue(stats, i, q->rx.pkts.read(), q->rx.bytes.read());
	}
	n = ovx::ethdev::stats_queues(d->nb_tx_queues);
	for (unsigned i = 0; i < n; i++) {
		const auto *q = static_cast<const kni_port_queue *>(d->tx_queues[i]);
		if (q != nullptr)
			ovx::ethdev::stats_tx_queue(stats, i, q->tx.pkts.read(), q->tx.bytes.read(),
						    q->tx.err_pkts.read());
	}
	return 0;
}

void eth_kni_stats_reset(ovx_eth_dev *dev)
{
	kni_port_private *p = kni_priv(dev);
	p->rx_queue.rx.pkts.zero();
	p->rx_queue.rx.bytes.zero();
	p->tx_queue.tx.pkts.zero();
	p->tx_queue.tx.bytes.zero();
	p->tx_queue.tx.err_pkts.zero();
}

/* The kernel interface needs no configuring, has no link to ask about, and
 * the queues are part of the private record. */
int eth_kni_dev_configure(ovx_eth_dev *)
{
	return 0;
}
int eth_kni_link_update(ovx_eth_dev *, int)
{
	return 0;
}
void eth_kni_queue_release(void *) {}

const eth_dev_ops eth_kni_ops = [] {
	eth_dev_ops o{};
	o.dev_configure = eth_kni_dev_configure;
	o.dev_start = eth_kni_dev_start;
	o.dev_stop = eth_kni_dev_stop;
	o.link_update = eth_kni_link_update;
	o.stats_get = eth_kni_stats_get;
	o.stats_reset = eth_kni_stats_reset;
	o.dev_info_get = eth_kni_dev_info;
	o.rx_queue_setup = eth_kni_rx_queue_setup;
	o.rx_queue_release = eth_kni_queue_release;
	o.tx_queue_setup = eth_kni_tx_queue_setup;
	o.tx_queue_release = eth_kni_queue_release;
	return o;
}();

/* ---- probe and remove ------------------------------------------------ */

void random_mac(ovx_ether_addr *ea)
{
	uint64_t a = uint64_t(lrand48());
	uint64_t b = uint64_t(lrand48());
	uint64_t v = (a << 32) + b;
	for (int i = 0; i < 6; i++)
		ea->addr_bytes[i] = uint8_t(v >> (8 * i));
	ea->addr_bytes[0] &= uint8_t(~0x01);
	ea->addr_bytes[0] |= 0x02;
}

void library_put()
{
	if (is_kni_initialized > 0 && --is_kni_initialized == 0)
		ovx_kni_close();
}

int eth_kni_probe(ovx_vdev_device *vdev)
{
	if (vdev == nullptr)
		return -EINVAL;
	const char *name = ovx_vdev_device_name(vdev);
	KNI_PMD_LOG(INFO, "Initializing eth_kni for %s\n", name);
	ovx_kvargs *kvlist = ovx_kvargs_parse(ovx_vdev_device_args(vdev), valid_arguments);
	if (kvlist == nullptr)
		return -1;
	const bool no_request_thread = ovx_kvargs_count(kvlist, ETH_KNI_NO_REQUEST_THREAD_ARG) == 1;
	ovx_kvargs_free(kvlist);

	if (is_kni_initialized == 0)
		ovx_kni_init(MAX_KNI_PORTS);
	is_kni_initialized++;
	auto undo = ovx::scope_exit([] { library_put(); });

	KNI_PMD_LOG(INFO, "Creating kni ethdev on numa socket %u\n", ovx_socket_id());
	int numa = vdev->device.numa_node;
	ovx::ethdev::private_copy<kni_port_private> pc;
	if (!pc.alloc_data(name, int(ovx_socket_id())) || !pc.allocate(name) || !pc.alloc_private(name, numa) ||
	    !pc.alloc_queue_arrays(1, 1, numa))
		return -1;
	kni_port_private *p = pc.priv;
	pthread_mutex_init(&p->lock, nullptr);
	pthread_condattr_t ca;
	pthread_condattr_init(&ca);
	pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
	pthread_cond_init(&p->wake, &ca);
	pthread_condattr_destroy(&ca);
	p->rx_queue.port_private = p;
	p->tx_queue.port_private = p;
	p->no_request_thread = no_request_thread ? 1 : 0;
	random_mac(&p->eth_addr);

	ovx_eth_dev_data *data = pc.copy_shared();
	data->nb_rx_queues = 1;
	data->nb_tx_queues = 1;
	data->link = pmd_link;
	data->mac_addrs = &p->eth_addr;
	data->numa_node = numa;
	ovx_eth_dev *dev = pc.publish(&eth_kni_ops, eth_kni_rx, eth_kni_tx);
	dev->device = &vdev->device;
	dev->intr_handle = nullptr;
	undo.release();
	return 0;
}

int eth_kni_remove(ovx_vdev_device *vdev)
{
	if (vdev == nullptr)
		return -EINVAL;
	const char *name = ovx_vdev_device_name(vdev);
	KNI_PMD_LOG(INFO, "Un-Initializing eth_kni for %s\n", name);
	ovx_eth_dev *dev = ovx_eth_dev_allocated(name);
	if (dev == nullptr)
		return -1;
	eth_kni_dev_stop(dev);
	kni_port_private *p = kni_priv(dev);
	if (p->kni != nullptr)
		(void)ovx_kni_release(p->kni);
	pthread_cond_destroy(&p->wake);
	pthread_mutex_destroy(&p->lock);
	ovx::ethdev::release_private_copy(dev);
	library_put();
	return 0;
}

ovx_vdev_driver eth_kni_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = nullptr},
	.probe = eth_kni_probe,
	.remove = eth_kni_remove,
};

} // namespace

/* Registered before main by the constructor vdrvinitfn_eth_kni_drv. */
OVX_PMD_REGISTER_VDEV(net_kni, eth_kni_drv)
OVX_PMD_INFO_PARAMS(net_kni, "no_request_thread=<int>");
