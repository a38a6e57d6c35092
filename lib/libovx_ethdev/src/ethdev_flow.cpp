/*
 * The flow-rule front: finds the driver's table through filter_ctrl and
 * forwards; and the copy of a whole rule into one block (the fail-safe port
 * keeps its sub-devices' rules that way, long after the caller's records
 * are gone).
 */
#include <errno.h>
#include <string.h>

#include "ethdev_private.h"
#include "ovx_errno.h"
#include "ovx_flow_driver.h"

extern "C" {

// Rows are looked up by the numeric item type, so their order must follow the enum; a row out of
// place would give another type's size. The size is that of one record, and spec, last and mask
// each take one. A size of 0 marks a type for which no record bytes are copied.
const struct ovx_flow_desc_data ovx_flow_desc_item[] = {
	{"END", 0},
	{"VOID", 0},
	{"INVERT", 0},
	{"ANY", sizeof(struct ovx_flow_item_any)},
	{"PF", 0},
	{"VF", sizeof(struct ovx_flow_item_vf)},
	{"PORT", sizeof(struct ovx_flow_item_port)},
	{"RAW", sizeof(struct ovx_flow_item_raw)}, /* plus its pattern */
	{"ETH", sizeof(struct ovx_flow_item_eth)},
	{"VLAN", sizeof(struct ovx_flow_item_vlan)},
	{"IPV4", sizeof(struct ovx_flow_item_ipv4)},
	{"IPV6", sizeof(struct ovx_flow_item_ipv6)},
	{"ICMP", sizeof(struct ovx_flow_item_icmp)},
	{"UDP", sizeof(struct ovx_flow_item_udp)},
	{"TCP", sizeof(struct ovx_flow_item_tcp)},
	{"SCTP", sizeof(struct ovx_flow_item_sctp)},
	{"VXLAN", sizeof(struct ovx_flow_item_vxlan)},
	{"E_TAG", sizeof(struct ovx_flow_item_e_tag)},
	{"NVGRE", sizeof(struct ovx_flow_item_nvgre)},
	{"MPLS", sizeof(struct ovx_flow_item_mpls)},
	{"GRE", sizeof(struct ovx_flow_item_gre)},
};

// Indexed by the numeric action type in the same way, with the size of the record behind conf. RSS
// does not use its row's size when copied; action_conf_size works that out from the queue count.
const struct ovx_flow_desc_data ovx_flow_desc_action[] = {
	{"END", 0},
	{"VOID", 0},
	{"PASSTHRU", 0},
	{"MARK", sizeof(struct ovx_flow_action_mark)},
	{"FLAG", 0},
	{"QUEUE", sizeof(struct ovx_flow_action_queue)},
	{"DROP", 0},
	{"COUNT", 0},
	{"DUP", sizeof(struct ovx_flow_action_dup)},
	{"RSS", sizeof(struct ovx_flow_action_rss)}, /* plus its queue list */
	{"PF", 0},
	{"VF", sizeof(struct ovx_flow_action_vf)},
};

} // extern "C"

namespace {

constexpr size_t kItemTypes = sizeof(ovx_flow_desc_item) / sizeof(ovx_flow_desc_item[0]);
constexpr size_t kActionTypes = sizeof(ovx_flow_desc_action) / sizeof(ovx_flow_desc_action[0]);

// Pins the row counts, so a row added or dropped stops the build. It cannot notice two rows that
// changed places.
static_assert(kItemTypes == 21 && kActionTypes == 12);
static_assert(sizeof(struct ovx_flow_item_raw) == 12 && sizeof(struct ovx_flow_action_rss) == 16);

// Rounds up to a multiple of 8: 17 becomes 24, while 16 and 0 stay as they are.
constexpr size_t align8(size_t n)
{
	return (n + 7) & ~size_t{7};
}

// Fills the record with an unspecified type, no cause and the text for the code, sets ovx_errno
// and returns the negated code, so an int function can return the result directly.
int class_error(struct ovx_flow_error *error, int code)
{
	return ovx_flow_error_set(error, code, OVX_FLOW_ERROR_TYPE_UNSPECIFIED, nullptr, ovx_strerror(code));
}

// Returns the driver's table and stores the device in *devp, which must not be null and is written
// on success alone. Each null return has already set ovx_errno through class_error, and
// FLOW_FORWARD relies on that for its return value.
const struct ovx_flow_ops *flow_ops(uint16_t port_id, struct ovx_flow_error *error, struct ovx_eth_dev **devp)
{
	if (!ovx::ethdev::valid_port(port_id)) {
		class_error(error, 19);
		return nullptr;
	}
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	const struct ovx_flow_ops *ops = nullptr;
	// The tests run left to right, so a port without operations is never called into. A driver
	// that reports success but leaves ops null is treated like one that refused.
	if (dev->dev_ops == nullptr || dev->dev_ops->filter_ctrl == nullptr ||
	    dev->dev_ops->filter_ctrl(dev, OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_GET, &ops) != 0 ||
	    ops == nullptr) {
		class_error(error, 38);
		return nullptr;
	}
	*devp = dev;
	return ops;
}

/* Size of one item's specification-shaped record; `rec` is the record
 * itself (a RAW record carries its pattern length). */
size_t item_record_size(enum ovx_flow_item_type type, const void *rec)
{
	// A RAW record is followed by its pattern: a length of 5 gives 12 + 5 = 17 bytes. Other types
	// read the table without a bounds check, so the type must have passed item_copyable first.
	if (type == OVX_FLOW_ITEM_TYPE_RAW)
		return sizeof(struct ovx_flow_item_raw) + static_cast<const struct ovx_flow_item_raw *>(rec)->length;
	return ovx_flow_desc_item[type].size;
}

size_t action_conf_size(const struct ovx_flow_action *a)
{
	// The fixed part counts as 10 bytes, not the padded sizeof of 16, with 2 bytes for each queue:
	// 4 queues give 18. conf is dereferenced here, so the caller must have ruled out null.
	if (a->type == OVX_FLOW_ACTION_TYPE_RSS)
		return 10 + 2 * size_t{static_cast<const struct ovx_flow_action_rss *>(a->conf)->num};
	return ovx_flow_desc_action[a->type].size;
}

bool item_copyable(enum ovx_flow_item_type t)
{
	// The cast turns a negative type into a large unsigned number, so one comparison rejects both
	// ends of the range before the table is read.
	return static_cast<unsigned>(t) < kItemTypes && ovx_flow_desc_item[t].name != nullptr;
}

bool action_copyable(enum ovx_flow_action_type t)
{
	return static_cast<unsigned>(t) < kActionTypes && ovx_flow_desc_action[t].name != nullptr;
}

/* Lays a rule out in two passes: the first (out == null) only sizes it. */
class RuleLayout {
public:
	// With a null base nothing is written and the records' addresses come back null, yet the
	// offset advances exactly as in the writing pass. That is what makes the measured size match
	// the written one.
	explicit RuleLayout(uint8_t *base) : base_(base) {}

	/* Copies one record into the data area; its new address. */
	const void *record(const void *src, size_t size)
	{
		uint8_t *dst = base_ == nullptr ? nullptr : base_ + data_;
		// A record of size 0 still gets a non-null address, that of the next free byte, so a
		// pointer the caller had set stays set in the copy. It must not be read through.
		if (dst != nullptr && size != 0)
			memcpy(dst, src, size);
		// Advancing by the rounded size starts the next record on a multiple of 8 from the base:
		// after a 17-byte record the offset moves by 24.
		data_ += align8(size);
		return dst;
	}
	void set_data_start(size_t off) { data_ = off; }
	size_t data_end() const { return data_; }

private:
	uint8_t *base_;
	size_t data_ = 0;
};

// Counts the entries including END, so a list of ETH, IPV4, END gives 3. An unknown type before
// END clears *ok and gives 0; *ok is never set to true here, so the caller must do that. The list
// must end in END, as nothing else bounds the walk.
size_t count_items(const struct ovx_flow_item *items, bool *ok)
{
	size_t n = 0;
	for (;; n++) {
		if (!item_copyable(items[n].type)) {
			*ok = false;
			return 0;
		}
		if (items[n].type == OVX_FLOW_ITEM_TYPE_END)
			return n + 1;
	}
}

// Same contract as count_items, checked against the action table. Passing it is what lets
// action_conf_size index by type unchecked.
size_t count_actions(const struct ovx_flow_action *actions, bool *ok)
{
	size_t n = 0;
	for (;; n++) {
		if (!action_copyable(actions[n].type)) {
			*ok = false;
			return 0;
		}
		if (actions[n].type == OVX_FLOW_ACTION_TYPE_END)
			return n + 1;
	}
}

/* One pass over the rule; `base` null only measures. Returns the total. */
size_t lay_out(uint8_t *base, const struct ovx_flow_attr *attr, const struct ovx_flow_item *items,
	       size_t nb_items, const struct ovx_flow_action *actions, size_t nb_actions)
{
	// The block holds the header, the item array, the action array and then, from the next
	// multiple of 8, the records. Offsets count from base, so the records are only as well aligned
	// as the block itself.
	const size_t items_off = offsetof(struct ovx_flow_desc, data);
	const size_t actions_off = items_off + nb_items * sizeof(struct ovx_flow_item);
	const size_t data_off = align8(actions_off + nb_actions * sizeof(struct ovx_flow_action));
	struct ovx_flow_desc *desc = reinterpret_cast<struct ovx_flow_desc *>(base);
	struct ovx_flow_item *dst_items =
		base == nullptr || items == nullptr ? nullptr : reinterpret_cast<struct ovx_flow_item *>(base + items_off);
	struct ovx_flow_action *dst_actions = base == nullptr || actions == nullptr
						      ? nullptr
						      : reinterpret_cast<struct ovx_flow_action *>(base + actions_off);
	RuleLayout out(base);
	out.set_data_start(data_off);

	for (size_t i = 0; i < nb_items; i++) {
		const struct ovx_flow_item &it = items[i];
		struct ovx_flow_item copy = {it.type, nullptr, nullptr, nullptr};
		/* The item's value record gives the size (a RAW pattern length in
		 * particular); a record given without one is copied at its own
		 * size so that no copied item points outside the block. */
		const void *sized_by = it.spec != nullptr ? it.spec : (it.last != nullptr ? it.last : it.mask);
		// An item with no records keeps three null pointers. The test also guards
		// item_record_size, which reads the length through this pointer for RAW.
		if (sized_by != nullptr) {
			// One size serves all three records, so a RAW item's last and mask must be readable
			// for the length given in its spec.
			size_t size = item_record_size(it.type, sized_by);
			if (it.spec != nullptr)
				copy.spec = out.record(it.spec, size);
			if (it.last != nullptr)
				copy.last = out.record(it.last, size);
			if (it.mask != nullptr)
				copy.mask = out.record(it.mask, size);
		}
		if (dst_items != nullptr)
			dst_items[i] = copy;
	}
	for (size_t i = 0; i < nb_actions; i++) {
		const struct ovx_flow_action &a = actions[i];
		struct ovx_flow_action copy = {a.type, nullptr};
		if (a.conf != nullptr)
			copy.conf = out.record(a.conf, action_conf_size(&a));
		if (dst_actions != nullptr)
			dst_actions[i] = copy;
	}
	size_t total = out.data_end();
	if (desc != nullptr) {
		// The stored size covers the whole block, padding included. The pointers inside are
		// absolute, so moving the block to another address would leave them pointing at the old
		// one.
		desc->size = total;
		if (attr != nullptr)
			desc->attr = *attr;
		else
			memset(&desc->attr, 0, sizeof(desc->attr));
		desc->items = dst_items;
		desc->actions = dst_actions;
	}
	return total;
}

} // namespace

// Uses the caller's port_id and error by name and returns from the enclosing function on every
// path. The error record is not added to the driver call, so each use must pass it as the last
// argument.
#define FLOW_FORWARD(slot, ...)                                               \
	do {                                                                  \
		struct ovx_eth_dev *dev_ = nullptr;                           \
		const struct ovx_flow_ops *ops_ = flow_ops(port_id, error, &dev_); \
		if (ops_ == nullptr)                                          \
			return -ovx_errno;                                    \
		if (ops_->slot == nullptr)                                    \
			return class_error(error, 38);                        \
		return ops_->slot(dev_, __VA_ARGS__);                         \
	} while (0)

extern "C" {

// The record is optional, but ovx_errno is set either way. cause and message are stored as
// pointers, so what they point to must outlive the caller's use of the record.
int ovx_flow_error_set(struct ovx_flow_error *error, int code, enum ovx_flow_error_type type, const void *cause,
		       const char *message)
{
	if (error != nullptr) {
		error->type = type;
		error->cause = cause;
		error->message = message;
	}
	ovx_errno = code;
	return -code;
}

const struct ovx_flow_ops *ovx_flow_ops_get(uint16_t port_id, struct ovx_flow_error *error)
{
	struct ovx_eth_dev *dev = nullptr;
	return flow_ops(port_id, error, &dev);
}

int ovx_flow_validate(uint16_t port_id, const struct ovx_flow_attr *attr, const struct ovx_flow_item pattern[],
		      const struct ovx_flow_action actions[], struct ovx_flow_error *error)
{
	FLOW_FORWARD(validate, attr, pattern, actions, error);
}

// Written out instead of using FLOW_FORWARD because failure here is a null pointer, not a negative
// code; the reason is left in ovx_errno and the error record.
struct ovx_flow *ovx_flow_create(uint16_t port_id, const struct ovx_flow_attr *attr,
				 const struct ovx_flow_item pattern[], const struct ovx_flow_action actions[],
				 struct ovx_flow_error *error)
{
	struct ovx_eth_dev *dev = nullptr;
	const struct ovx_flow_ops *ops = flow_ops(port_id, error, &dev);
	if (ops == nullptr)
		return nullptr;
	if (ops->create == nullptr) {
		class_error(error, 38);
		return nullptr;
	}
	return ops->create(dev, attr, pattern, actions, error);
}

int ovx_flow_destroy(uint16_t port_id, struct ovx_flow *flow, struct ovx_flow_error *error)
{
	FLOW_FORWARD(destroy, flow, error);
}

int ovx_flow_flush(uint16_t port_id, struct ovx_flow_error *error)
{
	FLOW_FORWARD(flush, error);
}

int ovx_flow_query(uint16_t port_id, struct ovx_flow *flow, enum ovx_flow_action_type action, void *data,
		   struct ovx_flow_error *error)
{
	FLOW_FORWARD(query, flow, action, data, error);
}

int ovx_flow_isolate(uint16_t port_id, int set, struct ovx_flow_error *error)
{
	FLOW_FORWARD(isolate, set, error);
}

// Returns the bytes the rule needs. If that exceeds len, nothing is written, so a call with len 0
// and an item list serves to ask for the size. A result of 0 means an uncopyable type, with
// ovx_errno set, or a null desc although len was large enough.
size_t ovx_flow_copy(struct ovx_flow_desc *desc, size_t len, const struct ovx_flow_attr *attr,
		     const struct ovx_flow_item *items, const struct ovx_flow_action *actions)
{
	bool ok = true;
	// A null list counts as 0 entries and is stored as null in the copy, whereas a list holding
	// just END counts as 1.
	size_t nb_items = items != nullptr ? count_items(items, &ok) : 0;
	size_t nb_actions = ok && actions != nullptr ? count_actions(actions, &ok) : 0;
	if (!ok) {
		ovx_errno = ENOTSUP;
		return 0;
	}
	size_t total = lay_out(nullptr, attr, items, nb_items, actions, nb_actions);
	if (total > len)
		return total;
	if (desc == nullptr)
		return 0;
	// The second pass reads the caller's rule again, RAW lengths and queue counts included, so the
	// rule must not change after it was measured or the writes could pass len.
	lay_out(reinterpret_cast<uint8_t *>(desc), attr, items, nb_items, actions, nb_actions);
	return total;
}

} // extern "C"
