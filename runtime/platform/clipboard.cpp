#include "runtime/platform/clipboard.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/platform/child-process.h"
#include "runtime/platform/interruptible-wait.h"

namespace kel::platform::clipboard {

namespace {

// 2 s, or the milliseconds KEL_CLIPBOARD_TOOL_MS gives (read at start-up):
// a test that interrupts a hanging tool from outside the process makes the
// limit longer than its wait, so only the interrupt ends the tool.
int64_t default_tool_limit() {
    const char* v = std::getenv("KEL_CLIPBOARD_TOOL_MS");
    if (!v || !*v) return 2000;
    char* end = nullptr;
    long long ms = std::strtoll(v, &end, 10);
    return *end == '\0' && ms > 0 ? int64_t(ms) : 2000;
}
int64_t tool_limit_ms = default_tool_limit();

struct InProcess {
    std::string type;
    std::vector<uint8_t> bytes;
};
InProcess& own() {
    static InProcess clipboard;
    return clipboard;
}

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

struct Ran {
    bool ended = false;  // started and ended within its time
    int status = -1;
    std::vector<uint8_t> output;
};

// Runs a tool to its end (or its time limit): with `input` on a pipe when
// given, its output captured when asked.
Ran launch(std::vector<std::string> argv, const std::vector<uint8_t>* input, bool capture) {
    child::Request request;
    request.argv = std::move(argv);
    request.how[0] = input ? child::Stream::pipe : child::Stream::null;
    request.how[1] = capture ? child::Stream::pipe : child::Stream::null;
    request.how[2] = child::Stream::null;
    if (input) request.input = *input;
    request.wait = true;
    request.limit_ms = tool_limit_ms;
    child::Outcome outcome = child::run(request);
    Ran ran;
    ran.ended = outcome.kind == child::Outcome::started;
    ran.status = outcome.result;
    ran.output = std::move(outcome.output);
    return ran;
}

// The tool's output when it ended with status 0.
std::optional<std::vector<uint8_t>> run(std::vector<std::string> argv, const std::vector<uint8_t>* input,
                                        bool capture) {
    Ran ran = launch(std::move(argv), input, capture);
    if (!ran.ended || ran.status != 0) return std::nullopt;
    return std::move(ran.output);
}

std::vector<std::string> x11(std::initializer_list<std::string> rest) {
    std::vector<std::string> argv = {"xclip", "-selection", "clipboard"};
    argv.insert(argv.end(), rest);
    return argv;
}

// xclip names UTF-8 text by its X atom.
std::string x11_type(const std::string& type) {
    return type.rfind("text/plain", 0) == 0 ? std::string("UTF8_STRING") : type;
}

// The lines of a tool's list of types, empty ones left out.
std::vector<std::string> lines_of(const std::vector<uint8_t>& output) {
    std::vector<std::string> lines;
    std::string line;
    for (uint8_t c : output) {
        if (c == '\n' || c == '\r') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else {
            line += char(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// xclip -i ends before the process it leaves behind has taken the
// clipboard: a read right after a write could find none, or the old owner
// with its own types (and xclip gives its bytes for any type asked). A
// write is done once the clipboard offers the type written and gives back
// the bytes written (within the tool's time).
bool x11_owned(const std::string& target, const std::vector<uint8_t>& bytes) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(tool_limit_ms);
    do {
        if (auto listed = run(x11({"-t", "TARGETS", "-o"}), nullptr, true)) {
            std::vector<std::string> types = lines_of(*listed);
            if (std::find(types.begin(), types.end(), target) != types.end()) {
                auto got = run(x11({"-t", target, "-o"}), nullptr, true);
                if (got && *got == bytes) return true;
            }
        }
    } while (sleep_ms(10) && std::chrono::steady_clock::now() < until);
    return false;
}

}  // namespace

Backend backend() {
    if (set("WAYLAND_DISPLAY") && child::on_path("wl-copy") && child::on_path("wl-paste")) return Backend::wayland;
    if (set("DISPLAY") && child::on_path("xclip")) return Backend::x11;
    return Backend::in_process;
}

std::optional<std::vector<std::string>> offered_types() {
    Ran listed;
    switch (backend()) {
    case Backend::in_process:
        if (own().type.empty()) return std::vector<std::string>{};
        return std::vector<std::string>{own().type};
    case Backend::wayland:
        listed = launch({"wl-paste", "--list-types"}, nullptr, true);
        break;
    case Backend::x11:
        listed = launch(x11({"-t", "TARGETS", "-o"}), nullptr, true);
        break;
    }
    // Both tools end with a status of 1 when nothing owns the clipboard: it
    // offers nothing.
    if (!listed.ended || listed.status < 0 || listed.status > 1) return std::nullopt;
    if (listed.status != 0) return std::vector<std::string>{};
    return lines_of(listed.output);
}

std::optional<std::vector<uint8_t>> fetch(const std::string& type) {
    switch (backend()) {
    case Backend::in_process:
        if (own().type != type) return std::nullopt;
        return own().bytes;
    case Backend::wayland:
        return run({"wl-paste", "--no-newline", "--type", type}, nullptr, true);
    case Backend::x11:
        return run(x11({"-t", type, "-o"}), nullptr, true);
    }
    return std::nullopt;
}

bool put(const std::string& type, const std::vector<uint8_t>& bytes) {
    switch (backend()) {
    case Backend::in_process:
        own() = {type, bytes};
        return true;
    case Backend::wayland:
        return run({"wl-copy", "--type", type}, &bytes, false).has_value();
    case Backend::x11: {
        std::string target = x11_type(type);
        return run(x11({"-t", target, "-i"}), &bytes, false).has_value() && x11_owned(target, bytes);
    }
    }
    return false;
}

bool clear() {
    switch (backend()) {
    case Backend::in_process:
        own() = {};
        return true;
    case Backend::wayland:
        return run({"wl-copy", "--clear"}, nullptr, false).has_value();
    case Backend::x11: {
        std::vector<uint8_t> nothing;
        return run(x11({"-t", "UTF8_STRING", "-i"}), &nothing, false).has_value() && x11_owned("UTF8_STRING", nothing);
    }
    }
    return false;
}

int64_t set_tool_limit(int64_t ms) {
    int64_t was = tool_limit_ms;
    tool_limit_ms = ms;
    return was;
}

}  // namespace kel::platform::clipboard
