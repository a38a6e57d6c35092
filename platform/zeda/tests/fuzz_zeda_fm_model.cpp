/*
 * The board's kernel frame-manager devices answering any request record:
 * environments, schemes, port set-ups (whose KeyGen record, read through
 * its pointer, comes from the input too), enables and deletes, in any
 * order. Whatever was accepted, the store never holds a scheme without
 * its environment, nor a port set-up naming a scheme or an environment
 * that is gone.
 *
 * Input: records of one selector byte and the request's record bytes
 * (short records padded with zeros). Selector bits 0-3 pick the request;
 * bit 4 gives a record's id fields (environment, scheme) an id the store
 * holds, so most records reach past the lookups.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "zeda_fm_model.h"
#include "zeda_fm_model_regs.h"

namespace fm = ovx::zeda_model::fm;
using ovx::zeda_model::FmDevices;
using ovx::zeda_model::FmStore;

namespace {

const unsigned long REQUESTS[] = {fm::IOC_PCD_ENABLE,    fm::IOC_PCD_DISABLE,   fm::IOC_NETENV_SET,
				   fm::IOC_NETENV_DELETE, fm::IOC_SCHEME_SET,    fm::IOC_SCHEME_DELETE,
				   fm::IOC_PORT_DISABLE,  fm::IOC_PORT_ENABLE,   fm::IOC_PORT_SET_PCD,
				   fm::IOC_PORT_DELETE_PCD, fm::IOC_GET_API_VERSION};

FmDevices &devices()
{
	static FmDevices *d = [] {
		char tmpl[] = "/tmp/fuzz-fm-XXXXXX";
		const char *root = mkdtemp(tmpl);
		if (root == nullptr)
			abort();
		return new FmDevices(root);
	}();
	return *d;
}

void check(const FmStore &st)
{
	for (const auto &[id, s] : st.schemes)
		if (st.netenvs.count(s.netenv) == 0)
			abort(); /* a scheme outlived its environment */
	for (const auto &[name, p] : st.ports) {
		if (!p.pcd)
			continue;
		if (st.netenvs.count(p.netenv) == 0)
			abort();
		for (uint64_t s : p.schemes)
			if (st.schemes.count(s) == 0)
				abort(); /* a port set-up names a deleted scheme */
	}
}

uint64_t some_id(const FmStore &st, uint8_t pick, bool scheme)
{
	std::vector<uint64_t> ids;
	if (scheme)
		for (const auto &[id, s] : st.schemes)
			ids.push_back(id);
	else
		for (const auto &[id, e] : st.netenvs)
			ids.push_back(id);
	return ids.empty() ? pick : ids[pick % ids.size()];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FmDevices &d = devices();
	const int fds[3] = {d.open("/dev/fm0"), d.open("/dev/fm0-pcd"), d.open("/dev/fm0-port-rx1")};
	alignas(8) uint8_t kg[280];
	alignas(8) uint8_t prs[276] = {};
	std::vector<uint8_t> rec;
	size_t at = 0;
	while (at < size) {
		const uint8_t sel = data[at++];
		const unsigned long req = REQUESTS[(sel & 0xF) % (sizeof(REQUESTS) / sizeof(REQUESTS[0]))];
		const size_t len = (req >> 16) & 0x3FFF;
		rec.assign(len < 8 ? 8 : len, 0);
		const size_t take = size - at < len ? size - at : len;
		memcpy(rec.data(), data + at, take);
		at += take;
		const FmStore st = d.store();
		const bool known = sel & 0x10;
		if (req == fm::IOC_NETENV_DELETE || req == fm::IOC_SCHEME_DELETE) {
			const uint64_t id = known ? some_id(st, rec[0], req == fm::IOC_SCHEME_DELETE) : 0;
			if (known)
				memcpy(rec.data(), &id, 8);
		} else if (req == fm::IOC_SCHEME_SET && known) {
			const uint64_t env = some_id(st, rec[24], false);
			memcpy(&rec[fm::SCH_NETENV], &env, 8);
		} else if (req == fm::IOC_PORT_SET_PCD) {
			memset(kg, 0, sizeof(kg));
			kg[0] = uint8_t(rec[1] % 4);
			for (unsigned i = 0; i < kg[0]; i++) {
				const uint64_t s = known ? some_id(st, rec[2 + i], true) : rec[2 + i];
				memcpy(&kg[8 + 8 * i], &s, 8);
			}
			const uint64_t env = known ? some_id(st, rec[8], false) : rec[8];
			memcpy(&rec[fm::PCD_NETENV], &env, 8);
			const uint64_t kgp = uint64_t(uintptr_t(kg)), prsp = uint64_t(uintptr_t(prs));
			memcpy(&rec[fm::PCD_KG], &kgp, 8);
			memcpy(&rec[fm::PCD_PRS], &prsp, 8);
		}
		const int fd = req == fm::IOC_GET_API_VERSION ? fds[0] : (req & 0xFF) >= 0x47 ? fds[2] : fds[1];
		d.ioctl(fd, req, len != 0 ? rec.data() : nullptr);
		check(d.store());
	}
	for (int fd : fds)
		d.close(fd);
	return 0;
}
