/*
 * Operation pools, symmetric sessions and the helpers of virtual crypto
 * devices (argument parsing, creation with private data, device names).
 */
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cryptodev_private.h"
#include "ovx_cxx.h"
#include "ovx_eal.h"
#include "ovx_kvargs.h"
#include "ovx_malloc.h"
#include "ovx_mempool.h"

namespace {

// The caller's private area lies directly behind the operation in one pool element, so priv_size
// 16 gives sizeof(struct ovx_crypto_op) + 16. The same sum sizes a new pool and judges an existing
// one.
constexpr unsigned op_elt_size(uint16_t priv_size)
{
	return sizeof(struct ovx_crypto_op) + priv_size;
}

// Element constructor for the operation pool. The opaque pointer is no address: it carries the
// operation type as an integer, cast the other way in ovx_crypto_op_pool_create().
void ovx_crypto_op_init(struct ovx_mempool *mp, void *opaque, void *obj, unsigned)
{
	auto *op = static_cast<struct ovx_crypto_op *>(obj);
	uint32_t type = uint32_t(reinterpret_cast<uintptr_t>(opaque));
	// Clears the private area along with the operation, so it must come before the fields are set.
	memset(obj, 0, mp->elt_size);
	op->type = uint8_t(type);
	op->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
	op->sess_type = OVX_CRYPTO_OP_SESSIONLESS;
	op->mempool = mp;
	op->phys_addr = ovx_mem_virt2iova(obj);
}

bool is_primary()
{
	return ovx_eal_process_type() == OVX_PROC_PRIMARY;
}

// Answers an empty string when any link is missing, so the result can go straight into a %s.
const char *driver_name_of(const struct ovx_device *device)
{
	if (device != nullptr && device->driver != nullptr && device->driver->name != nullptr)
		return device->driver->name;
	return "";
}

/* A decimal that fills the whole value and is not negative as a 32-bit signed number. */
int parse_u32_arg(const char *, const char *value, void *extra)
{
	if (value == nullptr || *value == '\0')
		return -EINVAL;
	char *end = nullptr;
	errno = 0;
	long long v = strtoll(value, &end, 10);
	// errno catches values beyond long long and *end rejects trailing text such as "8x". The
	// INT_MAX bound lets parse_int_arg() convert without loss: 2147483647 passes, 2147483648 does
	// not.
	if (errno != 0 || *end != '\0' || v < 0 || v > INT_MAX)
		return -EINVAL;
	*static_cast<unsigned *>(extra) = unsigned(v);
	return 0;
}

// Parses into a local first, so a refused value leaves the caller's default in place.
int parse_int_arg(const char *key, const char *value, void *extra)
{
	unsigned v = 0;
	int ret = parse_u32_arg(key, value, &v);
	if (ret == 0)
		*static_cast<int *>(extra) = int(v);
	return ret;
}

// Unlike the number handlers, this one receives the whole parameter record. A name that is too
// long is refused, not cut.
int parse_name_arg(const char *, const char *value, void *extra)
{
	auto *params = static_cast<struct ovx_cryptodev_pmd_init_params *>(extra);
	if (value == nullptr || strlen(value) > OVX_CRYPTODEV_NAME_MAX_LEN - 1)
		return -EINVAL;
	snprintf(params->name, sizeof(params->name), "%s", value);
	return 0;
}

// Null-terminated list of accepted keys; a new argument needs an entry here and an
// ovx_kvargs_process() call in the parse function.
const char *const cryptodev_pmd_valid_params[] = {
	OVX_CRYPTODEV_PMD_NAME_ARG,
	OVX_CRYPTODEV_PMD_MAX_NB_QP_ARG,
	OVX_CRYPTODEV_PMD_MAX_NB_SESS_ARG,
	OVX_CRYPTODEV_PMD_SOCKET_ID_ARG,
	nullptr,
};

} // namespace

extern "C" {

// Finds or creates: a pool already carrying the name is returned if it satisfies the request, so
// repeated calls can share one pool.
struct ovx_mempool *ovx_crypto_op_pool_create(const char *name, uint32_t type, unsigned nb_elts,
					      unsigned cache_size, uint16_t priv_size, int socket_id)
{
	if (name == nullptr)
		return nullptr;
	const unsigned elt_size = op_elt_size(priv_size);
	struct ovx_mempool *mp = ovx_mempool_lookup(name);
	if (mp != nullptr) {
		auto *priv = static_cast<struct ovx_crypto_op_pool_private *>(ovx_mempool_get_priv(mp));
		// The element size must be equal, while cache, element count and private size may exceed
		// the request. private_data_size is tested before priv->priv_size is read, because a pool
		// made elsewhere under this name may have a smaller private area.
		if (mp->elt_size != elt_size || mp->cache_size < cache_size || mp->size < nb_elts ||
		    mp->private_data_size < sizeof(*priv) || priv->priv_size < priv_size) {
			CDEV_LOG_ERR("Mempool %s already exists but with incompatible parameters\n", name);
			return nullptr;
		}
		return mp;
	}
	mp = ovx_mempool_create(name, nb_elts, elt_size, cache_size, sizeof(struct ovx_crypto_op_pool_private),
				nullptr, nullptr, ovx_crypto_op_init, reinterpret_cast<void *>(uintptr_t(type)), socket_id,
				0);
	if (mp == nullptr) {
		CDEV_LOG_ERR("Failed to create mempool %s\n", name);
		return nullptr;
	}
	auto *priv = static_cast<struct ovx_crypto_op_pool_private *>(ovx_mempool_get_priv(mp));
	priv->type = type;
	priv->priv_size = priv_size;
	return mp;
}

// Takes one pool object as an empty session, a table of private data pointers indexed by driver
// id. The pool's elements must hold at least ovx_cryptodev_get_header_session_size() bytes.
struct ovx_cryptodev_sym_session *ovx_cryptodev_sym_session_create(struct ovx_mempool *mp)
{
	if (mp == nullptr)
		return nullptr;
	void *obj = nullptr;
	if (ovx_mempool_get(mp, &obj) != 0) {
		CDEV_LOG_ERR("couldn't get object from session mempool\n");
		return nullptr;
	}
	// A recycled object may carry old bytes, and a non-null slot means "already initialised" to
	// session init and "still in use" to session free.
	memset(obj, 0, ovx_cryptodev_get_header_session_size());
	return static_cast<struct ovx_cryptodev_sym_session *>(obj);
}

int ovx_cryptodev_sym_session_init(uint8_t dev_id, struct ovx_cryptodev_sym_session *sess,
				   struct ovx_crypto_sym_xform *xforms, struct ovx_mempool *mp)
{
	if (sess == nullptr || xforms == nullptr)
		return -EINVAL;
	if (!ovx_cryptodev_pmd_is_valid_dev(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%d\n", int(dev_id));
		return -EINVAL;
	}
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	// Slots go by driver id, not device id, so two devices of one driver share the private data:
	// the second init returns 0 without looking at its xforms.
	if (sess->sess_private_data[dev->driver_id] != nullptr)
		return 0;
	if (dev->dev_ops == nullptr || dev->dev_ops->session_configure == nullptr)
		return -ENOTSUP;
	int ret = dev->dev_ops->session_configure(dev, xforms, sess, mp);
	if (ret < 0) {
		CDEV_LOG_ERR("dev_id %d failed to configure session details\n", int(dev_id));
		return ret;
	}
	return 0;
}

// Hands the session to the driver, which has to empty its own slot; until that slot is null,
// ovx_cryptodev_sym_session_free() answers -EBUSY.
int ovx_cryptodev_sym_session_clear(uint8_t dev_id, struct ovx_cryptodev_sym_session *sess)
{
	if (sess == nullptr)
		return -EINVAL;
	if (!ovx_cryptodev_pmd_is_valid_dev(dev_id)) {
		CDEV_LOG_ERR("Invalid dev_id=%d\n", int(dev_id));
		return -EINVAL;
	}
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->session_clear == nullptr)
		return -ENOTSUP;
	dev->dev_ops->session_clear(dev, sess);
	return 0;
}

int ovx_cryptodev_sym_session_free(struct ovx_cryptodev_sym_session *sess)
{
	if (sess == nullptr)
		return -EINVAL;
	for (unsigned i = 0; i < ovx::cryptodev::driver_count(); i++) {
		if (sess->sess_private_data[i] != nullptr)
			return -EBUSY;
	}
	// The owning pool is recovered from the object, so the caller need not pass it.
	ovx_mempool_put(ovx_mempool_from_obj(sess), sess);
	return 0;
}

// One pointer per registered driver: three drivers give 24 bytes with 8-byte pointers. The size
// follows the driver count, so drivers must be registered before session pools are sized.
unsigned ovx_cryptodev_get_header_session_size(void)
{
	return ovx::cryptodev::driver_count() * unsigned(sizeof(void *));
}

unsigned ovx_cryptodev_get_private_session_size(uint8_t dev_id)
{
	if (!ovx_cryptodev_pmd_is_valid_dev(dev_id))
		return 0;
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->session_get_size == nullptr)
		return 0;
	unsigned size = dev->dev_ops->session_get_size(dev);
	unsigned header = ovx_cryptodev_get_header_session_size();
	// Raised to the header size so that elements of this size can hold a session header too: with
	// a 24-byte header, a driver size of 16 yields 24 and 200 yields 200.
	return size < header ? header : size;
}

int ovx_cryptodev_queue_pair_attach_sym_session(uint8_t dev_id, uint16_t qp_id,
						struct ovx_cryptodev_sym_session *sess)
{
	if (!ovx_cryptodev_pmd_is_valid_dev(dev_id) || sess == nullptr) {
		CDEV_LOG_ERR("Invalid dev_id=%d\n", int(dev_id));
		return -EINVAL;
	}
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	// A driver without this operation needs no binding between queue pair and session, so the call
	// succeeds, unlike session init, which answers -ENOTSUP.
	if (dev->dev_ops == nullptr || dev->dev_ops->qp_attach_sess == nullptr)
		return 0;
	if (dev->dev_ops->qp_attach_sess(dev, qp_id, sess->sess_private_data[dev->driver_id]) != 0) {
		CDEV_LOG_ERR("dev_id %d failed to attach qp: %d with session\n", int(dev_id), int(qp_id));
		return -1;
	}
	return 0;
}

int ovx_cryptodev_queue_pair_detach_sym_session(uint8_t dev_id, uint16_t qp_id,
						struct ovx_cryptodev_sym_session *sess)
{
	if (!ovx_cryptodev_pmd_is_valid_dev(dev_id) || sess == nullptr) {
		CDEV_LOG_ERR("Invalid dev_id=%d\n", int(dev_id));
		return -EINVAL;
	}
	struct ovx_cryptodev *dev = &ovx_cryptodevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->qp_detach_sess == nullptr)
		return 0;
	if (dev->dev_ops->qp_detach_sess(dev, qp_id, sess->sess_private_data[dev->driver_id]) != 0) {
		CDEV_LOG_ERR("dev_id %d failed to detach qp: %d from session\n", int(dev_id), int(qp_id));
		return -1;
	}
	return 0;
}

// Writes just the fields whose keys occur, so the caller fills in defaults first. After a failure,
// arguments handled before the bad one keep their new values.
int ovx_cryptodev_pmd_parse_input_args(struct ovx_cryptodev_pmd_init_params *params, const char *args)
{
	if (params == nullptr)
		return -EINVAL;
	if (args == nullptr)
		return 0;
	struct ovx_kvargs *kvlist = ovx_kvargs_parse(args, cryptodev_pmd_valid_params);
	if (kvlist == nullptr)
		return -EINVAL;
	auto free_list = ovx::scope_exit([&] { ovx_kvargs_free(kvlist); });
	/* The parser answers any handler's refusal with -1. */
	if (ovx_kvargs_process(kvlist, OVX_CRYPTODEV_PMD_MAX_NB_QP_ARG, parse_u32_arg, &params->max_nb_queue_pairs) < 0 ||
	    ovx_kvargs_process(kvlist, OVX_CRYPTODEV_PMD_MAX_NB_SESS_ARG, parse_u32_arg, &params->max_nb_sessions) < 0 ||
	    ovx_kvargs_process(kvlist, OVX_CRYPTODEV_PMD_SOCKET_ID_ARG, parse_int_arg, &params->socket_id) < 0 ||
	    ovx_kvargs_process(kvlist, OVX_CRYPTODEV_PMD_NAME_ARG, parse_name_arg, params) < 0)
		return -EINVAL;
	return 0;
}

struct ovx_cryptodev *ovx_cryptodev_pmd_create(const char *name, struct ovx_device *device,
					       struct ovx_cryptodev_pmd_init_params *params)
{
	if (name == nullptr || params == nullptr)
		return nullptr;
	const char *drv = driver_name_of(device);
	if (params->name[0] != '\0') {
		ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_CRYPTODEV, "CRYPTODEV: [%s] User specified device name = %s\n\n", drv,
			params->name);
		name = params->name;
	}
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_CRYPTODEV, "CRYPTODEV: [%s] - Creating cryptodev %s\n\n", drv, name);
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_CRYPTODEV,
		"CRYPTODEV: [%s] - Initialisation parameters - name: %s,socket id: %d, max queue pairs: %u, max "
		"sessions: %u\n",
		drv, name, params->socket_id, params->max_nb_queue_pairs, params->max_nb_sessions);
	struct ovx_cryptodev *dev = ovx_cryptodev_pmd_allocate(name, params->socket_id);
	if (dev == nullptr) {
		CDEV_LOG_ERR("[%s] Failed to allocate crypto device for %s\n", drv, name);
		return nullptr;
	}
	// The data block is shared between processes, so a secondary finds dev_private already set by
	// the primary and must not replace it.
	if (is_primary()) {
		dev->data->dev_private = ovx_zmalloc_socket("cryptodev device private", params->private_data_size,
							    OVX_CACHE_LINE_SIZE, params->socket_id);
		// With a requested size of zero a null result is no failure.
		if (dev->data->dev_private == nullptr && params->private_data_size != 0) {
			CDEV_LOG_ERR("[%s] Cannot allocate memory for cryptodev %s private data\n", drv, name);
			ovx_cryptodev_pmd_release_device(dev);
			return nullptr;
		}
	}
	dev->device = device;
	TAILQ_INIT(&dev->link_intr_cbs);
	return dev;
}

// Undoes ovx_cryptodev_pmd_create(). If the release refuses, for instance because the device is
// still started, the private data and the record stay usable.
int ovx_cryptodev_pmd_destroy(struct ovx_cryptodev *cryptodev)
{
	if (cryptodev == nullptr || cryptodev->data == nullptr)
		return -EINVAL;
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_CRYPTODEV, "CRYPTODEV: [%s] Closing crypto device %s\n",
		driver_name_of(cryptodev->device), cryptodev->data->name);
	int ret = ovx_cryptodev_pmd_release_device(cryptodev);
	if (ret != 0)
		return ret;
	// The release leaves cryptodev->data bound, which is what makes the private data reachable
	// here; the pointer is dropped afterwards.
	if (is_primary()) {
		ovx_free(cryptodev->data->dev_private);
		cryptodev->data->dev_private = nullptr;
	}
	cryptodev->data = nullptr;
	cryptodev->device = nullptr;
	return 0;
}

// The buffer must hold OVX_CRYPTODEV_NAME_MAX_LEN bytes. If "x_0" and "x_1" are attached, prefix
// "x" yields "x_2".
int ovx_cryptodev_pmd_create_dev_name(char *name, const char *dev_name_prefix)
{
	if (name == nullptr || dev_name_prefix == nullptr)
		return -EINVAL;
	for (unsigned i = 0; i < OVX_CRYPTO_MAX_DEVS; i++) {
		int n = snprintf(name, OVX_CRYPTODEV_NAME_MAX_LEN, "%s_%u", dev_name_prefix, i);
		// snprintf returns the untruncated length; a cut name could lose its number and is
		// refused.
		if (n < 0 || n >= OVX_CRYPTODEV_NAME_MAX_LEN)
			return -EINVAL;
		if (ovx_cryptodev_pmd_get_named_dev(name) == nullptr)
			return 0;
	}
	return -1;
}

} // extern "C"
