#include "environment/boot/library-steps.h"

#include <cstdlib>
#include <cstring>

#include "console/routines.h"
#include "environment/boot/console-stage.h"
#include "environment/boot/object-field.h"
#include "environment/boot/routine-table.h"
#include "environment/build-info.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/date.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/map.h"
#include "runtime/datatypes/native.h"
#include "runtime/datatypes/none.h"
#include "runtime/datatypes/object.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/symbol.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/intrinsics.h"
#include "runtime/io/os-path.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "runtime/platform/process.h"
#include "runtime/text/unicode.h"
#include "view/recorder.h"
#include "view/terminal/draw-routines.h"
#include "view/terminal/platform-routines.h"
#include "view/terminal/routines.h"
#include "view/terminal/terminal-modes.h"
#include "view/view-routines.h"

namespace kel::library {

namespace {

Cell global_value(const char* name) { return *context::get(word::make(symbol::make(name))); }

// The object at a path of fields from `system` ("state/GC").
Cell system_object(const char* path) {
    Cell obj = global_value("system");
    std::string rest = path;
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string name = rest.substr(0, slash);
        obj = *object::required_slot(obj, {name.c_str()});
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    }
    return obj;
}

// Sets each routine of the table into the field its word names under
// `system`.
void set_system_routines() {
    for (const RoutineDef& def : system_routines()) {
        std::string path = def.word;
        size_t slash = path.rfind('/');
        Cell obj = system_object(path.substr(0, slash).c_str());
        Rooted keep(obj);
        stack::Mark mark;
        Cell* r = routines::push(def);
        *object::required_slot(obj, {path.substr(slash + 1).c_str()}) = *r;
    }
}

// What the runtime made that `system` holds: the global context as
// system/words, the error catalog and prototype and the routines of its
// sub-objects; and what the runtime reads of it: system/state for error
// reports.
void install_system() {
    Cell system = global_value("system");
    Rooted keep(system);
    Cell words{TYPE_OBJECT, context::global(), uint32_t(-1), 0};
    *context::owner_of(context::global()) = words;
    *object::required_slot(system, {"words"}) = words;
    *object::required_slot(system, {"catalog", "errors"}) = error::catalog();
    *object::required_slot(system, {"standard", "error"}) = error::prototype();
    Cell state = *object::required_slot(system, {"state"});
    error::install_state(state);
    set_system_routines();
}

// What install_system sets outside the heap: the runtime's hold on
// system/state and the routine table.
void attach_system() {
    error::install_state(*object::required_slot(global_value("system"), {"state"}));
    routines::attach(system_routines());
}

// Text the system hands the process (the command line, its arguments):
// bytes, decoded as file names from the system are, so that an argument that
// is not UTF-8 (a Latin-1 file name) arrives whole, each stray byte as
// U+DC80-U+DCFF, and names the same file again. Pushed on the argument stack.
Cell* push_os_text(const std::string& text) {
    Cell made = make_none();
    Rooted keep(made);
    os_path::make_name(made, text, TYPE_STRING, false);
    return stack::push(made);
}

// The command line in system/script/args.
void install_script_args() {
    stack::Mark mark;
    Cell* text = push_os_text(platform::get_command_line());
    *object::required_slot(global_value("system"), {"script", "args"}) = *text;
}

// system/options/args from argv itself: every argument after the program
// path, exactly as the shell gave it.
void install_argv() {
    stack::Mark mark;
    Cell* args = stack::push(make_none());
    block::make_at(*args, sys.argc);
    args->header = TYPE_BLOCK;
    for (int i = 1; i < sys.argc; ++i) {
        Cell* text = push_os_text(sys.argv[i]);
        block::append_cell(*args, *text);
        stack::pop(1);
    }
    *object::required_slot(global_value("system"), {"options", "args"}) = *args;
}

// The build metadata the configure step captured (build-info.h): the build
// and commit dates in UTC, and build-basename as a string. A build made
// outside a repository has no commit: system/build/git is none there, so
// readers (about) tell "no repository information" from an empty record.
void install_build() {
    Cell system = global_value("system");
    Rooted keep(system);
    stack::Mark mark;
    *object::required_slot(system, {"build", "date"}) = date::of_instant(build_info::BUILD_TIME, 0.0, 0);
    Cell config = *object::required_slot(system, {"build", "config"});
    *object::required_slot(config, {"build-basename"}) = *push_utf8(build_info::BASENAME);
    if (!build_info::GIT_COMMIT[0]) {
        *object::required_slot(system, {"build", "git"}) = none_value;
        return;
    }
    Cell git = *object::required_slot(system, {"build", "git"});
    Rooted keep_git(git);
    *object::required_slot(git, {"branch"}) = *push_utf8(build_info::GIT_BRANCH);
    *object::required_slot(git, {"message"}) = *push_utf8(build_info::GIT_MESSAGE);
    *object::required_slot(git, {"ahead"}) = make_integer(build_info::GIT_AHEAD);
    if (build_info::GIT_DATE) *object::required_slot(git, {"date"}) = date::of_instant(build_info::GIT_DATE, 0.0, 0);
    *object::required_slot(git, {"commit"}) = word::issue_of(build_info::GIT_COMMIT);
}

void install_null_handle() {
    Cell w = context::add_global(symbol::make("null-handle"), false, true);
    context::set(w, handle::make_cell(0, 0));
}

// system/console/init: the console's routine that names the window and
// reads its size.
void install_console_init() {
    Cell console = *object::required_slot(global_value("system"), {"console"});
    Rooted keep(console);
    stack::Mark mark;
    Cell* r = console::push_init_routine();
    *object::required_slot(console, {"init"}) = *r;
}

// The context that a library function's body reaches through the word
// `name` (the first such word of its body, which is bound to it): how
// start-up finds a context that no global word holds.
NodeId context_through(const char* function_word, const char* name) {
    Cell fn = global_value(function_word);
    if (type_of(fn) != TYPE_FUNCTION) internal_fault();
    Cell body = memory::buffer_of(fn.data3)->cells()[0];
    int32_t sym = symbol::make(name);
    SeriesBuffer* b = block::buffer(body);
    for (const Cell* c = b->cells(); c < b->cells() + b->cell_count(); ++c)
        if (type_of(*c) == TYPE_WORD && symbol::resolve(int32_t(c->data2)) == symbol::resolve(sym) &&
            c->data1 != context::global())
            return c->data1;
    internal_fault();
}

// Sets each routine of the table into the field its word names in the
// context.
void set_context_routines(NodeId ctx, std::span<const RoutineDef> defs) {
    for (const RoutineDef& def : defs) {
        stack::Mark mark;
        Cell* r = routines::push(def);
        int32_t index = context::find_word(ctx, symbol::make(def.word), false);
        if (index < 0) internal_fault();
        context::values_of(*context::cell_of(ctx))[index] = *r;
    }
}

// The routines of the JSON and CSV contexts, each context found through the
// library function its table names.
void install_codec_routines() {
    for (const ContextRoutines& c : codec_context_routines())
        set_context_routines(context_through(c.function_word, c.word), c.routines);
}

// The context of the codec object under the name in system/codecs.
NodeId codec_context(const char* name) {
    Cell codecs = *object::required_slot(global_value("system"), {"codecs"});
    const Cell* codec = map::lookup(codecs, word::make(symbol::make(name)), COMP_EQUAL);
    if (!codec || type_of(*codec) != TYPE_OBJECT) internal_fault();
    return codec->data1;
}

// The routines of the image codec objects and of the kelbin one.
void install_image_codecs() {
    for (const CodecRoutines& c : image_codec_routines()) set_context_routines(codec_context(c.codec), c.routines);
}

void install_kelbin_routines() { set_context_routines(codec_context("kelbin"), kelbin_routines()); }

// The terminal backend's routines in system/view/platform, or the recording
// platform's with KEL_VIEW=record.
void install_view_platform() {
    const char* kind = std::getenv("KEL_VIEW");
    if (kind && std::strcmp(kind, "record") == 0)
        view::install_recorder();
    else
        gui::install_platform();
}

// The library functions whose calls run C++ bodies (evaluator/intrinsics.h).
void install_intrinsics() { intrinsics::install_all(global_value); }

}  // namespace

Cell* push_utf8(const std::string& text) {
    Cell* s = stack::push(make_none());
    string::ks_make_at(*s, int32_t(text.size()) + 1);
    if (!text.empty())
        unicode::load_utf8_into(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), *s, nullptr);
    return s;
}

void run_step(const char* name, const Cell*) {
    struct Step {
        const char* name;
        void (*run)();
    };
    static const Step steps[] = {
        {"routines", [] { routines::make_words(general_routines()); }},
        {"null-handle", install_null_handle},
        {"fix-arities", native::fix_arities},
        {"type-predicates", [] { routines::make_words(type_predicates()); }},
        {"system", install_system},
        {"script-args", install_script_args},
        {"build", install_build},
        {"argv", install_argv},
        {"console-routines", install_console_routines},
        {"image-codecs", install_image_codecs},
        {"console-init", install_console_init},
        {"codec-routines", install_codec_routines},
        {"kelbin-routines", install_kelbin_routines},
        {"event-routines", [] { routines::make_words(gui::event_routines()); }},
        {"view-routines", [] { routines::make_words(view::view_routines()); }},
        {"terminal-backend", gui::install},
        {"terminal-start", gui::start_terminal},
        {"view-platform", install_view_platform},
        {"draw", gui::start_draw},
        {BUILT_STEP, [] {}},
        {"intrinsics", install_intrinsics},
    };
    for (const Step& s : steps)
        if (std::strcmp(s.name, name) == 0) return s.run();
    internal_fault();
}

bool attach_step(const char* name) {
    struct Step {
        const char* name;
        void (*attach)();
    };
    static const Step steps[] = {
        {"routines", [] { routines::attach(general_routines()); }},
        {"null-handle", [] {}},
        {"fix-arities", native::set_arities_fixed},
        {"type-predicates", [] { routines::attach(type_predicates()); }},
        {"system", attach_system},
        {"build", [] {}},
        {"image-codecs",
         [] {
             for (const CodecRoutines& c : image_codec_routines()) routines::attach(c.routines);
         }},
        {"kelbin-routines", [] { routines::attach(kelbin_routines()); }},
        {"codec-routines",
         [] {
             for (const ContextRoutines& c : codec_context_routines()) routines::attach(c.routines);
         }},
        {"event-routines", [] { routines::attach(gui::event_routines()); }},
        {"view-routines", [] { routines::attach(view::view_routines()); }},
        {"terminal-backend", gui::attach},
        {"view-platform", [] { routines::attach(gui::platform_routines()); }},
        {"draw", gui::attach_draw},
        {"console-routines", attach_console_routines},
        {"console-init", console::attach_init_routine},
    };
    for (const Step& s : steps)
        if (std::strcmp(s.name, name) == 0) {
            s.attach();
            return true;
        }
    return false;
}

}  // namespace kel::library
