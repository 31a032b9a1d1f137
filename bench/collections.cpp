// map! and vector! through their action slots, each against a plain C++
// reference on the same data in the same run:
//   - 1,000,000 puts and then selects of string keys against
//     std::unordered_map<std::string, int32_t>;
//   - v + 1 over 10,000,000 32-bit integers and v * 1.5 over 10,000,000
//     64-bit floats against a loop over a std::vector;
//   - the map row of bench/compare (500,000 string-key inserts and lookups,
//     the same Kel program) run in this process through the interpreter,
//     against /usr/bin/python3's dict as a child process minus its start-up.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/float.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/vector.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/platform/process.h"
#include "tests/boot-library.h"

namespace {

using namespace kel;

// KEYS sets the size of both map rows, and ELEMENTS sets the size of both vector rows.
constexpr int KEYS = 1000000;
constexpr int ELEMENTS = 10000000;

void map_rows() {
    std::vector<std::string> names(KEYS);
    // Each key is "key" followed by i * 7919, so i = 2 gives "key15838". Distinct i give distinct
    // keys, so each of the 1,000,000 puts adds a new entry.
    for (int i = 0; i < KEYS; ++i) names[size_t(i)] = "key" + std::to_string(int64_t(i) * 7919);
    // The keys as Kel strings, made once, in a block on the stack.
    Cell* keys = block::push_only(KEYS);
    for (int i = 0; i < KEYS; ++i) {
        // Each imported string is appended to the keys block and its own stack slot is popped.
        // Through the loop the stack holds only the keys block.
        Cell* s = string::import(reinterpret_cast<const uint8_t*>(names[size_t(i)].data()),
                                 int32_t(names[size_t(i)].size()), 0);
        block::append_cell(*keys, *s);
        stack::pop(1);
    }
    // The map, the result, the key and the value sit in stack slots so that the slot functions get
    // fixed Cell pointers. With the keys block these are the five cells popped at the end.
    Cell* m = stack::push(make_none());
    Cell* out = stack::push(make_none());
    Cell* key = stack::push(make_none());
    Cell* value = stack::push(make_none());
    // The map's put and select slots are fetched once, so the timed loops call them directly and
    // not through a per-call type lookup.
    auto put_slot = actions::slot_for<ACTION_PUT>(TYPE_MAP);
    auto select_slot = actions::slot_for<ACTION_SELECT>(TYPE_MAP);
    double put = bench::best_of(3, [&] {
        *m = *map::push_new(nullptr, 0);
        stack::pop(1);
        for (int i = 0; i < KEYS; ++i) {
            *key = block::buffer(*keys)->cells()[i];
            *value = make_integer(i);
            put_slot(out, m, key, value, false);
        }
    });
    // Both sums add up over the same number of best_of rounds, one from map! selects and one from
    // unordered_map finds. They are equal only when the two maps hold the same value for every
    // key.
    int64_t sum = 0;
    double select = bench::best_of(3, [&] {
        FindOptions o;
        for (int i = 0; i < KEYS; ++i) {
            *key = block::buffer(*keys)->cells()[i];
            select_slot(out, m, key, o);
            sum += cell_integer(*out);
        }
    });
    std::unordered_map<std::string, int32_t> reference;
    double ref_put = bench::best_of(3, [&] {
        // The reference map is emptied at the start of each round, as the map! is, so both time
        // inserts into an empty table.
        reference = {};
        for (int i = 0; i < KEYS; ++i) reference[names[size_t(i)]] = i;
    });
    int64_t ref_sum = 0;
    double ref_select = bench::best_of(3, [&] {
        for (int i = 0; i < KEYS; ++i) ref_sum += reference.find(names[size_t(i)])->second;
    });
    if (sum != ref_sum) std::printf("(sums differ: %lld %lld)\n", (long long)sum, (long long)ref_sum);
    bench::report("map! put, 1,000,000 string keys", put, ref_put, "unordered_map insert");
    bench::report("map! select, 1,000,000 string keys", select, ref_select, "unordered_map find");
    // This pops the keys block and the four working cells.
    stack::pop(5);
}

void vector_rows() {
    Cell* v = stack::push(make_none());
    vector::make_at(*v, ELEMENTS, TYPE_INTEGER, 4);
    for (int i = 0; i < ELEMENTS; ++i) vector::ks_append_int(*v, uint32_t(i));
    std::vector<int32_t> ints(static_cast<size_t>(ELEMENTS));
    for (int i = 0; i < ELEMENTS; ++i) ints[size_t(i)] = i;
    auto add = actions::slot_for<ACTION_ADD>(TYPE_VECTOR);
    auto multiply = actions::slot_for<ACTION_MULTIPLY>(TYPE_VECTOR);
    // in_frame calls a slot as a dispatcher would. It points the arguments at a fresh frame on top
    // of the stack, pushes the vector and the scalar as the two arguments, and runs the slot. It
    // then drops the frame and restores the saved arguments pointer, so every round starts from
    // the same stack.
    Cell* saved = stack::state.arguments;
    auto in_frame = [&](Cell vector, Cell scalar, auto slot) {
        stack::state.arguments = stack::state.top;
        stack::push(vector);
        stack::push(scalar);
        slot();
        stack::state.top = stack::state.arguments;
        stack::state.arguments = saved;
    };
    double ours = bench::best_of(3, [&] { in_frame(*v, make_integer(1), add); });
    double ref = bench::best_of(3, [&] {
        // The add is done on uint32_t and converted back, so repeated rounds can never hit signed
        // overflow.
        for (auto& x : ints) x = int32_t(uint32_t(x) + 1u);
        // The empty asm statement with a memory clobber keeps the compiler from removing or
        // merging the loop's stores, since the result is never read.
        asm volatile("" : : "r"(ints.data()) : "memory");
    });
    bench::report("vector! v + 1, 10,000,000 integers", ours, ref, "C++ loop");
    stack::pop(1);
    Cell* f = stack::push(make_none());
    vector::make_at(*f, ELEMENTS, TYPE_FLOAT, 8);
    for (int i = 0; i < ELEMENTS; ++i) vector::ks_append(*f, kel::float_::make_cell(double(i)));
    std::vector<double> doubles(static_cast<size_t>(ELEMENTS));
    for (int i = 0; i < ELEMENTS; ++i) doubles[size_t(i)] = double(i);
    // The float! scalar is built as a zeroed cell and its double is set to 1.5.
    Cell scale{TYPE_FLOAT, 0, 0, 0};
    set_cell_double(scale, 1.5);
    ours = bench::best_of(3, [&] { in_frame(*f, scale, multiply); });
    ref = bench::best_of(3, [&] {
        for (auto& x : doubles) x = x * 1.5;
        asm volatile("" : : "r"(doubles.data()) : "memory");
    });
    bench::report("vector! v * 1.5, 10,000,000 floats", ours, ref, "C++ loop");
    stack::pop(1);
}

// The child execs path with -c and the program, and exits with 127 if exec fails. The time counts
// process start-up. A path that is not executable, or any exit that is abnormal or nonzero, gives
// -1.
double run_child(const char* path, const char* program) {
    if (access(path, X_OK) != 0) return -1;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl(path, path, "-c", program, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A single failing run makes the whole result -1, so a missing or broken python3 is reported once
// and never averaged in.
double best_child(const char* program, int rounds) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        double t = run_child("/usr/bin/python3", program);
        if (t < 0) return -1;
        best = std::min(best, t);
    }
    return best;
}

void compare_row() {
    // Both programs insert the keys "key1" to "key500000" and then sum their selected values,
    // matching the loop bounds 1 to 500000.
    const char* kel =
        "m: make map! 500000 repeat i 500000 [put m append copy \"key\" i i] "
        "n: 0 repeat i 500000 [n: n + select m append copy \"key\" i] n";
    const char* python =
        "m = {}\nfor i in range(1, 500001):\n    m['key' + str(i)] = i\nn = 0\n"
        "for i in range(1, 500001):\n    n += m['key' + str(i)]\n";
    // test::load leaves the loaded code on the stack. Restoring top after the rounds drops it, and
    // each round resets top to discard whatever eval left.
    Cell* saved = stack::state.top;
    Cell* code = test::load(kel);
    double ours = bench::best_of(3, [code] {
        Cell* top = stack::state.top;
        if (interpreter::eval(*code, false)) std::abort();
        stack::state.top = top;
    });
    stack::state.top = saved;
    // An empty program times python3's start-up alone, which is subtracted from the dict run.
    double start = best_child("", 5);
    double py = best_child(python, 3);
    if (py < 0 || start < 0) {
        std::printf("%-44s %10.3f ms   python3 missing\n", "map row of bench/compare (in process)", ours * 1e3);
        return;
    }
    bench::report("map row of bench/compare (in process)", ours, py - start, "python3 dict");
}

void body(void*) {
    // All three rows run inside with_root_catch after the library is booted, because they rely on
    // the map!, vector! and interpreter actions being registered.
    with_root_catch([] {
        test::boot_library();
        map_rows();
        vector_rows();
        compare_row();
    });
}

}  // namespace

int main() {
    // body runs on the large stack that run_on_large_stack provides; its void* argument is unused
    // here.
    platform::run_on_large_stack(body, nullptr);
    return 0;
}
