/* A driver plug-in for the start-up tests: loading it with "-d" registers the
 * test bus "tplug" (configured by the test program through
 * test_bus_plugin_config) with one device, "tp_dev0". */
#include "test_bus.h"

__attribute__((constructor)) static void test_bus_plugin_init(void)
{
	struct test_bus *tb = test_bus_create("tplug", "tp_", &test_bus_plugin_config);
	if (tb != nullptr)
		test_bus_add_device(tb, "tp_dev0");
}
