/* The option registry and everything read from it: the getopt tables, the
 * dispatch of the common options and of the Linux parse loop, and the usage
 * text. Also the simple option parsers, the defaults, the completion and
 * checks after parsing, and the queue of device options that start-up turns
 * into device arguments. The lcore options are in eal_lcore_options.cpp. */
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

#include <algorithm>
#include <string_view>

#include <ovx_devargs.h>
#include <ovx_eal.h>
#include <ovx_lcore.h>
#include <ovx_log.h>
#include <ovx_string_fns.h>
#include <ovx_version.h>

#include <ovx_cxx.h>

#include "eal_filesystem.h"
#include "eal_internal_cfg.h"
#include "eal_options.h"
#include "eal_private.h"

using ovx::eal::option_arg;
using ovx::eal::option_call;
using ovx::eal::option_row;
using ovx::eal::option_scope;
using ovx::eal::usage_section;

namespace ovx::eal {

int core_parsed;
int master_lcore_parsed;
int mem_parsed;

} /* namespace ovx::eal */

using ovx::eal::core_parsed;
using ovx::eal::master_lcore_parsed;
using ovx::eal::mem_parsed;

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

/* Parse state of one ovx_eal_init() call (the rest is in ovx::eal). */
int whitelist_used;
int blacklist_used;

constexpr uint64_t MB = 1024 * 1024;
constexpr uint64_t BASE_VIRTADDR_ALIGN = 0x1000000; /* 16 MB */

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

int parse_syslog(const char *facility, eal_internal_config *conf)
{
	for (const auto &f : facility_names) {
		if (strcmp(facility, f.name) == 0) {
			conf->syslog_facility = f.value;
			return 0;
		}
	}
	return -EINVAL;
}

/* A complete number (base detection) below UINT32_MAX. */
int parse_log_level_value(const char *text, unsigned long *level)
{
	char *end = nullptr;
	if (*text == '\0')
		return -EINVAL;
	errno = 0;
	unsigned long v = strtoul(text, &end, 0);
	if (errno != 0 || end == text || *end != '\0' || v >= UINT32_MAX)
		return -EINVAL;
	*level = v;
	return 0;
}

int parse_log_level(const char *arg)
{
	char *copy = strdup(arg);
	if (copy == nullptr)
		return -ENOMEM;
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
	int ret = -EINVAL;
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
		return -EINVAL;
	}
	*bytes = static_cast<uint64_t>(mb) * MB;
	return 0;
}

/* --socket-mem: one value (one NUMA node), in megabytes. */
int parse_socket_mem(const char *arg, eal_internal_config *conf)
{
	size_t len = strnlen(arg, 10);
	if (len >= 10) {
		OVX_LOG(ERR, EAL, "--socket-mem is too long\n");
		return -EINVAL;
	}
	if (len == 0 || !isdigit(static_cast<unsigned char>(arg[len - 1])))
		return -EINVAL;
	char buf[10];
	snprintf(buf, sizeof(buf), "%s", arg);
	char *tokens[OVX_MAX_NUMA_NODES + 1];
	int n = ovx_strsplit(buf, static_cast<int>(sizeof(buf)), tokens, OVX_MAX_NUMA_NODES + 1,
			     ',');
	if (n <= 0 || n > OVX_MAX_NUMA_NODES)
		return -EINVAL;
	uint64_t total = 0;
	for (int i = 0; i < n; i++) {
		char *end = nullptr;
		errno = 0;
		unsigned long long v = strtoull(tokens[i], &end, 10);
		if (errno != 0 || end == tokens[i] || *end != '\0' || tokens[i][0] == '-')
			return -EINVAL;
		conf->socket_mem[i] = v * MB;
		total += conf->socket_mem[i];
	}
	if (total == 0)
		return -EINVAL;
	return 0;
}

/* --base-virtaddr: a complete hexadecimal number, rounded up to 16 MB.
 * An address whose rounding would wrap is refused. */
int parse_base_virtaddr(const char *arg, eal_internal_config *conf)
{
	char *end = nullptr;
	errno = 0;
	unsigned long long addr = strtoull(arg, &end, 16);
	if (errno != 0 || end == arg || *end != '\0' || arg[0] == '-')
		return -EINVAL;
	if (addr > UINT64_MAX - (BASE_VIRTADDR_ALIGN - 1))
		return -EINVAL;
	conf->base_virtaddr = OVX_ALIGN_CEIL(static_cast<uint64_t>(addr), BASE_VIRTADDR_ALIGN);
	return 0;
}

int parse_vfio_intr(const char *mode, eal_internal_config *conf)
{
	static const struct {
		const char *name;
		enum ovx_intr_mode value;
	} modes[] = {
		{"legacy", OVX_INTR_MODE_LEGACY},
		{"msi", OVX_INTR_MODE_MSI},
		{"msix", OVX_INTR_MODE_MSIX},
	};
	for (const auto &m : modes) {
		if (strcmp(mode, m.name) == 0) {
			conf->vfio_intr_mode = m.value;
			return 0;
		}
	}
	return -EINVAL;
}

/* A positive decimal count no larger than max, as "-n" and "-r" take. */
int parse_count(const char *arg, unsigned long max, uint32_t *out)
{
	char *end = nullptr;
	errno = 0;
	unsigned long v = strtoul(arg, &end, 10);
	if (errno != 0 || end == arg || *end != '\0' || v == 0 || v > max || arg[0] == '-')
		return -EINVAL;
	*out = static_cast<uint32_t>(v);
	return 0;
}

/* "-b" and "-w" exclude each other. */
int add_pci_option(enum ovx_devtype type, const char *arg, int &own_flag, int other_flag)
{
	if (other_flag) {
		OVX_LOG(ERR, EAL,
			"Options blacklist (-b) and whitelist (-w) cannot be used at the same time\n");
		return -EINVAL;
	}
	int ret = add_device_option(type, arg);
	if (ret < 0)
		return ret;
	own_flag = 1;
	return 0;
}

/* Sets a flag of the configuration. */
template <uint32_t eal_internal_config::*field> int set_flag(const option_call &c)
{
	c.conf->*field = 1;
	return 0;
}

/* An lcore option: the parser, then "a core option was given". */
template <int (*parse)(const char *)> int core_option(const option_call &c)
{
	if (parse(c.arg) < 0)
		return -EINVAL;
	core_parsed = 1;
	return 0;
}

template <int (*parse)(const char *)> int lcore_option(const option_call &c)
{
	return parse(c.arg) < 0 ? -EINVAL : 0;
}

const char *version_text()
{
	static char text[32];
	if (text[0] == '\0')
		snprintf(text, sizeof(text), "%s %d.%02d.%d", OVX_VER_NAME, OVX_VER_YEAR,
			 OVX_VER_MONTH, OVX_VER_MINOR);
	return text;
}

constexpr auto REQ = option_arg::required;
constexpr auto NONE = option_arg::none;
constexpr auto COMMON = option_scope::common;
constexpr auto LINUX = option_scope::linux_loop;

/* One row per option, in the order of the usage text. A long-only option's
 * value is the number the option table has always given it; an option with
 * both forms returns its short letter. */
constexpr option_row registry[] = {
	{nullptr, 'c', 'c', REQ, core_option<ovx::eal::parse_coremask>, "invalid coremask\n",
	 "  -c COREMASK         Hexadecimal bitmask of cores to run on\n",
	 usage_section::common, COMMON},
	{nullptr, 'l', 'l', REQ, core_option<ovx::eal::parse_corelist>, "invalid core list\n",
	 "  -l CORELIST         List of cores to run on\n"
	 "                      The argument format is <c1>[-c2][,c3[-c4],...]\n"
	 "                      where c1, c2, etc are core indexes between 0 and %d\n",
	 usage_section::common, COMMON},
	{"lcores", 0, 262, REQ, core_option<ovx::eal::parse_lcores>,
	 "invalid parameter for --lcores\n",
	 "  --lcores COREMAP    Map lcore set to physical cpu set\n"
	 "                      The argument format is\n"
	 "                            '<lcores[@cpus]>[<,lcores[@cpus]>...]'\n"
	 "                      lcores and cpus list are grouped by '(' and ')'\n"
	 "                      Within the group, '-' is used for range separator,\n"
	 "                      ',' is used for single number separator.\n"
	 "                      '( )' can be omitted for single element group,\n"
	 "                      '@' can be omitted if cpus and lcores have the same value\n",
	 usage_section::common, COMMON},
	{nullptr, 's', 's', REQ, lcore_option<ovx::eal::parse_service_coremask>,
	 "invalid service coremask\n",
	 "  -s SERVICE COREMASK Hexadecimal bitmask of cores to be used as service cores\n",
	 usage_section::common, COMMON},
	{nullptr, 'S', 'S', REQ, lcore_option<ovx::eal::parse_service_corelist>,
	 "invalid service core list\n", nullptr, usage_section::hidden, COMMON},
	{"master-lcore", 0, 264, REQ, lcore_option<ovx::eal::parse_master_lcore>,
	 "invalid parameter for --master-lcore\n",
	 "  --master-lcore ID   Core ID that is used as master\n", usage_section::common, COMMON},
	{"mbuf-pool-ops-name", 0, 265, REQ,
	 [](const option_call &c) {
		 c.conf->mbuf_pool_ops_name = c.arg;
		 return 0;
	 },
	 nullptr, "  --mbuf-pool-ops-name Pool ops name for mbuf to use\n", usage_section::common,
	 LINUX},
	{nullptr, 'n', 'n', REQ,
	 [](const option_call &c) { return parse_count(c.arg, UINT32_MAX, &c.conf->force_nchannel); },
	 "invalid channel number\n", "  -n CHANNELS         Number of memory channels\n",
	 usage_section::common, COMMON},
	{nullptr, 'm', 'm', REQ,
	 [](const option_call &c) {
		 if (parse_memory_mb(c.arg, &c.conf->memory) < 0)
			 return -EINVAL;
		 mem_parsed = 1;
		 return 0;
	 },
	 nullptr, "  -m MB               Memory to allocate (see also --socket-mem)\n",
	 usage_section::common, COMMON},
	{nullptr, 'r', 'r', REQ,
	 [](const option_call &c) { return parse_count(c.arg, 16, &c.conf->force_nrank); },
	 "invalid rank number\n",
	 "  -r RANKS            Force number of memory ranks (don't detect)\n",
	 usage_section::common, COMMON},
	{"pci-blacklist", 'b', 'b', REQ,
	 [](const option_call &c) {
		 return add_pci_option(OVX_DEVTYPE_BLACKLISTED_PCI, c.arg, blacklist_used,
				       whitelist_used);
	 },
	 nullptr,
	 "  -b, --pci-blacklist Add a PCI device in black list.\n"
	 "                      Prevent EAL from using this PCI device. The argument\n"
	 "                      format is <domain:bus:devid.func>.\n",
	 usage_section::common, COMMON},
	{"pci-whitelist", 'w', 'w', REQ,
	 [](const option_call &c) {
		 return add_pci_option(OVX_DEVTYPE_WHITELISTED_PCI, c.arg, whitelist_used,
				       blacklist_used);
	 },
	 nullptr,
	 "  -w, --pci-whitelist Add a PCI device in white list.\n"
	 "                      Only use the specified PCI devices. The argument format\n"
	 "                      is <[domain:]bus:devid.func>. This option can be present\n"
	 "                      several times (once per device).\n"
	 "                      [NOTE: PCI whitelist cannot be used with -b option]\n",
	 usage_section::common, COMMON},
	{"vdev", 0, 273, REQ,
	 [](const option_call &c) { return add_device_option(OVX_DEVTYPE_VIRTUAL, c.arg); },
	 nullptr,
	 "  --vdev              Add a virtual device.\n"
	 "                      The argument format is <driver><id>[,key=val,...]\n"
	 "                      (ex: --vdev=net_pcap0,iface=eth2).\n",
	 usage_section::common, COMMON},
	{nullptr, 'd', 'd', REQ, [](const option_call &c) { return ovx::eal::eal_plugin_add(c.arg); },
	 nullptr,
	 "  -d LIB.so|DIR       Add a driver or driver directory\n"
	 "                      (can be used multiple times)\n",
	 usage_section::common, COMMON},
	{"vmware-tsc-map", 0, 275, NONE, set_flag<&eal_internal_config::vmware_tsc_map>, nullptr,
	 "  --vmware-tsc-map    Use VMware TSC map instead of native RDTSC\n",
	 usage_section::common, COMMON},
	{"proc-type", 0, 266, REQ,
	 [](const option_call &c) {
		 c.conf->process_type = parse_proc_type(c.arg);
		 return 0;
	 },
	 nullptr, "  --proc-type         Type of this process (primary|secondary|auto)\n",
	 usage_section::common, COMMON},
	{"syslog", 0, 272, REQ, [](const option_call &c) { return parse_syslog(c.arg, c.conf); },
	 "invalid parameters for --syslog\n", "  --syslog            Set syslog facility\n",
	 usage_section::common, COMMON},
	{"log-level", 0, 263, REQ, [](const option_call &c) { return parse_log_level(c.arg); },
	 "invalid parameters for --log-level\n",
	 "  --log-level=<int>   Set global log level\n"
	 "  --log-level=<type-regexp>,<int>\n"
	 "                      Set specific log level\n",
	 usage_section::common, COMMON},
	{nullptr, 'v', 'v', NONE,
	 [](const option_call &) {
		 OVX_LOG(CRIT, EAL, "OVX Version: '%s'\n", ovx_version());
		 return 0;
	 },
	 nullptr, "  -v                  Display version information on startup\n",
	 usage_section::common, COMMON},
	{"help", 'h', 'h', NONE,
	 [](const option_call &c) -> int {
		 eal_usage(c.prgname);
		 exit(EXIT_SUCCESS);
	 },
	 nullptr, "  -h, --help          This help\n", usage_section::common, LINUX},

	{"huge-unlink", 0, 261, NONE, set_flag<&eal_internal_config::hugepage_unlink>, nullptr,
	 "  --huge-unlink       Unlink hugepage files after init\n", usage_section::debug, COMMON},
	{"no-huge", 0, 268, NONE, set_flag<&eal_internal_config::no_hugetlbfs>, nullptr,
	 "  --no-huge           Use malloc instead of hugetlbfs\n", usage_section::debug, COMMON},
	{"no-pci", 0, 269, NONE, set_flag<&eal_internal_config::no_pci>, nullptr,
	 "  --no-pci            Disable PCI\n", usage_section::debug, COMMON},
	{"no-hpet", 0, 267, NONE, set_flag<&eal_internal_config::no_hpet>, nullptr,
	 "  --no-hpet           Disable HPET\n", usage_section::debug, COMMON},
	{"no-shconf", 0, 270, NONE, set_flag<&eal_internal_config::no_shconf>, nullptr,
	 "  --no-shconf         No shared config (mmap'd files)\n", usage_section::debug, COMMON},

	{"socket-mem", 0, 271, REQ,
	 [](const option_call &c) {
		 int ret = parse_socket_mem(c.arg, c.conf);
		 if (ret == 0)
			 c.conf->force_sockets = 1;
		 return ret;
	 },
	 "invalid parameters for --socket-mem\n",
	 "  --socket-mem        Memory to allocate on sockets (comma separated values)\n",
	 usage_section::linux_options, LINUX},
	{"huge-dir", 0, 260, REQ,
	 [](const option_call &c) { return ovx::eal::eal_set_huge_dir(c.conf, c.arg); }, nullptr,
	 "  --huge-dir          Directory where hugetlbfs is mounted\n",
	 usage_section::linux_options, LINUX},
	{"file-prefix", 0, 259, REQ,
	 [](const option_call &c) { return ovx::eal::eal_set_file_prefix(c.conf, c.arg); }, nullptr,
	 "  --file-prefix       Prefix for hugepage filenames\n", usage_section::linux_options,
	 LINUX},
	{"base-virtaddr", 0, 257, REQ,
	 [](const option_call &c) { return parse_base_virtaddr(c.arg, c.conf); },
	 "invalid parameter for --base-virtaddr\n",
	 "  --base-virtaddr     Base virtual address\n", usage_section::linux_options, LINUX},
	{"create-uio-dev", 0, 258, NONE, set_flag<&eal_internal_config::create_uio_dev>, nullptr,
	 "  --create-uio-dev    Create /dev/uioX (usually done by hotplug)\n",
	 usage_section::linux_options, LINUX},
	{"vfio-intr", 0, 274, REQ, [](const option_call &c) { return parse_vfio_intr(c.arg, c.conf); },
	 "invalid parameters for --vfio-intr\n",
	 "  --vfio-intr         Interrupt mode for VFIO (legacy|msi|msix)\n",
	 usage_section::linux_options, LINUX},
};

constexpr const option_row *constexpr_find(int value)
{
	for (const auto &r : registry)
		if (r.value == value)
			return &r;
	return nullptr;
}

constexpr int value_of(std::string_view long_name)
{
	for (const auto &r : registry)
		if (r.long_name != nullptr && long_name == r.long_name)
			return r.value;
	return 0;
}

constexpr size_t count_long()
{
	size_t n = 0;
	for (const auto &r : registry)
		n += r.long_name != nullptr;
	return n;
}

constexpr auto make_long_table()
{
	std::array<struct option, eal_long_option_count + 1> t{};
	size_t n = 0;
	for (const auto &r : registry)
		if (r.long_name != nullptr)
			t[n++] = {r.long_name, r.arg == option_arg::required ? 1 : 0, nullptr, r.value};
	std::sort(t.begin(), t.begin() + n, [](const struct option &a, const struct option &b) {
		return std::string_view(a.name) < std::string_view(b.name);
	});
	return t;
}

/* The short-option text is the one the framework has always used; every
 * short row must appear in it once, with ':' exactly when it takes an
 * argument, and nothing else may. */
constexpr bool short_text_matches(std::string_view text)
{
	size_t letters = 0;
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == ':')
			continue;
		letters++;
		const option_row *r = constexpr_find(text[i]);
		if (r == nullptr || r->short_name != text[i])
			return false;
		bool colon = i + 1 < text.size() && text[i + 1] == ':';
		if (colon != (r->arg == option_arg::required))
			return false;
	}
	size_t shorts = 0;
	for (const auto &r : registry)
		shorts += r.short_name != 0;
	return letters == shorts;
}

/* Values are unique, and a row with a short form returns its letter. */
constexpr bool values_consistent()
{
	for (const auto &r : registry) {
		if (r.short_name != 0 && r.value != r.short_name)
			return false;
		if (r.short_name == 0 && r.value <= 256)
			return false;
		if (constexpr_find(r.value) != &r)
			return false;
	}
	return true;
}

#define SHORT_OPTIONS "b:c:s:d:hl:S:m:n:r:vw:"
static_assert(count_long() == eal_long_option_count);
static_assert(short_text_matches(SHORT_OPTIONS));
static_assert(values_consistent());

void print_section(usage_section s)
{
	for (const auto &r : registry)
		if (r.section == s)
			printf(r.help, OVX_MAX_LCORE);
}

const char *long_option_name(int opt)
{
	const option_row *r = constexpr_find(opt);
	return r != nullptr ? r->long_name : nullptr;
}

struct getopt_state {
	int ind;
	int opt;
	char *arg;
};

getopt_state save_getopt()
{
	return {optind, optopt, optarg};
}

void restore_getopt(const getopt_state &s)
{
	optind = s.ind;
	optopt = s.opt;
	optarg = s.arg;
}

/* The Linux loop's share of one option; false after its messages. */
bool apply_linux_option(int opt, const char *prgname)
{
	const option_row *row = constexpr_find(opt);
	if (row == nullptr || row->scope != option_scope::linux_loop) {
		if (opt < 256 && isprint(opt))
			OVX_LOG(ERR, EAL, "Option %c is not supported on Linux\n", opt);
		else if (long_option_name(opt) != nullptr)
			OVX_LOG(ERR, EAL, "Option %s is not supported on Linux\n",
				long_option_name(opt));
		else
			OVX_LOG(ERR, EAL, "Option %d is not supported on Linux\n", opt);
		eal_usage(prgname);
		return false;
	}
	if (row->apply({optarg, &internal_config, prgname}) == 0)
		return true;
	if (row->error != nullptr) {
		OVX_LOG(ERR, EAL, "%s", row->error);
		eal_usage(prgname);
	}
	return false;
}

} /* namespace */

extern "C" {

const char eal_short_options[] = SHORT_OPTIONS;

const std::array<struct option, eal_long_option_count + 1> eal_long_options = make_long_table();

ovx_usage_hook_t ovx_application_usage_hook = nullptr;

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

int eal_parse_common_option(int opt, const char *optarg, struct eal_internal_config *conf)
{
	const option_row *row = constexpr_find(opt);
	if (row == nullptr || row->scope != option_scope::common)
		return 1;
	if (row->apply({optarg, conf, nullptr}) == 0)
		return 0;
	if (row->error != nullptr)
		OVX_LOG(ERR, EAL, "%s", row->error);
	return -1;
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
	/* The longest run-time file name is ".<prefix>_hugepage_info"; one that
	 * the file system cannot hold would only fail later, mid-start-up. */
	{
		constexpr size_t longest_suffix = sizeof("._hugepage_info") - 1;
		const size_t len = strlen(conf->hugefile_prefix);
		const size_t dir_len = strlen(ovx::eal::eal_runtime_dir());
		if (len + longest_suffix > NAME_MAX || dir_len + 1 + len + longest_suffix >= OVX_PATH_MAX) {
			OVX_LOG(ERR, EAL,
				"Option --file-prefix is too long: %zu characters, at most %zu fit the run-time file names\n",
				len, std::min<size_t>(NAME_MAX - longest_suffix, OVX_PATH_MAX - 2 - dir_len - longest_suffix));
			return -1;
		}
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

void eal_common_usage(void)
{
	printf("[options]\n\nEAL common options:\n");
	print_section(usage_section::common);
	printf("\nEAL options for DEBUG use only:\n");
	print_section(usage_section::debug);
	printf("\n\n");
}

void eal_usage(const char *prgname)
{
	printf("\nUsage: %s ", prgname);
	eal_common_usage();
	printf("EAL Linux options:\n");
	print_section(usage_section::linux_options);
	printf("\n");
	if (ovx_application_usage_hook != nullptr) {
		printf("===== Application Usage =====\n");
		ovx_application_usage_hook(prgname);
	}
}

ovx_usage_hook_t ovx_set_application_usage_hook(ovx_usage_hook_t usage_func)
{
	ovx_usage_hook_t old = ovx_application_usage_hook;
	ovx_application_usage_hook = usage_func;
	return old;
}

} /* extern "C" */

namespace ovx::eal {

std::span<const option_row> option_registry()
{
	return registry;
}

const option_row *find_option(int value)
{
	return constexpr_find(value);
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

void eal_options_discard_lists()
{
	device_option *opt;
	while ((opt = TAILQ_FIRST(&devopt_list)) != nullptr) {
		TAILQ_REMOVE(&devopt_list, opt, next);
		free(opt);
	}
	eal_plugins_discard_unloaded();
}

int eal_set_file_prefix(struct eal_internal_config *conf, const char *prefix)
{
	char *copy = strdup(prefix);
	if (copy == nullptr)
		return -ENOMEM;
	free(owned_prefix);
	owned_prefix = copy;
	conf->hugefile_prefix = copy;
	return 0;
}

int eal_set_huge_dir(struct eal_internal_config *conf, const char *dir)
{
	char *copy = strdup(dir);
	if (copy == nullptr)
		return -ENOMEM;
	free(owned_hugedir);
	owned_hugedir = copy;
	conf->hugepage_dir = copy;
	return 0;
}

void eal_log_level_parse(int argc, char **argv)
{
	constexpr int log_level = value_of("log-level");
	getopt_state saved = save_getopt();
	int saved_opterr = opterr;
	int opt, option_index;

	/* Unknown options are reported once, by the full pass. */
	opterr = 0;
	optind = 0;
	while ((opt = getopt_long(argc, argv, eal_short_options, eal_long_options.data(),
				  &option_index)) != EOF) {
		if (opt == '?')
			break;
		if (opt == log_level && eal_parse_common_option(opt, optarg, &internal_config) < 0)
			break;
	}
	opterr = saved_opterr;
	restore_getopt(saved);
}

int eal_parse_args(int argc, char **argv)
{
	getopt_state saved = save_getopt();
	ovx::scope_exit restore([&] { restore_getopt(saved); });
	const char *prgname = argv[0];
	int opt, option_index;

	optind = 0; /* a full restart of the parser, also after a failed call */
	while ((opt = getopt_long(argc, argv, eal_short_options, eal_long_options.data(),
				  &option_index)) != EOF) {
		if (opt == '?') {
			eal_usage(prgname);
			return -1;
		}
		int r = eal_parse_common_option(opt, optarg, &internal_config);
		if (r < 0) {
			eal_usage(prgname);
			return -1;
		}
		if (r > 0 && !apply_linux_option(opt, prgname))
			return -1;
	}

	eal_adjust_config(&internal_config);
	if (eal_check_common_options(&internal_config) != 0) {
		eal_usage(prgname);
		return -1;
	}

	if (optind >= 0)
		argv[optind - 1] = const_cast<char *>(prgname);
	return optind - 1;
}

} /* namespace ovx::eal */
