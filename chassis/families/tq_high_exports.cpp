// The exported functions of the 1G and 10G traffic-module families and of
// TqModule: one line each, generated from the roster in ZyAPI_tq_high.h.
#include "ZyAPI_tq_high.h"
#include "tq_high_traits.h"

// Arguments the roster names "unused" are accepted and ignored.
#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
#define ZY_DEFINE_TQ_HIGH_OP(F, suffix, op, params, args) \
  ZYAPI_EXPORT int Zy_##F##_##suffix params { return zy::fam::TqOps<zy::fam::F>::op args; }
ZY_TQ_HIGH_ROSTER(ZY_DEFINE_TQ_HIGH_OP)
#undef ZY_DEFINE_TQ_HIGH_OP
}

namespace {
#define ZY_COUNT_OP(F, suffix, op, params, args) +1
static_assert(0 ZY_TQ_OLDER(ZY_COUNT_OP, Tq761, ZY_TQ_MEDIA_KIND) == 73);
static_assert(0 ZY_TQ_OLDER(ZY_COUNT_OP, Tq781, ZY_TQ_MEDIA_PLAIN) == 73);
static_assert(0 ZY_TQ_1K(ZY_COUNT_OP, Tq871) == 75);
static_assert(0 ZY_TQ_891(ZY_COUNT_OP, Tq891) == 74);
static_assert(0 ZY_TQ_MODULE(ZY_COUNT_OP, TqModule) == 84);
#undef ZY_COUNT_OP
}  // namespace
