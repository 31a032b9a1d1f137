/*
 * Binds the view engine's platform routines to the terminal backend. Each routine reads its
 * arguments from the `Arg` array, calls the backend's view, event-loop or text functions, and
 * leaves its answer in the frame's first cell through `answer`. The routine table is built once by
 * pairing `FUNCTIONS` with the recorder's specs by word, so the specs and result types come from
 * the recorder and the code comes from here. `install_platform` writes that table into
 * `system/view/platform`. Several routines answer none without doing anything, because the
 * character grid has no pixels, screens or GPU to act on.
 */
#include "view/terminal/platform-routines.h"

#include <cstring>
#include <vector>

#include "environment/boot/object-field.h"
#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/core/types.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/datatype.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/image.h"
#include "runtime/datatypes/logic.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/pair.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "view/recorder.h"
#include "view/terminal/event-dispatch.h"
#include "view/terminal/event-loop.h"
#include "view/terminal/face-fields.h"
#include "view/terminal/system-view.h"
#include "view/terminal/terminal-modes.h"
#include "view/terminal/text-layout.h"
#include "view/terminal/view-lifecycle.h"

namespace kel::gui {

namespace {

using routines::Arg;
using routines::Result;

// The frame's first cell, where a routine leaves its answer.
Result answer(const Cell& value) {
    Cell* out = stack::state.arguments;
    // A frame with no argument has its top at the arguments pointer, so a none is pushed first;
    // otherwise the write below would land on a cell that is not on the stack.
    if (stack::state.top == out) stack::push(make_none());
    *out = value;
    return {};
}
Result none() { return answer(make_none()); }

[[noreturn]] void invalid_type(const Cell& value) {
    // The error names the value's datatype, not the value itself; this function never returns, so
    // callers need no code after it.
    fire(ErrorId::script_invalid_type, {datatype::make(type_of(value))});
}

WidgetId widget_of_handle(const Cell& h) { return WidgetId(handle::value_of(h)); }

Result make_null_handle(const Arg*, int32_t) { return answer(handle::make_cell(0, handle::CLASS_NULL)); }

Result fetch_all_screens(const Arg*, int32_t) { return none(); }

Result get_screen_size(const Arg*, int32_t) {
    // The answer is the measured terminal as a pair of columns by rows, for example 80x24 when the
    // terminal does not tell its size.
    ScreenSize size = measure();
    return answer(pair::make_cell(size.columns, size.rows));
}

Result size_text(const Arg* a, int32_t) {
    const Cell& value = *a[1].cell;
    if (type_of(value) != TYPE_STRING && type_of(value) != TYPE_NONE) invalid_type(value);
    // A none argument means the face's own text is measured; for example, `size-text face none`
    // with a text facet of "abc" measures "abc". A text that is still no string answers none.
    Cell text = type_of(value) == TYPE_STRING ? value : facet(*a[0].cell, Facet::text);
    return answer(type_of(text) == TYPE_STRING ? get_text_size(text) : make_none());
}

Result on_change_facet(const Arg* a, int32_t) {
    // A none in the added argument is passed on as unset. The local copy is rooted while the
    // update runs.
    Cell added = type_of(*a[4].cell) == TYPE_NONE ? make_unset() : *a[4].cell;
    Rooted keep(added);
    OS_update_facet(*a[0].cell, *a[1].cell, *a[2].cell, *a[3].cell, added, a[5].integer, a[6].integer);
    return none();
}

Result update_text(const Arg* a, int32_t) {
    get_text_alt(*a[0].cell);
    return none();
}

Result update_font_of(const Arg* a, int32_t) {
    update_font(*a[0].cell, a[1].integer);
    return none();
}

Result update_para_of(const Arg* a, int32_t) {
    update_para(*a[0].cell, a[1].integer);
    return none();
}

Result destroy_view(const Arg* a, int32_t) {
    OS_destroy_view(*a[0].cell, a[1].integer != 0);
    return none();
}

Result detach_image(const Arg* a, int32_t) {
    // The owner is cleared only when the series services provide a `set_owner` function.
    if (auto set_owner = series::services().set_owner) set_owner(*a[0].cell, nullptr, nullptr);
    return none();
}

bool is_screen(const Cell& face) { return is_word(facet(face, Facet::type), "screen"); }

// Every value of a block is tested before any face is updated.
Result update_view(const Arg* a, int32_t) {
    const Cell& faces = *a[0].cell;
    if (type_of(faces) == TYPE_BLOCK) {
        int32_t n = block::ks_length(faces);
        // All values are checked first, so a block holding one non-object fires before any face
        // has changed.
        for (int32_t i = 0; i < n; ++i) {
            const Cell& v = *block::ks_abs_at(faces, int32_t(faces.data1) + i);
            if (type_of(v) != TYPE_OBJECT) invalid_type(v);
        }
        // By index, the length read again: an update runs Kel code.
        for (int32_t i = 0; i < block::ks_length(faces); ++i) {
            Cell face = *block::ks_abs_at(faces, int32_t(faces.data1) + i);
            // Each face is copied out and rooted, because the block may change while the update
            // runs Kel code. Only faces whose `state` facet is a block are updated.
            Rooted keep(face);
            if (type_of(face) == TYPE_OBJECT && type_of(facet(face, Facet::state)) == TYPE_BLOCK) OS_update_view(face);
        }
    } else if (type_of(faces) == TYPE_OBJECT) {
        // A screen face given alone is left as it is.
        if (!is_screen(faces)) OS_update_view(faces);
    } else {
        invalid_type(faces);
    }
    return none();
}

Result refresh_window(const Arg* a, int32_t) {
    request_redraw(widget_of_handle(*a[0].cell));
    return none();
}

Result redraw(const Arg* a, int32_t) {
    // A face without a widget (handle 0) has nothing to redraw.
    if (WidgetId id = face_handle(*a[0].cell)) request_redraw(id);
    return none();
}

Result show_window(const Arg* a, int32_t) {
    OS_show_window(widget_of_handle(*a[0].cell));
    return none();
}

// A window that no one could ever see or answer is refused at once: its loop
// would wait for keys that nothing reads, or end unseen.
void check_window_can_show(const Cell& face) {
    if (!is_word(facet(face, Facet::type), "window")) return;
    // Each `fire` throws, so no case falls through into the next; a face that is not a window is
    // never checked.
    switch (os().cannot_show()) {
    case CannotShow::NO:
        return;
    case CannotShow::OUTPUT_NOT_TERMINAL:
        fire(ErrorId::script_output_not_terminal);
    case CannotShow::INPUT_NOT_TERMINAL:
        fire(ErrorId::script_input_not_terminal);
    case CannotShow::TERMINAL_CANNOT_DRAW:
        fire(ErrorId::script_terminal_cannot_draw);
    }
}

Result make_view(const Arg* a, int32_t) {
    check_window_can_show(*a[0].cell);
    // The second argument is the parent's handle, read as a widget id; the new widget is answered
    // as a window-class handle.
    WidgetId id = OS_make_view(*a[0].cell, widget_of_handle(*a[1].cell));
    return answer(handle::make_cell(int32_t(id), handle::CLASS_WINDOW));
}

// `draw` has checked the block and told the image's owner (draw-on-image);
// the grid changes no pixel, so nothing is left to do here.
Result draw_image(const Arg*, int32_t) { return none(); }

// A face's draw block is drawn with the face: nothing to do here.
Result draw_face(const Arg* a, int32_t) {
    get_flags(facet(*a[0].cell, Facet::flags));
    // Only a face that already has a widget is drawn.
    if (face_handle(*a[0].cell)) OS_draw_face(*a[0].cell);
    return none();
}

// Answers 1 when the loop's last read found input, otherwise 0.
Result do_event_loop(const Arg* a, int32_t) { return {do_events(a[0].integer != 0) ? 1 : 0}; }

Result exit_event_loop(const Arg*, int32_t) {
    post_quit_msg();
    return none();
}

// No font dialog exists here: the given font is answered unchanged.
Result request_font(const Arg* a, int32_t) { return answer(*a[0].cell); }

// The terminal's requesters (TUI-helpers) with every argument the caller
// gave: the title, the name or directory, the filter and the two flags.
Result requester(const char* name, const Arg* a) {
    // The helper stays rooted while its five arguments are pushed and it runs. The two flags go in
    // as logic values, and the call is named by the requester's word.
    Cell fn = tui_helper(name);
    Rooted keep(fn);
    Cell* args = stack::push(*a[0].cell);
    stack::push(*a[1].cell);
    stack::push(*a[2].cell);
    stack::push(logic::make_cell(a[3].integer != 0));
    stack::push(logic::make_cell(a[4].integer != 0));
    Cell result = interpreter::call_function(fn, args, 5, word::make(symbol::make(name)));
    return answer(result);
}

Result request_file(const Arg* a, int32_t) { return requester("request-file", a); }
Result request_dir(const Arg* a, int32_t) { return requester("request-dir", a); }

Result request_color(const Arg* a, int32_t) { return answer(OS_request_color(*a[0].cell)); }

Result text_box_metrics_of(const Arg* a, int32_t) {
    const Cell& box = *a[0].cell;
    Cell type = facet(box, Facet::type);
    // Only rich-text faces are accepted. A face whose text is no string answers none rather than
    // metrics.
    if (!is_word(type, "rich-text")) fire(ErrorId::script_face_type, {type});
    if (type_of(facet(box, Facet::text)) != TYPE_STRING) return none();
    return answer(text_box_metrics(box, *a[1].cell, a[2].integer));
}

Result update_scroller_of(const Arg* a, int32_t) {
    update_scroller(*a[0].cell, a[1].integer);
    return none();
}

Result set_dark_mode_of(const Arg* a, int32_t) {
    set_dark_mode(*a[0].cell, a[1].integer != 0);
    return none();
}

// Answers 0: dark mode is never supported.
Result support_dark_mode(const Arg*, int32_t) { return {0}; }

Result toggle_gpu(const Arg*, int32_t) { return none(); }

// Each routine by the word of its field. The specs are the platform's, the
// same texts the recording platform declares.
struct Named {
    const char* word;
    routines::Routine fn;
};
const Named FUNCTIONS[] = {
    {"make-null-handle", make_null_handle},
    {"fetch-all-screens", fetch_all_screens},
    {"get-screen-size", get_screen_size},
    {"size-text", size_text},
    {"on-change-facet", on_change_facet},
    {"update-text", update_text},
    {"update-font", update_font_of},
    {"update-para", update_para_of},
    {"destroy-view", destroy_view},
    {"detach-image", detach_image},
    {"update-view", update_view},
    {"refresh-window", refresh_window},
    {"redraw", redraw},
    {"show-window", show_window},
    {"make-view", make_view},
    {"draw-image", draw_image},
    {"draw-face", draw_face},
    {"do-event-loop", do_event_loop},
    {"exit-event-loop", exit_event_loop},
    {"request-font", request_font},
    {"request-file", request_file},
    {"request-dir", request_dir},
    {"request-color", request_color},
    {"text-box-metrics", text_box_metrics_of},
    {"update-scroller", update_scroller_of},
    {"set-dark-mode", set_dark_mode_of},
    {"support-dark-mode?", support_dark_mode},
    {"toggle-GPU", toggle_gpu},
};

// The two lists name their routines in the same order: each word is looked
// for from the one after the last found (start-up makes this table).
std::vector<routines::Entry> make_entries() {
    std::vector<routines::Entry> entries;
    constexpr size_t count = std::size(FUNCTIONS);
    // `from` is a rotating cursor. After a match at index i the next search starts at i+1 and
    // wraps with the modulo, so two lists in the same order match each word on the first try. Spec
    // words missing from `FUNCTIONS` are skipped.
    size_t from = 0;
    for (const routines::Entry& spec : view::recorder_routines())
        for (size_t k = 0; k < count; ++k) {
            const Named& n = FUNCTIONS[(from + k) % count];
            if (std::strcmp(n.word, spec.word) != 0) continue;
            entries.push_back({spec.word, spec.spec, spec.result_type, n.fn});
            from = (from + k + 1) % count;
            break;
        }
    // Fewer matches than `FUNCTIONS` entries, or more from repeated spec words, both end in an
    // internal fault; the table needs exactly the 28 pairs.
    if (entries.size() != count) internal_fault();
    return entries;
}

const std::vector<routines::Entry>& entries() {
    // A function-local static: the table is built on the first call and reused afterwards.
    static const std::vector<routines::Entry> table = make_entries();
    return table;
}

}  // namespace

// The span points into that static vector, so it stays valid for the whole process.
std::span<const routines::Entry> platform_routines() { return entries(); }

void install_platform() {
    // The entries become the routine fields of `system/view/platform`.
    library::set_routine_fields(object::field_value(object::system_value(), {"view", "platform"}), entries());
}

}  // namespace kel::gui
