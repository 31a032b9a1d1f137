// The HTTP transport: one synchronous exchange over libcurl, in plain C++
// values. The response body goes to a `BodySink` as it arrives, so the
// caller may write it straight into its own storage.
//
// What goes on the wire: the request line, Host, then `headers` exactly as
// given and in order; libcurl adds Content-Length after them when a body is
// sent. Its other additions ("Accept: */*", the form Content-Type of a
// body, "Expect: 100-continue") are suppressed unless `headers` names them;
// no Accept-Encoding is sent, so a body arrives as the server sent it.
//
// Redirects are followed here, at most 10 of them, as curl -L follows them:
// 301, 302 and 303 turn any request but GET and HEAD into a GET without a
// body (and without a Content-Length the caller named); 307 and 308 repeat
// the method and the body. Authorization and Cookie headers are not sent
// on to another scheme, host or port. Only http and https are spoken, for
// the request and for every redirect, so a redirect can never reach a local
// file. Peers are verified against the system's certificates. A connection
// must open within 60 s, and a transfer that moves less than one byte per
// second for 30 s is abandoned. The proxy variables of the environment are
// honoured as libcurl reads them. One easy handle is kept and reset between
// requests, so connections to a host are reused. libcurl is opened and
// initialised on the first request (runtime/platform/shared-library.h);
// when it cannot be, every request fails as a transport failure does.
//
// Control-C: the transfer runs on libcurl's multi interface, whose poll
// watches the wake pipe too (runtime/platform/interruptible-wait.h), and
// its progress callback aborts it once a halt is pending: the answer is
// then Outcome::interrupted, and the caller raises the halt.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kel::platform::http {

struct Request {
    std::string method;  // an HTTP token, already upper-cased
    std::string url;
    std::vector<std::string> headers;  // "Name: value" lines, in order
    bool has_body = false;  // GET and HEAD never carry one
    std::string body;
    int64_t max_body = INT32_MAX;  // a longer response body stops the transfer
};

// Where a response body goes as it arrives. Its calls come from inside the
// transfer; one that must fail in a way of its own keeps what it needs and
// answers false, which ends the transfer as failed.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Forgets the bytes so far: a redirect's body, or a failed transfer's.
    virtual void clear() = 0;
    // The length a response declares, before its first bytes.
    virtual void expect(int64_t length) = 0;
    virtual bool append(const char* data, size_t n) = 0;
    virtual int64_t size() const = 0;
};

struct Response {
    enum class Outcome { done, failed, too_long, interrupted };
    Outcome outcome = Outcome::failed;
    long status = 0;
    // The last response's header lines, each ending in CR LF, without the
    // status line and the blank line: an interim 100 response and every
    // redirect start them afresh.
    std::string headers;
};

// Whether one of the "Name: value" lines names the header (case ignored).
bool names(const std::vector<std::string>& headers, const char* name);

// One exchange, the body into `sink` (empty unless the outcome is done). A
// failure of the transport (no connection, a TLS failure, a timeout, a
// malformed URL, a refused redirect, a sink that answered false) gives
// Outcome::failed; an HTTP error status is a normal answer.
Response perform(const Request& request, BodySink& sink);

}  // namespace kel::platform::http
