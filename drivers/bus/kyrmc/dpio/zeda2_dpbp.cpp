/* The DPBP objects: listed at bus probe, taken and given back by packet pools. */
#include <errno.h>

#include "kyrmc_private.h"
#include "mc_dpbp.h"
#include "mc_sys.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"
#include "ovx_mbuf.h"
#include "ovx_zeda2_dpbp.h"

namespace {

/* Closes the object again and frees the record: nothing keeps an object
 * open for a record that is gone. */
int drop(struct zeda2_dpbp_dev *d, bool opened)
{
	if (opened)
		dpbp_close(d->dpbp, 0, d->token);
	ovx_free(d->dpbp);
	ovx_free(d);
	return -1;
}

} // namespace

extern "C" {

struct zeda2_dpbp_device_list dpbp_dev_list = TAILQ_HEAD_INITIALIZER(dpbp_dev_list);

int zeda2_create_dpbp_device(int, struct vfio_device_info *, int dpbp_id)
{
	auto *d = static_cast<struct zeda2_dpbp_dev *>(ovx_zmalloc(nullptr, sizeof(struct zeda2_dpbp_dev), 0));
	auto *io = static_cast<struct mc_io *>(ovx_zmalloc(nullptr, sizeof(struct mc_io), 0));
	if (d == nullptr || io == nullptr) {
		KYRMC_LOG(ERR, "Memory allocation failed for DPBP Device\n");
		ovx_free(io);
		ovx_free(d);
		return -1;
	}
	io->regs = ovx_mcp_ptr_list != nullptr ? ovx_mcp_ptr_list[0] : nullptr;
	d->dpbp = io;
	int r = dpbp_open(io, 0, dpbp_id, &d->token);
	if (r != 0) {
		KYRMC_LOG(ERR, "Unable to open buffer pool object: err(%d)\n", r);
		return drop(d, false);
	}
	r = dpbp_reset(io, 0, d->token);
	if (r != 0) {
		KYRMC_LOG(ERR, "Unable to reset buffer pool device. err(%d)\n", r);
		return drop(d, true);
	}
	/* The pools index a table of 256 by the pool id: a pool whose id does
	 * not fit is never handed out. */
	struct dpbp_attr attr = {};
	r = dpbp_get_attributes(io, 0, d->token, &attr);
	if (r != 0) {
		KYRMC_LOG(ERR, "Unable to read buffer pool attributes. err(%d)\n", r);
		return drop(d, true);
	}
	if (attr.bpid >= ZEDA2_MAX_BPID) {
		KYRMC_LOG(ERR, "DPBP %d: buffer pool id %u out of range (limit %d)\n", dpbp_id, attr.bpid,
			  ZEDA2_MAX_BPID);
		return drop(d, true);
	}
	ovx_atomic16_set(&d->in_use, 0);
	d->dpbp_id = uint32_t(dpbp_id);
	bool first = TAILQ_EMPTY(&dpbp_dev_list);
	TAILQ_INSERT_TAIL(&dpbp_dev_list, d, next);
	if (first)
		ovx_mbuf_set_platform_mempool_ops("zeda2");
	return 0;
}

struct zeda2_dpbp_dev *zeda2_alloc_dpbp_dev(void)
{
	return ovx::kyrmc::take_free_record<struct zeda2_dpbp_dev>(&dpbp_dev_list);
}

void zeda2_free_dpbp_dev(struct zeda2_dpbp_dev *dpbp)
{
	ovx::kyrmc::give_back_record(&dpbp_dev_list, dpbp);
}

int zeda2_dpbp_supported(void)
{
	return TAILQ_EMPTY(&dpbp_dev_list) ? -1 : 0;
}

} /* extern "C" */

namespace {

struct ovx_zeda2_object dpbp_obj = {{nullptr, nullptr}, "dpbp", ZEDA2_BPOOL, zeda2_create_dpbp_device};

OVX_INIT(zeda2_dpbp_register)
{
	ovx_kyrmc_object_register(&dpbp_obj);
}

} // namespace

OVX_PMD_INFO(dpbp);
