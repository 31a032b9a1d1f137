// The natives that scan a whole text (trim, find with a long pattern, split
// at a text), each row timed inside the interpreter with `dt` (median of
// several runs) against plain C++ doing the same work on a std::string or
// std::u16string in the same run. Each text is 10 MB of lines; the "wide"
// rows use the same text with one character past U+00FF at its head, so the
// string holds two-byte units. Both sides copy the text before trimming it.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/kel-run.h"
#include "environment/boot/boot.h"
#include "environment/boot/start.h"

using namespace kel;

namespace {

constexpr int ROUNDS = 5;

volatile uint64_t sink;

double median_of(const std::string& code) { return bench::median_of(code, ROUNDS); }

template <class Fn>
double median_time(Fn&& fn) {
    std::vector<double> t;
    for (int r = 0; r < ROUNDS; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return bench::median(t);
}

bool blank(char16_t c) { return c == ' ' || c == '\t'; }
bool white(char16_t c) { return c >= 1 && c <= 32; }

// trim without refinements: blanks at line starts and ends and blank lines at
// both ends removed.
template <class S>
S trim_plain(const S& in) {
    size_t start = 0, end = in.size();
    while (start < end && white(in[start])) ++start;
    while (end > start && white(in[end - 1])) --end;
    S out;
    out.reserve(end - start);
    bool line_start = true;
    size_t blanks = 0;
    for (size_t i = start; i < end; ++i) {
        char16_t c = in[i];
        if (c == '\n') {
            out.resize(out.size() - blanks);
            blanks = 0;
            out.push_back(c);
            line_start = true;
            continue;
        }
        if (blank(c)) {
            if (line_start) continue;
            ++blanks;
        } else {
            blanks = 0;
            line_start = false;
        }
        out.push_back(c);
    }
    return out;
}

template <class S>
S trim_lines(const S& in) {
    S out;
    out.reserve(in.size());
    bool gap = false;
    for (char16_t c : in) {
        if (white(c)) {
            gap = !out.empty();
            continue;
        }
        if (gap) out.push_back(' ');
        gap = false;
        out.push_back(c);
    }
    return out;
}

template <class S>
S trim_all(const S& in) {
    S out;
    out.reserve(in.size());
    for (char16_t c : in)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

template <class S>
size_t split_count(const S& in, const S& at) {
    std::vector<S> pieces;
    size_t from = 0;
    for (;;) {
        size_t found = in.find(at, from);
        pieces.push_back(in.substr(from, found == S::npos ? S::npos : found - from));
        if (found == S::npos) break;
        from = found + at.size();
    }
    return pieces.size();
}

}  // namespace

int main() {
    start_runtime();
    boot::build();
    // 10 MB of lines "  word, word, ... \t\n" and a 1,000-character pattern
    // at its end (its letters are the text's, in another order).
    std::string text;
    const char* words[] = {"alpha", "be", "gamma", "delta", "epsilon", "zeta", "eta", "theta"};
    for (size_t i = 0; text.size() < 10 * 1024 * 1024; ++i) {
        text += "  ";
        for (size_t w = 0; w < 8; ++w) {
            text += words[(i + w * 3) % 8];
            text += ", ";
        }
        text += "end \t\n";
    }
    std::string pattern;
    for (size_t i = 0; pattern.size() < 1000; ++i) pattern += words[(i * 5) % 8];
    pattern.resize(1000);
    std::string folded_pattern = pattern;
    for (char& c : folded_pattern) c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string hay = text + pattern;
    std::u16string wide(hay.begin(), hay.end());
    wide.insert(wide.begin(), char16_t(0x20AC));
    std::u16string wide_pattern(pattern.begin(), pattern.end());
    std::u16string wide_text(text.begin(), text.end());
    wide_text.insert(wide_text.begin(), char16_t(0x20AC));

    // The same texts in Kel: t (one-byte), w (two-byte), p and the folded pu.
    std::string setup =
        "t: make string! 10500000 i: 0 while [10485760 > length? t] [append t {  } "
        "repeat w 8 [append t pick [alpha be gamma delta epsilon zeta eta theta] 1 + remainder (i + (w - 1) * 3) 8 "
        "append t {, }] append t {end ^-^/} i: i + 1] "
        "p: make string! 1000 i: 0 while [1000 > length? p] [append p pick [alpha be gamma delta epsilon zeta eta "
        "theta] 1 + remainder i * 5 8 i: i + 1] p: copy/part p 1000 pu: uppercase copy p "
        "h: append copy t p w: head insert copy h #\"^(20AC)\" wt: head insert copy t #\"^(20AC)\" 0.0";
    bench::run_seconds(setup);
    if (bench::run_integer("length? h") != int64_t(hay.size())) {
        std::printf("the Kel text differs from the C++ one\n");
        return 1;
    }

    std::printf("median of %d runs\n", ROUNDS);
    double ours = median_of("to float! dt [trim copy t]");
    double theirs = median_time([&] { sink = trim_plain(std::string(text)).size(); });
    bench::report("trim 10 MB", ours, theirs, "C++ std::string");
    ours = median_of("to float! dt [trim copy wt]");
    theirs = median_time([&] { sink = trim_plain(std::u16string(wide_text)).size(); });
    bench::report("trim 10 MB, wide", ours, theirs, "C++ std::u16string");
    ours = median_of("to float! dt [trim/lines copy t]");
    theirs = median_time([&] { sink = trim_lines(std::string(text)).size(); });
    bench::report("trim/lines 10 MB", ours, theirs, "C++ std::string");
    ours = median_of("to float! dt [trim/all copy t]");
    theirs = median_time([&] { sink = trim_all(std::string(text)).size(); });
    bench::report("trim/all 10 MB", ours, theirs, "C++ std::string");

    ours = median_of("to float! dt [find/case h p]");
    theirs = median_time([&] { sink = hay.find(pattern); });
    bench::report("find/case 1,000 chars in 10 MB", ours, theirs, "std::string::find");
    ours = median_of("to float! dt [find h pu]");
    theirs = median_time([&] {
        auto it = std::search(hay.begin(), hay.end(), folded_pattern.begin(), folded_pattern.end(),
                              [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
        sink = uint64_t(it - hay.begin());
    });
    bench::report("find 1,000 chars in 10 MB, folded", ours, theirs, "std::search toupper");
    ours = median_of("to float! dt [find/case w p]");
    theirs = median_time([&] { sink = wide.find(wide_pattern); });
    bench::report("find/case 1,000 chars in 10 MB, wide", ours, theirs, "std::u16string::find");

    ours = median_of("to float! dt [split t {, }]");
    theirs = median_time([&] { sink = split_count(text, std::string(", ")); });
    bench::report("split 10 MB at \", \"", ours, theirs, "std::string pieces");
    ours = median_of("to float! dt [split wt {, }]");
    theirs = median_time([&] { sink = split_count(wide_text, std::u16string(u", ")); });
    bench::report("split 10 MB at \", \", wide", ours, theirs, "std::u16string pieces");
    return 0;
}
