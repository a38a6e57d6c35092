/*
 * The 1 GbE hardware layer's checks (the ones the device models answer in
 * drivers/net/e1000/tests) against QEMU's 82540EM (e1000), 82574L (e1000e)
 * and, from QEMU 10 on, 82576 (igb) bound to uio_pci_generic: reset, NVM
 * read and checksum, the station address, PHY identification, an MDIO read
 * at an empty address, copper link, and for the 82576 the family's own
 * reset, init and resource bits. Usage: guest_e1000_hw --ids 8086:100e
 */
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "e1000_hw_checks.h"
#include "guest_kit.h"
#include "ovx_eal.h"

int main(int argc, char **argv)
{
	const guest::Options o = guest::start(argc, argv);
	unsigned vendor = 0x8086, device = 0;
	for (size_t i = 0; i + 1 < o.rest.size(); i++)
		if (o.rest[i] == "--ids")
			sscanf(o.rest[i + 1].c_str(), "%x:%x", &vendor, &device);
	if (!guest::check(device != 0, "device ids given (%04x:%04x)", vendor, device))
		return guest::finish();
	guest::register_driver("guest_e1000_hw", uint16_t(vendor), uint16_t(device), OVX_PCI_DRV_NEED_MAPPING);
	if (!guest::check(guest::eal_init(o) >= 0, "runtime started with the PCI bus"))
		return guest::finish();
	ovx_pci_device *dev = guest::probed();
	if (!guest::check(dev != nullptr && dev->mem_resource[0].addr != nullptr, "%04x:%04x probed, BAR 0 mapped",
			  vendor, device))
		return guest::finish();
	e1000_hw hw = e1000_checks::record(dev->mem_resource[0].addr, dev->id.vendor_id, dev->id.device_id);
	const s32 set_up = e1000_checks::setup(&hw);
	guest::check(set_up == E1000_SUCCESS, "family set-up: %d", set_up);
	e1000_checks::run(&hw, [](bool ok, const std::string &what) { return guest::check(ok, "%s", what.c_str()); });
	return guest::finish();
}
