/*
 * The process's VFIO state and the sharing socket's wire format, shared by
 * the container/group code and the "vfio-sync" server.
 *
 *   vfio_cfg
 *     vfio_enabled         1 once start-up obtained a container
 *     vfio_container_fd    -1 when none
 *     vfio_active_groups   used slots of vfio_groups
 *     vfio_groups[64]      group_no -1 / fd -1 for a free slot
 *
 * Written by the master thread (enable, device set-up and release, hot
 * plug) and, in a primary, by the "vfio-sync" thread; every access to the
 * table goes through the functions of eal_vfio.cpp, which hold one mutex.
 */
#ifndef EAL_VFIO_H
#define EAL_VFIO_H

#include <stdint.h>

#include <ovx_vfio.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vfio_group {
	int group_no; /* IOMMU group number, -1 for a free slot */
	int fd;       /* group descriptor, -1 when free */
	int devices;  /* devices set up in this group by this process */
};

struct vfio_config {
	int vfio_enabled;
	int vfio_container_fd;
	int vfio_active_groups;
	struct vfio_group vfio_groups[VFIO_MAX_GROUPS];
};

/* An IOMMU type: the id the set-IOMMU request takes, its name, and how all
 * memory is mapped for DMA once it is chosen. */
struct vfio_iommu_type {
	int type_id;
	const char *name;
	int (*dma_map_func)(int container_fd);
};

const struct vfio_iommu_type *vfio_set_iommu_type(int vfio_container_fd);
int vfio_has_supported_extensions(int vfio_container_fd);
int vfio_type1_dma_map(int vfio_container_fd);
int vfio_spapr_dma_map(int vfio_container_fd);
int vfio_noiommu_dma_map(int vfio_container_fd);

/* ---- the sharing socket ---- */

#define VFIO_SYNC_REQ_CONTAINER 0x100
#define VFIO_SYNC_REQ_GROUP 0x200
#define VFIO_SYNC_CLR_GROUP 0x300
#define VFIO_SYNC_OK 0
#define VFIO_SYNC_NO_FD 1
#define VFIO_SYNC_ERR 0xFF

/* A connection that sends nothing is dropped after this many seconds. */
#define VFIO_SYNC_RCV_TIMEOUT_S 3

int vfio_mp_sync_setup(void);
int vfio_mp_sync_connect_to_primary(void);
int vfio_mp_sync_send_request(int socket, int req);
int vfio_mp_sync_receive_request(int socket);
int vfio_mp_sync_send_fd(int socket, int fd);
int vfio_mp_sync_receive_fd(int socket);
void *vfio_mp_sync_thread(void *arg);

#ifdef __cplusplus
}
#endif

namespace ovx::eal {

/*
 * For the sharing server: forget the group with this number on a
 * secondary's request. The group stays when this process has devices of
 * its own in it. 0 (forgotten, or kept), 1 when no group has the number.
 */
int vfio_forget_group_no(int iommu_group_no);

/* The primary's container descriptor of a fresh open with its checks. */
int vfio_open_container_primary(void);

/* The argument of a request: exactly one integer; 0, or -1 when the packet
 * was empty or short or receiving failed (the connection is then dropped
 * without a reply). */
int vfio_mp_sync_receive_arg(int socket, int *value);

} /* namespace ovx::eal */

#endif /* EAL_VFIO_H */
