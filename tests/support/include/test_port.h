/*
 * An Ethernet port for the length of a scope: the device is created,
 * configured, its queues set up and the port started; the destructor stops,
 * closes and removes it, then checks that the heap and the pool got back
 * every block and buffer they had before.
 *
 *   ovx_mempool *mp = ovx_pktmbuf_pool_create("p", 511, 0, 0, 2176, -1);
 *   {
 *       ovx_test::test_port port("net_null0", "size=128", mp);
 *       ASSERT_TRUE(port.ok()) << port.error();
 *       ovx_eth_rx_burst(port.id(), 0, pkts, 32);   // ... free what it gave
 *   }                                               // stop, close, remove, leak check
 *
 * port_options says how many queues, descriptors and which configuration;
 * `start = false` leaves the port configured but stopped. The leak check
 * can be turned off for a port whose buffers a test keeps on purpose.
 */
#ifndef TEST_PORT_H
#define TEST_PORT_H

#include <stdint.h>

#include <string>

#include <gtest/gtest.h>

#include "ovx_bus_vdev.h"
#include "ovx_dev.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_malloc.h"
#include "ovx_mempool.h"
#include "ovx_memzone.h"

namespace ovx_test {

/* Blocks handed out by the heap of socket 0. */
inline uint32_t heap_blocks()
{
	ovx_malloc_socket_stats st{};
	ovx_malloc_get_socket_stats(0, &st);
	return st.alloc_count;
}

/*
 * Makes the class's shared port-data zone exist, so that the first port a
 * test creates does not count the zone as a leak.
 */
inline void prepare_port_zone()
{
	if (ovx_memzone_lookup("ovx_eth_dev_data") != nullptr)
		return;
	ovx_eth_dev *dev = ovx_eth_dev_allocate("kit_zone_probe");
	if (dev != nullptr)
		ovx_eth_dev_release_port(dev);
}

/* What the heap and a pool hold at one moment; equal() compares. */
struct leak_snapshot {
	uint32_t blocks = 0;
	unsigned pool_avail = 0;
	const ovx_mempool *pool = nullptr;

	static leak_snapshot take(const ovx_mempool *mp)
	{
		leak_snapshot s;
		s.blocks = heap_blocks();
		s.pool = mp;
		s.pool_avail = mp != nullptr ? ovx_mempool_avail_count(mp) : 0;
		return s;
	}
	/* Adds a failure for every difference. */
	void expect_same_as(const leak_snapshot &before) const
	{
		EXPECT_EQ(blocks, before.blocks) << "heap blocks left behind";
		if (pool != nullptr) {
			EXPECT_EQ(pool_avail, before.pool_avail) << "buffers not back in the pool";
		}
	}
};

struct port_options {
	uint16_t nb_rx = 1;
	uint16_t nb_tx = 1;
	uint16_t nb_desc = 64;
	ovx_eth_conf conf{};
	bool start = true;
	bool leak_check = true;
	/* The bus whose hot-plug makes and removes the device (a PCI function
	 * of a model board: "pci"); null: the virtual-device bus. */
	const char *bus = nullptr;
};

/* Makes the device `name` on the bus `o` names: 0 or a negative errno. */
inline int plug_device(const char *name, const char *args, const port_options &o)
{
	return o.bus == nullptr ? ovx_vdev_init(name, args) : ovx_eal_hotplug_add(o.bus, name, args);
}

inline int unplug_device(const char *name, const port_options &o)
{
	return o.bus == nullptr ? ovx_vdev_uninit(name) : ovx_eal_hotplug_remove(o.bus, name);
}

/*
 * Configures the port, sets up its queues on `mp` and starts it (unless
 * o.start is false): 0, or the result of the first call that failed, with
 * its name in *step.
 */
inline int setup_port(uint16_t port, ovx_mempool *mp, const port_options &o, const char **step = nullptr)
{
	const char *dummy;
	const char *&what = step != nullptr ? *step : dummy;
	int r;
	what = "configure";
	if ((r = ovx_eth_dev_configure(port, o.nb_rx, o.nb_tx, &o.conf)) != 0)
		return r;
	what = "receive queue set-up";
	for (uint16_t q = 0; q < o.nb_rx; q++)
		if ((r = ovx_eth_rx_queue_setup(port, q, o.nb_desc, 0, nullptr, mp)) != 0)
			return r;
	what = "transmit queue set-up";
	for (uint16_t q = 0; q < o.nb_tx; q++)
		if ((r = ovx_eth_tx_queue_setup(port, q, o.nb_desc, 0, nullptr)) != 0)
			return r;
	what = "start";
	return o.start ? ovx_eth_dev_start(port) : 0;
}

/* Creates the device and sets its port up: the port id, or -1. */
inline int make_port(const char *name, const char *args, ovx_mempool *mp, const port_options &o = {})
{
	if (ovx_vdev_init(name, args) != 0)
		return -1;
	ovx_eth_dev *dev = ovx_eth_dev_allocated(name);
	if (dev == nullptr || setup_port(dev->data->port_id, mp, o) != 0)
		return -1;
	return dev->data->port_id;
}

class test_port {
public:
	test_port(const char *name, const char *args, ovx_mempool *mp, const port_options &o = {})
		: name_(name), opts_(o)
	{
		prepare_port_zone();
		before_ = leak_snapshot::take(mp);
		int r = plug_device(name, args, o);
		if (r != 0) {
			fail("probe", r);
			return;
		}
		created_ = true;
		ovx_eth_dev *dev = ovx_eth_dev_allocated(name);
		if (dev == nullptr) {
			fail("no port of that name", 0);
			return;
		}
		id_ = dev->data->port_id;
		const char *step = nullptr;
		if ((r = setup_port(id_, mp, o, &step)) != 0) {
			fail(step, r);
			return;
		}
		ok_ = true;
	}

	test_port(const test_port &) = delete;
	test_port &operator=(const test_port &) = delete;

	~test_port()
	{
		if (!created_)
			return;
		if (ovx_eth_dev_allocated(name_.c_str()) != nullptr)
			close();
		EXPECT_EQ(unplug_device(name_.c_str(), opts_), 0) << name_;
		if (opts_.leak_check)
			leak_snapshot::take(before_.pool).expect_same_as(before_);
	}

	/* Stops and closes the port now (a test that checks what closing
	 * gives back); removal still waits for the destructor. */
	void close()
	{
		if (created_ && !closed_) {
			ovx_eth_dev_stop(id_);
			ovx_eth_dev_close(id_);
			closed_ = true;
		}
	}

	bool ok() const { return ok_; }
	uint16_t id() const { return id_; }
	const std::string &error() const { return error_; }
	const char *name() const { return name_.c_str(); }

private:
	void fail(const char *step, int r)
	{
		error_ = std::string(step) + " failed: " + std::to_string(r);
	}

	std::string name_;
	port_options opts_;
	leak_snapshot before_;
	uint16_t id_ = 0xFFFF;
	bool created_ = false;
	bool closed_ = false;
	bool ok_ = false;
	std::string error_;
};

} // namespace ovx_test

#endif /* TEST_PORT_H */
