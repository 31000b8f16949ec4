// The exported functions of the Vz families: one line each, generated from
// the roster in ZyAPI_vz.h.
#include "ZyAPI.h"
#include "vz_operations.h"

// Arguments the roster names "unused" or "ignored" are accepted and not read.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
#define ZY_VZ_DEFINE_OP(name, F, op, params, args) \
  ZYAPI_EXPORT int name params { return zy::fam::vz::VzOps<zy::fam::vz::F>::op args; }
ZY_VZ_ROSTER(ZY_VZ_DEFINE_OP)
#undef ZY_VZ_DEFINE_OP
}
