/* Runs a test against its own buses only: every bus registered before main
 * is set aside for the test and put back afterwards. */
#ifndef DEVICES_TEST_BUS_FIXTURE_H
#define DEVICES_TEST_BUS_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "ovx_bus.h"
#include "ovx_devargs.h"
#include "test_bus.h"

class IsolatedBuses : public ::testing::Test {
protected:
	void SetUp() override
	{
		/* Unregistering takes the head off the list, which is what ends this loop. The saved order
		   is the order in which TearDown registers the buses again. */
		while (ovx_bus *bus = TAILQ_FIRST(&ovx_bus_list)) {
			saved_.push_back(bus);
			ovx_bus_unregister(bus);
		}
		test_bus_probe_log_reset();
	}
	void TearDown() override
	{
		for (test_bus *tb : created_)
			test_bus_destroy(tb);
		while (TAILQ_FIRST(&devargs_list) != nullptr) {
			ovx_devargs *da = TAILQ_FIRST(&devargs_list);
			ASSERT_EQ(ovx_eal_devargs_remove(da->bus->name, da->name), 0);
		}
		for (ovx_bus *bus : saved_)
			ovx_bus_register(bus);
	}
	/* The fixture owns the returned bus and destroys it in TearDown, unless drop_bus does so
	   earlier. */
	test_bus *add_bus(const char *name, const char *prefix, test_bus_config cfg = no_iova())
	{
		test_bus *tb = test_bus_create(name, prefix, &cfg);
		EXPECT_NE(tb, nullptr);
		created_.push_back(tb);
		return tb;
	}
	void drop_bus(test_bus *tb)
	{
		/* Forgotten first, so that TearDown does not destroy the same bus a second time. */
		std::erase(created_, tb);
		test_bus_destroy(tb);
	}
	static test_bus_config no_iova()
	{
		test_bus_config cfg{};
		cfg.iova = TEST_BUS_NO_IOVA_SLOT;
		return cfg;
	}

private:
	std::vector<ovx_bus *> saved_;
	std::vector<test_bus *> created_;
};

#endif
