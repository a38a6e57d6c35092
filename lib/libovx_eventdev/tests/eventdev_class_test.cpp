// The event device class against a recording driver: configuration checks,
// reconfiguration, links, attributes and the device table.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "log_capture.h"
#include "ovx_errno.h"
#include "ovx_eventdev.h"
#include "ovx_eventdev_pci_kit.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"

namespace {

// What the recording driver reports and what it saw.
struct mock_state {
	ovx_event_dev_info info;
	std::vector<unsigned> released_queues;
	unsigned released_ports = 0;
	int link_extra = 0;      // port_link answers this many more than asked
	int configure_ret = 0;
};
// Driver callbacks are plain function pointers with no context argument, so they share this one
// object with the tests. It must be reset before each use, or limits and counters from an earlier
// test leak in.
mock_state mock;

// Hands out a copy of whatever mock.info holds at the time of the call, so a test changes the
// driver's limits by editing mock.info beforehand.
void m_info(ovx_eventdev *, ovx_event_dev_info *i)
{
	*i = mock.info;
}
int m_configure(const ovx_eventdev *)
{
	return mock.configure_ret;
}
int m_ok(ovx_eventdev *)
{
	return 0;
}
void m_stop(ovx_eventdev *) {}
// The configuration a queue gets when set up with a null one. ALL_TYPES matters to the Attributes
// test: such a queue has no single schedule type to report.
void m_qdef(ovx_eventdev *, uint8_t, ovx_event_queue_conf *c)
{
	c->nb_atomic_flows = 1024;
	c->nb_atomic_order_sequences = 1024;
	c->event_queue_cfg = OVX_EVENT_QUEUE_CFG_ALL_TYPES;
	c->priority = 7;
}
int m_qsetup(ovx_eventdev *, uint8_t, const ovx_event_queue_conf *)
{
	return 0;
}
void m_qrelease(ovx_eventdev *, uint8_t q)
{
	mock.released_queues.push_back(q);
}
void m_pdef(ovx_eventdev *, uint8_t, ovx_event_port_conf *c)
{
	c->new_event_threshold = 64;
	c->dequeue_depth = 4;
	c->enqueue_depth = 4;
}
// Set-up may be repeated for the same port, so the old object is freed before the new one takes
// its place in the table.
int m_psetup(ovx_eventdev *dev, uint8_t port_id, const ovx_event_port_conf *)
{
	if (dev->data->ports[port_id] != nullptr)
		ovx_free(dev->data->ports[port_id]);
	dev->data->ports[port_id] = ovx_zmalloc("test port", 64, 0);
	return 0;
}
// Frees what m_psetup allocated and counts the call; ports that were never set up have no object
// and so do not add to the count.
void m_prelease(void *port)
{
	mock.released_ports++;
	ovx_free(port);
}
// Keeps no record of the links, so what links() reads back comes from the class's own map and not
// from the driver.
int m_link(ovx_eventdev *, void *, const uint8_t[], const uint8_t[], uint16_t n)
{
	return n + mock.link_extra;
}
int m_unlink(ovx_eventdev *, void *, uint8_t[], uint16_t n)
{
	return n;
}

// Value initialisation leaves the callbacks not named here null. The Attributes test depends on
// that for its -ENOTSUP results.
const ovx_eventdev_ops mock_ops = [] {
	ovx_eventdev_ops o{};
	o.dev_info_get = m_info;
	o.dev_configure = m_configure;
	o.dev_start = m_ok;
	o.dev_stop = m_stop;
	o.dev_close = m_ok;
	o.queue_def_conf = m_qdef;
	o.queue_setup = m_qsetup;
	o.queue_release = m_qrelease;
	o.port_def_conf = m_pdef;
	o.port_setup = m_psetup;
	o.port_release = m_prelease;
	o.port_link = m_link;
	o.port_unlink = m_unlink;
	return o;
}();

ovx_event_dev_info default_info()
{
	ovx_event_dev_info i{};
	i.min_dequeue_timeout_ns = 100;
	i.max_dequeue_timeout_ns = 1000;
	i.max_event_queues = 255; // more than a link-map row holds
	i.max_event_queue_flows = 1024;
	i.max_event_ports = 8;
	i.max_event_port_dequeue_depth = 16;
	i.max_event_port_enqueue_depth = 16;
	i.max_num_events = 4096;
	i.event_dev_cap = OVX_EVENT_DEV_CAP_BURST_MODE;
	return i;
}

// Sits exactly on several limits of default_info(), such as 4096 events, 1024 flows and depth 16,
// so a test breaks one rule by adding one to one field. Fields not set are zero, which includes
// the dequeue timeout.
ovx_event_dev_config good_config(uint8_t queues = 4, uint8_t ports = 3)
{
	ovx_event_dev_config c{};
	c.nb_events_limit = 4096;
	c.nb_event_queues = queues;
	c.nb_event_ports = ports;
	c.nb_event_queue_flows = 1024;
	c.nb_event_port_dequeue_depth = 16;
	c.nb_event_port_enqueue_depth = 16;
	return c;
}

class EventClass : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		ASSERT_GE(args.init(), 0);
		// The reset comes before make(), so the driver already reports its default limits when the
		// device is created.
		mock = mock_state{};
		mock.info = default_info();
		dev = make("evt_mock0");
		ASSERT_NE(dev, nullptr);
		id = dev->data->dev_id;
	}
	static ovx_eventdev *make(const char *name)
	{
		ovx_eventdev *d = ovx_event_pmd_vdev_init(name, 64, 0);
		if (d != nullptr)
			d->dev_ops = &mock_ops;
		return d;
	}
	// Configure, default queues and ports.
	void bring_up(uint8_t queues, uint8_t ports)
	{
		ovx_event_dev_config c = good_config(queues, ports);
		ASSERT_EQ(ovx_event_dev_configure(id, &c), 0);
		for (uint8_t q = 0; q < queues; q++)
			ASSERT_EQ(ovx_event_queue_setup(id, q, nullptr), 0);
		for (uint8_t p = 0; p < ports; p++)
			ASSERT_EQ(ovx_event_port_setup(id, p, nullptr), 0);
	}
	// Packs each link into one number, queue * 1000 + priority: queue 1 at priority 128 reads
	// 1128. A priority fits in 8 bits, so the two parts cannot run into each other. An error from
	// the getter yields an empty list, the same as an unlinked port.
	std::vector<unsigned> links(uint8_t port)
	{
		uint8_t q[64], pr[64];
		int n = ovx_event_port_links_get(id, port, q, pr);
		std::vector<unsigned> v;
		for (int i = 0; i < n; i++)
			v.push_back(q[i] * 1000u + pr[i]);
		return v;
	}
	ovx_eventdev *dev = nullptr;
	uint8_t id = 0;
};

TEST_F(EventClass, ConfigurationValidation)
{
	struct row {
		const char *what;
		// Edits the configuration, the driver's limits or both, so each row states only how it
		// departs from a valid set-up.
		void (*change)(ovx_event_dev_config &, ovx_event_dev_info &);
		int expect;
		const char *message;
	};
	// The driver reports 255 queues, yet 65 is refused against 64, the length of a link-map row.
	// The flow counts are printed in hexadecimal: 1025 and 1024 appear as 401 and 400.
	const row rows[] = {
		{"good", [](auto &, auto &) {}, 0, nullptr},
		{"zero queues", [](auto &c, auto &) { c.nb_event_queues = 0; }, -EINVAL, "nb_event_queues cannot be zero"},
		{"queues above max", [](auto &, auto &i) { i.max_event_queues = 3; }, -EINVAL, "nb_event_queues=4 > max_event_queues=3"},
		{"queues above a link-map row", [](auto &c, auto &) { c.nb_event_queues = 65; }, -EINVAL, "nb_event_queues=65 > max_event_queues=64"},
		{"64 queues", [](auto &c, auto &) { c.nb_event_queues = 64; }, 0, nullptr},
		{"zero ports", [](auto &c, auto &) { c.nb_event_ports = 0; }, -EINVAL, "nb_event_ports cannot be zero"},
		{"ports above max", [](auto &c, auto &) { c.nb_event_ports = 9; }, -EINVAL, "nb_event_ports=9 > max_event_ports= 8"},
		{"zero flows", [](auto &c, auto &) { c.nb_event_queue_flows = 0; }, -EINVAL, "nb_flows cannot be zero"},
		{"flows above max", [](auto &c, auto &) { c.nb_event_queue_flows = 1025; }, -EINVAL, "nb_flows=401 > max_flows=400"},
		{"zero dequeue depth", [](auto &c, auto &) { c.nb_event_port_dequeue_depth = 0; }, -EINVAL, "nb_dequeue_depth cannot be zero"},
		{"zero enqueue depth", [](auto &c, auto &) { c.nb_event_port_enqueue_depth = 0; }, -EINVAL, "nb_enqueue_depth cannot be zero"},
		{"deep dequeue, burst mode", [](auto &c, auto &) { c.nb_event_port_dequeue_depth = 17; }, -EINVAL, "nb_dq_depth=17 > max_dq_depth=16"},
		{"deep enqueue, burst mode", [](auto &c, auto &) { c.nb_event_port_enqueue_depth = 17; }, -EINVAL, "nb_enq_depth=17 > max_enq_depth=16"},
		{"deep ports without burst mode",
		 [](auto &c, auto &i) {
			 // Without burst mode the port depths are not held to the driver's maximum of 16, so
			 // 1000 passes.
			 i.event_dev_cap = 0;
			 c.nb_event_port_dequeue_depth = 1000;
			 c.nb_event_port_enqueue_depth = 1000;
		 },
		 0, nullptr},
		{"too many events", [](auto &c, auto &) { c.nb_events_limit = 4097; }, -EINVAL, "nb_events_limit=4097 > max_num_events=4096"},
		{"timeout below min", [](auto &c, auto &) { c.dequeue_timeout_ns = 99; }, -EINVAL, "invalid dequeue_timeout_ns=99"},
		{"timeout above max", [](auto &c, auto &) { c.dequeue_timeout_ns = 1001; }, -EINVAL, "invalid dequeue_timeout_ns=1001"},
		{"timeout 0", [](auto &c, auto &) { c.dequeue_timeout_ns = 0; }, 0, nullptr},
		{"per-dequeue timeout",
		 [](auto &c, auto &) {
			 // 5000 is beyond the driver's maximum of 1000 but is accepted, since this flag takes
			 // the device-wide timeout out of the range check.
			 c.dequeue_timeout_ns = 5000;
			 c.event_dev_cfg = OVX_EVENT_DEV_CFG_PER_DEQUEUE_TIMEOUT;
		 },
		 0, nullptr},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.what);
		// Restored for each row, because rows such as "queues above max" change the limits
		// themselves.
		mock.info = default_info();
		ovx_event_dev_config c = good_config();
		r.change(c, mock.info);
		LogCapture log;
		EXPECT_EQ(ovx_event_dev_configure(id, &c), r.expect);
		if (r.message != nullptr) {
			EXPECT_TRUE(log.has(r.message)) << log.text();
		}
		if (r.expect == 0) {
			EXPECT_EQ(dev->data->nb_queues, c.nb_event_queues);
		}
	}
	EXPECT_EQ(ovx_event_dev_configure(id, nullptr), -EINVAL);
	EXPECT_EQ(ovx_event_dev_configure(OVX_EVENT_MAX_DEVS, nullptr), -EINVAL);
}

// Goes from 4 queues and 3 ports to 2 and 5, then to 1 port, then to a refusal by the driver, each
// step starting from the state the previous one left.
TEST_F(EventClass, ReconfigurationKeepsLinks)
{
	bring_up(4, 3);
	// A null list with count 0 means all configured queues, hence 4 links, and null priorities
	// give the normal priority, 128.
	for (uint8_t p = 0; p < 3; p++)
		ASSERT_EQ(ovx_event_port_link(id, p, nullptr, nullptr, 0), 4);
	// Forgets any releases made during set-up, so the list below holds only those of the next
	// configure call.
	mock.released_queues.clear();
	ovx_event_dev_config c = good_config(2, 5);
	ASSERT_EQ(ovx_event_dev_configure(id, &c), 0);
	EXPECT_EQ(mock.released_queues, (std::vector<unsigned>{2, 3}));
	EXPECT_EQ(mock.released_ports, 0u);
	// One flat array with 64 entries per port, whatever the number of queues: port 3 starts at
	// entry 192.
	const uint16_t *map = dev->data->links_map;
	for (unsigned p = 0; p < 3; p++)
		EXPECT_EQ(links(uint8_t(p)), (std::vector<unsigned>{128, 1128})) << "port " << p;
	for (unsigned p = 3; p < 5; p++) {
		// The rows of added ports must carry the invalid marker in all 64 entries, also past the
		// two configured queues, or links would appear that nobody made.
		for (unsigned q = 0; q < 64; q++)
			ASSERT_EQ(map[p * 64 + q], OVX_EVENT_QUEUE_SERVICE_PRIORITY_INVALID) << p << "/" << q;
		// Configuring only makes room for a port; its object appears when the port is set up.
		EXPECT_EQ(dev->data->ports[p], nullptr);
	}

	// Shrinking the ports releases the port objects beyond the new count.
	c = good_config(2, 1);
	ASSERT_EQ(ovx_event_dev_configure(id, &c), 0);
	// Going from 5 ports to 1 drops ports 1 to 4, but 3 and 4 were never set up, so only 1 and 2
	// have objects to release.
	EXPECT_EQ(mock.released_ports, 2u);

	// A driver that refuses the configuration leaves no queue and no port.
	mock.configure_ret = -EIO;
	c = good_config(3, 2);
	EXPECT_EQ(ovx_event_dev_configure(id, &c), -EIO);
	EXPECT_EQ(dev->data->nb_queues, 0);
	EXPECT_EQ(dev->data->nb_ports, 0);
}

TEST_F(EventClass, LinkWithNullList)
{
	bring_up(4, 2);
	EXPECT_TRUE(links(0).empty()); // port set-up leaves the port unlinked
	EXPECT_EQ(ovx_event_port_link(id, 0, nullptr, nullptr, 0), 4);
	EXPECT_EQ(links(0), (std::vector<unsigned>{128, 1128, 2128, 3128}));

	// Given out of order on purpose: the map is indexed by queue, so the links read back as queue
	// 1 with priority 9, then queue 3 with priority 5.
	const uint8_t q[] = {3, 1};
	const uint8_t pr[] = {5, 9};
	EXPECT_EQ(ovx_event_port_link(id, 1, q, pr, 2), 2);
	EXPECT_EQ(links(1), (std::vector<unsigned>{1009, 3005}));

	uint8_t one[] = {1};
	EXPECT_EQ(ovx_event_port_unlink(id, 1, one, 1), 1);
	EXPECT_EQ(links(1), (std::vector<unsigned>{3005}));
	EXPECT_EQ(ovx_event_port_unlink(id, 0, nullptr, 0), 4);
	EXPECT_TRUE(links(0).empty());

	// Refusals: 0 links and ovx_errno set.
	const uint8_t bad[] = {4};
	// With 4 queues the valid ids are 0 to 3, so 4 is the first one refused.
	EXPECT_EQ(ovx_event_port_link(id, 0, bad, nullptr, 1), 0);
	EXPECT_EQ(ovx_errno, -EINVAL);
	EXPECT_EQ(ovx_event_port_link(id, 2, nullptr, nullptr, 0), 0);
	EXPECT_EQ(ovx_errno, -EINVAL);

	// A driver claiming more links than asked touches no other entry.
	mock.link_extra = 3;
	const uint8_t q2[] = {2};
	// The driver answers 4 for a request of 1. The class must cap the count at the request, since
	// going by the answer would read past the single entry of q2.
	EXPECT_EQ(ovx_event_port_link(id, 0, q2, nullptr, 1), 1);
	EXPECT_EQ(links(0), (std::vector<unsigned>{2128}));

	// Setting a port up again drops its links.
	ASSERT_EQ(ovx_event_port_setup(id, 0, nullptr), 0);
	EXPECT_TRUE(links(0).empty());
}

TEST_F(EventClass, QueueAndPortSetupChecks)
{
	bring_up(2, 2);
	ovx_event_queue_conf qc{};
	// A single-link queue is accepted even though its atomic flow count is zero.
	qc.event_queue_cfg = OVX_EVENT_QUEUE_CFG_SINGLE_LINK;
	EXPECT_EQ(ovx_event_queue_setup(id, 0, &qc), 0);
	// Clears the single-link flag, so that the atomic queue with zero flows is now refused.
	qc = {};
	qc.schedule_type = OVX_SCHED_TYPE_ATOMIC;
	EXPECT_EQ(ovx_event_queue_setup(id, 0, &qc), -EINVAL);
	// The flow count is still zero, but a parallel queue does not need one.
	qc.schedule_type = OVX_SCHED_TYPE_PARALLEL;
	EXPECT_EQ(ovx_event_queue_setup(id, 0, &qc), 0);
	EXPECT_EQ(ovx_event_queue_setup(id, 2, nullptr), -EINVAL);
	EXPECT_EQ(ovx_event_queue_setup(id, 200, nullptr), -EINVAL);

	// The order is new-event threshold, dequeue depth, enqueue depth. Each of the three
	// configurations breaks one rule: a threshold above 4096 events, a dequeue depth above 16, an
	// enqueue depth of zero.
	ovx_event_port_conf pc{4097, 4, 4};
	EXPECT_EQ(ovx_event_port_setup(id, 0, &pc), -EINVAL);
	pc = {100, 17, 4};
	EXPECT_EQ(ovx_event_port_setup(id, 0, &pc), -EINVAL);
	pc = {100, 4, 0};
	EXPECT_EQ(ovx_event_port_setup(id, 0, &pc), -EINVAL);
	EXPECT_EQ(ovx_event_port_setup(id, 2, nullptr), -EINVAL);

	ASSERT_EQ(ovx_event_dev_start(id), 0);
	{
		LogCapture log;
		// A second start is not an error: it returns 0 and only logs.
		EXPECT_EQ(ovx_event_dev_start(id), 0);
		EXPECT_TRUE(log.has("already started")) << log.text();
	}
	// While the device runs, queue set-up, port set-up, configuration and close all answer -EBUSY;
	// stopping it is what makes the close at the end succeed.
	EXPECT_EQ(ovx_event_queue_setup(id, 0, nullptr), -EBUSY);
	EXPECT_EQ(ovx_event_port_setup(id, 0, nullptr), -EBUSY);
	ovx_event_dev_config c = good_config(2, 2);
	EXPECT_EQ(ovx_event_dev_configure(id, &c), -EBUSY);
	EXPECT_EQ(ovx_event_dev_close(id), -EBUSY);
	ovx_event_dev_stop(id);
	{
		LogCapture log;
		ovx_event_dev_stop(id);
		EXPECT_TRUE(log.has("Device with dev_id=" + std::to_string(id) + "already stopped")) << log.text();
	}
	EXPECT_EQ(ovx_event_dev_close(id), 0);
}

TEST_F(EventClass, Attributes)
{
	// Must be set before the queues are set up, so that the priority 3 requested below is replaced
	// by the normal 128.
	mock.info.event_dev_cap = 0; // no queue priorities
	bring_up(2, 3);
	ovx_event_queue_conf qc{};
	qc.nb_atomic_flows = 10;
	qc.schedule_type = OVX_SCHED_TYPE_ATOMIC;
	qc.priority = 3;
	ASSERT_EQ(ovx_event_queue_setup(id, 1, &qc), 0);
	// Three different values, so that a getter returning the wrong field is caught.
	ovx_event_port_conf pc{100, 5, 6};
	ASSERT_EQ(ovx_event_port_setup(id, 2, &pc), 0);
	ASSERT_EQ(ovx_event_dev_start(id), 0);

	struct row {
		int kind; // 0 device, 1 port, 2 queue
		uint8_t obj;
		uint32_t attr;
		int ret;
		uint32_t value;
	};
	// Queue 0 kept the default ALL_TYPES configuration, so asking for its schedule type gives
	// -EOVERFLOW, while queue 1 was set up as atomic and reports that. Ids equal to the count,
	// port 3 and queue 2, are the first invalid ones.
	const row rows[] = {
		{0, 0, OVX_EVENT_DEV_ATTR_PORT_COUNT, 0, 3},
		{0, 0, OVX_EVENT_DEV_ATTR_QUEUE_COUNT, 0, 2},
		{0, 0, OVX_EVENT_DEV_ATTR_STARTED, 0, 1},
		{0, 0, 3, -EINVAL, 0},
		{1, 2, OVX_EVENT_PORT_ATTR_ENQ_DEPTH, 0, 6},
		{1, 2, OVX_EVENT_PORT_ATTR_DEQ_DEPTH, 0, 5},
		{1, 2, OVX_EVENT_PORT_ATTR_NEW_EVENT_THRESHOLD, 0, 100},
		{1, 3, OVX_EVENT_PORT_ATTR_ENQ_DEPTH, -EINVAL, 0},
		{1, 2, 3, -EINVAL, 0},
		{2, 1, OVX_EVENT_QUEUE_ATTR_PRIORITY, 0, 128}, // no queue priorities: normal
		{2, 1, OVX_EVENT_QUEUE_ATTR_NB_ATOMIC_FLOWS, 0, 10},
		{2, 1, OVX_EVENT_QUEUE_ATTR_SCHEDULE_TYPE, 0, OVX_SCHED_TYPE_ATOMIC},
		{2, 0, OVX_EVENT_QUEUE_ATTR_EVENT_QUEUE_CFG, 0, OVX_EVENT_QUEUE_CFG_ALL_TYPES},
		{2, 0, OVX_EVENT_QUEUE_ATTR_SCHEDULE_TYPE, -EOVERFLOW, 0},
		{2, 2, OVX_EVENT_QUEUE_ATTR_PRIORITY, -EINVAL, 0},
		{2, 64, OVX_EVENT_QUEUE_ATTR_PRIORITY, -EINVAL, 0},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(testing::Message() << r.kind << "/" << int(r.obj) << "/" << r.attr);
		// Preset to a value no row expects, so a getter that returns 0 without writing the result
		// fails the check.
		uint32_t v = 0xffffffff;
		int ret = r.kind == 0   ? ovx_event_dev_attr_get(id, r.attr, &v)
			  : r.kind == 1 ? ovx_event_port_attr_get(id, r.obj, r.attr, &v)
					: ovx_event_queue_attr_get(id, r.obj, r.attr, &v);
		EXPECT_EQ(ret, r.ret);
		if (r.ret == 0) {
			EXPECT_EQ(v, r.value);
		}
	}
	EXPECT_EQ(ovx_event_dev_attr_get(id, 0, nullptr), -EINVAL);
	EXPECT_EQ(ovx_event_dev_attr_get(OVX_EVENT_MAX_DEVS, 0, nullptr), -EINVAL);

	ovx_event_dev_info info;
	EXPECT_EQ(ovx_event_dev_info_get(id, &info), 0);
	EXPECT_EQ(info.max_event_ports, 8);
	uint32_t sid;
	EXPECT_EQ(ovx_event_dev_service_id_get(id, &sid), -ESRCH);
	uint64_t ticks;
	EXPECT_EQ(ovx_event_dequeue_timeout_ticks(id, 10, &ticks), -ENOTSUP);
	// With no statistics callback, asking for names gives 0 entries, but asking for values is
	// -ENOTSUP.
	EXPECT_EQ(ovx_event_dev_xstats_names_get(id, OVX_EVENT_DEV_XSTATS_DEVICE, 0, nullptr, nullptr, 0), 0);
	EXPECT_EQ(ovx_event_dev_xstats_get(id, OVX_EVENT_DEV_XSTATS_DEVICE, 0, nullptr, nullptr, 0), -ENOTSUP);
	EXPECT_EQ(ovx_event_dev_xstats_get(OVX_EVENT_MAX_DEVS, OVX_EVENT_DEV_XSTATS_DEVICE, 0, nullptr, nullptr, 0),
		  -ENODEV);
	uint32_t caps = 1;
	EXPECT_EQ(ovx_event_crypto_adapter_caps_get(id, 0, &caps), -EINVAL);
	ovx_event_dev_stop(id);
}

TEST_F(EventClass, DeviceTable)
{
	// dev (id 0) is in use; fill the other 15 records.
	std::vector<ovx_eventdev *> devs{dev};
	for (unsigned i = 1; i < OVX_EVENT_MAX_DEVS; i++) {
		ovx_eventdev *d = make(("evt_mock" + std::to_string(i)).c_str());
		ASSERT_NE(d, nullptr) << i;
		devs.push_back(d);
	}
	EXPECT_EQ(ovx_event_dev_count(), OVX_EVENT_MAX_DEVS);
	{
		LogCapture log;
		EXPECT_EQ(ovx_event_pmd_allocate("evt_mock16", 0), nullptr);
		EXPECT_TRUE(log.has("Reached maximum number of event devices")) << log.text();
	}
	{
		LogCapture log;
		// The table is still full here, so this message also shows that the name is checked before
		// the space.
		EXPECT_EQ(ovx_event_pmd_allocate("evt_mock3", 0), nullptr);
		EXPECT_TRUE(log.has("Event device with name evt_mock3 already allocated!")) << log.text();
	}

	// Releasing device 0 leaves device 15 reachable by name.
	ASSERT_EQ(ovx_event_pmd_vdev_uninit("evt_mock0"), 0);
	EXPECT_EQ(ovx_memzone_lookup("ovx_eventdev_data_0"), nullptr);
	// 15 devices remain but the highest index is still 15, so a search limited to the first 15
	// records would miss this one. It has to step over the hole at index 0.
	EXPECT_EQ(ovx_event_dev_get_dev_id("evt_mock15"), 15);
	EXPECT_EQ(ovx_event_dev_get_dev_id("evt_mock0"), -ENODEV);
	EXPECT_EQ(ovx_event_dev_get_dev_id(nullptr), -EINVAL);
	EXPECT_EQ(ovx_event_dev_socket_id(0), -EINVAL);
	EXPECT_EQ(ovx_event_pmd_vdev_uninit("evt_mock0"), -ENODEV);

	// The freed index is taken again, with a fresh data block.
	ovx_eventdev *again = make("evt_again");
	ASSERT_NE(again, nullptr);
	// Index 0 is the only free record, so the new device must land there.
	EXPECT_EQ(again->data->dev_id, 0);
	EXPECT_STREQ(again->data->name, "evt_again");
	EXPECT_EQ(again->data->nb_queues, 0);
	EXPECT_EQ(ovx_event_dev_count(), OVX_EVENT_MAX_DEVS);
}

TEST_F(EventClass, ReleaseLeavingZoneDoesNotBlockTheIndex)
{
	// A zone left behind by a release (hot unplug in another process, a
	// failed free) must not make that index, and every later one, unusable.
	bring_up(2, 2);
	// Does by hand what a release does to the record and the device count, but leaves the memory
	// zone in place.
	dev->attached = 0;
	ovx_eventdev_globals->nb_devs--;
	dev->data = nullptr; // as a release that could not free the zone
	ASSERT_NE(ovx_memzone_lookup("ovx_eventdev_data_0"), nullptr);
	// The name differs but the index is 0 again, so the new device meets the old zone, which is
	// named after the index.
	ovx_eventdev *d = make("evt_replug");
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(d->data->dev_id, 0);
	EXPECT_TRUE(d->attached);
	// The old zone still described 2 ports; zero ports and a null table show that its contents
	// were cleared before reuse.
	EXPECT_EQ(d->data->nb_ports, 0);
	EXPECT_EQ(d->data->ports, nullptr);
	EXPECT_EQ(ovx_event_dev_get_dev_id("evt_replug"), 0);
}

} // namespace

namespace {

// Sets the outcome of pci_init, whose only argument is the device.
int pci_init_ret;
int pci_init(ovx_eventdev *dev)
{
	dev->dev_ops = &mock_ops;
	return pci_init_ret;
}

// Walks one PCI device through a failed probe, a good probe, a refused remove and a real one. The
// device keeps the same address throughout, so each step also depends on the previous one having
// cleaned up.
TEST(EventPciSteps, ProbeFailureReleasesAndRemoveCloses)
{
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	ovx_device dev{};
	dev.name = "0000:07:00.0";
	dev.numa_node = 0;

	EXPECT_EQ(ovx::eventdev::pci_probe(&dev, "event_x_pci", 0x177d, 1, 64, nullptr), -EINVAL);
	pci_init_ret = -EIO;
	{
		LogCapture log;
		// The -EIO of the init callback goes no further: the probe reports -ENXIO and logs both
		// ids in hexadecimal.
		EXPECT_EQ(ovx::eventdev::pci_probe(&dev, "event_x_pci", 0x177d, 1, 64, pci_init), -ENXIO);
		EXPECT_TRUE(log.has("driver event_x_pci: (vendor_id=0x177d device_id=0x1) failed")) << log.text();
	}
	// A failed probe must give back both the device record and its zone, or the next probe of this
	// address could not start afresh.
	EXPECT_EQ(ovx_event_dev_count(), 0);
	EXPECT_EQ(ovx_memzone_lookup("ovx_eventdev_data_0"), nullptr);

	pci_init_ret = 0;
	ASSERT_EQ(ovx::eventdev::pci_probe(&dev, "event_x_pci", 0x177d, 1, 64, pci_init), 0);
	// The event device takes the name of the PCI device, which is how it is found here.
	const int id = ovx_event_dev_get_dev_id("0000:07:00.0");
	ASSERT_GE(id, 0);
	EXPECT_EQ(ovx_eventdevs[id].dev, &dev);
	ASSERT_NE(ovx_eventdevs[id].data->dev_private, nullptr);
	// This test does not use the EventClass fixture, so it has to reset the shared driver state
	// itself.
	mock = mock_state{};
	mock.info = default_info();
	ASSERT_EQ(ovx_event_dev_start(uint8_t(id)), 0);
	EXPECT_EQ(ovx::eventdev::pci_remove(&dev, nullptr), -EBUSY) << "a started device stays";
	ovx_event_dev_stop(uint8_t(id));
	EXPECT_EQ(ovx::eventdev::pci_remove(&dev, nullptr), 0);
	EXPECT_EQ(ovx_event_dev_count(), 0);
	// The first remove already released the device, so a second finds none.
	EXPECT_EQ(ovx::eventdev::pci_remove(&dev, nullptr), -ENODEV);
}

} // namespace
