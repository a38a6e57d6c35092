/*
 * A bus of no devices that votes for virtual IO addresses, for the 40 GbE
 * fuzz targets: the admin rings' zones are where the model's DMA finds
 * them. Register it before the runtime starts.
 */
#ifndef I40E_FUZZ_BUS_H
#define I40E_FUZZ_BUS_H

#include "ovx_bus.h"

namespace i40e_fuzz {

inline int no_scan() { return 0; }
inline int no_probe() { return 0; }
inline ovx_device *no_find(const ovx_device *, ovx_dev_cmp_t, const void *) { return nullptr; }
inline ovx_iova_mode va() { return OVX_IOVA_VA; }

inline void register_va_bus(const char *name)
{
	static ovx_bus bus;
	bus.name = name;
	bus.scan = no_scan;
	bus.probe = no_probe;
	bus.find_device = no_find;
	bus.get_iommu_class = va;
	ovx_bus_register(&bus);
}

} // namespace i40e_fuzz

#endif /* I40E_FUZZ_BUS_H */
