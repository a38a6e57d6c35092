/* PCI address parsing, naming and ordering. */
#include <errno.h>

#include "ovx_pci.h"

#include <stdio.h>

#include <string_view>

#include "ovx_debug.h"

namespace {

/*
 * Reads one number of the given base at the front of `s` into `out`: at least
 * one digit, no sign, no prefix, no blanks, never above `max`.
 */
bool take_number(std::string_view &s, unsigned base, uint64_t max, uint64_t &out)
{
	// The limit is tested after each digit, so v is at most max before it grows. Even with max
	// 0xffffffff the next step stays far below 64 bits and cannot wrap. With max 0xff, "100" goes
	// 1, 0x10, 0x100 and fails at the third digit, while leading zeros cost nothing: "000ff"
	// passes.
	uint64_t v = 0;
	size_t i = 0;
	for (; i < s.size(); i++) {
		const char c = s[i];
		unsigned d;
		if (c >= '0' && c <= '9')
			d = unsigned(c - '0');
		else if (base == 16 && c >= 'a' && c <= 'f')
			d = unsigned(c - 'a' + 10);
		else if (base == 16 && c >= 'A' && c <= 'F')
			d = unsigned(c - 'A' + 10);
		else
			break;
		v = v * base + d;
		if (v > max)
			return false;
	}
	// Reached with no digit on empty text or on a separator. On failure neither s nor out has
	// changed.
	if (i == 0)
		return false;
	s.remove_prefix(i);
	out = v;
	return true;
}

bool take_char(std::string_view &s, char c)
{
	if (s.empty() || s.front() != c)
		return false;
	s.remove_prefix(1);
	return true;
}

/* "BB:DD.F" with the whole text consumed. */
bool parse_bdf(std::string_view s, uint64_t &bus, uint64_t &dev, uint64_t &fn)
{
	// The parts are taken from a local copy of the view, left to right. The final empty() rejects
	// trailing text. A late failure may already have set bus or dev, so callers copy the results
	// only on success.
	return take_number(s, 16, 0xff, bus) && take_char(s, ':') &&
	       take_number(s, 16, 0xff, dev) && take_char(s, '.') &&
	       take_number(s, 16, 0xff, fn) && s.empty();
}

uint64_t addr_key(const ovx_pci_addr &a)
{
	// Each field is widened before its shift, since a 32-bit domain moved up by 24 needs 56 bits.
	// 0000:ff:1f.7 gives 0xff1f07 and 0001:00:00.0 gives 0x1000000, so the domain outranks the
	// bus.
	return uint64_t(a.domain) << 24 | uint64_t(a.bus) << 16 | uint64_t(a.devid) << 8 |
	       a.function;
}

} // namespace

extern "C" {

int eal_parse_pci_BDF(const char *input, struct ovx_pci_addr *dev_addr)
{
	uint64_t bus, dev, fn;
	// The null test must come first, because passing input on builds a string_view, which reads
	// the text.
	if (input == nullptr || dev_addr == nullptr || !parse_bdf(input, bus, dev, fn))
		return -EINVAL;
	dev_addr->domain = 0;
	dev_addr->bus = uint8_t(bus);
	dev_addr->devid = uint8_t(dev);
	dev_addr->function = uint8_t(fn);
	return 0;
}

int eal_parse_pci_DomBDF(const char *input, struct ovx_pci_addr *dev_addr)
{
	if (input == nullptr || dev_addr == nullptr)
		return -EINVAL;
	std::string_view s(input);
	uint64_t dom, bus, dev, fn;
	if (!take_number(s, 16, 0xffff, dom) || !take_char(s, ':') || !parse_bdf(s, bus, dev, fn))
		return -EINVAL;
	dev_addr->domain = uint32_t(dom);
	dev_addr->bus = uint8_t(bus);
	dev_addr->devid = uint8_t(dev);
	dev_addr->function = uint8_t(fn);
	return 0;
}

int ovx_pci_addr_parse(const char *str, struct ovx_pci_addr *addr)
{
	// A long form cannot pass as a short one: in "0000:3b:00.1" the second number is followed by
	// ':' where the short form wants '.'. The failed try leaves addr untouched.
	if (eal_parse_pci_BDF(str, addr) == 0 || eal_parse_pci_DomBDF(str, addr) == 0)
		return 0;
	return -1;
}

void ovx_pci_device_name(const struct ovx_pci_addr *addr, char *output, size_t size)
{
	if (size < PCI_PRI_STR_SIZE)
		__ovx_panic(__func__, "line %d\tassert \"%s\" failed\n", __LINE__,
			    "size >= PCI_PRI_STR_SIZE");
	snprintf(output, size, "%.4x:%.2x:%.2x.%x", addr->domain, addr->bus, addr->devid,
		 addr->function);
}

int ovx_pci_addr_cmp(const struct ovx_pci_addr *addr, const struct ovx_pci_addr *addr2)
{
	if (addr == nullptr || addr2 == nullptr)
		return -1;
	const uint64_t a = addr_key(*addr), b = addr_key(*addr2);
	// Compared rather than subtracted, because a 64-bit difference need not fit the int result.
	return a > b ? 1 : a < b ? -1 : 0;
}

int ovx_eal_compare_pci_addr(const struct ovx_pci_addr *addr, const struct ovx_pci_addr *addr2)
{
	return ovx_pci_addr_cmp(addr, addr2);
}

int pci_parse_sysfs_name(const char *name, struct ovx_pci_addr *addr)
{
	if (name == nullptr || addr == nullptr)
		return -1;
	std::string_view s(name);
	uint64_t dom, bus, dev, fn;
	// Unlike the long form above, the domain may use all 32 bits and the function is decimal:
	// ".10" is function 10 here but 16 there, and ".a" is refused.
	if (!take_number(s, 16, 0xffffffff, dom) || !take_char(s, ':') ||
	    !take_number(s, 16, 0xff, bus) || !take_char(s, ':') ||
	    !take_number(s, 16, 0xff, dev) || !take_char(s, '.') ||
	    !take_number(s, 10, 0xff, fn) || !s.empty())
		return -1;
	addr->domain = uint32_t(dom);
	addr->bus = uint8_t(bus);
	addr->devid = uint8_t(dev);
	addr->function = uint8_t(fn);
	return 0;
}

} /* extern "C" */
