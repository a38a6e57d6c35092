/* The shared known-answer tests through the zeda2 security-engine device. */
#include "zeda2_sec_fixture.h"

namespace {

class Zeda2SecKat : public zeda2_sec_test::SecBoard {
protected:
	void SetUp() override
	{
		SecBoard::SetUp();
		ASSERT_TRUE(start());
	}
};
OVX_SEC_KAT(Zeda2SecKat)

} // namespace
