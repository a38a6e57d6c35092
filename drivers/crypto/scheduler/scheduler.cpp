/*
 * The scheduler's control calls: slaves, modes, ordering and options, and
 * the merge of the slaves' capabilities.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ovx_malloc.h"
#include "scheduler_pmd_private.h"

using namespace ovx::scheduler;

namespace {

// Checks each control call against the target device, then reads or changes that scheduler's
// private data. Calls that change something go through stopped_scheduler, so a started device
// refuses them, while the getters need only scheduler_of and also work on a running one. Attach
// and detach edit the slave array and then recompute what depends on it: the merged capability
// list first, then the feature flags and the queue-pair maximum. Setting a mode picks a built-in
// descriptor and loads it through the same path as a user's own; option calls are passed on to the
// loaded mode's hooks.
constexpr unsigned max_caps = 256;

/* The scheduler of that id, or null with the refusal logged. */
struct ovx_cryptodev *scheduler_of(uint8_t scheduler_id)
{
	if (!ovx_cryptodev_pmd_is_valid_dev(scheduler_id)) {
		SCHED_LOG_ERR("Operation not supported\n");
		return nullptr;
	}
	struct ovx_cryptodev *dev = ovx_cryptodev_pmd_get_dev(scheduler_id);
	if (dev->driver_id != cryptodev_driver_id) {
		SCHED_LOG_ERR("Operation not supported\n");
		return nullptr;
	}
	return dev;
}

/* The scheduler of that id when it may be changed (stopped), else null
 * with *err set: -ENOTSUP another device, -EBUSY started. */
struct ovx_cryptodev *stopped_scheduler(uint8_t scheduler_id, int *err)
{
	struct ovx_cryptodev *dev = scheduler_of(scheduler_id);
	if (dev == nullptr) {
		*err = -ENOTSUP;
		return nullptr;
	}
	// Start copies the slave ids, the ordering choice and the threshold into run-time state, so a
	// change made while running would not reach the burst functions.
	if (dev->data->dev_started) {
		SCHED_LOG_ERR("Illegal operation\n");
		*err = -EBUSY;
		return nullptr;
	}
	return dev;
}

// Counts the entries before the end marker. A null list counts as empty, and a slave with an empty
// list makes the merge fail.
unsigned count_caps(const struct ovx_cryptodev_capabilities *c)
{
	unsigned n = 0;
	while (c != nullptr && c[n].op != OVX_CRYPTO_OP_TYPE_END)
		n++;
	return n;
}

/* Whether `slave` offers the work entry; an auth entry narrows its digest
 * sizes to what both offer. */
bool keeps(struct ovx_cryptodev_capabilities &work, const struct ovx_cryptodev_capabilities *slave, unsigned n)
{
	for (unsigned i = 0; i < n; i++) {
		const struct ovx_cryptodev_capabilities &s = slave[i];
		if (s.op != work.op || s.sym.xform_type != work.sym.xform_type)
			continue;
		if (work.sym.xform_type == OVX_CRYPTO_SYM_XFORM_AUTH) {
			if (s.sym.auth.algo != work.sym.auth.algo)
				continue;
			auto &w = work.sym.auth.digest_size;
			const auto &o = s.sym.auth.digest_size;
			// The overlap runs from the larger minimum to the smaller maximum: 12 to 20 against 8
			// to 16 gives 12 to 16. For 12 to 16 against 20 to 32, lo is 20 and hi is 16, so no
			// size is shared and the search moves to the slave's next entry.
			uint16_t lo = w.min > o.min ? w.min : o.min;
			uint16_t hi = w.max < o.max ? w.max : o.max;
			if (lo > hi)
				continue;
			// Written in place, so the next slave is compared with the range the earlier ones have
			// already narrowed.
			w.min = lo;
			w.max = hi;
			return true;
		}
		if (work.sym.xform_type == OVX_CRYPTO_SYM_XFORM_CIPHER && s.sym.cipher.algo != work.sym.cipher.algo)
			continue;
		return true;
	}
	return false;
}

// Ors the flags, so one slave having a flag is enough to set it, unlike the capability list, where
// each slave must offer an entry.
void update_feature_flags(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	uint64_t ff = 0;
	for (unsigned i = 0; i < sched->nb_slaves; i++)
		ff |= ovx_cryptodev_pmd_get_dev(sched->slaves[i].dev_id)->feature_flags;
	dev->feature_flags = ff;
}

// Takes the smallest limit, because the round-robin, packet-size and fail-over modes map the
// scheduler's queue pair i to queue pair i of the slaves: limits of 8 and 4 give 4. With no slaves
// the previous maximum stays.
void update_max_nb_qp(scheduler_dev_private *sched)
{
	if (sched->nb_slaves == 0)
		return;
	uint32_t max = UINT32_MAX;
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		struct ovx_cryptodev_info info;
		ovx_cryptodev_info_get(sched->slaves[i].dev_id, &info);
		if (info.max_nb_queue_pairs < max)
			max = info.max_nb_queue_pairs;
	}
	sched->max_nb_queue_pairs = max;
}

/* The feature flags and the queue-pair maximum follow the slaves. */
void slaves_changed(struct ovx_cryptodev *dev)
{
	update_feature_flags(dev);
	update_max_nb_qp(priv_of(dev));
}

} // namespace

namespace ovx::scheduler {

// Rebuilds the list from scratch: the first slave's entries are the starting set, and each later
// slave removes or narrows some of them. The old list is freed up front, so a pointer to it must
// not be kept across this call.
int update_scheduler_capability(scheduler_dev_private *sched)
{
	ovx_free(sched->capabilities);
	sched->capabilities = nullptr;
	// A working copy is needed because keeps() rewrites digest ranges and must not alter the
	// slave's own table. Entries of the first slave beyond max_caps are left out.
	struct ovx_cryptodev_capabilities work[max_caps] = {};
	unsigned nb = 0;
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		struct ovx_cryptodev_info info;
		ovx_cryptodev_info_get(sched->slaves[i].dev_id, &info);
		unsigned n = count_caps(info.capabilities);
		if (nb == 0 && i == 0) {
			nb = n < max_caps ? n : max_caps;
			memcpy(work, info.capabilities, nb * sizeof(work[0]));
		} else {
			// w advances only when an entry stays; after a removal the same index holds the next
			// entry and is tested again. With nb 3 and w 1, one entry moves from index 2 to 1 and
			// nb becomes 2.
			for (unsigned w = 0; w < nb;) {
				if (keeps(work[w], info.capabilities, n)) {
					w++;
					continue;
				}
				memmove(&work[w], &work[w + 1], (nb - w - 1) * sizeof(work[0]));
				nb--;
				memset(&work[nb], 0, sizeof(work[0]));
			}
		}
		// Tested inside the loop, so an empty result is an error only when there are slaves. With
		// none, an empty list is allocated, which lets the last slave be detached.
		if (nb == 0)
			return -1;
	}
	sched->capabilities = static_cast<struct ovx_cryptodev_capabilities *>(
		ovx_zmalloc_socket(nullptr, (nb + 1) * sizeof(work[0]), 0, -1));
	if (sched->capabilities == nullptr)
		return -ENOMEM;
	memcpy(sched->capabilities, work, nb * sizeof(work[0]));
	return 0;
}

} // namespace ovx::scheduler

extern "C" {

// Adds the slave after the existing ones, and the position matters: slots 0 and 1 are the primary
// and secondary of the two-slave modes, and slot k belongs to worker k in multi-core mode.
int ovx_cryptodev_scheduler_slave_attach(uint8_t scheduler_id, uint8_t slave_id)
{
	int err = 0;
	struct ovx_cryptodev *dev = stopped_scheduler(scheduler_id, &err);
	if (dev == nullptr)
		return err;
	scheduler_dev_private *sched = priv_of(dev);
	if (sched->nb_slaves >= max_slaves) {
		SCHED_LOG_ERR("Too many slaves attached\n");
		return -ENOMEM;
	}
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		if (sched->slaves[i].dev_id == slave_id) {
			SCHED_LOG_ERR("Slave already added\n");
			return -ENOTSUP;
		}
	}
	/* An unattached record has no information to merge, and the scheduler
	 * as its own slave would call itself without end. */
	if (!ovx_cryptodev_pmd_is_valid_dev(slave_id) || slave_id == scheduler_id) {
		SCHED_LOG_ERR("Invalid slave\n");
		return -EINVAL;
	}
	struct ovx_cryptodev_info info;
	ovx_cryptodev_info_get(slave_id, &info);
	scheduler_slave_slot &slot = sched->slaves[sched->nb_slaves];
	slot = {};
	slot.dev_id = slave_id;
	slot.driver_id = info.driver_id;
	// Raised before the merge, which looks only at the first nb_slaves slots and would otherwise
	// not judge the new one.
	sched->nb_slaves++;
	if (update_scheduler_capability(sched) < 0) {
		slot = {};
		sched->nb_slaves--;
		SCHED_LOG_ERR("capabilities update failed\n");
		return -ENOTSUP;
	}
	slaves_changed(dev);
	return 0;
}

int ovx_cryptodev_scheduler_slave_detach(uint8_t scheduler_id, uint8_t slave_id)
{
	int err = 0;
	struct ovx_cryptodev *dev = stopped_scheduler(scheduler_id, &err);
	if (dev == nullptr)
		return err;
	scheduler_dev_private *sched = priv_of(dev);
	unsigned pos = 0;
	while (pos < sched->nb_slaves && sched->slaves[pos].dev_id != slave_id)
		pos++;
	if (pos == sched->nb_slaves) {
		SCHED_LOG_ERR("Cannot find slave\n");
		return -ENOTSUP;
	}
	// The mode's hook runs while the slave is still in the array, and its refusal leaves the array
	// as it was.
	if (sched->ops.slave_detach != nullptr && sched->ops.slave_detach(dev, slave_id) < 0) {
		SCHED_LOG_ERR("Failed to detach slave\n");
		return -ENOTSUP;
	}
	// Moves the later slots down so that their order is kept: removing the second of three slaves
	// puts the third at index 1.
	for (unsigned i = pos; i + 1 < sched->nb_slaves; i++)
		sched->slaves[i] = sched->slaves[i + 1];
	sched->nb_slaves--;
	sched->slaves[sched->nb_slaves] = {};
	if (update_scheduler_capability(sched) < 0) {
		SCHED_LOG_ERR("capabilities update failed\n");
		return -ENOTSUP;
	}
	slaves_changed(dev);
	return 0;
}

int ovx_cryptodev_scheduler_mode_set(uint8_t scheduler_id, uint32_t mode)
{
	int err = 0;
	struct ovx_cryptodev *dev = stopped_scheduler(scheduler_id, &err);
	if (dev == nullptr)
		return err;
	scheduler_dev_private *sched = priv_of(dev);
	// Returning early keeps the current mode's private context, including a threshold set in it; a
	// reload would replace it.
	if (sched->mode == mode)
		return 0;
	struct ovx_cryptodev_scheduler_mode_desc *desc = nullptr;
	switch (mode) {
	case CDEV_SCHED_MODE_ROUNDROBIN: desc = roundrobin_scheduler; break;
	case CDEV_SCHED_MODE_PKT_SIZE_DISTR: desc = pkt_size_based_distr_scheduler; break;
	case CDEV_SCHED_MODE_FAILOVER: desc = failover_scheduler; break;
	case CDEV_SCHED_MODE_MULTICORE: desc = multicore_scheduler; break;
	default: SCHED_LOG_ERR("Not yet supported\n"); return -ENOTSUP;
	}
	if (ovx_cryptodev_scheduler_load_user_scheduler(scheduler_id, desc) < 0) {
		SCHED_LOG_ERR("Failed to load scheduler\n");
		return -1;
	}
	return 0;
}

int ovx_cryptodev_scheduler_mode_get(uint8_t scheduler_id)
{
	struct ovx_cryptodev *dev = scheduler_of(scheduler_id);
	if (dev == nullptr)
		return -ENOTSUP;
	return int(priv_of(dev)->mode);
}

int ovx_cryptodev_scheduler_ordering_set(uint8_t scheduler_id, uint32_t enable_reorder)
{
	int err = 0;
	struct ovx_cryptodev *dev = stopped_scheduler(scheduler_id, &err);
	if (dev == nullptr)
		return err;
	priv_of(dev)->reordering_enabled = uint8_t(enable_reorder);
	return 0;
}

int ovx_cryptodev_scheduler_ordering_get(uint8_t scheduler_id)
{
	struct ovx_cryptodev *dev = scheduler_of(scheduler_id);
	if (dev == nullptr)
		return -ENOTSUP;
	return priv_of(dev)->reordering_enabled;
}

// Copies the texts and the hook table, so the descriptor itself need not outlive the call.
int ovx_cryptodev_scheduler_load_user_scheduler(uint8_t scheduler_id, struct ovx_cryptodev_scheduler_mode_desc *scheduler)
{
	int err = 0;
	struct ovx_cryptodev *dev = stopped_scheduler(scheduler_id, &err);
	if (dev == nullptr)
		return err;
	if (scheduler == nullptr || scheduler->name == nullptr || scheduler->description == nullptr ||
	    scheduler->ops == nullptr)
		return -EINVAL;
	scheduler_dev_private *sched = priv_of(dev);
	if (strlen(scheduler->name) > OVX_CRYPTODEV_SCHEDULER_NAME_MAX_LEN - 1) {
		SCHED_LOG_ERR("Invalid name %s, should be less than %u bytes.\n\n", scheduler->name,
			      OVX_CRYPTODEV_SCHEDULER_NAME_MAX_LEN);
		return -EINVAL;
	}
	snprintf(sched->name, sizeof(sched->name), "%s", scheduler->name);
	if (strlen(scheduler->description) > OVX_CRYPTODEV_SCHEDULER_DESC_MAX_LEN - 1) {
		SCHED_LOG_ERR("Invalid description %s, should be less than %u bytes.\n\n", scheduler->description,
			      OVX_CRYPTODEV_SCHEDULER_DESC_MAX_LEN - 1);
		return -EINVAL;
	}
	snprintf(sched->description, sizeof(sched->description), "%s", scheduler->description);
	sched->ops = *scheduler->ops;
	// The context belongs to the previous mode. The pointer is cleared because the built-in create
	// hooks that allocate a context first free private_ctx, and a stale value would be freed
	// twice.
	ovx_free(sched->private_ctx);
	sched->private_ctx = nullptr;
	if (sched->ops.create_private_ctx != nullptr) {
		int ret = sched->ops.create_private_ctx(dev);
		if (ret < 0) {
			SCHED_LOG_ERR("Unable to create scheduler private context\n");
			return ret;
		}
	}
	// Stored only after the create hook succeeded, so mode_set does not take a failed load for the
	// current mode and skip the next attempt.
	sched->mode = scheduler->mode;
	return 0;
}

// Returns the number of slaves, so a caller can pass null to learn the size first. A non-null
// array must have room for that many ids, as no length is passed.
int ovx_cryptodev_scheduler_slaves_get(uint8_t scheduler_id, uint8_t *slaves)
{
	struct ovx_cryptodev *dev = scheduler_of(scheduler_id);
	if (dev == nullptr)
		return -ENOTSUP;
	scheduler_dev_private *sched = priv_of(dev);
	if (slaves != nullptr) {
		for (unsigned i = 0; i < sched->nb_slaves; i++)
			slaves[i] = sched->slaves[i].dev_id;
	}
	return int(sched->nb_slaves);
}

int ovx_cryptodev_scheduler_option_set(uint8_t scheduler_id, uint32_t option_type, void *option)
{
	if (option_type != CDEV_SCHED_OPTION_THRESHOLD || option == nullptr) {
		SCHED_LOG_ERR("Invalid option parameter\n");
		return -EINVAL;
	}
	int err = 0;
	struct ovx_cryptodev *dev = stopped_scheduler(scheduler_id, &err);
	if (dev == nullptr)
		return err;
	scheduler_dev_private *sched = priv_of(dev);
	if (sched->ops.option_set == nullptr)
		return -ENOTSUP;
	return sched->ops.option_set(dev, option_type, option);
}

// Leaves the check of the option type to the mode's hook, whereas the setter tests it here.
int ovx_cryptodev_scheduler_option_get(uint8_t scheduler_id, uint32_t option_type, void *option)
{
	if (option == nullptr) {
		SCHED_LOG_ERR("Invalid option parameter\n");
		return -EINVAL;
	}
	struct ovx_cryptodev *dev = scheduler_of(scheduler_id);
	if (dev == nullptr)
		return -ENOTSUP;
	scheduler_dev_private *sched = priv_of(dev);
	if (sched->ops.option_get == nullptr)
		return -ENOTSUP;
	return sched->ops.option_get(dev, option_type, option);
}

} // extern "C"
