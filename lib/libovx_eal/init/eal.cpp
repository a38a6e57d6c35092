/* Start-up of the runtime environment on Linux: the sequence of
 * ovx_eal_init(), the Linux options, and the shared run-time configuration
 * file that secondary processes attach to.
 *
 * The configuration file's lock is an open-file-description lock on the
 * memory segment table's bytes. A process-owned record lock would be
 * dropped as soon as this process closed *any* descriptor of the file (as
 * ovx_eal_primary_proc_alive() does), letting a second primary in. */
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <libgen.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ovx_bus.h>
#include <ovx_cpuflags.h>
#include <ovx_cycles.h>
#include <ovx_debug.h>
#include <ovx_devargs.h>
#include <ovx_devfile.h>
#include <ovx_eal.h>
#include <ovx_eal_memconfig.h>
#include <ovx_errno.h>
#include <ovx_launch.h>
#include <ovx_lcore.h>
#include <ovx_log.h>
#include <ovx_memzone.h>
#include <ovx_string_fns.h>
#include <ovx_tailq.h>

#include "eal_filesystem.h"
#include "eal_internal_cfg.h"
#include "eal_options.h"
#include "eal_private.h"
#include "eal_shared_layout.h"
#include "eal_thread.h"

using ovx::eal::eal_thread_create_lock;
using ovx::eal::eal_thread_create_unlock;
using ovx::eal::eal_thread_mark_worker;
using ovx::eal::eal_runtime_config_path;
using ovx::eal::eal_runtime_dir;

extern "C" {

struct eal_internal_config internal_config = {
	.memory = 0,
	.force_nchannel = 0,
	.force_nrank = 0,
	.no_hugetlbfs = 0,
	.hugepage_unlink = 0,
	.no_pci = 0,
	.no_hpet = 1,
	.vmware_tsc_map = 0,
	.no_shconf = 0,
	.create_uio_dev = 0,
	.process_type = OVX_PROC_PRIMARY,
	.force_sockets = 0,
	.socket_mem = {0},
	.base_virtaddr = 0,
	.syslog_facility = 24,
	.vfio_intr_mode = OVX_INTR_MODE_NONE,
	.hugefile_prefix = "ovx",
	.hugepage_dir = nullptr,
	.mbuf_pool_ops_name = "ring_mp_mc",
	.num_hugepage_sizes = 0,
	.hugepage_info = {{0, nullptr, {0}, -1}, {0, nullptr, {0}, -1}, {0, nullptr, {0}, -1}},
};

struct ovx_mem_config early_mem_config;

} /* extern "C" */

namespace {

constexpr size_t MEM_CONFIG_SIZE = sizeof(struct ovx_mem_config);
constexpr uint64_t MB = 1024 * 1024;
constexpr uint64_t NO_HUGE_DEFAULT_MEMORY = 64 * MB;

struct ovx_runtime_config ovx_config = {
	.master_lcore = 0,
	.lcore_count = 0,
	.service_lcore_count = 0,
	.lcore_role = {},
	.process_type = OVX_PROC_PRIMARY,
	.iova_mode = OVX_IOVA_DC,
	.mem_config = &early_mem_config,
};

int mem_cfg_fd = -1;
void *mem_cfg_map = nullptr; /* this process's mapping of the file */
uint32_t run_once;
/* Names the process in syslog, which keeps the pointer: one buffer for
 * the life of the process, also across retried start-ups. */
char logid[NAME_MAX + 1];

struct flock config_lock(short type)
{
	struct flock l = {};
	l.l_type = type;
	l.l_whence = SEEK_SET;
	l.l_start = OVX_MEM_CONFIG_LOCK_START;
	l.l_len = OVX_MEM_CONFIG_LOCK_LEN;
	l.l_pid = 0; /* required for open-file-description locks */
	return l;
}

/* Takes the configuration lock on fd without waiting; 0 or -1. */
int take_config_lock(int fd)
{
	struct flock l = config_lock(F_WRLCK);
	return fcntl(fd, F_OFD_SETLK, &l);
}

/* 1 when another open file description holds the lock (a live primary). */
int config_lock_held(int fd)
{
	struct flock l = config_lock(F_WRLCK);
	if (fcntl(fd, F_OFD_GETLK, &l) < 0)
		return 0;
	return l.l_type != F_UNLCK;
}

void ovx_eal_config_create()
{
	if (internal_config.no_shconf)
		return;

	const char *path = eal_runtime_config_path();
	void *hint = nullptr;
	if (internal_config.base_virtaddr != 0) {
		uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
		uintptr_t want = static_cast<uintptr_t>(internal_config.base_virtaddr);
		if (want > MEM_CONFIG_SIZE)
			hint = reinterpret_cast<void *>(OVX_ALIGN_FLOOR(want - MEM_CONFIG_SIZE, page));
	}

	if (mem_cfg_fd < 0) {
		mem_cfg_fd = open(path, O_RDWR | O_CREAT, 0660);
		/* A run-time directory this user may not write is the operator's
		 * to fix: say so and end, no backtrace. */
		if (mem_cfg_fd < 0 && errno == EACCES) {
			OVX_LOG(ERR, EAL, "Run-time directory %s is not writable: %s\n",
				eal_runtime_dir(), strerror(EACCES));
			ovx_exit(1, "Cannot open '%s' for ovx_mem_config\n", path);
		}
		if (mem_cfg_fd < 0)
			ovx_panic("Cannot open '%s' for ovx_mem_config\n", path);
	}
	if (ftruncate(mem_cfg_fd, static_cast<off_t>(MEM_CONFIG_SIZE)) < 0) {
		close(mem_cfg_fd);
		mem_cfg_fd = -1;
		ovx_panic("Cannot resize '%s' for ovx_mem_config\n", path);
	}
	if (take_config_lock(mem_cfg_fd) < 0) {
		close(mem_cfg_fd);
		mem_cfg_fd = -1;
		ovx_exit(1, "Cannot create lock on '%s'. Is another primary process running?\n",
			 path);
	}

	/* The file is sparse until its blocks are reserved: on a full
	 * file system the first store through the mapping would end the
	 * process with SIGBUS. A full run-time directory is the operator's
	 * to fix: say so and end. Reserved under the lock, as a file system
	 * without the call has its blocks written by the C library. */
	const int err = posix_fallocate(mem_cfg_fd, 0, static_cast<off_t>(MEM_CONFIG_SIZE));
	if (err != 0) {
		close(mem_cfg_fd);
		mem_cfg_fd = -1;
		OVX_LOG(ERR, EAL, "Cannot reserve %zu bytes in run-time directory %s: %s\n",
			MEM_CONFIG_SIZE, eal_runtime_dir(), strerror(err));
		ovx_exit(1, "Cannot reserve '%s' for ovx_mem_config\n", path);
	}

	/* A retried start-up maps afresh. */
	if (mem_cfg_map != nullptr) {
		munmap(mem_cfg_map, MEM_CONFIG_SIZE);
		mem_cfg_map = nullptr;
	}
	void *addr = mmap(hint, MEM_CONFIG_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, mem_cfg_fd, 0);
	if (addr == MAP_FAILED)
		ovx_panic("Cannot mmap memory for ovx_config\n");
	mem_cfg_map = addr;

	auto *cfg = static_cast<struct ovx_mem_config *>(addr);
	memcpy(static_cast<void *>(cfg), &early_mem_config, MEM_CONFIG_SIZE);
	ovx_config.mem_config = cfg;
	cfg->mem_cfg_addr = reinterpret_cast<uintptr_t>(cfg);
}

void ovx_eal_config_attach()
{
	if (internal_config.no_shconf)
		return;
	const char *path = eal_runtime_config_path();
	if (mem_cfg_fd < 0) {
		mem_cfg_fd = open(path, O_RDWR);
		if (mem_cfg_fd < 0)
			ovx_panic("Cannot open '%s' for ovx_mem_config\n", path);
	}
	void *addr = mmap(nullptr, MEM_CONFIG_SIZE, PROT_READ, MAP_SHARED, mem_cfg_fd, 0);
	if (addr == MAP_FAILED)
		ovx_panic("Cannot mmap memory for ovx_config! error %i (%s)\n", errno,
			  strerror(errno));
	mem_cfg_map = addr;
	ovx_config.mem_config = static_cast<struct ovx_mem_config *>(addr);
}

/* Undoes ovx_eal_config_attach() when there is nothing to attach to. */
void config_detach()
{
	if (mem_cfg_map != nullptr)
		munmap(mem_cfg_map, MEM_CONFIG_SIZE);
	mem_cfg_map = nullptr;
	ovx_config.mem_config = &early_mem_config;
	if (mem_cfg_fd >= 0)
		close(mem_cfg_fd);
	mem_cfg_fd = -1;
}

/* Waits for the primary to finish its start-up. The primary's lock is
 * tested before and while waiting: a primary that died during start-up
 * left a file whose magic may even be set, over stale pages. False when
 * no primary is running. */
bool config_wait_primary()
{
	if (internal_config.no_shconf)
		return true;
	volatile uint32_t *magic = &ovx_config.mem_config->magic;
	for (unsigned spins = 0;; spins++) {
		if ((spins & 63) == 0 && !config_lock_held(mem_cfg_fd))
			return false;
		if (__atomic_load_n(magic, __ATOMIC_ACQUIRE) == OVX_MAGIC)
			return true;
		sched_yield();
	}
}

void ovx_eal_config_reattach()
{
	if (internal_config.no_shconf)
		return;
	const struct ovx_mem_config *ro = ovx_config.mem_config;
	void *want = reinterpret_cast<void *>(static_cast<uintptr_t>(ro->mem_cfg_addr));
	munmap(mem_cfg_map, MEM_CONFIG_SIZE);
	mem_cfg_map = nullptr;

	void *got = mmap(want, MEM_CONFIG_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, mem_cfg_fd, 0);
	if (got == MAP_FAILED)
		ovx_panic("Cannot mmap memory for ovx_config! error %i (%s)\n", errno,
			  strerror(errno));
	if (got != want)
		ovx_panic("Cannot mmap memory for ovx_config at [%p], got [%p] - please use "
			  "'--base-virtaddr' option\n",
			  want, got);
	close(mem_cfg_fd);
	mem_cfg_fd = -1;
	mem_cfg_map = got;
	ovx_config.mem_config = static_cast<struct ovx_mem_config *>(got);
}

/* Maps the shared configuration as the process type asks; 0, or -ENODEV
 * when a secondary finds no primary. */
int ovx_config_init()
{
	ovx_config.process_type = internal_config.process_type;
	switch (ovx_config.process_type) {
	case OVX_PROC_PRIMARY:
		ovx_eal_config_create();
		return 0;
	case OVX_PROC_SECONDARY:
		if (!internal_config.no_shconf && !ovx_eal_primary_proc_alive(nullptr))
			return -ENODEV;
		ovx_eal_config_attach();
		if (!config_wait_primary()) {
			config_detach();
			return -ENODEV;
		}
		ovx_eal_config_reattach();
		return 0;
	default:
		ovx_panic("Invalid process type\n");
	}
}

int sync_func(void *)
{
	return 0;
}

/* The steps up to VFIO clear the guard on failure so that start-up may be tried
 * once more; whatever the failed call queued must not be seen twice, or a
 * retry would duplicate every -w and --vdev. Device arguments no bus has
 * seen yet are removed; once the buses were scanned they may point at
 * them, so those stay and the retry does not add them again. */
void fail_and_clear_guard(int err, struct ovx_devargs *devargs_before_call, bool scanned)
{
	ovx::eal::eal_options_discard_lists();
	if (scanned)
		ovx::eal::eal_devargs_retain_added(devargs_before_call);
	else
		ovx::eal::eal_devargs_remove_added(devargs_before_call);
	if (err != 0)
		ovx_errno = err;
	__atomic_store_n(&run_once, 0, __ATOMIC_RELEASE);
}

void release_hugepage_dir_locks()
{
	for (auto &h : internal_config.hugepage_info) {
		if (h.lock_descriptor < 0)
			continue;
		flock(h.lock_descriptor, LOCK_UN);
		close(h.lock_descriptor);
		h.lock_descriptor = -1;
	}
}

void check_mem_on_local_socket()
{
	unsigned socket_id = lcore_config[ovx_config.master_lcore].socket_id;
	const struct ovx_memseg *ms = ovx_config.mem_config->memseg;
	for (unsigned i = 0; i < OVX_MAX_MEMSEG; i++)
		if (ms[i].len != 0 && static_cast<unsigned>(ms[i].socket_id) == socket_id)
			return;
	OVX_LOG(WARNING, EAL, "WARNING: Master core has no memory on local socket!\n");
}

/* Part of ovx_eal_init(), under whose name its panics are reported. */
void start_workers()
{
	for (unsigned i = 0; i < OVX_MAX_LCORE; i++) {
		if (ovx_config.lcore_role[i] != OVX_LCORE_ROLE_NORMAL || i == ovx_config.master_lcore)
			continue;
		ovx_lcore_config *lc = &lcore_config[i];
		if (pipe(lc->pipe_master2slave) < 0)
			__ovx_panic("ovx_eal_init", "Cannot create pipe\n");
		if (pipe(lc->pipe_slave2master) < 0)
			__ovx_panic("ovx_eal_init", "Cannot create pipe\n");
		__atomic_store_n(&lc->state, OVX_LCORE_WAIT, __ATOMIC_RELEASE);

		eal_thread_create_lock();
		int ret = pthread_create(&lc->thread_id, nullptr, eal_thread_loop, nullptr);
		eal_thread_create_unlock();
		if (ret != 0)
			__ovx_panic("ovx_eal_init", "Cannot create thread\n");
		eal_thread_mark_worker(i);

		char name[16];
		snprintf(name, sizeof(name), "lcore-slave-%d", i);
		if (ovx_thread_setname(lc->thread_id, name) != 0)
			OVX_LOG(DEBUG, EAL, "Cannot set name for lcore thread\n");
	}
}

/* What a failed start-up step leaves behind. */
enum class undo : unsigned char {
	/* Nothing to undo; the once-guard, when taken, stays set: the
	 * process keeps what the step built and cannot start again. */
	keep_guard,
	/* The guard is cleared for a retry; the device arguments this call
	 * added are removed (no bus has seen them yet). */
	retry_before_scan,
	/* The guard is cleared for a retry; the device arguments this call
	 * added stay, as scanned buses may point at them. */
	retry_after_scan,
};

/* The state the steps of one ovx_eal_init() call share. */
struct init_call {
	int argc;
	char **argv;
	pthread_t master_thread;
	/* The last device argument before this call: those after it are
	 * the call's own. */
	struct ovx_devargs *devargs_before;
	int fctret; /* the index eal_parse_args() returned */
};

struct init_step {
	const char *name;
	bool (*run)(init_call &c);
	/* The alert of a failure (null: none). */
	const char *alert;
	/* ovx_errno after a failure; 0 leaves what the step set. */
	int err;
	undo level;
};

/* A step that cannot fail. */
template <void (*fn)()> bool always(init_call &)
{
	fn();
	return true;
}

/* A step whose function fails with a negative result. */
template <int (*fn)()> bool not_negative(init_call &)
{
	return fn() >= 0;
}

/* A step whose function fails with any result but 0. */
template <int (*fn)()> bool zero(init_call &)
{
	return fn() == 0;
}

bool take_once_guard(init_call &c)
{
	uint32_t expected = 0;
	if (!__atomic_compare_exchange_n(&run_once, &expected, 1, false, __ATOMIC_ACQ_REL,
					 __ATOMIC_ACQUIRE))
		return false;
	/* Device arguments that were there before this call are kept when it
	 * fails; only those it added are removed. */
	c.devargs_before = TAILQ_LAST(&devargs_list, ovx_devargs_list);
	return true;
}

/* Identity in syslog, the thread for the master's ready line, defaults,
 * then the log level for the steps below. Without "--proc-type" a process
 * is primary, also when an earlier, failed call asked for a secondary. */
bool prepare(init_call &c)
{
	const char *slash = strrchr(c.argv[0], '/');
	snprintf(logid, sizeof(logid), "%s", slash != nullptr ? slash + 1 : c.argv[0]);
	c.master_thread = pthread_self();
	eal_reset_internal_config(&internal_config);
	internal_config.process_type = OVX_PROC_PRIMARY;
	ovx::eal::eal_log_level_parse(c.argc, c.argv);
	return true;
}

bool parse_options(init_call &c)
{
	c.fctret = ovx::eal::eal_parse_args(c.argc, c.argv);
	return c.fctret >= 0;
}

bool choose_iova_mode(init_call &)
{
	ovx_config.iova_mode = ovx_bus_get_iommu_class();
	/* Made-up addresses are IO addresses of their own, never virtual ones. */
	if (ovx::eal::made_up_iova()) {
		ovx_config.iova_mode = OVX_IOVA_PA;
		return true;
	}
	if (ovx_config.iova_mode == OVX_IOVA_VA && ovx_eal_check_module("ovx_kni") == 1) {
		ovx_config.iova_mode = OVX_IOVA_PA;
		OVX_LOG(WARNING, EAL,
			"Some devices want IOVA as VA but PA will be used because.. KNI module inserted\n");
	}
	return true;
}

bool discover_hugepages(init_call &)
{
	if (internal_config.no_hugetlbfs || internal_config.process_type == OVX_PROC_SECONDARY)
		return true;
	return eal_hugepage_info_init() >= 0;
}

/* The default memory without hugepages, the cycle-counter note and the
 * random seed. */
bool settle_defaults(init_call &)
{
	if (internal_config.memory == 0 && internal_config.force_sockets == 0 &&
	    internal_config.no_hugetlbfs)
		internal_config.memory = NO_HUGE_DEFAULT_MEMORY;
	if (internal_config.vmware_tsc_map == 1)
		OVX_LOG(DEBUG, EAL,
			"Using VMWARE TSC MAP, you must have monitor_control.pseudo_perfctr = TRUE\n");
	srand48(static_cast<long>(ovx_get_tsc_cycles()));
	return true;
}

bool init_logging(init_call &)
{
	return ovx_eal_log_init(logid, internal_config.syslog_facility) >= 0;
}

bool init_vfio(init_call &)
{
	if (ovx_vfio_enable("vfio") != 0)
		return false;
	return !(ovx_vfio_is_enabled("vfio") && ovx_config.process_type == OVX_PROC_PRIMARY &&
		 vfio_mp_sync_setup() < 0);
}

bool init_master(init_call &c)
{
	eal_thread_init_master(ovx_config.master_lcore);
	char cpuset[256];
	int cut = eal_thread_dump_affinity(cpuset, sizeof(cpuset));
	OVX_LOG(DEBUG, EAL, "Master lcore %u is ready (tid=%x;cpuset=[%s%s])\n",
		ovx_config.master_lcore, static_cast<unsigned>(c.master_thread), cpuset,
		cut == 0 ? "" : "...");
	return true;
}

/* One worker per further normal lcore, each run once. */
bool run_workers(init_call &)
{
	start_workers();
	ovx_eal_mp_remote_launch(sync_func, nullptr, OVX_SKIP_MASTER);
	ovx_eal_mp_wait_lcore();
	return true;
}

/* No service lcore is not a failure. */
bool start_default_services(init_call &)
{
	int ret = ovx_service_start_with_defaults();
	return ret >= 0 || ret == -ENOTSUP;
}

/* Every run-time file goes into one directory that start-up does not
 * create: a missing one (a user whose HOME is gone) is the operator's to
 * fix, said in one line before any file is opened there. */
bool check_runtime_dir(init_call &)
{
	if (internal_config.no_shconf && internal_config.no_hugetlbfs)
		return true; /* no run-time file is made */
	const char *dir = eal_runtime_dir();
	struct stat st;
	if (stat(dir, &st) != 0) {
		const int err = errno;
		OVX_LOG(ERR, EAL, "Run-time directory %s: %s\n", dir, strerror(err));
		ovx_errno = err;
		return false;
	}
	if (!S_ISDIR(st.st_mode)) {
		OVX_LOG(ERR, EAL, "Run-time directory %s is not a directory\n", dir);
		ovx_errno = ENOTDIR;
		return false;
	}
	return true;
}

/* The last write of start-up: secondaries wait for it. */
bool publish(init_call &)
{
	if (internal_config.process_type == OVX_PROC_PRIMARY) {
		ovx::eal::shared_layout_publish(ovx_config.mem_config);
		__atomic_store_n(&ovx_config.mem_config->magic, OVX_MAGIC, __ATOMIC_RELEASE);
	}
	return true;
}

/* A secondary uses nothing of the primary's whose layout it does not
 * share: it lets go of the configuration again. */
bool check_shared_layout(init_call &)
{
	if (internal_config.process_type != OVX_PROC_SECONDARY || internal_config.no_shconf)
		return true;
	if (ovx::eal::shared_layout_check(ovx_config.mem_config) == 0)
		return true;
	config_detach();
	return false;
}

/* ovx_eal_init() runs these in order and stops at the first failure. */
constexpr init_step init_steps[] = {
	{"processor", [](init_call &) { return ovx_cpu_is_supported() != 0; },
	 "unsupported cpu type.", ENOTSUP, undo::keep_guard},
	{"once-guard", take_once_guard, "already called initialization.", EALREADY,
	 undo::keep_guard},
	{"arguments",
	 [](init_call &c) { return c.argc >= 1 && c.argv != nullptr && c.argv[0] != nullptr; },
	 "Invalid 'command line' arguments.", EINVAL, undo::retry_before_scan},
	{"defaults and log level", prepare, nullptr, 0, undo::keep_guard},
	{"lcores", not_negative<ovx_eal_cpu_init>, "Cannot detect lcores.", ENOTSUP,
	 undo::keep_guard},
	{"options", parse_options, "Invalid 'command line' arguments.", EINVAL,
	 undo::retry_before_scan},
	{"plug-ins", not_negative<eal_plugins_init>, "Cannot init plugins\n", EINVAL,
	 undo::retry_before_scan},
	{"device arguments", zero<eal_option_device_parse>, nullptr, ENODEV, undo::retry_before_scan},
	{"bus scan", zero<ovx_bus_scan>, "Cannot scan the buses for devices\n", ENODEV,
	 undo::retry_after_scan},
	{"IOVA mode", choose_iova_mode, nullptr, 0, undo::keep_guard},
	{"hugepages", discover_hugepages, "Cannot get hugepage information.", EACCES,
	 undo::retry_after_scan},
	{"memory defaults", settle_defaults, nullptr, 0, undo::keep_guard},
	{"run-time directory", check_runtime_dir, nullptr, 0, undo::retry_after_scan},
	{"shared configuration", not_negative<ovx_config_init>, "no primary process is running",
	 ENODEV, undo::retry_after_scan},
	{"shared layout", check_shared_layout, "shared memory layout differs from the primary's", EPROTO,
	 undo::retry_after_scan},
	{"logging", init_logging, "Cannot init logging.", ENOMEM, undo::retry_after_scan},
	{"VFIO", init_vfio, "Cannot init VFIO\n", EAGAIN, undo::retry_after_scan},
	/* From here on a failure leaves the guard set. */
	{"memory", not_negative<ovx_eal_memory_init>, "Cannot init memory\n", ENOMEM,
	 undo::keep_guard},
	{"hugepage directory locks", always<release_hugepage_dir_locks>, nullptr, 0,
	 undo::keep_guard},
	{"memory zones", not_negative<ovx_eal_memzone_init>, "Cannot init memzone\n", ENODEV,
	 undo::keep_guard},
	{"named object lists", not_negative<ovx_eal_tailqs_init>,
	 "Cannot init tail queues for objects\n", EFAULT, undo::keep_guard},
	{"alarms", not_negative<ovx_eal_alarm_init>, "Cannot init interrupt-handling thread\n", 0,
	 undo::keep_guard},
	{"timer", not_negative<ovx_eal_timer_init>, "Cannot init HPET or TSC timers\n", ENOTSUP,
	 undo::keep_guard},
	{"local memory check", always<check_mem_on_local_socket>, nullptr, 0, undo::keep_guard},
	{"master lcore", init_master, nullptr, 0, undo::keep_guard},
	{"interrupt thread", not_negative<ovx_eal_intr_init>,
	 "Cannot init interrupt-handling thread\n", 0, undo::keep_guard},
	{"workers", run_workers, nullptr, 0, undo::keep_guard},
	{"services", zero<ovx_service_init>, "ovx_service_init() failed\n", ENOEXEC, undo::keep_guard},
	{"probe", zero<ovx_bus_probe>, "Cannot probe devices\n", ENOTSUP, undo::keep_guard},
	{"default services", start_default_services, nullptr, ENOEXEC, undo::keep_guard},
	{"publish", publish, nullptr, 0, undo::keep_guard},
};

} /* namespace */

extern "C" {

struct ovx_runtime_config *ovx_eal_get_configuration(void)
{
	return &ovx_config;
}

enum ovx_proc_type_t ovx_eal_process_type(void)
{
	return ovx_config.process_type;
}

enum ovx_iova_mode ovx_eal_iova_mode(void)
{
	return ovx_config.iova_mode;
}

enum ovx_lcore_role_t ovx_eal_lcore_role(unsigned lcore_id)
{
	return ovx_config.lcore_role[lcore_id];
}

int ovx_eal_has_hugepages(void)
{
	return !internal_config.no_hugetlbfs;
}

int ovx_eal_has_pci(void)
{
	return !internal_config.no_pci;
}

int ovx_eal_create_uio_dev(void)
{
	return internal_config.create_uio_dev ? 1 : 0;
}

enum ovx_intr_mode ovx_eal_vfio_intr_mode(void)
{
	return internal_config.vfio_intr_mode;
}

const char *ovx_eal_mbuf_default_mempool_ops(void)
{
	return internal_config.mbuf_pool_ops_name;
}

int ovx_eal_iopl_init(void)
{
	return 0;
}

void ovx_eal_init_alert(const char *msg)
{
	fprintf(stderr, "EAL: FATAL: %s\n", msg);
	OVX_LOG(ERR, EAL, "%s\n", msg);
}

int eal_parse_sysfs_value(const char *filename, unsigned long *val)
{
	FILE *f = fopen(filename, "r");
	if (f == nullptr) {
		OVX_LOG(ERR, EAL, "%s(): cannot open sysfs value %s\n", __func__, filename);
		return -1;
	}
	char buf[8192];
	if (fgets(buf, sizeof(buf), f) == nullptr) {
		OVX_LOG(ERR, EAL, "%s(): cannot read sysfs value %s\n", __func__, filename);
		fclose(f);
		return -1;
	}
	char *end = nullptr;
	*val = strtoul(buf, &end, 0);
	if (buf[0] == '\0' || buf[0] == '\n' || end == nullptr || *end != '\n') {
		OVX_LOG(ERR, EAL, "%s(): cannot parse sysfs value %s\n", __func__, filename);
		fclose(f);
		return -1;
	}
	fclose(f);
	return 0;
}

int ovx_eal_check_module(const char *module_name)
{
	if (module_name == nullptr)
		return -1;
	struct stat st;
	if (ovx_devfile_stat("/sys/module", &st) != 0) {
		int e = errno;
		OVX_LOG(DEBUG, EAL, "sysfs is not mounted! error %i (%s)\n", e, strerror(e));
		return -1;
	}
	char path[4096];
	int n = snprintf(path, sizeof(path), "/sys/module/%s", module_name);
	if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
		OVX_LOG(DEBUG, EAL, "Could not format module path\n");
		return -1;
	}
	if (ovx_devfile_stat(path, &st) == 0)
		return 1;
	int e = errno;
	OVX_LOG(DEBUG, EAL, "Module %s not found! error %i (%s)\n", path, e, strerror(e));
	return 0;
}

enum ovx_proc_type_t eal_proc_type_detect(void)
{
	enum ovx_proc_type_t ptype = OVX_PROC_PRIMARY;
	const char *path = eal_runtime_config_path();

	if (mem_cfg_fd < 0)
		mem_cfg_fd = open(path, O_RDWR);
	if (mem_cfg_fd >= 0 && take_config_lock(mem_cfg_fd) < 0)
		ptype = OVX_PROC_SECONDARY;
	OVX_LOG(INFO, EAL, "Auto-detected process type: %s\n",
		ptype == OVX_PROC_PRIMARY ? "PRIMARY" : "SECONDARY");
	return ptype;
}

int ovx_eal_init(int argc, char **argv)
{
	init_call call = {argc, argv, {}, nullptr, -1};
	for (const init_step &step : init_steps) {
		if (step.run(call))
			continue;
		if (step.alert != nullptr)
			ovx_eal_init_alert(step.alert);
		switch (step.level) {
		case undo::keep_guard:
			if (step.err != 0)
				ovx_errno = step.err;
			break;
		case undo::retry_before_scan:
			fail_and_clear_guard(step.err, call.devargs_before, false);
			break;
		case undo::retry_after_scan:
			fail_and_clear_guard(step.err, call.devargs_before, true);
			break;
		}
		return -1;
	}
	return call.fctret;
}

} /* extern "C" */
