/* Start-up steps whose subsystem is not built yet. Each succeeds and does
 * nothing; the subsystem's owner deletes its placeholder here in the same
 * change that adds the real function. */
#include "eal_private.h"

extern "C" {

/* VFIO containers and groups, and their sharing with secondaries. */
int ovx_vfio_enable(const char *)
{
	return 0;
}

int ovx_vfio_is_enabled(const char *)
{
	return 0;
}

int vfio_mp_sync_setup(void)
{
	return 0;
}

} /* extern "C" */
