// The crypto adapter over the null crypto device, the test crypto device,
// the software event device (which binds no queue pairs) and a recording
// event device that does: creation and free, queue-pair add and delete,
// start and stop, statistics and the capability query.
#include <gtest/gtest.h>

#include <errno.h>

#include <string>
#include <vector>

#include "adapter_test_device.h"
#include "log_capture.h"
#include "ovx_cryptodev.h"
#include "ovx_cryptodev_pmd.h"
#include "ovx_event_crypto_adapter.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_memzone.h"
#include "ovx_service.h"
#include "ovx_test_env.h"
#include "test_cryptodev.h"

namespace {

// Tests the crypto adapter through a fake event driver that records the calls it receives. The
// global recorder links the two sides: a test sets the capabilities and return codes the driver
// will give, calls the adapter, then compares the recorded calls with what it expects. The fixture
// starts the runtime with a null crypto device and the software event device, adds the recording
// device by hand, and empties and frees the adapters afterwards.
struct recorder {
	uint32_t caps = OVX_EVENT_CRYPTO_ADAPTER_CAP_QP_BIND;
	int add_ret = 0;
	int start_ret = 0;
	std::vector<std::pair<uint8_t, int32_t>> added, deleted; // (crypto device, queue pair)
	std::vector<uint8_t> started, stopped, reset;
	std::vector<ovx_event_eth_rx_adapter_queue_conf> confs;
};
// Global because the driver's operations are plain function pointers, made from lambdas that
// cannot capture a test's state.
recorder rec;

void r_info(ovx_eventdev *, ovx_event_dev_info *i)
{
	adapter_test::dev_info(i);
}

// Built once by a lambda that is called on the spot. Operations not assigned here stay null, which
// the library treats as unsupported wherever it tests for them.
const ovx_eventdev_ops rec_ops = [] {
	ovx_eventdev_ops o{};
	o.dev_info_get = r_info;
	o.crypto_adapter_caps_get = [](const ovx_eventdev *, const ovx_cryptodev *, uint32_t *caps) {
		*caps = rec.caps;
		return 0;
	};
	o.crypto_adapter_queue_pair_add = [](const ovx_eventdev *, const ovx_cryptodev *c, int32_t qp,
					     const ovx_event_eth_rx_adapter_queue_conf *conf) {
		// Only accepted adds are recorded, so after an injected error the list still shows what
		// the driver really took.
		if (rec.add_ret == 0) {
			rec.added.emplace_back(c->data->dev_id, qp);
			// Copied, so a test can inspect the configuration after the call has returned. Entry n
			// belongs to entry n of added.
			rec.confs.push_back(*conf);
		}
		return rec.add_ret;
	};
	// Accepts any queue pair, even one that was not added, so keeping the count right is left to
	// the adapter.
	o.crypto_adapter_queue_pair_del = [](const ovx_eventdev *, const ovx_cryptodev *c, int32_t qp) {
		rec.deleted.emplace_back(c->data->dev_id, qp);
		return 0;
	};
	o.crypto_adapter_start = [](const ovx_eventdev *, const ovx_cryptodev *c) {
		// A start made to fail leaves no record, so started lists successful starts only.
		if (rec.start_ret == 0)
			rec.started.push_back(c->data->dev_id);
		return rec.start_ret;
	};
	o.crypto_adapter_stop = [](const ovx_eventdev *, const ovx_cryptodev *c) {
		rec.stopped.push_back(c->data->dev_id);
		return 0;
	};
	// Six different numbers, so a field that ends up in the wrong place shows: the first,
	// event_poll_count, must read 1 and the last, event_enq_count, 6.
	o.crypto_adapter_stats_get = [](const ovx_eventdev *, const ovx_cryptodev *,
					ovx_event_crypto_adapter_stats *s) {
		*s = {1, 2, 3, 4, 5, 6};
		return 0;
	};
	o.crypto_adapter_stats_reset = [](const ovx_eventdev *, const ovx_cryptodev *c) {
		rec.reset.push_back(c->data->dev_id);
		return 0;
	};
	return o;
}();

const ovx_event_port_conf port_conf = {64, 32, 32};

// event_queue is the event device's queue that completed operations go to, not a crypto queue
// pair. The priority of 2 is there to be recognised in the recorded copy.
ovx_event_crypto_adapter_queue_conf qp_conf(uint8_t event_queue)
{
	ovx_event_crypto_adapter_queue_conf c{};
	c.ev.queue_id = event_queue;
	c.ev.sched_type = OVX_SCHED_TYPE_ATOMIC;
	c.ev.priority = 2;
	return c;
}

class CryptoAdapter : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.no_huge();
		// Two queue pairs, 0 and 1, make 2 the first invalid number in the refusal test.
		args.arg("--vdev=crypto_null0,max_nb_queue_pairs=2");
		args.arg("--vdev=event_sw0");
		ASSERT_GE(args.init(), 0);
		// Clears what an earlier test in the same process recorded or injected.
		rec = recorder{};
		const int c = ovx_cryptodev_get_dev_id("crypto_null0");
		ASSERT_GE(c, 0);
		cdev = uint8_t(c);
		ovx_cryptodev_config cc = {0, 2};
		ASSERT_EQ(ovx_cryptodev_configure(cdev, &cc), 0);
		const int s = ovx_event_dev_get_dev_id("event_sw0");
		ASSERT_GE(s, 0);
		sw = uint8_t(s);
		// Created directly rather than by a driver's probe, so its operations have to be set here
		// before an adapter uses it.
		ovx_eventdev *dev = ovx_event_pmd_vdev_init("evt_crec0", 64, 0);
		ASSERT_NE(dev, nullptr);
		dev->dev_ops = &rec_ops;
		evdev = dev->data->dev_id;
	}
	void TearDown() override
	{
		// A test may stop halfway, so cleanup assumes nothing: for ids 0 to 3 it deletes all queue
		// pairs of each valid crypto device, then frees the adapter, since a free is refused with
		// -EBUSY while pairs remain. Errors for adapters that do not exist are ignored.
		for (uint8_t id = 0; id < 4; id++) {
			for (uint8_t c = 0; c < OVX_CRYPTO_MAX_DEVS; c++)
				if (ovx_cryptodev_pmd_is_valid_dev(c))
					ovx_event_crypto_adapter_queue_pair_del(id, c, -1);
			ovx_event_crypto_adapter_free(id);
		}
		// The devices go only after the adapters that refer to them.
		ovx_event_pmd_vdev_uninit("evt_crec0");
		if (test_dev != nullptr)
			ovx_cryptodev_pmd_destroy(test_dev);
	}

	uint8_t cdev = 0, sw = 0, evdev = 0;
	// Set only by the test that creates an extra crypto device, and destroyed in TearDown.
	ovx_cryptodev *test_dev = nullptr;
	const ovx_event_crypto_adapter_queue_conf conf = qp_conf(1);
};

TEST_F(CryptoAdapter, CapabilityQueryChecksBothDevices)
{
	// Starts non-zero so that the 0 expected next must have been written by the query.
	uint32_t caps = 0xffff;
	EXPECT_EQ(ovx_event_crypto_adapter_caps_get(sw, cdev, &caps), 0);
	EXPECT_EQ(caps, 0u) << "the software event device binds no crypto queue pair";
	EXPECT_EQ(ovx_event_crypto_adapter_caps_get(evdev, cdev, &caps), 0);
	EXPECT_EQ(caps, uint32_t(OVX_EVENT_CRYPTO_ADAPTER_CAP_QP_BIND));

	LogCapture log;
	// An id inside the table without a device, then one beyond the table: both must be refused
	// before the table is indexed.
	EXPECT_EQ(ovx_event_crypto_adapter_caps_get(sw, OVX_CRYPTO_MAX_DEVS - 1, &caps), -EINVAL);
	EXPECT_EQ(ovx_event_crypto_adapter_caps_get(sw, 200, &caps), -EINVAL);
	// The line is logged under the crypto prefix although an event device function reports it.
	EXPECT_NE(log.text().find("CRYPTODEV: ovx_event_crypto_adapter_caps_get() line"), std::string::npos);
	EXPECT_NE(log.text().find("Invalid cdev_id=200\n"), std::string::npos);
	EXPECT_EQ(ovx_event_crypto_adapter_caps_get(sw, cdev, nullptr), -EINVAL);
	EXPECT_EQ(ovx_event_crypto_adapter_caps_get(OVX_EVENT_MAX_DEVS - 1, cdev, &caps), -EINVAL);
}

TEST_F(CryptoAdapter, CreateAndFree)
{
	LogCapture log;
	// The limit itself, 32, is the first invalid id; 0 to 31 can be used.
	EXPECT_EQ(ovx_event_crypto_adapter_create(OVX_EVENT_CRYPTO_ADAPTER_MAX_INSTANCE, sw, &port_conf), -EINVAL);
	EXPECT_NE(log.text().find("Invalid crypto Rx adapter id = 32\n"), std::string::npos);
	EXPECT_EQ(ovx_event_crypto_adapter_create(0, sw, nullptr), -EINVAL);
	EXPECT_EQ(ovx_event_crypto_adapter_create(0, OVX_EVENT_MAX_DEVS - 1, &port_conf), -EINVAL);
	EXPECT_EQ(ovx_event_crypto_adapter_create_ext(0, sw, nullptr, nullptr), -EINVAL);
	EXPECT_EQ(ovx_event_crypto_adapter_free(0), -EINVAL) << "nothing created yet";

	ASSERT_EQ(ovx_event_crypto_adapter_create(0, sw, &port_conf), 0);
	// The id is what is taken, so a different event device does not make it available.
	EXPECT_EQ(ovx_event_crypto_adapter_create(0, evdev, &port_conf), -EEXIST);
	EXPECT_NE(log.text().find("crypto Rx adapter exists id = 0\n"), std::string::npos);
	EXPECT_NE(ovx_memzone_lookup("ovx_event_crypto_adapter_array"), nullptr);

	uint32_t service = 0;
	// The three results differ by cause: -ESRCH for an adapter that exists but runs no service,
	// -EINVAL for a null pointer and for an id without an adapter.
	EXPECT_EQ(ovx_event_crypto_adapter_service_id_get(0, &service), -ESRCH);
	EXPECT_EQ(ovx_event_crypto_adapter_service_id_get(0, nullptr), -EINVAL);
	EXPECT_EQ(ovx_event_crypto_adapter_service_id_get(1, &service), -EINVAL);

	EXPECT_EQ(ovx_event_crypto_adapter_free(0), 0);
	EXPECT_EQ(ovx_event_crypto_adapter_free(0), -EINVAL);
	// A non-zero result means the name was not found; service is only a place for the output.
	EXPECT_NE(ovx_service_get_by_name("ovx_event_crypto_adapter_0", &service), 0) << "no service left behind";
	// The id is free again, also for the extended form.
	ASSERT_EQ(ovx_event_crypto_adapter_create_ext(
			  0, evdev, [](uint8_t, uint8_t, ovx_event_crypto_adapter_conf *, void *) { return 0; }, nullptr),
		  0);
	EXPECT_EQ(ovx_event_crypto_adapter_free(0), 0);
}

// Its capability word is 0, so single and all-pairs requests alike get -ENOTSUP. The free at the
// end would return -EBUSY had a refused add been counted.
TEST_F(CryptoAdapter, SoftwareEventDeviceRefusesQueuePairs)
{
	ASSERT_EQ(ovx_event_crypto_adapter_create(0, sw, &port_conf), 0);
	EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_add(0, cdev, 0, &conf), -ENOTSUP);
	EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_add(0, cdev, -1, &conf), -ENOTSUP);
	EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_del(0, cdev, 0), -ENOTSUP);
	EXPECT_EQ(ovx_event_crypto_adapter_free(0), 0) << "nothing was counted";
}

TEST_F(CryptoAdapter, QueuePairRefusals)
{
	ASSERT_EQ(ovx_event_crypto_adapter_create(0, evdev, &port_conf), 0);
	// Each row spoils one argument and keeps the others valid, so the expected code can come only
	// from that argument. The queue pair -1 is missing on purpose, as it means all pairs; -2 is
	// the first negative number refused.
	const struct {
		const char *what;
		uint8_t id, cdev;
		int32_t qp;
		bool null_conf;
		int ret;
	} cases[] = {
		{"adapter id 32", 32, cdev, 0, false, -EINVAL},
		{"missing adapter", 1, cdev, 0, false, -EINVAL},
		{"unused crypto device id", 0, OVX_CRYPTO_MAX_DEVS - 1, 0, false, -EINVAL},
		{"crypto device id beyond the table", 0, 200, 0, false, -EINVAL},
		{"queue pair = count", 0, cdev, 2, false, -EINVAL},
		{"queue pair -2", 0, cdev, -2, false, -EINVAL},
		{"null configuration", 0, cdev, 0, true, -EINVAL},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_add(c.id, c.cdev, c.qp, c.null_conf ? nullptr : &conf),
			  c.ret);
		// Delete takes no configuration, so the null-configuration row would be a valid delete.
		if (!c.null_conf) {
			EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_del(c.id, c.cdev, c.qp), c.ret);
		}
	}
	// The refusals must come from the adapter itself, before the driver is called.
	EXPECT_TRUE(rec.added.empty());
	EXPECT_TRUE(rec.deleted.empty());

	// Changed after the adapter was created and still effective, which shows that the capability
	// is asked for at each add and delete, not remembered from creation.
	rec.caps = 0;
	EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_add(0, cdev, 0, &conf), -ENOTSUP);
	EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_del(0, cdev, 0), -ENOTSUP);
	rec.caps = OVX_EVENT_CRYPTO_ADAPTER_CAP_QP_BIND;
	// With the capability back, the driver's own error must reach the caller unchanged.
	rec.add_ret = -EIO;
	EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_add(0, cdev, 0, &conf), -EIO);
	EXPECT_EQ(ovx_event_crypto_adapter_free(0), 0) << "a refused add counts nothing";
}

// Follows the count of distinct pairs on a device with two. Adding 1 gives 1, adding -1 brings in
// pair 0 and gives 2, adding 1 again leaves 2. Deleting 0 gives 1, deleting it again leaves 1, and
// deleting -1 gives 0, when the free succeeds.
TEST_F(CryptoAdapter, AddAllCountsEachQueuePairOnce)
{
	ASSERT_EQ(ovx_event_crypto_adapter_create(0, evdev, &port_conf), 0);
	ASSERT_EQ(ovx_event_crypto_adapter_queue_pair_add(0, cdev, 1, &conf), 0);
	ASSERT_EQ(ovx_event_crypto_adapter_queue_pair_add(0, cdev, -1, &conf), 0);
	ASSERT_EQ(ovx_event_crypto_adapter_queue_pair_add(0, cdev, 1, &conf), 0) << "adding again is allowed";
	// The driver sees every accepted request as it was made: -1 arrives as one call, not one per
	// pair, and the repeated add is passed on as well.
	EXPECT_EQ(rec.added, (std::vector<std::pair<uint8_t, int32_t>>{{cdev, 1}, {cdev, -1}, {cdev, 1}}));
	EXPECT_EQ(rec.confs[0].ev.queue_id, 1);
	EXPECT_EQ(rec.confs[0].ev.priority, 2);

	LogCapture log;
	EXPECT_EQ(ovx_event_crypto_adapter_free(0), -EBUSY);
	// The number in the message is the adapter's count, so it checks the counting as well as the
	// refusal.
	EXPECT_NE(log.text().find("2 Rx queues not deleted\n"), std::string::npos);
	ASSERT_EQ(ovx_event_crypto_adapter_queue_pair_del(0, cdev, 0), 0);
	ASSERT_EQ(ovx_event_crypto_adapter_queue_pair_del(0, cdev, 0), 0) << "deleting again counts nothing";
	EXPECT_EQ(ovx_event_crypto_adapter_free(0), -EBUSY);
	EXPECT_NE(log.text().find("1 Rx queues not deleted\n"), std::string::npos);
	ASSERT_EQ(ovx_event_crypto_adapter_queue_pair_del(0, cdev, -1), 0);
	EXPECT_EQ(ovx_event_crypto_adapter_free(0), 0);
}

// Crypto devices that appear after the adapter and queue pairs that appear
// after the first add.
TEST_F(CryptoAdapter, DevicesAndQueuePairsAddedLater)
{
	// Created before the second crypto device exists, so the adapter cannot depend on the set of
	// devices present at creation.
	ASSERT_EQ(ovx_event_crypto_adapter_create(0, evdev, &port_conf), 0);
	test_dev = test_crypto::create("crypto_test0");
	ASSERT_NE(test_dev, nullptr);
	const uint8_t late = test_dev->data->dev_id;
	// Makes sure the new device has an id the adapter has not dealt with, above the existing one.
	ASSERT_GT(late, cdev);
	ovx_cryptodev_config cc = {0, 1};
	ASSERT_EQ(ovx_cryptodev_configure(late, &cc), 0);
	EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_add(0, late, 0, &conf), 0);
	ASSERT_EQ(ovx_event_crypto_adapter_start(0), 0);
	// The null crypto device is present but has no pairs in the adapter, so it must not be
	// started.
	EXPECT_EQ(rec.started, std::vector<uint8_t>{late});
	ASSERT_EQ(ovx_event_crypto_adapter_stop(0), 0);

	// Its records hold one queue pair: a second one configured while the
	// first is in the adapter is refused until the device is emptied.
	ovx_cryptodev_config wider = {0, 2};
	ASSERT_EQ(ovx_cryptodev_configure(late, &wider), 0);
	// Pair 1 is now valid for the device, yet the adapter still works with the one-pair size it
	// took at the first add. Accepting it would go past those records.
	EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_add(0, late, 1, &conf), -EINVAL);
	EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_del(0, late, 1), -EINVAL);
	ASSERT_EQ(ovx_event_crypto_adapter_queue_pair_del(0, late, -1), 0);
	// Works because deleting the last pair lets the next add size the records for two pairs.
	EXPECT_EQ(ovx_event_crypto_adapter_queue_pair_add(0, late, 1, &conf), 0);
	ASSERT_EQ(ovx_event_crypto_adapter_queue_pair_del(0, late, -1), 0);
	EXPECT_EQ(ovx_event_crypto_adapter_free(0), 0);
}

TEST_F(CryptoAdapter, StartStopAndStatistics)
{
	ASSERT_EQ(ovx_event_crypto_adapter_create(0, evdev, &port_conf), 0);
	ovx_event_crypto_adapter_stats st{};
	ASSERT_EQ(ovx_event_crypto_adapter_stats_get(0, &st), 0);
	// The recording driver would report non-zero numbers, so 0 shows that a device without queue
	// pairs is not asked.
	EXPECT_EQ(st.crypto_enq_count, 0u) << "no device bound yet";
	ASSERT_EQ(ovx_event_crypto_adapter_start(0), 0);
	EXPECT_TRUE(rec.started.empty()) << "no device has queue pairs";

	// The adapter was started above, but adding pairs does not start the device: started ends with
	// a single entry, from the later start call.
	ASSERT_EQ(ovx_event_crypto_adapter_queue_pair_add(0, cdev, -1, &conf), 0);
	rec.start_ret = -EIO;
	EXPECT_EQ(ovx_event_crypto_adapter_start(0), -EIO);
	// After the failed start, stop succeeds without calling the driver, because the device was not
	// marked as started.
	ASSERT_EQ(ovx_event_crypto_adapter_stop(0), 0);
	EXPECT_TRUE(rec.stopped.empty()) << "a device that did not start is not stopped";
	rec.start_ret = 0;
	ASSERT_EQ(ovx_event_crypto_adapter_start(0), 0);
	ASSERT_EQ(ovx_event_crypto_adapter_stop(0), 0);
	// Repeated on purpose; the stopped list checked below must still hold one entry.
	ASSERT_EQ(ovx_event_crypto_adapter_stop(0), 0);
	EXPECT_EQ(rec.started, std::vector<uint8_t>{cdev});
	EXPECT_EQ(rec.stopped, std::vector<uint8_t>{cdev}) << "a stopped device is not stopped again";

	ASSERT_EQ(ovx_event_crypto_adapter_stats_get(0, &st), 0);
	EXPECT_EQ(st.event_poll_count, 1u);
	EXPECT_EQ(st.event_enq_count, 6u);
	EXPECT_EQ(ovx_event_crypto_adapter_stats_get(0, nullptr), -EINVAL);
	ASSERT_EQ(ovx_event_crypto_adapter_stats_reset(0), 0);
	EXPECT_EQ(rec.reset, std::vector<uint8_t>{cdev});

	// The three functions share a signature, so one loop covers both bad ids: 32 is out of range,
	// and 1 is in range but has no adapter.
	for (int (*call)(uint8_t) : {ovx_event_crypto_adapter_start, ovx_event_crypto_adapter_stop,
				      ovx_event_crypto_adapter_stats_reset}) {
		EXPECT_EQ(call(32), -EINVAL);
		EXPECT_EQ(call(1), -EINVAL);
	}
	EXPECT_EQ(ovx_event_crypto_adapter_stats_get(32, &st), -EINVAL);
}

} // namespace
