#include "runtime/io/decode-budget.h"

#include "runtime/core/fire.h"

namespace kel::decode_budget {

namespace {
Limits current;
}  // namespace

Limits set_limits(Limits limits) {
    Limits before = current;
    current = limits;
    return before;
}

Budget::Budget(uint64_t units) {
    // units < 2^36 (a series' bytes) and per_unit small: no overflow.
    uint64_t scaled =
        units > UINT64_MAX / std::max<uint64_t>(current.per_unit, 1) ? UINT64_MAX : units * current.per_unit;
    left_ = std::max(current.minimum, scaled);
}

void Budget::refuse() { fire(ErrorId::script_too_long); }

}  // namespace kel::decode_budget
