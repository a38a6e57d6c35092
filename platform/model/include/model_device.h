/*
 * A modelled device as a driver sees it, whatever bus it sits on: register
 * windows (a length, an access width, an endianness), interrupt lines and
 * DMA. A face puts it where a driver finds it:
 *
 *   PCI over UIO   model::Function (model_function.h): BARs are resource
 *                  files of the fake PCI tree, one interrupt line on UIO;
 *   PCI over VFIO  model::Function of a "vfio-pci" function: BARs are the
 *                  regions of the VFIO stand-in's device (vfio_model.h),
 *                  lines are its MSI-X vectors, DMA goes through the
 *                  container's mappings;
 *   platform       model::PlatformDevice (model_platform.h): windows named
 *                  by a device description, no PCI, through the VFIO
 *                  stand-in as a platform device.
 *
 * A window attaches itself when the bus (or the driver) maps its file
 * through the runtime's device-file seam: from then on every access through
 * the register helpers (ovx_io.h) to the mapping is served by the window's
 * register file, whose store is the file's own memory, so both views agree.
 * Nothing in a test hooks the driver.
 *
 * A big-endian window holds its registers as a big-endian device does: the
 * register file's get/set and callbacks see values, the store (and a
 * driver's plain 32-bit load on this little-endian machine) sees their
 * bytes in big-endian order, so a driver converts as it would on the real
 * device.
 */
#ifndef MODEL_DEVICE_H
#define MODEL_DEVICE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "model_dma.h"
#include "model_regs.h"

namespace ovx::model {

enum class Endian : uint8_t { little, big };

/* One register window as a description gives it. */
struct WindowDesc {
	std::string name;     /* "regs", "bar0" */
	uint64_t len = 0;     /* 0: no window */
	unsigned width = 4;   /* the registers' access width in bytes */
	Endian endian = Endian::little;
};

class Device {
public:
	virtual ~Device();
	Device(const Device &) = delete;
	Device &operator=(const Device &) = delete;

	/* The register file of window w (null before the window's store exists). */
	RegFile &regs(unsigned w = 0) { return *windows_[w].regs; }
	bool has_window(unsigned w) const { return w < windows_.size() && windows_[w].regs != nullptr; }
	/* Window w by the name its description gives, or -1. */
	int window(const std::string &name) const;
	const WindowDesc &window_desc(unsigned w) const { return windows_[w].desc; }
	unsigned windows() const { return unsigned(windows_.size()); }
	/* The model's own view of window w. */
	void *window_store(unsigned w) const { return windows_[w].store; }

	/* Driver accesses to [va, va + window length) go to the model. 0,
	 * -EINVAL (no such window), -EBUSY (already attached), or the seam's
	 * error. Faces call this when the driver maps the window; a test that
	 * holds a plain mapping of its own may too. */
	int attach(unsigned w, void *va, bool strict = false);
	/* Ends the routing (and restores access to a strict view). */
	void detach(unsigned w = 0);
	/* The driver's view of window w, null when not attached. */
	void *driver_view(unsigned w = 0) const { return w < windows_.size() ? windows_[w].driver : nullptr; }
	/* Whether the face's attachment of window w makes the driver's view
	 * inaccessible, so that an access past the register helpers faults. */
	void set_strict(unsigned w, bool on) { windows_[w].want_strict = on; }

	/* Raises interrupt `line` (a PCI function's MSI-X vector, a platform
	 * device's line); true when the face delivered it. */
	virtual bool interrupt(unsigned line = 0) = 0;
	/* The interrupts the face delivered. */
	unsigned interrupts_sent() const { return sent_; }

	Dma &dma() { return dma_; }

protected:
	Device() = default;
	/* Window w on `store` (the model's mapping of the window's file). */
	void add_window(unsigned w, const WindowDesc &desc, void *store);
	/* The face saw the driver map [off, off + len) of window w at va:
	 * attaches the whole window at va - off (again when it moved). */
	void mapped(unsigned w, uint64_t off, void *va);
	void count_sent() { sent_++; }

private:
	struct Window {
		WindowDesc desc;
		void *store = nullptr;
		std::unique_ptr<RegFile> regs;
		void *driver = nullptr;
		bool strict = false;
		bool want_strict = false;
	};
	std::vector<Window> windows_;
	unsigned sent_ = 0;
	Dma dma_;
};

} // namespace ovx::model

#endif /* MODEL_DEVICE_H */
