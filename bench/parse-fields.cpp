// The forms users write for the fields of a log line, each matching the
// 200,000 lines of an event log
//     2024-05-02 01:01:07 INFO user=19772 action=edit ms=395
// with no captures, against the same rule with `some field` (a charset) for
// the date and the time, in the same run: counts before `skip` and before a
// charset (`10 skip`, `4 digit`, `8 10 skip`, `n skip`), `to`, `thru`, `opt`
// and a word holding the charset. Target: the counted `skip` at most 1.2x
// the charset rule, and no form an order of magnitude dearer. Then the
// six-field rule with its copies and a count of each level in a map against
// python3's `re.finditer` with six groups and a dict on the same text (a
// child process in the same run, reading the text from a file this run
// writes). Target: at most 1x python3's time.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/bench.h"
#include "bench/kel-run.h"
#include "bench/python.h"
#include "runtime/datatypes/string.h"
#include "tests/boot-library.h"

using namespace kel;

namespace {

constexpr int LINES = 200000;
constexpr int ROUNDS = 5;

std::string make_log() {
    std::mt19937 gen(7);
    const char* levels[] = {"INFO", "INFO", "INFO", "DEBUG", "WARN", "INFO", "INFO", "INFO", "INFO", "DEBUG"};
    const char* actions[] = {"edit", "view", "view", "login", "logout", "search", "upload", "delete"};
    std::string log;
    char line[128];
    for (int n = 1; n <= LINES; ++n) {
        uint32_t r = gen();
        int s = n % 86400;
        std::snprintf(line, sizeof line, "2024-05-%02d %02d:%02d:%02d %s user=%u action=%s ms=%u\n", 1 + n / 86400 % 28,
                      s / 3600, s / 60 % 60, s % 60, n % 20 == 7 ? "ERROR" : levels[r % 10], 1 + r / 10 % 99999,
                      actions[r / 1000000 % 8], r / 100 % 2000);
        log += line;
    }
    return log;
}

// One parse of the log by `any [RULE]`; exits when the rule does not match
// every line.
void parse_log(const std::string& rule) {
    if (bench::run_integer("either parse log [any [" + rule + "]] [1] [0]") != 1) {
        std::printf("the rule did not match the log: %s\n", rule.c_str());
        std::exit(1);
    }
}

// The times of two rules, the best of ROUNDS each, their runs taking turns
// so that a change of the machine's load falls on both, and the report of
// the first against the second.
void compare(const char* name, const std::string& rule, const char* reference_name, const std::string& reference) {
    double ours = 1e300, theirs = 1e300;
    for (int r = 0; r < ROUNDS; ++r) {
        ours = std::min(ours, bench::best_of(1, [&] { parse_log(rule); }));
        theirs = std::min(theirs, bench::best_of(1, [&] { parse_log(reference); }));
    }
    bench::report(name, ours, theirs, reference_name);
}

}  // namespace

int main() {
    test::boot_library();
    std::string log = make_log();
    const char* path = "/tmp/kel-bench-parse-fields.txt";
    FILE* f = std::fopen(path, "wb");
    if (!f) return 1;
    std::fwrite(log.data(), 1, log.size(), f);
    std::fclose(f);
    Cell* str =
        string::import(reinterpret_cast<const uint8_t*>(log.data()), int32_t(log.size()), string::ENCODING_UTF8);
    test::set_global("log", *str);
    bench::run_integer(
        "upper: charset [#\"A\" - #\"Z\"] digit: charset {0123456789} not-space: complement charset { ^/} "
        "field: not-space sp: #\" \" ten: 10 eight: 8 "
        "date: time: level: user: action: ms: none counts: make map! [] lines: total: 0 0");

    std::string rest = "some upper { user=} some digit { action=} some not-space { ms=} some digit newline";
    std::string charset = "some field { } some field { } " + rest;
    std::printf("%d log lines, best of %d\n", LINES, ROUNDS);
    const char* reference = "`some field` rule";
    struct Form {
        const char* name;
        std::string rule;
    };
    const Form forms[] = {
        {"`10 skip` `8 skip`", "10 skip { } 8 skip { } " + rest},
        {"`ten skip` (a word holding 10)", "ten skip { } eight skip { } " + rest},
        {"`8 10 skip` `0 8 skip`", "8 10 skip { } 0 8 skip { } " + rest},
        {"`4 digit #\"-\" 2 digit ...`",
         "4 digit #\"-\" 2 digit #\"-\" 2 digit { } 2 digit #\":\" 2 digit #\":\" 2 digit { } " + rest},
        {"`to { } skip`", "to { } skip to { } skip " + rest},
        {"`thru { }`", "thru { } thru { } " + rest},
        {"`opt sp` (a word holding a char)", "some field opt sp some field opt sp " + rest},
        {"`sp` (a word holding a char)", "some field sp some field sp " + rest},
    };
    for (const Form& form : forms) compare(form.name, form.rule, reference, charset);

    std::string copies =
        "copy date 10 skip { } copy time 8 skip { } copy level some upper { user=} copy user some digit "
        "{ action=} copy action some not-space { ms=} copy ms some digit newline";
    compare("six copies, `10 skip` `8 skip`", copies, "six copies, `some field`",
            "copy date some field { } copy time some field { } copy level some upper { user=} copy user some digit "
            "{ action=} copy action some not-space { ms=} copy ms some digit newline");

    auto python = bench::python_timings(
        "import re\n" + bench::python_best_of(ROUNDS) + "text = open('" + path +
        "').read()\n"
        "def fields():\n"
        "    counts = {}\n"
        "    lines = total = 0\n"
        "    for m in re.finditer(r'(.{10}) (.{8}) ([A-Z]+) user=(\\d+) action=(\\S+) ms=(\\d+)\\n', text):\n"
        "        date, clock, level, user, action, ms = m.groups()\n"
        "        lines += 1\n"
        "        counts[level] = counts.get(level, 0) + 1\n"
        "        total += int(ms)\n"
        "    return lines\n"
        "print('finditer', best(fields))\n");
    std::string with_map =
        copies + " (lines: lines + 1 put counts level 1 + any [select counts level 0] total: total + to integer! ms)";
    int64_t counted = 0;
    double ours = bench::best_of(ROUNDS, [&] {
        counted = bench::run_integer("lines: total: 0 counts: make map! [] parse log [any [" + with_map + "]] lines");
    });
    if (counted != LINES) {
        std::printf("the six-field rule counted %lld lines of %d\n", (long long)counted, LINES);
        return 1;
    }
    auto p = python.find("finditer");
    if (p != python.end())
        bench::report("six fields and a map of levels", ours, p->second, "python3 re.finditer");
    else
        std::printf("python3: missing\n");
    std::remove(path);
    return 0;
}
