/* The security interface's front end over a driver's operation table. */
#include <errno.h>

#include "ovx_mempool.h"
#include "ovx_security.h"

namespace {

// Each call is checked for a context, its table and the slot it needs, then handed to the driver
// with the context's device pointer, and the driver's answer goes back to the caller. Creating
// takes an object from the caller's pool, lets the driver set it up and then raises sess_cnt.
// Destroying asks the driver first and only then lowers the count and returns the object.
// Capability lookup walks the driver's array until an entry fits the key or the NONE entry ends
// it.
bool has(const struct ovx_security_ctx *ctx)
{
	return ctx != nullptr && ctx->ops != nullptr;
}

// The protocol picks the union member to compare, so it must be equal on both sides before either
// union is read. An entry's options and capa_flags play no part. A protocol without a case, such
// as MACsec, never matches.
bool matches(const struct ovx_security_capability &c, const struct ovx_security_capability_idx &idx)
{
	if (c.action != idx.action || c.protocol != idx.protocol)
		return false;
	switch (c.protocol) {
	case OVX_SECURITY_PROTOCOL_IPSEC:
		return c.ipsec.proto == idx.ipsec.proto && c.ipsec.mode == idx.ipsec.mode &&
		       c.ipsec.direction == idx.ipsec.direction;
	case OVX_SECURITY_PROTOCOL_PDCP:
		return c.pdcp.domain == idx.pdcp.domain;
	default:
		return false;
	}
}

} // namespace

extern "C" {

struct ovx_security_session *ovx_security_session_create(struct ovx_security_ctx *instance,
							 struct ovx_security_session_conf *conf,
							 struct ovx_mempool *mp)
{
	if (conf == nullptr || mp == nullptr || !has(instance) || instance->ops->session_create == nullptr)
		return nullptr;
	void *obj = nullptr;
	if (ovx_mempool_get(mp, &obj) != 0)
		return nullptr;
	auto *sess = static_cast<struct ovx_security_session *>(obj);
	// The count is still untouched here, so a refusal only has to put the object back.
	if (instance->ops->session_create(instance->device, conf, sess, mp) != 0) {
		ovx_mempool_put(mp, obj);
		return nullptr;
	}
	instance->sess_cnt++;
	return sess;
}

int ovx_security_session_update(struct ovx_security_ctx *instance, struct ovx_security_session *sess,
				struct ovx_security_session_conf *conf)
{
	// The slot is tested before the arguments: a null session gives -ENOTSUP when the driver lacks
	// the operation, -EINVAL otherwise.
	if (!has(instance) || instance->ops->session_update == nullptr)
		return -ENOTSUP;
	if (sess == nullptr || conf == nullptr)
		return -EINVAL;
	return instance->ops->session_update(instance->device, sess, conf);
}

int ovx_security_session_stats_get(struct ovx_security_ctx *instance, struct ovx_security_session *sess,
				   struct ovx_security_stats *stats)
{
	if (!has(instance) || instance->ops->session_stats_get == nullptr)
		return -ENOTSUP;
	if (stats == nullptr)
		return -EINVAL;
	return instance->ops->session_stats_get(instance->device, sess, stats);
}

// A count already at 0 stays there, as lowering the 16-bit field would wrap it to 65535.
int ovx_security_session_destroy(struct ovx_security_ctx *instance, struct ovx_security_session *sess)
{
	if (!has(instance) || instance->ops->session_destroy == nullptr)
		return -ENOTSUP;
	if (sess == nullptr)
		return -EINVAL;
	int ret = instance->ops->session_destroy(instance->device, sess);
	if (ret != 0)
		return ret;
	/* Counted down only once the session is really gone, so the count
	 * never falls below the sessions the driver still holds. */
	if (instance->sess_cnt != 0)
		instance->sess_cnt--;
	// The pool is found from the object itself, so sess must have come from a mempool. This comes
	// last because the driver still needs the object's private data pointer until it has finished.
	ovx_mempool_put(ovx_mempool_from_obj(sess), sess);
	return 0;
}

int ovx_security_set_pkt_metadata(struct ovx_security_ctx *instance, struct ovx_security_session *sess,
				  struct ovx_mbuf *mb, void *params)
{
	if (!has(instance) || instance->ops->set_pkt_metadata == nullptr)
		return -ENOTSUP;
	return instance->ops->set_pkt_metadata(instance->device, sess, mb, params);
}

const struct ovx_security_capability *ovx_security_capabilities_get(struct ovx_security_ctx *instance)
{
	if (!has(instance) || instance->ops->capabilities_get == nullptr)
		return nullptr;
	return instance->ops->capabilities_get(instance->device);
}

const struct ovx_security_capability *ovx_security_capability_get(struct ovx_security_ctx *instance,
								  struct ovx_security_capability_idx *idx)
{
	if (idx == nullptr)
		return nullptr;
	const struct ovx_security_capability *c = ovx_security_capabilities_get(instance);
	// A null array ends the loop at once; any other must have its NONE entry, the only thing that
	// stops the walk.
	for (; c != nullptr && c->action != OVX_SECURITY_ACTION_TYPE_NONE; c++) {
		if (matches(*c, *idx))
			return c;
	}
	return nullptr;
}

} // extern "C"
