#include "ccsr.h"

#include <errno.h>
#include <fcntl.h>

#include "ovx_byteorder.h"
#include "ovx_devfile.h"
#include "qbman_priv.h"

namespace ovx::zeda_qbman {

int open_ccsr(const of_node *dt, const ccsr_messages &m, uint64_t *pa, uint64_t *size, uint32_t *cell0)
{
	const uint32_t *addr = of_get_address(dt, 0, size, nullptr);
	if (addr == nullptr) {
		QBMAN_ERR("%s", m.no_address);
		return -EINVAL;
	}
	*cell0 = ovx_be_to_cpu_32(addr[0]);
	*pa = of_translate_address(dt, addr);
	if (*pa == 0) {
		QBMAN_ERR("%s", m.no_translation);
		return -EINVAL;
	}
	const int fd = ovx_devfile_open("/dev/mem", O_RDWR | O_CLOEXEC);
	if (fd < 0)
		QBMAN_ERR("%s", m.no_devmem);
	return fd;
}

} // namespace ovx::zeda_qbman
