// The exported functions of the Yk module families: one line each,
// generated from the roster in ZyAPI_yk.h.
#include "yk_families.h"

// Arguments the roster names "unused" are accepted and ignored.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
#define ZY_DEFINE_YK_OP(F, suffix, op, params, args) \
  ZYAPI_EXPORT int Zy_##F##_##suffix params { return zy::fam::YkOps<zy::fam::F>::op args; }
ZY_YK_ROSTER(ZY_DEFINE_YK_OP)
#undef ZY_DEFINE_YK_OP
}
