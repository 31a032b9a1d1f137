#include "runtime/io/call-process.h"

#include <cstdlib>

#include "runtime/core/debug-assert.h"
#include "runtime/core/fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/string.h"
#include "runtime/evaluator/interrupt-check.h"
#include "runtime/io/os-path.h"
#include "runtime/io/simple-io.h"
#include "runtime/memory/memory.h"
#include "runtime/memory/roots.h"
#include "runtime/memory/stack.h"
#include "runtime/platform/child-process.h"
#include "runtime/platform/files.h"
#include "runtime/platform/input-reader.h"
#include "runtime/text/unicode.h"

namespace kel::call {

namespace {

using platform::child::Outcome;
using platform::child::Request;
using platform::child::Stream;

// The UTF-8 bytes of a string-family value from its index to its tail, in
// a buffer of their exact size.
void text_bytes(const Cell& text, std::vector<uint8_t>& out) {
    SeriesBuffer* b = string::buffer(text);
    uint32_t unit = b->unit();
    uint64_t from = b->offset + uint64_t(int32_t(text.data1)) * unit;
    out.reserve(size_t(unicode::utf8_units_length(b->data() + from, b->tail_ptr(), unit)));
    for (uint64_t at = from; at < b->tail; at += unit) {
        uint8_t bytes[4];
        int32_t n = unicode::encode_utf8_char(string::get_char(b->data() + at, unit), bytes);
        out.insert(out.end(), bytes, bytes + n);
    }
}

// Sets up one stream from its refinement's value: a file! is opened by
// path, a string! or binary! is piped. A file! that names one of kel's
// standard streams (simple_io::standard_descriptor) is kel's own
// descriptor, handed to the child as it stands; one closed, or open for
// the other direction only, raises access/cannot-open as read and write
// do. False when the file has no path on this system.
bool redirect(Request& request, int stream, const Cell* value) {
    if (!value) return true;
    uint32_t type = type_of(*value);
    if (type == TYPE_FILE) {
        if (!os_path::from_text(*value, request.path[stream])) return false;
        int fd = simple_io::standard_descriptor(request.path[stream]);
        if (fd < 0) {
            request.how[stream] = Stream::file;
            return true;
        }
        if (!(stream == 0 ? files::open_for_reading(fd) : files::open_for_writing(fd)))
            fire(ErrorId::access_cannot_open, {*value});
        request.how[stream] = Stream::descriptor;
        request.descriptor[stream] = fd;
        return true;
    }
    request.how[stream] = Stream::pipe;
    if (stream != 0) return true;
    // (Copied out of the series.)
    if (type == TYPE_BINARY) {
        Cell bin = *value;
        const uint8_t* head = binary::ks_head(bin);
        const uint8_t* tail = binary::ks_tail(bin);
        request.input.assign(head, tail);
    } else {
        text_bytes(*value, request.input);
    }
    return true;
}

// Kel's standard input handed to the child by name gives it what a read of
// /dev/stdin would: a regular file takes back what `input` read ahead and
// is handed as it stands; from anything else (a pipe, a terminal) the
// read-ahead cannot go back, so the child is fed through a pipe, the
// read-ahead first, then the rest of the descriptor as it reads. Answers
// whether it is relayed. Memory refusing the relay's room raises
// internal/no-memory (at the native's call) before anything is taken.
bool relay_read_ahead(Request& request) {
    if (request.how[0] != Stream::descriptor || !simple_io::read_ahead_first(request.descriptor[0])) return false;
    std::vector<uint8_t>& ahead = request.input;
    ahead.resize(platform::child::RELAY_HELD);
    ahead.resize(size_t(console::standard_input().take_buffered(ahead.data(), int64_t(ahead.size()))));
    request.how[0] = Stream::pipe;
    request.relay = request.descriptor[0];
    return true;
}

// What the child did not read of a relay is kel's again when the call
// ends, for its next `input` or read of /dev/stdin (all of it when no child
// started, or when the call is left by an error). It is never more than the
// reader's buffer holds (RELAY_HELD).
struct RelayGivenBack {
    const Request& request;
    bool relayed;
    ~RelayGivenBack() {
        if (!relayed) return;
        bool whole = console::standard_input().put_back(request.input.data(), int64_t(request.input.size()));
        KEL_ASSERT(whole);
    }
};

// Inserts captured bytes at the position of a string! or binary! target. A
// string's text is decoded into a C++ buffer first, and the capture let go
// before the text becomes a series.
void deliver(const Cell* target, std::vector<uint8_t>& bytes) {
    if (!target || bytes.empty()) return;
    Cell into = *target;
    Rooted keep(into);
    if (type_of(into) == TYPE_BINARY) {
        binary::insert_bytes(into, 0, bytes.data(), bytes.size());
        return;
    }
    std::string text = decode_output(bytes);
    std::vector<uint8_t>().swap(bytes);
    if (text.size() > size_t(memory::largest_series(1))) fire(ErrorId::script_too_long);
    stack::Mark mark;
    Cell* captured =
        string::import(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), string::ENCODING_UTF8);
    Cell out;
    actions::insert(&out, &into, captured, AppendOptions{});
}

std::vector<std::string> through_shell(std::string command) { return {"/bin/sh", "-c", std::move(command)}; }

uint64_t capture_limit = 0;  // 0: the largest series

}  // namespace

std::vector<std::string> split_command(const std::string& command) {
    std::vector<std::string> argv;
    std::string arg;
    bool in_arg = false, quoted = false;
    for (size_t i = 0; i < command.size(); ++i) {
        char c = command[i];
        if (c == '\\' && i + 1 < command.size() && command[i + 1] == '"') {
            arg += '"';
            in_arg = true;
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
            in_arg = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (in_arg) argv.push_back(std::move(arg));
            arg.clear();
            in_arg = false;
        } else {
            arg += c;
            in_arg = true;
        }
    }
    if (in_arg) argv.push_back(std::move(arg));
    return argv;
}

std::string decode_output(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size());
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        uint8_t b = p[i];
        if (b < 0x80) {
            if (!(b == '\r' && i + 1 < n && p[i + 1] == '\n')) text += char(b);
            ++i;
            continue;
        }
        int32_t len = 0;
        int32_t room = n - i > 4 ? 4 : int32_t(n - i);
        if (unicode::decode_utf8_status(p + i, room, len) < 0) {
            text += "\xEF\xBF\xBD";
            ++i;
        } else {
            text.append(reinterpret_cast<const char*>(p + i), size_t(len));
            i += size_t(len);
        }
    }
    return text;
}

int32_t run_command(const Cell& command, const natives::CallOptions& options) {
    std::string text;
    if (!os_path::from_text(command, text)) return -1;
    Request request;
    if (options.shell)
        request.argv = through_shell(text);
    else if (type_of(command) == TYPE_FILE)
        request.argv = {text};
    else
        request.argv = split_command(text);
    if (request.argv.empty()) return -1;
    if (options.console) request.how[1] = request.how[2] = Stream::inherit;
    if (!redirect(request, 0, options.input) || !redirect(request, 1, options.output) ||
        !redirect(request, 2, options.error))
        return -1;
    request.wait = options.wait || options.console || options.input || options.output || options.error;
    request.capture_limit = capture_limit ? capture_limit : memory::largest_series(1);
    Outcome outcome;
    {
        RelayGivenBack given_back{request, relay_read_ahead(request)};
        // Input bytes were copied out above: nothing refers to series
        // memory until the child has ended.
        outcome = platform::child::run(request);
        if (outcome.kind == Outcome::not_found && !options.shell) {
            request.argv = through_shell(text);
            outcome = platform::child::run(request);
        }
    }
    if (outcome.kind == Outcome::too_long) fire(ErrorId::script_too_long);
    if (outcome.kind == Outcome::no_memory) memory::raise_no_memory();
    // Control-C stopped the child (it is reaped): the command halts.
    if (outcome.kind == Outcome::interrupted) interpreter::poll_interrupt();
    if (outcome.kind != Outcome::started) return -1;
    deliver(options.output, outcome.output);
    deliver(options.error, outcome.error);
    return outcome.result;
}

uint64_t set_capture_limit(uint64_t bytes) {
    uint64_t old = capture_limit;
    capture_limit = bytes;
    return old;
}

void init() {
    natives::services().run_command = run_command;
    static bool registered = false;
    if (!registered) std::atexit(platform::child::reap_finished);
    registered = true;
}

}  // namespace kel::call
