/* The null crypto device through the class's list. */
#include "test_crypto_conformance.h"

OVX_CRYPTO_CONFORMANCE(Null, {"crypto_null_conf", "max_nb_queue_pairs=2"});
