/* PCI address parsing of outside text: the command line and sysfs entry names. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ovx_pci.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string text(reinterpret_cast<const char *>(data), size);
	ovx_pci_addr a{}, back{};
	char name[PCI_PRI_STR_SIZE + 1];
	if (ovx_pci_addr_parse(text.c_str(), &a) == 0) {
		/* Whatever parses names itself in the long form, which parses back the same. */
		ovx_pci_device_name(&a, name, sizeof(name));
		if (eal_parse_pci_DomBDF(name, &back) != 0 || ovx_pci_addr_cmp(&a, &back) != 0)
			abort();
	}
	if (pci_parse_sysfs_name(text.c_str(), &a) == 0) {
		ovx_pci_device_name(&a, name, sizeof(name));
		if (strlen(name) >= sizeof(name))
			abort();
	}
	return 0;
}
