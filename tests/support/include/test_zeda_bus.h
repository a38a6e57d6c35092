/*
 * The zeda board brought up through start-up: the bus scans the board's
 * tree inside ovx_eal_init() and probes it, with made-up IO addresses for
 * the --no-huge memory, so frames and buffers have addresses the model's
 * DMA reads back.
 *
 *   class BusTest : public ovx_test::ZedaBusTest {};
 *   TEST_F(BusTest, X) { topo.sec = false; ASSERT_TRUE(boot()); ... }
 */
#ifndef TEST_ZEDA_BUS_H
#define TEST_ZEDA_BUS_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_bus_zeda.h"
#include "ovx_eal.h"
#include "ovx_memory.h"
#include "ovx_test_env.h"
#include "test_zeda_board.h"

namespace ovx_test {

constexpr uint64_t made_up_iova_base = 0x10000000;

class ZedaBusTest : public ZedaBoardTest {
protected:
	/* The board from topo, then start-up with extra arguments. */
	bool boot(const std::vector<std::string> &extra = {}, unsigned mem_mb = 64)
	{
		if (!start())
			return false;
		if (ovx_mem_set_made_up_iova(made_up_iova_base) != 0)
			return false;
		EalArgs args;
		args.no_huge().mem_mb(mem_mb);
		for (const std::string &a : extra)
			args.arg(a);
		return args.init() >= 0;
	}
	/* The names of the bus's devices in list order. */
	static std::vector<std::string> device_names()
	{
		std::vector<std::string> names;
		struct ovx_zeda_device *dev;
		TAILQ_FOREACH(dev, &ovx_zeda_bus.device_list, next)
		names.push_back(dev->name);
		return names;
	}
	/* Takes every registered driver off the bus (this process only). */
	static void drop_drivers()
	{
		while (struct ovx_zeda_driver *d = TAILQ_FIRST(&ovx_zeda_bus.driver_list))
			ovx_zeda_driver_unregister(d);
	}
};

} // namespace ovx_test

#endif /* TEST_ZEDA_BUS_H */
