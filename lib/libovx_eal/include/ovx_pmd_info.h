/*
 * Driver information records.
 *
 * Every driver carries one constant text, <name>_pmd_info, that describes it
 * to a tool scanning the executable file (nothing in the program reads it):
 *
 *   PMD_INFO_STRING= {"name" : "<name>"[, "params" : "<params>"]
 *                     [, "kmod" : "<kmod>"], "pci_ids" : <ids>}
 *
 * on one line, where <ids> is "[]" without PCI ids, else
 * "[[vendor, device, subsystem vendor, subsystem device],[...] ]" in table
 * order, decimal, 65535 for "any". Texts go in as they are: none of them
 * holds a double quote or a backslash.
 *
 * Use one of these at file scope of the driver, beside its registration:
 *
 *   OVX_PMD_INFO(net_x);                              name only
 *   OVX_PMD_INFO_PARAMS(net_x, "size=<int> copy=<int>");
 *   OVX_PMD_INFO_PCI(net_y, "* igb_uio | vfio-pci", pci_id_y_map);
 *   OVX_PMD_INFO_PCI_IDS(event_y_pci, pci_id_y_map);  PCI ids, no kernel module
 *   OVX_PMD_INFO_PCI_PARAMS(net_y, "a=<int>", "* igb_uio | vfio-pci", pci_id_y_map);
 *
 * The PCI forms need the id table as a constexpr array of records with the
 * fields vendor_id, device_id, subsystem_vendor_id and subsystem_device_id,
 * ended by an entry whose vendor_id is 0. Beside the record each form keeps
 * its sources as __<name>_param_string_export, __<name>_kmod_dep_export and
 * __<name>_pci_tbl_export (the id table's symbol name).
 *
 * The records are global, marked used, and the framework is linked whole
 * (see the build), so they survive into every program.
 */
#ifndef OVX_PMD_INFO_H
#define OVX_PMD_INFO_H

#include <stddef.h>

#include "ovx_common.h"

#define OVX_PMD_INFO_PREFIX "PMD_INFO_STRING= "

#define OVX_PMD_INFO_HEAD_(nm) OVX_PMD_INFO_PREFIX "{\"name\" : \"" OVX_STR(nm) "\""

#define OVX_PMD_INFO(nm)                                                       \
	extern "C" __attribute__((used)) const char nm##_pmd_info[] =          \
		OVX_PMD_INFO_HEAD_(nm) ", \"pci_ids\" : []}"

#define OVX_PMD_INFO_PARAMS(nm, params)                                        \
	__attribute__((used)) static const char __##nm##_param_string_export[] = params; \
	extern "C" __attribute__((used)) const char nm##_pmd_info[] =          \
		OVX_PMD_INFO_HEAD_(nm) ", \"params\" : \"" params "\", \"pci_ids\" : []}"

#ifdef __cplusplus

namespace ovx_pmd_info {

/* The record of a PCI driver, built at compile time from its id table. */
template <size_t N>
struct record {
	char text[N];
};

/* Counts (out == nullptr) or writes the text. */
struct writer {
	char *out = nullptr;
	size_t n = 0;

	constexpr void put(char c)
	{
		if (out != nullptr)
			out[n] = c;
		n++;
	}
	constexpr void put(const char *s)
	{
		while (*s != '\0')
			put(*s++);
	}
	constexpr void num(unsigned v)
	{
		char digits[10] = {};
		int i = 0;
		do {
			digits[i++] = char('0' + v % 10);
			v /= 10;
		} while (v != 0);
		while (i > 0)
			put(digits[--i]);
	}
};

template <typename Id, size_t M>
constexpr void write(writer &w, const char *name, const char *params, const char *kmod,
		     const Id (&ids)[M])
{
	w.put(OVX_PMD_INFO_PREFIX);
	w.put("{\"name\" : \"");
	w.put(name);
	w.put('"');
	if (params != nullptr) {
		w.put(", \"params\" : \"");
		w.put(params);
		w.put('"');
	}
	if (kmod != nullptr) {
		w.put(", \"kmod\" : \"");
		w.put(kmod);
		w.put('"');
	}
	w.put(", \"pci_ids\" : [");
	size_t written = 0;
	for (size_t i = 0; i < M && ids[i].vendor_id != 0; i++, written++) {
		if (written != 0)
			w.put(',');
		w.put('[');
		w.num(ids[i].vendor_id);
		w.put(", ");
		w.num(ids[i].device_id);
		w.put(", ");
		w.num(ids[i].subsystem_vendor_id);
		w.put(", ");
		w.num(ids[i].subsystem_device_id);
		w.put(']');
	}
	if (written != 0)
		w.put(' ');
	w.put("]}");
}

/* Bytes of the text, its terminating zero included. */
template <typename Id, size_t M>
consteval size_t length(const char *name, const char *params, const char *kmod, const Id (&ids)[M])
{
	writer w;
	write(w, name, params, kmod, ids);
	return w.n + 1;
}

template <size_t N, typename Id, size_t M>
consteval record<N> build(const char *name, const char *params, const char *kmod, const Id (&ids)[M])
{
	record<N> r{};
	writer w{r.text, 0};
	write(w, name, params, kmod, ids);
	r.text[w.n] = '\0';
	return r;
}

} // namespace ovx_pmd_info

#define OVX_PMD_INFO_PCI_RECORD_(nm, params, kmod, table)                                      \
	__attribute__((used)) static const char __##nm##_pci_tbl_export[] = OVX_STR(table);   \
	extern "C" __attribute__((used)) constexpr ::ovx_pmd_info::record<                     \
		::ovx_pmd_info::length(OVX_STR(nm), params, kmod, table)>                      \
		nm##_pmd_info = ::ovx_pmd_info::build<::ovx_pmd_info::length(OVX_STR(nm), params, \
									    kmod, table)>( \
			OVX_STR(nm), params, kmod, table)

#define OVX_PMD_INFO_PCI(nm, kmod, table)                                      \
	__attribute__((used)) static const char __##nm##_kmod_dep_export[] = kmod; \
	OVX_PMD_INFO_PCI_RECORD_(nm, nullptr, kmod, table)

/* A PCI driver that names no kernel module. */
#define OVX_PMD_INFO_PCI_IDS(nm, table) OVX_PMD_INFO_PCI_RECORD_(nm, nullptr, nullptr, table)

#define OVX_PMD_INFO_PCI_PARAMS(nm, params, kmod, table)                       \
	__attribute__((used)) static const char __##nm##_param_string_export[] = params; \
	__attribute__((used)) static const char __##nm##_kmod_dep_export[] = kmod; \
	OVX_PMD_INFO_PCI_RECORD_(nm, params, kmod, table)

#endif /* __cplusplus */

#endif /* OVX_PMD_INFO_H */
