/*
 * The framework's internal C++ kit: owners for descriptors and mappings,
 * lock guards and a scope guard. No exceptions are thrown; every owner is
 * move-only and releases what it holds in its destructor.
 *
 *   ovx::unique_fd fd(open(path, O_RDWR | O_CLOEXEC));
 *   if (!fd)
 *           return -errno;
 *   ovx::unique_map map(mmap(nullptr, len, PROT_READ, MAP_SHARED, fd.get(), 0), len);
 *   if (!map)
 *           return -errno;
 *   auto undo = ovx::scope_exit([&] { table_remove(entry); });
 *   ...                            // every early return undoes the insert
 *   undo.release();                // success: keep it
 *   priv->fd = fd.release();       // the port owns the descriptor now
 *
 * Internal to the framework: components include it from their own
 * sources; it is not part of the C interface.
 */
#ifndef OVX_CXX_H
#define OVX_CXX_H

#include <pthread.h>
#include <stddef.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "ovx_rwlock.h"
#include "ovx_spinlock.h"

namespace ovx {

/* Owns one file descriptor; -1 holds none. */
class unique_fd {
public:
	unique_fd() = default;
	explicit unique_fd(int fd) : fd_(fd) {}
	unique_fd(unique_fd &&o) noexcept : fd_(o.release()) {}
	unique_fd &operator=(unique_fd &&o) noexcept
	{
		if (this != &o)
			reset(o.release());
		return *this;
	}
	unique_fd(const unique_fd &) = delete;
	unique_fd &operator=(const unique_fd &) = delete;
	~unique_fd() { reset(); }

	int get() const { return fd_; }
	explicit operator bool() const { return fd_ >= 0; }
	/* Gives the descriptor up without closing it. */
	int release()
	{
		int fd = fd_;
		fd_ = -1;
		return fd;
	}
	void reset(int fd = -1)
	{
		if (fd_ >= 0)
			::close(fd_);
		fd_ = fd;
	}

private:
	int fd_ = -1;
};

/* Owns one mapping made by mmap; MAP_FAILED and null hold none. */
class unique_map {
public:
	unique_map() = default;
	unique_map(void *addr, size_t len) : addr_(addr == MAP_FAILED ? nullptr : addr), len_(len) {}
	unique_map(unique_map &&o) noexcept : addr_(o.addr_), len_(o.len_) { o.addr_ = nullptr; }
	unique_map &operator=(unique_map &&o) noexcept
	{
		if (this != &o) {
			reset();
			addr_ = std::exchange(o.addr_, nullptr);
			len_ = o.len_;
		}
		return *this;
	}
	unique_map(const unique_map &) = delete;
	unique_map &operator=(const unique_map &) = delete;
	~unique_map() { reset(); }

	void *get() const { return addr_; }
	size_t size() const { return len_; }
	explicit operator bool() const { return addr_ != nullptr; }
	void *release() { return std::exchange(addr_, nullptr); }
	void reset()
	{
		if (addr_ != nullptr)
			::munmap(addr_, len_);
		addr_ = nullptr;
	}

private:
	void *addr_ = nullptr;
	size_t len_ = 0;
};

/* Runs a callable when the scope ends, unless released first. */
template <class F> class scope_exit {
public:
	explicit scope_exit(F f) : f_(std::move(f)) {}
	scope_exit(const scope_exit &) = delete;
	scope_exit &operator=(const scope_exit &) = delete;
	~scope_exit()
	{
		if (active_)
			f_();
	}
	void release() { active_ = false; }

private:
	F f_;
	bool active_ = true;
};

/* Holds a process-local mutex for one scope. */
class mutex_guard {
public:
	explicit mutex_guard(pthread_mutex_t &m) : m_(m) { pthread_mutex_lock(&m_); }
	~mutex_guard() { pthread_mutex_unlock(&m_); }
	mutex_guard(const mutex_guard &) = delete;
	mutex_guard &operator=(const mutex_guard &) = delete;

private:
	pthread_mutex_t &m_;
};

/* Holds a spin lock (shared memory or local) for one scope. */
class spinlock_guard {
public:
	explicit spinlock_guard(ovx_spinlock_t &l) : l_(l) { ovx_spinlock_lock(&l_); }
	~spinlock_guard() { ovx_spinlock_unlock(&l_); }
	spinlock_guard(const spinlock_guard &) = delete;
	spinlock_guard &operator=(const spinlock_guard &) = delete;

private:
	ovx_spinlock_t &l_;
};

/* Holds a reader-writer lock for reading, for one scope. */
class read_guard {
public:
	explicit read_guard(ovx_rwlock_t &l) : l_(l) { ovx_rwlock_read_lock(&l_); }
	~read_guard() { ovx_rwlock_read_unlock(&l_); }
	read_guard(const read_guard &) = delete;
	read_guard &operator=(const read_guard &) = delete;

private:
	ovx_rwlock_t &l_;
};

/* Holds a reader-writer lock for writing, for one scope. */
class write_guard {
public:
	explicit write_guard(ovx_rwlock_t &l) : l_(l) { ovx_rwlock_write_lock(&l_); }
	~write_guard() { ovx_rwlock_write_unlock(&l_); }
	write_guard(const write_guard &) = delete;
	write_guard &operator=(const write_guard &) = delete;

private:
	ovx_rwlock_t &l_;
};

} // namespace ovx

#endif /* OVX_CXX_H */
