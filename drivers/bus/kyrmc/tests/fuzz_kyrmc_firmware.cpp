/* Raw 64-byte commands into the firmware model's decoder: it never breaks,
 * never leaves a command pending, and answers an unknown id with status 11. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "zeda2_model.h"

namespace {

ovx::zeda2_model::Topology topology()
{
	ovx::zeda2_model::Topology t;
	t.objects = {"dpni.1", "dpio.2", "dpbp.3", "dpcon.4", "dpci.5", "dpdmai.6", "dpseci.7", "dpdmux.8"};
	return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static ovx::zeda2_model::Firmware fw(topology());
	if (size >= 256) {
		ovx::zeda2_model::KeyProfile k;
		if (ovx::zeda2_model::parse_key_image(data, &k) && k.count > 10)
			abort();
	}
	for (size_t at = 0; at + 64 <= size; at += 64) {
		uint64_t cmd[8];
		memcpy(cmd, data + at, 64);
		const uint16_t id = uint16_t(cmd[0] >> 48);
		const uint8_t st = fw.execute(cmd);
		if (st == 1 || uint8_t(cmd[0] >> 16) != st)
			abort();
		/* Ids no object type or table row uses. */
		if ((id >> 4) == 0xFFF && st != 11)
			abort();
	}
	return 0;
}
