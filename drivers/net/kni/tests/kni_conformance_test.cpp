/*
 * The kernel NIC interface port over the kernel-module stand-in, in the
 * mode where the stand-in's kernel side keeps the frames in memory.
 */
#include <string>

#include "kni_model.h"
#include "ovx_bus_vdev.h"
#include "test_port_conformance.h"

namespace {

std::string install_kni(const ovx_test::port_conformance &)
{
	static kni_model *model = kni_model_create(KNI_MODEL_MEMORY);
	if (model == nullptr)
		return "no kernel-module stand-in";
	int r = kni_model_install(model);
	if (r != 0)
		return "the kernel-module stand-in did not install: " + std::to_string(r);
	/* The library reserves its interface zones at the first start and keeps
	 * them for the process: a first port started and removed here. */
	ovx_test::port_options o;
	o.leak_check = false;
	ovx_test::test_port first("net_kni_warm", "no_request_thread=1", ovx_mempool_lookup("conf_pool"), o);
	return first.ok() ? "" : "the first kernel NIC interface port failed: " + first.error();
}

const ovx_test::port_setting kni_setting = {
	.huge = true,
	.ready = install_kni,
	.no_secondary = "the library's interface slots are each process's own over zones shared by name: "
			"a secondary's first slot is the primary's, which is in use",
};

} // namespace

OVX_PORT_CONFORMANCE(Kni, {"net_kni_conf", "no_request_thread=1", nullptr, nullptr, &kni_setting});
