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

// The trims rewrite the copy in place, as Kel's do: a write index that never
// passes the read index, through a pointer to the units, then one resize.
// The same code serves std::string and std::u16string (a second string
// built by push_back cost far more over two-byte units than over one-byte
// ones, which flattered Kel's wide row).

// trim without refinements: blanks at line starts and ends and blank lines at
// both ends removed.
template <class S>
size_t trim_plain(S& s) {
    using T = typename S::value_type;
    size_t start = 0, end = s.size();
    while (start < end && white(s[start])) ++start;
    while (end > start && white(s[end - 1])) --end;
    T* p = s.data();
    size_t w = 0, blanks = 0;
    bool line_start = true;
    for (size_t i = start; i < end; ++i) {
        T c = p[i];
        if (c == '\n') {
            w -= blanks;
            blanks = 0;
            p[w++] = c;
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
        p[w++] = c;
    }
    s.resize(w);
    return w;
}

template <class S>
size_t trim_lines(S& s) {
    using T = typename S::value_type;
    T* p = s.data();
    size_t w = 0;
    bool gap = false;
    for (size_t i = 0, n = s.size(); i < n; ++i) {
        T c = p[i];
        if (white(c)) {
            gap = w != 0;
            continue;
        }
        if (gap) p[w++] = ' ';
        gap = false;
        p[w++] = c;
    }
    s.resize(w);
    return w;
}

template <class S>
size_t trim_all(S& s) {
    using T = typename S::value_type;
    T* p = s.data();
    size_t w = 0;
    for (size_t i = 0, n = s.size(); i < n; ++i) {
        T c = p[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') p[w++] = c;
    }
    s.resize(w);
    return w;
}

// A copy of the text trimmed by fn: the size left.
template <class S, class Fn>
size_t trimmed_copy(const S& text, Fn&& fn) {
    S copy(text);
    return fn(copy);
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
    double theirs = median_time([&] { sink = trimmed_copy(text, trim_plain<std::string>); });
    bench::report("trim 10 MB", ours, theirs, "C++ std::string");
    ours = median_of("to float! dt [trim copy wt]");
    theirs = median_time([&] { sink = trimmed_copy(wide_text, trim_plain<std::u16string>); });
    bench::report("trim 10 MB, wide", ours, theirs, "C++ std::u16string");
    ours = median_of("to float! dt [trim/lines copy t]");
    theirs = median_time([&] { sink = trimmed_copy(text, trim_lines<std::string>); });
    bench::report("trim/lines 10 MB", ours, theirs, "C++ std::string");
    ours = median_of("to float! dt [trim/all copy t]");
    theirs = median_time([&] { sink = trimmed_copy(text, trim_all<std::string>); });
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
