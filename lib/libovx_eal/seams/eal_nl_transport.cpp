/*
 * The netlink request transport in use (ovx_nl_transport.h). Set by a
 * stand-in or a test from a control thread before ports open request
 * sockets; read by drivers on their control paths.
 */
#include <errno.h>

#include "ovx_nl_transport.h"

namespace {

const ovx_nl_transport *transport;
void *transport_ctx;

} // namespace

extern "C" int ovx_nl_transport_set(const struct ovx_nl_transport *t, void *ctx)
{
	if (t != nullptr && (t->open == nullptr || t->owns_fd == nullptr || t->send == nullptr ||
			     t->recv == nullptr || t->close == nullptr))
		return -EINVAL;
	transport = t;
	transport_ctx = ctx;
	return 0;
}

extern "C" const struct ovx_nl_transport *ovx_nl_transport_get(void **ctx)
{
	if (ctx != nullptr)
		*ctx = transport_ctx;
	return transport;
}
