/*
 * Attaches device models to the driver's view of BAR 0 at the moment the
 * PCI bus maps it, so that a driver probed during start-up already talks
 * to its model:
 *
 *   ovx_platform::FakePciTree tree;
 *   ovx::model::E1000Card card(tree, ...);
 *   tree.activate();
 *   igb_test::BarHook hook(tree);           // claims the tree's device files
 *   hook.add(card.port(0).fn());
 *   ... ovx_eal_init() with the PCI bus: probe finds the model attached ...
 *
 * Every file under "/sys/bus/pci/devices" the bus opens through the
 * device-file seam is opened here on the tree; a mapping of a function's
 * "resource0" attaches that function. One object per process.
 */
#ifndef IGB_BAR_HOOK_H
#define IGB_BAR_HOOK_H

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <string>

#include "model_function.h"
#include "ovx_devfile.h"

namespace igb_test {

class BarHook {
public:
	explicit BarHook(const ovx_platform::FakePciTree &tree) : tree_(tree)
	{
		claimed_ = ovx_devfile_claim(prefix, &model_, this) == 0;
	}
	~BarHook()
	{
		if (claimed_)
			ovx_devfile_unclaim(prefix);
	}
	BarHook(const BarHook &) = delete;
	BarHook &operator=(const BarHook &) = delete;

	bool ok() const { return claimed_; }
	void add(ovx::model::Function &fn) { bars_[std::string(prefix) + "/" + fn.desc().addr + "/resource0"] = &fn; }

private:
	static constexpr const char *prefix = "/sys/bus/pci/devices";

	static int open_(void *ctx, const char *path, int flags)
	{
		auto *h = static_cast<BarHook *>(ctx);
		const int fd = open(h->tree_.path(path).c_str(), flags);
		if (fd < 0)
			return -errno;
		auto it = h->bars_.find(path);
		h->fds_[fd] = it != h->bars_.end() ? it->second : nullptr;
		return fd;
	}
	static int owns_(void *ctx, int fd) { return static_cast<BarHook *>(ctx)->fds_.count(fd) != 0; }
	static int close_(void *ctx, int fd)
	{
		static_cast<BarHook *>(ctx)->fds_.erase(fd);
		return close(fd) == 0 ? 0 : -errno;
	}
	static void *mmap_(void *ctx, void *addr, size_t len, int prot, int flags, int fd, off_t off)
	{
		auto *h = static_cast<BarHook *>(ctx);
		void *va = mmap(addr, len, prot, flags, fd, off);
		ovx::model::Function *fn = h->fds_[fd];
		if (va != MAP_FAILED && fn != nullptr && off == 0 && fn->attach(0, va) != 0) {
			munmap(va, len);
			errno = EIO;
			return MAP_FAILED;
		}
		return va;
	}

	const ovx_platform::FakePciTree &tree_;
	std::map<std::string, ovx::model::Function *> bars_;
	std::map<int, ovx::model::Function *> fds_;
	bool claimed_ = false;
	const ovx_devfile_model model_ = {"igb-bar-hook", open_, owns_, nullptr, close_, mmap_,
					  nullptr,	  nullptr, nullptr, nullptr};
};

} // namespace igb_test

#endif /* IGB_BAR_HOOK_H */
