/* A scripted vhost-user front end for the library's tests: one end of a
 * socket pair, guest memory in a memfd, and message builders. */
#ifndef VHOST_FRONTEND_H
#define VHOST_FRONTEND_H

#include <fcntl.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "open_fds.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "ovx_vhost_dev.h"

namespace vhost_test {

using namespace ovx::vhost;

/* Guest memory: a memfd mapped here, shared with the library as one
 * region whose guest physical address is gpa and whose front-end address
 * is where it is mapped in this process. */
struct GuestMem {
	int fd = -1;
	uint8_t *base = nullptr;
	size_t size = 0;
	uint64_t gpa = 0;

	explicit GuestMem(size_t sz, uint64_t guest_phys = 0) : size(sz), gpa(guest_phys)
	{
		fd = memfd_create("guest", MFD_CLOEXEC);
		EXPECT_EQ(ftruncate(fd, off_t(sz)), 0);
		base = static_cast<uint8_t *>(mmap(nullptr, sz, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
		memset(base, 0, sz);
	}
	~GuestMem()
	{
		munmap(base, size);
		close(fd);
	}
	uint64_t uaddr(size_t off = 0) const { return uint64_t(uintptr_t(base + off)); }
	/* What a hostile front end may do to its file at any time; the
	 * bytes past a shrink are gone when it grows again. */
	void resize(size_t sz) { ASSERT_EQ(ftruncate(fd, off_t(sz)), 0); }
};

/* The guest's side of one split ring of n entries, as a hostile guest
 * drives it: descriptors, available and used rings written directly. */
struct HostileRing {
	GuestMem &g;
	uint32_t n;
	vring_desc *desc;
	vring_avail *avail;
	vring_used *used;

	HostileRing(GuestMem &mem, size_t off, uint32_t size);
	void set_desc(uint16_t i, uint64_t gpa_off, uint32_t len, uint16_t flags, uint16_t next = 0)
	{
		desc[i % n] = {g.gpa + gpa_off, len, flags, uint16_t(next % n)};
	}
	/* Makes descriptor head % n available at the next slot. */
	void publish(uint16_t head)
	{
		uint16_t idx = __atomic_load_n(&avail->idx, __ATOMIC_RELAXED);
		avail->ring[idx % n] = uint16_t(head % n);
		__atomic_store_n(&avail->idx, uint16_t(idx + 1), __ATOMIC_RELEASE);
	}
	void set_avail_idx(uint16_t v) { __atomic_store_n(&avail->idx, v, __ATOMIC_RELEASE); }
	uint16_t used_idx() const { return __atomic_load_n(&used->idx, __ATOMIC_ACQUIRE); }
	vring_used_elem used_elem(uint16_t pos) const { return used->ring[pos % n]; }
};

/* A scripted peer on its own thread: runs step() until stopped or until
 * its bound of steps, whichever comes first. */
class HostileThread {
public:
	template <class F> HostileThread(unsigned max_steps, F step)
	{
		t_ = std::thread([this, max_steps, step]() mutable {
			/* On a CPU of its own, or the race it runs never happens. */
			ovx_test::unpin_this_thread();
			started_.store(true);
			for (unsigned i = 0; i < max_steps && !stop_.load(std::memory_order_relaxed); i++) {
				step(i);
				steps_.store(i + 1, std::memory_order_relaxed);
			}
		});
		/* The test's side runs once this one does: a short test body can
		 * otherwise end before a new thread is first scheduled. */
		using namespace std::chrono_literals;
		EXPECT_TRUE(ovx_test::wait_for([this] { return started_.load(); }, 10s)) << "the hostile thread never ran";
	}
	~HostileThread() { join(); }
	void join()
	{
		stop_ = true;
		if (t_.joinable())
			t_.join();
	}
	unsigned steps() const { return steps_.load(); }

private:
	std::thread t_;
	std::atomic<bool> stop_{false}, started_{false};
	std::atomic<unsigned> steps_{0};
};

struct Callbacks {
	/* Counted on the dispatch thread, read by the test's. */
	static inline std::atomic<int> new_device_calls, destroy_calls, new_device_result, state_calls, open_calls,
		close_calls;
	static void reset() { new_device_calls = destroy_calls = new_device_result = state_calls = open_calls = close_calls = 0; }
	static int new_device(int) { new_device_calls++; return new_device_result; }
	static void destroy_device(int) { destroy_calls++; }
	static int vring_state_changed(int, uint16_t, int) { state_calls++; return 0; }
	static int connection_open(int) { open_calls++; return 0; }
	static void connection_close(int) { close_calls++; }
	static const ovx_vhost_callbacks *table()
	{
		static const ovx_vhost_callbacks ops = {new_device, destroy_device, vring_state_changed, nullptr,
							 connection_open, connection_close, {}};
		return &ops;
	}
};

inline std::string socket_path(const char *tag)
{
	return "/tmp/kt-vhost-" + std::to_string(getpid()) + "-" + tag + ".sock";
}

/* A device behind one end of a socket pair, driven message by message:
 * send() writes from the front end's side, handle() runs the library's
 * handler on the back end's side. */
class FrontEnd {
public:
	explicit FrontEnd(uint64_t reg_flags = 0, const char *tag = "fe") : path_(socket_path(tag))
	{
		Callbacks::reset();
		EXPECT_EQ(ovx_vhost_driver_register(path_.c_str(), reg_flags), 0);
		EXPECT_EQ(ovx_vhost_driver_callback_register(path_.c_str(), Callbacks::table()), 0);
		int sv[2];
		EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
		fe = sv[0];
		be = sv[1];
		vid = vhost_new_device();
		vhost_set_ifname(vid, path_.c_str(), unsigned(path_.size() + 1));
		if (reg_flags & OVX_VHOST_USER_DEQUEUE_ZERO_COPY)
			vhost_enable_dequeue_zero_copy(vid);
	}
	/* A front end connected to a served socket: the library's dispatch
	 * thread handles its messages, each sent with need-reply and awaited. */
	struct remote_tag {};
	FrontEnd(remote_tag, const std::string &path) : remote_(true)
	{
		fe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_un un = {};
		un.sun_family = AF_UNIX;
		snprintf(un.sun_path, sizeof(un.sun_path), "%s", path.c_str());
		EXPECT_EQ(connect(fe, reinterpret_cast<sockaddr *>(&un), sizeof(un)), 0) << path << ": " << strerror(errno);
	}
	~FrontEnd()
	{
		if (remote_) {
			close(fe);
			return;
		}
		if (vid >= 0)
			vhost_destroy_device(vid);
		close(fe);
		close(be);
		ovx_vhost_driver_unregister(path_.c_str());
	}
	vhost_dev *dev() const { return get_device(vid); }
	vhost_vq *vq(unsigned i) const { return dev()->virtqueue[i]; }

	static vhost_msg make(uint32_t req, uint32_t size = 0, uint32_t flags = VHOST_USER_VERSION)
	{
		vhost_msg m = {};
		m.request = req;
		m.flags = flags;
		m.size = size;
		return m;
	}
	void send(const vhost_msg &m, const std::vector<int> &fds = {})
	{
		ASSERT_EQ(vhost_msg_send(fe, &m, fds.empty() ? nullptr : fds.data(), int(fds.size())), 0);
	}
	int handle() { return vhost_user_msg_handler(vid, be); }
	/* Sends, handles, and returns the handler's result. */
	int run(const vhost_msg &m, const std::vector<int> &fds = {})
	{
		if (remote_) {
			vhost_msg s = m;
			s.flags |= VHOST_USER_NEED_REPLY;
			send(s, fds);
			vhost_msg r;
			return reply(&r, remote_reply_ms) ? 0 : -1;
		}
		send(m, fds);
		return handle();
	}
	/* A reply waiting on the front end's side, or false. */
	bool reply(vhost_msg *out, int timeout_ms = 200) { return vhost_msg_recv(fe, out, timeout_ms) == 1; }
	/* Runs with need-reply and returns the acknowledged u64 (-1: none). */
	int64_t acked(vhost_msg m, const std::vector<int> &fds = {})
	{
		m.flags |= VHOST_USER_NEED_REPLY;
		if (remote_) {
			send(m, fds);
			vhost_msg r;
			return reply(&r, remote_reply_ms) ? int64_t(r.payload.u64) : -1;
		}
		if (run(m, fds) < 0)
			return -2;
		vhost_msg r;
		if (!reply(&r))
			return -1;
		return int64_t(r.payload.u64);
	}

	static vhost_msg u64(uint32_t req, uint64_t v)
	{
		vhost_msg m = make(req, 8);
		m.payload.u64 = v;
		return m;
	}
	static vhost_msg state(uint32_t req, uint32_t idx, uint32_t num)
	{
		vhost_msg m = make(req, sizeof(vhost_msg_vring_state));
		m.payload.state = {idx, num};
		return m;
	}
	static vhost_msg mem_table(const std::vector<vhost_msg_mem_region> &regions)
	{
		vhost_msg m = make(VHOST_USER_SET_MEM_TABLE, sizeof(vhost_msg_mem_table));
		m.payload.memory.nregions = uint32_t(regions.size());
		for (size_t i = 0; i < regions.size() && i < VHOST_MEMORY_MAX_NREGIONS; i++)
			m.payload.memory.regions[i] = regions[i];
		return m;
	}
	static vhost_msg iotlb(uint8_t type, uint64_t iova, uint64_t size, uint64_t uaddr = 0,
			       uint8_t perm = VHOST_ACCESS_RW)
	{
		vhost_msg m = make(VHOST_USER_IOTLB_MSG, sizeof(vhost_msg_iotlb));
		m.payload.iotlb = {iova, size, uaddr, perm, type, {}};
		return m;
	}
	static vhost_msg_mem_region region_of(const GuestMem &g)
	{
		return {g.gpa, g.size, g.uaddr(), 0};
	}

	/* Ring layout inside guest memory at offset off for a ring of n. */
	struct Ring {
		uint64_t desc, avail, used;
	};
	static Ring ring_at(const GuestMem &g, size_t off, uint32_t n)
	{
		uint64_t d = g.uaddr(off);
		uint64_t a = d + 16 * n;
		uint64_t u = (a + 4 + 2 * n + 4095) & ~uint64_t(4095);
		return {d, a, u};
	}
	static vhost_msg vring_addr(uint32_t idx, const Ring &r)
	{
		vhost_msg m = make(VHOST_USER_SET_VRING_ADDR, sizeof(vhost_msg_vring_addr));
		m.payload.addr = {idx, 0, r.desc, r.used, r.avail, 0};
		return m;
	}

	/* Brings ring idx up: size, address, base, call and kick. */
	void setup_ring(const GuestMem &g, uint32_t idx, uint32_t n, size_t off)
	{
		EXPECT_EQ(run(state(VHOST_USER_SET_VRING_NUM, idx, n)), 0);
		EXPECT_EQ(run(vring_addr(idx, ring_at(g, off, n))), 0);
		EXPECT_EQ(run(state(VHOST_USER_SET_VRING_BASE, idx, 0)), 0);
		int kick = eventfd(0, EFD_CLOEXEC), call = eventfd(0, EFD_CLOEXEC);
		EXPECT_EQ(run(u64(VHOST_USER_SET_VRING_CALL, idx), {call}), 0);
		EXPECT_EQ(run(u64(VHOST_USER_SET_VRING_KICK, idx), {kick}), 0);
		close(kick);
		close(call);
	}
	/* Features, memory table and rings 0 and 1 of n entries. Call
	 * descriptors come first for every ring, as a monitor sends them when
	 * it creates the device, so no ring is seen complete alone. */
	void bring_up(const GuestMem &g, uint64_t features, uint32_t n = 256)
	{
		EXPECT_EQ(run(u64(VHOST_USER_SET_FEATURES, features)), 0);
		for (uint32_t idx : {0u, 1u}) {
			int call = eventfd(0, EFD_CLOEXEC);
			EXPECT_EQ(run(u64(VHOST_USER_SET_VRING_CALL, idx), {call}), 0);
			close(call);
		}
		EXPECT_EQ(run(mem_table({region_of(g)}), {g.fd}), 0);
		setup_ring(g, 0, n, 0);
		setup_ring(g, 1, n, 64 * 1024);
	}

	const std::string &path() const { return path_; }

	int fe = -1, be = -1, vid = -1;

private:
	/* A served socket answers from the dispatch thread, which a loaded
	 * machine may run late. */
	static constexpr int remote_reply_ms = 10000;

	std::string path_;
	bool remote_ = false;
};

inline HostileRing::HostileRing(GuestMem &mem, size_t off, uint32_t size) : g(mem), n(size)
{
	FrontEnd::Ring r = FrontEnd::ring_at(mem, off, size);
	desc = reinterpret_cast<vring_desc *>(r.desc);
	avail = reinterpret_cast<vring_avail *>(r.avail);
	used = reinterpret_cast<vring_used *>(r.used);
}

} // namespace vhost_test

#endif
