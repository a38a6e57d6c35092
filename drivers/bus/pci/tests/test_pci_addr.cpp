/* PCI address parsing, naming and ordering. */
#include <gtest/gtest.h>

#include "ovx_pci.h"

namespace {

// Pins down which address texts are accepted, what they parse to, and how addresses are named and
// ordered. A table drives the general parser, and separate tests hold the short, long and sysfs
// forms to their own rules and return codes.
struct AddrCase {
	const char *text;
	int ok;                 /* ovx_pci_addr_parse succeeds */
	ovx_pci_addr want;
};

TEST(PciAddr, ParseTable)
{
	const AddrCase cases[] = {
		{"0000:01:00.0", 1, {0, 1, 0, 0}},
		{"01:00.0", 1, {0, 1, 0, 0}},
		{"ffff:ff:1f.7", 1, {0xffff, 0xff, 0x1f, 7}},
		{"AB:cD.e", 1, {0, 0xab, 0xcd, 0xe}},
		{"01:00.0x", 0, {}},          /* trailing character */
		{"100:00.0", 0, {}},          /* bus above 255, no domain form either */
		{"10000:00:00.0", 0, {}},     /* domain above 0xffff */
		{"0000:01:00", 0, {}},
		{"01:00.", 0, {}},
		{":00.0", 0, {}},
		{"0x1:00.0", 0, {}},          /* no prefixes */
		{"+1:00.0", 0, {}},
		{" 1:00.0", 0, {}},
		{"0000:01:00.0,arg=1", 0, {}},
		{"", 0, {}},
		{"0000:10000000000000000001:00.0", 0, {}}, /* many digits must not wrap */
		{"0000:000000000000000000001:00.0", 1, {0, 1, 0, 0}}, /* leading zeros are digits */
	};
	for (const AddrCase &c : cases) {
		ovx_pci_addr a{};
		// Both sides become booleans, so the table fixes success or failure but not the error
		// code.
		EXPECT_EQ(ovx_pci_addr_parse(c.text, &a) == 0, c.ok == 1) << c.text;
		// Rejected texts carry an empty want, so the parsed value is compared only on success.
		if (c.ok) {
			EXPECT_EQ(ovx_pci_addr_cmp(&a, &c.want), 0) << c.text;
		}
	}
}

TEST(PciAddr, ShortAndLongFormsReturnCodes)
{
	ovx_pci_addr a{};
	EXPECT_EQ(eal_parse_pci_BDF("01:00.0", &a), 0);
	// Each form parser rejects the other's form; only ovx_pci_addr_parse takes both.
	EXPECT_EQ(eal_parse_pci_BDF("0000:01:00.0", &a), -EINVAL);
	EXPECT_EQ(eal_parse_pci_DomBDF("0000:01:00.0", &a), 0);
	EXPECT_EQ(eal_parse_pci_DomBDF("01:00.0", &a), -EINVAL);
	EXPECT_EQ(ovx_pci_addr_parse(nullptr, &a), -1);
}

TEST(PciAddr, SysfsNames)
{
	ovx_pci_addr a{};
	ASSERT_EQ(pci_parse_sysfs_name("0000:00:1f.3", &a), 0);
	EXPECT_EQ(a.devid, 0x1f);
	EXPECT_EQ(a.function, 3);
	EXPECT_EQ(pci_parse_sysfs_name("0000:00:1f.a", &a), -1); /* function is decimal */
	EXPECT_EQ(pci_parse_sysfs_name("0000:00:1f", &a), -1);
	EXPECT_EQ(pci_parse_sysfs_name("pci0000:00", &a), -1);
	EXPECT_EQ(pci_parse_sysfs_name("0000:00:1f.3:x", &a), -1);
}

TEST(PciAddr, NameAndOrder)
{
	const ovx_pci_addr a{0x12, 0x3, 0x1f, 7}, b{0x12, 0x4, 0, 0}, c{0x13, 0, 0, 0};
	char buf[PCI_PRI_STR_SIZE];
	ovx_pci_device_name(&a, buf, sizeof(buf));
	EXPECT_STREQ(buf, "0012:03:1f.7");
	// Bus 3 sorts before bus 4 although a has the higher devid and function; below, domain 0x13
	// outranks b's higher bus.
	EXPECT_EQ(ovx_pci_addr_cmp(&a, &b), -1);
	EXPECT_EQ(ovx_pci_addr_cmp(&c, &b), 1);
	EXPECT_EQ(ovx_eal_compare_pci_addr(&a, &a), 0);
}

TEST(PciAddrDeathTest, SmallNameBufferIsFatal)
{
	const ovx_pci_addr a{0, 1, 0, 0};
	char buf[PCI_PRI_STR_SIZE];
	// One byte less than the required size must abort the process, not cut the name.
	EXPECT_DEATH(ovx_pci_device_name(&a, buf, PCI_PRI_STR_SIZE - 1), "size >= PCI_PRI_STR_SIZE");
}

} // namespace
