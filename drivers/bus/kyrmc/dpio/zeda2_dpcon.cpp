/* The DPCON objects: listed at bus probe, taken and given back by their users. */
#include <errno.h>

#include "kyrmc_private.h"
#include "mc_dpcon.h"
#include "mc_sys.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"
#include "ovx_zeda2_dpcon.h"

// The level is pasted onto OVX_LOG_, so ERR becomes OVX_LOG_ERR. Messages share the bus log type
// and are told apart by their prefix.
#define DPCON_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, uint32_t(ovx::kyrmc::zeda2_logtype_bus), "zeda2_event: " fmt, ##__VA_ARGS__)

extern "C" {

struct zeda2_dpcon_device_list dpcon_dev_list = TAILQ_HEAD_INITIALIZER(dpcon_dev_list);

int ovx_zeda2_create_dpcon_device(int, struct vfio_device_info *, int dpcon_id)
{
	auto *d = static_cast<struct zeda2_dpcon_dev *>(ovx_zmalloc(nullptr, sizeof(struct zeda2_dpcon_dev), 0));
	auto *io = static_cast<struct mc_io *>(ovx_zmalloc(nullptr, sizeof(struct mc_io), 0));
	// One of the two may have been allocated, so both are released before giving up.
	if (d == nullptr || io == nullptr) {
		DPCON_LOG(ERR, "Memory allocation failed for dpcon device\n");
		ovx_free(io);
		ovx_free(d);
		return -1;
	}
	io->regs = ovx_mcp_ptr_list != nullptr ? ovx_mcp_ptr_list[0] : nullptr;
	d->dpcon = io;
	int r = dpcon_open(io, 0, dpcon_id, &d->token);
	if (r != 0) {
		DPCON_LOG(ERR, "Unable to open dpcon device: err(%d)\n", r);
		// The open failed, so there is no token to close with: just the memory goes back.
		ovx_free(io);
		ovx_free(d);
		return -1;
	}
	struct dpcon_attr attr = {};
	r = dpcon_get_attributes(io, 0, d->token, &attr);
	if (r != 0) {
		DPCON_LOG(ERR, "dpcon attribute fetch failed: err(%d)\n", r);
		/* Closed again: nothing keeps the object open for a record that is gone. */
		dpcon_close(io, 0, d->token);
		ovx_free(io);
		ovx_free(d);
		return -1;
	}
	// Copied into the record because attr ends with this call; users of the record read the
	// channel and priority count from here.
	d->qbman_ch_id = attr.qbman_ch_id;
	d->num_priorities = attr.num_priorities;
	d->dpcon_id = uint32_t(dpcon_id);
	ovx_atomic16_set(&d->in_use, 0);
	// The record becomes visible to ovx_zeda2_alloc_dpcon_dev() here, so its fields and the
	// cleared in_use flag must be set before this.
	TAILQ_INSERT_TAIL(&dpcon_dev_list, d, next);
	return 0;
}

struct zeda2_dpcon_dev *ovx_zeda2_alloc_dpcon_dev(void)
{
	return ovx::kyrmc::take_free_record<struct zeda2_dpcon_dev>(&dpcon_dev_list);
}

void ovx_zeda2_free_dpcon_dev(struct zeda2_dpcon_dev *dpcon)
{
	ovx::kyrmc::give_back_record(&dpcon_dev_list, dpcon);
}

} /* extern "C" */

namespace {

// Ties the object type to its create function; registering this entry is how the bus learns of
// both.
struct ovx_zeda2_object dpcon_obj = {{nullptr, nullptr}, "dpcon", ZEDA2_CON, ovx_zeda2_create_dpcon_device};

OVX_INIT(zeda2_dpcon_register)
{
	ovx_kyrmc_object_register(&dpcon_obj);
}

} // namespace

OVX_PMD_INFO(dpcon);
