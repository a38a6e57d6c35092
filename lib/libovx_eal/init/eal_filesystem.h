/* Names of the run-time files.
 *
 * Every run-time file lives in the run-time directory ("/var/run" for root
 * or when HOME is unset, else HOME) and carries the file prefix. */
#ifndef EAL_FILESYSTEM_H
#define EAL_FILESYSTEM_H

#include <limits.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Paths are formatted into buffers of this many characters. */
#define OVX_PATH_MAX 4096

#ifdef __cplusplus
}
#endif

namespace ovx::eal {

/* The run-time directory. */
const char *eal_runtime_dir(void);

/* "%s/.%s_config": the shared configuration. */
const char *eal_runtime_config_path(void);

/* "%s/.%s_hugepage_info": the hugepage table. */
const char *eal_hugepage_info_path(void);

/* "%s/.%s_mp_socket": the VFIO sharing socket. */
const char *eal_mp_socket_path(void);

/* "%s/%smap_%d" in buffer: a hugepage file under a hugetlbfs mount. */
const char *eal_get_hugefile_path(char *buffer, size_t buflen,
				  const char *hugedir, int f_id);

} /* namespace ovx::eal */

#endif
