// The exported functions of the traffic-module families: one line each,
// generated from the roster in ZyAPI_families.h.
#include "ZyAPI.h"
#include "operations.h"

// Arguments the roster names "unused" are accepted and ignored.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
#define ZY_DEFINE_FAMILY_OP(F, suffix, op, params, args) \
  ZYAPI_EXPORT int Zy_##F##_##suffix params { return zy::fam::Ops<zy::fam::F>::op args; }
ZY_FAMILY_ROSTER(ZY_DEFINE_FAMILY_OP)
#undef ZY_DEFINE_FAMILY_OP
}
