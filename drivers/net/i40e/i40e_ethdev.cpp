/*
 * The PF driver's log types, registered before main.
 */
#include "i40e_ethdev.h"
#include "ovx_common.h"

int ovx::i40e::i40e_logtype_init = -1;
int ovx::i40e::i40e_logtype_driver = -1;

OVX_INIT(i40e_init_log)
{
	using namespace ovx::i40e;
	i40e_logtype_init = ovx_log_register("pmd.i40e.init");
	if (i40e_logtype_init >= 0)
		ovx_log_set_level(uint32_t(i40e_logtype_init), OVX_LOG_NOTICE);
	i40e_logtype_driver = ovx_log_register("pmd.i40e.driver");
	if (i40e_logtype_driver >= 0)
		ovx_log_set_level(uint32_t(i40e_logtype_driver), OVX_LOG_NOTICE);
}
