/* The zeda board's parts (zeda_model.h), shared by its source files. */
#ifndef ZEDA_BOARD_IMPL_H
#define ZEDA_BOARD_IMPL_H

#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fake_pci_tree.h"
#include "ovx_devfile.h"
#include "model_script.h"
#include "pfe_model.h"
#include "zeda_fm_model.h"
#include "zeda_model.h"

namespace ovx::zeda_model {

/* One identifier space: ids in [first, first + count). */
struct IdSpace {
	uint32_t first = 0, count = 0;
	std::set<uint32_t> held;
	/* The base of a free run of n ids aligned to align, or false. */
	bool find(uint32_t n, uint32_t align, uint32_t *base) const;
};

/* A portal's windows are carved from the model's two regions
 * (zeda_qbman_model.h): mapping hands them out, it creates nothing. */
struct Portal {
	void *ce = nullptr;    /* cache-enabled window: shared memory */
	void *ci_va = nullptr; /* cache-inhibited registers */
	bool mapped = false;
	bool raw = false;
	int irq_fd = -1;
};

struct Board::Impl {
	explicit Impl(const Topology &t);
	~Impl();

	const Topology &topo;
	ovx::platform::FakePciTree tree;
	std::vector<std::unique_ptr<ovx::model::RegWindow>> fmans;
	std::unique_ptr<ovx::model::RegWindow> qman_ccsr, bman_ccsr;
	std::unique_ptr<QbmanModel> qbman;
	std::vector<std::vector<uint64_t>> hashes; /* per FMan, per MAC */

	mutable std::mutex lock;
	std::set<int> mem_fds, dev_fds, irq_fds;
	unsigned opens = 0;
	bool fail_open = false;
	unsigned extra = 0;
	IdSpace ids[4];
	std::vector<Portal> portals[2];

	/* Further "/dev/mem" blocks (window, physical address), and the PFE. */
	std::vector<std::pair<ovx::model::RegWindow *, uint64_t>> mem_blocks;
	void add_mem_block(ovx::model::RegWindow *win, uint64_t pa) { mem_blocks.emplace_back(win, pa); }
	std::unique_ptr<PfeModel> pfe;
	bool attach_pfe();
	/* The kernel frame-manager driver's devices "/dev/fm*". */
	std::unique_ptr<FmDevices> fm;

	unsigned violations = 0;
	std::string last;
	void violation(const std::string &what);

	bool write_tree();
	bool write_file(const std::string &path, const void *data, size_t len);
	void declare_fman(unsigned f);
	void make_portals();

	/* "/dev/mem" */
	void *mem_map(size_t len, uint64_t off);
	int mem_unmap(void *va, size_t len);
	/* "/dev/kyr-uszeda" and "/dev/kyr-uszeda-irq" */
	int dev_ioctl(int fd, unsigned long request, void *arg);
};

/* The claim of "/dev/kyr-uszeda*" (zeda_portal_dev.cpp). */
extern const ovx_devfile_model zeda_portal_device_model;
int zeda_portal_device_munmap(void *ctx, void *va, size_t len);

} // namespace ovx::zeda_model

#endif /* ZEDA_BOARD_IMPL_H */
