/*
 * The fail-safe port: one stable port standing for a preferred sub-device
 * and an optional fallback, which may be unplugged and plugged again while
 * the application keeps using the port.
 *
 * Device string: a comma-separated list of
 *   dev(<device argument>)    a device of any bus, e.g. dev(net_null0,size=64)
 *   exec(<shell command>)     a command whose first output line names the device
 *   mac=<xx:xx:xx:xx:xx:xx>   the port's MAC address, set on every sub-device
 *   hotplug_poll=<ms>         period of the hot-plug pass (process-wide)
 *
 * For operators: exec(...) runs its text through /bin/sh (popen) at probe
 * and again every hot-plug period while that sub-device is missing, with the
 * rights of this process; commas in it become blanks. Its text comes from
 * the device string only, that is from whoever starts the program, and must
 * be trusted like the program's command line. The first line of the
 * command's output is parsed as a device argument and that device probed
 * with its arguments: the output chooses a driver and everything that driver
 * does with them. A fail-safe device named there would run its own
 * exec(...) through the shell, so output that names the fail-safe driver or
 * holds "exec(" anywhere is refused (logged, no device); any other driver
 * and arguments it names are used as given.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "failsafe_private.h"
#include "ovx_bus.h"
#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_dev.h"
#include "ovx_errno.h"
#include "ovx_kvargs.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"

namespace ovx::failsafe {

uint64_t hotplug_poll = FAILSAFE_HOTPLUG_DEFAULT_TIMEOUT_MS;
int mac_from_arg = 0;

const char *const pmd_failsafe_init_parameters[] = {"hotplug_poll", "mac", nullptr};

#define FAILSAFE_DRIVER_NAME "net_failsafe"
#define PMD_FAILSAFE_PARAM_STRING "dev(<ifc>),exec(<shell command>),mac=mac_addr,hotplug_poll=u64"

namespace {

/* ---- device string --------------------------------------------------- */

/* One token of the device string. */
struct token {
	enum { SUB_DEV, SUB_EXEC, KEYVAL } kind;
	std::string text; /* inside the parentheses, or the whole key=value */
};

/*
 * Splits the string into tokens (none kept when `out` is null) and counts
 * the sub-devices; 0, -EINVAL for bad syntax, -ENOSPC for too many
 * sub-devices, with the message logged.
 */
int tokenize(const char *params, std::vector<token> *out, unsigned *nb_subs)
{
	size_t len = strlen(params);
	size_t i = 0;
	unsigned subs = 0;
	while (i < len) {
		if (params[i] == ',' || params[i] == '(') {
			FS_ERR("Invalid parameter");
			return -EINVAL;
		}
		size_t w = i;
		while (w < len && params[w] != '(' && params[w] != ',' && params[w] != '=')
			w++;
		if (w < len && params[w] == '(') {
			/* A sub-device: the text up to the matching parenthesis. */
			size_t depth = 1, e = w + 1;
			for (; e < len && depth > 0; e++) {
				if (params[e] == '(')
					depth++;
				else if (params[e] == ')')
					depth--;
			}
			if (depth != 0) {
				FS_ERR("Dangling parenthesis");
				return -EINVAL;
			}
			/* e is one past the closing parenthesis. */
			std::string word(params + i, w - i);
			bool is_dev = word == "dev", is_exec = word == "exec";
			if (!is_dev && !is_exec) {
				bool prefix = !word.empty() && (strncmp("dev", word.c_str(), word.size()) == 0 ||
								strncmp("exec", word.c_str(), word.size()) == 0);
				int shown = int(prefix ? e - i : w - i);
				FS_ERR("Unrecognized device type: %.*s", shown, params + i);
				return -EINVAL;
			}
			subs++;
			if (subs > FAILSAFE_MAX_ETHPORTS) {
				FS_ERR("Cannot allocate more than %d ports", int(FAILSAFE_MAX_ETHPORTS));
				return -ENOSPC;
			}
			if (out != nullptr)
				out->push_back({is_dev ? token::SUB_DEV : token::SUB_EXEC,
						std::string(params + w + 1, e - 1 - (w + 1))});
			/* The character after the parenthesis is the separator. */
			i = e + 1;
			continue;
		}
		size_t e = i;
		while (e < len && params[e] != ',')
			e++;
		if (out != nullptr)
			out->push_back({token::KEYVAL, std::string(params + i, e - i)});
		i = e + 1;
	}
	if (nb_subs != nullptr)
		*nb_subs = subs;
	return 0;
}

/* Fills the sub-device's argument record from "[bus:]name[,args]". */
int parse_device(failsafe_sub_device *sdev, const char *text)
{
	FS_DEBUG("%s", text);
	ovx_devargs da{};
	int ret = ovx_eal_devargs_parse(text, &da);
	auto free_args = ovx::scope_exit([&] { free(da.args); });
	if (ret != 0) {
		FS_DEBUG("devargs parsing failed with code %d", ret);
		return ret;
	}
	/* The text is shorter than the device string, itself shorter than
	 * the buffer. */
	if (snprintf(sdev->args_text, sizeof(sdev->args_text), "%s", da.args) >= (int)sizeof(sdev->args_text))
		return -ENAMETOOLONG;
	sdev->devargs = da;
	sdev->devargs.args = sdev->args_text;
	sdev->bus = sdev->devargs.bus;
	set_sub_state(sdev, FS_STATE_PARSED);
	return 0;
}

/* Whether a line of command output may be parsed as a device: it must not
 * name this driver (a nested fail-safe device) nor carry a command of its
 * own, wherever in the line. */
bool output_allowed(const char *line)
{
	if (strstr(line, "exec(") != nullptr)
		return false;
	ovx_devargs da{};
	const int ret = ovx_eal_devargs_parse(line, &da);
	free(da.args);
	/* A line no bus knows is refused by the parse that follows. */
	return ret != 0 || strncmp(da.name, FAILSAFE_DRIVER_NAME, strlen(FAILSAFE_DRIVER_NAME)) != 0;
}

/*
 * Runs the sub-device's command (copying it on the first call) and parses
 * the first line it prints. -ENODEV when it printed no device, -EPERM when
 * the line names a fail-safe device or holds a command.
 */
int fs_execute_cmd(failsafe_sub_device *sdev, const char *cmdline)
{
	if (sdev->exec_cmd[0] == '\0') {
		if (cmdline == nullptr)
			return -EINVAL;
		if (cmdline[0] == '\0') {
			FS_ERR("Empty command");
			return -EINVAL;
		}
		if (snprintf(sdev->exec_cmd, sizeof(sdev->exec_cmd), "%s", cmdline) >= (int)sizeof(sdev->exec_cmd)) {
			sdev->exec_cmd[0] = '\0';
			FS_ERR("Command line too long");
			return -ENAMETOOLONG;
		}
		for (char *c = sdev->exec_cmd; *c != '\0'; c++)
			if (*c == ',')
				*c = ' ';
	}
	FS_DEBUG("'%s'", sdev->exec_cmd);
	FILE *fp = popen(sdev->exec_cmd, "r");
	if (fp == nullptr) {
		int err = errno;
		FS_ERR("popen: %s", strerror(err));
		return -err;
	}
	char output[DEVARGS_MAXLEN] = "";
	int ret;
	if (fgets(output, sizeof(output), fp) == nullptr) {
		FS_DEBUG("Could not read command output");
		ret = -ENODEV;
	} else {
		size_t n = strlen(output);
		if (n > 0 && output[n - 1] == '\n')
			output[--n] = '\0';
		if (n == 0) {
			ret = -ENODEV;
		} else if (!output_allowed(output)) {
			FS_ERR("Refusing the output of '%s': '%s' names a fail-safe device or holds a command",
			       sdev->exec_cmd, output);
			ret = -EPERM;
		} else {
			ret = parse_device(sdev, output);
			if (ret != 0)
				FS_ERR("Parsing device '%s' failed", output);
		}
	}
	if (pclose(fp) == -1)
		FS_ERR("pclose: %s", strerror(errno));
	return ret;
}

int fs_parse_sub(failsafe_sub_device *sdev, const token &t)
{
	if (t.kind == token::SUB_DEV)
		return parse_device(sdev, t.text.c_str());
	int ret = fs_execute_cmd(sdev, t.text.c_str());
	if (ret == -ENODEV) {
		FS_DEBUG("Reading device info from command line failed");
		return 0;
	}
	return ret;
}

int fs_get_u64_arg(const char *, const char *value, void *out)
{
	if (value == nullptr || out == nullptr)
		return -EINVAL;
	errno = 0;
	char *end = nullptr;
	unsigned long long v = strtoull(value, &end, 0);
	if (errno != 0)
		return -errno;
	if (end == value)
		return -1;
	*static_cast<uint64_t *>(out) = v;
	return 0;
}

int fs_get_mac_addr_arg(const char *, const char *value, void *out)
{
	auto *ea = static_cast<ovx_ether_addr *>(out);
	if (value == nullptr || ea == nullptr)
		return -EINVAL;
	uint8_t *b = ea->addr_bytes;
	return sscanf(value, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6
		       ? 0
		       : -EINVAL;
}

/* The port's MAC address when no "mac" was given and no sub-device is up. */
void random_mac(ovx_ether_addr *ea)
{
	uint32_t a = uint32_t(lrand48());
	uint32_t b = uint32_t(lrand48());
	uint8_t *p = ea->addr_bytes;
	for (int i = 0; i < 4; i++)
		p[i] = uint8_t(b >> (8 * i));
	p[4] = uint8_t(a);
	p[5] = uint8_t(a >> 8);
	p[0] &= uint8_t(~0x01);
	p[0] |= 0x02;
}

} // namespace

int failsafe_args_count_subdevice(ovx_eth_dev *dev, const char *params)
{
	unsigned n = 0;
	int ret = tokenize(params, nullptr, &n);
	if (ret != 0)
		return ret == -ENOSPC ? -EINVAL : ret;
	PRIV(dev)->subdev_count = uint8_t(n);
	return 0;
}

int failsafe_args_parse(ovx_eth_dev *dev, const char *params)
{
	failsafe_private *priv = PRIV(dev);
	priv->tx_sub = FAILSAFE_MAX_ETHPORTS;
	size_t n = strnlen(params, DEVARGS_MAXLEN);
	if (n >= DEVARGS_MAXLEN) {
		FS_ERR("Parameter string too long (>=%zu)", DEVARGS_MAXLEN);
		return -ENOMEM;
	}
	std::vector<token> toks;
	int ret = tokenize(params, &toks, nullptr);
	if (ret != 0)
		return ret;
	std::string kvargs;
	unsigned sub = 0;
	for (const token &t : toks) {
		if (t.kind == token::KEYVAL) {
			if (!kvargs.empty())
				kvargs += ',';
			kvargs += t.text;
			continue;
		}
		if (sub >= priv->subdev_count)
			return -EINVAL;
		ret = fs_parse_sub(&priv->subs[sub], t);
		if (ret < 0)
			return ret;
		sub++;
	}
	if (!kvargs.empty()) {
		ovx_kvargs *kvlist = ovx_kvargs_parse(kvargs.c_str(), pmd_failsafe_init_parameters);
		if (kvlist == nullptr) {
			FS_ERR("Error parsing parameters, usage:\n" PMD_FAILSAFE_PARAM_STRING);
			return -1;
		}
		auto free_list = ovx::scope_exit([&] { ovx_kvargs_free(kvlist); });
		/* A period given twice is ignored. */
		if (ovx_kvargs_count(kvlist, "hotplug_poll") == 1) {
			uint64_t v = hotplug_poll;
			ret = ovx_kvargs_process(kvlist, "hotplug_poll", fs_get_u64_arg, &v);
			if (ret < 0)
				return ret;
			hotplug_poll = v;
		}
		if (ovx_kvargs_count(kvlist, "mac") > 0) {
			ret = ovx_kvargs_process(kvlist, "mac", fs_get_mac_addr_arg, &priv->mac_table[0]);
			if (ret < 0)
				return ret;
			mac_from_arg = 1;
		}
	}
	priv->state = FS_STATE_PARSED;
	return 0;
}

int failsafe_args_parse_subs(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	for (uint8_t i = 0; i < priv->subdev_count; i++) {
		failsafe_sub_device *sdev = &priv->subs[i];
		if (sub_state(sdev) != FS_STATE_UNDEFINED)
			continue;
		if (sdev->exec_cmd[0] != '\0') {
			(void)fs_execute_cmd(sdev, nullptr);
		} else if (sdev->devargs.name[0] != '\0') {
			char buf[DEVARGS_MAXLEN];
			int n = snprintf(buf, sizeof(buf), "%s%s%s", sdev->devargs.name,
					 sdev->devargs.args != nullptr && sdev->devargs.args[0] != '\0' ? "," : "",
					 sdev->devargs.args != nullptr ? sdev->devargs.args : "");
			if (n > 0 && size_t(n) < sizeof(buf))
				(void)parse_device(sdev, buf);
		}
	}
	return 0;
}

void failsafe_args_free(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	if (priv->subs == nullptr)
		return;
	for (uint8_t i = 0; i < priv->subdev_count; i++) {
		priv->subs[i].exec_cmd[0] = '\0';
		priv->subs[i].devargs.args = nullptr;
	}
}

/* ---- sub-device probing ----------------------------------------------- */

int failsafe_eal_init(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	for (uint8_t i = 0; i < priv->subdev_count; i++) {
		failsafe_sub_device *sdev = &priv->subs[i];
		if (sub_state(sdev) != FS_STATE_PARSED)
			continue;
		const char *bus = sdev->bus != nullptr ? sdev->bus->name : "";
		ovx_errno = 0;
		int ret = ovx_eal_hotplug_add(bus, sdev->devargs.name, sdev->devargs.args);
		if (ret != 0) {
			int e = ovx_errno;
			FS_ERR("sub_device %d probe failed %s%s%s", int(i), e ? " (" : "", e ? strerror(e) : "",
			       e ? ")" : "");
			continue;
		}
		ovx_eth_dev *found = nullptr;
		for (uint16_t pid = ovx_eth_find_next(0); pid < OVX_MAX_ETHPORTS; pid = ovx_eth_find_next(pid + 1)) {
			ovx_eth_dev *e = &ovx_eth_devices[pid];
			if (e->device != nullptr && e->device->name != nullptr &&
			    strcmp(e->device->name, sdev->devargs.name) == 0) {
				found = e;
				break;
			}
		}
		if (found == nullptr) {
			FS_ERR("sub_device %d init went wrong", int(i));
			return -ENODEV;
		}
		sdev->sub_id = i;
		sdev->fs_port = dev;
		sdev->device = found->device;
		__atomic_store_n(&sdev->eth_dev, found, __ATOMIC_SEQ_CST);
		/* Hidden from the application's port iteration. */
		found->state = OVX_ETH_DEV_DEFERRED;
		set_sub_state(sdev, FS_STATE_PROBED);
	}
	if (priv->state < FS_STATE_PROBED)
		priv->state = FS_STATE_PROBED;
	fs_switch_dev(dev, nullptr);
	return 0;
}

/*
 * Unplugs a probed sub-device. Its port is made visible again first: the
 * sub-device's driver finds its own port by name among the attached ones,
 * and a deferred port would never be released (its id lost for good).
 */
int fs_bus_detach(failsafe_sub_device *sdev)
{
	if (sdev->eth_dev != nullptr && sdev->eth_dev->state == OVX_ETH_DEV_DEFERRED)
		sdev->eth_dev->state = OVX_ETH_DEV_ATTACHED;
	const char *bus = sdev->bus != nullptr ? sdev->bus->name : "";
	int ret = ovx_eal_hotplug_remove(bus, sdev->devargs.name);
	if (ret != 0) {
		if (sdev->eth_dev != nullptr && sdev->eth_dev->state == OVX_ETH_DEV_ATTACHED)
			sdev->eth_dev->state = OVX_ETH_DEV_DEFERRED;
		return ret;
	}
	__atomic_store_n(&sdev->eth_dev, nullptr, __ATOMIC_SEQ_CST);
	sdev->device = nullptr;
	return 0;
}

int failsafe_eal_uninit(ovx_eth_dev *dev)
{
	failsafe_private *priv = PRIV(dev);
	for_each_sub(priv, FS_STATE_PROBED, [&](failsafe_sub_device *sdev, uint8_t) {
		failsafe_eth_dev_unregister_callbacks(sdev);
		int ret = fs_bus_detach(sdev);
		if (ret != 0)
			FS_ERR("Failed to remove requested device %s (err: %d)", sdev->devargs.name, ret);
		else
			set_sub_state(sdev, FS_STATE_PARSED);
		return true;
	});
	priv->state = FS_STATE_PARSED;
	return 0;
}

/* ---- transmit sub-device ---------------------------------------------- */

void fs_switch_dev(ovx_eth_dev *dev, failsafe_sub_device *banned)
{
	failsafe_private *priv = PRIV(dev);
	const failsafe_state req = priv->state;
	failsafe_sub_device *txd = TX_SUBDEV(priv);
	failsafe_sub_device *pref = &priv->subs[0];
	/* A sub-device flagged for removal is banned from every choice, not
	 * only from the one its removal event makes. */
	auto out = [&](failsafe_sub_device *s) { return s == banned || sub_remove_pending(s); };
	uint8_t tx = __atomic_load_n(&priv->tx_sub, __ATOMIC_RELAXED);

	if (sub_state(pref) >= req && !out(pref)) {
		if (txd != pref && (txd == nullptr || req == FS_STATE_STARTED || sub_state(txd) < FS_STATE_STARTED)) {
			FS_DEBUG("Switching tx_dev to preferred sub_device");
			tx = 0;
		}
	} else if (txd == nullptr || sub_state(txd) < req || out(txd)) {
		tx = priv->subdev_count;
		for (uint8_t i = 0; i < priv->subdev_count; i++) {
			failsafe_sub_device *s = &priv->subs[i];
			if (!out(s) && sub_state(s) >= req) {
				tx = i;
				break;
			}
		}
		if (tx < priv->subdev_count)
			FS_DEBUG("Switching tx_dev to sub_device %d", int(tx));
		else
			FS_DEBUG("No device ready, deactivating tx_dev");
	} else {
		return;
	}
	__atomic_store_n(&priv->tx_sub, tx, __ATOMIC_SEQ_CST);
	set_burst_fn(dev, false);
}

namespace {

/* ---- probe and remove ------------------------------------------------ */

int fs_eth_dev_create(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	const char *params = ovx_vdev_device_args(vdev);
	FS_INFO("Creating fail-safe device on NUMA socket %u", ovx_socket_id());
	if (vdev->device.devargs != nullptr && params[0] == '\0') {
		FS_ERR("This PMD requires sub-devices, none provided");
		return -1;
	}
	int numa = vdev->device.numa_node;
	ovx_eth_dev *dev = ovx_eth_dev_allocate(name);
	failsafe_private *priv = nullptr;
	if (dev != nullptr)
		priv = static_cast<failsafe_private *>(
			ovx_zmalloc_socket(name, sizeof(failsafe_private), OVX_CACHE_LINE_SIZE, numa));
	if (priv == nullptr) {
		FS_ERR("Unable to allocate ovx_eth_dev");
		if (dev != nullptr)
			ovx_eth_dev_release_port(dev);
		return -1;
	}
	pthread_mutexattr_t ma;
	pthread_mutexattr_init(&ma);
	pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE);
	pthread_mutex_init(&priv->lock, &ma);
	pthread_mutexattr_destroy(&ma);

	bool alarm_armed = false;
	auto undo = ovx::scope_exit([&] {
		if (alarm_armed)
			(void)failsafe_hotplug_alarm_cancel(dev);
		failsafe_eal_uninit(dev);
		failsafe_args_free(dev);
		ovx_free(priv->subs);
		pthread_mutex_destroy(&priv->lock);
		ovx_free(priv);
		ovx_eth_dev_release_port(dev);
	});

	ovx_eth_dev_data *data = dev->data;
	data->dev_private = priv;
	priv->port = dev;
	dev->dev_ops = &failsafe_ops;
	dev->rx_burst = failsafe_rx_burst;
	dev->tx_burst = failsafe_tx_burst;
	data->kdrv = OVX_KDRV_NONE;
	data->numa_node = numa;
	dev->device = &vdev->device;
	dev->intr_handle = nullptr;
	data->mac_addrs = priv->mac_table;
	priv->mac_count = 1;
	TAILQ_INIT(&priv->flows);
	ovx_eth_link link = ovx::ethdev::software_link(OVX_ETH_SPEED_NUM_10G);
	link.link_autoneg = OVX_ETH_LINK_AUTONEG;
	link.link_status = OVX_ETH_LINK_UP;
	ovx_eth_link_store(dev, &link);

	if (failsafe_args_count_subdevice(dev, params) != 0 || priv->subdev_count == 0 ||
	    (priv->subs = static_cast<failsafe_sub_device *>(ovx_zmalloc(
		     nullptr, sizeof(failsafe_sub_device) * priv->subdev_count, OVX_CACHE_LINE_SIZE))) == nullptr) {
		FS_ERR("Could not allocate sub_devices");
		return -1;
	}
	if (failsafe_args_parse(dev, params) != 0)
		return -1;
	int ret = failsafe_eal_init(dev);
	if (ret != 0)
		return ret;
	if (failsafe_hotplug_alarm_install(dev) != 0) {
		FS_ERR("Could not set up plug-in event detection");
		return -1;
	}
	alarm_armed = true;

	if (mac_from_arg) {
		bool ok = true;
		for_each_sub(priv, FS_STATE_PROBED, [&](failsafe_sub_device *sdev, uint8_t) {
			if (ovx_eth_dev_default_mac_addr_set(PORT_ID(sdev), &priv->mac_table[0]) != 0) {
				FS_ERR("Failed to set default MAC address");
				ok = false;
			}
			return ok;
		});
		if (!ok)
			return -1;
	} else {
		bool found = false;
		for_each_sub(priv, FS_STATE_PROBED, [&](failsafe_sub_device *sdev, uint8_t) {
			if (sdev->eth_dev->data->mac_addrs != nullptr)
				priv->mac_table[0] = sdev->eth_dev->data->mac_addrs[0];
			found = true;
			return false;
		});
		if (!found)
			random_mac(&priv->mac_table[0]);
	}
	const uint8_t *m = priv->mac_table[0].addr_bytes;
	FS_INFO("MAC address is %02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
	data->dev_flags |= OVX_ETH_DEV_INTR_LSC;
	undo.release();
	return 0;
}

} // namespace

int ovx_pmd_failsafe_probe(ovx_vdev_device *vdev)
{
	if (vdev == nullptr)
		return -EINVAL;
	FS_INFO("Initializing Fail-safe PMD for %s", ovx_vdev_device_name(vdev));
	return fs_eth_dev_create(vdev);
}

int ovx_pmd_failsafe_remove(ovx_vdev_device *vdev)
{
	if (vdev == nullptr)
		return -EINVAL;
	const char *name = ovx_vdev_device_name(vdev);
	FS_INFO("Uninitializing Fail-safe PMD for %s", name);
	ovx_eth_dev *dev = ovx_eth_dev_allocated(name);
	if (dev == nullptr)
		return -ENODEV;
	failsafe_private *priv = PRIV(dev);
	int ret;
	{
		fs_lock g(priv);
		__atomic_store_n(&priv->hotplug_stopped, 1, __ATOMIC_SEQ_CST);
		(void)failsafe_hotplug_alarm_cancel(dev);
		/* A port removed without close still holds queues and rules. */
		ovx_eth_dev_data *data = dev->data;
		for (unsigned q = 0; data->rx_queues != nullptr && q < data->nb_rx_queues; q++)
			fs_rx_queue_release(data->rx_queues[q]);
		for (unsigned q = 0; data->tx_queues != nullptr && q < data->nb_tx_queues; q++)
			fs_tx_queue_release(data->tx_queues[q]);
		ovx_free(data->rx_queues);
		ovx_free(data->tx_queues);
		data->rx_queues = data->tx_queues = nullptr;
		data->nb_rx_queues = data->nb_tx_queues = 0;
		while (failsafe_flow *f = TAILQ_FIRST(&priv->flows)) {
			TAILQ_REMOVE(&priv->flows, f, next);
			ovx_free(f);
		}
		ret = failsafe_eal_uninit(dev);
		if (ret != 0)
			FS_ERR("Error while uninitializing sub-EAL");
		failsafe_args_free(dev);
		ovx_free(priv->subs);
		priv->subs = nullptr;
	}
	pthread_mutex_destroy(&priv->lock);
	ovx_free(priv);
	ovx_eth_dev_release_port(dev);
	return ret;
}

} // namespace ovx::failsafe

namespace {

ovx_vdev_driver failsafe_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = nullptr},
	.probe = ovx::failsafe::ovx_pmd_failsafe_probe,
	.remove = ovx::failsafe::ovx_pmd_failsafe_remove,
};

} // namespace

OVX_PMD_REGISTER_VDEV(net_failsafe, failsafe_drv)
OVX_PMD_INFO_PARAMS(net_failsafe, PMD_FAILSAFE_PARAM_STRING);
