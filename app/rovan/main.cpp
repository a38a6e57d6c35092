/* rovan: a layer-3 forwarder. Everything but the entry point lives in
 * functions the tests and the throughput harness call too. */
#include "rovan.h"

int main(int argc, char **argv)
{
	return rovan_main(argc, argv);
}
