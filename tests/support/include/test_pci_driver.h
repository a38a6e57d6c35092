/*
 * Configurable PCI drivers for tests of the PCI bus.
 *
 *   test_pci_driver *d = test_pci_driver_create("net_test_pci", ids,
 *           OVX_PCI_DRV_NEED_MAPPING, 0);     // probe answers 0
 *   ... ovx_eal_init() with a fake PCI tree ...
 *   EXPECT_EQ(d->probes, 1u); EXPECT_NE(d->bar0, nullptr);
 *
 * A driver is registered on the "pci" bus when created (before the runtime
 * starts, or before a hot plug) and unregistered by test_pci_driver_destroy.
 * Probe records the device, its BAR0 address and ids, and answers the
 * configured result; remove answers remove_ret.
 */
#ifndef TEST_PCI_DRIVER_H
#define TEST_PCI_DRIVER_H

#include "ovx_common.h"
#include "ovx_bus_pci.h"

OVX_EXTERN_C_BEGIN

#define TEST_PCI_DRIVER_MAX 4
#define TEST_PCI_MAX_IDS 8

struct test_pci_driver {
	struct ovx_pci_driver drv;
	char name[32];
	struct ovx_pci_id ids[TEST_PCI_MAX_IDS + 1];
	int probe_ret;
	int remove_ret;
	unsigned probes, removes;
	struct ovx_pci_device *last_dev; /* device of the last probe */
	void *bar0;                      /* its BAR0 address at probe time */
};

/* The ids matched by default: 177d:0001, any subsystem, any class. */
extern const struct ovx_pci_id test_pci_default_ids[];

/*
 * Creates and registers a driver; `ids` (ending with vendor 0, at most
 * TEST_PCI_MAX_IDS) null means the default ids. Null when all are in use.
 */
struct test_pci_driver *test_pci_driver_create(const char *name, const struct ovx_pci_id *ids,
					       uint32_t drv_flags, int probe_ret);
void test_pci_driver_destroy(struct test_pci_driver *d);

/*
 * 1 when `sysfs_dir` is the machine's own PCI tree (anything under /sys),
 * which no test may scan. The test kit installs this as the PCI bus's scan
 * guard, so a test program that starts the runtime with PCI enabled and no
 * fake tree fails its scan instead of probing real devices.
 */
int test_pci_real_tree(const char *sysfs_dir);

/* The scanned device at that address ("0000:05:00.0"), or null. */
struct ovx_pci_device *test_pci_device_at(const char *addr);

OVX_EXTERN_C_END

#endif /* TEST_PCI_DRIVER_H */
