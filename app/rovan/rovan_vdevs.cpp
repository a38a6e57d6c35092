/*
 * Devices named by --vdev that did not come up. The runtime only logs a
 * failed probe and goes on, which is right for a program that can do
 * without the device; rovan cannot: its ports are numbered in the order
 * they came up, so a missing one would shift every later port onto the
 * routes and the (port, queue, lcore) tuples meant for another. It stops
 * before any port is configured, naming each device and what its driver
 * said about it.
 *
 * What the driver said is taken from the log's syslog copy while the
 * runtime starts: each driver's error lines come before the bus's own
 * "failed to initialize <name> device" line, which closes them.
 */
#include <stdio.h>
#include <string.h>
#include <syslog.h>

#include <mutex>
#include <string>
#include <vector>

#include "ovx_bus_vdev.h"
#include "ovx_debug.h"
#include "ovx_devargs.h"
#include "ovx_log.h"
#include "rovan.h"

namespace {

struct probe_failure {
	std::string bus_line; /* the bus's line, which names the device */
	std::string reason;   /* the error lines logged before it */
};

/* Written by whichever thread logs during start-up (the interrupt thread
 * and the workers exist by the time the buses are probed). */
std::mutex notes_lock;
std::string pending_reason;
std::vector<probe_failure> failures;
int vdev_logtype = -1;

/* One message on one line, without its line ends. */
std::string one_line(const char *text)
{
	std::string s(text);
	while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
		s.pop_back();
	for (char &c : s)
		if (c == '\n')
			c = ' ';
	return s;
}

void sink_open(const char *identity, int option, int facility)
{
	openlog(identity, option, facility);
}

void sink_write(int priority, const char *text)
{
	syslog(priority, "%s", text);
	if (priority > LOG_ERR)
		return;
	std::lock_guard<std::mutex> g(notes_lock);
	if (ovx_log_cur_msg_logtype() == vdev_logtype) {
		failures.push_back({one_line(text), pending_reason});
		pending_reason.clear();
		return;
	}
	/* The runtime's own lines ("EAL: Bus (pci) probe failed.") close
	 * what another bus's drivers said, and say nothing of a device. */
	if (ovx_log_cur_msg_logtype() == OVX_LOGTYPE_EAL) {
		pending_reason.clear();
		return;
	}
	if (!pending_reason.empty())
		pending_reason += "; ";
	pending_reason += one_line(text);
}

constexpr ovx_log_syslog_sink watching_sink = {sink_open, sink_write};

bool names_device(const std::string &line, const char *name)
{
	const std::string word = std::string(" ") + name + " ";
	return line.find(word) != std::string::npos;
}

const char *reason_of(const char *name)
{
	for (const probe_failure &f : failures)
		if (names_device(f.bus_line, name) && !f.reason.empty())
			return f.reason.c_str();
	return nullptr;
}

bool came_up(const ovx_devargs *da)
{
	const ovx_vdev_device *dev;
	TAILQ_FOREACH(dev, &vdev_device_list, next) {
		if (strcmp(dev->device.name, da->name) == 0)
			return dev->device.driver != nullptr;
	}
	return false;
}

} // namespace

void rovan_watch_device_probes(void)
{
	vdev_logtype = ovx_log_register("bus.vdev");
	ovx_log_set_syslog_sink(&watching_sink);
}

void rovan_check_named_devices(void)
{
	ovx_log_set_syslog_sink(nullptr);
	std::lock_guard<std::mutex> g(notes_lock);
	unsigned missing = 0;
	const ovx_devargs *da;
	TAILQ_FOREACH(da, &devargs_list, next) {
		if (da->bus != &ovx_vdev_bus || came_up(da))
			continue;
		missing++;
		const char *reason = reason_of(da->name);
		if (reason != nullptr) {
			printf("ROVAN: --vdev %s did not become a device: %s\n", da->name, reason);
			continue;
		}
		ovx_vdev_driver *drv = nullptr;
		(void)ovx_vdev_bus.parse(da->name, &drv);
		printf("ROVAN: --vdev %s did not become a device: the probe of driver %s failed\n", da->name,
		       drv != nullptr ? drv->driver.name : "(none)");
	}
	failures.clear();
	pending_reason.clear();
	if (missing != 0)
		ovx_exit(1, "%u --vdev device(s) did not come up\n", missing);
}
