/* The null crypto device ("crypto_null"): NULL cipher and NULL auth only. */
#ifndef OVX_CRYPTODEV_NULL_H
#define OVX_CRYPTODEV_NULL_H

#include "ovx_common.h"
#include "ovx_crypto.h"

OVX_EXTERN_C_BEGIN

struct ovx_cryptodev_ops;

/* The device's operation table. */
extern const struct ovx_cryptodev_ops *null_crypto_pmd_ops;

/*
 * Checks a transform chain (the session data is not looked at): 0 for one
 * NULL auth or NULL cipher transform, or a NULL auth and a NULL cipher in
 * either order; -EINVAL for a null chain; -ENOTSUP for anything else.
 */
int null_crypto_set_session_parameters(void *sess, const struct ovx_crypto_sym_xform *xform);

OVX_EXTERN_C_END

#endif /* OVX_CRYPTODEV_NULL_H */
