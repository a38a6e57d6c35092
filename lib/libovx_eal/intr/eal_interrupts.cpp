/*
 * The interrupt thread and receive-interrupt waits.
 *
 * Sources (one per interrupt descriptor, each with its callbacks) live on
 * intr_sources under intr_lock. The interrupt thread waits on every source
 * that has callbacks plus the read end of intr_pipe; a byte on the pipe
 * means "the set changed": the thread drops its epoll instance and builds a
 * new one. Callbacks run with intr_lock released while their source is
 * marked active, so they may register and unregister other sources.
 */
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/queue.h>
#include <unistd.h>

#include <linux/vfio.h>

#include "ovx_debug.h"
#include "ovx_devfile.h"
#include "ovx_errno.h"
#include "ovx_interrupts.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_per_lcore.h"
#include "ovx_spinlock.h"

// Delivers device interrupts along two separate epoll paths. On the first, callbacks registered
// for a descriptor run on one dedicated thread; on the second, a thread that polls receive queues
// sleeps in ovx_epoll_wait on its own epoll instance and never touches the source list. Between
// them sit the functions that switch a device's interrupts on and off through VFIO or UIO, and
// those that set up one event descriptor per queue in the caller's handle. For MSI-X, descriptors
// must exist before the device is enabled, because enabling copies them from the handle into the
// request. The first path is guarded by a spinlock, the second by an atomic status word in each
// event.
#define INTR_LOG(level, ...) ovx_log(OVX_LOG_##level, OVX_LOGTYPE_EAL, "EAL: " __VA_ARGS__)

namespace {

struct intr_cb_rec {
	TAILQ_ENTRY(intr_cb_rec) next;
	ovx_intr_callback_fn cb_fn;
	void *cb_arg;
};
// On a 64-bit target this is 16 bytes of list links plus two 8-byte pointers.
static_assert(sizeof(intr_cb_rec) == 32, "callback record");
TAILQ_HEAD(intr_cb_list, intr_cb_rec);

struct intr_src_rec {
	TAILQ_ENTRY(intr_src_rec) next;
	ovx_intr_handle intr_handle;
	// Not empty while the source is on the list: registration adds the first callback before
	// linking the source, and unregistering the last one frees the source.
	intr_cb_list callbacks;
	// Set and cleared under intr_lock by the interrupt thread. While it is set, unregister answers
	// -EAGAIN, which keeps both the source and its callback records allocated although the lock is
	// dropped.
	uint32_t active;    /* its callbacks are running */
	uint32_t suspended; /* descriptor failed hard: not waited on until registered again */
};
TAILQ_HEAD(intr_src_list, intr_src_rec);

intr_src_list intr_sources = TAILQ_HEAD_INITIALIZER(intr_sources);
ovx_spinlock_t intr_lock = OVX_SPINLOCK_INITIALIZER;
// Index 0 is the read end, watched by the interrupt thread; index 1 is written by register and
// unregister.
int intr_pipe[2] = {-1, -1};
pthread_t intr_thread;

constexpr int MAX_WAIT_EVENTS = 64;
// EPOLLET is absent, so waiting is level-triggered: a source left unread or unhandled is reported
// again by the next wait. Several early exits below depend on that.
constexpr uint32_t SOURCE_EVENTS = EPOLLIN | EPOLLPRI | EPOLLRDHUP | EPOLLHUP;

/* Tells the interrupt thread to rebuild its wait set. */
int wake_intr_thread()
{
	// Call this after the list has been changed. The byte stays in the pipe until it is read, so a
	// change made while the thread is still building its set causes another rebuild instead of
	// being missed.
	if (write(intr_pipe[1], "1", 1) < 0)
		return -EPIPE;
	return 0;
}

bool handle_ok(const ovx_intr_handle *h)
{
	return h != nullptr && h->fd >= 0;
}

/* Bytes to read so that the descriptor stops being ready; 0: the callbacks read it. */
size_t pending_count_size(ovx_intr_handle_type type)
{
	// The size matters to the kernel: a UIO descriptor accepts only 4-byte reads, and an eventfd
	// refuses a buffer shorter than 8 bytes.
	switch (type) {
	case OVX_INTR_HANDLE_UIO:
	case OVX_INTR_HANDLE_UIO_INTX:
		return sizeof(uint32_t);
	case OVX_INTR_HANDLE_VFIO_LEGACY:
	case OVX_INTR_HANDLE_VFIO_MSI:
	case OVX_INTR_HANDLE_VFIO_MSIX:
	case OVX_INTR_HANDLE_ALARM:
		return sizeof(uint64_t);
	case OVX_INTR_HANDLE_EXT:
	case OVX_INTR_HANDLE_VDEV:
		return 0;
	default:
		return 1;
	}
}

intr_src_rec *find_source(int fd)
{
	// The caller holds intr_lock, and the result may be used after unlocking only if active was
	// set first. Sources are keyed by descriptor number alone, so there is one record per
	// descriptor.
	intr_src_rec *src;
	TAILQ_FOREACH(src, &intr_sources, next) {
		if (src->intr_handle.fd == fd)
			return src;
	}
	return nullptr;
}

/* Outcome of reading a source's pending count. */
enum class drain { ok, again, failed };

drain read_pending(int fd, ovx_intr_handle_type type)
{
	size_t size = pending_count_size(type);
	if (size == 0)
		return drain::ok;
	// The largest size returned above is 8 bytes, so these 16 are enough for every type.
	uint64_t buf[2];
	ssize_t n = read(fd, buf, size);
	if (n > 0)
		return drain::ok;
	// Not a failure: the callbacks are skipped this time and the source stays in the wait set, so
	// it is reported again if it is still ready.
	if (n < 0 && (errno == EINTR || errno == EWOULDBLOCK || errno == EAGAIN))
		return drain::again;
	if (n < 0)
		INTR_LOG(ERR, "Error reading from file descriptor %d: %s\n", fd, strerror(errno));
	else
		INTR_LOG(ERR, "Read nothing from file descriptor %d\n", fd);
	return drain::failed;
}

/*
 * A descriptor that failed hard (read error, end of file, or hang-up of a
 * source the thread does not read) would be ready again at once, forever:
 * stop waiting on it until someone registers a callback for it again.
 */
void suspend_source(int epfd, intr_src_rec *src)
{
	// The flag is needed as well as the epoll removal, because the next rebuild walks the list
	// again and would otherwise add the descriptor back.
	src->suspended = 1;
	epoll_ctl(epfd, EPOLL_CTL_DEL, src->intr_handle.fd, nullptr);
}

void run_callbacks(intr_src_rec *src)
{
	// Entered and left with intr_lock held. The current record survives the unlocked call because
	// active blocks removal from this source. A callback registered meanwhile goes to the tail, so
	// this same pass reaches it.
	for (intr_cb_rec *cb = TAILQ_FIRST(&src->callbacks); cb != nullptr;
	     cb = TAILQ_NEXT(cb, next)) {
		ovx_intr_callback_fn fn = cb->cb_fn;
		void *arg = cb->cb_arg;
		// The lock is not recursive, so a callback that registers or unregisters would spin
		// forever if it were still held here.
		ovx_spinlock_unlock(&intr_lock);
		fn(arg);
		ovx_spinlock_lock(&intr_lock);
	}
}

/* Returns false when the wait set changed and must be rebuilt. */
bool process_events(int epfd, const epoll_event *events, int n)
{
	for (int i = 0; i < n; i++) {
		int fd = events[i].data.fd;
		if (fd == intr_pipe[0]) {
			char buf[16];
			if (read(fd, buf, sizeof(buf)) < 0 && errno != EINTR && errno != EAGAIN)
				INTR_LOG(ERR, "Error reading from file descriptor %d: %s\n", fd,
					 strerror(errno));
			// Events after this one in the batch are dropped on purpose. Their descriptors are
			// still ready, so the new epoll instance reports them again. Up to 16 queued wake-ups
			// are absorbed by one read; further bytes just cause another rebuild.
			return false;
		}
		ovx_spinlock_lock(&intr_lock);
		intr_src_rec *src = find_source(fd);
		// An event may outlive its source: another thread can unregister it between epoll_wait
		// returning and the lock being taken.
		if (src == nullptr || src->suspended) {
			ovx_spinlock_unlock(&intr_lock);
			continue;
		}
		// From here until active is cleared, src stays valid without the lock, which lets the read
		// below run unlocked.
		src->active = 1;
		ovx_intr_handle_type type = src->intr_handle.type;
		ovx_spinlock_unlock(&intr_lock);

		drain d = read_pending(fd, type);

		ovx_spinlock_lock(&intr_lock);
		if (d == drain::ok)
			run_callbacks(src);
		// Only types whose descriptor the thread does not read are judged by the event flags; for
		// the others a dead descriptor shows up as a failed read. The callbacks have already run
		// by now, so they get a last chance to see the hang-up.
		bool hung_up = pending_count_size(type) == 0 &&
			       (events[i].events & (EPOLLHUP | EPOLLERR)) != 0;
		if (d == drain::failed || hung_up) {
			if (hung_up)
				INTR_LOG(ERR, "Hang-up on file descriptor %d: no longer waited on\n", fd);
			suspend_source(epfd, src);
		}
		src->active = 0;
		ovx_spinlock_unlock(&intr_lock);
	}
	return true;
}

/* Waits on one wait set until it changes. */
void wait_on_sources(int epfd, int numfds)
{
	for (;;) {
		epoll_event events[MAX_WAIT_EVENTS];
		// numfds counts the pipe too, so the limit is at least 1, as epoll_wait requires. With
		// more than 64 ready descriptors, the rest come with the next call.
		int n = epoll_wait(epfd, events, numfds < MAX_WAIT_EVENTS ? numfds : MAX_WAIT_EVENTS, -1);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			INTR_LOG(ERR, "epoll_wait returns with fail\n");
			// Returning makes the caller close this instance and build a fresh one, so a failed
			// wait is retried with a new set.
			return;
		}
		if (!process_events(epfd, events, n))
			return;
	}
}

void *eal_intr_thread_main(void *)
{
	for (;;) {
		int epfd = epoll_create(1);
		if (epfd < 0)
			ovx_panic("Cannot create epoll instance\n");

		// The pipe is added to every new instance; without it the thread could not be told about
		// later changes.
		epoll_event pipe_event{};
		pipe_event.events = EPOLLIN | EPOLLPRI;
		pipe_event.data.fd = intr_pipe[0];
		if (epoll_ctl(epfd, EPOLL_CTL_ADD, intr_pipe[0], &pipe_event) < 0)
			ovx_panic("Error adding fd to %d epoll_ctl, %s\n", intr_pipe[0], strerror(errno));

		int numfds = 1;
		// Held over the whole walk so that no source is freed or added while the set is built.
		ovx_spinlock_lock(&intr_lock);
		intr_src_rec *src;
		TAILQ_FOREACH(src, &intr_sources, next) {
			if (TAILQ_EMPTY(&src->callbacks) || src->suspended)
				continue;
			epoll_event ev{};
			ev.events = SOURCE_EVENTS;
			ev.data.fd = src->intr_handle.fd;
			if (epoll_ctl(epfd, EPOLL_CTL_ADD, src->intr_handle.fd, &ev) < 0)
				ovx_panic("Error adding fd %d epoll_ctl, %s\n", src->intr_handle.fd,
					  strerror(errno));
			numfds++;
		}
		ovx_spinlock_unlock(&intr_lock);

		wait_on_sources(epfd, numfds);
		// Closing the instance drops all its registrations at once, so nothing has to be removed
		// one by one.
		close(epfd);
	}
	return nullptr;
}

/* ---- enabling and disabling a device's interrupts ---- */

/*
 * Every VFIO interrupt control is one set-IRQs request on the device file;
 * each kind below builds its request and hands it to this one call, which
 * goes through the device-file seam (a model may answer it).
 */
int vfio_set_irqs(int vfio_dev_fd, vfio_irq_set *req)
{
	return ovx_devfile_ioctl(vfio_dev_fd, VFIO_DEVICE_SET_IRQS, req);
}

/* A request with room for up to 33 descriptors (vector 0 and 32 queues). */
constexpr size_t IRQ_SET_MAX_FDS = OVX_MAX_RXTX_INTR_VEC_ID + 1;
struct irq_set_buf {
	alignas(vfio_irq_set) unsigned char bytes[sizeof(vfio_irq_set) + IRQ_SET_MAX_FDS * sizeof(int32_t)];

	vfio_irq_set *hdr() { return reinterpret_cast<vfio_irq_set *>(bytes); }
	// The descriptors follow the 20-byte header directly: number i lies at byte 20 + 4 * i, so
	// number 2 is at 28. The caller keeps i below IRQ_SET_MAX_FDS.
	void set_fd(size_t i, int32_t fd) { memcpy(bytes + sizeof(vfio_irq_set) + i * sizeof(fd), &fd, sizeof(fd)); }
};
static_assert(sizeof(vfio_irq_set) == 20, "set-IRQs header");
// 20 bytes of header plus 33 descriptors of 4 bytes each.
static_assert(sizeof(irq_set_buf) == 152, "set-IRQs request for MSI-X");

vfio_irq_set *irq_request(irq_set_buf &buf, uint32_t argsz, uint32_t flags, uint32_t index,
			  uint32_t count)
{
	// Clears the descriptor area too, so set_fd must come after this call, and a buffer reused for
	// a second request carries nothing over from the first.
	memset(&buf, 0, sizeof(buf));
	vfio_irq_set *req = buf.hdr();
	req->argsz = argsz;
	req->flags = flags;
	req->index = index;
	req->start = 0;
	req->count = count;
	return req;
}

constexpr uint32_t ARGSZ_NO_DATA = sizeof(vfio_irq_set);
constexpr uint32_t ARGSZ_ONE_FD = sizeof(vfio_irq_set) + sizeof(int32_t);

int vfio_enable_intx(const ovx_intr_handle *h)
{
	// Two steps in this order: attach the eventfd to the interrupt line, then unmask the line.
	// Unmasking is last so that an interrupt already has somewhere to go.
	irq_set_buf buf;
	vfio_irq_set *req = irq_request(buf, ARGSZ_ONE_FD,
					VFIO_IRQ_SET_DATA_EVENTFD | VFIO_IRQ_SET_ACTION_TRIGGER,
					VFIO_PCI_INTX_IRQ_INDEX, 1);
	buf.set_fd(0, h->fd);
	if (vfio_set_irqs(h->vfio_dev_fd, req) != 0) {
		INTR_LOG(ERR, "Error enabling INTx interrupts for fd %d\n", h->fd);
		return -1;
	}
	req = irq_request(buf, ARGSZ_NO_DATA, VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_UNMASK,
			  VFIO_PCI_INTX_IRQ_INDEX, 1);
	if (vfio_set_irqs(h->vfio_dev_fd, req) != 0) {
		INTR_LOG(ERR, "Error unmasking INTx interrupts for fd %d\n", h->fd);
		return -1;
	}
	return 0;
}

int vfio_disable_intx(const ovx_intr_handle *h)
{
	// The reverse of enabling: mask the line first, then detach the trigger. In the second request
	// a count of 0 with no data is how VFIO is told to turn the whole interrupt index off; the MSI
	// and MSI-X variants use the same form.
	irq_set_buf buf;
	vfio_irq_set *req = irq_request(buf, ARGSZ_NO_DATA,
					VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_MASK,
					VFIO_PCI_INTX_IRQ_INDEX, 1);
	if (vfio_set_irqs(h->vfio_dev_fd, req) != 0) {
		INTR_LOG(ERR, "Error masking INTx interrupts for fd %d\n", h->fd);
		return -1;
	}
	req = irq_request(buf, ARGSZ_NO_DATA, VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_TRIGGER,
			  VFIO_PCI_INTX_IRQ_INDEX, 0);
	if (vfio_set_irqs(h->vfio_dev_fd, req) != 0) {
		INTR_LOG(ERR, "Error disabling INTx interrupts for fd %d\n", h->fd);
		return -1;
	}
	return 0;
}

int vfio_enable_msi(const ovx_intr_handle *h)
{
	irq_set_buf buf;
	vfio_irq_set *req = irq_request(buf, ARGSZ_ONE_FD,
					VFIO_IRQ_SET_DATA_EVENTFD | VFIO_IRQ_SET_ACTION_TRIGGER,
					VFIO_PCI_MSI_IRQ_INDEX, 1);
	buf.set_fd(0, h->fd);
	if (vfio_set_irqs(h->vfio_dev_fd, req) != 0) {
		INTR_LOG(ERR, "Error enabling MSI interrupts for fd %d\n", h->fd);
		return -1;
	}
	return 0;
}

int vfio_disable_msi(const ovx_intr_handle *h)
{
	irq_set_buf buf;
	vfio_irq_set *req = irq_request(buf, ARGSZ_NO_DATA,
					VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_TRIGGER,
					VFIO_PCI_MSI_IRQ_INDEX, 0);
	if (vfio_set_irqs(h->vfio_dev_fd, req) != 0) {
		INTR_LOG(ERR, "Error disabling MSI interrupts for fd %d\n", h->fd);
		return -1;
	}
	return 0;
}

int vfio_enable_msix(const ovx_intr_handle *h)
{
	// max_intr is 0 until ovx_intr_efd_enable has run; then only vector 0 is set up. After
	// enabling 4 queues it is 5, so slot 0 gets the handle's fd and slots 1 to 4 get efds[0] to
	// efds[3].
	uint32_t count = h->max_intr == 0 ? 1 : h->max_intr;
	if (count > IRQ_SET_MAX_FDS)
		count = IRQ_SET_MAX_FDS;
	irq_set_buf buf;
	// argsz covers the whole buffer whatever the count is; count tells the kernel how many
	// descriptors to read.
	vfio_irq_set *req = irq_request(buf, sizeof(irq_set_buf),
					VFIO_IRQ_SET_DATA_EVENTFD | VFIO_IRQ_SET_ACTION_TRIGGER,
					VFIO_PCI_MSIX_IRQ_INDEX, count);
	/* Vector 0 is the device's other causes; vectors 1 and up its queues. */
	buf.set_fd(OVX_INTR_VEC_ZERO_OFFSET, h->fd);
	for (uint32_t i = OVX_INTR_VEC_RXTX_OFFSET; i < count; i++)
		buf.set_fd(i, h->efds[i - OVX_INTR_VEC_RXTX_OFFSET]);
	if (vfio_set_irqs(h->vfio_dev_fd, req) != 0) {
		INTR_LOG(ERR, "Error enabling MSI-X interrupts for fd %d\n", h->fd);
		return -1;
	}
	return 0;
}

int vfio_disable_msix(const ovx_intr_handle *h)
{
	irq_set_buf buf;
	vfio_irq_set *req = irq_request(buf, ARGSZ_NO_DATA,
					VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_TRIGGER,
					VFIO_PCI_MSIX_IRQ_INDEX, 0);
	if (vfio_set_irqs(h->vfio_dev_fd, req) != 0) {
		INTR_LOG(ERR, "Error disabling MSI-X interrupts for fd %d\n", h->fd);
		return -1;
	}
	return 0;
}

int uio_set_enabled(const ovx_intr_handle *h, uint32_t value)
{
	// UIO takes a 4-byte write on the device descriptor as its interrupt switch: 1 enables, 0
	// disables.
	if (write(h->fd, &value, sizeof(value)) < 0) {
		INTR_LOG(ERR, "Error %s interrupts for fd %d (%s)\n", value ? "enabling" : "disabling",
			 h->fd, strerror(errno));
		return -1;
	}
	return 0;
}

/* The interrupt-disable bit lives in the high byte of the PCI command register. */
constexpr off_t PCI_COMMAND_HIGH_BYTE = 5;
// The command register is 16 bits wide at offset 4 and its disable bit is bit 10, which is bit 2
// of the byte at offset 5, hence 0x04.
constexpr uint8_t PCI_COMMAND_INTX_DISABLE_HIGH = 0x04;

int uio_intx_set_enabled(const ovx_intr_handle *h, bool enable)
{
	uint8_t reg;
	// Read, change one bit, write back: the other bits of this byte belong to other settings and
	// must keep their values. The bit means "disable", so enabling clears it.
	if (pread(h->uio_cfg_fd, &reg, 1, PCI_COMMAND_HIGH_BYTE) != 1) {
		INTR_LOG(ERR, "Error reading interrupts status for fd %d\n", h->uio_cfg_fd);
		return -1;
	}
	if (enable)
		reg &= uint8_t(~PCI_COMMAND_INTX_DISABLE_HIGH);
	else
		reg |= PCI_COMMAND_INTX_DISABLE_HIGH;
	if (pwrite(h->uio_cfg_fd, &reg, 1, PCI_COMMAND_HIGH_BYTE) != 1) {
		INTR_LOG(ERR, "Error %s interrupts for fd %d\n", enable ? "enabling" : "disabling",
			 h->uio_cfg_fd);
		return -1;
	}
	return 0;
}

/* ---- receive interrupts ---- */

OVX_DEFINE_PER_LCORE(int, _epfd) = -1;

void eal_epoll_data_safe_free(ovx_epoll_event *ev)
{
	/* A callback running in ovx_epoll_wait holds EXEC: wait for it. */
	uint32_t valid = OVX_EPOLL_VALID;
	while (!__atomic_compare_exchange_n(&ev->status, &valid, OVX_EPOLL_INVALID, false,
					    __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
		if (valid == OVX_EPOLL_INVALID)
			break;
		// A failed exchange overwrites valid with the status it found, here EXEC. Without this
		// reset the next round would expect EXEC and invalidate the event while its callback is
		// still running.
		valid = OVX_EPOLL_VALID;
		sched_yield();
	}
	// Reached only once the status is INVALID, so ovx_epoll_wait can no longer claim the event
	// while its fields are wiped.
	memset(&ev->epdata, 0, sizeof(ev->epdata));
	ev->fd = -1;
	ev->epfd = -1;
}

} // namespace

extern "C" {

/* Reads the pending count of a receive-queue event so that it stops being ready. */
void eal_intr_proc_rxtx_intr(int fd, void *arg)
{
	// arg is the handle that ovx_intr_rx_ctl stored as cb_arg, so the handle has to outlive the
	// registration.
	const auto *h = static_cast<const ovx_intr_handle *>(arg);
	size_t size;
	switch (h->type) {
	case OVX_INTR_HANDLE_UIO:
	case OVX_INTR_HANDLE_UIO_INTX:
		size = sizeof(uint32_t);
		break;
	case OVX_INTR_HANDLE_VFIO_LEGACY:
	case OVX_INTR_HANDLE_VFIO_MSI:
	case OVX_INTR_HANDLE_VFIO_MSIX:
		size = sizeof(uint64_t);
		break;
	case OVX_INTR_HANDLE_VDEV:
		size = h->efd_counter_size;
		break;
	case OVX_INTR_HANDLE_EXT:
		return;
	default:
		size = 1;
		INTR_LOG(INFO, "unexpected intr type\n");
		break;
	}
	if (size == 0)
		return;
	uint8_t buf[OVX_INTR_EFD_COUNTER_MAX];
	// Keeps a counter size taken from the handle from overrunning the local buffer.
	if (size > sizeof(buf))
		size = sizeof(buf);
	// Loops only on EINTR. Receive events are edge-triggered, so the pending count is read here
	// and not left for a later report.
	for (;;) {
		ssize_t n = read(fd, buf, size);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			/* Nothing pending (someone else drained it): done. */
			if (errno == EWOULDBLOCK || errno == EAGAIN)
				return;
			INTR_LOG(ERR, "Error reading from fd %d: %s\n", fd, strerror(errno));
		} else if (n == 0) {
			INTR_LOG(ERR, "Read nothing from fd %d\n", fd);
		}
		return;
	}
}

int ovx_eal_intr_init(void)
{
	TAILQ_INIT(&intr_sources);
	// The pipe must exist before the thread starts, because the thread's first act is to add its
	// read end to an epoll instance, and it panics if that fails.
	if (pipe(intr_pipe) < 0) {
		ovx_errno = errno;
		return -1;
	}
	int ret = pthread_create(&intr_thread, nullptr, eal_intr_thread_main, nullptr);
	if (ret != 0) {
		ovx_errno = ret;
		INTR_LOG(ERR, "Failed to create thread for interrupt handling\n");
		return -ret;
	}
	if (pthread_setname_np(intr_thread, "eal-intr-thread") != 0)
		INTR_LOG(DEBUG, "Failed to set thread name for interrupt handling\n");
	return 0;
}

int ovx_intr_callback_register(const struct ovx_intr_handle *intr_handle,
			       ovx_intr_callback_fn cb, void *cb_arg)
{
	if (!handle_ok(intr_handle) || cb == nullptr) {
		INTR_LOG(ERR, "Registering with invalid input parameter\n");
		return -EINVAL;
	}
	// Allocated before the spinlock is taken, which keeps the lock short in the common case of a
	// known source.
	auto *callback = static_cast<intr_cb_rec *>(
		ovx_zmalloc("interrupt callback list", sizeof(intr_cb_rec), 0));
	if (callback == nullptr) {
		INTR_LOG(ERR, "Can not allocate memory\n");
		return -ENOMEM;
	}
	callback->cb_fn = cb;
	callback->cb_arg = cb_arg;

	bool wake = false;
	ovx_spinlock_lock(&intr_lock);
	intr_src_rec *src = find_source(intr_handle->fd);
	if (src != nullptr) {
		// A source that already has callbacks and is not suspended is in the wait set, so one more
		// callback needs no rebuild; the thread finds it on the list.
		wake = TAILQ_EMPTY(&src->callbacks) || src->suspended;
		src->suspended = 0;
		TAILQ_INSERT_TAIL(&src->callbacks, callback, next);
	} else {
		src = static_cast<intr_src_rec *>(
			ovx_zmalloc("interrupt source list", sizeof(intr_src_rec), 0));
		if (src == nullptr) {
			ovx_spinlock_unlock(&intr_lock);
			INTR_LOG(ERR, "Can not allocate memory\n");
			ovx_free(callback);
			return -ENOMEM;
		}
		// The handle is copied, so the caller's may change or go away. Later registrations for the
		// same descriptor keep this first copy, including its type.
		src->intr_handle = *intr_handle;
		TAILQ_INIT(&src->callbacks);
		TAILQ_INSERT_TAIL(&src->callbacks, callback, next);
		TAILQ_INSERT_TAIL(&intr_sources, src, next);
		wake = true;
	}
	ovx_spinlock_unlock(&intr_lock);
	return wake ? wake_intr_thread() : 0;
}

int ovx_intr_callback_unregister(const struct ovx_intr_handle *intr_handle,
				 ovx_intr_callback_fn cb, void *cb_arg)
{
	if (!handle_ok(intr_handle)) {
		INTR_LOG(ERR, "Unregistering with invalid input parameter\n");
		return -EINVAL;
	}
	ovx_spinlock_lock(&intr_lock);
	intr_src_rec *src = find_source(intr_handle->fd);
	if (src == nullptr) {
		ovx_spinlock_unlock(&intr_lock);
		return -ENOENT;
	}
	// Also the answer to a callback that tries to unregister from its own source while it runs.
	// The caller has to try again later.
	if (src->active) {
		ovx_spinlock_unlock(&intr_lock);
		return -EAGAIN;
	}
	int removed = 0;
	intr_cb_rec *next;
	for (intr_cb_rec *c = TAILQ_FIRST(&src->callbacks); c != nullptr; c = next) {
		// Fetched before the record may be freed.
		next = TAILQ_NEXT(c, next);
		// A cb_arg of -1 matches any argument, so one call can remove several registrations of the
		// same function.
		if (c->cb_fn == cb && (cb_arg == (void *)-1 || c->cb_arg == cb_arg)) {
			TAILQ_REMOVE(&src->callbacks, c, next);
			ovx_free(c);
			removed++;
		}
	}
	if (TAILQ_EMPTY(&src->callbacks)) {
		TAILQ_REMOVE(&intr_sources, src, next);
		ovx_free(src);
	}
	ovx_spinlock_unlock(&intr_lock);
	int ret = wake_intr_thread();
	// The number of callbacks removed, which is 0 when the source exists but nothing matched.
	return ret < 0 ? ret : removed;
}

int ovx_intr_enable(const struct ovx_intr_handle *intr_handle)
{
	// Virtual devices have no switch here and succeed at once. This comes before the descriptor
	// checks, so their handles need no valid descriptors.
	if (intr_handle != nullptr && intr_handle->type == OVX_INTR_HANDLE_VDEV)
		return 0;
	if (intr_handle == nullptr || intr_handle->fd < 0 || intr_handle->uio_cfg_fd < 0)
		return -1;
	switch (intr_handle->type) {
	case OVX_INTR_HANDLE_UIO:
		return uio_set_enabled(intr_handle, 1);
	case OVX_INTR_HANDLE_UIO_INTX:
		return uio_intx_set_enabled(intr_handle, true);
	case OVX_INTR_HANDLE_VFIO_LEGACY:
		return vfio_enable_intx(intr_handle);
	case OVX_INTR_HANDLE_VFIO_MSI:
		return vfio_enable_msi(intr_handle);
	case OVX_INTR_HANDLE_VFIO_MSIX:
		return vfio_enable_msix(intr_handle);
	case OVX_INTR_HANDLE_ALARM:
		return -1;
	default:
		INTR_LOG(ERR, "Unknown handle type of fd %d\n", intr_handle->fd);
		return -1;
	}
}

int ovx_intr_disable(const struct ovx_intr_handle *intr_handle)
{
	if (intr_handle != nullptr && intr_handle->type == OVX_INTR_HANDLE_VDEV)
		return 0;
	if (intr_handle == nullptr || intr_handle->fd < 0 || intr_handle->uio_cfg_fd < 0)
		return -1;
	// Mirrors ovx_intr_enable: each type must be handled the same way in both switches.
	switch (intr_handle->type) {
	case OVX_INTR_HANDLE_UIO:
		return uio_set_enabled(intr_handle, 0);
	case OVX_INTR_HANDLE_UIO_INTX:
		return uio_intx_set_enabled(intr_handle, false);
	case OVX_INTR_HANDLE_VFIO_LEGACY:
		return vfio_disable_intx(intr_handle);
	case OVX_INTR_HANDLE_VFIO_MSI:
		return vfio_disable_msi(intr_handle);
	case OVX_INTR_HANDLE_VFIO_MSIX:
		return vfio_disable_msix(intr_handle);
	case OVX_INTR_HANDLE_ALARM:
		return -1;
	default:
		INTR_LOG(ERR, "Unknown handle type of fd %d\n", intr_handle->fd);
		return -1;
	}
}

int ovx_intr_efd_enable(struct ovx_intr_handle *intr_handle, uint32_t nb_efd)
{
	if (intr_handle == nullptr || nb_efd == 0)
		return -EINVAL;
	if (intr_handle->type == OVX_INTR_HANDLE_VFIO_MSIX) {
		// For example, 40 requested queues are cut to 32, giving nb_efd 32 and max_intr 33. The
		// extra one is vector 0, which stays with the handle's own fd.
		uint32_t n = nb_efd < OVX_MAX_RXTX_INTR_VEC_ID ? nb_efd : OVX_MAX_RXTX_INTR_VEC_ID;
		for (uint32_t i = 0; i < n; i++) {
			int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
			if (fd < 0) {
				// Saved first, because logging may change errno.
				int err = errno;
				INTR_LOG(ERR, "can't setup eventfd, error %i (%s)\n", err, strerror(err));
				// i is the slot that failed, so this closes exactly the slots before it. nb_efd
				// and max_intr are not touched on this path.
				while (i > 0)
					close(intr_handle->efds[--i]);
				return -err;
			}
			intr_handle->efds[i] = fd;
		}
		intr_handle->nb_efd = n;
		intr_handle->max_intr = n + OVX_INTR_VEC_RXTX_OFFSET;
	} else if (intr_handle->type == OVX_INTR_HANDLE_VDEV) {
		if (intr_handle->efd_counter_size > OVX_INTR_EFD_COUNTER_MAX) {
			INTR_LOG(ERR, "the efd_counter_size is oversized");
			return -EINVAL;
		}
	} else {
		// One interrupt serves both queues and other causes. nb_efd equal to max_intr marks this
		// sharing, and ovx_intr_allow_others and ovx_intr_efd_disable both rely on it.
		intr_handle->efds[0] = intr_handle->fd;
		intr_handle->nb_efd = 1;
		intr_handle->max_intr = 1;
	}
	return 0;
}

void ovx_intr_efd_disable(struct ovx_intr_handle *intr_handle)
{
	if (intr_handle == nullptr)
		return;
	// Must come before the descriptors are closed and nb_efd is cleared: removal from epoll needs
	// open descriptors, and the loop inside is bounded by nb_efd.
	ovx_intr_free_epoll_fd(intr_handle);
	/* Only descriptors created by efd_enable are ours to close. */
	if (intr_handle->max_intr > intr_handle->nb_efd) {
		for (uint32_t i = 0; i < intr_handle->nb_efd; i++)
			close(intr_handle->efds[i]);
	}
	intr_handle->nb_efd = 0;
	intr_handle->max_intr = 0;
}

int ovx_intr_dp_is_en(struct ovx_intr_handle *intr_handle)
{
	return intr_handle->nb_efd != 0;
}

int ovx_intr_allow_others(struct ovx_intr_handle *intr_handle)
{
	if (intr_handle->nb_efd == 0)
		return 1;
	// Differs only when vector 0 is separate from the queue vectors, as with 4 queue descriptors
	// and 5 vectors; with 1 and 1 the single interrupt is taken.
	return intr_handle->max_intr != intr_handle->nb_efd;
}

int ovx_intr_cap_multiple(struct ovx_intr_handle *intr_handle)
{
	return intr_handle->type == OVX_INTR_HANDLE_VFIO_MSIX ||
	       intr_handle->type == OVX_INTR_HANDLE_VDEV;
}

int ovx_intr_tls_epfd(void)
{
	// Created on the first use by each thread and then kept. After a failure the value stays -1,
	// so the next call tries again.
	if (OVX_PER_LCORE(_epfd) == -1) {
		int fd = epoll_create(255);
		if (fd < 0)
			INTR_LOG(ERR, "Cannot create epoll instance\n");
		else
			OVX_PER_LCORE(_epfd) = fd;
	}
	return OVX_PER_LCORE(_epfd);
}

int ovx_epoll_ctl(int epfd, int op, int fd, struct ovx_epoll_event *event)
{
	if (event == nullptr) {
		INTR_LOG(ERR, "ovx_epoll_event can't be NULL\n");
		return -1;
	}
	if (epfd == OVX_EPOLL_PER_THREAD)
		epfd = ovx_intr_tls_epfd();

	epoll_event ev{};
	ev.events = event->epdata.event;
	// The kernel hands this pointer back in ovx_epoll_wait, so the event must stay at the same
	// address for as long as it is registered.
	ev.data.ptr = event;
	if (op == EPOLL_CTL_ADD) {
		event->fd = fd;
		event->epfd = epfd;
		// Set before the descriptor is added, since it may become ready at once. A waiter that
		// found the status still INVALID would skip the event, and an edge-triggered one might not
		// be reported again.
		__atomic_store_n(&event->status, OVX_EPOLL_VALID, __ATOMIC_RELEASE);
	}
	if (epoll_ctl(epfd, op, fd, &ev) < 0) {
		INTR_LOG(ERR, "Error op %d fd %d epoll_ctl, %s\n", op, fd, strerror(errno));
		if (op == EPOLL_CTL_ADD)
			__atomic_store_n(&event->status, OVX_EPOLL_INVALID, __ATOMIC_RELEASE);
		return -1;
	}
	// The kernel no longer reports the descriptor, but another thread may already hold the event
	// from an earlier wait, so the wipe waits for it to finish.
	if (op == EPOLL_CTL_DEL &&
	    __atomic_load_n(&event->status, __ATOMIC_ACQUIRE) != OVX_EPOLL_INVALID)
		eal_epoll_data_safe_free(event);
	return 0;
}

int ovx_epoll_wait(int epfd, struct ovx_epoll_event *events, int maxevents, int timeout)
{
	if (events == nullptr) {
		INTR_LOG(ERR, "ovx_epoll_event can't be NULL\n");
		return -1;
	}
	if (epfd == OVX_EPOLL_PER_THREAD)
		epfd = ovx_intr_tls_epfd();

	epoll_event evs[MAX_WAIT_EVENTS];
	if (maxevents > MAX_WAIT_EVENTS)
		maxevents = MAX_WAIT_EVENTS; /* the rest stays ready for the next call */
	int n;
	do {
		n = epoll_wait(epfd, evs, maxevents, timeout);
	} while (n < 0 && errno == EINTR);
	if (n < 0) {
		INTR_LOG(ERR, "epoll_wait returns with fail %s\n", strerror(errno));
		return -1;
	}
	int count = 0;
	for (int i = 0; i < n; i++) {
		auto *rev = static_cast<ovx_epoll_event *>(evs[i].data.ptr);
		uint32_t valid = OVX_EPOLL_VALID;
		// Claims the event by moving it from VALID to EXEC. Failure means it was removed after
		// epoll_wait returned, or another thread is running it; either way it is skipped.
		if (!__atomic_compare_exchange_n(&rev->status, &valid, OVX_EPOLL_EXEC, false,
						 __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
			continue;
		// Results are packed without gaps: if the second of three events is skipped, the third
		// lands in events[1] and the function returns 2. A result of 0 is therefore possible even
		// without a timeout.
		ovx_epoll_event &out = events[count];
		out.status = OVX_EPOLL_VALID;
		out.fd = rev->fd;
		out.epfd = rev->epfd;
		out.epdata.event = rev->epdata.event;
		out.epdata.data = rev->epdata.data;
		// The callback runs below, so the caller's copy carries none to run again.
		out.epdata.cb_fun = nullptr;
		out.epdata.cb_arg = nullptr;
		if (rev->epdata.cb_fun != nullptr)
			rev->epdata.cb_fun(rev->fd, rev->epdata.cb_arg);
		// Releases the claim. A thread removing this event spins until this store, so nothing of
		// rev may be used after it.
		__atomic_store_n(&rev->status, OVX_EPOLL_VALID, __ATOMIC_RELEASE);
		count++;
	}
	return count;
}

int ovx_intr_rx_ctl(struct ovx_intr_handle *intr_handle, int epfd, int op, unsigned int vec,
		    void *data)
{
	// Queue vectors start at the offset, so vector 1 is index 0 and vector 3 is index 2. Vector 0
	// also maps to index 0, which suits the shared single-interrupt layout.
	unsigned efd_idx = vec >= OVX_INTR_VEC_RXTX_OFFSET ? vec - OVX_INTR_VEC_RXTX_OFFSET : vec;
	if (intr_handle == nullptr || intr_handle->nb_efd == 0 || efd_idx >= intr_handle->nb_efd) {
		INTR_LOG(ERR, "Wrong intr vector number.\n");
		return -1;
	}
	if (epfd == OVX_EPOLL_PER_THREAD)
		epfd = ovx_intr_tls_epfd();
	ovx_epoll_event *rev = &intr_handle->elist[efd_idx];
	switch (op) {
	case EPOLL_CTL_ADD: {
		if (__atomic_load_n(&rev->status, __ATOMIC_ACQUIRE) != OVX_EPOLL_INVALID) {
			INTR_LOG(INFO, "Event already been added.\n");
			return -EEXIST;
		}
		// Edge-triggered: one report per arrival, with eal_intr_proc_rxtx_intr reading the count
		// before the waiter returns to its caller.
		rev->epdata.event = EPOLLIN | EPOLLPRI | EPOLLET;
		rev->epdata.data = data;
		rev->epdata.cb_fun = eal_intr_proc_rxtx_intr;
		rev->epdata.cb_arg = intr_handle;
		int efd = intr_handle->efds[efd_idx];
		if (ovx_epoll_ctl(epfd, EPOLL_CTL_ADD, efd, rev) != 0)
			return -1;
		INTR_LOG(DEBUG, "efd %d associated with vec %d added on epfd %d\n", rev->fd, vec,
			 epfd);
		return 0;
	}
	case EPOLL_CTL_DEL:
		if (__atomic_load_n(&rev->status, __ATOMIC_ACQUIRE) == OVX_EPOLL_INVALID) {
			INTR_LOG(INFO, "Event does not exist.\n");
			return -1;
		}
		// Uses the epoll instance and descriptor recorded when the event was added, not the epfd
		// argument, so it may be removed from a different thread.
		return ovx_epoll_ctl(rev->epfd, EPOLL_CTL_DEL, rev->fd, rev);
	default:
		INTR_LOG(ERR, "event op type mismatch\n");
		return -1;
	}
}

void ovx_intr_free_epoll_fd(struct ovx_intr_handle *intr_handle)
{
	for (uint32_t i = 0; i < intr_handle->nb_efd && i < OVX_MAX_RXTX_INTR_VEC_ID; i++) {
		ovx_epoll_event *rev = &intr_handle->elist[i];
		if (__atomic_load_n(&rev->status, __ATOMIC_ACQUIRE) == OVX_EPOLL_INVALID)
			continue;
		// When the kernel refuses the removal, ovx_epoll_ctl returns before wiping the event. It
		// is wiped here instead, so the slot becomes INVALID and can be added again.
		if (ovx_epoll_ctl(rev->epfd, EPOLL_CTL_DEL, rev->fd, rev) != 0)
			eal_epoll_data_safe_free(rev);
	}
}

} // extern "C"
