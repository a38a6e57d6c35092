/*
 * The traffic-manager front: finds the driver's table through the port's
 * tm_ops_get operation and forwards; a port without one, or a table without
 * the slot, answers -ENOSYS with ovx_errno and the error record set.
 */
#include "ethdev_private.h"
#include "ovx_errno.h"
#include "ovx_tm_driver.h"

namespace {

// Common failure exit: the record is optional, but ovx_errno is set either way, and the negated
// code comes back so that a caller can return the result directly. Code 38 leaves ovx_errno at 38
// and returns -38.
int tm_error(struct ovx_tm_error *error, int code)
{
	if (error != nullptr) {
		error->type = OVX_TM_ERROR_TYPE_UNSPECIFIED;
		error->cause = nullptr;
		error->message = ovx_strerror(code);
	}
	ovx_errno = code;
	return -code;
}

// A null result has already gone through tm_error(), so callers return -ovx_errno at once; nothing
// that could change ovx_errno may run in between. devp is written only on success and may be null
// when the device is not needed.
const struct ovx_tm_ops *tm_ops(uint16_t port_id, struct ovx_tm_error *error, struct ovx_eth_dev **devp)
{
	// Has to come first, because port_id indexes ovx_eth_devices next. A bad port reports 19,
	// which keeps it distinct from a valid port without a table.
	if (!ovx::ethdev::valid_port(port_id)) {
		tm_error(error, 19);
		return nullptr;
	}
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	const struct ovx_tm_ops *ops = nullptr;
	// Each test guards the one after it. ops starts out null so that a driver which reports
	// success without setting a table is still caught. A failure code from tm_ops_get is not
	// passed on: all four cases end as 38.
	if (dev->dev_ops == nullptr || dev->dev_ops->tm_ops_get == nullptr ||
	    dev->dev_ops->tm_ops_get(dev, &ops) != 0 || ops == nullptr) {
		tm_error(error, 38);
		return nullptr;
	}
	if (devp != nullptr)
		*devp = dev;
	return ops;
}

} // namespace

// Forms the whole body of a forwarder. It uses the enclosing function's port_id and error by name,
// and each path returns, so nothing placed after it would run. The underscores keep its locals
// from hiding names used in the arguments. At least one argument must follow the slot, because a
// comma comes after __VA_ARGS__. The driver's result goes back as it is, and this layer then
// leaves the record and ovx_errno alone.
#define TM_FORWARD(slot, ...)                                           \
	do {                                                                  \
		struct ovx_eth_dev *dev_ = nullptr;                           \
		const struct ovx_tm_ops *ops_ = tm_ops(port_id, error, &dev_);   \
		if (ops_ == nullptr)                                          \
			return -ovx_errno;                                    \
		if (ops_->slot == nullptr)                                    \
			return tm_error(error, 38);                             \
		return ops_->slot(dev_, __VA_ARGS__, error);                  \
	} while (0)

extern "C" {

const struct ovx_tm_ops *ovx_tm_ops_get(uint16_t port_id, struct ovx_tm_error *error)
{
	// Hands out the driver's own table, in which single slots may be null, so a caller has to test
	// a slot before using it, as TM_FORWARD does.
	return tm_ops(port_id, error, nullptr);
}

int ovx_tm_get_number_of_leaf_nodes(uint16_t port_id, uint32_t *n_leaf_nodes, struct ovx_tm_error *error)
{
	// Answered here without a driver slot: the leaf count is the port's number of transmit queues.
	// The table is still required and is looked up first, so a null n_leaf_nodes on a port without
	// one reports 38 and not 22.
	struct ovx_eth_dev *dev = nullptr;
	if (tm_ops(port_id, error, &dev) == nullptr)
		return -ovx_errno;
	if (n_leaf_nodes == nullptr)
		return tm_error(error, 22);
	*n_leaf_nodes = dev->data->nb_tx_queues;
	return 0;
}

int ovx_tm_node_type_get(uint16_t port_id, uint32_t node_id, int *is_leaf, struct ovx_tm_error *error)
{
	TM_FORWARD(node_type_get, node_id, is_leaf);
}

int ovx_tm_capabilities_get(uint16_t port_id, struct ovx_tm_capabilities *cap, struct ovx_tm_error *error)
{
	TM_FORWARD(capabilities_get, cap);
}

int ovx_tm_level_capabilities_get(uint16_t port_id, uint32_t level_id, struct ovx_tm_level_capabilities *cap, struct ovx_tm_error *error)
{
	TM_FORWARD(level_capabilities_get, level_id, cap);
}

int ovx_tm_node_capabilities_get(uint16_t port_id, uint32_t node_id, struct ovx_tm_node_capabilities *cap, struct ovx_tm_error *error)
{
	TM_FORWARD(node_capabilities_get, node_id, cap);
}

int ovx_tm_wred_profile_add(uint16_t port_id, uint32_t wred_profile_id, struct ovx_tm_wred_params *profile, struct ovx_tm_error *error)
{
	TM_FORWARD(wred_profile_add, wred_profile_id, profile);
}

int ovx_tm_wred_profile_delete(uint16_t port_id, uint32_t wred_profile_id, struct ovx_tm_error *error)
{
	TM_FORWARD(wred_profile_delete, wred_profile_id);
}

int ovx_tm_shared_wred_context_add_update(uint16_t port_id, uint32_t shared_wred_context_id, uint32_t wred_profile_id, struct ovx_tm_error *error)
{
	TM_FORWARD(shared_wred_context_add_update, shared_wred_context_id, wred_profile_id);
}

int ovx_tm_shared_wred_context_delete(uint16_t port_id, uint32_t shared_wred_context_id, struct ovx_tm_error *error)
{
	TM_FORWARD(shared_wred_context_delete, shared_wred_context_id);
}

int ovx_tm_shaper_profile_add(uint16_t port_id, uint32_t shaper_profile_id, struct ovx_tm_shaper_params *profile, struct ovx_tm_error *error)
{
	TM_FORWARD(shaper_profile_add, shaper_profile_id, profile);
}

int ovx_tm_shaper_profile_delete(uint16_t port_id, uint32_t shaper_profile_id, struct ovx_tm_error *error)
{
	// The slot ends in _del while the other removal slots end in _delete, so the slot name cannot
	// be derived from the function's name.
	TM_FORWARD(shaper_profile_del, shaper_profile_id);
}

int ovx_tm_shared_shaper_add_update(uint16_t port_id, uint32_t shared_shaper_id, uint32_t shaper_profile_id, struct ovx_tm_error *error)
{
	TM_FORWARD(shared_shaper_add_update, shared_shaper_id, shaper_profile_id);
}

int ovx_tm_shared_shaper_delete(uint16_t port_id, uint32_t shared_shaper_id, struct ovx_tm_error *error)
{
	TM_FORWARD(shared_shaper_delete, shared_shaper_id);
}

int ovx_tm_node_add(uint16_t port_id, uint32_t node_id, uint32_t parent_node_id, uint32_t priority, uint32_t weight, uint32_t level_id, struct ovx_tm_node_params *params, struct ovx_tm_error *error)
{
	// The first five arguments are all uint32_t, so the compiler would not notice two of them
	// swapped; their order has to match the slot's declaration.
	TM_FORWARD(node_add, node_id, parent_node_id, priority, weight, level_id, params);
}

int ovx_tm_node_delete(uint16_t port_id, uint32_t node_id, struct ovx_tm_error *error)
{
	TM_FORWARD(node_delete, node_id);
}

int ovx_tm_node_suspend(uint16_t port_id, uint32_t node_id, struct ovx_tm_error *error)
{
	TM_FORWARD(node_suspend, node_id);
}

int ovx_tm_node_resume(uint16_t port_id, uint32_t node_id, struct ovx_tm_error *error)
{
	TM_FORWARD(node_resume, node_id);
}

int ovx_tm_hierarchy_commit(uint16_t port_id, int clear_on_fail, struct ovx_tm_error *error)
{
	TM_FORWARD(hierarchy_commit, clear_on_fail);
}

int ovx_tm_node_parent_update(uint16_t port_id, uint32_t node_id, uint32_t parent_node_id, uint32_t priority, uint32_t weight, struct ovx_tm_error *error)
{
	// Same order as node_add up to the weight, but without a level or params.
	TM_FORWARD(node_parent_update, node_id, parent_node_id, priority, weight);
}

int ovx_tm_node_shaper_update(uint16_t port_id, uint32_t node_id, uint32_t shaper_profile_id, struct ovx_tm_error *error)
{
	TM_FORWARD(node_shaper_update, node_id, shaper_profile_id);
}

int ovx_tm_node_shared_shaper_update(uint16_t port_id, uint32_t node_id, uint32_t shared_shaper_id, int add, struct ovx_tm_error *error)
{
	TM_FORWARD(node_shared_shaper_update, node_id, shared_shaper_id, add);
}

int ovx_tm_node_stats_update(uint16_t port_id, uint32_t node_id, uint64_t stats_mask, struct ovx_tm_error *error)
{
	TM_FORWARD(node_stats_update, node_id, stats_mask);
}

int ovx_tm_node_wfq_weight_mode_update(uint16_t port_id, uint32_t node_id, int *wfq_weight_mode, uint32_t n_sp_priorities, struct ovx_tm_error *error)
{
	TM_FORWARD(node_wfq_weight_mode_update, node_id, wfq_weight_mode, n_sp_priorities);
}

int ovx_tm_node_cman_update(uint16_t port_id, uint32_t node_id, int cman, struct ovx_tm_error *error)
{
	TM_FORWARD(node_cman_update, node_id, cman);
}

int ovx_tm_node_wred_context_update(uint16_t port_id, uint32_t node_id, uint32_t wred_profile_id, struct ovx_tm_error *error)
{
	TM_FORWARD(node_wred_context_update, node_id, wred_profile_id);
}

int ovx_tm_node_shared_wred_context_update(uint16_t port_id, uint32_t node_id, uint32_t shared_wred_context_id, int add, struct ovx_tm_error *error)
{
	TM_FORWARD(node_shared_wred_context_update, node_id, shared_wred_context_id, add);
}

int ovx_tm_node_stats_read(uint16_t port_id, uint32_t node_id, struct ovx_tm_node_stats *stats, uint64_t *stats_mask, int clear, struct ovx_tm_error *error)
{
	// stats_mask is a pointer here, whereas node_stats_update takes its mask by value.
	TM_FORWARD(node_stats_read, node_id, stats, stats_mask, clear);
}

int ovx_tm_mark_vlan_dei(uint16_t port_id, int mark_green, int mark_yellow, int mark_red, struct ovx_tm_error *error)
{
	// The three marking calls take the colours as plain ints in the order green, yellow, red; a
	// swap would compile unnoticed.
	TM_FORWARD(mark_vlan_dei, mark_green, mark_yellow, mark_red);
}

int ovx_tm_mark_ip_ecn(uint16_t port_id, int mark_green, int mark_yellow, int mark_red, struct ovx_tm_error *error)
{
	TM_FORWARD(mark_ip_ecn, mark_green, mark_yellow, mark_red);
}

int ovx_tm_mark_ip_dscp(uint16_t port_id, int mark_green, int mark_yellow, int mark_red, struct ovx_tm_error *error)
{
	TM_FORWARD(mark_ip_dscp, mark_green, mark_yellow, mark_red);
}

} // extern "C"
