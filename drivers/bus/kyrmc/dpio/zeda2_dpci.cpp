/* The DPCI objects: listed at bus probe, taken and given back by their users. */
#include <errno.h>

#include "kyrmc_private.h"
#include "mc_dpci.h"
#include "mc_sys.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"
#include "ovx_zeda2_dpci.h"
#include "ovx_zeda2_dpio.h"

namespace {

/* A record that failed part-way: its pull storages and the record go, and
 * the object is disabled and closed again, so nothing keeps it open (or
 * its queues live) for a record that is gone. */
int drop(struct zeda2_dpci_dev *d, bool opened, bool enabled, int r)
{
	// Every queue is visited whichever step failed. The record came zeroed, so a queue the setup
	// had not reached still has a null q_storage and is skipped.
	for (auto &q : d->rx_queue) {
		if (q.q_storage == nullptr)
			continue;
		// dq_storage lies inside q_storage, so the buffers it points to must go before the block
		// that holds the pointers.
		zeda2_free_dq_storage(q.q_storage->dq_storage);
		ovx_free(q.q_storage);
		q.q_storage = nullptr;
	}
	if (enabled)
		dpci_disable(d->dpci, 0, d->token);
	if (opened)
		dpci_close(d->dpci, 0, d->token);
	ovx_free(d->dpci);
	ovx_free(d);
	return r;
}

} // namespace

extern "C" {

struct zeda2_dpci_device_list dpci_dev_list = TAILQ_HEAD_INITIALIZER(dpci_dev_list);

int ovx_zeda2_create_dpci_device(int, struct vfio_device_info *, int dpci_id)
{
	auto *d = static_cast<struct zeda2_dpci_dev *>(ovx_zmalloc(nullptr, sizeof(struct zeda2_dpci_dev), 0));
	auto *io = static_cast<struct mc_io *>(ovx_zmalloc(nullptr, sizeof(struct mc_io), 0));
	// Both allocations are tested together, so one pointer may be live while the other is null;
	// both are passed to ovx_free.
	if (d == nullptr || io == nullptr) {
		KYRMC_LOG(ERR, "Memory allocation failed for DPCI Device\n");
		ovx_free(io);
		ovx_free(d);
		return -ENOMEM;
	}
	// Commands go through the first entry of the portal list, or through a null address when there
	// is no list.
	io->regs = ovx_mcp_ptr_list != nullptr ? ovx_mcp_ptr_list[0] : nullptr;
	d->dpci = io;
	int r = dpci_open(io, 0, dpci_id, &d->token);
	if (r != 0) {
		KYRMC_LOG(ERR, "Resource alloc failure with err code: %d\n", r);
		return drop(d, false, false, r);
	}
	struct dpci_attr attr = {};
	r = dpci_get_attributes(io, 0, d->token, &attr);
	if (r != 0) {
		KYRMC_LOG(ERR, "Reading device failed with err code: %d\n", r);
		return drop(d, true, false, r);
	}
	for (unsigned i = 0; i < ZEDA2_DPCI_QUEUES; i++) {
		struct dpci_rx_queue_cfg cfg = {};
		r = dpci_set_rx_queue(io, 0, d->token, uint8_t(i), &cfg);
		if (r != 0) {
			KYRMC_LOG(ERR, "Setting Rx queue failed with err code: %d\n", r);
			return drop(d, true, false, r);
		}
		auto *st = static_cast<struct zeda2_queue_storage *>(
			ovx_zmalloc("dq_storage", sizeof(struct zeda2_queue_storage), 64));
		if (st == nullptr) {
			KYRMC_LOG(ERR, "q_storage allocation failed\n\n");
			return drop(d, true, false, -ENOMEM);
		}
		// Stored in the record before its buffers are allocated, so that drop() finds and frees it
		// when that allocation fails.
		d->rx_queue[i].q_storage = st;
		if (zeda2_alloc_dq_storage(st->dq_storage) != 0) {
			KYRMC_LOG(ERR, "zeda2_alloc_dq_storage failed\n\n");
			return drop(d, true, false, -ENOMEM);
		}
	}
	// Enabled once each rx queue is configured and has its pull storage. When the enable itself
	// fails, drop() closes the object without disabling it.
	r = dpci_enable(io, 0, d->token);
	if (r != 0) {
		KYRMC_LOG(ERR, "Enabling device failed with err code: %d\n", r);
		return drop(d, true, false, r);
	}
	// The frame queue ids are read from the enabled object, so a failure in this loop passes
	// enabled as true and drop() disables before it closes. The error code of the failed command
	// is returned as it came.
	for (unsigned i = 0; i < ZEDA2_DPCI_QUEUES; i++) {
		struct dpci_rx_queue_attr rx = {};
		r = dpci_get_rx_queue(io, 0, d->token, uint8_t(i), &rx);
		if (r != 0) {
			KYRMC_LOG(ERR, "Rx queue fetch failed with err code: %d\n", r);
			return drop(d, true, true, r);
		}
		d->rx_queue[i].fqid = rx.fqid;
		struct dpci_tx_queue_attr tx = {};
		r = dpci_get_tx_queue(io, 0, d->token, uint8_t(i), &tx);
		if (r != 0) {
			KYRMC_LOG(ERR, "Reading device failed with err code: %d\n", r);
			return drop(d, true, true, r);
		}
		d->tx_queue[i].fqid = tx.fqid;
	}
	ovx_atomic16_set(&d->in_use, 0);
	d->dpci_id = uint32_t(dpci_id);
	// Listed as the last step: ovx_zeda2_alloc_dpci_dev() finds complete records, and no failure
	// above has to unlink one.
	TAILQ_INSERT_TAIL(&dpci_dev_list, d, next);
	return 0;
}

struct zeda2_dpci_dev *ovx_zeda2_alloc_dpci_dev(void)
{
	return ovx::kyrmc::take_free_record<struct zeda2_dpci_dev>(&dpci_dev_list);
}

void ovx_zeda2_free_dpci_dev(struct zeda2_dpci_dev *dpci)
{
	ovx::kyrmc::give_back_record(&dpci_dev_list, dpci);
}

} /* extern "C" */

namespace {

struct ovx_zeda2_object dpci_obj = {{nullptr, nullptr}, "dpci", ZEDA2_CI, ovx_zeda2_create_dpci_device};

OVX_INIT(zeda2_dpci_register)
{
	ovx_kyrmc_object_register(&dpci_obj);
}

} // namespace

OVX_PMD_INFO(dpci);
