// money! arithmetic with a float! or percent! operand. The float counts as
// the exact decimal number its shortest text gives (0.065 / 12 is
// 0.005416666666666667), and the exact result is truncated toward zero to
// 5 fraction digits, as products and quotients of amounts are: $25000 *
// (0.065 / 12) is $135.41666 and $200000 * 0.000001 is $0.20000. Sums and
// differences truncate the same way ($1 + 0.000001 is $1.00000). A result
// of 10^17 or more, and a non-zero product or quotient that truncates to
// zero, are script/type-limit; dividing by 0.0 is math/zero-divide; a NaN or
// an infinity is no amount (script/bad-make-arg).
//
// The float's digits D (at most 17) and exponent e (value D x 10^e) may
// stand far from the amount's scale (1e-300, 1e300), so nothing is shifted
// into one number unless it is known to fit: quotients go one digit at a
// time, remainders by modular steps, and a product of up to 39 digits is
// held as two parts.
#include <cmath>

#include "runtime/core/fire.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/money-internal.h"
#include "runtime/datatypes/money.h"
#include "runtime/numbers/float-text.h"

namespace kel::money {

namespace {

[[noreturn]] void fire_limit() { fire(ErrorId::script_type_limit, {datatype::make(TYPE_MONEY)}); }

// 10^n for 0 <= n <= 38 (10^38 < 2^127).
Scaled power_of_ten(int32_t n) {
    Scaled p = 1;
    for (int32_t i = 0; i < n; ++i) p *= 10;
    return p;
}
constexpr int32_t LARGEST_POWER = 38;

// The float as negative?, digits D and exponent e, its value D x 10^e.
struct Decimal {
    bool negative;
    uint64_t digits;
    int32_t exponent;
};

Decimal decimal_of(double f) {
    int point = 0, count = 0;
    bool negative = false;
    const char* text = dtoa::digits(f, 0, point, negative, count, false);
    uint64_t d = 0;
    for (int i = 0; i < count; ++i) d = d * 10 + uint64_t(text[i] - '0');
    return {negative, d, point - count};
}

// a + f x 10^5 truncated toward zero, a in hundred-thousandths.
Scaled add(Scaled a, const Decimal& f) {
    int32_t t = f.exponent + FRACTION_DIGITS;
    if (t >= 0) {
        // f in hundred-thousandths; past 2 x LIMIT no amount brings the sum
        // back in range.
        Scaled g = Scaled(f.digits);
        for (int32_t i = 0; i < t && g < 2 * LIMIT; ++i) g *= 10;
        if (g >= 2 * LIMIT) fire_limit();
        Scaled sum = f.negative ? a - g : a + g;
        if (sum >= LIMIT || sum <= -LIMIT) fire_limit();
        return sum;
    }
    // f = whole + part, |part| < 1 hundred-thousandth, part of f's sign.
    int32_t k = -t;
    Scaled whole = k <= LARGEST_POWER ? Scaled(f.digits) / power_of_ten(k) : 0;
    bool part = k > LARGEST_POWER || Scaled(f.digits) % power_of_ten(k) != 0;
    Scaled sum = f.negative ? a - whole : a + whole;
    // A part against the sum's sign takes the truncated sum one step
    // toward zero; a part of the same sign is cut off.
    if (part && sum > 0 && f.negative) sum -= 1;
    if (part && sum < 0 && !f.negative) sum += 1;
    if (sum >= LIMIT || sum <= -LIMIT) fire_limit();
    return sum;
}

// |a| x D x 10^e, truncated; m = |a| > 0, D > 0.
Scaled multiply_magnitudes(Scaled m, uint64_t d, int32_t e) {
    // The product m x D (up to 39 digits) as high x 10^11 + low.
    constexpr Scaled TEN_11 = 100000000000LL;
    Scaled low_product = (m % TEN_11) * Scaled(d);
    Scaled high = (m / TEN_11) * Scaled(d) + low_product / TEN_11;
    Scaled low = low_product % TEN_11;
    int32_t s = e + 11;  // the result is (high + low / 10^11) x 10^s
    if (s <= 0) {
        Scaled r = -s > LARGEST_POWER ? 0 : high / power_of_ten(-s);
        if (r >= LIMIT) fire_limit();
        return r;
    }
    if (high >= LIMIT) fire_limit();
    Scaled r = high;
    for (int32_t i = 1; i <= s; ++i) {
        Scaled digit = i <= 11 ? low / power_of_ten(11 - i) % 10 : 0;
        r = r * 10 + digit;
        if (r >= LIMIT) fire_limit();
    }
    return r;
}

// |a| / (D x 10^e) x 10^5 truncated, that is |a| x 10^-e / D; m > 0.
Scaled divide_magnitudes(Scaled m, uint64_t d, int32_t e) {
    if (e >= 0) {
        Scaled divisor = Scaled(d);
        for (int32_t i = 0; i < e && divisor <= m; ++i) divisor *= 10;
        return divisor > m ? 0 : m / divisor;
    }
    Scaled q = m / Scaled(d), r = m % Scaled(d);
    for (int32_t i = 0; i < -e; ++i) {
        q = q * 10 + r * 10 / Scaled(d);
        r = r * 10 % Scaled(d);
        if (q >= LIMIT) fire_limit();
    }
    return q;
}

// |a| mod |f|, truncated to hundred-thousandths; m > 0.
Scaled remainder_magnitudes(Scaled m, uint64_t d, int32_t e) {
    int32_t t = e + FRACTION_DIGITS;
    if (t >= 0) {
        Scaled divisor = Scaled(d);
        for (int32_t i = 0; i < t && divisor <= m; ++i) divisor *= 10;
        return divisor > m ? m : m % divisor;
    }
    // In units of 10^e: (m x 10^k) mod D, k = -t, then back to
    // hundred-thousandths by dropping k digits.
    int32_t k = -t;
    Scaled r = m % Scaled(d);
    for (int32_t i = 0; i < k; ++i) r = r * 10 % Scaled(d);
    return k > LARGEST_POWER ? 0 : r / power_of_ten(k);
}

}  // namespace

Scaled do_float_op(Scaled a, double f, int32_t op) {
    if (!std::isfinite(f)) {
        Cell c{TYPE_FLOAT, 0, 0, 0};
        set_cell_double(c, f);
        fire_bad_make_arg(TYPE_MONEY, c);
    }
    if (op < MATH_ADD || op > MATH_REMAINDER) fire(ErrorId::script_invalid_type, {datatype::make(TYPE_MONEY)});
    bool zero = f == 0.0;
    if (zero && (op == MATH_DIVIDE || op == MATH_REMAINDER)) fire(ErrorId::math_zero_divide);
    if (op == MATH_ADD || op == MATH_SUBTRACT) {
        if (zero) return a;
        Decimal d = decimal_of(f);
        if (op == MATH_SUBTRACT) d.negative = !d.negative;
        return add(a, d);
    }
    if (zero || a == 0) return 0;
    Decimal d = decimal_of(f);
    bool negative_a = a < 0;
    Scaled m = negative_a ? -a : a;
    Scaled r = 0;
    switch (op) {
    case MATH_MULTIPLY:
        r = multiply_magnitudes(m, d.digits, d.exponent);
        if (r == 0) fire_limit();
        return negative_a != d.negative ? -r : r;
    case MATH_DIVIDE:
        r = divide_magnitudes(m, d.digits, d.exponent);
        if (r == 0) fire_limit();
        return negative_a != d.negative ? -r : r;
    default:
        r = remainder_magnitudes(m, d.digits, d.exponent);
        return negative_a ? -r : r;
    }
}

}  // namespace kel::money
