// The budget of a text decode: the JSON and CSV readers, the lexer's loads
// and read/lines make at most `per_unit` cells for each unit of their input
// (a character of a string, a byte of a file or of UTF-8 text), and at least
// `minimum` cells, whatever the input's size. Each part is counted before it
// is made; past the budget the decode raises script/too-long, before the
// memory is taken.
//
// What counts: a series counts SERIES_CELLS (its 32-byte header and node
// slot, rounded up) plus its room (its cells, or its bytes in whole cells, at
// least one); a value's cell counts as room of the series that holds it, a
// value outside every series as one cell. A map counts its pairs and an index
// of the same size.
//
// The bound (docs/internals/json-csv.md, "Budgets"): 8 cells (128 bytes) a
// unit and at least 2^24 cells (256 MB). Data of any common shape needs under
// one cell a unit; the densest real shapes (CSV of one-character or empty
// fields, read/lines of mostly empty lines) 4.5 to 7; only text of nothing
// but line ends, read as CSV (9 a unit), goes past it.
#pragma once
#include <algorithm>
#include <cstdint>

namespace kel::decode_budget {

inline constexpr uint64_t PER_UNIT = 8;
inline constexpr uint64_t MIN_CELLS = uint64_t(1) << 24;
inline constexpr uint64_t SERIES_CELLS = 3;

struct Limits {
    uint64_t per_unit = PER_UNIT;
    uint64_t minimum = MIN_CELLS;
};
// The limits every budget made from now on takes; answers the ones before.
// Tests lower them to reach the bound with small inputs.
Limits set_limits(Limits limits);

class Budget {
public:
    // The budget of a decode of `units` units of input.
    explicit Budget(uint64_t units);
    // n cells about to be made.
    void cells(uint64_t n) {
        if (n > left_) refuse();
        left_ -= n;
    }
    // A series of `room` cells about to be made.
    void series(uint64_t room) { cells(SERIES_CELLS + std::max<uint64_t>(room, 1)); }
    // A series of `bytes` bytes about to be made.
    void text(uint64_t bytes) { series((bytes + 15) / 16); }
    // A map of `cells` cells of pairs.
    void map(uint64_t cells) {
        series(cells);
        series(cells);
    }

private:
    [[noreturn]] static void refuse();
    uint64_t left_;
};

}  // namespace kel::decode_budget
