/*
 * The board's portal device over the queue and buffer manager model: the
 * windows it hands out are the model's, carved from its two seam ranges,
 * however many threads map portals at once; the BMan register block
 * through "/dev/mem" reads its pools live.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_devfile.h"
#include "ovx_io.h"
#include "qm_gen1.h"
#include "test_zeda_board.h"
#include "zeda_model_regs.h"

namespace regs = ovx::zeda_model::regs;
using namespace ovx::qm::gen1;

namespace {

class BoardPortalsTest : public ovx_test::ZedaBoardTest {};

// Each thread maps one QMan portal (type 0) and one BMan portal (type 1) through its own
// descriptor, and the checks after the join compare what it was given with the model's own
// windows.
TEST_F(BoardPortalsTest, EveryThreadsPortalsComeFromTwoSeamRanges)
{
	ASSERT_TRUE(start());
	const unsigned n = topo.qman_portals;
	ASSERT_EQ(n, topo.bman_portals);
	// Sized before any thread starts, so each thread writes only its own element t and needs no
	// lock.
	std::vector<regs::portal_map_rec> q(n), b(n);
	std::vector<std::thread> threads;
	std::vector<int> fds(n, -1);
	// The lambda copies t because the loop changes it while earlier threads still run.
	for (unsigned t = 0; t < n; t++)
		threads.emplace_back([&, t] {
			fds[t] = ovx_devfile_open("/dev/kyr-uszeda", O_RDWR);
			q[t].type = 0;
			// All ones goes in, and the checks below read the portal's number back from this
			// field.
			q[t].index = 0xFFFFFFFF;
			b[t].type = 1;
			b[t].index = 0xFFFFFFFF;
			EXPECT_EQ(ovx_devfile_ioctl(fds[t], regs::portal_map, &q[t]), 0);
			EXPECT_EQ(ovx_devfile_ioctl(fds[t], regs::portal_map, &b[t]), 0);
			/* The thread's own registers answer it. */
			ovx_io_write32(static_cast<uint8_t *>(q[t].cinh) + QCI_DQRR_SDQCR, __builtin_bswap32(0x31AB8000 | t));
			// The registers are big-endian, hence the swaps. The low bits carry t, so thread 3
			// expects 0x31AB8003 and a window shared with another thread would show.
			EXPECT_EQ(__builtin_bswap32(ovx_io_read32(static_cast<uint8_t *>(q[t].cinh) + QCI_DQRR_SDQCR)),
				  0x31AB8000 | t);
		});
	for (auto &t : threads)
		t.join();
	for (unsigned t = 0; t < n; t++) {
		EXPECT_EQ(q[t].cinh, board().qbman().portal_cinh(0, q[t].index));
		EXPECT_EQ(q[t].cena, board().qbman().portal_cena(0, q[t].index));
		EXPECT_EQ(b[t].cena, board().qbman().portal_cena(1, b[t].index));
		EXPECT_EQ(q[t].channel, q[t].index);
		// Reads the register by portal index instead of through the mapped window, which ties the
		// index to the window.
		EXPECT_EQ(board().qbman().qman_reg(q[t].index, QCI_DQRR_SDQCR), 0x31AB8000 | t);
	}
	/* Every other range of the seam is still free. */
	std::vector<std::vector<uint8_t>> others;
	for (unsigned i = 0; i < OVX_IO_MAX_RANGES - 2; i++) {
		// Growing the outer vector moves the inner ones but keeps their heap buffers, so addresses
		// already registered stay valid.
		others.emplace_back(64);
		EXPECT_EQ(ovx_io_model_register(others.back().data(), 64, nullptr,
						[](void *, uint64_t, uint64_t, unsigned) {}, nullptr),
			  0)
			<< i;
	}
	// Unregister while the buffers still exist; they are freed when the test returns.
	for (auto &o : others)
		ovx_io_model_unregister(o.data());
	for (unsigned t = 0; t < n; t++) {
		regs::portal_addr_rec a{q[t].cinh, q[t].cena};
		EXPECT_EQ(ovx_devfile_ioctl(fds[t], regs::portal_unmap, &a), 0);
		regs::portal_addr_rec c{b[t].cinh, b[t].cena};
		EXPECT_EQ(ovx_devfile_ioctl(fds[t], regs::portal_unmap, &c), 0);
		ovx_devfile_close(fds[t]);
	}
	/* A portal given back refuses its registers. */
	EXPECT_EQ(ovx_io_read32(static_cast<uint8_t *>(q[0].cinh) + QCI_CFG), 0u);
	// Exactly one, from the read just above; the QMan and BMan model counts it, while the board's
	// own count stays at zero.
	EXPECT_EQ(board().qbman().violations().bad_access, 1u);
	EXPECT_EQ(board().violations(), 0u) << board().last_violation();
}

TEST_F(BoardPortalsTest, TheBmanBlockReadsItsPoolsLive)
{
	ASSERT_TRUE(start());
	const int fd = ovx_devfile_open("/dev/mem", O_RDWR);
	ASSERT_GE(fd, 0);
	// The file offset is the block's physical address.
	void *va = ovx_devfile_mmap(nullptr, regs::bman_ccsr_len, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
				    static_cast<off_t>(ovx::zeda_model::bman_ccsr_pa));
	ASSERT_NE(va, MAP_FAILED);
	auto *ccsr = static_cast<uint8_t *>(va);
	const uint64_t bufs[3] = {0x1000, 0x2000, 0x3000};
	ASSERT_EQ(board().qbman().bman_seed(5, bufs, 3), 0);
	EXPECT_EQ(__builtin_bswap32(ovx_io_read32(ccsr + BCCSR_CONTENT + 4 * 5)), 3u);
	// The neighbouring pool stays at zero, so a count stored at the wrong word would show.
	EXPECT_EQ(__builtin_bswap32(ovx_io_read32(ccsr + BCCSR_CONTENT + 4 * 6)), 0u);
	// Shift binds before or, so the value is 0x2FA: mantissa 0xFA, exponent 2, a threshold of 250
	// * 4 = 1000 buffers.
	ovx_io_write32(ccsr + BCCSR_HWDET + 4 * 5, __builtin_bswap32(0xFA | 2 << 8));
	EXPECT_EQ(board().bman_ccsr().get(BCCSR_HWDET + 4 * 5), 0xFAu | 2 << 8);
	EXPECT_EQ(ovx_devfile_munmap(va, regs::bman_ccsr_len), 0);
	ovx_devfile_close(fd);
}

} // namespace
