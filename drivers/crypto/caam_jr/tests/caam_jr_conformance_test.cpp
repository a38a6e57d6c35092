/*
 * The job-ring device through the class's list, on one job ring of the
 * engine model. Its operations need sessions (an AES-CBC one here), and a
 * secondary's probe is refused: the ring is the primary's.
 */
#include <errno.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "fake_uio.h"
#include "ovx_platform.h"
#include "sec_job_ring.h"
#include "test_crypto_conformance.h"
#include "test_made_up_iova.h"

namespace {

/* The engine model reads the rings through the segments' made-up IO addresses. */
const int made_up = ovx_test::use_made_up_iova();

struct World {
	std::string root;
	ovx::model::Dma dma;
	ovx::sec_model::Engine engine{dma};
	ovx::sec_model::JobRing ring{dma, engine};
	ovx::platform::FakeUio uio;

	World()
	{
		char tmpl[] = "/tmp/kova-jrconf-XXXXXX";
		if (mkdtemp(tmpl) != nullptr)
			root = tmpl;
	}
	~World()
	{
		std::error_code ec;
		std::filesystem::remove_all(root, ec);
	}
};

std::string ready()
{
	if (made_up != 0)
		return "made-up IO addresses refused";
	if (ovx_test::is_secondary())
		return "";
	static World *w = new World;
	if (w->root.empty() || ovx_platform_set_root(w->root.c_str()) != 0)
		return "no path root";
	if (!w->uio.add_platform(0, "kyr-jr0", "0x1000",
				 {[](uint64_t off, size_t len) { return w->ring.map(off, len); },
				  [](void *va, size_t len) { return w->ring.unmap(va, len); }}))
		return "no UIO job ring";
	return "";
}

} // namespace

OVX_CRYPTO_CONFORMANCE(CaamJr, {"crypto_caam_jr_conf", "", ready, ovx_test::conformance_aes_cbc, -EOPNOTSUPP});
