/* The shared known-answer tests through the zeda security-engine device. */
#include "zeda_sec_fixture.h"

namespace {

class ZedaSecKat : public zeda_sec_test::SecBoard {
protected:
	void SetUp() override { ASSERT_TRUE(up()); }
};
OVX_SEC_KAT(ZedaSecKat)

} // namespace
