/* The options every platform shares: their table, their parsers, the
 * completion and checks after parsing, the usage text, and the queue of
 * device options that start-up turns into device arguments. */
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/queue.h>
#include <syslog.h>

#include <string_view>

#include <ovx_devargs.h>
#include <ovx_eal.h>
#include <ovx_lcore.h>
#include <ovx_log.h>
#include <ovx_version.h>

#include "eal_filesystem.h"
#include "eal_internal_cfg.h"
#include "eal_options.h"
#include "eal_private.h"

extern "C" {

const char eal_short_options[] = "b:c:s:d:hl:S:m:n:r:vw:";

const struct option eal_long_options[] = {
	{"base-virtaddr", 1, nullptr, OPT_BASE_VIRTADDR_NUM},
	{"create-uio-dev", 0, nullptr, OPT_CREATE_UIO_DEV_NUM},
	{"file-prefix", 1, nullptr, OPT_FILE_PREFIX_NUM},
	{"help", 0, nullptr, OPT_HELP_NUM},
	{"huge-dir", 1, nullptr, OPT_HUGE_DIR_NUM},
	{"huge-unlink", 0, nullptr, OPT_HUGE_UNLINK_NUM},
	{"lcores", 1, nullptr, OPT_LCORES_NUM},
	{"log-level", 1, nullptr, OPT_LOG_LEVEL_NUM},
	{"master-lcore", 1, nullptr, OPT_MASTER_LCORE_NUM},
	{"mbuf-pool-ops-name", 1, nullptr, OPT_MBUF_POOL_OPS_NAME_NUM},
	{"no-hpet", 0, nullptr, OPT_NO_HPET_NUM},
	{"no-huge", 0, nullptr, OPT_NO_HUGE_NUM},
	{"no-pci", 0, nullptr, OPT_NO_PCI_NUM},
	{"no-shconf", 0, nullptr, OPT_NO_SHCONF_NUM},
	{"pci-blacklist", 1, nullptr, OPT_PCI_BLACKLIST_NUM},
	{"pci-whitelist", 1, nullptr, OPT_PCI_WHITELIST_NUM},
	{"proc-type", 1, nullptr, OPT_PROC_TYPE_NUM},
	{"socket-mem", 1, nullptr, OPT_SOCKET_MEM_NUM},
	{"syslog", 1, nullptr, OPT_SYSLOG_NUM},
	{"vdev", 1, nullptr, OPT_VDEV_NUM},
	{"vfio-intr", 1, nullptr, OPT_VFIO_INTR_NUM},
	{"vmware-tsc-map", 0, nullptr, OPT_VMWARE_TSC_MAP_NUM},
	{nullptr, 0, nullptr, 0},
};

ovx_usage_hook_t ovx_application_usage_hook = nullptr;

} /* extern "C" */

namespace {

/* A device option waiting to become a device argument. */
struct device_option {
	TAILQ_ENTRY(device_option) next;
	enum ovx_devtype type;
	char arg[]; /* copied text */
};
TAILQ_HEAD(device_option_list, device_option);

device_option_list devopt_list = TAILQ_HEAD_INITIALIZER(devopt_list);

/* Heap copies made for "--file-prefix" and "--huge-dir", freed when
 * replaced so that a retried start-up leaks nothing. */
char *owned_prefix;
char *owned_hugedir;

/* Parse state of one ovx_eal_init() call. */
int core_parsed;
int master_lcore_parsed;
int mem_parsed;
int whitelist_used;
int blacklist_used;

constexpr uint64_t MB = 1024 * 1024;

struct facility_name {
	const char *name;
	int value;
};
constexpr facility_name facility_names[] = {
	{"auth", LOG_AUTH},     {"cron", LOG_CRON},     {"daemon", LOG_DAEMON},
	{"ftp", LOG_FTP},       {"kern", LOG_KERN},     {"lpr", LOG_LPR},
	{"mail", LOG_MAIL},     {"news", LOG_NEWS},     {"syslog", LOG_SYSLOG},
	{"user", LOG_USER},     {"uucp", LOG_UUCP},     {"local0", LOG_LOCAL0},
	{"local1", LOG_LOCAL1}, {"local2", LOG_LOCAL2}, {"local3", LOG_LOCAL3},
	{"local4", LOG_LOCAL4}, {"local5", LOG_LOCAL5}, {"local6", LOG_LOCAL6},
	{"local7", LOG_LOCAL7},
};

int add_device_option(enum ovx_devtype type, const char *arg)
{
	size_t len = strlen(arg) + 1;
	auto *opt = static_cast<device_option *>(calloc(1, sizeof(device_option) + len));
	if (opt == nullptr) {
		OVX_LOG(ERR, EAL, "Unable to allocate device option\n");
		return -ENOMEM;
	}
	if (snprintf(opt->arg, len, "%s", arg) < 0) {
		OVX_LOG(ERR, EAL, "Unable to copy device option\n");
		free(opt);
		return -EINVAL;
	}
	opt->type = type;
	TAILQ_INSERT_TAIL(&devopt_list, opt, next);
	return 0;
}

/* Device arguments a failed start-up left behind after the bus scan had
 * seen them: a run of retained_count records from retained_first. */
struct ovx_devargs *retained_first;
unsigned retained_count;

/* True when a retained record names the option's device already. */
bool already_added(const device_option *opt)
{
	if (retained_first == nullptr)
		return false;
	struct ovx_devargs probe;
	memset(&probe, 0, sizeof(probe));
	if (ovx_eal_devargs_parse(opt->arg, &probe) != 0)
		return false;
	struct ovx_devargs *da = retained_first;
	for (unsigned i = 0; i < retained_count && da != nullptr; i++, da = TAILQ_NEXT(da, next)) {
		if (da->type != opt->type || da->bus != probe.bus || strcmp(da->name, probe.name) != 0)
			continue;
		/* No driver has read the arguments yet: the latest ones win. */
		if (strcmp(da->args, probe.args) != 0) {
			free(da->args);
			da->args = probe.args;
			probe.args = nullptr;
		}
		free(probe.args);
		return true;
	}
	free(probe.args);
	return false;
}

int hex_digit(char c)
{
	if (isdigit(static_cast<unsigned char>(c)))
		return c - '0';
	c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

/* Strips blanks around a mask and an optional 0x. Empty on bad text. */
std::string_view mask_digits(const char *text)
{
	std::string_view s(text);
	while (!s.empty() && isblank(static_cast<unsigned char>(s.front())))
		s.remove_prefix(1);
	if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		s.remove_prefix(2);
	while (!s.empty() && isblank(static_cast<unsigned char>(s.back())))
		s.remove_suffix(1);
	return s;
}

/* Calls fn(lcore) for every set bit of a hexadecimal mask, lowest first.
 * -1 for a bad digit, a set bit at or beyond OVX_MAX_LCORE or fn < 0;
 * *covered receives the number of lcores the digits cover. */
template <typename Fn> int for_each_mask_bit(const char *text, unsigned *covered, Fn fn)
{
	std::string_view s = mask_digits(text);
	if (s.empty())
		return -1;
	unsigned idx = 0;
	for (size_t i = s.size(); i-- > 0;) {
		int val = hex_digit(s[i]);
		if (val < 0)
			return -1;
		for (int b = 0; b < 4; b++, idx++) {
			if (!(val & (1 << b)))
				continue;
			if (idx >= OVX_MAX_LCORE)
				return -1;
			if (fn(idx) < 0)
				return -1;
		}
	}
	*covered = idx;
	return 0;
}

void reset_lcore_cpuset(unsigned idx)
{
	CPU_ZERO(&lcore_config[idx].cpuset);
	if (lcore_config[idx].detected)
		CPU_SET(idx, &lcore_config[idx].cpuset);
}

/* Rebuilds the roles from scratch: every lcore off until enabled. */
void lcores_all_off(ovx_runtime_config *cfg)
{
	for (unsigned i = 0; i < OVX_MAX_LCORE; i++) {
		cfg->lcore_role[i] = OVX_LCORE_ROLE_OFF;
		lcore_config[i].core_index = -1;
		reset_lcore_cpuset(i);
	}
}

int parse_coremask(const char *coremask)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	unsigned count = 0, covered = 0;

	lcores_all_off(cfg);
	int ret = for_each_mask_bit(coremask, &covered, [&](unsigned idx) {
		if (!lcore_config[idx].detected) {
			OVX_LOG(ERR, EAL, "lcore %u unavailable\n", idx);
			return -1;
		}
		cfg->lcore_role[idx] = OVX_LCORE_ROLE_NORMAL;
		lcore_config[idx].core_index = static_cast<int>(count++);
		return 0;
	});
	if (ret < 0 || count == 0)
		return -1;
	cfg->lcore_count = count;
	return 0;
}

void skip_blanks(const char *&p)
{
	while (isblank(static_cast<unsigned char>(*p)))
		p++;
}

/* A decimal id below OVX_MAX_LCORE; advances p. */
int parse_lcore_id(const char *&p, unsigned *out)
{
	if (!isdigit(static_cast<unsigned char>(*p)))
		return -1;
	char *end;
	errno = 0;
	unsigned long v = strtoul(p, &end, 10);
	if (errno != 0 || v >= OVX_MAX_LCORE)
		return -1;
	*out = static_cast<unsigned>(v);
	p = end;
	return 0;
}

/* "a,b-c,..." with blanks around numbers; fn(lcore) for every listed id
 * in order. A range whose end is below its start names nothing. */
template <typename Fn> int for_each_listed_lcore(const char *list, Fn fn)
{
	const char *p = list;
	for (;;) {
		unsigned lo, hi;
		skip_blanks(p);
		if (parse_lcore_id(p, &lo) < 0)
			return -1;
		skip_blanks(p);
		hi = lo;
		if (*p == '-') {
			p++;
			skip_blanks(p);
			if (parse_lcore_id(p, &hi) < 0)
				return -1;
			skip_blanks(p);
		}
		for (unsigned idx = lo; idx <= hi; idx++)
			if (fn(idx) < 0)
				return -1;
		if (*p == '\0')
			return 0;
		if (*p != ',')
			return -1;
		p++;
	}
}

int parse_corelist(const char *corelist)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	unsigned count = 0;

	lcores_all_off(cfg);
	int ret = for_each_listed_lcore(corelist, [&](unsigned idx) {
		if (cfg->lcore_role[idx] == OVX_LCORE_ROLE_NORMAL)
			return 0;
		/* An enabled lcore without a CPU would have its worker fail
		 * to pin itself: refuse it here, as the mask does. */
		if (!lcore_config[idx].detected) {
			OVX_LOG(ERR, EAL, "lcore %u unavailable\n", idx);
			return -1;
		}
		cfg->lcore_role[idx] = OVX_LCORE_ROLE_NORMAL;
		lcore_config[idx].core_index = static_cast<int>(count++);
		return 0;
	});
	if (ret < 0 || count == 0)
		return -1;
	cfg->lcore_count = count;
	return 0;
}

int parse_service_coremask(const char *coremask)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	unsigned count = 0, covered = 0;

	int ret = for_each_mask_bit(coremask, &covered, [&](unsigned idx) {
		if (master_lcore_parsed && cfg->master_lcore == idx) {
			OVX_LOG(ERR, EAL,
				"Error: lcore %u is master lcore, cannot use as service core\n",
				idx);
			return -1;
		}
		if (!lcore_config[idx].detected) {
			OVX_LOG(ERR, EAL, "lcore %u unavailable\n", idx);
			return -1;
		}
		lcore_config[idx].core_role = OVX_LCORE_ROLE_SERVICE;
		count++;
		return 0;
	});
	if (ret < 0)
		return -1;
	for (unsigned idx = covered; idx < OVX_MAX_LCORE; idx++)
		lcore_config[idx].core_index = -1;
	if (count == 0)
		return -1;
	cfg->service_lcore_count = count;
	return 0;
}

int parse_service_corelist(const char *corelist)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	unsigned count = 0;

	int ret = for_each_listed_lcore(corelist, [&](unsigned idx) {
		if (master_lcore_parsed && cfg->master_lcore == idx) {
			OVX_LOG(ERR, EAL,
				"Error: lcore %u is master lcore, cannot use as service core\n",
				idx);
			return -1;
		}
		lcore_config[idx].core_role = OVX_LCORE_ROLE_SERVICE;
		count++;
		return 0;
	});
	if (ret < 0 || count == 0)
		return -1;
	return 0;
}

int parse_master_lcore(const char *arg)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	char *end = nullptr;

	errno = 0;
	unsigned long v = strtoul(arg, &end, 0);
	if (errno != 0 || end == arg || *end != '\0' || v >= OVX_MAX_LCORE ||
	    arg[0] == '-')
		return -1;
	cfg->master_lcore = static_cast<uint32_t>(v);
	master_lcore_parsed = 1;
	if (lcore_config[v].core_role == OVX_LCORE_ROLE_SERVICE) {
		OVX_LOG(ERR, EAL, "Error: Master lcore is used as a service core.\n");
		return -1;
	}
	return 0;
}

/* Turns a 16-flag set into a CPU set, refusing CPUs that do not exist. */
int set_to_cpuset(ovx_cpuset_t *cpuset, const uint16_t *set)
{
	CPU_ZERO(cpuset);
	for (unsigned idx = 0; idx < OVX_MAX_LCORE; idx++) {
		if (!set[idx])
			continue;
		if (!lcore_config[idx].detected) {
			OVX_LOG(ERR, EAL, "core %u unavailable\n", idx);
			return -1;
		}
		CPU_SET(idx, cpuset);
	}
	return 0;
}

int parse_lcores(const char *lcores)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	uint16_t set[OVX_MAX_LCORE];
	ovx_cpuset_t cpuset;
	unsigned count = 0;

	skip_blanks(lcores);
	for (unsigned i = 0; i < OVX_MAX_LCORE; i++) {
		cfg->lcore_role[i] = OVX_LCORE_ROLE_OFF;
		lcore_config[i].core_index = -1;
		CPU_ZERO(&lcore_config[i].cpuset);
	}

	const char *p = lcores;
	const char *end;
	do {
		skip_blanks(p);
		if (*p == '\0')
			return -1;
		const char *start = p;
		bool own_cpu = false;
		if (*p == '(') {
			p += strcspn(p, ")");
			if (*p == '\0')
				return -1;
			p++;
		}
		p += strcspn(p, "@,");
		bool explicit_cpus = *p == '@';
		if (explicit_cpus) {
			int off = eal_parse_set(p + 1, set, OVX_MAX_LCORE);
			if (off < 0 || set_to_cpuset(&cpuset, set) < 0)
				return -1;
			end = p + 1 + off;
		} else {
			end = p;
			/* A bare range such as 1-3 pins each lcore to its own CPU. */
			size_t first = strcspn(start, "(-");
			if (start + first < end && start[first] == '-')
				own_cpu = true;
		}
		if (*end != ',' && *end != '\0')
			return -1;
		if (eal_parse_set(start, set, OVX_MAX_LCORE) < 0)
			return -1;
		if (!explicit_cpus && set_to_cpuset(&cpuset, set) < 0)
			return -1;
		for (unsigned idx = 0; idx < OVX_MAX_LCORE; idx++) {
			if (!set[idx])
				continue;
			if (cfg->lcore_role[idx] != OVX_LCORE_ROLE_NORMAL) {
				cfg->lcore_role[idx] = OVX_LCORE_ROLE_NORMAL;
				lcore_config[idx].core_index = static_cast<int>(count++);
			}
			if (own_cpu) {
				CPU_ZERO(&lcore_config[idx].cpuset);
				CPU_SET(idx, &lcore_config[idx].cpuset);
			} else {
				lcore_config[idx].cpuset = cpuset;
			}
		}
		p = end + 1;
	} while (*end != '\0');

	if (count == 0)
		return -1;
	cfg->lcore_count = count;
	return 0;
}

int parse_syslog(const char *facility, eal_internal_config *conf)
{
	for (const auto &f : facility_names) {
		if (strcmp(facility, f.name) == 0) {
			conf->syslog_facility = f.value;
			return 0;
		}
	}
	return -1;
}

/* A complete number (base detection) below UINT32_MAX. */
int parse_log_level_value(const char *text, unsigned long *level)
{
	char *end = nullptr;
	if (*text == '\0')
		return -1;
	errno = 0;
	unsigned long v = strtoul(text, &end, 0);
	if (errno != 0 || end == text || *end != '\0' || v >= UINT32_MAX)
		return -1;
	*level = v;
	return 0;
}

int parse_log_level(const char *arg)
{
	char *copy = strdup(arg);
	if (copy == nullptr)
		return -1;
	const char *pattern = nullptr;
	char *level_text = copy;
	char *comma = strchr(copy, ',');
	if (comma != nullptr) {
		*comma = '\0';
		pattern = copy;
		level_text = comma + 1;
		char *next = strchr(level_text, ',');
		if (next != nullptr)
			*next = '\0';
	}
	unsigned long level;
	int ret = -1;
	if (parse_log_level_value(level_text, &level) == 0) {
		if (pattern == nullptr) {
			ovx_log_set_global_level(static_cast<uint32_t>(level));
			ret = 0;
		} else if (ovx_log_set_level_regexp(pattern, static_cast<uint32_t>(level)) < 0) {
			printf("cannot set log level %s,%lu\n", pattern, level);
		} else {
			ret = 0;
		}
	}
	free(copy);
	return ret;
}

enum ovx_proc_type_t parse_proc_type(const char *arg)
{
	if (strncasecmp(arg, "primary", sizeof("primary")) == 0)
		return OVX_PROC_PRIMARY;
	if (strncasecmp(arg, "secondary", sizeof("secondary")) == 0)
		return OVX_PROC_SECONDARY;
	if (strncasecmp(arg, "auto", sizeof("auto")) == 0)
		return OVX_PROC_AUTO;
	return OVX_PROC_INVALID;
}

/* Megabytes to bytes; a value that does not fit is refused instead of
 * wrapping to a small amount (0 would even mean "all memory"). */
int parse_memory_mb(const char *arg, uint64_t *bytes)
{
	errno = 0;
	unsigned long long mb = strtoull(arg, nullptr, 10);
	if (errno == ERANGE || mb > UINT64_MAX / MB) {
		OVX_LOG(ERR, EAL, "invalid memory size\n");
		return -1;
	}
	*bytes = static_cast<uint64_t>(mb) * MB;
	return 0;
}

const char *version_text()
{
	static char text[32];
	if (text[0] == '\0')
		snprintf(text, sizeof(text), "%s %d.%02d.%d", OVX_VER_NAME, OVX_VER_YEAR,
			 OVX_VER_MONTH, OVX_VER_MINOR);
	return text;
}

} /* namespace */

extern "C" {

const char *ovx_version(void)
{
	return version_text();
}

void eal_reset_internal_config(struct eal_internal_config *c)
{
	c->memory = 0;
	c->force_nchannel = 0;
	c->force_nrank = 0;
	c->no_hugetlbfs = 0;
	c->hugepage_unlink = 0;
	c->no_pci = 0;
	c->no_hpet = 1;
	c->vmware_tsc_map = 0;
	c->no_shconf = 0;
	c->create_uio_dev = 0;
	c->force_sockets = 0;
	for (auto &m : c->socket_mem)
		m = 0;
	c->base_virtaddr = 0;
	c->syslog_facility = LOG_DAEMON;
	c->vfio_intr_mode = OVX_INTR_MODE_NONE;
	free(owned_prefix);
	owned_prefix = nullptr;
	c->hugefile_prefix = "ovx";
	free(owned_hugedir);
	owned_hugedir = nullptr;
	c->hugepage_dir = nullptr;
	c->mbuf_pool_ops_name = "ring_mp_mc";
	for (auto &h : c->hugepage_info)
		h.lock_descriptor = -1;

	/* The parse state belongs to one call: a retry after a failed call
	 * must not inherit "a core option was given" from it. */
	core_parsed = 0;
	master_lcore_parsed = 0;
	mem_parsed = 0;
	whitelist_used = 0;
	blacklist_used = 0;
}

int eal_parse_set(const char *input, uint16_t set[], unsigned num)
{
	const char *p = input;
	memset(set, 0, num * sizeof(set[0]));
	skip_blanks(p);

	auto mark = [&](unsigned a, unsigned b) {
		if (a > b) {
			unsigned t = a;
			a = b;
			b = t;
		}
		for (unsigned i = a; i <= b; i++)
			set[i] = 1;
	};
	auto number = [&](unsigned *out) {
		if (!isdigit(static_cast<unsigned char>(*p)))
			return -1;
		char *end;
		errno = 0;
		unsigned long v = strtoul(p, &end, 10);
		if (errno != 0 || v >= num)
			return -1;
		*out = static_cast<unsigned>(v);
		p = end;
		return 0;
	};

	if (*p != '(') {
		unsigned a, b;
		if (number(&a) < 0)
			return -1;
		skip_blanks(p);
		b = a;
		if (*p == '-') {
			p++;
			skip_blanks(p);
			if (number(&b) < 0)
				return -1;
			skip_blanks(p);
		}
		if (*p != ',' && *p != '@' && *p != '\0')
			return -1;
		mark(a, b);
		return static_cast<int>(p - input);
	}

	p++; /* '(' */
	for (;;) {
		unsigned a, b;
		skip_blanks(p);
		if (number(&a) < 0)
			return -1;
		skip_blanks(p);
		b = a;
		if (*p == '-') {
			p++;
			skip_blanks(p);
			if (number(&b) < 0)
				return -1;
			skip_blanks(p);
			if (*p == '-')
				return -1;
		}
		mark(a, b);
		if (*p == ',') {
			p++;
			continue;
		}
		if (*p == ')') {
			p++;
			break;
		}
		if (*p == '\0')
			break;
		return -1;
	}
	skip_blanks(p);
	return static_cast<int>(p - input);
}

int eal_parse_common_option(int opt, const char *optarg, struct eal_internal_config *conf)
{
	switch (opt) {
	case 'b':
		if (whitelist_used) {
			OVX_LOG(ERR, EAL,
				"Options blacklist (-b) and whitelist (-w) cannot be used at the same time\n");
			return -1;
		}
		if (add_device_option(OVX_DEVTYPE_BLACKLISTED_PCI, optarg) < 0)
			return -1;
		blacklist_used = 1;
		return 0;
	case 'w':
		if (blacklist_used) {
			OVX_LOG(ERR, EAL,
				"Options blacklist (-b) and whitelist (-w) cannot be used at the same time\n");
			return -1;
		}
		if (add_device_option(OVX_DEVTYPE_WHITELISTED_PCI, optarg) < 0)
			return -1;
		whitelist_used = 1;
		return 0;
	case OPT_VDEV_NUM:
		return add_device_option(OVX_DEVTYPE_VIRTUAL, optarg) < 0 ? -1 : 0;
	case 'c':
		if (parse_coremask(optarg) < 0) {
			OVX_LOG(ERR, EAL, "invalid coremask\n");
			return -1;
		}
		core_parsed = 1;
		return 0;
	case 'l':
		if (parse_corelist(optarg) < 0) {
			OVX_LOG(ERR, EAL, "invalid core list\n");
			return -1;
		}
		core_parsed = 1;
		return 0;
	case OPT_LCORES_NUM:
		if (parse_lcores(optarg) < 0) {
			OVX_LOG(ERR, EAL, "invalid parameter for --lcores\n");
			return -1;
		}
		core_parsed = 1;
		return 0;
	case 's':
		if (parse_service_coremask(optarg) < 0) {
			OVX_LOG(ERR, EAL, "invalid service coremask\n");
			return -1;
		}
		return 0;
	case 'S':
		if (parse_service_corelist(optarg) < 0) {
			OVX_LOG(ERR, EAL, "invalid service core list\n");
			return -1;
		}
		return 0;
	case OPT_MASTER_LCORE_NUM:
		if (parse_master_lcore(optarg) < 0) {
			OVX_LOG(ERR, EAL, "invalid parameter for --master-lcore\n");
			return -1;
		}
		return 0;
	case 'n': {
		char *end = nullptr;
		errno = 0;
		unsigned long v = strtoul(optarg, &end, 10);
		if (errno != 0 || end == optarg || *end != '\0' || v == 0 || v > UINT32_MAX ||
		    optarg[0] == '-') {
			OVX_LOG(ERR, EAL, "invalid channel number\n");
			return -1;
		}
		conf->force_nchannel = static_cast<uint32_t>(v);
		return 0;
	}
	case 'r': {
		char *end = nullptr;
		errno = 0;
		unsigned long v = strtoul(optarg, &end, 10);
		if (errno != 0 || end == optarg || *end != '\0' || v == 0 || v > 16 ||
		    optarg[0] == '-') {
			OVX_LOG(ERR, EAL, "invalid rank number\n");
			return -1;
		}
		conf->force_nrank = static_cast<uint32_t>(v);
		return 0;
	}
	case 'm':
		if (parse_memory_mb(optarg, &conf->memory) < 0)
			return -1;
		mem_parsed = 1;
		return 0;
	case 'd':
		return eal_plugin_add(optarg) < 0 ? -1 : 0;
	case OPT_HUGE_UNLINK_NUM:
		conf->hugepage_unlink = 1;
		return 0;
	case OPT_NO_HUGE_NUM:
		conf->no_hugetlbfs = 1;
		return 0;
	case OPT_NO_PCI_NUM:
		conf->no_pci = 1;
		return 0;
	case OPT_NO_HPET_NUM:
		conf->no_hpet = 1;
		return 0;
	case OPT_VMWARE_TSC_MAP_NUM:
		conf->vmware_tsc_map = 1;
		return 0;
	case OPT_NO_SHCONF_NUM:
		conf->no_shconf = 1;
		return 0;
	case OPT_PROC_TYPE_NUM:
		conf->process_type = parse_proc_type(optarg);
		return 0;
	case OPT_SYSLOG_NUM:
		if (parse_syslog(optarg, conf) < 0) {
			OVX_LOG(ERR, EAL, "invalid parameters for --syslog\n");
			return -1;
		}
		return 0;
	case OPT_LOG_LEVEL_NUM:
		if (parse_log_level(optarg) < 0) {
			OVX_LOG(ERR, EAL, "invalid parameters for --log-level\n");
			return -1;
		}
		return 0;
	case 'v':
		OVX_LOG(CRIT, EAL, "OVX Version: '%s'\n", ovx_version());
		return 0;
	default:
		return 1;
	}
}

int eal_adjust_config(struct eal_internal_config *conf)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();

	if (!core_parsed) {
		ovx_cpuset_t affinity;
		CPU_ZERO(&affinity);
		if (pthread_getaffinity_np(pthread_self(), sizeof(affinity), &affinity) != 0)
			CPU_ZERO(&affinity);
		for (unsigned i = 0; i < OVX_MAX_LCORE; i++) {
			if (cfg->lcore_role[i] == OVX_LCORE_ROLE_NORMAL && !CPU_ISSET(i, &affinity)) {
				cfg->lcore_role[i] = OVX_LCORE_ROLE_OFF;
				cfg->lcore_count--;
			}
		}
	}

	if (conf->process_type == OVX_PROC_AUTO)
		conf->process_type = eal_proc_type_detect();

	if (!master_lcore_parsed) {
		unsigned m = ovx_get_next_lcore(-1, 0, 0);
		/* No enabled lcore at all: the check below refuses it. */
		if (m < OVX_MAX_LCORE) {
			cfg->master_lcore = m;
			lcore_config[m].core_role = OVX_LCORE_ROLE_NORMAL;
		}
	}

	for (unsigned i = 0; i < OVX_MAX_NUMA_NODES; i++)
		conf->memory += conf->socket_mem[i];
	return 0;
}

int eal_check_common_options(struct eal_internal_config *conf)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();

	if (cfg->master_lcore >= OVX_MAX_LCORE ||
	    cfg->lcore_role[cfg->master_lcore] != OVX_LCORE_ROLE_NORMAL) {
		OVX_LOG(ERR, EAL, "Master lcore is not enabled for KOVA\n");
		return -1;
	}
	if (conf->process_type == OVX_PROC_INVALID) {
		OVX_LOG(ERR, EAL, "Invalid process type specified\n");
		return -1;
	}
	if (strchr(conf->hugefile_prefix, '%') != nullptr) {
		OVX_LOG(ERR, EAL, "Invalid char, '%%', in --file-prefix option\n");
		return -1;
	}
	/* The prefix becomes part of file names that are created, locked,
	 * mapped and deleted: it must not reach another directory. */
	if (strchr(conf->hugefile_prefix, '/') != nullptr) {
		OVX_LOG(ERR, EAL, "Invalid char, '/', in --file-prefix option\n");
		return -1;
	}
	if (mem_parsed && conf->force_sockets == 1) {
		OVX_LOG(ERR, EAL,
			"Options -m and --socket-mem cannot be specified at the same time\n");
		return -1;
	}
	if (conf->no_hugetlbfs && conf->force_sockets == 1) {
		OVX_LOG(ERR, EAL,
			"Option --socket-mem cannot be specified together with --no-huge\n");
		return -1;
	}
	if (conf->no_hugetlbfs && conf->hugepage_unlink) {
		OVX_LOG(ERR, EAL,
			"Option --huge-unlink cannot be specified together with --no-huge\n");
		return -1;
	}
	/* A secondary without the shared file would wait for ever on its
	 * private record's magic. */
	if (conf->no_shconf && conf->process_type == OVX_PROC_SECONDARY) {
		OVX_LOG(ERR, EAL, "Option --no-shconf cannot be used in a secondary process\n");
		return -1;
	}
	return 0;
}

void eal_devargs_remove_added(struct ovx_devargs *before)
{
	struct ovx_devargs *da = before != nullptr ? TAILQ_NEXT(before, next)
						   : TAILQ_FIRST(&devargs_list);
	while (da != nullptr) {
		struct ovx_devargs *next = TAILQ_NEXT(da, next);
		if (da == retained_first) {
			retained_first = nullptr;
			retained_count = 0;
		}
		TAILQ_REMOVE(&devargs_list, da, next);
		free(da->args);
		free(da);
		da = next;
	}
}

void eal_devargs_retain_added(struct ovx_devargs *before)
{
	struct ovx_devargs *da = before != nullptr ? TAILQ_NEXT(before, next)
						   : TAILQ_FIRST(&devargs_list);
	if (retained_first == nullptr) {
		retained_first = da;
		retained_count = 0;
	}
	for (; da != nullptr; da = TAILQ_NEXT(da, next))
		retained_count++;
}

int eal_option_device_parse(void)
{
	int ret = 0;
	device_option *opt;
	while ((opt = TAILQ_FIRST(&devopt_list)) != nullptr) {
		TAILQ_REMOVE(&devopt_list, opt, next);
		if (ret == 0 && !already_added(opt)) {
			ret = ovx_eal_devargs_add(opt->type, opt->arg);
			if (ret != 0)
				OVX_LOG(ERR, EAL, "Unable to parse device '%s'\n", opt->arg);
		}
		free(opt);
	}
	if (ret == 0) {
		retained_first = nullptr;
		retained_count = 0;
	}
	return ret;
}

void eal_options_discard_lists(void)
{
	device_option *opt;
	while ((opt = TAILQ_FIRST(&devopt_list)) != nullptr) {
		TAILQ_REMOVE(&devopt_list, opt, next);
		free(opt);
	}
	eal_plugins_discard_unloaded();
}

void eal_common_usage(void)
{
	printf("[options]\n\n"
	       "EAL common options:\n"
	       "  -c COREMASK         Hexadecimal bitmask of cores to run on\n"
	       "  -l CORELIST         List of cores to run on\n"
	       "                      The argument format is <c1>[-c2][,c3[-c4],...]\n"
	       "                      where c1, c2, etc are core indexes between 0 and %d\n"
	       "  --lcores COREMAP    Map lcore set to physical cpu set\n"
	       "                      The argument format is\n"
	       "                            '<lcores[@cpus]>[<,lcores[@cpus]>...]'\n"
	       "                      lcores and cpus list are grouped by '(' and ')'\n"
	       "                      Within the group, '-' is used for range separator,\n"
	       "                      ',' is used for single number separator.\n"
	       "                      '( )' can be omitted for single element group,\n"
	       "                      '@' can be omitted if cpus and lcores have the same value\n"
	       "  -s SERVICE COREMASK Hexadecimal bitmask of cores to be used as service cores\n"
	       "  --master-lcore ID   Core ID that is used as master\n"
	       "  --mbuf-pool-ops-name Pool ops name for mbuf to use\n"
	       "  -n CHANNELS         Number of memory channels\n"
	       "  -m MB               Memory to allocate (see also --socket-mem)\n"
	       "  -r RANKS            Force number of memory ranks (don't detect)\n"
	       "  -b, --pci-blacklist Add a PCI device in black list.\n"
	       "                      Prevent EAL from using this PCI device. The argument\n"
	       "                      format is <domain:bus:devid.func>.\n"
	       "  -w, --pci-whitelist Add a PCI device in white list.\n"
	       "                      Only use the specified PCI devices. The argument format\n"
	       "                      is <[domain:]bus:devid.func>. This option can be present\n"
	       "                      several times (once per device).\n"
	       "                      [NOTE: PCI whitelist cannot be used with -b option]\n"
	       "  --vdev              Add a virtual device.\n"
	       "                      The argument format is <driver><id>[,key=val,...]\n"
	       "                      (ex: --vdev=net_pcap0,iface=eth2).\n"
	       "  -d LIB.so|DIR       Add a driver or driver directory\n"
	       "                      (can be used multiple times)\n"
	       "  --vmware-tsc-map    Use VMware TSC map instead of native RDTSC\n"
	       "  --proc-type         Type of this process (primary|secondary|auto)\n"
	       "  --syslog            Set syslog facility\n"
	       "  --log-level=<int>   Set global log level\n"
	       "  --log-level=<type-regexp>,<int>\n"
	       "                      Set specific log level\n"
	       "  -v                  Display version information on startup\n"
	       "  -h, --help          This help\n"
	       "\nEAL options for DEBUG use only:\n"
	       "  --huge-unlink       Unlink hugepage files after init\n"
	       "  --no-huge           Use malloc instead of hugetlbfs\n"
	       "  --no-pci            Disable PCI\n"
	       "  --no-hpet           Disable HPET\n"
	       "  --no-shconf         No shared config (mmap'd files)\n"
	       "\n\n",
	       OVX_MAX_LCORE);
}

int eal_set_file_prefix(struct eal_internal_config *conf, const char *prefix)
{
	char *copy = strdup(prefix);
	if (copy == nullptr)
		return -1;
	free(owned_prefix);
	owned_prefix = copy;
	conf->hugefile_prefix = copy;
	return 0;
}

int eal_set_huge_dir(struct eal_internal_config *conf, const char *dir)
{
	char *copy = strdup(dir);
	if (copy == nullptr)
		return -1;
	free(owned_hugedir);
	owned_hugedir = copy;
	conf->hugepage_dir = copy;
	return 0;
}

ovx_usage_hook_t ovx_set_application_usage_hook(ovx_usage_hook_t usage_func)
{
	ovx_usage_hook_t old = ovx_application_usage_hook;
	ovx_application_usage_hook = usage_func;
	return old;
}

} /* extern "C" */
