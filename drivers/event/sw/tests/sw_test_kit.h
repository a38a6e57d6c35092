// A software event device under test: runtime start-up, configuration,
// queue and port set-up through the event class, and scheduler passes run
// one at a time on the test's own thread.
#ifndef SW_TEST_KIT_H
#define SW_TEST_KIT_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovx_eventdev.h"
#include "ovx_service.h"
#include "ovx_test_env.h"
#include "sw_evdev.h"

namespace sw_test {

// Builds configurations and events for tests and drives one software event device from the test's
// own thread. A test calls start_eal first, then configure, link and start; the scheduler then
// runs when the test calls pass. Events go in through enqueue or enqueue_all and, after enough
// passes, come out through dequeue. start_eal fills in dev_id, service_id and sw, which the other
// helpers rely on, and TearDown reads sw to tell whether there is a device to close.
inline ovx_event_dev_config dev_config(uint8_t queues, uint8_t ports, int32_t limit = 4096)
{
	ovx_event_dev_config c{};
	c.nb_events_limit = limit;
	c.nb_event_queues = queues;
	c.nb_event_ports = ports;
	c.nb_event_queue_flows = 1024;
	c.nb_event_port_dequeue_depth = 128;
	c.nb_event_port_enqueue_depth = 4096;
	return c;
}

inline ovx_event_queue_conf queue_conf(uint8_t type, uint8_t priority = OVX_EVENT_DEV_PRIORITY_NORMAL,
				       uint32_t order_seqs = 64, uint32_t cfg = 0)
{
	ovx_event_queue_conf q{};
	q.nb_atomic_flows = 1024;
	q.nb_atomic_order_sequences = order_seqs;
	q.event_queue_cfg = cfg;
	q.schedule_type = type;
	q.priority = priority;
	return q;
}

inline ovx_event_port_conf port_conf(uint16_t deq_depth = 32, int32_t new_threshold = 511)
{
	return ovx_event_port_conf{new_threshold, deq_depth, 32};
}

inline ovx_event make_event(uint8_t op, uint8_t queue, uint32_t flow, uint64_t payload, uint8_t priority = 128)
{
	ovx_event e{};
	e.op = op;
	e.queue_id = queue;
	// Keeps the low 20 bits, so flow 0x100001 becomes flow 1.
	e.flow_id = flow & 0xfffff;
	e.priority = priority;
	e.u64 = payload;
	return e;
}

/* The device "event_sw0" with its scheduler service run by hand. */
class SwDevice : public testing::Test {
protected:
	void start_eal(const std::vector<std::string> &extra = {}, const char *devargs = nullptr)
	{
		ovx_test::EalArgs args;
		args.no_huge().mem_mb(256);
		std::string vdev = "--vdev=event_sw0";
		if (devargs != nullptr)
			vdev += std::string(",") + devargs;
		args.arg(vdev);
		for (const std::string &a : extra)
			args.arg(a);
		// A failed ASSERT returns from this helper only, not from the test. sw is set last, so it
		// stays null after a failed start-up and TearDown then leaves the device alone.
		ASSERT_GE(args.init(), 0);
		int id = ovx_event_dev_get_dev_id("event_sw0");
		ASSERT_GE(id, 0);
		dev_id = uint8_t(id);
		ASSERT_EQ(ovx_event_dev_service_id_get(dev_id, &service_id), 0);
		sw = ovx::event_sw::sw_pmd_priv(&ovx_eventdevs[dev_id]);
	}

	/* Lets the test's thread run the scheduler without a service lcore. */
	void allow_manual_passes()
	{
		// With the mapped check off, the service counts as runnable though no service lcore is
		// mapped to it; the run state alone then decides whether pass can run it.
		ASSERT_EQ(ovx_service_set_runstate_mapped_check(service_id, 0), 0);
		ASSERT_EQ(ovx_service_runstate_set(service_id, 1), 0);
	}

	/* Configures the device; queue q gets types[q]; every port its conf. */
	void configure(const std::vector<ovx_event_queue_conf> &queues, const std::vector<ovx_event_port_conf> &ports,
		       int32_t event_limit = 4096)
	{
		ovx_event_dev_config c = dev_config(uint8_t(queues.size()), uint8_t(ports.size()), event_limit);
		ASSERT_EQ(ovx_event_dev_configure(dev_id, &c), 0);
		for (size_t q = 0; q < queues.size(); q++)
			ASSERT_EQ(ovx_event_queue_setup(dev_id, uint8_t(q), &queues[q]), 0) << "queue " << q;
		for (size_t p = 0; p < ports.size(); p++)
			ASSERT_EQ(ovx_event_port_setup(dev_id, uint8_t(p), &ports[p]), 0) << "port " << p;
	}

	void link(uint8_t port, std::vector<uint8_t> queues)
	{
		ASSERT_EQ(ovx_event_port_link(dev_id, port, queues.data(), nullptr, uint16_t(queues.size())),
			  int(queues.size()));
	}

	void start()
	{
		allow_manual_passes();
		ASSERT_EQ(ovx_event_dev_start(dev_id), 0);
	}

	void pass(unsigned n = 1)
	{
		for (unsigned i = 0; i < n; i++)
			ASSERT_EQ(ovx_service_run_iter_on_app_lcore(service_id, 1), 0);
	}

	uint16_t enqueue(uint8_t port, std::vector<ovx_event> ev)
	{
		return ovx_event_enqueue_burst(dev_id, port, ev.data(), uint16_t(ev.size()));
	}

	/* Enqueues all of them, retrying what a call leaves (credit refills). */
	void enqueue_all(uint8_t port, std::vector<ovx_event> ev)
	{
		// done is also the offset of the next burst: if the first call takes 6 of 10 events, the
		// second offers the 4 from index 6. After 100 calls the loop gives up, so a device that
		// takes nothing fails the test instead of hanging it. No scheduler pass runs between
		// tries.
		size_t done = 0;
		for (int tries = 0; done < ev.size() && tries < 100; tries++)
			done += ovx_event_enqueue_burst(dev_id, port, ev.data() + done, uint16_t(ev.size() - done));
		ASSERT_EQ(done, ev.size());
	}

	std::vector<ovx_event> dequeue(uint8_t port, uint16_t max = 128)
	{
		std::vector<ovx_event> ev(max);
		uint16_t n = ovx_event_dequeue_burst(dev_id, port, ev.data(), max, 0);
		ev.resize(n);
		return ev;
	}

	uint64_t xstat(const std::string &name)
	{
		// The lookup reports an unknown name by setting id to the largest unsigned value, so a
		// misspelt counter fails here and is not read as a plain 0.
		unsigned id = 0;
		uint64_t v = ovx_event_dev_xstats_by_name_get(dev_id, name.c_str(), &id);
		EXPECT_NE(id, unsigned(-1)) << name;
		return v;
	}

	void TearDown() override
	{
		if (sw == nullptr)
			return;
		ovx_event_dev_stop(dev_id);
		EXPECT_EQ(ovx_event_dev_close(dev_id), 0);
	}

	uint8_t dev_id = 0;
	uint32_t service_id = 0;
	ovx::event_sw::sw_evdev *sw = nullptr;
};

} // namespace sw_test

#endif /* SW_TEST_KIT_H */
