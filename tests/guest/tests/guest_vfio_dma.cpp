/*
 * Which transmit buffers QEMU's e1000e (82574L) reads through its emulated
 * IOMMU, with the device bound to vfio-pci and IO addresses virtual: one
 * frame each from a buffer inside one hugepage, from buffers that run over
 * a 2 MB boundary inside one DMA mapping (a memory segment of the runtime)
 * and from buffers that run from one DMA mapping into the next, the two
 * pages behind the boundary following each other in guest-physical memory
 * or not. The device's good-frames-sent counter says which frames went
 * out; each that did is printed for the harness, which finds it on the
 * host. A frame the host returns is received into a buffer over a
 * boundary of pages apart in guest memory. The verdict: every buffer
 * inside one page goes out, and so does
 * every buffer whose two pages are contiguous in guest-physical memory,
 * whether it crosses a DMA mapping or not; a buffer over two pages that
 * are not is dropped without a word even inside one mapping (QEMU maps a
 * buffer it reads as one range of guest memory); the received frame is
 * written whole (writes go page by page).
 *
 *   guest_vfio_dma --ids 8086:10d3
 */
#include <dirent.h>
#include <errno.h>
#include <linux/vfio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e1000_regs.h"
#include "guest_kit.h"
#include "ovx_eal.h"
#include "ovx_io.h"
#include "ovx_memory.h"
#include "ovx_memzone.h"

namespace {

using namespace e1000_regs;

constexpr size_t huge = 2u << 20;
constexpr unsigned ring_size = 8;
constexpr uint16_t frame_len = 600;
constexpr unsigned span_pages = 8;
/* IO addresses of the test's own mappings: far above the runtime's. */
constexpr uint64_t own_iova = 1ULL << 44;

struct Tx {
	volatile uint8_t *bar0;
	tx_desc *ring;
	unsigned tail;
};

volatile uint32_t *reg(const Tx &t, uint32_t off)
{
	return reinterpret_cast<volatile uint32_t *>(t.bar0 + off);
}

/* A queue's base, length, head and tail registers follow its base-low
 * register at the same offsets for transmit and receive. */
void program_ring(const Tx &t, uint32_t bal, ovx_iova_t iova, uint32_t len, uint32_t tail)
{
	static_assert(TDBAH - TDBAL == 4 && TDLEN - TDBAL == 8 && TDH - TDBAL == 0x10 && TDT - TDBAL == 0x18 &&
			      RDBAH - RDBAL == 4 && RDLEN - RDBAL == 8 && RDH - RDBAL == 0x10 && RDT - RDBAL == 0x18,
		      "queue register layout");
	ovx_io_write32(reg(t, bal), uint32_t(iova));
	ovx_io_write32(reg(t, bal + 4), uint32_t(iova >> 32));
	ovx_io_write32(reg(t, bal + 8), len);
	ovx_io_write32(reg(t, bal + 0x10), 0);
	ovx_io_write32(reg(t, bal + 0x18), tail);
}

bool tx_setup(Tx &t)
{
	const ovx_memzone *mz = ovx_memzone_reserve_aligned("dma_ring", ring_size * sizeof(tx_desc), 0,
							    0, 4096);
	if (!guest::check(mz != nullptr, "transmit ring zone"))
		return false;
	t.ring = static_cast<tx_desc *>(mz->addr);
	memset(t.ring, 0, ring_size * sizeof(tx_desc));
	const ovx_iova_t ring_iova = ovx_io_dma_addr(t.ring);
	ovx_io_write32(reg(t, CTRL), ovx_io_read32(reg(t, CTRL)) | CTRL_SLU);
	ovx_io_write32(reg(t, TCTL), 0);
	program_ring(t, TDBAL, ring_iova, ring_size * sizeof(tx_desc), 0);
	ovx_io_write32(reg(t, TIPG), TIPG_DEFAULT);
	ovx_io_write32(reg(t, TCTL), TCTL_EN | TCTL_PSP | (0x0f << TCTL_CT_SHIFT) | (0x40 << TCTL_COLD_SHIFT));
	(void)ovx_io_read32(reg(t, GPTC));
	t.tail = 0;
	return true;
}

/* Sends the frame the caller put at IO address `iova`; true when the
 * device counted it as sent. */
bool tx_at(Tx &t, uint64_t iova, const std::vector<uint8_t> &f)
{
	tx_desc &d = t.ring[t.tail];
	d = tx_desc{};
	d.buffer_addr = iova;
	d.length = uint16_t(f.size());
	d.cmd = TXD_CMD_EOP | TXD_CMD_IFCS | TXD_CMD_RS;
	t.tail = (t.tail + 1) % ring_size;
	ovx_io_write32(reg(t, TDT), t.tail);
	for (int ms = 0; ms < 2000 && !(__atomic_load_n(&d.status, __ATOMIC_ACQUIRE) & TXD_STAT_DD); ms++)
		usleep(1000);
	const bool sent = ovx_io_read32(reg(t, GPTC)) == 1;
	if (sent)
		guest::print_frame_sent(f);
	return sent;
}

std::vector<uint8_t> frame(const guest::Options &o, const char *what)
{
	std::vector<uint8_t> f = guest::make_frame(o, what);
	f.resize(frame_len, 0x5a);
	return f;
}

bool gpa_follows(const uint8_t *lo, const uint8_t *hi)
{
	return ovx_mem_virt2phy(hi) == ovx_mem_virt2phy(lo) + huge;
}

/*
 * Receive: one legacy descriptor whose 2 KB buffer runs over the 2 MB
 * boundary of a zone of two hugepages; the host returns the frame sent
 * (addresses swapped), and it must land there whole.
 */
void receive_over_boundary(const guest::Options &o, Tx &t)
{
	const ovx_memzone *mz = ovx_memzone_reserve_aligned("dma_rx", 2 * huge, 0, 0, huge);
	if (!guest::check(mz != nullptr, "receive zone of two hugepages"))
		return;
	auto *base = static_cast<uint8_t *>(mz->addr);
	auto *ring = reinterpret_cast<rx_desc *>(base);
	memset(ring, 0, ring_size * sizeof(rx_desc));
	uint8_t *buf = base + huge - RX_BUF_SIZE / 2;
	memset(buf, 0, RX_BUF_SIZE);
	ring[0].buffer_addr = ovx_io_dma_addr(buf);
	const ovx_iova_t ring_iova = ovx_io_dma_addr(ring);
	ovx_io_write32(reg(t, RCTL), 0);
	/* One descriptor for the device: later frames wait in QEMU. */
	program_ring(t, RDBAL, ring_iova, ring_size * sizeof(rx_desc), 1);
	ovx_io_write32(reg(t, RCTL), RCTL_EN | RCTL_UPE | RCTL_MPE | RCTL_BAM | RCTL_SECRC);

	const std::vector<uint8_t> f = frame(o, "returned by the host");
	uint8_t *out = base + huge + 8192;
	memcpy(out, f.data(), f.size());
	if (!guest::check(tx_at(t, ovx_io_dma_addr(out), f), "the frame to return goes out"))
		return;
	rx_desc &d = ring[0];
	for (int ms = 0; ms < 10000 && !(__atomic_load_n(&d.status, __ATOMIC_ACQUIRE) & RXD_STAT_DD); ms++)
		usleep(1000);
	std::vector<uint8_t> want = f;
	memcpy(want.data(), f.data() + 6, 6);
	memcpy(want.data() + 6, f.data(), 6);
	const bool whole = (d.status & RXD_STAT_EOP) && d.length == want.size() &&
			   memcmp(buf, want.data(), want.size()) == 0;
	guest::info("receive buffer at IO address 0x%lx over a 2 MB boundary, guest-physical 0x%lx "
		    "then 0x%lx: status 0x%x, %u bytes",
		    (unsigned long)ovx_io_dma_addr(buf), (unsigned long)ovx_mem_virt2phy(base),
		    (unsigned long)ovx_mem_virt2phy(base + huge), d.status, d.length);
	guest::check(whole, "a received frame is written whole into a buffer over pages %s in guest memory",
		     gpa_follows(base, base + huge) ? "contiguous" : "apart");
}


int container_fd()
{
	DIR *d = opendir("/proc/self/fd");
	int fd = -1;
	for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
		char target[64];
		const std::string link = std::string("/proc/self/fd/") + e->d_name;
		const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
		if (n > 0 && std::string(target, size_t(n)) == "/dev/vfio/vfio")
			fd = atoi(e->d_name);
	}
	if (d != nullptr)
		closedir(d);
	return fd;
}

int dma_map(int container, const void *va, uint64_t iova, size_t len)
{
	vfio_iommu_type1_dma_map m = {};
	m.argsz = sizeof(m);
	m.flags = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE;
	m.vaddr = reinterpret_cast<uintptr_t>(va);
	m.iova = iova;
	m.size = len;
	return ioctl(container, VFIO_IOMMU_MAP_DMA, &m) == 0 ? 0 : errno;
}


/* Within one segment (one DMA mapping): a buffer inside a page, and one
 * over a boundary of each kind, when the segment has one. */
void in_one_mapping(const guest::Options &o, Tx &t)
{
	const ovx_memzone *mz = ovx_memzone_reserve_aligned("dma_span", span_pages * huge, 0, 0, huge);
	if (!guest::check(mz != nullptr, "a zone of %u hugepages", span_pages))
		return;
	auto *base = static_cast<uint8_t *>(mz->addr);
	const std::vector<uint8_t> inside = frame(o, "inside a page");
	memcpy(base + 4096, inside.data(), inside.size());
	guest::check(tx_at(t, ovx_io_dma_addr(base + 4096), inside), "a buffer inside one hugepage goes out");
	bool seen[2] = {false, false};
	for (unsigned p = 1; p < span_pages; p++) {
		uint8_t *edge = base + p * huge;
		const bool follows = gpa_follows(edge - huge, edge);
		if (seen[follows])
			continue;
		seen[follows] = true;
		uint8_t *buf = edge - frame_len / 2;
		const std::vector<uint8_t> f = frame(o, follows ? "one mapping, contiguous" : "one mapping, apart");
		memcpy(buf, f.data(), f.size());
		const bool sent = tx_at(t, ovx_io_dma_addr(buf), f);
		guest::info("one DMA mapping, IO address 0x%lx over a 2 MB boundary, guest-physical "
			    "0x%lx then 0x%lx: %s",
			    (unsigned long)ovx_io_dma_addr(buf), (unsigned long)ovx_mem_virt2phy(edge - huge),
			    (unsigned long)ovx_mem_virt2phy(edge), sent ? "sent" : "dropped");
		guest::check(sent == follows, "inside one mapping, a buffer over pages %s in guest memory is %s",
			     follows ? "contiguous" : "apart", follows ? "sent" : "dropped");
	}
	if (!seen[0] || !seen[1])
		guest::info("the segment had no boundary of the other kind");
}

/* Two mappings of hugepages of their own at adjacent IO addresses. */
void across_mappings(const guest::Options &o, Tx &t, int container)
{
	constexpr unsigned n = 8;
	uint8_t *pages[n];
	for (unsigned i = 0; i < n; i++) {
		void *p = mmap(nullptr, huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB | MAP_POPULATE,
			       -1, 0);
		if (!guest::check(p != MAP_FAILED, "hugepage %u of the test's own", i))
			return;
		pages[i] = static_cast<uint8_t *>(p);
		memset(pages[i], 0, 64);
	}
	uint64_t iova = own_iova;
	bool seen[2] = {false, false};
	for (unsigned i = 0; i < n && !(seen[0] && seen[1]); i++) {
		for (unsigned j = 0; j < n; j++) {
			if (i == j)
				continue;
			const bool follows = gpa_follows(pages[i], pages[j]);
			if (seen[follows])
				continue;
			seen[follows] = true;
			const int a = dma_map(container, pages[i], iova, huge);
			const int b = dma_map(container, pages[j], iova + huge, huge);
			guest::check(a == 0 && b == 0, "two mappings at IO addresses 0x%lx and 0x%lx (%d, %d)",
				     (unsigned long)iova, (unsigned long)(iova + huge), a, b);
			/* The frame's head ends the first mapping, its tail starts the next. */
			const std::vector<uint8_t> f = frame(o, follows ? "two mappings, contiguous" : "two mappings, apart");
			const size_t head = frame_len / 2;
			memcpy(pages[i] + huge - head, f.data(), head);
			memcpy(pages[j], f.data() + head, f.size() - head);
			const bool sent = tx_at(t, iova + huge - head, f);
			guest::info("two DMA mappings, IO address 0x%lx over their boundary, guest-physical "
				    "0x%lx then 0x%lx: %s",
				    (unsigned long)(iova + huge - head), (unsigned long)ovx_mem_virt2phy(pages[i]),
				    (unsigned long)ovx_mem_virt2phy(pages[j]), sent ? "sent" : "dropped");
			guest::check(sent == follows, "across two mappings, a buffer over pages %s in guest memory is %s",
				     follows ? "contiguous" : "apart", follows ? "sent" : "dropped");
			iova += 4 * huge;
		}
	}
	if (!seen[0] || !seen[1])
		guest::info("the test's hugepages had no pair of the other kind");
}

} // namespace

int main(int argc, char **argv)
{
	const guest::Options o = guest::start(argc, argv);
	guest::register_driver("guest_vfio_dma", 0x8086, 0x10d3,
			       OVX_PCI_DRV_NEED_MAPPING | OVX_PCI_DRV_IOVA_AS_VA);
	if (!guest::check(guest::eal_init(o) >= 0, "runtime started with the PCI bus"))
		return guest::finish();
	ovx_pci_device *dev = guest::probed();
	if (!guest::check(dev != nullptr && ovx_eal_iova_mode() == OVX_IOVA_VA,
			  "device probed, IO addresses virtual"))
		return guest::finish();
	Tx t = {static_cast<volatile uint8_t *>(dev->mem_resource[0].addr), nullptr, 0};
	if (!tx_setup(t))
		return guest::finish();
	receive_over_boundary(o, t);
	in_one_mapping(o, t);
	const int container = container_fd();
	if (guest::check(container >= 0, "the container descriptor"))
		across_mappings(o, t, container);
	return guest::finish();
}
