/*
 * The device table and its data zones, the driver list, queries, control
 * calls and device-event callbacks.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "cryptodev_private.h"
#include "ovx_cxx.h"
#include "ovx_dev_registry.h"
#include "ovx_eal.h"
#include "ovx_malloc.h"
#include "ovx_mempool.h"
#include "ovx_memzone.h"
#include "ovx_spinlock.h"

extern "C" {

struct ovx_cryptodev ovx_crypto_devices[OVX_CRYPTO_MAX_DEVS];
// Lookups in this file go through this pointer, not the array, so both must refer to the same
// table.
struct ovx_cryptodev *ovx_cryptodevs = ovx_crypto_devices;

// Indexed by algorithm number. Entry 0 is a placeholder that the name lookup skips, and the
// assertions below tie the length to the enum, so a new algorithm needs its string at the matching
// position.
const char *ovx_crypto_cipher_algorithm_strings[] = {
	"",          "null",          "3des-cbc",     "3des-ctr",   "3des-ecb", "aes-cbc",
	"aes-ctr",   "aes-ecb",       "aes-f8",       "aes-xts",    "arc4",     "kasumi-f8",
	"snow3g-uea2", "zuc-eea3",    "des-cbc",      "aes-docsisbpi", "des-docsisbpi",
};
const char *ovx_crypto_auth_algorithm_strings[] = {
	"",             "null",         "aes-cbc-mac",   "aes-cmac",      "aes-gmac",
	"aes-xcbc-mac", "kasumi-f9",    "md5",           "md5-hmac",      "sha1",
	"sha1-hmac",    "sha2-224",     "sha2-224-hmac", "sha2-256",      "sha2-256-hmac",
	"sha2-384",     "sha2-384-hmac", "sha2-512",     "sha2-512-hmac", "snow3g-uia2",
	"zuc-eia3",
};
const char *ovx_crypto_aead_algorithm_strings[] = {"", "aes-ccm", "aes-gcm"};
const char *ovx_crypto_cipher_operation_strings[] = {"encrypt", "decrypt"};
const char *ovx_crypto_auth_operation_strings[] = {"verify", "generate"};
const char *ovx_crypto_aead_operation_strings[] = {"encrypt", "decrypt"};

/* Guards every device's callback list; released while a callback runs. */
ovx_spinlock_t ovx_cryptodev_cb_lock = OVX_SPINLOCK_INITIALIZER;

} // extern "C"

static_assert(sizeof(ovx_crypto_cipher_algorithm_strings) / sizeof(char *) == OVX_CRYPTO_CIPHER_LIST_END);
static_assert(sizeof(ovx_crypto_auth_algorithm_strings) / sizeof(char *) == OVX_CRYPTO_AUTH_LIST_END);
static_assert(sizeof(ovx_crypto_aead_algorithm_strings) / sizeof(char *) == OVX_CRYPTO_AEAD_LIST_END);

namespace {

// nb_devs counts attached records; ovx_cryptodev_pmd_allocate() raises it and the release lowers
// it.
struct ovx_cryptodev_global cryptodev_globals = {ovx_crypto_devices, 0, OVX_CRYPTO_MAX_DEVS};

TAILQ_HEAD(cryptodev_driver_list, ovx_cryptodev_driver);
// The variable takes the same name as its type and hides it from here on. Its initializer is
// constant, so the list is ready before any driver's constructor appends to it.
cryptodev_driver_list cryptodev_driver_list = TAILQ_HEAD_INITIALIZER(cryptodev_driver_list);
// Both the number of registered drivers and the next id to hand out; it is zero before
// constructors run.
uint8_t nb_drivers;

using ovx::dev_registry::is_primary;

/* The zone outlives a released device: a later device of the index takes it over. */
constexpr const char *DATA_ZONE = "ovx_cryptodev_data_%u";

ovx::dev_registry::table<ovx_cryptodev> devices()
{
	return {ovx_cryptodevs, OVX_CRYPTO_MAX_DEVS};
}

bool valid(uint8_t dev_id)
{
	return ovx_cryptodev_pmd_is_valid_dev(dev_id) != 0;
}

// Tells whether size is one of min, min + increment, ... up to max. With min 16, max 32 and
// increment 8, the sizes 16, 24 and 32 pass and 20 does not.
bool in_range(const struct ovx_crypto_param_range &r, uint16_t size)
{
	if (size < r.min || size > r.max)
		return false;
	// A zero increment accepts any size between the bounds; it also must not reach the loop, which
	// would never advance.
	if (r.increment == 0)
		return true;
	for (unsigned s = r.min; s <= r.max; s += r.increment) {
		if (s == size)
			return true;
	}
	return false;
}

// Turns a name into its table index, which is the algorithm's enum value. *out is written on a
// match only, and the comparison is exact and case-sensitive.
int find_algo(uint32_t *out, const char *name, const char *const table[], unsigned end)
{
	if (out == nullptr || name == nullptr)
		return -1;
	// Starting at 1 keeps an empty name from matching the placeholder at index 0.
	for (unsigned i = 1; i < end; i++) {
		if (strcmp(name, table[i]) == 0) {
			*out = i;
			return 0;
		}
	}
	return -1;
}

// Sizes the array of queue pair pointers to nb_qpairs, allocating it on first use and resizing it
// on later ones. The caller must have checked dev_ops and that the device is stopped. Going from 8
// to 2 releases pairs 2 to 7; going from 2 to 4 keeps pairs 0 and 1 and adds two null slots.
int ovx_cryptodev_queue_pairs_config(struct ovx_cryptodev *dev, uint16_t nb_qpairs, int socket_id)
{
	struct ovx_cryptodev_data *d = dev->data;
	if (nb_qpairs == 0) {
		CDEV_LOG_ERR("invalid param: dev %p, nb_queues %u\n", static_cast<void *>(dev), unsigned(nb_qpairs));
		return -EINVAL;
	}
	if (dev->dev_ops->dev_infos_get == nullptr)
		return -ENOTSUP;
	// Zeroed first, so a driver that reports no maximum has every count refused.
	struct ovx_cryptodev_info info = {};
	dev->dev_ops->dev_infos_get(dev, &info);
	if (nb_qpairs > info.max_nb_queue_pairs) {
		CDEV_LOG_ERR("Invalid num queue_pairs (%u) for dev %u\n", unsigned(nb_qpairs), unsigned(d->dev_id));
		return -EINVAL;
	}
	if (d->queue_pairs == nullptr) {
		d->queue_pairs = static_cast<void **>(ovx_zmalloc_socket("cryptodev->queue_pairs",
									 sizeof(void *) * nb_qpairs,
									 OVX_CACHE_LINE_SIZE, socket_id));
		if (d->queue_pairs == nullptr) {
			d->nb_queue_pairs = 0;
			CDEV_LOG_ERR("failed to get memory for qp meta data, nb_queues %u\n", unsigned(nb_qpairs));
			return -ENOMEM;
		}
	} else {
		if (dev->dev_ops->queue_pair_release == nullptr)
			return -ENOTSUP;
		uint16_t old = d->nb_queue_pairs;
		// Surplus pairs are released before the array shrinks, while their slots still exist. If
		// the driver refuses one, the old count stands and the pairs already released have null
		// slots.
		for (unsigned i = nb_qpairs; i < old; i++) {
			int ret = dev->dev_ops->queue_pair_release(dev, uint16_t(i));
			if (ret < 0)
				return ret;
			d->queue_pairs[i] = nullptr;
		}
		void **qp = static_cast<void **>(
			ovx_realloc(d->queue_pairs, sizeof(void *) * nb_qpairs, OVX_CACHE_LINE_SIZE));
		// The old array is still referenced by d->queue_pairs, so a failed resize leaves the
		// device with its former array and count.
		if (qp == nullptr) {
			CDEV_LOG_ERR("failed to realloc qp meta data, nb_queues %u\n", unsigned(nb_qpairs));
			return -ENOMEM;
		}
		// Reallocated memory is not cleared beyond the old contents, and a null slot is how the
		// release path recognises a pair that was never set up.
		if (nb_qpairs > old)
			memset(qp + old, 0, sizeof(void *) * (nb_qpairs - old));
		d->queue_pairs = qp;
	}
	d->nb_queue_pairs = nb_qpairs;
	return 0;
}

} // namespace

namespace ovx::cryptodev {

// Shared by ovx_cryptodev_close() and the release of a device. The checks come before the driver's
// dev_close, so a refusal for a running device or for sessions in use changes nothing.
int close_device(struct ovx_cryptodev *dev)
{
	struct ovx_cryptodev_data *d = dev->data;
	if (d->dev_started) {
		CDEV_LOG_ERR("Device %u must be stopped before closing\n", unsigned(d->dev_id));
		return -EBUSY;
	}
	// Sessions still taken from the pool show up as a shortfall in the available count: a pool of
	// 2048 with 2047 available holds the close back.
	if (d->session_pool != nullptr &&
	    ovx_mempool_avail_count(d->session_pool) != d->session_pool->size) {
		CDEV_LOG_ERR("dev_id=%u close failed, session mempool has sessions still in use, free all sessions "
			     "before calling close\n",
			     unsigned(d->dev_id));
		return -EBUSY;
	}
	if (dev->dev_ops->dev_close == nullptr)
		return -ENOTSUP;
	int ret = dev->dev_ops->dev_close(dev);
	// Positive driver results are folded into 0, so callers can test for either zero or negative.
	return ret < 0 ? ret : 0;
}

// Gives the session code its slot count, both for the header size and for the scan before a
// session is freed.
unsigned driver_count()
{
	return nb_drivers;
}

} // namespace ovx::cryptodev

extern "C" {

struct ovx_cryptodev_global *ovx_cryptodev_globals = &cryptodev_globals;

unsigned int ovx_cryptodev_pmd_is_valid_dev(uint8_t dev_id)
{
	return devices().valid(dev_id);
}

struct ovx_cryptodev *ovx_cryptodev_pmd_get_dev(uint8_t dev_id)
{
	return &ovx_cryptodevs[dev_id];
}

struct ovx_cryptodev *ovx_cryptodev_pmd_get_named_dev(const char *name)
{
	return devices().find_named(name, OVX_CRYPTODEV_NAME_MAX_LEN);
}

uint8_t ovx_cryptodev_count(void)
{
	return ovx_cryptodev_globals->nb_devs;
}

// Returns the id, or -1 when no attached device carries the name.
int ovx_cryptodev_get_dev_id(const char *name)
{
	/* The whole table: ids are not dense once a device was released. */
	struct ovx_cryptodev *dev = ovx_cryptodev_pmd_get_named_dev(name);
	return dev != nullptr ? dev->data->dev_id : -1;
}

int ovx_cryptodev_socket_id(uint8_t dev_id)
{
	if (!valid(dev_id))
		return -1;
	return ovx_cryptodevs[dev_id].data->socket_id;
}

const char *ovx_cryptodev_name_get(uint8_t dev_id)
{
	if (!valid(dev_id))
		return nullptr;
	return ovx_cryptodevs[dev_id].data->name;
}

// Zero stands both for an invalid id and for a device that has not been configured.
uint16_t ovx_cryptodev_queue_pair_count(uint8_t dev_id)
{
	if (!valid(dev_id))
		return 0;
	return ovx_cryptodevs[dev_id].data->nb_queue_pairs;
}

struct ovx_security_ctx *ovx_cryptodev_get_sec_ctx(uint8_t dev_id)
{
	if (!valid(dev_id))
		return nullptr;
	const struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	// The feature flag decides: a context pointer without the flag is not handed out.
	return (dev->feature_flags & OVX_CRYPTODEV_FF_SECURITY) ? dev->security_ctx : nullptr;
}

uint8_t ovx_cryptodev_device_count_by_driver(uint8_t driver_id)
{
	uint8_t n = 0;
	for (unsigned i = 0; i < OVX_CRYPTO_MAX_DEVS; i++) {
		if (ovx_cryptodevs[i].attached && ovx_cryptodevs[i].driver_id == driver_id)
			n++;
	}
	return n;
}

// Fills devices with the ids of attached devices whose driver name begins with driver_name, lowest
// id first, and stops at nb_devices. The return value is the number written, so an array that is
// too short cannot be told from one that fits exactly.
uint8_t ovx_cryptodev_devices_get(const char *driver_name, uint8_t *devices, uint8_t nb_devices)
{
	if (driver_name == nullptr || devices == nullptr)
		return 0;
	size_t len = strlen(driver_name);
	uint8_t n = 0;
	for (unsigned i = 0; i < OVX_CRYPTO_MAX_DEVS && n < nb_devices; i++) {
		const struct ovx_cryptodev *dev = &ovx_cryptodevs[i];
		if (!dev->attached || dev->data == nullptr || dev->device == nullptr || dev->device->driver == nullptr ||
		    dev->device->driver->name == nullptr)
			continue;
		// Compares over the length of the requested name: "crypto_a" selects both "crypto_a" and
		// "crypto_ab".
		if (strncmp(dev->device->driver->name, driver_name, len) == 0)
			devices[n++] = dev->data->dev_id;
	}
	return n;
}

void ovx_cryptodev_info_get(uint8_t dev_id, struct ovx_cryptodev_info *dev_info)
{
	if (!valid(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%d\n", int(dev_id));
		return;
	}
	if (dev_info == nullptr)
		return;
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	// Cleared before the operation is looked up, so a driver without dev_infos_get yields an
	// all-zero record instead of stale caller memory.
	memset(dev_info, 0, sizeof(*dev_info));
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_infos_get == nullptr)
		return;
	dev->dev_ops->dev_infos_get(dev, dev_info);
	// Set after the driver's call, so the name from the generic driver record replaces whatever
	// the driver stored there.
	if (dev->device != nullptr && dev->device->driver != nullptr)
		dev_info->driver_name = dev->device->driver->name;
}

// Expects exactly one flag; a mask with several bits set matches no case and returns null.
const char *ovx_cryptodev_get_feature_name(uint64_t flag)
{
	switch (flag) {
	case OVX_CRYPTODEV_FF_SYMMETRIC_CRYPTO: return "SYMMETRIC_CRYPTO";
	case OVX_CRYPTODEV_FF_ASYMMETRIC_CRYPTO: return "ASYMMETRIC_CRYPTO";
	case OVX_CRYPTODEV_FF_SYM_OPERATION_CHAINING: return "SYM_OPERATION_CHAINING";
	case OVX_CRYPTODEV_FF_CPU_SSE: return "CPU_SSE";
	case OVX_CRYPTODEV_FF_CPU_AVX: return "CPU_AVX";
	case OVX_CRYPTODEV_FF_CPU_AVX2: return "CPU_AVX2";
	case OVX_CRYPTODEV_FF_CPU_AESNI: return "CPU_AESNI";
	case OVX_CRYPTODEV_FF_HW_ACCELERATED: return "HW_ACCELERATED";
	case OVX_CRYPTODEV_FF_CPU_AVX512: return "CPU_AVX512";
	case OVX_CRYPTODEV_FF_MBUF_SCATTER_GATHER: return "MBUF_SCATTER_GATHER";
	case OVX_CRYPTODEV_FF_CPU_NEON: return "CPU_NEON";
	case OVX_CRYPTODEV_FF_CPU_ARM_CE: return "CPU_ARM_CE";
	default: return nullptr;
	}
}

int ovx_cryptodev_get_cipher_algo_enum(uint32_t *algo_enum, const char *algo_string)
{
	return find_algo(algo_enum, algo_string, ovx_crypto_cipher_algorithm_strings, OVX_CRYPTO_CIPHER_LIST_END);
}

int ovx_cryptodev_get_auth_algo_enum(uint32_t *algo_enum, const char *algo_string)
{
	return find_algo(algo_enum, algo_string, ovx_crypto_auth_algorithm_strings, OVX_CRYPTO_AUTH_LIST_END);
}

int ovx_cryptodev_get_aead_algo_enum(uint32_t *algo_enum, const char *algo_string)
{
	return find_algo(algo_enum, algo_string, ovx_crypto_aead_algorithm_strings, OVX_CRYPTO_AEAD_LIST_END);
}

// Walks the driver's capability array up to its END entry and returns a pointer into that array,
// not a copy, so the caller must not free it.
const struct ovx_cryptodev_symmetric_capability *
ovx_cryptodev_sym_capability_get(uint8_t dev_id, const struct ovx_cryptodev_sym_capability_idx *idx)
{
	if (idx == nullptr || !valid(dev_id))
		return nullptr;
	struct ovx_cryptodev_info info;
	// Clears info itself once the id is valid, so a driver that reports nothing leaves
	// capabilities null and the loop does not run.
	ovx_cryptodev_info_get(dev_id, &info);
	for (const struct ovx_cryptodev_capabilities *c = info.capabilities;
	     c != nullptr && c->op != OVX_CRYPTO_OP_TYPE_END; c++) {
		if (c->op != OVX_CRYPTO_OP_TYPE_SYMMETRIC || c->sym.xform_type != idx->type)
			continue;
		uint32_t algo = 0;
		switch (idx->type) {
		case OVX_CRYPTO_SYM_XFORM_AUTH: algo = c->sym.auth.algo; break;
		case OVX_CRYPTO_SYM_XFORM_CIPHER: algo = c->sym.cipher.algo; break;
		case OVX_CRYPTO_SYM_XFORM_AEAD: algo = c->sym.aead.algo; break;
		// This continue belongs to the for loop, not the switch: an unknown transform type moves
		// on to the next entry.
		default: continue;
		}
		if (algo == idx->algo)
			return &c->sym;
	}
	return nullptr;
}

// Returns 0 when both sizes are permitted, else -1. The capability must describe a cipher, since
// that member is read without a look at the transform type.
int ovx_cryptodev_sym_capability_check_cipher(const struct ovx_cryptodev_symmetric_capability *capability,
					      uint16_t key_size, uint16_t iv_size)
{
	if (capability == nullptr)
		return -1;
	if (!in_range(capability->cipher.key_size, key_size) || !in_range(capability->cipher.iv_size, iv_size))
		return -1;
	return 0;
}

int ovx_cryptodev_sym_capability_check_auth(const struct ovx_cryptodev_symmetric_capability *capability,
					    uint16_t key_size, uint16_t digest_size, uint16_t iv_size)
{
	if (capability == nullptr)
		return -1;
	if (!in_range(capability->auth.key_size, key_size) || !in_range(capability->auth.digest_size, digest_size) ||
	    !in_range(capability->auth.iv_size, iv_size))
		return -1;
	return 0;
}

// The sizes follow the order key, digest, additional data, IV; all are uint16_t, so the compiler
// will not notice swapped arguments.
int ovx_cryptodev_sym_capability_check_aead(const struct ovx_cryptodev_symmetric_capability *capability,
					    uint16_t key_size, uint16_t digest_size, uint16_t aad_size,
					    uint16_t iv_size)
{
	if (capability == nullptr)
		return -1;
	if (!in_range(capability->aead.key_size, key_size) || !in_range(capability->aead.digest_size, digest_size) ||
	    !in_range(capability->aead.aad_size, aad_size) || !in_range(capability->aead.iv_size, iv_size))
		return -1;
	return 0;
}

// Sizes the queue pair array, then calls the driver, so dev_configure already sees the new
// nb_queue_pairs. If the driver then fails, the new array and count remain.
int ovx_cryptodev_configure(uint8_t dev_id, struct ovx_cryptodev_config *config)
{
	if (!valid(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%u\n", unsigned(dev_id));
		return -EINVAL;
	}
	if (config == nullptr)
		return -EINVAL;
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	if (dev->data->dev_started) {
		CDEV_LOG_ERR("device %d must be stopped to allow configuration\n", int(dev_id));
		return -EBUSY;
	}
	// Must precede ovx_cryptodev_queue_pairs_config(), which reads dev_ops without a null check.
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_configure == nullptr)
		return -ENOTSUP;
	int ret = ovx_cryptodev_queue_pairs_config(dev, config->nb_queue_pairs, config->socket_id);
	if (ret < 0) {
		CDEV_LOG_ERR("dev%d ovx_crypto_dev_queue_pairs_config = %d\n", int(dev_id), ret);
		return ret;
	}
	return dev->dev_ops->dev_configure(dev, config);
}

// Needs an earlier ovx_cryptodev_configure(), as the index is checked against the count set there:
// with 4 pairs, ids 0 to 3 pass, and before configuration none does.
int ovx_cryptodev_queue_pair_setup(uint8_t dev_id, uint16_t queue_pair_id,
				   const struct ovx_cryptodev_qp_conf *qp_conf, int socket_id,
				   struct ovx_mempool *session_pool)
{
	if (!valid(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%u\n", unsigned(dev_id));
		return -EINVAL;
	}
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	if (queue_pair_id >= dev->data->nb_queue_pairs) {
		CDEV_LOG_ERR("Invalid queue_pair_id=%d\n", int(queue_pair_id));
		return -EINVAL;
	}
	if (qp_conf == nullptr)
		return -EINVAL;
	if (dev->data->dev_started) {
		CDEV_LOG_ERR("device %d must be stopped to allow configuration\n", int(dev_id));
		return -EBUSY;
	}
	if (dev->dev_ops == nullptr || dev->dev_ops->queue_pair_setup == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->queue_pair_setup(dev, queue_pair_id, qp_conf, socket_id, session_pool);
}

} // extern "C"

namespace {

// Common body of queue pair start and stop. The slot argument picks the operation from the table
// and is called only after dev_ops is known to be non-null, so the two entry points differ in
// nothing but the member they name.
template <class Slot>
int qp_call(uint8_t dev_id, uint16_t queue_pair_id, Slot slot)
{
	if (!valid(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%u\n", unsigned(dev_id));
		return -EINVAL;
	}
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	if (queue_pair_id >= dev->data->nb_queue_pairs) {
		CDEV_LOG_ERR("Invalid queue_pair_id=%d\n", int(queue_pair_id));
		return -EINVAL;
	}
	auto fn = dev->dev_ops != nullptr ? slot(dev->dev_ops) : nullptr;
	if (fn == nullptr)
		return -ENOTSUP;
	return fn(dev, queue_pair_id);
}

} // namespace

extern "C" {

int ovx_cryptodev_queue_pair_start(uint8_t dev_id, uint16_t queue_pair_id)
{
	return qp_call(dev_id, queue_pair_id, [](const ovx_cryptodev_ops *o) { return o->queue_pair_start; });
}

int ovx_cryptodev_queue_pair_stop(uint8_t dev_id, uint16_t queue_pair_id)
{
	return qp_call(dev_id, queue_pair_id, [](const ovx_cryptodev_ops *o) { return o->queue_pair_stop; });
}

// Starting a running device is logged and returns 0 without reaching the driver a second time.
int ovx_cryptodev_start(uint8_t dev_id)
{
	if (!valid(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%u\n", unsigned(dev_id));
		return -EINVAL;
	}
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_start == nullptr)
		return -ENOTSUP;
	if (dev->data->dev_started) {
		CDEV_LOG_ERR("Device with dev_id=%u already started\n", unsigned(dev_id));
		return 0;
	}
	int ret = dev->dev_ops->dev_start(dev);
	// Only an exact 0 marks the device as started; on any other result it still counts as stopped
	// and can be reconfigured.
	if (ret == 0)
		dev->data->dev_started = 1;
	return ret;
}

void ovx_cryptodev_stop(uint8_t dev_id)
{
	if (!valid(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%u\n", unsigned(dev_id));
		return;
	}
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_stop == nullptr)
		return;
	if (!dev->data->dev_started) {
		CDEV_LOG_ERR("Device with dev_id=%u already stopped\n", unsigned(dev_id));
		return;
	}
	// The flag drops after the driver has stopped, so configuration and closing stay barred while
	// dev_stop runs.
	dev->dev_ops->dev_stop(dev);
	dev->data->dev_started = 0;
}

// An invalid id gives -1 here; refusals from the close itself are negative errno values such as
// -EBUSY.
int ovx_cryptodev_close(uint8_t dev_id)
{
	if (!valid(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%u\n", unsigned(dev_id));
		return -1;
	}
	return ovx::cryptodev::close_device(&ovx_cryptodevs[dev_id]);
}

int ovx_cryptodev_stats_get(uint8_t dev_id, struct ovx_cryptodev_stats *stats)
{
	if (!valid(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%d\n", int(dev_id));
		return -ENODEV;
	}
	if (stats == nullptr) {
		CDEV_LOG_ERR("Invalid stats ptr\n");
		return -EINVAL;
	}
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	// Cleared ahead of the operation check, so the caller reads zeros even when the answer is
	// -ENOTSUP.
	memset(stats, 0, sizeof(*stats));
	if (dev->dev_ops == nullptr || dev->dev_ops->stats_get == nullptr)
		return -ENOTSUP;
	dev->dev_ops->stats_get(dev, stats);
	return 0;
}

void ovx_cryptodev_stats_reset(uint8_t dev_id)
{
	if (!valid(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%d\n", int(dev_id));
		return;
	}
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	if (dev->dev_ops != nullptr && dev->dev_ops->stats_reset != nullptr)
		dev->dev_ops->stats_reset(dev);
}

} // extern "C"

namespace {

/* The device whose callback list a (un)registration changes, or null. */
struct ovx_cryptodev *callback_dev(uint8_t dev_id, ovx_cryptodev_cb_fn cb_fn)
{
	if (cb_fn == nullptr)
		return nullptr;
	if (!valid(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%d\n", int(dev_id));
		return nullptr;
	}
	return &ovx_cryptodevs[dev_id];
}

} // namespace

extern "C" {

// Appends a callback, so callbacks of one event run in registration order. Function, argument and
// event together identify an entry: the same function with another argument is a second
// registration.
int ovx_cryptodev_callback_register(uint8_t dev_id, uint32_t event, ovx_cryptodev_cb_fn cb_fn, void *cb_arg)
{
	struct ovx_cryptodev *dev = callback_dev(dev_id, cb_fn);
	if (dev == nullptr)
		return -EINVAL;
	ovx::spinlock_guard g(ovx_cryptodev_cb_lock);
	struct ovx_cryptodev_callback *cb;
	TAILQ_FOREACH(cb, &dev->link_intr_cbs, next)
	{
		// Registering the same triple again succeeds without a second entry, so the function still
		// runs once per event.
		if (cb->cb_fn == cb_fn && cb->cb_arg == cb_arg && cb->event == event)
			return 0;
	}
	// Zeroed memory leaves active at 0, the state of an entry that is not running.
	cb = static_cast<struct ovx_cryptodev_callback *>(ovx_zmalloc("INTR_USER_CALLBACK", sizeof(*cb), 0));
	if (cb == nullptr)
		return -ENOMEM;
	cb->cb_fn = cb_fn;
	cb->cb_arg = cb_arg;
	cb->event = event;
	TAILQ_INSERT_TAIL(&dev->link_intr_cbs, cb, next);
	return 0;
}

// Removes the entries matching function, event and argument; the argument (void *)-1 matches
// whatever was registered. Finding no match is also a success.
int ovx_cryptodev_callback_unregister(uint8_t dev_id, uint32_t event, ovx_cryptodev_cb_fn cb_fn, void *cb_arg)
{
	struct ovx_cryptodev *dev = callback_dev(dev_id, cb_fn);
	if (dev == nullptr)
		return -EINVAL;
	int ret = 0;
	ovx::spinlock_guard g(ovx_cryptodev_cb_lock);
	for (struct ovx_cryptodev_callback *cb = TAILQ_FIRST(&dev->link_intr_cbs), *next; cb != nullptr; cb = next) {
		// Read before the entry can be freed below.
		next = TAILQ_NEXT(cb, next);
		if (cb->cb_fn != cb_fn || cb->event != event ||
		    (cb->cb_arg != cb_arg && cb_arg != reinterpret_cast<void *>(-1)))
			continue;
		// A running entry is left alone, as ovx_cryptodev_pmd_callback_process() still needs its
		// link. The scan goes on to the other matches and the caller gets -EAGAIN to try again. A
		// callback that unregisters itself from inside its own call gets this answer too.
		if (cb->active) {
			ret = -EAGAIN;
			continue;
		}
		TAILQ_REMOVE(&dev->link_intr_cbs, cb, next);
		ovx_free(cb);
	}
	return ret;
}

void ovx_cryptodev_pmd_callback_process(struct ovx_cryptodev *dev, uint32_t event)
{
	if (dev == nullptr || dev->data == nullptr)
		return;
	ovx_spinlock_lock(&ovx_cryptodev_cb_lock);
	struct ovx_cryptodev_callback *cb;
	TAILQ_FOREACH(cb, &dev->link_intr_cbs, next)
	{
		if (cb->cb_fn == nullptr || cb->event != event)
			continue;
		// The call uses this copy because the lock is dropped around it, which lets the function
		// register or unregister callbacks without deadlocking on the spinlock.
		struct ovx_cryptodev_callback copy = *cb;
		// Keeps unregistration from freeing the entry while the lock is open; the loop reads its
		// next link after the call. An entry appended meanwhile for the same event is reached in
		// this same pass.
		cb->active = 1;
		ovx_spinlock_unlock(&ovx_cryptodev_cb_lock);
		copy.cb_fn(dev->data->dev_id, copy.event, copy.cb_arg);
		ovx_spinlock_lock(&ovx_cryptodev_cb_lock);
		cb->active = 0;
	}
	ovx_spinlock_unlock(&ovx_cryptodev_cb_lock);
}

// The record is linked, not copied, so it must outlive the list. The first driver gets id 0 and
// the count becomes 1. There is no lock, which is why registration is confined to constructors.
uint8_t ovx_cryptodev_allocate_driver(struct ovx_cryptodev_driver *crypto_drv, const struct ovx_driver *drv)
{
	crypto_drv->driver = drv;
	crypto_drv->id = nb_drivers;
	TAILQ_INSERT_TAIL(&cryptodev_driver_list, crypto_drv, next);
	return nb_drivers++;
}

int ovx_cryptodev_driver_id_get(const char *name)
{
	if (name == nullptr) {
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_CRYPTODEV, "CRYPTODEV: name pointer NULL");
		return -1;
	}
	struct ovx_cryptodev_driver *d;
	TAILQ_FOREACH(d, &cryptodev_driver_list, next)
	{
		const char *dn = d->driver->name;
		// The length is that of the registered name, so a longer request matches as well:
		// "crypto_a0" finds driver "crypto_a". The first match in registration order wins.
		if (dn != nullptr && strncmp(dn, name, strlen(dn)) == 0)
			return d->id;
	}
	return -1;
}

const char *ovx_cryptodev_driver_name_get(uint8_t driver_id)
{
	struct ovx_cryptodev_driver *d;
	TAILQ_FOREACH(d, &cryptodev_driver_list, next)
	{
		if (d->id == driver_id)
			return d->driver->name;
	}
	return nullptr;
}

struct ovx_cryptodev *ovx_cryptodev_pmd_allocate(const char *name, int socket_id)
{
	if (name == nullptr)
		return nullptr;
	if (ovx_cryptodev_pmd_get_named_dev(name) != nullptr) {
		CDEV_LOG_ERR("Crypto device with name %s already allocated!\n", name);
		return nullptr;
	}
	const int free_id = devices().free_index();
	if (free_id < 0) {
		CDEV_LOG_ERR("Reached maximum number of crypto devices\n");
		return nullptr;
	}
	const unsigned id = unsigned(free_id);
	// Bound before the record is touched, so a failure here leaves the slot free and the device
	// count unchanged.
	auto *data = ovx::dev_registry::bind_data<ovx_cryptodev_data>(DATA_ZONE, id, socket_id, name);
	if (data == nullptr)
		return nullptr;
	// The record may still hold the operations and driver id of a released device, so it is reset
	// in full before the new data block is attached.
	struct ovx_cryptodev *dev = &ovx_cryptodevs[id];
	*dev = {};
	dev->data = data;
	// The data block is shared, so a secondary takes these fields as the primary wrote them.
	if (is_primary()) {
		snprintf(data->name, sizeof(data->name), "%s", name);
		data->dev_id = uint8_t(id);
		data->socket_id = uint8_t(socket_id);
		data->dev_started = 0;
	}
	TAILQ_INIT(&dev->link_intr_cbs);
	dev->attached = 1;
	ovx_cryptodev_globals->nb_devs++;
	return dev;
}

// Order matters: close first, since it may refuse and leave the device whole, then drop callbacks,
// queue pairs and finally the attachment. The data pointer stays set so that
// ovx_cryptodev_pmd_destroy() can still reach the private data.
int ovx_cryptodev_pmd_release_device(struct ovx_cryptodev *cryptodev)
{
	if (cryptodev == nullptr)
		return -EINVAL;
	// A detached record returns 0 at once, so a repeated release does not lower nb_devs twice.
	if (!cryptodev->attached || cryptodev->data == nullptr)
		return 0;
	// Without an operation table there is nothing to close; ovx_cryptodev_pmd_create() gets here
	// that way when its private data cannot be allocated.
	if (cryptodev->dev_ops != nullptr) {
		int ret = ovx::cryptodev::close_device(cryptodev);
		if (ret < 0)
			return ret;
	}
	/* Callbacks belong to this attachment; a later device of the index starts with none. */
	{
		ovx::spinlock_guard g(ovx_cryptodev_cb_lock);
		while (struct ovx_cryptodev_callback *cb = TAILQ_FIRST(&cryptodev->link_intr_cbs)) {
			TAILQ_REMOVE(&cryptodev->link_intr_cbs, cb, next);
			ovx_free(cb);
		}
	}
	if (is_primary()) {
		struct ovx_cryptodev_data *d = cryptodev->data;
		if (d->queue_pairs != nullptr && cryptodev->dev_ops != nullptr &&
		    cryptodev->dev_ops->queue_pair_release != nullptr) {
			// Slots that were never set up are null and skipped. The driver's result is ignored,
			// as the close has already gone through and the release continues regardless.
			for (unsigned i = 0; i < d->nb_queue_pairs; i++) {
				if (d->queue_pairs[i] != nullptr)
					cryptodev->dev_ops->queue_pair_release(cryptodev, uint16_t(i));
			}
		}
		// The array goes after its pairs, because the loop above reads the slots. The null pointer
		// makes a later configuration allocate afresh instead of resizing.
		ovx_free(cryptodev->data->queue_pairs);
		cryptodev->data->queue_pairs = nullptr;
		cryptodev->data->nb_queue_pairs = 0;
	}
	cryptodev->attached = 0;
	ovx_cryptodev_globals->nb_devs--;
	return 0;
}

} // extern "C"
