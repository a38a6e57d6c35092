/* Per-thread error number and the texts of error numbers. */
#include <stdio.h>
#include <string.h>

#include "ovx_errno.h"

OVX_DEFINE_PER_LCORE(int32_t, _ovx_errno);

namespace {
constexpr size_t RETVAL_SZ = 256;
OVX_DEFINE_PER_LCORE(char, retval[RETVAL_SZ]);
} // namespace

extern "C" const char *ovx_strerror(int errnum)
{
	char *buf = OVX_PER_LCORE(retval);
	switch (errnum) {
	case E_OVX_SECONDARY:
		return "Invalid call in secondary process";
	case E_OVX_NO_CONFIG:
		return "Missing ovx_config structure";
	default:
		break;
	}
	if (errnum >= OVX_MAX_ERRNO) {
		snprintf(buf, RETVAL_SZ, "Unknown error%s %d", "", errnum);
		return buf;
	}
	/* The GNU form may hand back a static text instead of filling buf. */
	const char *text = strerror_r(errnum, buf, RETVAL_SZ);
	if (text == nullptr || *text == '\0')
		snprintf(buf, RETVAL_SZ, "Unknown error%s %d", "", errnum);
	else if (text != buf)
		snprintf(buf, RETVAL_SZ, "%s", text);
	return buf;
}
