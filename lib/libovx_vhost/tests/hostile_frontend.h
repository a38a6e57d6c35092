/* A hostile vhost-user front end for tests against a served socket (the
 * vhost port, or rovan running it): a guest with its own memory file and a
 * traffic thread that keeps frames flowing both ways, plus the misdeeds a
 * front end that is not trusted may do while they flow. */
#ifndef VHOST_HOSTILE_FRONTEND_H
#define VHOST_HOSTILE_FRONTEND_H

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>

#include <chrono>
#include <memory>
#include <thread>

#include "vhost_frontend.h"

namespace vhost_test {

inline constexpr uint64_t F_MRG_RXBUF = 1ULL << VIRTIO_NET_F_MRG_RXBUF;
inline constexpr uint64_t F_VERSION_1 = 1ULL << VIRTIO_F_VERSION_1;
inline constexpr uint64_t F_IOMMU = 1ULL << VIRTIO_F_IOMMU_PLATFORM;

struct GuestOptions {
	uint32_t rx_ring = 256, tx_ring = 256;
	uint32_t rx_buf = 2048; /* bytes per receive buffer */
	bool iommu = false;     /* negotiate the IOMMU feature; addresses are IO addresses */
	bool sealed = true;     /* memory file sealed against shrinking and growing */
	size_t mem = 8 << 20;
	/* Queue pairs set up. Every receive ring (2q) is stocked and drained;
	 * frames go out on ring 1 only. A forwarder sends on the queue of its
	 * lcore, so its frames may come back on any receive ring. */
	uint32_t queue_pairs = 1;
};

/* Guest memory in a memfd; descriptors name offsets in it through addr(). */
struct HostileMem {
	int fd = -1;
	uint8_t *base = nullptr;
	size_t size = 0;

	HostileMem(size_t sz, bool sealed) : size(sz)
	{
		fd = memfd_create("hostile-guest", MFD_CLOEXEC | MFD_ALLOW_SEALING);
		EXPECT_EQ(ftruncate(fd, off_t(sz)), 0);
		if (sealed) {
			EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
		}
		base = static_cast<uint8_t *>(mmap(nullptr, sz, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
		EXPECT_NE(base, MAP_FAILED);
	}
	~HostileMem()
	{
		munmap(base, size);
		close(fd);
	}
	HostileMem(const HostileMem &) = delete;
	HostileMem &operator=(const HostileMem &) = delete;
	uint64_t uaddr(size_t off = 0) const { return uint64_t(uintptr_t(base + off)); }
};

/* A guest on a served socket. Its receive rings are kept full of buffers
 * and drained; ring 1 (its transmit ring) carries 64-byte non-IP frames,
 * which rovan sends back out of the port they came in on. */
class HostileGuest {
public:
	/* Ring r at r * 256 KiB; receive buffers of ring 2q from 1 MiB + q *
	 * 512 KiB; transmit buffers from 3 MiB. */
	static constexpr size_t RX_RING_OFF = 0, TX_RING_OFF = 256 << 10, RX_BUFS = 1 << 20, TX_BUFS = 3 << 20;
	static constexpr size_t ring_off(uint32_t r) { return size_t(r) * (256 << 10); }
	static constexpr size_t rx_bufs(uint32_t q) { return RX_BUFS + size_t(q) * (512 << 10); }
	static constexpr uint32_t FRAME = 64;

	HostileGuest(const std::string &path, GuestOptions o = {}) : opt_(o), mem_(o.mem, o.sealed)
	{
		fe_ = std::make_unique<FrontEnd>(FrontEnd::remote_tag{}, path);
	}
	~HostileGuest() { stop_traffic(); }

	FrontEnd &fe() { return *fe_; }
	HostileMem &mem() { return mem_; }
	const GuestOptions &options() const { return opt_; }
	uint64_t features() const { return F_VERSION_1 | F_MRG_RXBUF | (opt_.iommu ? F_IOMMU : 0); }

	/* What a descriptor says for offset off: the guest physical address
	 * (the region starts at 0), or with the IOMMU the IO address, which
	 * the IOTLB maps 1:1 onto front-end addresses. Ring addresses are
	 * front-end addresses, or IO addresses, which here are the same. */
	uint64_t addr(size_t off) const { return opt_.iommu ? mem_.uaddr(off) : off; }

	vring_desc *desc(size_t ring_off) { return reinterpret_cast<vring_desc *>(mem_.base + ring_off); }
	vring_avail *avail(size_t ring_off, uint32_t n)
	{
		return reinterpret_cast<vring_avail *>(mem_.base + ring_off + 16 * n);
	}
	size_t used_off(size_t ring_off, uint32_t n) const { return (ring_off + 16 * n + 4 + 2 * n + 4095) & ~size_t(4095); }
	vring_used *used(size_t ring_off, uint32_t n) { return reinterpret_cast<vring_used *>(mem_.base + used_off(ring_off, n)); }
	size_t ring_bytes(uint32_t n) const { return used_off(0, n) + 4 + 8 * n; }

	/* The first request of bring_up() or ring_up() that was not
	 * acknowledged as done, for the failure message. */
	std::string failed_step;
	struct Acker {
		HostileGuest &g;
		int64_t acked(vhost_msg m, const std::vector<int> &fds = {})
		{
			int64_t r = g.fe_->acked(m, fds);
			if (r != 0 && g.failed_step.empty())
				g.failed_step = std::string(vhost_message_str[m.request]) + " answered " + std::to_string(r);
			return r;
		}
	};

	/* Maps all guest memory 1:1 in the IOTLB (IO address = front-end
	 * address); true when acknowledged. */
	bool iotlb_update(uint64_t off, uint64_t len)
	{
		vhost_msg m = FrontEnd::make(VHOST_USER_IOTLB_MSG, sizeof(vhost_msg_iotlb));
		m.payload.iotlb = {mem_.uaddr(off), len, mem_.uaddr(off), VHOST_ACCESS_RW, VHOST_IOTLB_UPDATE, {}};
		return fe_->acked(m) == 0;
	}
	/* Features, memory, both rings; true when every step was
	 * acknowledged as done. */
	bool bring_up()
	{
		Acker f(*this);
		bool ok = f.acked(FrontEnd::u64(VHOST_USER_SET_FEATURES, features())) == 0;
		/* Every ring is named first, so that none is seen complete alone
		 * and the device starts with all of them. */
		for (uint32_t r = 0; r < 2 * opt_.queue_pairs; r++) {
			int call = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
			ok = ok && f.acked(FrontEnd::u64(VHOST_USER_SET_VRING_CALL, r), {call}) == 0;
			close(call);
		}
		vhost_msg mt = FrontEnd::mem_table({{0, mem_.size, mem_.uaddr(), 0}});
		ok = ok && f.acked(mt, {mem_.fd}) == 0;
		if (ok && opt_.iommu)
			ok = iotlb_update(0, mem_.size);
		for (uint32_t q = 0; q < opt_.queue_pairs; q++)
			ok = ok && ring_up(2 * q, opt_.rx_ring, ring_off(2 * q)) &&
			     ring_up(2 * q + 1, opt_.tx_ring, ring_off(2 * q + 1));
		reset_rings();
		return ok;
	}
	bool ring_up(uint32_t idx, uint32_t n, size_t off)
	{
		Acker f(*this);
		memset(mem_.base + off, 0, ring_bytes(n));
		bool ok = f.acked(FrontEnd::state(VHOST_USER_SET_VRING_NUM, idx, n)) == 0;
		vhost_msg a = FrontEnd::make(VHOST_USER_SET_VRING_ADDR, sizeof(vhost_msg_vring_addr));
		a.payload.addr = {idx, 0, mem_.uaddr(off), mem_.uaddr(used_off(off, n)), mem_.uaddr(off + 16 * n), 0};
		ok = ok && f.acked(a) == 0;
		ok = ok && f.acked(FrontEnd::state(VHOST_USER_SET_VRING_BASE, idx, 0)) == 0;
		int call = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK), kick = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
		ok = ok && f.acked(FrontEnd::u64(VHOST_USER_SET_VRING_CALL, idx), {call}) == 0;
		ok = ok && f.acked(FrontEnd::u64(VHOST_USER_SET_VRING_KICK, idx), {kick}) == 0;
		close(call);
		close(kick);
		return ok;
	}

	/* ---- traffic ---------------------------------------------------- */

	void start_traffic()
	{
		stop_traffic();
		stop_ = false;
		thread_ = std::thread([this] { traffic_loop(); });
	}
	void stop_traffic()
	{
		stop_ = true;
		if (thread_.joinable())
			thread_.join();
	}
	uint64_t received() const { return received_.load(); }
	uint64_t sent() const { return sent_.load(); }
	/* Waits (bounded) until `more` frames came back after the call. */
	bool frames_flow(uint64_t more = 32, int ms = 20000)
	{
		uint64_t from = received();
		auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
		while (std::chrono::steady_clock::now() < until) {
			if (received() >= from + more)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return false;
	}

	/* Ring state as the traffic thread keeps it. */
	void reset_rings()
	{
		for (uint32_t q = 0; q < 4; q++)
			rx_posted_[q] = rx_seen_[q] = 0;
		tx_posted_ = tx_seen_ = 0;
	}
	uint16_t rx_posted_[4] = {}, rx_seen_[4] = {}, tx_posted_ = 0, tx_seen_ = 0;

private:
	void traffic_loop()
	{
		const uint32_t nr = opt_.rx_ring, nt = opt_.tx_ring;
		vring_avail *ta = avail(TX_RING_OFF, nt);
		vring_used *tu = used(TX_RING_OFF, nt);
		vring_desc *td = desc(TX_RING_OFF);
		while (!stop_) {
			/* Receive buffers: keep the rings full. */
			for (uint32_t q = 0; q < opt_.queue_pairs && q < 4; q++) {
				size_t off = ring_off(2 * q);
				vring_avail *ra = avail(off, nr);
				vring_desc *rd = desc(off);
				uint16_t rused = __atomic_load_n(&used(off, nr)->idx, __ATOMIC_ACQUIRE);
				received_ += uint16_t(rused - rx_seen_[q]);
				rx_seen_[q] = rused;
				while (uint16_t(rx_posted_[q] - rx_seen_[q]) < nr) {
					uint16_t d = uint16_t(rx_posted_[q] % nr);
					rd[d] = {addr(rx_bufs(q) + size_t(d) * opt_.rx_buf), opt_.rx_buf, VRING_DESC_F_WRITE, 0};
					ra->ring[d] = d;
					rx_posted_[q]++;
				}
				__atomic_store_n(&ra->idx, rx_posted_[q], __ATOMIC_RELEASE);
			}
			/* Frames out: half the ring at most in flight. */
			uint16_t tused = __atomic_load_n(&tu->idx, __ATOMIC_ACQUIRE);
			tx_seen_ = tused;
			while (uint16_t(tx_posted_ - tx_seen_) < nt / 2) {
				uint16_t d = uint16_t(tx_posted_ % nt);
				uint8_t *b = mem_.base + TX_BUFS + size_t(d) * 2048;
				memset(b, 0, 12);
				memset(b + 12, 0xff, 6);                   /* broadcast destination */
				memcpy(b + 18, "\x02\0\0\0\0\x01", 6);     /* a local source */
				b[24] = 0x88, b[25] = 0xb5;                /* local experimental type */
				memset(b + 26, 0x5a, FRAME - 14);
				td[d] = {addr(TX_BUFS + size_t(d) * 2048), 12 + FRAME, 0, 0};
				ta->ring[d] = d;
				tx_posted_++;
				sent_++;
			}
			__atomic_store_n(&ta->idx, tx_posted_, __ATOMIC_RELEASE);
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		}
	}

	GuestOptions opt_;
	HostileMem mem_;
	std::unique_ptr<FrontEnd> fe_;
	std::thread thread_;
	std::atomic<bool> stop_{true};
	std::atomic<uint64_t> received_{0}, sent_{0};
};

/* Whether the peer closed fd within ms (a refused connection). */
inline bool peer_closed(int fd, int ms)
{
	pollfd p = {fd, POLLIN, 0};
	if (poll(&p, 1, ms) <= 0)
		return false;
	char c;
	return recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

} // namespace vhost_test

#endif
