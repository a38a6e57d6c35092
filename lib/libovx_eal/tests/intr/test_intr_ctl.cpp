/*
 * Calls the interrupt control functions on hand-built handles over ordinary descriptors
 * (/dev/null, a pipe, a memory file, eventfds), so no device is needed, and reads the effect back
 * from return codes, log text, written bytes or handle fields. For receive queues the order
 * matters: ovx_intr_efd_enable fills efds, ovx_intr_rx_ctl ties one of them to the calling
 * thread's epoll instance through elist, ovx_epoll_wait reports it, and ovx_intr_efd_disable
 * undoes both steps.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "log_capture.h"
#include "ovx_epoll.h"
#include "ovx_interrupts.h"

/* Interrupt control without the interrupt thread: enabling sources, the
 * receive-queue event descriptors and the per-thread epoll waits. */
namespace {

// dev_fd defaults to 0 because a negative one makes a call fail, as ByHandleType checks with -1;
// tests that don't care about it can leave it out.
ovx_intr_handle make_handle(int fd, ovx_intr_handle_type type, int dev_fd = 0)
{
	ovx_intr_handle h{};
	h.fd = fd;
	h.vfio_dev_fd = dev_fd;
	h.type = type;
	return h;
}

TEST(IntrEnable, ByHandleType)
{
	// Opens without special rights, yet fails the VFIO requests, which gives those rows a
	// predictable error.
	int null_fd = open("/dev/null", O_RDWR);
	// One row per handle type: the results of enable and disable, then the log text of each, with
	// %d standing for the descriptor. A virtual device succeeds silently, an alarm fails silently,
	// and the remaining types fail with a message.
	const struct {
		ovx_intr_handle_type type;
		int enable, disable;
		const char *enable_log, *disable_log;
	} cases[] = {
		{OVX_INTR_HANDLE_VDEV, 0, 0, "", ""},
		{OVX_INTR_HANDLE_ALARM, -1, -1, "", ""},
		{OVX_INTR_HANDLE_UNKNOWN, -1, -1, "EAL: Unknown handle type of fd %d\n",
		 "EAL: Unknown handle type of fd %d\n"},
		{OVX_INTR_HANDLE_EXT, -1, -1, "EAL: Unknown handle type of fd %d\n",
		 "EAL: Unknown handle type of fd %d\n"},
		/* Not a VFIO device: the set-IRQs request fails. */
		{OVX_INTR_HANDLE_VFIO_LEGACY, -1, -1, "EAL: Error enabling INTx interrupts for fd %d\n",
		 "EAL: Error masking INTx interrupts for fd %d\n"},
		{OVX_INTR_HANDLE_VFIO_MSI, -1, -1, "EAL: Error enabling MSI interrupts for fd %d\n",
		 "EAL: Error disabling MSI interrupts for fd %d\n"},
		{OVX_INTR_HANDLE_VFIO_MSIX, -1, -1, "EAL: Error enabling MSI-X interrupts for fd %d\n",
		 "EAL: Error disabling MSI-X interrupts for fd %d\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.type);
		ovx_intr_handle h = make_handle(null_fd, c.type, null_fd);
		char want[128];
		LogCapture log;
		EXPECT_EQ(ovx_intr_enable(&h), c.enable);
		// The row's text is the format itself. An empty one yields an empty string, so the silent
		// rows are checked to log nothing.
		snprintf(want, sizeof(want), c.enable_log, null_fd);
		EXPECT_EQ(log.text(), want);
		// A capture of its own, so that the enable message does not mix with the disable message.
		LogCapture log2;
		EXPECT_EQ(ovx_intr_disable(&h), c.disable);
		snprintf(want, sizeof(want), c.disable_log, null_fd);
		EXPECT_EQ(log2.text(), want);
	}
	ovx_intr_handle bad = make_handle(-1, OVX_INTR_HANDLE_UIO);
	EXPECT_EQ(ovx_intr_enable(nullptr), -1);
	EXPECT_EQ(ovx_intr_enable(&bad), -1);
	// Here fd is valid and the device descriptor alone is negative, which is enough for a refusal.
	bad = make_handle(null_fd, OVX_INTR_HANDLE_UIO, -1);
	EXPECT_EQ(ovx_intr_disable(&bad), -1);
	close(null_fd);
}

TEST(IntrEnable, UioWritesTheEnableWord)
{
	int p[2];
	ASSERT_EQ(pipe(p), 0);
	ovx_intr_handle h = make_handle(p[1], OVX_INTR_HANDLE_UIO);
	ASSERT_EQ(ovx_intr_enable(&h), 0);
	ASSERT_EQ(ovx_intr_disable(&h), 0);
	uint32_t words[2];
	// Two calls leave two 32-bit words, 8 bytes in the order of the calls: 1 for enable, 0 for
	// disable.
	ASSERT_EQ(read(p[0], words, sizeof(words)), 8);
	EXPECT_EQ(words[0], 1u);
	EXPECT_EQ(words[1], 0u);
	close(p[0]);
	close(p[1]);
}

TEST(IntrEnable, UioIntxFlipsTheCommandRegisterBit)
{
	/* A stand-in configuration space: command register 0x0406. */
	int cfg = memfd_create("pci-config", 0);
	// PCI registers are little-endian, so 0x0406 is stored as 0x06 at offset 4 and 0x04 at offset
	// 5. The interrupt disable bit is bit 10, which is 0x04 in the byte at offset 5: enabling
	// clears it to 0x00 and disabling sets it again.
	const uint8_t space[8] = {0, 0, 0, 0, 0x06, 0x04, 0, 0};
	ASSERT_EQ(pwrite(cfg, space, sizeof(space), 0), 8);
	ovx_intr_handle h = make_handle(cfg, OVX_INTR_HANDLE_UIO_INTX, cfg);
	uint8_t hi;
	ASSERT_EQ(ovx_intr_enable(&h), 0);
	ASSERT_EQ(pread(cfg, &hi, 1, 5), 1);
	EXPECT_EQ(hi, 0x00);
	ASSERT_EQ(ovx_intr_disable(&h), 0);
	ASSERT_EQ(pread(cfg, &hi, 1, 5), 1);
	EXPECT_EQ(hi, 0x04);
	uint8_t lo;
	// The low byte holds the memory space and bus master bits, which have to survive both calls.
	ASSERT_EQ(pread(cfg, &lo, 1, 4), 1);
	EXPECT_EQ(lo, 0x06);
	close(cfg);
}

TEST(IntrEfd, EnableByHandleType)
{
	ovx_intr_handle msix = make_handle(100, OVX_INTR_HANDLE_VFIO_MSIX);
	ASSERT_EQ(ovx_intr_efd_enable(&msix, 40), 0);
	// The 40 asked for are cut to 32. max_intr is one higher, 32 + 1 = 33, because vector 0 is
	// kept for interrupts other than the queues'.
	EXPECT_EQ(msix.nb_efd, 32u);
	EXPECT_EQ(msix.max_intr, 33u);
	for (uint32_t i = 0; i < msix.nb_efd; i++)
		EXPECT_GE(fcntl(msix.efds[i], F_GETFD), 0) << i;
	EXPECT_EQ(ovx_intr_dp_is_en(&msix), 1);
	EXPECT_EQ(ovx_intr_allow_others(&msix), 1);
	EXPECT_EQ(ovx_intr_cap_multiple(&msix), 1);
	// Kept because the disable resets the handle. No descriptor may be opened before the check
	// below, or the number could be in use again.
	int first = msix.efds[0];
	ovx_intr_efd_disable(&msix);
	EXPECT_EQ(msix.nb_efd, 0u);
	EXPECT_EQ(msix.max_intr, 0u);
	EXPECT_EQ(fcntl(first, F_GETFD), -1); /* closed */
	EXPECT_EQ(ovx_intr_dp_is_en(&msix), 0);
	EXPECT_EQ(ovx_intr_allow_others(&msix), 1);

	int efd = eventfd(0, EFD_NONBLOCK);
	ovx_intr_handle uio = make_handle(efd, OVX_INTR_HANDLE_UIO);
	// Four are asked for and one is given: UIO has a single interrupt, so efds[0] is the handle's
	// own descriptor and max_intr equals nb_efd.
	ASSERT_EQ(ovx_intr_efd_enable(&uio, 4), 0);
	EXPECT_EQ(uio.nb_efd, 1u);
	EXPECT_EQ(uio.max_intr, 1u);
	EXPECT_EQ(uio.efds[0], efd);
	EXPECT_EQ(ovx_intr_allow_others(&uio), 0); /* its only vector serves the queue */
	EXPECT_EQ(ovx_intr_cap_multiple(&uio), 0);
	ovx_intr_efd_disable(&uio);
	EXPECT_GE(fcntl(efd, F_GETFD), 0); /* the device's own descriptor stays open */
	close(efd);

	ovx_intr_handle vdev = make_handle(5, OVX_INTR_HANDLE_VDEV);
	vdev.efd_counter_size = 17;
	LogCapture log;
	EXPECT_EQ(ovx_intr_efd_enable(&vdev, 1), -22);
	// Unlike the other messages, this one has no line end, and the comparison is exact.
	EXPECT_EQ(log.text(), "EAL: the efd_counter_size is oversized");
	vdev.efd_counter_size = 8;
	EXPECT_EQ(ovx_intr_efd_enable(&vdev, 1), 0);
	EXPECT_EQ(vdev.nb_efd, 0u); /* a virtual device fills its own */
	EXPECT_EQ(ovx_intr_cap_multiple(&vdev), 1);
}

struct RxHit {
	int fd = -1;
	void *data = nullptr;
};

TEST(IntrRx, AddWaitDelete)
{
	ovx_intr_handle h = make_handle(100, OVX_INTR_HANDLE_VFIO_MSIX);
	// Two queues use vectors 1 and 2, kept in slots 0 and 1 of efds and elist.
	ASSERT_EQ(ovx_intr_efd_enable(&h, 2), 0);
	int tag;
	{
		LogCapture log(OVX_LOG_INFO);
		ovx_intr_handle none = make_handle(100, OVX_INTR_HANDLE_VFIO_MSIX);
		// Three wrong vectors come first: a handle without queue descriptors, a vector past the
		// second queue, and no handle at all. Then vector 2 is added, refused a second time with
		// -17 (EEXIST), vector 1 is deleted without having been added, and operation 3,
		// EPOLL_CTL_MOD, is turned down.
		EXPECT_EQ(ovx_intr_rx_ctl(&none, OVX_EPOLL_PER_THREAD, EPOLL_CTL_ADD, 0, &tag), -1);
		EXPECT_EQ(ovx_intr_rx_ctl(&h, OVX_EPOLL_PER_THREAD, EPOLL_CTL_ADD, 3, &tag), -1);
		EXPECT_EQ(ovx_intr_rx_ctl(nullptr, OVX_EPOLL_PER_THREAD, EPOLL_CTL_ADD, 1, &tag), -1);
		EXPECT_EQ(ovx_intr_rx_ctl(&h, OVX_EPOLL_PER_THREAD, EPOLL_CTL_ADD, 2, &tag), 0);
		EXPECT_EQ(ovx_intr_rx_ctl(&h, OVX_EPOLL_PER_THREAD, EPOLL_CTL_ADD, 2, &tag), -17);
		EXPECT_EQ(ovx_intr_rx_ctl(&h, OVX_EPOLL_PER_THREAD, EPOLL_CTL_DEL, 1, &tag), -1);
		EXPECT_EQ(ovx_intr_rx_ctl(&h, OVX_EPOLL_PER_THREAD, 3, 2, &tag), -1);
		EXPECT_EQ(log.text(), "EAL: Wrong intr vector number.\n"
				      "EAL: Wrong intr vector number.\n"
				      "EAL: Wrong intr vector number.\n"
				      "EAL: Event already been added.\n"
				      "EAL: Event does not exist.\n"
				      "EAL: event op type mismatch\n");
	}
	/* Vector 2 is the second queue's descriptor. */
	int qfd = h.efds[1];
	// The slot is the vector less one, 2 - 1 = 1. epfd records the thread's real epoll descriptor,
	// not the constant passed in.
	EXPECT_EQ(h.elist[1].fd, qfd);
	EXPECT_EQ(h.elist[1].epfd, ovx_intr_tls_epfd());
	EXPECT_EQ(h.elist[1].status, uint32_t(OVX_EPOLL_VALID));

	ovx_epoll_event out[4];
	EXPECT_EQ(ovx_epoll_wait(OVX_EPOLL_PER_THREAD, out, 4, 0), 0);
	uint64_t one = 1;
	ASSERT_EQ(write(qfd, &one, 8), 8);
	ASSERT_EQ(ovx_epoll_wait(OVX_EPOLL_PER_THREAD, out, 4, 1000), 1);
	EXPECT_EQ(out[0].fd, qfd);
	EXPECT_EQ(out[0].epdata.data, &tag);
	EXPECT_EQ(out[0].status, uint32_t(OVX_EPOLL_VALID));
	/* The registration's callback drained the counter. */
	uint64_t left;
	// Reading a non-blocking eventfd whose count is zero fails with EAGAIN; with the count still
	// at 1 it would return 8.
	EXPECT_EQ(read(qfd, &left, 8), -1);
	EXPECT_EQ(errno, EAGAIN);

	EXPECT_EQ(ovx_intr_rx_ctl(&h, OVX_EPOLL_PER_THREAD, EPOLL_CTL_DEL, 2, &tag), 0);
	EXPECT_EQ(h.elist[1].status, uint32_t(OVX_EPOLL_INVALID));
	EXPECT_EQ(h.elist[1].fd, -1);
	EXPECT_EQ(h.elist[1].epdata.data, nullptr);
	// The descriptor is still open and becomes ready, but has left the epoll set, so the wait
	// finds nothing.
	ASSERT_EQ(write(qfd, &one, 8), 8);
	EXPECT_EQ(ovx_epoll_wait(OVX_EPOLL_PER_THREAD, out, 4, 0), 0);

	/* Disabling releases every registration left. */
	ASSERT_EQ(ovx_intr_rx_ctl(&h, OVX_EPOLL_PER_THREAD, EPOLL_CTL_ADD, 1, &tag), 0);
	ovx_intr_efd_disable(&h);
	EXPECT_EQ(h.elist[0].status, uint32_t(OVX_EPOLL_INVALID));
}

TEST(IntrRx, EpollCallsRefuseNull)
{
	LogCapture log;
	EXPECT_EQ(ovx_epoll_ctl(OVX_EPOLL_PER_THREAD, EPOLL_CTL_ADD, 0, nullptr), -1);
	EXPECT_EQ(ovx_epoll_wait(OVX_EPOLL_PER_THREAD, nullptr, 1, 0), -1);
	EXPECT_EQ(log.text(), "EAL: ovx_epoll_event can't be NULL\n"
			      "EAL: ovx_epoll_event can't be NULL\n");

	/* A failed add leaves the registration invalid. */
	ovx_epoll_event ev{};
	ev.epdata.event = EPOLLIN;
	LogCapture log2;
	// Descriptor -1 makes the kernel refuse the add. Op 1 in the message is EPOLL_CTL_ADD; the end
	// of the line is not compared.
	EXPECT_EQ(ovx_epoll_ctl(OVX_EPOLL_PER_THREAD, EPOLL_CTL_ADD, -1, &ev), -1);
	EXPECT_EQ(ev.status, uint32_t(OVX_EPOLL_INVALID));
	EXPECT_NE(log2.text().find("EAL: Error op 1 fd -1 epoll_ctl, "), std::string::npos);
}

} // namespace
