/*
 * A stand-in for the kernel module behind "/dev/kni", claimed through the
 * runtime's device-file seam (ovx_devfile.h).
 *
 *   struct kni_model *m = kni_model_create(KNI_MODEL_TAP);
 *   kni_model_install(m);            // "/dev/kni" now answered here
 *   ... ovx_kni_init(), ovx_kni_alloc() ...   // a tap "kni0" appears
 *   kni_model_request(m, "kni0", 1, &mtu, sizeof(mtu), 500, &result);
 *   kni_model_uninstall(); kni_model_destroy(m);
 *
 * It answers the create and release requests with the 152-byte device
 * record, finds the FIFOs and the request record from the IO and user
 * addresses given there, and plays the kernel's side of the FIFOs the way
 * the module does: one thread takes what the library put into rx_q (IO
 * addresses of packet-buffer headers), hands the frames to the interface
 * and returns the buffers through free_q; frames the interface sends are
 * copied into buffers taken from alloc_q and given to the library through
 * tx_q. It reads and writes the packet-buffer headers at the offsets the
 * kernel relies on.
 *
 * Each context's interface is either a tap interface of the context's name,
 * made in the network namespace of the thread that creates the context (so
 * the kernel's own stack is the peer), or, in KNI_MODEL_MEMORY mode, two
 * in-memory frame queues a test fills and drains.
 */
#ifndef KNI_MODEL_H
#define KNI_MODEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct kni_model;

enum kni_model_mode {
	KNI_MODEL_MEMORY = 0,
	KNI_MODEL_TAP = 1,
	/* Or'ed in: no mover thread, frames move only in kni_model_poll(). */
	KNI_MODEL_MANUAL = 2,
};

/* Which FIFO of a context kni_model_fifo_count() reads. */
enum kni_model_fifo {
	KNI_MODEL_TX_Q,
	KNI_MODEL_RX_Q,
	KNI_MODEL_ALLOC_Q,
	KNI_MODEL_FREE_Q,
	KNI_MODEL_REQ_Q,
	KNI_MODEL_RESP_Q,
};

struct kni_model *kni_model_create(int mode);
void kni_model_destroy(struct kni_model *m);
/* Claims "/dev/kni" for m; 0 or -errno. */
int kni_model_install(struct kni_model *m);
void kni_model_uninstall(void);

/* Interfaces created and not released. */
unsigned kni_model_iface_count(struct kni_model *m);
/* The create record's MTU of an interface, -ENODEV when there is none. */
int kni_model_iface_mtu(struct kni_model *m, const char *name);
/* Entries held by one FIFO of an interface, -ENODEV. */
int kni_model_fifo_count(struct kni_model *m, const char *name, enum kni_model_fifo which);

/* Memory mode: a frame the interface sends to the library (0, -ENODEV,
 * -ENOBUFS when no buffer is there, -EMSGSIZE when it does not fit). */
int kni_model_inject(struct kni_model *m, const char *name, const void *frame, size_t len);
/* Memory mode: the next frame the library gave the interface: its length,
 * -EAGAIN for none, -ENODEV. */
int kni_model_take(struct kni_model *m, const char *name, void *buf, size_t cap);
/* Runs the data mover once now (tests that want no timing). */
void kni_model_poll(struct kni_model *m);

/*
 * Sends the request `req_id` with `arg_len` bytes of argument through
 * req_q and waits up to timeout_ms for its answer in resp_q: 0 with the
 * answer's result in *result, -ENODEV, -ETIMEDOUT.
 */
int kni_model_request(struct kni_model *m, const char *name, uint32_t req_id, const void *arg, size_t arg_len,
		      unsigned timeout_ms, int32_t *result);
/* Puts an arbitrary pointer into req_q, as a faulty kernel would. */
int kni_model_put_request_pointer(struct kni_model *m, const char *name, uint64_t ptr);

#ifdef __cplusplus
}
#endif

#endif
