// The other grain of a number compared with a tolerance, from the span of
// the values equal to it: the grains of the lowest and of the highest of
// them. Grains are wider than the tolerance reaches, so the span holds the
// number's own grain and at most one other. Shared by the grains of the
// hash tables (value-grains.h) and of the hashes by content
// (content-grains.h).
#pragma once
#include "runtime/core/debug-assert.h"

namespace kel::hashtable {

// True with *other set to the grain of the span that is not `own`; false
// when every value equal to the number shares its grain.
template <class Grain>
bool other_in_span(Grain lo, Grain hi, Grain own, Grain* other) {
    KEL_ASSERT(lo <= own && own <= hi && (lo == own || hi == own));
    if (lo != own) {
        *other = lo;
        return true;
    }
    if (hi != own) {
        *other = hi;
        return true;
    }
    return false;
}

}  // namespace kel::hashtable
