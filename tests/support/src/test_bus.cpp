/* A configurable bus and driver for the bus, device-argument and hot-plug tests. */
#include "test_bus.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>

extern "C" {
// Every bus binds this one driver. A device counts as bound when its driver pointer is not null,
// so only the address matters here.
const struct ovx_driver test_bus_driver = {{nullptr, nullptr}, "test_bus_driver", nullptr};
struct test_bus_config test_bus_plugin_config = {0, 0, 0, 0, TEST_BUS_NO_IOVA_SLOT, 0};
}

namespace {

// The records sit in a static array because registered buses are referred to by address and
// slots<N> reaches its bus by index.
test_bus g_buses[TEST_BUS_MAX];
bool g_used[TEST_BUS_MAX];
std::string g_probe_log;

// In whitelist mode a device needs a whitelisted record, so one without devargs is refused. In any
// other mode only a blacklisted record refuses it.
bool probe_allowed(const test_bus &tb, const ovx_device &dev)
{
	if (tb.bus.conf.scan_mode == OVX_BUS_SCAN_WHITELIST)
		return dev.devargs != nullptr && dev.devargs->policy == OVX_DEV_WHITELISTED;
	return dev.devargs == nullptr || dev.devargs->policy != OVX_DEV_BLACKLISTED;
}

// The listed flag keeps a rescan from inserting the same node twice, which would corrupt the
// queue, and from clearing the driver of a bound device.
void list_device(test_bus &tb, test_device &td)
{
	if (td.listed)
		return;
	td.dev.name = td.name;
	td.dev.numa_node = -1;
	td.dev.driver = nullptr;
	TAILQ_INSERT_TAIL(&tb.device_list, &td.dev, next);
	td.listed = 1;
}

test_device *free_slot(test_bus &tb)
{
	for (test_device &td : tb.devices)
		if (!td.present)
			return &td;
	return nullptr;
}

// Present devices are listed first because test_bus_find walks the list. Records are matched
// afterwards, and a virtual one without a device takes a free slot; when no slot is left, the
// record is passed over.
int scan(test_bus &tb)
{
	tb.scans++;
	for (test_device &td : tb.devices) {
		td.dev.devargs = nullptr; /* records may have been removed since the last scan */
		if (td.present)
			list_device(tb, td);
	}
	ovx_devargs *da;
	TAILQ_FOREACH(da, &devargs_list, next) {
		if (da->bus != &tb.bus)
			continue;
		test_device *td = test_bus_find(&tb, da->name);
		if (td == nullptr && da->type == OVX_DEVTYPE_VIRTUAL && (td = free_slot(tb))) {
			snprintf(td->name, sizeof(td->name), "%s", da->name);
			td->present = 1;
			td->virt = 1;
			list_device(tb, *td);
		}
		if (td != nullptr)
			td->dev.devargs = da;
	}
	return tb.cfg.scan_ret;
}

int probe(test_bus &tb)
{
	tb.probes++;
	// The log is shared by all buses and keeps call order: probing "a", then "b", gives "a b".
	g_probe_log += (g_probe_log.empty() ? "" : " ") + std::string(tb.name);
	ovx_device *dev;
	TAILQ_FOREACH(dev, &tb.device_list, next) {
		if (dev->driver == nullptr && probe_allowed(tb, *dev))
			dev->driver = &test_bus_driver;
	}
	return tb.cfg.probe_ret;
}

// The search begins after start, so passing the last match back continues the walk; null begins at
// the head.
ovx_device *find_device(test_bus &tb, const ovx_device *start, ovx_dev_cmp_t cmp,
			const void *data)
{
	ovx_device *dev = start ? TAILQ_NEXT(start, next) : TAILQ_FIRST(&tb.device_list);
	for (; dev != nullptr; dev = TAILQ_NEXT(dev, next))
		if (cmp(dev, data) == 0)
			return dev;
	return nullptr;
}

int plug(test_bus &tb, ovx_device *dev)
{
	tb.plugs++;
	if (tb.cfg.plug_ret != 0)
		return tb.cfg.plug_ret;
	dev->driver = &test_bus_driver;
	return 0;
}

// The device leaves the list even when unplug_ret reports an error. A virtual device also gives up
// its slot, while one from test_bus_add_device stays present and is listed again by the next scan.
int unplug(test_bus &tb, ovx_device *dev)
{
	tb.unplugs++;
	test_device *td = container_of(dev, test_device, dev);
	dev->driver = nullptr;
	dev->devargs = nullptr;
	TAILQ_REMOVE(&tb.device_list, dev, next);
	td->listed = 0;
	if (td->virt)
		td->present = td->virt = 0;
	return tb.cfg.unplug_ret;
}

// Returns 0 for a name that begins with the prefix and 1 otherwise. A non-null addr must have room
// for OVX_DEV_NAME_MAX_LEN bytes and receives the whole name, prefix included.
int parse(test_bus &tb, const char *name, void *addr)
{
	size_t n = strlen(tb.prefix);
	if (strncmp(name, tb.prefix, n) != 0)
		return 1;
	if (addr != nullptr)
		snprintf(static_cast<char *>(addr), OVX_DEV_NAME_MAX_LEN, "%s", name);
	return 0;
}

/* Bus slots take no context, so each of the fixed bus records gets its own set. */
template <int N> struct slots {
	static int scan() { return ::scan(g_buses[N]); }
	static int probe() { return ::probe(g_buses[N]); }
	static ovx_device *find(const ovx_device *s, ovx_dev_cmp_t c, const void *d)
	{
		return find_device(g_buses[N], s, c, d);
	}
	static int plug(ovx_device *d) { return ::plug(g_buses[N], d); }
	static int unplug(ovx_device *d) { return ::unplug(g_buses[N], d); }
	static int parse(const char *n, void *a) { return ::parse(g_buses[N], n, a); }
	static ovx_iova_mode iova() { return ovx_iova_mode(g_buses[N].cfg.iova); }
	static void fill(ovx_bus &b, const test_bus_config &cfg)
	{
		b.scan = scan;
		b.probe = probe;
		b.find_device = find;
		// These choices are fixed at creation, whereas the configured return codes are read on
		// every call.
		b.plug = cfg.no_hotplug ? nullptr : plug;
		b.unplug = cfg.no_hotplug ? nullptr : unplug;
		b.parse = parse;
		b.get_iommu_class = cfg.iova == TEST_BUS_NO_IOVA_SLOT ? nullptr : iova;
	}
};

// Turns the run-time index into a template argument: with i = 1 only slots<1>::fill runs.
template <int... N> void fill_slots(int i, ovx_bus &b, const test_bus_config &cfg,
				    std::integer_sequence<int, N...>)
{
	((i == N ? slots<N>::fill(b, cfg) : void()), ...);
}

} // namespace

extern "C" {

struct test_bus *test_bus_create(const char *name, const char *prefix,
				 const struct test_bus_config *cfg)
{
	for (int i = 0; i < TEST_BUS_MAX; i++) {
		if (g_used[i])
			continue;
		g_used[i] = true;
		test_bus &tb = g_buses[i];
		tb = test_bus{};
		snprintf(tb.name, sizeof(tb.name), "%s", name);
		snprintf(tb.prefix, sizeof(tb.prefix), "%s", prefix);
		if (cfg != nullptr)
			tb.cfg = *cfg;
		else
			tb.cfg.iova = TEST_BUS_NO_IOVA_SLOT;
		// Must follow the reset above, since an empty queue head points into itself.
		TAILQ_INIT(&tb.device_list);
		tb.bus.name = tb.name;
		fill_slots(i, tb.bus, tb.cfg, std::make_integer_sequence<int, TEST_BUS_MAX>{});
		ovx_bus_register(&tb.bus);
		return &tb;
	}
	return nullptr;
}

void test_bus_destroy(struct test_bus *tb)
{
	// The bus is unregistered before its slot is released, because test_bus_create wipes a slot it
	// reuses.
	ovx_bus_unregister(&tb->bus);
	g_used[tb - g_buses] = false;
}

struct test_bus *test_bus_of(const struct ovx_bus *bus)
{
	for (int i = 0; i < TEST_BUS_MAX; i++)
		if (g_used[i] && &g_buses[i].bus == bus)
			return &g_buses[i];
	return nullptr;
}

// The device is only marked present; test_bus_find cannot see it until the next scan.
int test_bus_add_device(struct test_bus *tb, const char *name)
{
	test_device *td = free_slot(*tb);
	if (td == nullptr)
		return -1;
	snprintf(td->name, sizeof(td->name), "%s", name);
	td->present = 1;
	return 0;
}

struct test_device *test_bus_find(struct test_bus *tb, const char *name)
{
	ovx_device *dev = find_device(*tb, nullptr, cmp_dev_name, name);
	return dev ? container_of(dev, test_device, dev) : nullptr;
}

const char *test_bus_probe_log(void)
{
	return g_probe_log.c_str();
}

void test_bus_probe_log_reset(void)
{
	g_probe_log.clear();
}

} // extern "C"
