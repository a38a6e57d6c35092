/*
 * Post-receive and pre-transmit callback lists, event callbacks and the
 * transmit buffer helpers.
 *
 * The burst calls walk the per-queue lists without a lock. Writers hold the
 * direction's lock and publish every link with release order after the entry
 * it points to is complete; a removed entry keeps its own `next`, so a burst
 * that is running it still reaches the rest of the list.
 */
#include <errno.h>

#include "ethdev_private.h"
#include "ovx_errno.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"

namespace {

using Head = struct ovx_eth_rxtx_callback *;

Head *list_head(uint16_t port_id, uint16_t queue_id, bool rx)
{
	if (!ovx::ethdev::valid_port(port_id))
		return nullptr;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (queue_id >= (rx ? dev->data->nb_rx_queues : dev->data->nb_tx_queues))
		return nullptr;
	return rx ? &dev->rx_callbacks[queue_id] : &dev->tx_callbacks[queue_id];
}

struct ovx_eth_rxtx_callback *new_entry(void *param)
{
	auto *cb = static_cast<struct ovx_eth_rxtx_callback *>(
		ovx_zmalloc(nullptr, sizeof(struct ovx_eth_rxtx_callback), 0));
	if (cb == nullptr) {
		ovx_errno = ENOMEM;
		return nullptr;
	}
	cb->param = param;
	return cb;
}

void *add_last(Head *head, ovx_spinlock_t *lock, struct ovx_eth_rxtx_callback *cb)
{
	ovx_spinlock_lock(lock);
	Head *link = head;
	while (*link != nullptr)
		link = &(*link)->next;
	__atomic_store_n(link, cb, __ATOMIC_RELEASE);
	ovx_spinlock_unlock(lock);
	return cb;
}

int remove_entry(Head *head, ovx_spinlock_t *lock, const struct ovx_eth_rxtx_callback *entry)
{
	int ret = -EINVAL;
	ovx_spinlock_lock(lock);
	for (Head *link = head; *link != nullptr; link = &(*link)->next) {
		if (*link == entry) {
			__atomic_store_n(link, entry->next, __ATOMIC_RELEASE);
			ret = 0;
			break;
		}
	}
	ovx_spinlock_unlock(lock);
	return ret;
}

} // namespace

extern "C" {

void *ovx_eth_add_rx_callback(uint16_t port_id, uint16_t queue_id, ovx_rx_callback_fn fn, void *user_param)
{
	Head *head = fn ? list_head(port_id, queue_id, true) : nullptr;
	if (head == nullptr) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	struct ovx_eth_rxtx_callback *cb = new_entry(user_param);
	if (cb == nullptr)
		return nullptr;
	cb->fn.rx = fn;
	return add_last(head, &ovx_eth_rx_cb_lock, cb);
}

void *ovx_eth_add_first_rx_callback(uint16_t port_id, uint16_t queue_id, ovx_rx_callback_fn fn,
				    void *user_param)
{
	Head *head = fn ? list_head(port_id, queue_id, true) : nullptr;
	if (head == nullptr) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	struct ovx_eth_rxtx_callback *cb = new_entry(user_param);
	if (cb == nullptr)
		return nullptr;
	cb->fn.rx = fn;
	ovx_spinlock_lock(&ovx_eth_rx_cb_lock);
	cb->next = *head;
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	__atomic_store_n(head, cb, __ATOMIC_RELEASE);
	ovx_spinlock_unlock(&ovx_eth_rx_cb_lock);
	return cb;
}

void *ovx_eth_add_tx_callback(uint16_t port_id, uint16_t queue_id, ovx_tx_callback_fn fn, void *user_param)
{
	Head *head = fn ? list_head(port_id, queue_id, false) : nullptr;
	if (head == nullptr) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	struct ovx_eth_rxtx_callback *cb = new_entry(user_param);
	if (cb == nullptr)
		return nullptr;
	cb->fn.tx = fn;
	return add_last(head, &ovx_eth_tx_cb_lock, cb);
}

int ovx_eth_remove_rx_callback(uint16_t port_id, uint16_t queue_id, const struct ovx_eth_rxtx_callback *user_cb)
{
	Head *head = user_cb ? list_head(port_id, queue_id, true) : nullptr;
	if (head == nullptr)
		return -EINVAL;
	return remove_entry(head, &ovx_eth_rx_cb_lock, user_cb);
}

int ovx_eth_remove_tx_callback(uint16_t port_id, uint16_t queue_id, const struct ovx_eth_rxtx_callback *user_cb)
{
	Head *head = user_cb ? list_head(port_id, queue_id, false) : nullptr;
	if (head == nullptr)
		return -EINVAL;
	return remove_entry(head, &ovx_eth_tx_cb_lock, user_cb);
}

int ovx_eth_dev_callback_register(uint16_t port_id, enum ovx_eth_event_type event, ovx_eth_dev_cb_fn cb_fn,
				  void *cb_arg)
{
	if (cb_fn == nullptr || !ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];

	ovx_spinlock_lock(&ovx_eth_dev_cb_lock);
	struct ovx_eth_dev_callback *cb;
	TAILQ_FOREACH(cb, &dev->event_callbacks, next) {
		if (cb->cb_fn == cb_fn && cb->cb_arg == cb_arg && cb->event == event)
			break;
	}
	if (cb == nullptr) {
		cb = static_cast<struct ovx_eth_dev_callback *>(
			ovx_zmalloc("INTR_USER_CALLBACK", sizeof(*cb), 0));
		if (cb == nullptr) {
			ovx_spinlock_unlock(&ovx_eth_dev_cb_lock);
			return -ENOMEM;
		}
		cb->cb_fn = cb_fn;
		cb->cb_arg = cb_arg;
		cb->event = event;
		TAILQ_INSERT_TAIL(&dev->event_callbacks, cb, next);
	}
	ovx_spinlock_unlock(&ovx_eth_dev_cb_lock);
	return 0;
}

int ovx_eth_dev_callback_unregister(uint16_t port_id, enum ovx_eth_event_type event, ovx_eth_dev_cb_fn cb_fn,
				    void *cb_arg)
{
	if (cb_fn == nullptr || !ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	int ret = 0;

	ovx_spinlock_lock(&ovx_eth_dev_cb_lock);
	struct ovx_eth_dev_callback *next;
	for (struct ovx_eth_dev_callback *cb = TAILQ_FIRST(&dev->event_callbacks); cb != nullptr; cb = next) {
		next = TAILQ_NEXT(cb, next);
		if (cb->cb_fn != cb_fn || cb->event != event ||
		    (cb->cb_arg != cb_arg && cb->cb_arg != OVX_ETH_CB_ARG_ANY))
			continue;
		if (cb->active) {
			ret = -EAGAIN;
			continue;
		}
		TAILQ_REMOVE(&dev->event_callbacks, cb, next);
		ovx_free(cb);
	}
	ovx_spinlock_unlock(&ovx_eth_dev_cb_lock);
	return ret;
}

int _ovx_eth_dev_callback_process(struct ovx_eth_dev *dev, enum ovx_eth_event_type event, void *cb_arg,
				  void *ret_param)
{
	int rc = 0;

	ovx_spinlock_lock(&ovx_eth_dev_cb_lock);
	for (struct ovx_eth_dev_callback *cb = TAILQ_FIRST(&dev->event_callbacks); cb != nullptr;
	     cb = TAILQ_NEXT(cb, next)) {
		if (cb->cb_fn == nullptr || cb->event != event)
			continue;
		cb->active = 1;
		ovx_eth_dev_cb_fn fn = cb->cb_fn;
		void *arg = cb_arg != nullptr ? cb_arg : cb->cb_arg;
		void *param = ret_param != nullptr ? ret_param : cb->ret_param;
		/* Unlocked while it runs, so the callback may change the list;
		 * `active` keeps its own entry in place. */
		ovx_spinlock_unlock(&ovx_eth_dev_cb_lock);
		rc = fn(dev->data->port_id, event, arg, param);
		ovx_spinlock_lock(&ovx_eth_dev_cb_lock);
		cb->active = 0;
	}
	ovx_spinlock_unlock(&ovx_eth_dev_cb_lock);
	return rc;
}

int ovx_eth_tx_buffer_init(struct ovx_eth_dev_tx_buffer *buffer, uint16_t size)
{
	if (buffer == nullptr)
		return -EINVAL;
	buffer->size = size;
	if (buffer->error_callback == nullptr)
		return ovx_eth_tx_buffer_set_err_callback(buffer, ovx_eth_tx_buffer_drop_callback, nullptr);
	return 0;
}

int ovx_eth_tx_buffer_set_err_callback(struct ovx_eth_dev_tx_buffer *buffer, buffer_tx_error_fn callback,
				       void *userdata)
{
	if (buffer == nullptr)
		return -EINVAL;
	buffer->error_callback = callback;
	buffer->error_userdata = userdata;
	return 0;
}

void ovx_eth_tx_buffer_drop_callback(struct ovx_mbuf **pkts, uint16_t unsent, void *userdata)
{
	(void)userdata;
	for (unsigned i = 0; i < unsent; i++)
		ovx_pktmbuf_free(pkts[i]);
}

void ovx_eth_tx_buffer_count_callback(struct ovx_mbuf **pkts, uint16_t unsent, void *userdata)
{
	for (unsigned i = 0; i < unsent; i++)
		ovx_pktmbuf_free(pkts[i]);
	*static_cast<uint64_t *>(userdata) += unsent;
}

} // extern "C"
