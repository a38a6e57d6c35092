/*
 * What the guest test programs share: the guard that lets them touch PCI
 * devices only inside a guest that tests/guest/guest.py booted, checks that
 * print what they checked, the runtime's start as primary or secondary, a
 * copy of the runtime's log, one-frame transmission on an e1000-family
 * device through a legacy descriptor ring, the sysfs and interface steps
 * the guest has no tools for, and the 82576's VFs behind the kernel's PF.
 *
 *   int main(int argc, char **argv) {
 *       guest::Options o = guest::start(argc, argv);   // exits 77 on the host
 *       ...
 *       guest::check(status & e1000_regs::STATUS_LU, "STATUS 0x%08x has link-up", status);
 *       return guest::finish();
 *   }
 *
 * Every check prints "ok: <what>" or "FAIL: <what>"; the program's exit
 * status is the harness's verdict. A frame sent is printed as
 * "frame-sent: <hex>", which the harness looks for on the host's side.
 */
#ifndef GUEST_KIT_H
#define GUEST_KIT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "ovx_bus_pci.h"

namespace guest {

struct Options {
	std::string self;        /* this program's path */
	std::string token;       /* the harness's, carried in every frame */
	bool secondary = false;  /* started by run_secondary() */
	std::vector<std::string> rest;
};

/* Parses the command line; exits with 77 unless this runs as a guest's
 * test program, and refuses every PCI scan there otherwise. */
Options start(int argc, char **argv);

/* Prints "ok: ..." or "FAIL: ..." and counts failures; returns ok. */
bool check(bool ok, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* Prints "info: ...". */
void info(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* 0 when every check passed, else 1 (with a summary line). */
int finish();

/* Starts the runtime with PCI enabled on the guest's hugepages, as the
 * primary or (o.secondary) as its secondary; the runtime's log is copied
 * for log_has(). 0 or the runtime's negative result. */
int eal_init(const Options &o);
/* True when the runtime logged a line containing `text`. */
bool log_has(const char *text);

/* Starts this program again as the secondary with `args`, waits at most
 * timeout_s seconds; its exit status, or -1 (killed, timed out). Its
 * output goes to the console. */
int run_secondary(const Options &o, const std::vector<std::string> &args, int timeout_s = 60);

/* Registers the test's PCI driver (before eal_init): its probe takes the
 * first device with these ids. */
void register_driver(const char *name, uint16_t vendor, uint16_t device, uint32_t drv_flags);
/* The device it probed, or null. */
ovx_pci_device *probed();
/* Register `off` of the device's BAR 0 (mapped by this process). */
volatile uint32_t *bar0_reg(const ovx_pci_device *dev, uint32_t off);

/* The listed device with these ids, or null. */
ovx_pci_device *find_device(uint16_t vendor, uint16_t device);
/* The device's sysfs directory. */
std::string sysfs_dir(const ovx_pci_device *dev);
/* Reads `len` bytes of the device's configuration space through sysfs,
 * bypassing the runtime; false on failure. */
bool sysfs_config(const ovx_pci_device *dev, void *buf, size_t len, off_t offset);

/* The line of /proc/self/maps whose mapping holds addr, or "" when none does. */
std::string map_line(const void *addr);
/* Its protection text ("rw-s", "---p"), or "". */
std::string map_protection(const void *addr);

/* A broadcast frame of the local experimental ethertype carrying `what`
 * and the token, at least 60 bytes: the UIO and the VFIO tests send the
 * same frames. */
std::vector<uint8_t> make_frame(const Options &o, const char *what);

/*
 * Transmit queue 0 of an e1000-family device at `bar0`, with its ring and
 * buffers in the memory zone "guest_tx" (made by the first user, found by
 * a secondary). Sends one frame, waits for the device to write the
 * descriptor back, prints "frame-sent: <hex>". False on failure.
 */
bool e1000_send(volatile uint8_t *bar0, const std::vector<uint8_t> &frame);

/* Prints "frame-sent: <hex>", which the harness looks for on the host. */
void print_frame_sent(const std::vector<uint8_t> &frame);

/* ---- sysfs and the kernel's interfaces ---- */

/* "xx:xx:xx:xx:xx:xx". */
std::string mac_text(const uint8_t *m);
/* A sysfs file's text without its trailing newline ("" when unreadable). */
std::string read_text(const std::string &path);
/* Writes `text` to a sysfs file; false (and says why) when it is refused. */
bool write_text(const std::string &path, const std::string &text);
/* The last path element of a symbolic link's target ("" when none). */
std::string link_name(const std::string &path);
/* The lowest PCI address of a function with these ids ("" when none). */
std::string find_function(uint16_t vendor, uint16_t device);
/* The network interface the kernel made for a PCI function. */
std::string interface_of(const std::string &bdf);
/* Sets an interface up or down (a guest has no ip tool that does it). */
bool set_interface_up(const std::string &ifname, bool up);
/* Binds a PCI function to a kernel driver through driver_override. */
bool bind_function(const std::string &bdf, const std::string &driver);

/*
 * QEMU's 82576 with two VFs: the kernel's igb drives the PF, whose
 * interface comes up; VF 0 gets `vf0_mac` from the PF side (the netlink
 * request `ip link set <pf> vf 0 mac` sends) and is bound to `driver`
 * (uio_pci_generic or vfio-pci); VF 1 stays unbound. Each step is a
 * check; false when one the rest depends on failed.
 */
struct IgbVfs {
	std::string pf, vf0, vf1;  /* PCI addresses */
};
bool igb_vfs(const std::string &driver, const uint8_t vf0_mac[6], IgbVfs *out);

} // namespace guest

#endif /* GUEST_KIT_H */
