/*
 * Device interrupts and the interrupt thread.
 *
 * A bus or driver describes a device's interrupt sources in an
 * ovx_intr_handle and registers callbacks under its interrupt descriptor
 * (`fd`). One thread, "eal-intr-thread", waits on every descriptor that has
 * callbacks and runs them one at a time; registration may happen from any
 * thread, also from a callback. Receive-queue interrupts use the event
 * descriptors of the same handle with ovx_intr_rx_ctl and ovx_epoll_wait.
 *
 * The handle itself is owned by the device; the interrupt thread keeps its
 * own copy per source.
 */
#ifndef OVX_INTERRUPTS_H
#define OVX_INTERRUPTS_H

#include <stdint.h>

#include "ovx_common.h"
#include "ovx_epoll.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OVX_MAX_RXTX_INTR_VEC_ID 32
#define OVX_INTR_VEC_ZERO_OFFSET 0
#define OVX_INTR_VEC_RXTX_OFFSET 1
/* An event counter of a virtual device is at most this many bytes. */
#define OVX_INTR_EFD_COUNTER_MAX 16

enum ovx_intr_handle_type {
	OVX_INTR_HANDLE_UNKNOWN = 0,
	OVX_INTR_HANDLE_UIO,          /* UIO device file */
	OVX_INTR_HANDLE_UIO_INTX,     /* UIO with INTx masking in configuration space */
	OVX_INTR_HANDLE_VFIO_LEGACY,  /* VFIO INTx */
	OVX_INTR_HANDLE_VFIO_MSI,
	OVX_INTR_HANDLE_VFIO_MSIX,
	OVX_INTR_HANDLE_ALARM,        /* the alarm timer */
	OVX_INTR_HANDLE_EXT,          /* a descriptor its callbacks read themselves */
	OVX_INTR_HANDLE_VDEV,         /* virtual device */
	OVX_INTR_HANDLE_MAX
};

/* Interrupt and alarm callbacks run in the interrupt thread. */
typedef void (*ovx_intr_callback_fn)(void *cb_arg);

struct ovx_intr_handle {
	union {
		int vfio_dev_fd; /* VFIO device descriptor */
		int uio_cfg_fd;  /* UIO configuration-space descriptor */
	};
	int fd; /* UIO device, VFIO event descriptor of vector 0, or the timer */
	enum ovx_intr_handle_type type;
	uint32_t max_intr;         /* maximum interrupt vectors */
	uint32_t nb_efd;           /* event descriptors for receive queues */
	uint8_t efd_counter_size;  /* virtual devices: bytes read per event */
	int efds[OVX_MAX_RXTX_INTR_VEC_ID];
	struct ovx_epoll_event elist[OVX_MAX_RXTX_INTR_VEC_ID]; /* one per event descriptor */
	int *intr_vec; /* per-queue vector table, filled by the Ethernet framework */
};

#ifdef __cplusplus
static_assert(sizeof(enum ovx_intr_handle_type) == 4, "handle type is 32-bit");
#endif
OVX_STATIC_ASSERT(offsetof(struct ovx_intr_handle, fd) == 4, "intr handle fd");
OVX_STATIC_ASSERT(offsetof(struct ovx_intr_handle, efds) == 24, "intr handle efds");

/* Start-up: creates the wake-up pipe and the interrupt thread. 0, or negative with ovx_errno. */
int ovx_eal_intr_init(void);

/* 0; -EINVAL invalid input; -ENOMEM no memory; -EPIPE the thread could not be woken. */
int ovx_intr_callback_register(const struct ovx_intr_handle *intr_handle,
			       ovx_intr_callback_fn cb, void *cb_arg);
/*
 * Removes every callback `cb` with `cb_arg` ((void *)-1 matches any) and
 * returns how many; -EINVAL, -EAGAIN while the source's callbacks run, -ENOENT unknown
 * descriptor, -EPIPE.
 */
int ovx_intr_callback_unregister(const struct ovx_intr_handle *intr_handle,
				 ovx_intr_callback_fn cb, void *cb_arg);

int ovx_intr_enable(const struct ovx_intr_handle *intr_handle);
int ovx_intr_disable(const struct ovx_intr_handle *intr_handle);

/* Receive-queue interrupts. */
int ovx_intr_efd_enable(struct ovx_intr_handle *intr_handle, uint32_t nb_efd);
void ovx_intr_efd_disable(struct ovx_intr_handle *intr_handle);
int ovx_intr_dp_is_en(struct ovx_intr_handle *intr_handle);
int ovx_intr_allow_others(struct ovx_intr_handle *intr_handle);
int ovx_intr_cap_multiple(struct ovx_intr_handle *intr_handle);
/* 0; -1; -EEXIST already added. epfd -1: the calling thread's own instance. */
int ovx_intr_rx_ctl(struct ovx_intr_handle *intr_handle, int epfd, int op, unsigned int vec,
		    void *data);
void ovx_intr_free_epoll_fd(struct ovx_intr_handle *intr_handle);

#ifdef __cplusplus
}
#endif

#endif /* OVX_INTERRUPTS_H */
