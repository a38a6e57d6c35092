/*
 * The fail-safe port's records, shared by its four sources:
 *
 *   failsafe.cpp        device string, probe and remove, sub-device probing,
 *                       choice of the transmitting sub-device
 *   failsafe_ops.cpp    the operation table, queues and flow rules
 *   failsafe_rxtx.cpp   bursts and their variant choice
 *   failsafe_ether.cpp  hot-plug pass, state synchronisation, removal,
 *                       event callbacks
 *
 * Threads: the control thread runs the operations, the interrupt thread the
 * hot-plug alarm and the sub-devices' event callbacks, the data-path lcores
 * the bursts. `lock` (recursive: the pass calls the operations) serialises
 * the first two; the alarm only tries it and retries one period later. The
 * bursts take no lock: they announce themselves in the queue's in_use
 * counter first and only then look at the sub-device (see sub_enter()).
 *
 * The records live in the heap of the primary process and are meaningful
 * only there: they hold process-local pointers (ports, commands, a pthread
 * mutex). Secondaries cannot find a fail-safe port.
 */
#ifndef FAILSAFE_PRIVATE_H
#define FAILSAFE_PRIVATE_H

#include <pthread.h>
#include <stdint.h>
#include <sys/queue.h>

#include "ovx_devargs.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_flow.h"
#include "ovx_flow_driver.h"

/* Every message of the driver: "PMD: net_failsafe: " ... line feed. */
#define FS_LOG(level, fmt, ...) \
	OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: net_failsafe: ", level, fmt "%c" __VA_OPT__(, ) __VA_ARGS__, '\n')
#define FS_ERR(fmt, ...) FS_LOG(ERR, fmt __VA_OPT__(, ) __VA_ARGS__)
#define FS_WARN(fmt, ...) FS_LOG(WARNING, fmt __VA_OPT__(, ) __VA_ARGS__)
#define FS_INFO(fmt, ...) FS_LOG(INFO, fmt __VA_OPT__(, ) __VA_ARGS__)
#define FS_DEBUG(fmt, ...) FS_LOG(DEBUG, fmt __VA_OPT__(, ) __VA_ARGS__)

namespace ovx::failsafe {

constexpr unsigned FAILSAFE_MAX_ETHPORTS = 2;
constexpr unsigned FAILSAFE_MAX_ETHADDR = 128;
constexpr size_t DEVARGS_MAXLEN = 4096;
constexpr uint64_t FAILSAFE_HOTPLUG_DEFAULT_TIMEOUT_MS = 2000;

enum failsafe_state : uint32_t {
	FS_STATE_UNDEFINED = 0,
	FS_STATE_PARSED = 1,
	FS_STATE_PROBED = 2,
	FS_STATE_ACTIVE = 3,
	FS_STATE_STARTED = 4,
};

struct failsafe_private;

/*
 * One sub-device. `state` and `remove_pending` are read by the bursts
 * without a lock and written under the port's lock with seq_cst stores.
 */
struct __ovx_cache_aligned failsafe_sub_device {
	ovx_devargs devargs;
	ovx_bus *bus;
	ovx_device *device;
	ovx_eth_dev *eth_dev;
	uint8_t sub_id;
	failsafe_state state;
	ovx_eth_stats stats_snapshot;
	uint64_t snapshot_tsc;
	/* The command ("" for a dev(...) sub-device) and the text behind the
	 * device name that devargs.args points at: in the record, like the
	 * record itself in the shared heap, so that no exit path, whether the
	 * port is removed or not, leaves a process-heap copy behind. */
	char exec_cmd[DEVARGS_MAXLEN];
	char args_text[DEVARGS_MAXLEN];
	ovx_eth_dev *fs_port;
	uint8_t remove_pending; /* 0 or 1; atomic */
	uint8_t isolated : 1,
		rmv_registered : 1,
		lsc_registered : 1;
};

/* One flow rule of the port, kept for sub-devices plugged later. */
struct failsafe_flow {
	TAILQ_ENTRY(failsafe_flow) next;
	ovx_flow *sub_flows[FAILSAFE_MAX_ETHPORTS];
	ovx_flow_desc *desc;
	/* the rule's copy follows (ovx_flow_copy) */
};
TAILQ_HEAD(failsafe_flow_list, failsafe_flow);

struct __ovx_cache_aligned failsafe_private {
	ovx_eth_dev *port;
	failsafe_sub_device *subs;
	uint8_t subdev_count;
	uint8_t tx_sub; /* read by the bursts; subdev_count or more: none */
	failsafe_flow_list flows;
	uint32_t mac_count;
	ovx_ether_addr mac_table[FAILSAFE_MAX_ETHADDR];
	uint32_t mac_pools[FAILSAFE_MAX_ETHADDR];
	ovx_eth_dev_info info_cache;
	failsafe_state state;
	ovx_eth_stats stats_total;
	uint8_t alarm_pending : 1,
		isolated : 1;
	/* Set for good by close and by removal of the port: the alarm arms
	 * itself no more. Atomic. */
	uint8_t hotplug_stopped;
	pthread_mutex_t lock; /* recursive */
};

/* Receive and transmit queue records; in_use has subdev_count entries. */
struct __ovx_cache_aligned failsafe_rxq {
	failsafe_private *priv;
	uint16_t queue_id;
	uint8_t last_sub;
	unsigned socket_id;
	ovx_mempool *pool;
	ovx_eth_rxconf rx_conf;
	uint16_t desc_count;
	uint64_t in_use[];
};

struct __ovx_cache_aligned failsafe_txq {
	failsafe_private *priv;
	uint16_t queue_id;
	unsigned socket_id;
	ovx_eth_txconf tx_conf;
	uint16_t desc_count;
	uint64_t in_use[];
};

/* Process-wide settings. */
extern uint64_t hotplug_poll;
extern int mac_from_arg;

inline failsafe_private *PRIV(const ovx_eth_dev *dev)
{
	return ovx::ethdev::priv_of<failsafe_private>(dev);
}

inline failsafe_state sub_state(const failsafe_sub_device *s)
{
	return __atomic_load_n(&s->state, __ATOMIC_SEQ_CST);
}
inline void set_sub_state(failsafe_sub_device *s, failsafe_state st)
{
	__atomic_store_n(&s->state, st, __ATOMIC_SEQ_CST);
}
inline bool sub_remove_pending(const failsafe_sub_device *s)
{
	return __atomic_load_n(&s->remove_pending, __ATOMIC_SEQ_CST) != 0;
}
inline void set_remove_pending(failsafe_sub_device *s, bool on)
{
	__atomic_store_n(&s->remove_pending, uint8_t(on), __ATOMIC_SEQ_CST);
}
inline uint16_t PORT_ID(const failsafe_sub_device *s)
{
	return s->eth_dev->data->port_id;
}

/* The sub-device that transmits, or null. */
inline failsafe_sub_device *TX_SUBDEV(const failsafe_private *p)
{
	uint8_t t = __atomic_load_n(&p->tx_sub, __ATOMIC_ACQUIRE);
	if (t >= p->subdev_count || sub_state(&p->subs[t]) < FS_STATE_PROBED)
		return nullptr;
	return &p->subs[t];
}

/* Visit sub-devices of at least `min` state, in table order. */
template <class F> void for_each_sub(failsafe_private *p, failsafe_state min, F &&f)
{
	for (uint8_t i = 0; i < p->subdev_count; i++)
		if (sub_state(&p->subs[i]) >= min)
			if (!f(&p->subs[i], i))
				return;
}

/* Holds the port's lock for one scope. */
class fs_lock {
public:
	explicit fs_lock(failsafe_private *p) : p_(p) { pthread_mutex_lock(&p_->lock); }
	~fs_lock() { pthread_mutex_unlock(&p_->lock); }
	fs_lock(const fs_lock &) = delete;
	fs_lock &operator=(const fs_lock &) = delete;

private:
	failsafe_private *p_;
};

/* failsafe.cpp */
int failsafe_args_count_subdevice(ovx_eth_dev *dev, const char *params);
int failsafe_args_parse(ovx_eth_dev *dev, const char *params);
int failsafe_args_parse_subs(ovx_eth_dev *dev);
void failsafe_args_free(ovx_eth_dev *dev);
int failsafe_eal_init(ovx_eth_dev *dev);
int failsafe_eal_uninit(ovx_eth_dev *dev);
void fs_switch_dev(ovx_eth_dev *dev, failsafe_sub_device *banned);
int fs_bus_detach(failsafe_sub_device *sdev);

/* failsafe_ops.cpp */
extern const eth_dev_ops failsafe_ops;
extern const ovx_flow_ops fs_flow_ops;
int fs_dev_configure(ovx_eth_dev *dev);
int fs_dev_start(ovx_eth_dev *dev);
int fs_link_update(ovx_eth_dev *dev, int wait_to_complete);
void fs_rx_queue_release(void *queue);
void fs_tx_queue_release(void *queue);
void failsafe_stats_increment(ovx_eth_stats *to, const ovx_eth_stats *from);
void fs_flow_error_report(const ovx_flow_error *e);

/* failsafe_rxtx.cpp */
uint16_t failsafe_rx_burst(void *queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t failsafe_tx_burst(void *queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
uint16_t failsafe_rx_burst_fast(void *queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t failsafe_tx_burst_fast(void *queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
void set_burst_fn(ovx_eth_dev *dev, bool force_safe);
bool fs_queues_idle(ovx_eth_dev *dev, const failsafe_sub_device *sdev);

/* failsafe_ether.cpp */
int failsafe_hotplug_alarm_install(ovx_eth_dev *dev);
int failsafe_hotplug_alarm_cancel(ovx_eth_dev *dev);
void fs_hotplug_alarm(void *arg);
int failsafe_eth_dev_state_sync(ovx_eth_dev *dev);
void failsafe_dev_remove(ovx_eth_dev *dev);
void fs_dev_stats_save(failsafe_sub_device *sdev);
void failsafe_eth_dev_unregister_callbacks(failsafe_sub_device *sdev);
int failsafe_eth_rmv_event_callback(uint16_t port_id, ovx_eth_event_type event, void *cb_arg, void *out);
int failsafe_eth_lsc_event_callback(uint16_t port_id, ovx_eth_event_type event, void *cb_arg, void *out);

} // namespace ovx::failsafe

#endif
