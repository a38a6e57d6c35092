/* The internal C++ kit: each owner gives its resource back exactly once
 * (when it dies, not when it was moved from or released), and the guards
 * hold their lock for exactly their scope. */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include <ovx_cxx.h>

namespace {

bool fd_open(int fd)
{
	return fcntl(fd, F_GETFD) != -1;
}

bool mapped(void *addr, size_t len)
{
	return msync(addr, len, MS_ASYNC) == 0;
}

static_assert(!std::is_copy_constructible_v<ovx::unique_fd>);
static_assert(!std::is_copy_assignable_v<ovx::unique_fd>);
static_assert(std::is_nothrow_move_constructible_v<ovx::unique_fd>);
static_assert(!std::is_copy_constructible_v<ovx::unique_map>);
static_assert(std::is_nothrow_move_constructible_v<ovx::unique_map>);
static_assert(!std::is_copy_constructible_v<ovx::mutex_guard>);

} // namespace

TEST(CxxKit, UniqueFdClosesOnceWhereverItWasMoved)
{
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	{
		ovx::unique_fd a(p[0]);
		ovx::unique_fd b(std::move(a));
		EXPECT_FALSE(a);
		EXPECT_EQ(a.get(), -1);
		EXPECT_EQ(b.get(), p[0]);
		ovx::unique_fd c;
		c = std::move(b);
		EXPECT_FALSE(b);
		EXPECT_TRUE(fd_open(p[0]));
		/* Assigning over an owner closes what it held. */
		ovx::unique_fd d(p[1]);
		c = std::move(d);
		EXPECT_FALSE(fd_open(p[0]));
		EXPECT_TRUE(fd_open(p[1]));
	}
	EXPECT_FALSE(fd_open(p[1]));
	EXPECT_EQ(errno, EBADF);

	ASSERT_EQ(pipe(p), 0);
	{
		ovx::unique_fd a(p[0]);
		EXPECT_EQ(a.release(), p[0]);
		EXPECT_FALSE(a);
		ovx::unique_fd b(p[1]);
		b.reset();
		EXPECT_FALSE(fd_open(p[1]));
	}
	EXPECT_TRUE(fd_open(p[0])); /* released: the caller owns it */
	close(p[0]);

	ovx::unique_fd failed(open("/nonexistent/ovx", O_RDONLY));
	EXPECT_FALSE(failed);
}

TEST(CxxKit, UniqueMapUnmapsOnceWhereverItWasMoved)
{
	const size_t len = static_cast<size_t>(sysconf(_SC_PAGESIZE));
	void *addr = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(addr, MAP_FAILED);
	{
		ovx::unique_map a(addr, len);
		ovx::unique_map b(std::move(a));
		EXPECT_FALSE(a);
		EXPECT_EQ(b.get(), addr);
		EXPECT_EQ(b.size(), len);
		ovx::unique_map c;
		c = std::move(b);
		EXPECT_TRUE(mapped(addr, len));
	}
	EXPECT_FALSE(mapped(addr, len));

	addr = mmap(nullptr, len, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(addr, MAP_FAILED);
	{
		ovx::unique_map a(addr, len);
		EXPECT_EQ(a.release(), addr);
	}
	EXPECT_TRUE(mapped(addr, len));
	munmap(addr, len);

	ovx::unique_map failed(MAP_FAILED, len);
	EXPECT_FALSE(failed);
}

TEST(CxxKit, ScopeExitRunsOnceUnlessReleased)
{
	int runs = 0;
	{
		auto undo = ovx::scope_exit([&] { runs++; });
		EXPECT_EQ(runs, 0);
	}
	EXPECT_EQ(runs, 1);
	{
		auto undo = ovx::scope_exit([&] { runs++; });
		undo.release();
	}
	EXPECT_EQ(runs, 1);
}

TEST(CxxKit, GuardsHoldTheirLockForTheirScope)
{
	pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
	{
		ovx::mutex_guard g(m);
		EXPECT_EQ(pthread_mutex_trylock(&m), EBUSY);
	}
	ASSERT_EQ(pthread_mutex_trylock(&m), 0);
	pthread_mutex_unlock(&m);

	ovx_spinlock_t s;
	ovx_spinlock_init(&s);
	{
		ovx::spinlock_guard g(s);
		EXPECT_EQ(ovx_spinlock_trylock(&s), 0);
	}
	ASSERT_EQ(ovx_spinlock_trylock(&s), 1);
	ovx_spinlock_unlock(&s);

	/* The lock word counts readers, and is -1 for the writer. */
	ovx_rwlock_t rw;
	ovx_rwlock_init(&rw);
	{
		ovx::read_guard r1(rw);
		ovx::read_guard r2(rw);
		EXPECT_EQ(rw.cnt, 2);
	}
	EXPECT_EQ(rw.cnt, 0);
	{
		ovx::write_guard w(rw);
		EXPECT_EQ(rw.cnt, -1);
	}
	EXPECT_EQ(rw.cnt, 0);
}
