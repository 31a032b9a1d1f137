#include "runtime/text/unit-search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/text/case-folding.h"

using namespace kel;

namespace {

using UnitSearch = ::testing::Test;

uint32_t compared(uint8_t b, bool fold) { return fold ? unicode::upper_char(b) : b; }

// The position-by-position answer the searches must give.
int64_t naive(const std::string& text, int64_t from, int64_t to, const std::vector<uint32_t>& needle, bool fold) {
    int64_t m = int64_t(needle.size());
    for (int64_t j = from; j + m <= to; ++j) {
        int64_t i = 0;
        while (i < m && compared(uint8_t(text[size_t(j + i)]), fold) == needle[size_t(i)]) ++i;
        if (i == m) return j;
    }
    return -1;
}

std::vector<uint32_t> needle_of(const std::string& s, bool fold) {
    std::vector<uint32_t> n;
    for (char c : s) n.push_back(compared(uint8_t(c), fold));
    return n;
}

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A needle of code points in four-byte units, folded again when fold is on.
unicode::Needle held(const std::vector<uint32_t>& needle, bool fold) {
    return unicode::Needle{reinterpret_cast<const uint8_t*>(needle.data()), int64_t(needle.size()), 4, fold};
}

// The pattern's bytes read in place as a needle, folded when fold is on.
unicode::Needle in_place(const std::string& pattern, bool fold) {
    return unicode::Needle{bytes(pattern), int64_t(pattern.size()), 1, fold};
}

// The same code points as units of the given width.
std::vector<uint8_t> widened(const std::string& s, uint32_t unit) {
    std::vector<uint8_t> out(s.size() * unit);
    for (size_t i = 0; i < s.size(); ++i) unicode::set_unit(out.data(), unit, i, uint8_t(s[i]));
    return out;
}

TEST_F(UnitSearch, NeedlesAgreeWithAPositionByPositionTestOnRandomTexts) {
    // Small alphabets make near-matches and overlaps common; the Latin-1
    // letters and 0xB5/0xFF fold outside their own case pair or out of the
    // byte range; long texts take the sixteen-lane filter and its tail.
    const std::string alphabets[] = {"ab", "aAbB", "abc \n=", "\xB5\xFF\xE9\xC9xX", std::string("a\0b", 3)};
    std::mt19937 gen(7);
    for (const std::string& alphabet : alphabets) {
        for (int round = 0; round < 400; ++round) {
            // Every other round a longer needle, which repeats often over
            // the small alphabets (the factorization's periodic case).
            bool longer = round % 2;
            std::string text(size_t(gen() % (longer ? 300 : 90)), ' ');
            for (char& c : text) c = alphabet[gen() % alphabet.size()];
            std::string pattern(size_t(1 + gen() % (longer ? 24 : 6)), ' ');
            for (char& c : pattern) c = alphabet[gen() % alphabet.size()];
            // Half the longer needles are taken from the text: they are found.
            if (round % 4 == 1 && pattern.size() <= text.size())
                pattern = text.substr(gen() % (text.size() - pattern.size() + 1), pattern.size());
            int64_t to = int64_t(text.size()) - int64_t(gen() % 3);
            if (to < 0) to = 0;
            int64_t from = to ? int64_t(gen() % uint32_t(to + 1)) : 0;
            for (bool fold : {false, true}) {
                std::vector<uint32_t> needle = needle_of(pattern, fold);
                SCOPED_TRACE(text + " / " + pattern + (fold ? " folded" : " exact"));
                int64_t expected = naive(text, from, to, needle, fold);
                EXPECT_EQ(unicode::find_needle(bytes(text), 1, from, to, in_place(pattern, fold)), expected);
                // Wider units of the same code points, searched by the
                // factorization alone.
                for (uint32_t unit : {1u, 2u, 4u}) {
                    std::vector<uint8_t> units = widened(pattern, unit);
                    unicode::Needle wide{units.data(), int64_t(pattern.size()), unit, fold};
                    auto compared_at = [&](int64_t i) { return compared(uint8_t(text[size_t(i)]), fold); };
                    EXPECT_EQ(unicode::two_way_find(compared_at, from, to, wide, unicode::factorize(wide)), expected)
                        << "unit " << unit;
                }
            }
        }
    }
}

// The position-by-position answer over code points, folded when fold is on.
int64_t naive_points(const std::vector<uint32_t>& text, int64_t from, int64_t to, const std::vector<uint32_t>& needle,
                     bool fold) {
    auto at = [fold](uint32_t c) { return fold ? unicode::upper_char(c) : c; };
    int64_t m = int64_t(needle.size());
    for (int64_t j = from; j + m <= to; ++j) {
        int64_t i = 0;
        while (i < m && at(text[size_t(j + i)]) == at(needle[size_t(i)])) ++i;
        if (i == m) return j;
    }
    return -1;
}

// Code points as units of the given width.
std::vector<uint8_t> units_of(const std::vector<uint32_t>& points, uint32_t unit) {
    std::vector<uint8_t> out(points.size() * unit + 1);
    for (size_t i = 0; i < points.size(); ++i) unicode::set_unit(out.data(), unit, i, points[i]);
    return out;
}

TEST_F(UnitSearch, WiderTextsAgreeWithAPositionByPositionTest) {
    // Texts and needles of every unit width their code points fit in: the
    // eight- and four-lane filters over two- and four-byte text, the scalar
    // filter of folded wide text. Among the letters, µ and μ both fold to
    // Μ, 𐐨 folds to 𐐀, and U+0120 and U+2000 share their low byte with
    // the ASCII ones; the long texts pass whole blocks of lanes.
    const std::vector<uint32_t> alphabets[] = {
        {'a', 'b', 0x20AC},
        {'a', 'A', 0xB5, 0x3BC, 0x39C, 0x120, 0x2000, ' '},
        {'x', 'X', 0x10400, 0x10428, 0x1F600, 0x20AC},
    };
    std::mt19937 gen(11);
    for (const std::vector<uint32_t>& alphabet : alphabets) {
        uint32_t widest = 0;
        for (uint32_t c : alphabet) widest = std::max(widest, c);
        for (int round = 0; round < 300; ++round) {
            bool longer = round % 2;
            std::vector<uint32_t> text(size_t(gen() % (longer ? 300 : 90)));
            for (uint32_t& c : text) c = alphabet[gen() % alphabet.size()];
            std::vector<uint32_t> pattern(size_t(1 + gen() % (longer ? 24 : 6)));
            for (uint32_t& c : pattern) c = alphabet[gen() % alphabet.size()];
            if (round % 4 == 1 && pattern.size() <= text.size()) {
                size_t at = gen() % (text.size() - pattern.size() + 1);
                pattern.assign(text.begin() + long(at), text.begin() + long(at + pattern.size()));
            }
            int64_t to = int64_t(text.size()) - int64_t(gen() % 3);
            if (to < 0) to = 0;
            int64_t from = to ? int64_t(gen() % uint32_t(to + 1)) : 0;
            for (bool fold : {false, true}) {
                int64_t expected = naive_points(text, from, to, pattern, fold);
                for (uint32_t text_unit : {2u, 4u}) {
                    if (text_unit == 2 && widest > 0xFFFF) continue;
                    std::vector<uint8_t> t = units_of(text, text_unit);
                    for (uint32_t unit : {1u, 2u, 4u}) {
                        bool fits = true;
                        for (uint32_t c : pattern) fits = fits && c < (unit == 4 ? 0x110000u : 1u << (8 * unit));
                        if (!fits) continue;
                        std::vector<uint8_t> n = units_of(pattern, unit);
                        unicode::Needle needle{n.data(), int64_t(pattern.size()), unit, fold};
                        EXPECT_EQ(unicode::find_needle(t.data(), text_unit, from, to, needle), expected)
                            << "round " << round << ", text unit " << text_unit << ", needle unit " << unit
                            << (fold ? " folded" : " exact");
                    }
                }
            }
        }
    }
}

TEST_F(UnitSearch, WideNeedlesPastTheTextsUnitsAreFoundNowhere) {
    // A code point wider than the text's units matches none of them, even
    // where its low bits equal a unit's (the text long enough for the
    // filter's lanes).
    std::vector<uint32_t> points(32, 'a');
    points[20] = 'A';
    points[21] = 0x20AC;
    points[22] = 'b';
    std::vector<uint8_t> text = units_of(points, 2);
    struct Case {
        std::vector<uint32_t> needle;
        bool fold;
        int64_t at;
    } cases[] = {
        {{0x10041}, false, -1},    {{0x20AC, 'b'}, false, 21},    {{0x120AC, 'b'}, false, -1},
        {{'a', 0x20AC}, true, 20}, {{0x10041, 0x20AC}, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unicode::find_needle(text.data(), 2, 0, 32, held(c.needle, c.fold)), c.at) << c.needle[0];
}

TEST_F(UnitSearch, NeedlesMatchTheirFoldedCodePointsOnly) {
    std::string text = "xx \xFF-\xB5 ERROR user=";
    struct Case {
        std::vector<uint32_t> needle;
        bool fold;
        int64_t at;
    } cases[] = {
        {{0x178}, true, 3},  // Ÿ: ÿ folds to it
        {{0x39C}, true, 5},  // Μ: µ folds to it
        {{0xFF}, false, 3},
        {{0x178}, false, -1},
        {needle_of(" error USER=", true), true, 6},
        {needle_of(" error USER=", false), false, -1},
        {{}, true, 0},  // the empty needle is found where the search starts
    };
    for (const Case& c : cases)
        EXPECT_EQ(unicode::find_needle(bytes(text), 1, 0, int64_t(text.size()), held(c.needle, c.fold)), c.at);
}

TEST_F(UnitSearch, NearMatchesStayLinear) {
    // Every position is a candidate that fails at the needle's last unit:
    // the filter hands over to the Two-Way search and still finds the match,
    // in text of every unit width.
    std::string text(1 << 20, 'a');
    text += 'b';
    std::string pattern(4096, 'a');
    pattern += 'b';
    for (uint32_t unit : {1u, 2u, 4u}) {
        std::vector<uint8_t> units = widened(text, unit);
        for (bool fold : {false, true})
            EXPECT_EQ(unicode::find_needle(units.data(), unit, 0, int64_t(text.size()), in_place(pattern, fold)),
                      int64_t(text.size() - pattern.size()))
                << "unit " << unit;
    }
}

TEST_F(UnitSearch, TablesFindTheirMembers) {
    unicode::ByteTable digits{};
    for (uint8_t d = '0'; d <= '9'; ++d) digits.bits[d >> 3] |= uint8_t(0x80u >> (d & 7));
    std::string text =
        "ab12c\xFF"
        "9";
    int64_t n = int64_t(text.size());
    EXPECT_EQ(unicode::find_in_table(bytes(text), 0, n, digits), 2);
    EXPECT_EQ(unicode::find_in_table(bytes(text), 4, 6, digits), 6);
    EXPECT_EQ(unicode::find_in_table(bytes(text), 3, 3, digits), 3);
}

}  // namespace
