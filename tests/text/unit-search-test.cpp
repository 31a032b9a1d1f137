#include "runtime/text/unit-search.h"

#include <gtest/gtest.h>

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

TEST_F(UnitSearch, NeedlesAgreeWithAPositionByPositionTestOnRandomTexts) {
    // Small alphabets make near-matches and overlaps common; the Latin-1
    // letters and 0xB5/0xFF fold outside their own case pair or out of the
    // byte range; long texts take the sixteen-lane filter and its tail.
    const std::string alphabets[] = {"ab", "aAbB", "abc \n=", "\xB5\xFF\xE9\xC9xX", std::string("a\0b", 3)};
    std::mt19937 gen(7);
    for (const std::string& alphabet : alphabets) {
        for (int round = 0; round < 400; ++round) {
            std::string text(size_t(gen() % 90), ' ');
            for (char& c : text) c = alphabet[gen() % alphabet.size()];
            std::string pattern(size_t(1 + gen() % 6), ' ');
            for (char& c : pattern) c = alphabet[gen() % alphabet.size()];
            int64_t to = int64_t(text.size()) - int64_t(gen() % 3);
            if (to < 0) to = 0;
            int64_t from = to ? int64_t(gen() % uint32_t(to + 1)) : 0;
            for (bool fold : {false, true}) {
                std::vector<uint32_t> needle = needle_of(pattern, fold);
                SCOPED_TRACE(text + " / " + pattern + (fold ? " folded" : " exact"));
                EXPECT_EQ(unicode::find_needle(bytes(text), from, to, needle.data(), int64_t(needle.size()), fold),
                          naive(text, from, to, needle, fold));
            }
        }
    }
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
        EXPECT_EQ(unicode::find_needle(bytes(text), 0, int64_t(text.size()), c.needle.data(), int64_t(c.needle.size()),
                                       c.fold),
                  c.at);
}

TEST_F(UnitSearch, NearMatchesStayLinear) {
    // Every position is a candidate that fails at the needle's last unit:
    // the filter hands over to one KMP pass and still finds the match.
    std::string text(1 << 20, 'a');
    text += 'b';
    std::string pattern(4096, 'a');
    pattern += 'b';
    std::vector<uint32_t> needle = needle_of(pattern, false);
    EXPECT_EQ(unicode::find_needle(bytes(text), 0, int64_t(text.size()), needle.data(), int64_t(needle.size()), false),
              int64_t(text.size() - pattern.size()));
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
