// money! arithmetic against a model that works digit by digit on decimal
// strings, as a pencil would: long addition, subtraction, multiplication and
// division. Random amounts of every length (edge magnitudes mixed in) go
// through the five operations; values and errors must agree.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "runtime/datatypes/float.h"
#include "runtime/datatypes/money-internal.h"
#include "runtime/datatypes/money.h"
#include "runtime/numbers/float-text.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// A magnitude as decimal digits, most significant first, no leading zeros
// ("" is zero); the amount is the magnitude in hundred-thousandths.
using Digits = std::string;

// Leading zeros are stripped, and an all-zero or empty string comes back as "", the model's only
// form of zero: "00120" gives "120" and "000" gives "".
Digits trim(Digits d) {
    size_t k = d.find_first_not_of('0');
    return k == std::string::npos ? "" : d.substr(k);
}
// Expects trimmed inputs, so a longer string is the larger number ("99" < "100"); at equal length,
// string order is the same as digit order.
int cmp(const Digits& a, const Digits& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}
Digits add(const Digits& a, const Digits& b) {
    Digits r;
    int carry = 0;
    // Works from the least significant digit and keeps going while a carry remains: "95" + "7"
    // pushes '2' (carry 1), then '0' (carry 1), then '1', and reversing gives "102".
    for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
        int s = carry + (i < a.size() ? a[a.size() - 1 - i] - '0' : 0) + (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        r.push_back(char('0' + s % 10));
        carry = s / 10;
    }
    std::reverse(r.begin(), r.end());
    return trim(r);
}
// b must not exceed a, because a borrow out of the top digit has nowhere to go; (s + 10) % 10 maps
// -1 to 9. For "100" - "1" it pushes '9', '9', '0', which reverses to "099" and trims to "99".
Digits sub(const Digits& a, const Digits& b) {  // a >= b
    Digits r;
    int borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int s = (a[a.size() - 1 - i] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = s < 0;
        r.push_back(char('0' + (s + 10) % 10));
    }
    std::reverse(r.begin(), r.end());
    return trim(r);
}
Digits mul(const Digits& a, const Digits& b) {
    if (a.empty() || b.empty()) return "";
    std::vector<int> p(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) p[i + j + 1] += (a[i] - '0') * (b[j] - '0');
    // Carries move right to left into p[0]; the product fits in the slots, so p[0] ends as a
    // single digit.
    for (size_t k = p.size() - 1; k > 0; --k) {
        p[k - 1] += p[k] / 10;
        p[k] %= 10;
    }
    Digits r;
    for (int d : p) r.push_back(char('0' + d));
    return trim(r);
}
// Quotient and remainder by repeated subtraction, one digit at a time.
std::pair<Digits, Digits> divmod(const Digits& a, const Digits& b) {
    Digits q, rem;
    for (char c : a) {
        rem = trim(rem + c);
        int n = 0;
        while (cmp(rem, b) >= 0) {
            rem = sub(rem, b);
            ++n;
        }
        q.push_back(char('0' + n));
    }
    return {trim(q), rem};
}

// Sign and magnitude kept apart; zero is "" with negative false, which ok and amount_of both
// enforce.
struct Amount {
    bool negative = false;
    Digits magnitude;  // hundred-thousandths
};

// The model's answer: the amount, or the error's name.
struct Answer {
    std::string error;
    Amount value;
};

Answer fail(const char* e) { return {e, {}}; }
// Turns -0 into 0, and reports a magnitude over 22 digits (17 whole digits plus 5 fraction digits)
// as the limit error.
Answer ok(bool negative, Digits m) {
    if (m.empty()) negative = false;
    if (m.size() > 22) return fail("limit");
    return {"", {negative, m}};
}
// Zero counts as one digit, so the limit checks in model never see a length of 0.
int32_t significant(const Digits& m) { return m.empty() ? 1 : int32_t(m.size()); }

Answer model(const Amount& a, const Amount& b, int32_t op) {
    switch (op) {
    case MATH_ADD:
    case MATH_SUBTRACT: {
        // Subtraction is addition with b's sign flipped. With mixed signs, the smaller magnitude
        // is taken from the larger and the larger one's sign is kept.
        bool bn = op == MATH_ADD ? b.negative : !b.negative;
        if (b.magnitude.empty()) return ok(a.negative, a.magnitude);
        if (a.negative == bn) return ok(a.negative, add(a.magnitude, b.magnitude));
        int c = cmp(a.magnitude, b.magnitude);
        if (c >= 0) return ok(a.negative, sub(a.magnitude, b.magnitude));
        return ok(bn, sub(b.magnitude, a.magnitude));
    }
    case MATH_MULTIPLY: {
        if (a.magnitude.empty() || b.magnitude.empty()) return ok(false, "");
        // The limit is checked on digit counts before multiplying, so the product is never formed
        // when the combined length is over 28.
        if (significant(a.magnitude) + significant(b.magnitude) > 28) return fail("limit");
        Digits p = mul(a.magnitude, b.magnitude);
        // The product of two hundred-thousandths values has 10 fraction digits, and dropping the
        // last 5 truncates toward zero: 150000 * 200000 (1.5 * 2) gives "30000000000", which
        // becomes "300000". If nothing is left from nonzero operands, the result fell below one
        // unit, and that counts as the limit error.
        Digits q = p.size() > 5 ? trim(p.substr(0, p.size() - 5)) : "";
        if (q.empty()) return fail("limit");
        return ok(a.negative != b.negative, q);
    }
    case MATH_DIVIDE: {
        if (b.magnitude.empty()) return fail("zero");
        if (a.magnitude.empty()) return ok(false, "");
        if (significant(a.magnitude) + 6 - significant(b.magnitude) > 22) return fail("limit");
        // The five appended zeros keep the quotient in hundred-thousandths: "10000000000" /
        // "300000" (1 / 3) is "33333", truncated.
        Digits q = divmod(a.magnitude + "00000", b.magnitude).first;
        if (q.empty()) return fail("limit");
        return ok(a.negative != b.negative, q);
    }
    // Remainder: both operands share one scale, so no shift is needed, and the result takes a's
    // sign.
    default: {
        if (b.magnitude.empty()) return fail("zero");
        return ok(a.negative, divmod(a.magnitude, b.magnitude).second);
    }
    }
}

money::Scaled scaled(const Amount& a) {
    money::Scaled v = 0;
    // Builds the scaled value digit by digit and then applies the sign.
    for (char c : a.magnitude) v = v * 10 + (c - '0');
    return a.negative ? -v : v;
}

Amount amount_of(money::Scaled r) {
    Amount v{r < 0, ""};
    // Collects digits least significant first, then reverses; a zero amount leaves the magnitude
    // "".
    for (money::Scaled m = r < 0 ? -r : r; m > 0; m /= 10) v.magnitude.push_back(char('0' + int(m % 10)));
    std::reverse(v.magnitude.begin(), v.magnitude.end());
    if (v.magnitude.empty()) v.negative = false;
    return v;
}

Answer module(const Amount& a, const Amount& b, int32_t op) {
    money::Scaled r = 0;
    // error_of returns -1 when nothing was raised. The two expected error ids map to the model's
    // names, and any other error becomes "other".
    int e = error_of([&] { r = money::do_op(scaled(a), scaled(b), op); });
    if (e == id(ErrorId::script_type_limit)) return fail("limit");
    if (e == id(ErrorId::math_zero_divide)) return fail("zero");
    if (e >= 0) return fail("other");
    return {"", amount_of(r)};
}

// Both sides are compared as text, so a failed assert prints the two answers readably.
std::string show(const Amount& a) { return (a.negative ? "-" : "") + (a.magnitude.empty() ? "0" : a.magnitude); }
std::string show(const Answer& r) { return r.error.empty() ? show(r.value) : r.error; }

// Amounts of every length, with the largest, powers of ten, tiny ones and
// zero mixed in.
Amount random_amount(std::mt19937_64& gen) {
    Amount a;
    a.negative = gen() % 2;
    // Case 0 is the largest 22-digit amount, case 1 a power of ten of up to 22 digits, case 2 one
    // to three copies of a single nonzero digit. Cases 3 to 7 are a random length up to 22,
    // trimmed.
    switch (gen() % 8) {
    case 0:
        a.magnitude = Digits(22, '9');
        break;  // the largest
    case 1:
        a.magnitude = "1" + Digits(gen() % 22, '0');
        break;  // a power of ten
    case 2:
        a.magnitude = Digits(size_t(1 + gen() % 3), char('1' + gen() % 9));
        break;  // tiny
    default: {
        size_t n = 1 + gen() % 22;
        for (size_t i = 0; i < n; ++i) a.magnitude.push_back(char('0' + gen() % 10));
        a.magnitude = trim(a.magnitude);
    }
    }
    // About one amount in sixteen is forced to zero, whichever case produced it.
    if (gen() % 16 == 0) a.magnitude = "";
    if (a.magnitude.empty()) a.negative = false;
    return a;
}

TEST(MoneyArithmetic, AgreesWithDigitByDigitArithmetic) {
    boot();
    // A fixed seed makes any disagreement reproduce on the next run.
    std::mt19937_64 gen(4209);
    int rounds = int(test::scaled(40000, 4000));
    for (int i = 0; i < rounds; ++i) {
        Amount a = random_amount(gen), b = random_amount(gen);
        for (int32_t op : {MATH_ADD, MATH_SUBTRACT, MATH_MULTIPLY, MATH_DIVIDE, MATH_REMAINDER}) {
            Answer want = model(a, b, op), got = module(a, b, op);
            ASSERT_EQ(show(got), show(want)) << show(a) << " op " << op << " " << show(b);
        }
    }
}

// A float operand counts as the exact decimal number of its shortest text,
// D x 10^e; the exact result is truncated toward zero to 5 fraction digits.
struct FloatDecimal {
    // The value is digits × 10^exponent, with the sign held apart.
    bool negative = false;
    Digits digits;  // "" for zero
    int exponent = 0;
};

FloatDecimal decimal_of(double f) {
    FloatDecimal d;
    // -0.0 == 0.0 as well, so both zeros give an empty, non-negative decimal.
    if (f == 0.0) return d;
    int point = 0, count = 0;
    const char* text = dtoa::digits(f, 0, point, d.negative, count, false);
    d.digits = trim(std::string(text, size_t(count)));
    // Exponent is point - count, so 12.5 (digits "125", point 2) gives exponent -1.
    d.exponent = point - count;
    return d;
}

// A negative count gives no zeros, which lets shifted be called with either sign.
Digits zeros(int n) { return Digits(size_t(n > 0 ? n : 0), '0'); }
// The magnitude without its last n digits (truncation toward zero).
Digits cut(const Digits& m, int n) { return int(m.size()) > n ? trim(m.substr(0, m.size() - size_t(n))) : ""; }
// Zero stays "", so no string of bare zeros is built.
Digits shifted(const Digits& m, int n) { return m.empty() ? m : m + zeros(n); }

// a op f, the amount first.
Answer float_model(const Amount& a, const FloatDecimal& f, int32_t op) {
    // A zero float: divide and remainder raise the zero error, multiply gives 0, and add or
    // subtract leaves the amount as it was.
    if (f.digits.empty()) {
        if (op == MATH_DIVIDE || op == MATH_REMAINDER) return fail("zero");
        return op == MATH_MULTIPLY ? ok(false, "") : ok(a.negative, a.magnitude);
    }
    // Both in units of 10^-(5 + k): no digit of either is lost.
    int k = std::max(0, -(f.exponent + 5));
    Digits a_units = shifted(a.magnitude, k), f_units = shifted(f.digits, f.exponent + 5 + k);
    switch (op) {
    case MATH_ADD:
    case MATH_SUBTRACT: {
        bool fn = op == MATH_ADD ? f.negative : !f.negative;
        // Truncation toward zero happens on the magnitude: $1 + 0.000001 is "1000001" cut to
        // "100000", and -$1 + 0.000001 is "999999" cut to "99999", negative.
        if (a.negative == fn) return ok(fn, cut(add(a_units, f_units), k));
        if (cmp(a_units, f_units) >= 0) return ok(a.negative, cut(sub(a_units, f_units), k));
        return ok(fn, cut(sub(f_units, a_units), k));
    }
    case MATH_MULTIPLY: {
        if (a.magnitude.empty()) return ok(false, "");
        Digits p = mul(a.magnitude, f.digits);
        // a is already in hundred-thousandths, so the product only needs f's exponent applied:
        // 200000·D × 0.000001 gives "20000000000" cut by 6 digits to "20000" ($0.20).
        Digits q = f.exponent >= 0 ? shifted(p, f.exponent) : cut(p, -f.exponent);
        if (q.empty()) return fail("limit");
        return ok(a.negative != f.negative, q);
    }
    case MATH_DIVIDE: {
        if (a.magnitude.empty()) return ok(false, "");
        // shifted clamps negative shifts to zero, so zeros go only to the side that needs them: D
        // / 3.0 is "100000" / "3", which is "33333".
        Digits q = divmod(shifted(a.magnitude, -f.exponent), shifted(f.digits, f.exponent)).first;
        if (q.empty()) return fail("limit");
        return ok(a.negative != f.negative, q);
    }
    default:
        if (a.magnitude.empty()) return ok(false, "");
        // For 10·D rem 0.3 ("3", exponent -1, k = 0): "1000000" mod "30000" is "10000" ($0.10),
        // with a's sign.
        return ok(a.negative, cut(divmod(a_units, f_units).second, k));
    }
}

// The module through money's math on two cells, in either order.
Answer float_module(const Amount& a, double f, int32_t op, bool float_left) {
    // out starts empty, and a result that is not money! fails as "not money" instead of being read
    // as an amount.
    Cell m = money::make_cell(scaled(a), 0), x = float_::make_cell(f), out{};
    int e = error_of([&] { float_left ? money::do_math(&out, x, m, op) : money::do_math(&out, m, x, op); });
    if (e == id(ErrorId::script_type_limit)) return fail("limit");
    if (e == id(ErrorId::math_zero_divide)) return fail("zero");
    if (e >= 0) return fail("other");
    if (type_of(out) != TYPE_MONEY) return fail("not money");
    return {"", amount_of(money::amount(out))};
}

TEST(MoneyArithmetic, FloatOperandsAgreeWithExactDecimalArithmetic) {
    boot();
    std::mt19937_64 gen(7321);
    auto random_float = [&]() -> double {
        double f = 0;
        switch (gen() % 6) {
        case 0: {  // any finite double: exponents far from the amount's scale
            // Arbitrary bit patterns reach extreme exponents; infinities and NaNs are replaced
            // with 1.5.
            uint64_t bits = gen();
            std::memcpy(&f, &bits, 8);
            if (!std::isfinite(f)) f = 1.5;
            break;
        }
        case 1:  // a few digits at a scale near the amount's
            f = double(gen() % 100000) * std::pow(10.0, double(int(gen() % 30) - 15));
            break;
        case 2:  // a quotient of small integers: 17 digits
            f = double(1 + gen() % 1000) / double(1 + gen() % 997);
            break;
        case 3:  // 17 digits anywhere from 1e-25 to 1e25
            f = double(gen() % 100000000000000000ULL) * std::pow(10.0, double(int(gen() % 51) - 42));
            break;
        case 4:
            f = double(int(gen() % 2001) - 1000);
            break;
        default:  // rates: a percentage over twelve months
            f = double(1 + gen() % 2000) / 1000.0 / 12.0;
        }
        return gen() % 2 ? -f : f;
    };
    int rounds = int(test::scaled(20000, 2000));
    for (int i = 0; i < rounds; ++i) {
        Amount a = random_amount(gen);
        double f = random_float();
        FloatDecimal d = decimal_of(f);
        for (int32_t op : {MATH_ADD, MATH_SUBTRACT, MATH_MULTIPLY, MATH_DIVIDE, MATH_REMAINDER}) {
            Answer want = float_model(a, d, op), got = float_module(a, f, op, false);
            ASSERT_EQ(show(got), show(want)) << show(a) << " op " << op << " " << f;
        }
        // With the float on the left, only add, subtract and multiply are compared.
        for (int32_t op : {MATH_ADD, MATH_SUBTRACT, MATH_MULTIPLY}) {
            Answer want = float_model(a, d, op), got = float_module(a, f, op, true);
            // Truncation toward zero is symmetric, so f - a is exactly a - f negated; zero keeps
            // no sign.
            if (op == MATH_SUBTRACT && want.error.empty() && !want.value.magnitude.empty())
                want.value.negative = !want.value.negative;  // f - a is -(a - f)
            ASSERT_EQ(show(got), show(want)) << f << " op " << op << " " << show(a);
        }
    }
}

// The figures a reader checks by hand, and the errors.
TEST(MoneyArithmetic, FloatOperandsByHand) {
    boot();
    struct Row {
        money::Scaled a;
        double f;
        int32_t op;
        const char* want;
    };
    // D is the scaled value of one whole unit, the $1 in the row comments.
    const money::Scaled D = money::SCALE;
    const Row rows[] = {
        {25000 * D, 0.065 / 12, MATH_MULTIPLY, "13541666"},  // $135.41666, not $135.25
        {200000 * D, 0.000001, MATH_MULTIPLY, "20000"},  // $0.20
        {100000 * D, 1.0000001, MATH_MULTIPLY, "10000001000"},  // $100000.01
        {D, 0.000001, MATH_ADD, "100000"},  // $1 + 0.000001 is $1.00000
        {-D, 0.000001, MATH_ADD, "-99999"},  // truncated toward zero
        {D, 1e-300, MATH_SUBTRACT, "99999"},
        {D, 3.0, MATH_DIVIDE, "33333"},
        {D, 1e-12, MATH_DIVIDE, "100000000000000000"},  // $1000000000000
        {D, 1e-17, MATH_DIVIDE, "limit"},
        {D, 1e300, MATH_DIVIDE, "limit"},
        {D, 1e300, MATH_MULTIPLY, "limit"},
        {D, 1e300, MATH_REMAINDER, "100000"},
        {D, 1e300, MATH_ADD, "limit"},
        {10 * D, 0.3, MATH_REMAINDER, "10000"},  // $0.10
        {-10 * D, 0.3, MATH_REMAINDER, "-10000"},
        {D, 1e-300, MATH_REMAINDER, "0"},
        {D, 0.0, MATH_DIVIDE, "zero"},
        {D, -0.0, MATH_REMAINDER, "zero"},
        {D, 0.0, MATH_MULTIPLY, "0"},
        {0, 1e-300, MATH_MULTIPLY, "0"},
        {1, 0.5, MATH_MULTIPLY, "limit"},  // $0.00001 * 0.5 underflows
        {money::LIMIT - 1, 1.0, MATH_MULTIPLY, "9999999999999999999999"},
        {money::LIMIT - 1, 0.000005, MATH_ADD, "9999999999999999999999"},
        {money::LIMIT - 1, 0.00001, MATH_ADD, "limit"},
    };
    for (const Row& r : rows) {
        money::Scaled got = 0;
        // do_float_op takes the amount first; its errors are named as in module.
        int e = error_of([&] { got = money::do_float_op(r.a, r.f, r.op); });
        std::string text = e == id(ErrorId::script_type_limit) ? "limit"
            : e == id(ErrorId::math_zero_divide)               ? "zero"
            : e >= 0                                           ? "other"
                                                               : "";
        if (text.empty()) text = show(amount_of(got));
        EXPECT_EQ(text, r.want) << "row " << (&r - rows);
    }
    // Non-finite float operands raise the bad-make-argument error, not the limit error.
    EXPECT_EQ(error_of([&] { money::do_float_op(D, std::nan(""), MATH_MULTIPLY); }), id(ErrorId::script_bad_make_arg));
    EXPECT_EQ(error_of([&] { money::do_float_op(D, HUGE_VAL, MATH_ADD); }), id(ErrorId::script_bad_make_arg));
}

// The cell keeps the amount digit for digit, sign and currency apart.
TEST(MoneyArithmetic, CellsHoldTheDigitsAsBytes) {
    boot();
    money::Scaled v = -money::Scaled(1234567890123456789LL) * 1000 - 123;  // -12345678901234567.89123
    Cell c = money::make_cell(v, 155);
    uint8_t bytes[16];
    std::memcpy(bytes, &c, 16);
    const uint8_t want[11] = {0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34, 0x56, 0x78, 0x91, 0x23};
    // Byte 4 holds the currency passed to make_cell, and the 11 bytes after it must equal want.
    EXPECT_EQ(bytes[4], 155);
    EXPECT_EQ(std::memcmp(bytes + 5, want, 11), 0);
    EXPECT_EQ(c.header & 0xFF, TYPE_MONEY);
    // The type sits in the header's low 8 bits and the sign in the SIGN bit, apart from the digit
    // bytes.
    EXPECT_NE(c.header & money::SIGN, 0u);
    EXPECT_EQ(money::amount(c) == v, true);
    Cell back;
    // Building from the sign, the currency and the same bytes must reproduce the cell byte for
    // byte.
    money::from_bytes(back, true, 155, want);
    EXPECT_EQ(std::memcmp(&back, &c, 16), 0);
    const uint8_t bad[11] = {0x1A};
    EXPECT_FALSE(money::valid_bytes(0, bad));
    EXPECT_TRUE(money::valid_bytes(0, want));
}

}  // namespace
}  // namespace kel::test
