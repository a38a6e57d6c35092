/*
 * The kernel-module stand-in of the kernel NIC interface (kni_model.h).
 *
 * Everything it is handed comes from another component and is checked the
 * way a module checks what user space gives it: the record's name must end
 * inside its field and be new, every address must lie in memory the runtime
 * knows, every FIFO must have the expected geometry, and a buffer's data
 * must lie inside its buffer.
 */
#include "kni_model.h"

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <linux/if_tun.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ovx_devfile.h"
#include "ovx_io.h"

namespace {

/* The record of the create and release requests, as the module sees it. */
struct dev_record {
	char name[32];
	// IO addresses, which map_fifo() turns into pointers; do_create() lists them in the order of
	// enum kni_model_fifo.
	uint64_t tx_phys, rx_phys, alloc_phys, free_phys, req_phys, resp_phys;
	uint64_t sync_phys, sync_va;
	uint64_t mbuf_va, mbuf_phys;
	uint16_t vendor_id, device_id;
	uint8_t bus, devid, function;
	uint16_t group_id;
	uint32_t core_id;
	uint8_t force_bind;
	uint32_t mbuf_size;
	uint32_t mtu;
	uint8_t mac_addr[6];
	uint8_t reserved[6];
};
// The layout relies on natural padding: force_bind sits at 128, three unused bytes follow, and so
// mbuf_size lands at 132 and mtu at 136. A field added or resized shifts what the library wrote,
// and these checks stop the build.
static_assert(sizeof(dev_record) == 152 && offsetof(dev_record, sync_va) == 88 &&
	      offsetof(dev_record, mtu) == 136 && offsetof(dev_record, mac_addr) == 140);

constexpr unsigned long CREATE = 0xC0980002UL;
constexpr unsigned long RELEASE = 0xC0980003UL;
constexpr uint32_t FIFO_LEN = 1024;

/* The packet-buffer header fields the module reads and writes. */
constexpr size_t MB_BUF_ADDR = 0, MB_DATA_OFF = 16, MB_NB_SEGS = 20, MB_PKT_LEN = 36, MB_DATA_LEN = 40,
		 MB_BUF_LEN = 54, MB_NEXT = 80;

// Copies bytes instead of casting the pointer, so the header needs no matching C++ type and no
// alignment for T.
template <class T> T rd(const void *hdr, size_t off)
{
	T v;
	memcpy(&v, static_cast<const uint8_t *>(hdr) + off, sizeof(v));
	return v;
}
template <class T> void wr(void *hdr, size_t off, T v)
{
	memcpy(static_cast<uint8_t *>(hdr) + off, &v, sizeof(v));
}

/* The module's view of a FIFO: the same layout, its own code. */
struct fifo_view {
	// These point into the library's memory, and both sides move them. The model advances write on
	// the queues it fills (tx_q, free_q, req_q) and read on those it empties (rx_q, alloc_q,
	// resp_q).
	uint32_t *write, *read;
	uint64_t *slots;

	// The indices wrap at FIFO_LEN, so it is added before subtracting and the mask takes it off
	// again: write 3 and read 1020 give (1024 + 3 - 1020) & 1023 = 7. The mask needs a power of
	// two.
	unsigned count() const
	{
		return (FIFO_LEN + __atomic_load_n(write, __ATOMIC_ACQUIRE) - __atomic_load_n(read, __ATOMIC_ACQUIRE)) &
		       (FIFO_LEN - 1);
	}
	// Returns false when full. One slot stays empty, since equal indices mean an empty queue, so
	// at most 1023 entries fit. There may be one producer at a time; the model's callers hold
	// kni_model::mu.
	bool put(uint64_t v)
	{
		uint32_t w = __atomic_load_n(write, __ATOMIC_RELAXED);
		uint32_t next = (w + 1) & (FIFO_LEN - 1);
		if (next == __atomic_load_n(read, __ATOMIC_ACQUIRE))
			return false;
		slots[w] = v;
		// The release store comes after the slot is written, so a reader that sees the new index
		// also sees the entry.
		__atomic_store_n(write, next, __ATOMIC_RELEASE);
		return true;
	}
	bool get(uint64_t *v)
	{
		uint32_t r = __atomic_load_n(read, __ATOMIC_RELAXED);
		if (r == __atomic_load_n(write, __ATOMIC_ACQUIRE))
			return false;
		*v = slots[r];
		// Moves on only after the slot was copied out, because the producer may overwrite it as
		// soon as it sees the new index.
		__atomic_store_n(read, (r + 1) & (FIFO_LEN - 1), __ATOMIC_RELEASE);
		return true;
	}
};

// Header layout: write index at byte 0, read index at 4, length at 8, element size at 12, slots
// from 16. A different length or element size is refused, as the index mask and the 64-bit slots
// depend on them.
bool map_fifo(uint64_t iova, fifo_view *f)
{
	auto *base = static_cast<uint8_t *>(ovx_io_dma_virt(iova));
	if (base == nullptr)
		return false;
	uint32_t len, elem;
	memcpy(&len, base + 8, 4);
	memcpy(&elem, base + 12, 4);
	if (len != FIFO_LEN || elem != 8)
		return false;
	f->write = reinterpret_cast<uint32_t *>(base);
	f->read = reinterpret_cast<uint32_t *>(base + 4);
	f->slots = reinterpret_cast<uint64_t *>(base + 16);
	return true;
}

struct kni_iface {
	std::string name;
	dev_record rec;
	fifo_view q[6]; /* in kni_model_fifo order */
	// The request record shared with the library: request id at byte 0, eight argument bytes from
	// 4, result at 12.
	void *sync;
	// Stays -1 in memory mode; the data path tests this, not the mode, to choose between tap and
	// frame queues.
	int tap = -1;
	std::deque<std::vector<uint8_t>> to_lib;   /* memory mode: injected frames */
	std::deque<std::vector<uint8_t>> from_lib; /* memory mode: frames given */
	std::vector<uint64_t> unreturned;          /* buffers free_q had no room for */
	bool request_pending = false;              /* a request still unanswered */
};

} // namespace

// mu guards ifaces and their FIFOs, and fds. Only stop is read without it, by the mover's loop.
struct kni_model {
	int mode;
	std::mutex mu;
	std::map<std::string, kni_iface> ifaces;
	std::vector<int> fds;
	std::atomic<bool> stop{false};
	std::thread mover;
};

namespace {

int open_tap(const char *name, uint32_t mtu)
{
	/* An interface name has room for 15 characters. */
	size_t len = strnlen(name, IFNAMSIZ);
	if (len >= IFNAMSIZ)
		return -EINVAL;
	// Non-blocking, because move_once() reads until nothing is left while holding the model's
	// lock.
	int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	struct ifreq ifr = {};
	// Without IFF_NO_PI each frame would carry a packet-information prefix, which deliver() would
	// pass on as frame data.
	ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
	memcpy(ifr.ifr_name, name, len);
	if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
		int e = errno;
		close(fd);
		return -e;
	}
	// The MTU is set through an ordinary socket, not the tap descriptor. Failure here is ignored
	// and the interface keeps its default MTU.
	if (mtu != 0) {
		int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		if (s >= 0) {
			ifr.ifr_mtu = int(mtu);
			(void)ioctl(s, SIOCSIFMTU, &ifr);
			close(s);
		}
	}
	return fd;
}

/* A frame from the interface into a buffer of alloc_q, then into tx_q. */
int deliver(kni_iface &it, const uint8_t *frame, size_t len)
{
	// alloc_q carries IO addresses, while tx_q and free_q get the header's virtual address.
	uint64_t iova;
	if (!it.q[KNI_MODEL_ALLOC_Q].get(&iova))
		return -ENOBUFS;
	void *hdr = ovx_io_dma_virt(iova);
	if (hdr == nullptr)
		return -EFAULT;
	uint8_t *buf = rd<uint8_t *>(hdr, MB_BUF_ADDR);
	uint16_t off = rd<uint16_t>(hdr, MB_DATA_OFF), blen = rd<uint16_t>(hdr, MB_BUF_LEN);
	int ret = 0;
	// The frame must fit behind the data offset: a 2048-byte buffer with offset 128 has room for
	// 1920. off is tested first so that the subtraction cannot go negative. A refused frame still
	// goes on with length 0, leaving a consistent empty header on the buffer that is handed back.
	if (off > blen || len > size_t(blen - off) || len > it.rec.mbuf_size) {
		ret = -EMSGSIZE;
		len = 0;
	}
	memcpy(buf + off, frame, len);
	wr<uint16_t>(hdr, MB_DATA_LEN, uint16_t(len));
	wr<uint32_t>(hdr, MB_PKT_LEN, uint32_t(len));
	wr<uint16_t>(hdr, MB_NB_SEGS, 1);
	wr<void *>(hdr, MB_NEXT, nullptr);
	/* A refused frame, or a full tx_q: the buffer goes back as done with. */
	if (ret != 0 || !it.q[KNI_MODEL_TX_Q].put(uint64_t(uintptr_t(hdr))))
		it.unreturned.push_back(uint64_t(uintptr_t(hdr)));
	return ret;
}

/* Frames the library gave the interface (chains joined), buffers returned. */
void take_from_library(kni_iface &it)
{
	uint64_t iova;
	std::vector<uint8_t> frame;
	// Taking stops once FIFO_LEN buffers wait for room in free_q, so a library that does not empty
	// free_q finds rx_q filling up instead of this list growing.
	while (it.unreturned.size() < FIFO_LEN && it.q[KNI_MODEL_RX_Q].get(&iova)) {
		void *hdr = ovx_io_dma_virt(iova);
		if (hdr == nullptr)
			continue;
		frame.clear();
		// next holds virtual addresses, unlike the queue entry. No further segment is added once
		// 65536 bytes are collected.
		for (void *seg = hdr; seg != nullptr && frame.size() < 65536; seg = rd<void *>(seg, MB_NEXT)) {
			const uint8_t *buf = rd<uint8_t *>(seg, MB_BUF_ADDR);
			uint16_t off = rd<uint16_t>(seg, MB_DATA_OFF), dlen = rd<uint16_t>(seg, MB_DATA_LEN);
			uint16_t blen = rd<uint16_t>(seg, MB_BUF_LEN);
			// A segment whose data leaves its buffer ends the chain; the bytes gathered before it
			// are still handed on.
			if (off > blen || dlen > blen - off)
				break;
			frame.insert(frame.end(), buf + off, buf + off + dlen);
		}
		// The chain is joined first because one write to a tap is one frame.
		if (it.tap >= 0)
			(void)!write(it.tap, frame.data(), frame.size());
		else
			it.from_lib.push_back(frame);
		// Only the head of a chain is queued for return.
		it.unreturned.push_back(uint64_t(uintptr_t(hdr)));
	}
	// An entry is erased only after put() accepted it; the rest waits for a later pass.
	while (!it.unreturned.empty() && it.q[KNI_MODEL_FREE_Q].put(it.unreturned.front()))
		it.unreturned.erase(it.unreturned.begin());
}

void move_once(kni_model *m)
{
	std::lock_guard<std::mutex> g(m->mu);
	for (auto &[name, it] : m->ifaces) {
		take_from_library(it);
		if (it.tap >= 0) {
			uint8_t frame[9216];
			// The buffer count is checked before reading, since a frame read from the tap with no
			// buffer to hold it would be lost. At most 32 frames are read per interface and pass,
			// which bounds the time the lock is held.
			for (int n = 0; n < 32 && it.q[KNI_MODEL_ALLOC_Q].count() > 0; n++) {
				ssize_t len = read(it.tap, frame, sizeof(frame));
				if (len <= 0)
					break;
				(void)deliver(it, frame, size_t(len));
			}
		}
		// Runs again because deliver() may have added buffers after take_from_library() emptied
		// the list.
		while (!it.unreturned.empty() && it.q[KNI_MODEL_FREE_Q].put(it.unreturned.front()))
			it.unreturned.erase(it.unreturned.begin());
	}
}

int do_create(kni_model *m, const dev_record &rec)
{
	// The name must be terminated inside its field before it is used as a C string below.
	if (memchr(rec.name, '\0', sizeof(rec.name)) == nullptr || rec.name[0] == '\0')
		return -EINVAL;
	std::lock_guard<std::mutex> g(m->mu);
	if (m->ifaces.count(rec.name) != 0)
		return -EEXIST;
	kni_iface it;
	it.name = rec.name;
	it.rec = rec;
	const uint64_t phys[6] = {rec.tx_phys, rec.rx_phys, rec.alloc_phys, rec.free_phys, rec.req_phys, rec.resp_phys};
	for (int i = 0; i < 6; i++)
		if (!map_fifo(phys[i], &it.q[i]))
			return -EFAULT;
	it.sync = ovx_io_dma_virt(rec.sync_phys);
	// The library's own address for the record must match the runtime's translation, as sync_va is
	// what later travels through req_q and resp_q.
	if (it.sync == nullptr || uint64_t(uintptr_t(it.sync)) != rec.sync_va)
		return -EFAULT;
	// The tap is opened last, so the failures above have no descriptor to close.
	if (m->mode & KNI_MODEL_TAP) {
		it.tap = open_tap(rec.name, rec.mtu);
		if (it.tap < 0)
			return it.tap;
	}
	m->ifaces.emplace(it.name, std::move(it));
	return 0;
}

int do_release(kni_model *m, const dev_record &rec)
{
	if (memchr(rec.name, '\0', sizeof(rec.name)) == nullptr)
		return -EINVAL;
	std::lock_guard<std::mutex> g(m->mu);
	auto found = m->ifaces.find(rec.name);
	if (found == m->ifaces.end())
		return -ENODEV;
	kni_iface &it = found->second;
	/* What the interface still holds goes back to the library first. */
	take_from_library(it);
	if (it.tap >= 0)
		close(it.tap);
	m->ifaces.erase(found);
	return 0;
}

int model_open(void *ctx, const char *path, int)
{
	auto *m = static_cast<kni_model *>(ctx);
	if (strcmp(path, "/dev/kni") != 0)
		return -ENOENT;
	// The eventfd only reserves a real descriptor number that nothing else in the process can
	// hold; model_owns() recognises it by its entry in fds.
	int fd = eventfd(0, EFD_CLOEXEC);
	if (fd < 0)
		return -errno;
	std::lock_guard<std::mutex> g(m->mu);
	m->fds.push_back(fd);
	return fd;
}

int model_owns(void *ctx, int fd)
{
	auto *m = static_cast<kni_model *>(ctx);
	std::lock_guard<std::mutex> g(m->mu);
	for (int f : m->fds)
		if (f == fd)
			return 1;
	return 0;
}

int model_close(void *ctx, int fd)
{
	auto *m = static_cast<kni_model *>(ctx);
	std::lock_guard<std::mutex> g(m->mu);
	// The number leaves the list before close(), after which the kernel may give it to an
	// unrelated file.
	for (auto it = m->fds.begin(); it != m->fds.end(); ++it)
		if (*it == fd) {
			m->fds.erase(it);
			break;
		}
	return close(fd) == 0 ? 0 : -errno;
}

int model_ioctl(void *ctx, int, unsigned long request, void *arg)
{
	auto *m = static_cast<kni_model *>(ctx);
	if (arg == nullptr)
		return -EFAULT;
	// Works on a copy, so the checked values are the ones used. The copy precedes the switch, so
	// arg must have 152 readable bytes whatever the request.
	dev_record rec;
	memcpy(&rec, arg, sizeof(rec));
	switch (request) {
	case CREATE:
		return do_create(m, rec);
	case RELEASE:
		return do_release(m, rec);
	default:
		return -ENOTTY;
	}
}

const ovx_devfile_model devfile_model = {
	.name = "kni",
	.open = model_open,
	.owns_fd = model_owns,
	.ioctl = model_ioctl,
	.close = model_close,
	.mmap = nullptr,
	.pread = nullptr,
	.pwrite = nullptr,
	.readlink = nullptr,
	.stat = nullptr,
};

// The caller holds mu, and the pointer is good only until it lets go, since a release erases the
// entry.
kni_iface *find(kni_model *m, const char *name)
{
	auto it = m->ifaces.find(name);
	return it == m->ifaces.end() ? nullptr : &it->second;
}

} // namespace

extern "C" {

struct kni_model *kni_model_create(int mode)
{
	auto *m = new kni_model();
	m->mode = mode;
	if (!(mode & KNI_MODEL_MANUAL))
		m->mover = std::thread([m] {
		while (!m->stop.load()) {
			move_once(m);
			usleep(200);
		}
	});
	return m;
}

void kni_model_destroy(struct kni_model *m)
{
	if (m == nullptr)
		return;
	// The mover is joined before the taps are closed and m is freed, as it uses both. Uninstall
	// first: the claim on "/dev/kni" holds m as its context.
	m->stop = true;
	if (m->mover.joinable())
		m->mover.join();
	for (auto &[name, it] : m->ifaces)
		if (it.tap >= 0)
			close(it.tap);
	delete m;
}

int kni_model_install(struct kni_model *m)
{
	return ovx_devfile_claim("/dev/kni", &devfile_model, m);
}

void kni_model_uninstall(void)
{
	ovx_devfile_unclaim("/dev/kni");
}

unsigned kni_model_iface_count(struct kni_model *m)
{
	std::lock_guard<std::mutex> g(m->mu);
	return unsigned(m->ifaces.size());
}

int kni_model_iface_mtu(struct kni_model *m, const char *name)
{
	std::lock_guard<std::mutex> g(m->mu);
	kni_iface *it = find(m, name);
	return it != nullptr ? int(it->rec.mtu) : -ENODEV;
}

int kni_model_fifo_count(struct kni_model *m, const char *name, enum kni_model_fifo which)
{
	std::lock_guard<std::mutex> g(m->mu);
	kni_iface *it = find(m, name);
	return it != nullptr ? int(it->q[which].count()) : -ENODEV;
}

int kni_model_inject(struct kni_model *m, const char *name, const void *frame, size_t len)
{
	std::lock_guard<std::mutex> g(m->mu);
	kni_iface *it = find(m, name);
	if (it == nullptr)
		return -ENODEV;
	return deliver(*it, static_cast<const uint8_t *>(frame), len);
}

int kni_model_take(struct kni_model *m, const char *name, void *buf, size_t cap)
{
	std::lock_guard<std::mutex> g(m->mu);
	kni_iface *it = find(m, name);
	if (it == nullptr)
		return -ENODEV;
	// Drains rx_q here, so a frame is found without waiting for the mover or a poll.
	take_from_library(*it);
	if (it->from_lib.empty())
		return -EAGAIN;
	std::vector<uint8_t> f = std::move(it->from_lib.front());
	it->from_lib.pop_front();
	size_t n = f.size() < cap ? f.size() : cap;
	memcpy(buf, f.data(), n);
	// Returns the full length even when cap cut the copy: a 1500-byte frame with cap 64 copies 64
	// bytes and returns 1500. The remainder is gone.
	return int(f.size());
}

void kni_model_poll(struct kni_model *m)
{
	move_once(m);
}

int kni_model_put_request_pointer(struct kni_model *m, const char *name, uint64_t ptr)
{
	std::lock_guard<std::mutex> g(m->mu);
	kni_iface *it = find(m, name);
	if (it == nullptr)
		return -ENODEV;
	return it->q[KNI_MODEL_REQ_Q].put(ptr) ? 0 : -ENOBUFS;
}

int kni_model_request(struct kni_model *m, const char *name, uint32_t req_id, const void *arg, size_t arg_len,
		      unsigned timeout_ms, int32_t *result)
{
	std::unique_lock<std::mutex> g(m->mu);
	kni_iface *it = find(m, name);
	if (it == nullptr)
		return -ENODEV;
	if (arg_len > 8)
		return -EINVAL;
	// One deadline covers both waits below, the one for an earlier request and the one for this.
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	uint64_t answer = 0;
	/* Waits for the answer in resp_q with the lock let go in between: 0,
	 * -ETIMEDOUT, or -ENODEV when the interface went away meanwhile. */
	auto await_answer = [&]() -> int {
		while (!it->q[KNI_MODEL_RESP_Q].get(&answer)) {
			if (std::chrono::steady_clock::now() > end)
				return -ETIMEDOUT;
			// Letting go of the lock allows the mover and a release to run, so the interface is
			// looked up again afterwards.
			g.unlock();
			usleep(500);
			g.lock();
			it = find(m, name);
			if (it == nullptr)
				return -ENODEV;
		}
		it->request_pending = false;
		return 0;
	};
	/* One request at a time, as the module serialises them: the record is
	 * not written again before the earlier request is answered. */
	if (it->request_pending) {
		int r = await_answer();
		if (r != 0)
			return r;
	}
	auto *rec = static_cast<uint8_t *>(it->sync);
	memcpy(rec, &req_id, 4);
	// Clears all eight argument bytes, so a shorter argument leaves nothing of the previous
	// request behind it.
	memset(rec + 4, 0, 8);
	if (arg_len > 0)
		memcpy(rec + 4, arg, arg_len);
	if (!it->q[KNI_MODEL_REQ_Q].put(it->rec.sync_va))
		return -ENOBUFS;
	// Stays set when the wait below times out, which makes the next call collect the late answer
	// before it rewrites the record.
	it->request_pending = true;
	int r = await_answer();
	if (r != 0)
		return r;
	// The library answers by returning the same record address; another value is not an answer to
	// this request.
	if (answer != it->rec.sync_va)
		return -EPROTO;
	if (result != nullptr)
		memcpy(result, rec + 12, 4);
	return 0;
}

} // extern "C"
