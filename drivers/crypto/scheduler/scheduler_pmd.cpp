/*
 * The scheduler as a device: its device arguments, probe and remove, and
 * the crypto device operations that configure, start and stop it over its
 * slaves.
 */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_bus_vdev.h"
#include "ovx_kvargs.h"
#include "ovx_cxx.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"
#include "scheduler_pmd_private.h"

using namespace ovx::scheduler;

namespace ovx::scheduler {
// Turns a device-argument string into a crypto device that spreads its work over other crypto
// devices. Probe fills a temporary argument record, and creation copies it into the device's
// private data, where slave names wait as text. Configure, start, info and queue-pair setup first
// try to attach those waiting names, so slaves may appear after the scheduler does. Most
// operations then loop over the attached slaves and pass the request on, while the hooks in the
// private data's ops supply what differs between modes. Start and stop are mirror images around
// those hooks, and remove detaches the slaves before the device is destroyed.
uint8_t cryptodev_driver_id;
} // namespace ovx::scheduler

#define SCHED_PMD_INFO(fmt, ...) ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: " fmt __VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr unsigned default_max_qp = 8;
constexpr unsigned default_max_sessions = 2048;
// Multiplied by the number of slaves and rounded up to a power of two when start builds the
// ordering ring: 3 slaves give 768, hence 1024 slots.
constexpr unsigned order_ring_per_slave = 256;

// Lives on the probe's stack and starts zeroed, so the counts begin at 0 and ordering is off
// unless the text enables it. Whatever must outlast the probe has to be copied out during
// creation.
struct scheduler_probe_args {
	struct ovx_cryptodev_pmd_init_params dev_params;
	uint32_t nb_slaves;
	uint32_t mode;
	uint32_t enable_ordering;
	uint16_t wcmask[max_workers];
	// Number of valid entries in wcmask. Both the mask and the list parser reset it first, so the
	// one that runs later replaces the other's result.
	uint16_t nb_wc;
	char slave_names[max_slaves][OVX_CRYPTODEV_SCHEDULER_NAME_MAX_LEN];
};

struct word_map {
	const char *name;
	uint32_t val;
};

const word_map scheduler_mode_map[] = {
	{"round-robin", CDEV_SCHED_MODE_ROUNDROBIN},
	{"packet-size-distr", CDEV_SCHED_MODE_PKT_SIZE_DISTR},
	{"fail-over", CDEV_SCHED_MODE_FAILOVER},
	{"multi-core", CDEV_SCHED_MODE_MULTICORE},
};

const word_map scheduler_ordering_map[] = {
	{"enable", 1},
	{"disable", 0},
};

const char *const scheduler_valid_params[] = {
	"name", "slave", "mode", "ordering", "max_nb_queue_pairs", "max_nb_sessions", "socket_id", "coremask",
	"corelist", nullptr,
};

/* ---- device arguments ------------------------------------------------- */

int parse_integer_arg(const char *, const char *value, void *extra)
{
	// The field must be int-sized, as the handler sees it only through a void pointer. Text
	// without leading digits, or no value, gives 0, which is accepted; "12abc" gives 12.
	int *i = static_cast<int *>(extra);
	*i = int(strtol(value != nullptr ? value : "", nullptr, 10));
	if (*i < 0) {
		SCHED_LOG_ERR("Argument has to be positive.\n\n");
		return -EINVAL;
	}
	return 0;
}

// Gives 0 to 15, or -1 for a character that is no hex digit. The cast to unsigned char matters
// because tolower is undefined for negative char values.
int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	c = char(tolower(static_cast<unsigned char>(c)));
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

// Reads the mask from its last digit, so lcore numbers rise from the least significant bit. "0x16"
// gives digit 6, lcores 1 and 2, then digit 1, lcore 4, leaving {1, 2, 4} in wcmask. An empty mask
// or a bad digit fails the probe.
int parse_coremask_arg(const char *, const char *value, void *extra)
{
	auto *params = static_cast<scheduler_probe_args *>(extra);
	params->nb_wc = 0;
	if (value == nullptr)
		return -1;
	while (*value == ' ' || *value == '\t')
		value++;
	if (value[0] == '0' && (value[1] == 'x' || value[1] == 'X'))
		value += 2;
	int len = int(strlen(value));
	while (len > 0 && (value[len - 1] == ' ' || value[len - 1] == '\t'))
		len--;
	if (len == 0)
		return -1;
	unsigned lcore = 0;
	// The lcore bound ends the scan at max_workers bits, so higher digits are neither used nor
	// checked. As an lcore is visited once at most, nb_wc cannot outgrow wcmask.
	for (int i = len - 1; i >= 0 && lcore < max_workers; i--) {
		int v = hex_digit(value[i]);
		if (v < 0)
			return -1;
		for (unsigned b = 0; b < 4 && lcore < max_workers; b++, lcore++) {
			if (v & (1 << b))
				params->wcmask[params->nb_wc++] = uint16_t(lcore);
		}
	}
	return 0;
}

// Takes decimal numbers parted by a single character of whatever kind; the tests use a colon, as
// in "1:2", since a comma separates device arguments. Reading ends at the first place where a
// digit is expected but missing, and that still counts as success, even with no core found.
int parse_corelist_arg(const char *, const char *value, void *extra)
{
	auto *params = static_cast<scheduler_probe_args *>(extra);
	params->nb_wc = 0;
	const char *p = value != nullptr ? value : "";
	while (isdigit(static_cast<unsigned char>(*p))) {
		char *end = nullptr;
		unsigned long core = strtoul(p, &end, 10);
		// A core out of range is logged and skipped, and the rest of the list is still read.
		if (core >= max_workers) {
			SCHED_LOG_ERR("Invalid worker core %u, should be smaller than %u.\n\n", unsigned(core), max_workers);
		} else if (params->nb_wc < max_workers) {
			params->wcmask[params->nb_wc++] = uint16_t(core);
		}
		// Has to be tested before stepping over the separator, or p would move past the
		// terminating null.
		if (*end == '\0')
			break;
		p = end + 1;
	}
	return 0;
}

int parse_name_arg(const char *, const char *value, void *extra)
{
	auto *params = static_cast<ovx_cryptodev_pmd_init_params *>(extra);
	// The longest name accepted has OVX_CRYPTODEV_NAME_MAX_LEN - 2 characters.
	if (value == nullptr || strlen(value) >= OVX_CRYPTODEV_NAME_MAX_LEN - 1) {
		SCHED_LOG_ERR("Invalid name %s, should be less than %u bytes.\n\n", value != nullptr ? value : "",
			      OVX_CRYPTODEV_NAME_MAX_LEN - 1);
		return -EINVAL;
	}
	snprintf(params->name, sizeof(params->name), "%s", value);
	return 0;
}

// Runs once for each "slave=" in the text and appends to slave_names, so the order of the text is
// kept. The limit is checked before the index moves; a name too long for its slot is cut.
int parse_slave_arg(const char *, const char *value, void *extra)
{
	auto *params = static_cast<scheduler_probe_args *>(extra);
	if (params->nb_slaves >= max_slaves) {
		SCHED_LOG_ERR("Too many slaves.\n\n");
		return -ENOMEM;
	}
	snprintf(params->slave_names[params->nb_slaves++], OVX_CRYPTODEV_SCHEDULER_NAME_MAX_LEN, "%s",
		 value != nullptr ? value : "");
	return 0;
}

// Matches whole words with case respected. A null value matches nothing, and on failure *out keeps
// its old value.
int parse_word(const char *value, const word_map *map, unsigned n, uint32_t *out)
{
	for (unsigned i = 0; i < n; i++) {
		if (value != nullptr && strcmp(value, map[i].name) == 0) {
			*out = map[i].val;
			return 0;
		}
	}
	SCHED_LOG_ERR("Unrecognized input.\n\n");
	return -EINVAL;
}

int parse_mode_arg(const char *, const char *value, void *extra)
{
	// The 4 is the length of scheduler_mode_map. A mode added to the map's end is not recognised
	// until this count grows too.
	return parse_word(value, scheduler_mode_map, 4, &static_cast<scheduler_probe_args *>(extra)->mode);
}

int parse_ordering_arg(const char *, const char *value, void *extra)
{
	return parse_word(value, scheduler_ordering_map, 2,
			  &static_cast<scheduler_probe_args *>(extra)->enable_ordering);
}

int scheduler_parse_init_params(scheduler_probe_args *params, const char *args)
{
	ovx_kvargs *kvlist = ovx_kvargs_parse(args, scheduler_valid_params);
	if (kvlist == nullptr)
		return -EINVAL;
	// Releases the parsed list on both the error and the success return below.
	auto free_list = ovx::scope_exit([&] { ovx_kvargs_free(kvlist); });
	struct {
		const char *key;
		ovx_arg_handler_t handler;
		// Each handler casts this back to its own type, unchecked by the compiler: an int for the
		// numbers, dev_params for the name, the whole record for the others. Handler and field
		// must be changed together.
		void *field;
	} steps[] = {
		{"max_nb_queue_pairs", parse_integer_arg, &params->dev_params.max_nb_queue_pairs},
		{"max_nb_sessions", parse_integer_arg, &params->dev_params.max_nb_sessions},
		{"socket_id", parse_integer_arg, &params->dev_params.socket_id},
		{"coremask", parse_coremask_arg, params},
		{"corelist", parse_corelist_arg, params},
		{"name", parse_name_arg, &params->dev_params},
		{"slave", parse_slave_arg, params},
		{"mode", parse_mode_arg, params},
		{"ordering", parse_ordering_arg, params},
	};
	// Keys are handled in table order, not text order, so a corelist overrides a coremask wherever
	// the two stand in the string. A key absent from the text leaves its default alone.
	for (const auto &s : steps) {
		if (ovx_kvargs_process(kvlist, s.key, s.handler, s.field) < 0)
			return -EINVAL;
	}
	return 0;
}

const char *mode_word(uint32_t mode)
{
	for (const auto &m : scheduler_mode_map) {
		if (m.val == mode)
			return m.name;
	}
	return "";
}

/* ---- operations --------------------------------------------------------- */

void free_qp_state(scheduler_qp *qp)
{
	// Close empties the record but keeps it, and a later release comes through here again.
	// Clearing both pointers prevents a second free of the same memory.
	ovx_ring_free(qp->order_ring);
	qp->order_ring = nullptr;
	ovx_free(qp->private_qp_ctx);
	qp->private_qp_ctx = nullptr;
}

int scheduler_pmd_config(struct ovx_cryptodev *dev, struct ovx_cryptodev_config *config)
{
	// Waiting slaves are attached first so that the configuration below reaches them as well.
	int ret = scheduler_attach_init_slave(dev);
	if (ret < 0)
		return ret;
	scheduler_dev_private *sched = priv_of(dev);
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		ret = ovx_cryptodev_configure(sched->slaves[i].dev_id, config);
		if (ret < 0)
			return ret;
	}
	return 0;
}

// Rebuilds the ordering ring of one queue pair, because its size depends on the current number of
// slaves. With ordering off or no slaves, the pair is left without a ring and the call succeeds.
int update_order_ring(struct ovx_cryptodev *dev, uint16_t qp_id)
{
	scheduler_dev_private *sched = priv_of(dev);
	scheduler_qp *qp = qp_of(dev, qp_id);
	// The old ring goes first because its successor is created under the same name, built from the
	// device and queue-pair ids.
	ovx_ring_free(qp->order_ring);
	qp->order_ring = nullptr;
	if (!sched->reordering_enabled || sched->nb_slaves == 0)
		return 0;
	char name[OVX_RING_NAMESIZE];
	unsigned size = unsigned(ovx_align64pow2(uint64_t(sched->nb_slaves) * order_ring_per_slave));
	snprintf(name, sizeof(name), "%s_rb_%u_%u", "crypto_scheduler", unsigned(dev->data->dev_id), unsigned(qp_id));
	// Single producer and single consumer: one thread at a time may enqueue on a queue pair and
	// one may dequeue, matching the sp and sc ring calls in the ordering helpers.
	qp->order_ring = ovx_ring_create(name, size, int(ovx_socket_id()), OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	if (qp->order_ring == nullptr) {
		SCHED_LOG_ERR("failed to create order ring\n");
		return -ENOMEM;
	}
	return 0;
}

// The order matters: attach waiting slaves, size the rings by the slave count, check mode and
// slaves, let the mode take on each slave, start the mode, and start the slaves last. An already
// started device returns 0 untouched.
int scheduler_pmd_start(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	if (dev->data->dev_started)
		return 0;
	int ret = scheduler_attach_init_slave(dev);
	if (ret < 0)
		return ret;
	for (unsigned i = 0; i < dev->data->nb_queue_pairs; i++) {
		if (qp_of(dev, i) != nullptr && update_order_ring(dev, uint16_t(i)) < 0) {
			SCHED_LOG_ERR("Failed to update reorder buffer\n");
			return -ENOMEM;
		}
	}
	if (sched->mode == CDEV_SCHED_MODE_NOT_SET) {
		SCHED_LOG_ERR("Scheduler mode is not set\n");
		return -1;
	}
	if (sched->nb_slaves == 0) {
		SCHED_LOG_ERR("No slave in the scheduler\n");
		return -1;
	}
	if (sched->ops.slave_attach == nullptr)
		return -ENOTSUP;
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		if (sched->ops.slave_attach(dev, sched->slaves[i].dev_id) < 0) {
			SCHED_LOG_ERR("Failed to attach slave\n");
			return -ENOTSUP;
		}
	}
	if (sched->ops.scheduler_start == nullptr)
		return -ENOTSUP;
	if (sched->ops.scheduler_start(dev) < 0) {
		SCHED_LOG_ERR("Scheduler start failed\n");
		return -1;
	}
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		uint8_t id = sched->slaves[i].dev_id;
		struct ovx_cryptodev *slave = ovx_cryptodev_pmd_get_dev(id);
		// Calls the slave driver's own operation directly. A slave lacking it fails the start,
		// whereas stop just passes over a slave without dev_stop.
		ret = slave->dev_ops->dev_start != nullptr ? slave->dev_ops->dev_start(slave) : -ENOTSUP;
		if (ret < 0) {
			SCHED_LOG_ERR("Failed to start slave dev %u\n", unsigned(id));
			return ret;
		}
	}
	return 0;
}

// Undoes start: slaves stop first, then the mode, then the mode lets go of each slave. The slaves
// array is not edited here, so the next start can take on the same slaves again.
void scheduler_pmd_stop(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	if (!dev->data->dev_started)
		return;
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		struct ovx_cryptodev *slave = ovx_cryptodev_pmd_get_dev(sched->slaves[i].dev_id);
		if (slave->dev_ops->dev_stop != nullptr)
			slave->dev_ops->dev_stop(slave);
	}
	if (sched->ops.scheduler_stop != nullptr)
		sched->ops.scheduler_stop(dev);
	for (unsigned i = 0; i < sched->nb_slaves && sched->ops.slave_detach != nullptr; i++)
		sched->ops.slave_detach(dev, sched->slaves[i].dev_id);
}

// Refused while the device runs. An error from a slave returns before the scheduler's own memory
// is released, so its state is still there for another close.
int scheduler_pmd_close(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	if (dev->data->dev_started)
		return -EBUSY;
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		struct ovx_cryptodev *slave = ovx_cryptodev_pmd_get_dev(sched->slaves[i].dev_id);
		int ret = slave->dev_ops->dev_close != nullptr ? slave->dev_ops->dev_close(slave) : 0;
		if (ret < 0)
			return ret;
	}
	for (unsigned i = 0; i < dev->data->nb_queue_pairs; i++) {
		// Frees what the record points to but leaves the record in its slot; queue-pair release
		// frees the record itself.
		if (scheduler_qp *qp = qp_of(dev, i))
			free_qp_state(qp);
	}
	ovx_free(sched->private_ctx);
	sched->private_ctx = nullptr;
	ovx_free(sched->capabilities);
	// Cleared because remove frees the same pointer later on.
	sched->capabilities = nullptr;
	return 0;
}

void scheduler_pmd_info_get(struct ovx_cryptodev *dev, struct ovx_cryptodev_info *info)
{
	if (info == nullptr)
		return;
	scheduler_dev_private *sched = priv_of(dev);
	uint32_t max_sessions = sched->nb_slaves == 0 ? default_max_sessions : UINT32_MAX;
	scheduler_attach_init_slave(dev);
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		struct ovx_cryptodev_info si;
		ovx_cryptodev_info_get(sched->slaves[i].dev_id, &si);
		// A session is set up on every slave, so the smallest limit decides: slaves allowing 4096
		// and 1024 sessions give 1024.
		if (si.sym.max_nb_sessions < max_sessions)
			max_sessions = si.sym.max_nb_sessions;
	}
	info->driver_id = cryptodev_driver_id;
	info->feature_flags = dev->feature_flags;
	info->capabilities = sched->capabilities;
	info->max_nb_queue_pairs = sched->max_nb_queue_pairs;
	info->sym.max_nb_sessions = max_sessions;
}

// Adds to the counters already in *stats, so the caller must pass a cleared structure to get plain
// totals. Slaves without the operation are left out of the sum.
void scheduler_pmd_stats_get(struct ovx_cryptodev *dev, struct ovx_cryptodev_stats *stats)
{
	scheduler_dev_private *sched = priv_of(dev);
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		struct ovx_cryptodev *slave = ovx_cryptodev_pmd_get_dev(sched->slaves[i].dev_id);
		if (slave->dev_ops->stats_get == nullptr)
			continue;
		// Cleared anew for each slave, since a driver may add to the counters instead of setting
		// them, as this function does itself.
		struct ovx_cryptodev_stats s = {};
		slave->dev_ops->stats_get(slave, &s);
		stats->enqueued_count += s.enqueued_count;
		stats->dequeued_count += s.dequeued_count;
		stats->enqueue_err_count += s.enqueue_err_count;
		stats->dequeue_err_count += s.dequeue_err_count;
	}
}

void scheduler_pmd_stats_reset(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		struct ovx_cryptodev *slave = ovx_cryptodev_pmd_get_dev(sched->slaves[i].dev_id);
		if (slave->dev_ops->stats_reset != nullptr)
			slave->dev_ops->stats_reset(slave);
	}
}

// An empty slot counts as success, which lets setup call this for a pair that was not set up
// before. The slaves' own queue pairs are not touched.
int scheduler_pmd_qp_release(struct ovx_cryptodev *dev, uint16_t qp_id)
{
	scheduler_qp *qp = qp_of(dev, qp_id);
	if (qp == nullptr)
		return 0;
	free_qp_state(qp);
	ovx_free(qp);
	// Start and close skip null slots, so clearing it keeps them off the freed record.
	dev->data->queue_pairs[qp_id] = nullptr;
	return 0;
}

// Replaces whatever the slot held, sets up the same queue-pair number on the attached slaves, then
// builds the scheduler's own record. The ordering ring is not made here but at start.
int scheduler_pmd_qp_setup(struct ovx_cryptodev *dev, uint16_t qp_id, const struct ovx_cryptodev_qp_conf *qp_conf,
			   int socket_id, struct ovx_mempool *session_pool)
{
	scheduler_dev_private *sched = priv_of(dev);
	scheduler_pmd_qp_release(dev, qp_id);
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		int ret = ovx_cryptodev_queue_pair_setup(sched->slaves[i].dev_id, qp_id, qp_conf, socket_id,
							 session_pool);
		if (ret < 0)
			return ret;
	}
	char type[OVX_CRYPTODEV_NAME_MAX_LEN];
	snprintf(type, sizeof(type), "CRYTO_SCHE PMD %u QP %u", unsigned(dev->data->dev_id), unsigned(qp_id));
	auto *qp = static_cast<scheduler_qp *>(ovx_zmalloc_socket(type, sizeof(scheduler_qp), 64, socket_id));
	if (qp == nullptr)
		return -ENOMEM;
	// 256 descriptors give 255. The zero case is kept apart because 0 - 1 would wrap to the
	// largest unsigned value.
	qp->max_nb_objs = qp_conf->nb_descriptors != 0 ? qp_conf->nb_descriptors - 1 : 0;
	// Stored before the mode's config_qp hook runs, as the hook receives just the device and the
	// id and can reach the record through this slot.
	dev->data->queue_pairs[qp_id] = qp;
	int ret = scheduler_attach_init_slave(dev);
	if (ret < 0) {
		SCHED_LOG_ERR("Failed to attach slave\n");
		scheduler_pmd_qp_release(dev, qp_id);
		return ret;
	}
	if (sched->ops.config_qp != nullptr && sched->ops.config_qp(dev, qp_id) < 0) {
		SCHED_LOG_ERR("Unable to configure queue pair\n");
		return -1;
	}
	return 0;
}

int scheduler_pmd_qp_start(struct ovx_cryptodev *, uint16_t)
{
	// Queue pairs cannot be started or stopped singly; they follow the device as a whole.
	return -ENOTSUP;
}

int scheduler_pmd_qp_stop(struct ovx_cryptodev *, uint16_t)
{
	return -ENOTSUP;
}

uint32_t scheduler_pmd_qp_count(struct ovx_cryptodev *dev)
{
	return dev->data->nb_queue_pairs;
}

// One size has to suit every slave, so the largest wins: 100 and 160 give 160. The result is 0
// without slaves, and a slave lacking the operation counts as 0.
unsigned scheduler_pmd_session_get_size(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	unsigned max = 0;
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		struct ovx_cryptodev *slave = ovx_cryptodev_pmd_get_dev(sched->slaves[i].dev_id);
		unsigned s = slave->dev_ops->session_get_size != nullptr ? slave->dev_ops->session_get_size(slave) : 0;
		if (s > max)
			max = s;
	}
	return max;
}

int scheduler_pmd_session_configure(struct ovx_cryptodev *dev, struct ovx_crypto_sym_xform *xform,
				    struct ovx_cryptodev_sym_session *sess, struct ovx_mempool *mp)
{
	scheduler_dev_private *sched = priv_of(dev);
	for (unsigned i = 0; i < sched->nb_slaves; i++) {
		// The same session object is initialised on each slave, so an operation using it can go to
		// whichever slave the mode picks.
		int ret = ovx_cryptodev_sym_session_init(sched->slaves[i].dev_id, sess, xform, mp);
		if (ret < 0) {
			SCHED_LOG_ERR("unabled to config sym session\n");
			return ret;
		}
	}
	return 0;
}

void scheduler_pmd_session_clear(struct ovx_cryptodev *dev, struct ovx_cryptodev_sym_session *sess)
{
	scheduler_dev_private *sched = priv_of(dev);
	for (unsigned i = 0; i < sched->nb_slaves; i++)
		ovx_cryptodev_sym_session_clear(sched->slaves[i].dev_id, sess);
}

const struct ovx_cryptodev_ops scheduler_pmd_ops = {
	.dev_configure = scheduler_pmd_config,
	.dev_start = scheduler_pmd_start,
	.dev_stop = scheduler_pmd_stop,
	.dev_close = scheduler_pmd_close,
	.dev_infos_get = scheduler_pmd_info_get,
	.stats_get = scheduler_pmd_stats_get,
	.stats_reset = scheduler_pmd_stats_reset,
	.queue_pair_setup = scheduler_pmd_qp_setup,
	.queue_pair_release = scheduler_pmd_qp_release,
	.queue_pair_start = scheduler_pmd_qp_start,
	.queue_pair_stop = scheduler_pmd_qp_stop,
	.queue_pair_count = scheduler_pmd_qp_count,
	.session_get_size = scheduler_pmd_session_get_size,
	.session_configure = scheduler_pmd_session_configure,
	.session_clear = scheduler_pmd_session_clear,
	.qp_attach_sess = nullptr,
	.qp_detach_sess = nullptr,
};

/* ---- probe and remove ------------------------------------------------- */

int cryptodev_scheduler_create(const char *name, struct ovx_vdev_device *vdev, scheduler_probe_args *init_params)
{
	// The private area was sized by probe through dev_params, which is what lets priv_of treat it
	// as scheduler_dev_private.
	struct ovx_cryptodev *dev = ovx_cryptodev_pmd_create(name, &vdev->device, &init_params->dev_params);
	if (dev == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_CRYPTODEV, "CRYPTODEV: [%s] %s() line %u: driver %s: failed to create cryptodev vdev\n",
			"crypto_scheduler", __func__, unsigned(__LINE__), name);
		return -EFAULT;
	}
	dev->driver_id = cryptodev_driver_id;
	dev->dev_ops = &scheduler_pmd_ops;
	scheduler_dev_private *sched = priv_of(dev);
	sched->max_nb_queue_pairs = init_params->dev_params.max_nb_queue_pairs;
	// The worker cores are copied before the mode is set below, so the pool is already in place
	// when mode_set runs. For other modes the parsed cores are dropped.
	if (init_params->mode == CDEV_SCHED_MODE_MULTICORE) {
		sched->nb_wc = init_params->nb_wc;
		for (unsigned i = 0; i < sched->nb_wc; i++) {
			sched->wc_pool[i] = init_params->wcmask[i];
			SCHED_PMD_INFO("  Worker core[%u]=%u added\n", i, unsigned(sched->wc_pool[i]));
		}
	}
	// Values outside this range skip mode_set, and the device is still created; a mode can be
	// chosen later through the same call, and start refuses to run while none is set.
	if (init_params->mode > CDEV_SCHED_MODE_USERDEFINED && init_params->mode <= CDEV_SCHED_MODE_MULTICORE) {
		int ret = ovx_cryptodev_scheduler_mode_set(dev->data->dev_id, init_params->mode);
		if (ret < 0) {
			ovx_cryptodev_pmd_destroy(dev);
			return ret;
		}
		SCHED_PMD_INFO("  Scheduling mode = %s\n", mode_word(init_params->mode));
	}
	sched->reordering_enabled = uint8_t(init_params->enable_ordering);
	SCHED_PMD_INFO("  Packet ordering = %s\n", sched->reordering_enabled ? "enable" : "disable");
	for (unsigned i = 0; i < init_params->nb_slaves; i++) {
		// A heap copy, since init_params disappears when the probe returns while the name is
		// needed until its slave is attached.
		char *n = static_cast<char *>(ovx_zmalloc_socket(nullptr, OVX_CRYPTODEV_SCHEDULER_NAME_MAX_LEN, 0, -1));
		if (n == nullptr) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_CRYPTODEV, "CRYPTODEV: [%s] %s() line %u: driver %s: Insufficient memory\n",
				"crypto_scheduler", __func__, unsigned(__LINE__), name);
			return -ENOMEM;
		}
		snprintf(n, OVX_CRYPTODEV_SCHEDULER_NAME_MAX_LEN, "%s", init_params->slave_names[i]);
		sched->init_slave_names[sched->nb_init_slaves++] = n;
	}
	// A single zeroed entry, so that info has something to point at before a slave has contributed
	// capabilities.
	sched->capabilities = static_cast<struct ovx_cryptodev_capabilities *>(
		ovx_zmalloc_socket(nullptr, sizeof(struct ovx_cryptodev_capabilities), 0, -1));
	if (sched->capabilities == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: Not enough memory for capability information\n");
		return -ENOMEM;
	}
	return 0;
}

int cryptodev_scheduler_probe(struct ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	scheduler_probe_args init_params = {};
	// Defaults go in before parsing, so arguments present in the text overwrite them.
	init_params.dev_params = {"", sizeof(scheduler_dev_private), int(ovx_socket_id()), default_max_qp,
				  default_max_sessions};
	if (scheduler_parse_init_params(&init_params, ovx_vdev_device_args(vdev)) < 0)
		return -EINVAL;
	return cryptodev_scheduler_create(name, vdev, &init_params);
}

int cryptodev_scheduler_remove(struct ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	struct ovx_cryptodev *dev = ovx_cryptodev_pmd_get_named_dev(name);
	if (dev == nullptr)
		return -EINVAL;
	scheduler_dev_private *sched = priv_of(dev);
	// Relies on a successful detach lowering nb_slaves. A failure must leave the loop, or it would
	// retry the same slave for ever.
	while (sched->nb_slaves > 0) {
		if (ovx_cryptodev_scheduler_slave_detach(dev->data->dev_id, sched->slaves[sched->nb_slaves - 1].dev_id) <
		    0)
			break;
	}
	// These are names whose slaves were not attached; attached ones have already been freed and
	// taken off the count.
	for (int i = 0; i < sched->nb_init_slaves; i++)
		ovx_free(sched->init_slave_names[i]);
	sched->nb_init_slaves = 0;
	ovx_free(sched->capabilities);
	sched->capabilities = nullptr;
	return ovx_cryptodev_pmd_destroy(dev);
}

struct ovx_vdev_driver cryptodev_scheduler_pmd_drv = {
	.next = {},
	.driver = {},
	.probe = cryptodev_scheduler_probe,
	.remove = cryptodev_scheduler_remove,
};

struct ovx_cryptodev_driver scheduler_crypto_drv;

} // namespace

namespace ovx::scheduler {

// Cheap to call repeatedly, as it does nothing once no names wait. With "slave=A,slave=B", B is
// attached first and takes the earlier slot. Should A then be missing, the error is returned with
// the count at 1, and the next call retries A alone.
int scheduler_attach_init_slave(struct ovx_cryptodev *dev)
{
	scheduler_dev_private *sched = priv_of(dev);
	for (int i = sched->nb_init_slaves - 1; i >= 0; i--) {
		char *name = sched->init_slave_names[i];
		struct ovx_cryptodev *slave = ovx_cryptodev_pmd_get_named_dev(name);
		if (slave == nullptr) {
			SCHED_LOG_ERR("Failed to locate slave dev %s\n", name);
			return -EINVAL;
		}
		int ret = ovx_cryptodev_scheduler_slave_attach(dev->data->dev_id, slave->data->dev_id);
		if (ret < 0) {
			SCHED_LOG_ERR("Failed to attach slave cryptodev %u\n", unsigned(slave->data->dev_id));
			return ret;
		}
		// Name and count are dropped only after a successful attach. Working from the end keeps
		// the waiting names packed at the front, where remove expects them.
		ovx_free(name);
		sched->init_slave_names[i] = nullptr;
		sched->nb_init_slaves--;
	}
	return 0;
}

} // namespace ovx::scheduler

extern "C" {
// The table itself is local to this source; this pointer makes it reachable from others under a C
// name.
const struct ovx_cryptodev_ops *ovx_crypto_scheduler_pmd_ops = &scheduler_pmd_ops;
}

OVX_PMD_REGISTER_VDEV(crypto_scheduler, cryptodev_scheduler_pmd_drv)
OVX_INIT_PRIO(scheduler_crypto_driver_init, OVX_CRYPTO_DRIVER_PRIO_SCHEDULER)
{
	// Has to run before a probe, which copies the id into the new device; info reports the same
	// id.
	cryptodev_driver_id = ovx_cryptodev_allocate_driver(&scheduler_crypto_drv, &cryptodev_scheduler_pmd_drv.driver);
}
