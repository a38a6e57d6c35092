/* Internals of the log facility shared with its tests. */
#ifndef EAL_LOG_H
#define EAL_LOG_H

#include <stdio.h>

extern "C" {
}

namespace ovx::eal {

/* The stream set by eal_log_set_default(), or null. */
FILE *eal_log_get_default(void);

} /* namespace ovx::eal */

#endif
