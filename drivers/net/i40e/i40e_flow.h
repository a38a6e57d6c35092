/*
 * The 40 GbE PF's generic flow rules (i40e_flow.cpp): the operations table
 * filter control hands out (filter type 10, operation 5). The record of a
 * created flow (i40e_flow) and the PF's list of them are in i40e_fdir.h.
 * Internal to the driver.
 */
#ifndef I40E_FLOW_H
#define I40E_FLOW_H

#include "ovx_flow_driver.h"

namespace ovx::i40e {

extern const ovx_flow_ops i40e_flow_ops;

} // namespace ovx::i40e

#endif /* I40E_FLOW_H */
