// The flow-rule front (finding the driver's table, forwarding, the error
// record) and the copy of a rule into one block.
#include <string.h>

#include <vector>

#include "ethdev_fixture.h"
#include "ovx_flow_driver.h"

namespace {

using EthdevFlow = EthdevTest;

// The stub driver functions below note here what they were called with. Nothing resets these
// between tests, so a test should read them just after its own call.
struct ovx_eth_dev *g_seen_dev;
const struct ovx_flow_attr *g_seen_attr;
int g_seen_on = -1;
// A made-up address for comparing and handing on; it must not be read through.
struct ovx_flow *const kHandle = reinterpret_cast<struct ovx_flow *>(0x1234);

int f_validate(struct ovx_eth_dev *dev, const struct ovx_flow_attr *attr, const struct ovx_flow_item *,
	       const struct ovx_flow_action *, struct ovx_flow_error *error)
{
	g_seen_dev = dev;
	g_seen_attr = attr;
	// Gives back what ovx_flow_error_set() returns, which the forwarding test expects to be
	// -ENOTSUP, the negative of the 95 passed in. The type and cause differ from the UNSPECIFIED
	// and null that expect_class_error() looks for, so the two kinds of record can't be confused.
	return ovx_flow_error_set(error, 95, OVX_FLOW_ERROR_TYPE_ITEM, attr, "driver says no");
}
struct ovx_flow *f_create(struct ovx_eth_dev *dev, const struct ovx_flow_attr *, const struct ovx_flow_item *,
			  const struct ovx_flow_action *, struct ovx_flow_error *)
{
	g_seen_dev = dev;
	return kHandle;
}
int f_isolate(struct ovx_eth_dev *, int on, struct ovx_flow_error *)
{
	g_seen_on = on;
	// Neither 0 nor a negative error, so the test can tell that the driver's result comes through
	// untouched.
	return 7;
}

// The three empty slots are the ones behind destroy, flush and query, which have to answer -ENOSYS
// although the table itself exists.
const struct ovx_flow_ops g_ops = {f_validate, f_create, nullptr, nullptr, nullptr, f_isolate};

// The table travels through arg, which points to the caller's table pointer; any other type or
// operation is refused with -EINVAL and arg is left alone.
int filter_with_ops(struct ovx_eth_dev *, enum ovx_filter_type type, enum ovx_filter_op op, void *arg)
{
	if (type != OVX_ETH_FILTER_GENERIC || op != OVX_ETH_FILTER_GET)
		return -EINVAL;
	*static_cast<const struct ovx_flow_ops **>(arg) = &g_ops;
	return 0;
}

int filter_refuses(struct ovx_eth_dev *, enum ovx_filter_type, enum ovx_filter_op, void *arg)
{
	*static_cast<const struct ovx_flow_ops **>(arg) = &g_ops;
	return -EINVAL; // a table left behind with a failure must not be used
}

// Takes the positive code: for 38 the call under test returns -38 or null, while ovx_errno and the
// message belong to 38 itself.
void expect_class_error(const struct ovx_flow_error &err, int code)
{
	EXPECT_EQ(err.type, static_cast<uint32_t>(OVX_FLOW_ERROR_TYPE_UNSPECIFIED));
	EXPECT_EQ(err.cause, nullptr);
	EXPECT_STREQ(err.message, ovx_strerror(code));
	EXPECT_EQ(ovx_errno, code);
}

TEST_F(EthdevFlow, PortsWithoutFlowOperations)
{
	// The mock's filter_ctrl answers 0 without handing out a table; the
	// second port has no filter_ctrl at all; the third fails its answer.
	struct mock_eth_port *silent = create("flow_silent");
	mock_eth_config cfg = mock_eth_default_config();
	mock_eth_omit(&cfg, MOCK_ETH_SLOT(filter_ctrl));
	struct mock_eth_port *none = create("flow_none", cfg);
	struct mock_eth_port *refusing = create("flow_refuse");
	refusing->ops.filter_ctrl = filter_refuses;
	struct ovx_flow_attr attr = {};

	for (struct mock_eth_port *m : {silent, none, refusing}) {
		SCOPED_TRACE(m->dev->data->name);
		struct ovx_flow_error err = {};
		ovx_errno = 0;
		EXPECT_EQ(ovx_flow_validate(m->port_id, &attr, nullptr, nullptr, &err), -ENOSYS);
		expect_class_error(err, 38);
		err = {};
		// Cleared again, since the validate call has just left 38 here and create could otherwise
		// pass without setting it.
		ovx_errno = 0;
		EXPECT_EQ(ovx_flow_create(m->port_id, &attr, nullptr, nullptr, &err), nullptr);
		expect_class_error(err, 38);
		EXPECT_EQ(ovx_flow_ops_get(m->port_id, nullptr), nullptr);
		EXPECT_EQ(ovx_flow_flush(m->port_id, nullptr), -ENOSYS);
		EXPECT_EQ(ovx_flow_isolate(m->port_id, 1, nullptr), -ENOSYS);
	}
	// Shows that the silent port was really asked, and did not fail just for lack of a callback.
	EXPECT_GT(mock_eth_count(silent, MOCK_ETH_SLOT(filter_ctrl)), 0u);
}

TEST_F(EthdevFlow, InvalidPortAnswers19)
{
	ovx_errno = 0;
	// No port is created in this test, so 27 is unused; OVX_MAX_ETHPORTS and 0xffff below try
	// numbers at and beyond the limit.
	EXPECT_EQ(ovx_flow_flush(27, nullptr), -ENODEV) << "no error record";
	EXPECT_EQ(ovx_errno, 19);
	struct ovx_flow_error err = {};
	EXPECT_EQ(ovx_flow_create(OVX_MAX_ETHPORTS, nullptr, nullptr, nullptr, &err), nullptr);
	expect_class_error(err, 19);
	EXPECT_EQ(ovx_flow_query(0xffff, nullptr, OVX_FLOW_ACTION_TYPE_COUNT, nullptr, &err), -ENODEV);
}

TEST_F(EthdevFlow, ForwardsToTheDriversSlots)
{
	struct mock_eth_port *m = create("flow_ops");
	m->ops.filter_ctrl = filter_with_ops;
	struct ovx_flow_attr attr = {1, 2, 1, 0, 0};
	struct ovx_flow_error err = {};

	EXPECT_EQ(ovx_flow_ops_get(m->port_id, &err), &g_ops);
	EXPECT_EQ(ovx_flow_validate(m->port_id, &attr, nullptr, nullptr, &err), -ENOTSUP) << "driver result unchanged";
	EXPECT_EQ(g_seen_dev, m->dev);
	EXPECT_EQ(g_seen_attr, &attr);
	EXPECT_EQ(err.type, static_cast<uint32_t>(OVX_FLOW_ERROR_TYPE_ITEM)) << "driver's own error record";
	EXPECT_EQ(err.cause, &attr);
	EXPECT_STREQ(err.message, "driver says no");
	EXPECT_EQ(ovx_flow_create(m->port_id, &attr, nullptr, nullptr, &err), kHandle);
	EXPECT_EQ(ovx_flow_isolate(m->port_id, 1, &err), 7);
	EXPECT_EQ(g_seen_on, 1);

	// Empty slots of an existing table.
	err = {};
	EXPECT_EQ(ovx_flow_destroy(m->port_id, kHandle, &err), -ENOSYS);
	expect_class_error(err, 38);
	EXPECT_EQ(ovx_flow_flush(m->port_id, nullptr), -ENOSYS);
	EXPECT_EQ(ovx_flow_query(m->port_id, kHandle, OVX_FLOW_ACTION_TYPE_COUNT, nullptr, nullptr), -ENOSYS);
}

// ---- ovx_flow_copy (no runtime needed) ----------------------------------

struct ovx_flow_item_eth eth_spec()
{
	struct ovx_flow_item_eth e = {};
	e.dst = {{0x02, 0, 0, 0, 0, 1}};
	e.type = 0x0008;
	return e;
}

TEST(FlowCopy, EthAndQueueRuleLayout)
{
	struct ovx_flow_item_eth spec = eth_spec(), mask = ovx_flow_item_eth_mask;
	struct ovx_flow_item pattern[] = {{OVX_FLOW_ITEM_TYPE_ETH, &spec, nullptr, &mask},
					  {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	struct ovx_flow_action_queue q = {3};
	struct ovx_flow_action actions[] = {{OVX_FLOW_ACTION_TYPE_QUEUE, &q}, {OVX_FLOW_ACTION_TYPE_END, nullptr}};
	struct ovx_flow_attr attr = {2, 5, 1, 0, 0};

	// A null buffer with length 0 asks for the size. Each record is rounded up to 8 bytes, so the
	// queue action's small configuration takes 8 and the total is 176.
	EXPECT_EQ(ovx_flow_copy(nullptr, 0, &attr, pattern, actions), 176u) << "40 + 64 + 32 + 16 + 16 + 8";
	std::vector<uint8_t> buf(256, 0xAA);
	auto *desc = reinterpret_cast<struct ovx_flow_desc *>(buf.data());
	// One byte short: the call still returns the size needed, so a caller has to compare the
	// result with its length to know whether anything was copied.
	EXPECT_EQ(ovx_flow_copy(desc, 175, &attr, pattern, actions), 176u);
	EXPECT_EQ(buf[0], 0xAA) << "a short buffer is not written";
	EXPECT_EQ(ovx_flow_copy(nullptr, 176, &attr, pattern, actions), 0u) << "no buffer, length enough";

	ASSERT_EQ(ovx_flow_copy(desc, 176, &attr, pattern, actions), 176u);
	EXPECT_EQ(buf[176], 0xAA) << "nothing beyond the block";
	EXPECT_EQ(desc->size, 176u);
	EXPECT_EQ(desc->attr.group, 2u);
	EXPECT_EQ(desc->attr.priority, 5u);
	EXPECT_EQ(desc->attr.ingress, 1u);
	// The block holds the descriptor at 0, two 32-byte items at 40, two 16-byte actions at 104,
	// then the spec at 136, the mask at 152 and the queue record at 168.
	ASSERT_EQ(reinterpret_cast<uint8_t *>(desc->items), buf.data() + 40);
	ASSERT_EQ(reinterpret_cast<uint8_t *>(desc->actions), buf.data() + 40 + 64);
	EXPECT_EQ(desc->items[0].type, OVX_FLOW_ITEM_TYPE_ETH);
	EXPECT_EQ(desc->items[1].type, OVX_FLOW_ITEM_TYPE_END);
	EXPECT_EQ(static_cast<const uint8_t *>(desc->items[0].spec), buf.data() + 136);
	EXPECT_EQ(desc->items[0].last, nullptr);
	EXPECT_EQ(static_cast<const uint8_t *>(desc->items[0].mask), buf.data() + 152);
	EXPECT_EQ(memcmp(desc->items[0].spec, &spec, sizeof(spec)), 0);
	EXPECT_EQ(memcmp(desc->items[0].mask, &mask, sizeof(mask)), 0);
	EXPECT_EQ(desc->actions[0].type, OVX_FLOW_ACTION_TYPE_QUEUE);
	EXPECT_EQ(static_cast<const uint8_t *>(desc->actions[0].conf), buf.data() + 168);
	EXPECT_EQ(static_cast<const struct ovx_flow_action_queue *>(desc->actions[0].conf)->index, 3);
	EXPECT_EQ(desc->actions[1].type, OVX_FLOW_ACTION_TYPE_END);
	EXPECT_EQ(desc->actions[1].conf, nullptr);
}

TEST(FlowCopy, VariableSizedRecordsAndAbsentLists)
{
	// The record goes on past its fixed part: 12 bytes plus 5 of pattern. The alignment lets the
	// byte array be used as the struct.
	alignas(8) uint8_t raw_buf[12 + 5] = {};
	auto *raw = reinterpret_cast<struct ovx_flow_item_raw *>(raw_buf);
	raw->length = 5;
	memcpy(raw->pattern, "hello", 5);
	struct ovx_flow_item pattern[] = {{OVX_FLOW_ITEM_TYPE_RAW, raw, nullptr, nullptr},
					  {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	alignas(8) uint8_t rss_buf[10 + 2 * 3] = {};
	auto *rss = reinterpret_cast<struct ovx_flow_action_rss *>(rss_buf);
	rss->num = 3;
	// The last of the three queues, at bytes 14 and 15, is one that a copy of the fixed part alone
	// would lose.
	rss->queue[2] = 9;
	struct ovx_flow_action actions[] = {{OVX_FLOW_ACTION_TYPE_RSS, rss}, {OVX_FLOW_ACTION_TYPE_END, nullptr}};

	// 40 + 64 + 32, RAW 17 -> 24, RSS 16 -> 16.
	EXPECT_EQ(ovx_flow_copy(nullptr, 0, nullptr, pattern, actions), 176u);
	std::vector<uint8_t> buf(176);
	auto *desc = reinterpret_cast<struct ovx_flow_desc *>(buf.data());
	ASSERT_EQ(ovx_flow_copy(desc, buf.size(), nullptr, pattern, actions), 176u);
	auto *craw = static_cast<const struct ovx_flow_item_raw *>(desc->items[0].spec);
	EXPECT_EQ(memcmp(craw->pattern, "hello", 5), 0);
	auto *crss = static_cast<const struct ovx_flow_action_rss *>(desc->actions[0].conf);
	EXPECT_EQ(crss->num, 3);
	EXPECT_EQ(crss->queue[2], 9);

	// Null lists are left out of size and copy.
	EXPECT_EQ(ovx_flow_copy(nullptr, 0, nullptr, nullptr, actions), 40u + 32 + 16);
	// The earlier copy left a non-null actions pointer in this buffer, so the null found below
	// must have been written by this call. The size is 40 + 64 + 24 = 128.
	ASSERT_EQ(ovx_flow_copy(desc, buf.size(), nullptr, pattern, nullptr), 40u + 64 + 24);
	EXPECT_EQ(desc->actions, nullptr);
}

TEST(FlowCopy, MaskWithoutSpecStaysInsideTheBlock)
{
	// A mask given without a specification is still part of the rule; the
	// copy must not keep a pointer to the caller's record.
	struct ovx_flow_item_eth mask = ovx_flow_item_eth_mask;
	struct ovx_flow_item pattern[] = {{OVX_FLOW_ITEM_TYPE_ETH, nullptr, nullptr, &mask},
					  {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	std::vector<uint8_t> buf(256);
	auto *desc = reinterpret_cast<struct ovx_flow_desc *>(buf.data());
	size_t n = ovx_flow_copy(desc, buf.size(), nullptr, pattern, nullptr);
	// The mask alone adds 16 bytes, right after the two items.
	ASSERT_EQ(n, 40u + 64 + 16);
	auto *m = static_cast<const uint8_t *>(desc->items[0].mask);
	EXPECT_TRUE(m >= buf.data() && m + sizeof(mask) <= buf.data() + n);
	EXPECT_EQ(desc->items[0].spec, nullptr);
}

TEST(FlowCopy, UncopyableTypesGive95)
{
	struct ovx_flow_item bad_item[] = {{static_cast<enum ovx_flow_item_type>(21), nullptr, nullptr, nullptr},
					   {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	struct ovx_flow_action bad_action[] = {{static_cast<enum ovx_flow_action_type>(12), nullptr},
					       {OVX_FLOW_ACTION_TYPE_END, nullptr}};
	struct ovx_flow_item end[] = {{OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	uint8_t buf[512];
	ovx_errno = 0;
	EXPECT_EQ(ovx_flow_copy(reinterpret_cast<struct ovx_flow_desc *>(buf), sizeof(buf), nullptr, bad_item,
				nullptr),
		  0u);
	EXPECT_EQ(ovx_errno, 95);
	ovx_errno = 0;
	// Even the size query fails on an unknown type, and the 0 it returns can't be mistaken for a
	// size, since the descriptor alone takes 40 bytes.
	EXPECT_EQ(ovx_flow_copy(nullptr, 0, nullptr, end, bad_action), 0u);
	EXPECT_EQ(ovx_errno, 95);
}

} // namespace
