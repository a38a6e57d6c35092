/* Configurable PCI drivers for the PCI bus tests (test_pci_driver.h). */
#include "test_pci_driver.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern "C" {
// Lends out drivers from a fixed pool whose hooks record calls and return preset results, and puts
// them at the front of the PCI bus list. The bus hands a hook the embedded drv or its device,
// which leads back to the pool slot. Program start also installs a guard that turns down scans of
// the real /sys.
const struct ovx_pci_id test_pci_default_ids[] = {
	{OVX_PCI_DEVICE(0x177d, 0x0001)},
	{0, 0, 0, 0, 0},
};
}

namespace {

test_pci_driver g_drivers[TEST_PCI_DRIVER_MAX];
bool g_used[TEST_PCI_DRIVER_MAX];

int test_probe(ovx_pci_driver *dr, ovx_pci_device *dev)
{
	auto *d = container_of(dr, test_pci_driver, drv);
	d->probes++;
	d->last_dev = dev;
	d->bar0 = dev->mem_resource[0].addr;
	return d->probe_ret;
}

int test_remove(ovx_pci_device *dev)
{
	auto *d = container_of(dev->driver, test_pci_driver, drv);
	d->removes++;
	return d->remove_ret;
}

int refuse_real_tree(const char *sysfs_dir)
{
	if (!test_pci_real_tree(sysfs_dir))
		return 0;
	fprintf(stderr, "test kit: refusing to scan the machine's PCI devices (%s); "
			"pass --no-pci or use a fake PCI tree\n", sysfs_dir);
	return 1;
}

// The initialiser does the work; nothing reads the variable.
[[maybe_unused]] const bool guard_installed = [] {
	pci_scan_guard = refuse_real_tree;
	return true;
}();

} // namespace

extern "C" {

int test_pci_real_tree(const char *sysfs_dir)
{
	char real[PATH_MAX];
	/* A directory that does not exist cannot be scanned either way. */
	if (sysfs_dir == nullptr || realpath(sysfs_dir, real) == nullptr)
		return 0;
	// Links are resolved by now, and the slash keeps a path such as /sysfake from matching.
	return strcmp(real, "/sys") == 0 || strncmp(real, "/sys/", 5) == 0;
}

struct test_pci_driver *test_pci_driver_create(const char *name, const struct ovx_pci_id *ids,
					       uint32_t drv_flags, int probe_ret)
{
	if (ids == nullptr)
		ids = test_pci_default_ids;
	size_t n = 0;
	// A zero vendor ends the table and is not counted: the default table gives n = 1.
	while (ids[n].vendor_id != 0)
		n++;
	if (n > TEST_PCI_MAX_IDS)
		return nullptr;
	for (int i = 0; i < TEST_PCI_DRIVER_MAX; i++) {
		if (g_used[i])
			continue;
		g_used[i] = true;
		test_pci_driver &d = g_drivers[i];
		// Clears the counts a former user of the slot left.
		d = test_pci_driver{};
		snprintf(d.name, sizeof(d.name), "%s", name);
		memcpy(d.ids, ids, n * sizeof(ovx_pci_id));
		d.probe_ret = probe_ret;
		d.drv.driver.name = d.name;
		d.drv.probe = test_probe;
		d.drv.remove = test_remove;
		d.drv.id_table = d.ids;
		d.drv.drv_flags = drv_flags;
		ovx_pci_register(&d.drv);
		/* Test drivers go before the framework's own drivers (the skeleton
		 * event driver claims the fake tree's default ids too), in creation
		 * order, so a test's device reaches the driver the test made. */
		TAILQ_REMOVE(&ovx_pci_bus.driver_list, &d.drv, next);
		ovx_pci_driver *pos;
		TAILQ_FOREACH(pos, &ovx_pci_bus.driver_list, next) {
			// With test drivers A and B before another driver F, pos stops at F and a new C lands
			// between B and F.
			if (pos->probe != test_probe)
				break;
		}
		if (pos != nullptr)
			TAILQ_INSERT_BEFORE(pos, &d.drv, next);
		else
			TAILQ_INSERT_TAIL(&ovx_pci_bus.driver_list, &d.drv, next);
		return &d;
	}
	return nullptr;
}

void test_pci_driver_destroy(struct test_pci_driver *d)
{
	ovx_pci_unregister(&d->drv);
	// The offset in the pool is the slot number, so d must come from test_pci_driver_create.
	g_used[d - g_drivers] = false;
}

} /* extern "C" */

extern "C" struct ovx_pci_device *test_pci_device_at(const char *addr)
{
	ovx_pci_addr a{};
	// A malformed address and an absent device both give null.
	if (ovx_pci_addr_parse(addr, &a) != 0)
		return nullptr;
	ovx_pci_device *d;
	TAILQ_FOREACH(d, &ovx_pci_bus.device_list, next)
		if (ovx_pci_addr_cmp(&d->addr, &a) == 0)
			return d;
	return nullptr;
}
