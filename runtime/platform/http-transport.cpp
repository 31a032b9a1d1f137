/*
 * Sends HTTP requests through libcurl, loaded at run time, and follows redirects itself rather
 * than letting libcurl do it. `perform` binds the library, takes one static easy handle and one
 * static multi handle, and loops over `exchange` calls. Each `exchange` resets the easy handle,
 * sets its options, points its callbacks at a `Transfer` on its own stack and drives the transfer
 * through `run`. `on_header` fills the Response's headers, and `on_body` fills the caller's
 * BodySink up to `max_body`. A redirect answer hands its target back through `location`, and
 * `follow` rewrites the request for the next hop.
 */
#include "runtime/platform/http-transport.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "runtime/core/interrupt.h"
#include "runtime/platform/interruptible-wait.h"
#include "runtime/platform/shared-library.h"
#include "runtime/platform/sonames.h"

namespace kel::platform::http {

namespace {

// `perform` counts redirects from 0, so ten are followed and an eleventh redirect answer ends the
// call with an empty Response.
constexpr int MAX_REDIRECTS = 10;

// libcurl, opened and initialised on the first request. Entries drop the
// "curl_" prefix (curl.h defines `curl_easy_setopt` and `curl_easy_getinfo`
// as checking macros, which a member of the same name would expand).
struct Libcurl {
    static constexpr const char* SONAME = sonames::CURL;
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_reset) easy_reset;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;

    // `global_init` runs only when `complete()` reports every entry resolved, because `&&` stops
    // before calling a null pointer.
    bool bind(SharedLibrary& library) {
        library.resolve(global_init, "curl_global_init");
        library.resolve(easy_init, "curl_easy_init");
        library.resolve(easy_reset, "curl_easy_reset");
        library.resolve(easy_setopt, "curl_easy_setopt");
        library.resolve(easy_getinfo, "curl_easy_getinfo");
        library.resolve(multi_init, "curl_multi_init");
        library.resolve(multi_add_handle, "curl_multi_add_handle");
        library.resolve(multi_remove_handle, "curl_multi_remove_handle");
        library.resolve(multi_perform, "curl_multi_perform");
        library.resolve(multi_poll, "curl_multi_poll");
        library.resolve(multi_info_read, "curl_multi_info_read");
        library.resolve(slist_append, "curl_slist_append");
        library.resolve(slist_free_all, "curl_slist_free_all");
        return library.complete() && global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    }
};

// The state the callbacks share for one exchange. `sized` makes `on_body` ask for the declared
// length only on its first call.
struct Transfer {
    const Libcurl* curl;
    Response* response;
    BodySink* sink;
    int64_t max_body;
    CURL* easy;
    bool sized = false;
};

// Each call is one header line. A status line starts a new response (an
// interim 100): what came before is dropped.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t n = size * count;
    // A status line is not kept: it only drops the headers gathered so far. After "HTTP/1.1 100"
    // and then "HTTP/1.1 200", only the 200's lines remain.
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        transfer->response->headers.clear();
        return n;
    }
    // The blank line that ends a header block is not kept. Every other line is appended raw, with
    // its CRLF.
    if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n')) return n;
    transfer->response->headers.append(data, n);
    return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t n = size * count;
    BodySink& sink = *transfer->sink;
    if (!transfer->sized) {
        // A declared length sizes the body once instead of letting it grow.
        transfer->sized = true;
        // Only a positive length within `max_body` reserves room. With `max_body` 1000 and a
        // declared 5000 nothing is reserved, and the size check below stops the body.
        curl_off_t length = -1;
        if (transfer->curl->easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0 && length <= transfer->max_body)
            sink.expect(int64_t(length));
    }
    // The check comes before the append, so the sink never exceeds `max_body`. At 900 bytes held
    // plus 200 arriving with a limit of 1000, the outcome becomes too_long and the write error
    // aborts the transfer.
    if (sink.size() + int64_t(n) > transfer->max_body) {
        transfer->response->outcome = Response::Outcome::too_long;
        return CURL_WRITEFUNC_ERROR;
    }
    return sink.append(data, n) ? n : CURL_WRITEFUNC_ERROR;
}

// Called by libcurl often while the transfer runs: a pending halt aborts it.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return halt_pending() ? 1 : 0; }

// The handle is made on the first call and shared by every later request. A null from `easy_init`
// is kept, so every later call fails too.
CURL* handle(const Libcurl& curl) {
    static CURL* easy = curl.easy_init();
    return easy;
}

CURLM* multi_handle(const Libcurl& curl) {
    static CURLM* multi = curl.multi_init();
    return multi;
}

// Frees the list when the exchange returns, on every path. A failed `add` leaves the list as it
// was.
struct HeaderList {
    const Libcurl& curl;
    curl_slist* list = nullptr;
    bool add(const std::string& line) {
        curl_slist* grown = curl.slist_append(list, line.c_str());
        if (!grown) return false;
        list = grown;
        return true;
    }
    ~HeaderList() { curl.slist_free_all(list); }
};

// Runs the easy handle's transfer on the multi handle, whose poll watches
// the wake pipe too. Answers libcurl's result for the transfer.
CURLcode run(const Libcurl& curl, CURLM* multi, CURL* easy) {
    // Without the add, nothing runs, and the result is reported as an init failure.
    if (curl.multi_add_handle(multi, easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl.multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* message = curl.multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        // If nothing is running and no DONE message came for this handle, the result stays
        // CURLE_OK.
        if (done || running == 0) break;
        if (halt_pending()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int wake = interrupt::wake_fd();
        curl_waitfd extra{wake, CURL_WAIT_POLLIN, 0};
        // The poll waits at most one second, and a byte on the wake descriptor ends it early, so a
        // halt is seen at the next pass.
        curl.multi_poll(multi, wake >= 0 ? &extra : nullptr, wake >= 0 ? 1u : 0u, 1000, nullptr);
    }
    curl.multi_remove_handle(multi, easy);
    return result;
}

// Only these answers are followed. Any other status, such as 304, is returned as it came.
bool redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "scheme://authority" of a URL, lower-cased, with the default port named,
// so two URLs of one origin compare equal.
std::string origin(const std::string& url) {
    size_t colon = url.find("://");
    if (colon == std::string::npos) return url;
    size_t end = url.find_first_of("/?#", colon + 3);
    std::string text = url.substr(0, end == std::string::npos ? url.size() : end);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    size_t at = text.rfind('@');
    size_t host = at == std::string::npos ? colon + 3 : at + 1;
    size_t bracket = text.find(']', host);  // an IPv6 address holds colons
    if (text.find(':', bracket == std::string::npos ? host : bracket) == std::string::npos)
        text += text.compare(0, colon, "https") == 0 ? ":443" : ":80";
    return text;
}

// Whether a "Name: value" line names the header (case ignored).
bool is_header(const std::string& line, const char* name) {
    // The name must be followed directly by ':', so "Content-Lengthy: 1" does not name
    // Content-Length.
    size_t length = std::strlen(name);
    return line.size() > length && line[length] == ':' && strncasecmp(line.data(), name, length) == 0;
}

// Drops the header lines of a name.
void drop_header(std::vector<std::string>& headers, const char* name) {
    std::erase_if(headers, [&](const std::string& line) { return is_header(line, name); });
}

// The request a redirect leads to.
void follow(Request& request, long status, const std::string& location) {
    // 301, 302 and 303 turn any method but GET and HEAD into a GET without a body. 307 and 308
    // keep the method and the body.
    if (status <= 303 && request.method != "GET" && request.method != "HEAD") {
        request.method = "GET";
        request.has_body = false;
        request.body.clear();
        drop_header(request.headers, "Content-Length");
    }
    // Credentials go only to the origin they were given for. A move to another scheme, host or
    // port drops them.
    if (origin(location) != origin(request.url)) {
        drop_header(request.headers, "Authorization");
        drop_header(request.headers, "Cookie");
    }
    request.url = location;
}

// One exchange without following redirects; `location` gets the target of a
// redirect answer.
Response exchange(const Libcurl& curl, CURL* easy, CURLM* multi, const Request& request, BodySink& sink,
                  std::string& location) {
    // An early return here carries the Response's starting outcome, since `done` is set only once
    // every option has taken.
    Response response;
    // The reset clears the options of the previous exchange, such as NOBODY or CUSTOMREQUEST, on
    // the shared handle.
    curl.easy_reset(easy);
    HeaderList headers{curl};
    for (const std::string& line : request.headers)
        if (!headers.add(line)) return response;
    // An empty value removes a header libcurl would add of its own.
    for (const char* name : {"Accept", "Expect", "Content-Type"})
        if (!names(request.headers, name) && !headers.add(std::string(name) + ":")) return response;

    // The callbacks hold pointers into this frame, valid only while `run` works within this call.
    Transfer transfer{&curl, &response, &sink, request.max_body, easy};
    bool ok = curl.easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    // With NOSIGNAL set, libcurl does not use signals, so it does not disturb the process's own
    // signal handling.
    ok &= curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok &= curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
    ok &= curl.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 60L) == CURLE_OK;
    // A transfer slower than one byte per second for 30 seconds fails.
    ok &= curl.easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ok &= curl.easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 30L) == CURLE_OK;
    ok &= curl.easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list) == CURLE_OK;
    ok &= curl.easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
    ok &= curl.easy_setopt(easy, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
    ok &= curl.easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
    ok &= curl.easy_setopt(easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
    ok &= curl.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK;
    // Turning progress on is what makes libcurl call `on_progress`, the way a halt reaches a
    // transfer that is waiting.
    ok &= curl.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (request.method == "HEAD") {
        ok &= curl.easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else if (request.method == "GET") {
        ok &= curl.easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    } else {
        if (request.has_body) {
            ok &= curl.easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size())) == CURLE_OK;
            ok &= curl.easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
        }
        // POST with a body is libcurl's own request; every other method is
        // sent by its spelling.
        if (!(request.has_body && request.method == "POST"))
            ok &= curl.easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str()) == CURLE_OK;
    }
    // A failed option returns before the outcome is set to `done`.
    if (!ok) return response;

    // Set before the transfer, so `on_body` can replace it with too_long, which the failure branch
    // below keeps.
    response.outcome = Response::Outcome::done;
    CURLcode code = run(curl, multi, easy);
    if (code != CURLE_OK) {
        // An abort counts as interrupted only when a halt is still pending. Otherwise a failure is
        // reported unless the body ran too long.
        if (code == CURLE_ABORTED_BY_CALLBACK && halt_pending())
            response.outcome = Response::Outcome::interrupted;
        else if (response.outcome != Response::Outcome::too_long)
            response.outcome = Response::Outcome::failed;
    } else {
        // The redirect target is read only for a followed status, so `location` stays empty for
        // every other answer.
        curl.easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response.status);
        char* target = nullptr;
        if (redirect_status(response.status) && curl.easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) == CURLE_OK &&
            target)
            location = target;
    }
    // The handle must not keep pointers to the header list freed below.
    curl.easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
    return response;
}

}  // namespace

// Used by `exchange` to decide whether the caller set Accept, Expect or Content-Type itself.
bool names(const std::vector<std::string>& headers, const char* name) {
    return std::any_of(headers.begin(), headers.end(), [&](const std::string& line) { return is_header(line, name); });
}

Response perform(const Request& request, BodySink& sink) {
    // `load_api` giving no library makes the call answer an empty Response.
    const Libcurl* curl = load_api<Libcurl>();
    if (!curl) return {};
    CURL* easy = handle(*curl);
    CURLM* multi = multi_handle(*curl);
    if (!easy || !multi) return {};
    // A copy, because `follow` rewrites the method, body, headers and URL for each hop.
    Request current = request;
    for (int redirects = 0;; ++redirects) {
        std::string location;
        // The sink is emptied for each hop, so only the last answer's body stays.
        sink.clear();
        Response response = exchange(*curl, easy, multi, current, sink, location);
        // A failed, interrupted or too-long exchange keeps neither headers nor body, only its
        // outcome.
        if (response.outcome != Response::Outcome::done) {
            response.headers.clear();
            sink.clear();
            return response;
        }
        // An empty `location` means the answer was no redirect, so it is the final one.
        if (location.empty()) return response;
        if (redirects == MAX_REDIRECTS) {
            sink.clear();
            return {};
        }
        follow(current, response.status, location);
    }
}

}  // namespace kel::platform::http
