// The file layer over string-family values: each converts the value to its
// OS path and maps the byte-path entry's failure to the language's result.
#include <cstring>
#include <string>

#include "runtime/core/fire.h"
#include "runtime/datatypes/runtime-words.h"
#include "runtime/datatypes/series.h"
#include "runtime/datatypes/string.h"
#include "runtime/datatypes/word.h"
#include "runtime/evaluator/interrupt-check.h"
#include "runtime/io/os-path.h"
#include "runtime/io/simple-io.h"
#include "runtime/memory/roots.h"
#include "runtime/platform/files.h"
#include "runtime/platform/input-reader.h"

namespace kel::simple_io {

namespace {

// A refinement counts only when its pointer is non-null and its cell is not none.
bool given(const Cell* cell) { return cell && type_of(*cell) != TYPE_NONE; }

// The integer of a /part or /seek argument; script/invalid-refine-arg for
// any other type.
int64_t part_value(const Cell& cell) {
    // Fires before any I/O, so a bad /part or /seek leaves the file untouched.
    if (type_of(cell) != TYPE_INTEGER) series::fire_invalid_refine_arg(words::Ref::part, cell);
    return cell_integer(cell);
}
int64_t seek_value(const Cell& cell) {
    if (type_of(cell) != TYPE_INTEGER) fire(ErrorId::script_invalid_refine_arg, {word::refinement_of("seek"), cell});
    return cell_integer(cell);
}

}  // namespace

// When the value has no OS path, up to its last three units, never before its head, are mapped to
// bytes: '/' and '.' are kept and every other unit becomes 'x'. That is enough for the byte test
// of the last part. For example, a text ending in "a/.." gives "/..", which is true.
bool dir_spelling(const Cell& text) {
    std::string path;
    // A text without an OS path still has a spelling: test its last units.
    if (!os_path::from_text(text, path)) {
        path.clear();
        SeriesBuffer* b = memory::buffer_of(cell_node(text));
        uint32_t unit = b->unit();
        int64_t total = int64_t((b->tail - b->offset) >> unicode::unit_shift(unit));
        // A negative data1 counts as head 0.
        int64_t head = int32_t(text.data1) < 0 ? 0 : int32_t(text.data1);
        for (int64_t i = total - 3 < head ? head : total - 3; i < total; ++i) {
            uint32_t cp = unicode::get_unit(b->head_ptr(), unit, uint64_t(i));
            path.push_back(cp == '/' || cp == '.' ? char(cp) : 'x');
        }
    }
    return dir_spelling(path);
}

// Answers 0 with out set. If the path cannot be converted or the read fails, it answers
// raise_error's result for access_cannot_open naming the file, and out is left as it was.
uint32_t read(Cell* out, const Cell& file, const Cell* part, const Cell* seek, bool binary, bool lines) {
    ReadOptions options;
    options.binary = binary;
    options.lines = lines;
    if (given(part)) options.part = part_value(*part);
    if (given(seek)) options.seek = seek_value(*seek);
    std::string path;
    Cell result = make_unset();
    // Result stays rooted while the read allocates its series.
    Rooted keep(result);
    if (!os_path::from_text(file, path) || !read(&result, path, options))
        return raise_error(ErrorId::access_cannot_open, {file});
    *out = result;
    return 0;
}

// A null file gives the byte layer a null path, which is how write_stdout reaches it. The answer
// is the byte layer's count. WRITE_FAILED fires access_cannot_open, and WRITE_NOT_WRITTEN fires
// access_cannot_write with strerror's text for the errno that was reported.
int64_t write(const Cell* file, const Cell& value, const Cell* part, const Cell* seek, bool binary, bool append,
              bool lines) {
    WriteOptions options;
    options.binary = binary;
    options.append = append;
    options.lines = lines;
    if (given(part)) options.part = part_value(*part);
    if (given(seek)) options.seek = seek_value(*seek);
    // Target is none when there is no file; it serves only as the errors' argument.
    Cell target = file ? *file : make_none();
    std::string path;
    if (file && !os_path::from_text(*file, path)) fire(ErrorId::access_cannot_open, {target});
    int write_errno = 0;
    int64_t n = write(file ? &path : nullptr, value, options, &write_errno);
    if (n == WRITE_FAILED) fire(ErrorId::access_cannot_open, {target});
    if (n == WRITE_NOT_WRITTEN) {
        // Target and reason are rooted because import_at allocates the reason string.
        Rooted keep(target);
        const char* text = std::strerror(write_errno);
        Cell reason{};
        Rooted keep_reason(reason);
        string::import_at(reinterpret_cast<const uint8_t*>(text), int32_t(std::strlen(text)), &reason,
                          string::ENCODING_UTF8);
        fire(ErrorId::access_cannot_write, {target, reason});
    }
    return n;
}

// False when either the conversion or the removal fails.
bool remove(const Cell& file) {
    std::string path;
    return os_path::from_text(file, path) && remove(path);
}

// Both names must convert before the byte-path rename is tried.
bool rename(const Cell& from, const Cell& to) {
    std::string a, b;
    return os_path::from_text(from, a) && os_path::from_text(to, b) && rename(a, b);
}

// None when the value has no OS path, the same as a missing file.
void query(Cell* out, const Cell& file) {
    std::string path;
    if (!os_path::from_text(file, path)) {
        *out = make_none();
        return;
    }
    query(out, path);
}

bool exists(const Cell& file) {
    std::string path;
    return os_path::from_text(file, path) && exists(path);
}

void size(Cell* out, const Cell& file) {
    std::string path;
    if (!os_path::from_text(file, path)) {
        *out = make_none();
        return;
    }
    size(out, path);
}

// Either kind of failure fires access_no_create naming the value.
void create_dir(const Cell& file) {
    std::string path;
    if (!os_path::from_text(file, path) || !create_dir(path)) fire(ErrorId::access_no_create, {file});
}

void set_current_dir(const Cell& file) {
    std::string path;
    if (!os_path::from_text(file, path) || !set_current_dir(path)) fire(ErrorId::access_cannot_open, {file});
}

// Builds the name in the requested type. The byte path already ends in '/'.
void get_current_dir(Cell* out, uint32_t type) {
    std::optional<std::string> dir = current_dir();
    Cell result = make_unset();
    Rooted keep(result);
    // getcwd fails only when the directory was removed or is out of reach:
    // the error names the working directory as %./ .
    if (!dir) {
        // Made as a directory name so the error shows "." as a directory.
        os_path::make_name(result, ".", TYPE_FILE, true);
        fire(ErrorId::access_cannot_open, {result});
    }
    os_path::make_name(result, *dir, type, false);
    *out = result;
}

// Appends up to length bytes to the binary's tail and answers how many arrived. It answers 0 for a
// length below 1, for end of input and for a failed read.
int64_t read_stdin(const Cell& binary, int32_t length) {
    if (length < 1) return 0;
    SeriesBuffer* b = memory::buffer_of(cell_node(binary));
    // grow_series can move the buffer, so b is taken again from its answer.
    b = memory::grow_series(b, b->tail + uint64_t(length), 0);
    // Nothing allocates between taking the address and the read. The bytes
    // come through the reader the console shares, after what it buffered.
    int64_t got = console::standard_input().read_bytes(b->tail_ptr(), length);
    // On zero or a failure the tail is untouched, and an interrupt halts the command here.
    if (got <= 0) {
        interpreter::poll_interrupt();  // Control-C ended the wait
        return 0;
    }
    b->tail += uint64_t(got);
    return got;
}

// No file and no refinements, so the value goes through the standard output path of write.
void write_stdout(const Cell& value) { write(nullptr, value, nullptr, nullptr, false, false, false); }

}  // namespace kel::simple_io
