/* The null port against the conformance list of every Ethernet port. */
#include "test_port_conformance.h"

OVX_PORT_CONFORMANCE(Null, {"net_null_conf", "size=64"});
