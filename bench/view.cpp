// The view engine on the recording platform (no log kept), two ratios from
// the same run, median of several runs each:
// - `show` of a new window holding 10 panels of 100 faces, against `make
//   face!` of the same 1,000 faces (the faces' own cost);
// - setting `color` on a realised face with auto-sync off (the face's
//   change handler marks the facet), against setting a field of an object
//   whose `on-change*` is an empty function.
// And instructions per face, counted by callgrind (the program runs itself
// under valgrind, instrumented only around the measured code, after one
// run of it to warm up): a VID `layout` of 200 text faces and `show` of that
// window, against `make face!` of 200 text faces. Without valgrind on the
// machine these rows are left out.
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench.h"
#include "bench/instruction-count.h"
#include "bench/kel-run.h"
#include "tests/boot-library.h"

namespace {

using namespace kel;

constexpr int ROUNDS = 7;

// The tree is made outside the timed show; `unview/all` closes it after.
// The reference makes the same tree: the window, 10 panels, 1,000 faces.
const char* const SETUP = R"(
bench-tree: func [/local panels kids] [
	panels: make block! 10
	loop 10 [
		kids: make block! 100
		loop 100 [append kids make face! [type: 'base size: 2x1]]
		append panels make face! [type: 'panel size: 80x24 pane: kids]
	]
	make face! [type: 'window size: 80x24 offset: 0x0 pane: panels]
]
bench-show: func [/local w t] [
	w: bench-tree
	t: dt [show w]
	unview/all
	t
]
bench-face: make face! [type: 'base]
show/force bench-face
bench-plain: object [color: none on-change*: func [word old new] []]
)";

constexpr int COUNTED_FACES = 200;

// The measured code of each counted row: a function that the warm-up runs
// once before it is counted.
const char* const COUNT_SETUP = R"(
bench-spec: make block! 400
repeat i 200 [append bench-spec compose [text (rejoin ["t" i])]]
bench-win: none
count-layout: does [bench-win: layout bench-spec]
count-show: does [show bench-win]
count-make: does [repeat i 200 [make face! [type: 'text text: "t"]]]
)";

// In the process valgrind runs: the row's function once uncounted, then
// once counted. `show` takes a window laid out but not shown yet.
int count_mode(const std::string& what) {
    test::boot_library();
    bench::run_seconds(std::string(SETUP) + COUNT_SETUP + " 0.0");
    std::string run = "count-" + what + " 0.0";
    if (what == "show") bench::run_seconds("count-layout 0.0");
    bench::run_seconds(run);
    if (what == "show") bench::run_seconds("unview/all count-layout 0.0");
    bench::counted([&] { bench::run_seconds(run); });
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The recording platform: `show` needs no terminal, and neither output
    // nor input is one under valgrind or a redirection.
    setenv("KEL_VIEW", "record", 1);
    if (argc > 2 && std::strcmp(argv[1], "--count") == 0) return count_mode(argv[2]);
    test::boot_library();
    bench::run_seconds(std::string(SETUP) + " 0.0");

    double show = bench::median_of("to float! bench-show", ROUNDS);
    double make = bench::median_of("to float! dt [bench-tree]", ROUNDS);
    bench::report("show of 10 panels of 100 faces", show, make, "make face! of them");

    const char* set_color =
        "system/view/auto-sync?: false "
        "t: to float! dt [repeat i 100000 [bench-face/color: i]] "
        "system/view/auto-sync?: true t";
    double color = bench::median_of(set_color, ROUNDS);
    double plain = bench::median_of("to float! dt [repeat i 100000 [bench-plain/color: i]]", ROUNDS);
    bench::report("color of a realised face, auto-sync off", color, plain, "empty on-change* field");

    if (!bench::valgrind_present()) return 0;
    double made = bench::count_instructions(argv[0], "make") / COUNTED_FACES;
    for (const char* what : {"layout", "show"}) {
        double per_face = bench::count_instructions(argv[0], what) / COUNTED_FACES;
        bench::report_instructions(std::string(what) + " of 200 text faces (VID)", per_face, "make face! of them", made,
                                   "face");
    }
    return 0;
}
