/* Start-up steps whose subsystem is not built yet. Each succeeds and does
 * nothing; the subsystem's owner deletes its placeholder here in the same
 * change that adds the real function. */
#include "eal_private.h"

extern "C" {


} /* extern "C" */
