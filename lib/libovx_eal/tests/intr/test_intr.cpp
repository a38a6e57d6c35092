/*
 * Drives the interrupt thread from outside: the tests register callbacks on eventfds and pipes,
 * make those descriptors ready, and poll for the effect with wait_for. The callbacks record into
 * the global hits, whose count and entries the tests then compare. Those comparisons use absolute
 * numbers and nothing here clears hits, so a test needs it empty at its start. Work handed between
 * callback, alarm and test travels through globals that have to be set before the event is
 * triggered.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "log_capture.h"
#include "intr_fixture.h"
#include "ovx_alarm.h"
#include "ovx_interrupts.h"

using namespace std::chrono_literals;

namespace {

using IntrThread = EalTest;

/* What `ps -L` shows: the comm of every thread of this process. */
std::vector<std::string> task_names()
{
	std::vector<std::string> names;
	DIR *d = opendir("/proc/self/task");
	while (struct dirent *e = readdir(d)) {
		// Drops "." and ".."; the remaining entries are thread ids.
		if (e->d_name[0] == '.')
			continue;
		std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
		std::string n;
		std::getline(comm, n);
		names.push_back(n);
	}
	closedir(d);
	return names;
}

// Linux keeps at most 15 characters of a thread name and this one has exactly 15, so a longer name
// would show up cut and the exact comparison would fail.
TEST_F(IntrThread, IsNamed)
{
	auto names = task_names();
	EXPECT_NE(std::find(names.begin(), names.end(), "eal-intr-thread"), names.end());
}

ovx_intr_handle make_handle(int fd, ovx_intr_handle_type type)
{
	ovx_intr_handle h{};
	h.fd = fd;
	// The zeroed handle would leave 0 here, which is a valid descriptor number; -1 means there is
	// none.
	h.uio_cfg_fd = -1;
	h.type = type;
	return h;
}

// Filled by callbacks on the interrupt thread and read by the test thread. The mutex guards the
// vector, while n is atomic so that a wait can poll it without the lock.
struct Hits {
	std::mutex m;
	std::vector<std::string> calls; /* "<tag>@<thread name>" */
	std::atomic<int> n{0};
	void add(const std::string &tag)
	{
		std::lock_guard<std::mutex> g(m);
		calls.push_back(tag + "@" + thread_name());
		// Counted after the push and under the same lock: a test that sees n >= 2 finds at least
		// two entries in get().
		n++;
	}
	std::vector<std::string> get()
	{
		std::lock_guard<std::mutex> g(m);
		return calls;
	}
};

Hits hits;
void cb_a(void *) { hits.add("a"); }
void cb_b(void *) { hits.add("b"); }

/* An external source's callback reads its descriptor itself. */
int ext_fd = -1;
void cb_read_pipe(void *)
{
	char c;
	// A hit needs a byte really read, so end of file or an error leaves hits.n unchanged.
	if (read(ext_fd, &c, 1) == 1)
		hits.add(std::string("pipe:") + c);
}

TEST_F(IntrThread, EventfdAndPipeSourcesFireInTheThread)
{
	int efd = eventfd(0, EFD_NONBLOCK);
	ovx_intr_handle ev = make_handle(efd, OVX_INTR_HANDLE_VFIO_MSI);
	ASSERT_EQ(ovx_intr_callback_register(&ev, cb_a, nullptr), 0);
	ASSERT_EQ(ovx_intr_callback_register(&ev, cb_b, nullptr), 0);

	int p[2];
	ASSERT_EQ(pipe(p), 0);
	ext_fd = p[0];
	ovx_intr_handle pipe_h = make_handle(p[0], OVX_INTR_HANDLE_EXT);
	ASSERT_EQ(ovx_intr_callback_register(&pipe_h, cb_read_pipe, nullptr), 0);

	uint64_t one = 1;
	ASSERT_EQ(write(efd, &one, sizeof(one)), 8);
	ASSERT_TRUE(ovx_test::wait_for([] { return hits.n >= 2; }, 5000ms));
	// Written after both eventfd callbacks have been seen, which fixes the order of the entries
	// compared below: a, b, then pipe:x.
	ASSERT_EQ(write(p[1], "x", 1), 1);
	ASSERT_TRUE(ovx_test::wait_for([] { return hits.n >= 3; }, 5000ms));
	/* The thread read the event counter: one write, one round of callbacks. */
	usleep(20000);
	EXPECT_EQ(hits.get(), (std::vector<std::string>{"a@eal-intr-thread", "b@eal-intr-thread",
							 "pipe:x@eal-intr-thread"}));

	// The result is the number of callbacks removed. The source goes with its last callback, so
	// the third call finds nothing and gives -2 (ENOENT).
	EXPECT_EQ(ovx_intr_callback_unregister(&ev, cb_a, (void *)-1), 1);
	EXPECT_EQ(ovx_intr_callback_unregister(&ev, cb_b, nullptr), 1);
	EXPECT_EQ(ovx_intr_callback_unregister(&ev, cb_b, nullptr), -2); /* source gone */
	// The eventfd is still open, so the write itself succeeds; the count staying at 3 shows that
	// the thread no longer serves it.
	ASSERT_EQ(write(efd, &one, sizeof(one)), 8);
	usleep(20000);
	EXPECT_EQ(hits.n, 3);
	EXPECT_EQ(ovx_intr_callback_unregister(&pipe_h, cb_read_pipe, nullptr), 1);
	close(efd);
	close(p[0]);
	close(p[1]);
}

TEST_F(IntrThread, RegistrationChecksAndCounts)
{
	LogCapture log;
	int efd = eventfd(0, EFD_NONBLOCK);
	ovx_intr_handle h = make_handle(efd, OVX_INTR_HANDLE_VFIO_MSIX);
	ovx_intr_handle bad = make_handle(-1, OVX_INTR_HANDLE_VFIO_MSIX);
	// Three refused registrations and two refused removals give -22 (EINVAL) and one log line
	// apiece. The sixth call has valid arguments but no source to find, so it gives -2 and logs
	// nothing.
	EXPECT_EQ(ovx_intr_callback_register(nullptr, cb_a, nullptr), -22);
	EXPECT_EQ(ovx_intr_callback_register(&bad, cb_a, nullptr), -22);
	EXPECT_EQ(ovx_intr_callback_register(&h, nullptr, nullptr), -22);
	EXPECT_EQ(ovx_intr_callback_unregister(nullptr, cb_a, nullptr), -22);
	EXPECT_EQ(ovx_intr_callback_unregister(&bad, cb_a, nullptr), -22);
	EXPECT_EQ(ovx_intr_callback_unregister(&h, cb_a, nullptr), -2);
	EXPECT_EQ(log.text(), "EAL: Registering with invalid input parameter\n"
			      "EAL: Registering with invalid input parameter\n"
			      "EAL: Registering with invalid input parameter\n"
			      "EAL: Unregistering with invalid input parameter\n"
			      "EAL: Unregistering with invalid input parameter\n");

	/* The same callback may be registered several times; all ones matches any argument. */
	int x, y;
	// x and y merely supply two different addresses; their values are not read.
	ASSERT_EQ(ovx_intr_callback_register(&h, cb_a, &x), 0);
	ASSERT_EQ(ovx_intr_callback_register(&h, cb_a, &x), 0);
	ASSERT_EQ(ovx_intr_callback_register(&h, cb_a, &y), 0);
	ASSERT_EQ(ovx_intr_callback_register(&h, cb_b, &y), 0);
	// Of the four registrations, &y with cb_a matches one and the wildcard then takes the two with
	// &x. The next try gives 0 and not -2, because cb_b still keeps the source alive; once cb_b is
	// removed the answer becomes -2.
	EXPECT_EQ(ovx_intr_callback_unregister(&h, cb_a, &y), 1);
	EXPECT_EQ(ovx_intr_callback_unregister(&h, cb_a, (void *)-1), 2);
	EXPECT_EQ(ovx_intr_callback_unregister(&h, cb_a, (void *)-1), 0);
	EXPECT_EQ(ovx_intr_callback_unregister(&h, cb_b, (void *)-1), 1);
	EXPECT_EQ(ovx_intr_callback_unregister(&h, cb_b, (void *)-1), -2);
	close(efd);
}

/* A callback cannot unregister its own source: the caller retries later,
 * typically from an alarm. */
struct SelfUnregister {
	// Global because the test, the callback and the alarm all use the same handle. Both results
	// start at 1, which the test reads as "not run yet"; the values it expects are -11 and 0.
	ovx_intr_handle h;
	std::atomic<int> from_callback{1};
	std::atomic<int> from_alarm{1};
};
SelfUnregister self;

void unregister_from_alarm(void *)
{
	self.from_alarm = ovx_intr_callback_unregister(&self.h, nullptr, (void *)-1);
}

void cb_unregister_self(void *arg)
{
	// The result is stored before the alarm is set, so once the test sees from_alarm change,
	// from_callback is final too.
	self.from_callback = ovx_intr_callback_unregister(&self.h, cb_unregister_self, arg);
	ovx_eal_alarm_set(1000, unregister_from_alarm, nullptr);
}

TEST_F(IntrThread, UnregisterFromInsideCallbackIsBusy)
{
	int efd = eventfd(0, EFD_NONBLOCK);
	self.h = make_handle(efd, OVX_INTR_HANDLE_VFIO_LEGACY);
	ASSERT_EQ(ovx_intr_callback_register(&self.h, cb_unregister_self, nullptr), 0);
	uint64_t one = 1;
	ASSERT_EQ(write(efd, &one, sizeof(one)), 8);
	ASSERT_TRUE(ovx_test::wait_for([] { return self.from_alarm != 1; }, 5000ms));
	// -11 is EAGAIN: the source is still running its callbacks.
	EXPECT_EQ(self.from_callback, -11);
	/* From the alarm, another source's callback: the source is idle, and
	 * no callback matches a null function. */
	EXPECT_EQ(self.from_alarm, 0);
	// Removing one callback here shows that neither earlier attempt took it away.
	EXPECT_EQ(ovx_intr_callback_unregister(&self.h, cb_unregister_self, nullptr), 1);
	close(efd);
}

/* Registering from inside a callback wakes the thread for the new source. */
int chained_fd = -1;
void cb_chained(void *) { hits.add("chained"); }
void cb_register_other(void *)
{
	// Initialised on the first call, so chained_fd has to be open before the first event is
	// written; a later call would keep the old descriptor.
	static ovx_intr_handle other = make_handle(chained_fd, OVX_INTR_HANDLE_VFIO_MSI);
	hits.add("first");
	ovx_intr_callback_register(&other, cb_chained, nullptr);
}

TEST_F(IntrThread, RegisterFromInsideCallback)
{
	int first = eventfd(0, EFD_NONBLOCK);
	chained_fd = eventfd(0, EFD_NONBLOCK);
	ovx_intr_handle h = make_handle(first, OVX_INTR_HANDLE_VFIO_MSI);
	ASSERT_EQ(ovx_intr_callback_register(&h, cb_register_other, nullptr), 0);
	uint64_t one = 1;
	ASSERT_EQ(write(first, &one, 8), 8);
	ASSERT_TRUE(ovx_test::wait_for([] { return hits.n >= 1; }, 5000ms));
	// The wait above can end before the callback has registered the second source. That does no
	// harm: an eventfd holds its count until it is read, so it is still ready when the thread
	// begins to wait on it.
	ASSERT_EQ(write(chained_fd, &one, 8), 8);
	ASSERT_TRUE(ovx_test::wait_for([] { return hits.n >= 2; }, 5000ms));
	EXPECT_EQ(hits.get().back(), "chained@eal-intr-thread");
}

/* A descriptor that fails hard is reported once and no longer waited on
 * (it would otherwise be ready forever and spin the thread), until a
 * callback is registered for it again. */
TEST_F(IntrThread, HardErrorDescriptorIsDroppedNotSpun)
{
	LogCapture log;
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	close(p[1]); /* end of file from now on */
	ovx_intr_handle h = make_handle(p[0], OVX_INTR_HANDLE_UIO);
	ASSERT_EQ(ovx_intr_callback_register(&h, cb_a, nullptr), 0);
	// The descriptor number is part of the text, so reports about other descriptors are not
	// counted.
	const std::string line = "EAL: Read nothing from file descriptor " + std::to_string(p[0]) + "\n";
	auto count = [&] {
		std::string t = log.text();
		int n = 0;
		for (size_t pos = 0; (pos = t.find(line, pos)) != std::string::npos; pos += line.size())
			n++;
		return n;
	};
	ASSERT_TRUE(ovx_test::wait_for([&] { return count() >= 1; }, 5000ms));
	// Time for a spinning thread to log the line again.
	usleep(50000);
	EXPECT_EQ(count(), 1);
	EXPECT_EQ(hits.n, 0);

	// p[0] is still at end of file, so waiting on it again brings exactly one more report. The
	// cb_a registration outlived the drop, as its removal below returns 1.
	ASSERT_EQ(ovx_intr_callback_register(&h, cb_b, nullptr), 0);
	ASSERT_TRUE(ovx_test::wait_for([&] { return count() >= 2; }, 5000ms));
	usleep(50000);
	EXPECT_EQ(count(), 2);
	EXPECT_EQ(ovx_intr_callback_unregister(&h, cb_a, (void *)-1), 1);
	EXPECT_EQ(ovx_intr_callback_unregister(&h, cb_b, (void *)-1), 1);

	/* An external source that hangs up gets its callbacks once. */
	int q[2];
	ASSERT_EQ(pipe(q), 0);
	close(q[1]);
	ovx_intr_handle ext = make_handle(q[0], OVX_INTR_HANDLE_EXT);
	ASSERT_EQ(ovx_intr_callback_register(&ext, cb_a, nullptr), 0);
	// hits.n was still 0, so the first hit comes from this source. cb_a reads nothing and the
	// hangup persists, so a count that stays at 1 shows the thread stopped waiting on q[0].
	ASSERT_TRUE(ovx_test::wait_for([] { return hits.n >= 1; }, 5000ms));
	usleep(50000);
	EXPECT_EQ(hits.n, 1);
	EXPECT_EQ(ovx_intr_callback_unregister(&ext, cb_a, nullptr), 1);
	close(p[0]);
	close(q[0]);
}

} // namespace
