/* The shared known-answer tests through the job-ring device. */
#include "jr_fixture.h"

namespace {

class JrKat : public JrCrypto {};
OVX_SEC_KAT(JrKat)

} // namespace
