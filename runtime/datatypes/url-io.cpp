// The I/O actions of url!: "http:" and "https:" URLs go to the HTTP client,
// every other URL to a port made from the parsed URL.
#include "runtime/core/fire.h"
#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/block.h"
#include "runtime/datatypes/url-internal.h"
#include "runtime/datatypes/url.h"
#include "runtime/datatypes/word.h"
#include "runtime/memory/roots.h"

namespace kel::url {

namespace {

// Raises internal/not-done; used when a service seam is not installed, and when an HTTP read or
// write is given a refinement this client path does not take (/part, /seek, /as, /allow).
[[noreturn]] void not_done() { fire(ErrorId::internal_not_done); }

// The seam is checked before use. The result starts as none and stays rooted while the client
// runs; a none answer is turned into access/no-connect carrying the URL.
void request(Cell* out, const Cell& method, const Cell& url, const Cell& headers, const Cell& data, bool binary,
             bool lines, bool info) {
    if (!services().request_http) not_done();
    Cell result = make_none();
    Rooted keep(result);
    services().request_http(&result, method, url, headers, data, binary, lines, info);
    if (type_of(result) == TYPE_NONE) fire(ErrorId::access_no_connect, {url});
    *out = result;
}

// The body types an HTTP write accepts; a none body is let through separately before the request.
bool data_type_ok(uint32_t t) { return t == TYPE_BLOCK || t == TYPE_STRING || t == TYPE_BINARY; }

}  // namespace

// The URL is copied into a rooted cell before the service calls. parse_url must answer an object!,
// or script/invalid-arg is raised with the URL. With `open` set, the port is opened in place, as
// both target and subject of the open action.
void to_port(Cell* out, const Cell& url, const OpenArgs* open) {
    if (!services().parse_url || !services().make_port) not_done();
    Cell u = url;
    Rooted keep_url(u);
    Cell spec = make_none();
    Rooted keep_spec(spec);
    services().parse_url(&spec, u);
    if (type_of(spec) != TYPE_OBJECT) fire(ErrorId::script_invalid_arg, {u});
    Cell port = make_none();
    Rooted keep_port(port);
    services().make_port(&port, spec);
    if (open) actions::open(&port, &port, *open);
    *out = port;
}

// An HTTP URL becomes a GET with no headers and no data. Any other URL gets an unopened port, and
// the read action is dispatched on it.
void read(Cell* out, Cell* source, const ReadArgs& args) {
    Cell url = *source;
    Rooted keep(url);
    if (is_http(url)) {
        if (args.part || args.seek || args.as) not_done();
        request(out, word::make_global("get"), url, make_none(), make_none(), args.binary, args.lines, args.info);
        return;
    }
    Cell port = make_none();
    Rooted keep_port(port);
    to_port(&port, url, nullptr);
    actions::read(out, &port, args);
}

void write(Cell* out, Cell* destination, Cell* data, const WriteArgs& args) {
    Cell url = *destination;
    Rooted keep(url);
    Cell value = *data;
    Rooted keep_value(value);
    if (!is_http(url)) {
        Cell port = make_none();
        Rooted keep_port(port);
        to_port(&port, url, nullptr);
        actions::write(out, &port, &value, args);
        return;
    }
    // A block value is read as [method headers body]. For example, [post [headers...] "text"]
    // gives POST with those headers and that text. An empty block gives GET with the empty block
    // itself as body. Any other value is POSTed as the body.
    if (args.seek || args.allow || args.as) not_done();
    Cell method = make_none(), headers = make_none(), body = make_none();
    Rooted keep_method(method), keep_headers(headers), keep_body(body);
    if (type_of(value) == TYPE_BLOCK) {
        int32_t count = block::ks_length(value);
        // A negative head index is read as 0.
        int32_t head = int32_t(value.data1) < 0 ? 0 : int32_t(value.data1);
        if (count <= 0) {
            method = word::make_global("get");
            body = value;
        } else {
            method = *block::ks_abs_at(value, head);
            // The method must be a word and the headers a block; the body is checked below with
            // every other body.
            if (type_of(method) != TYPE_WORD) fire(ErrorId::script_invalid_arg, {method});
            if (count > 1) {
                headers = *block::ks_abs_at(value, head + 1);
                if (type_of(headers) != TYPE_BLOCK) fire(ErrorId::script_invalid_arg, {headers});
            }
            if (count > 2) body = *block::ks_abs_at(value, head + 2);
        }
    } else {
        method = word::make_global("post");
        body = value;
    }
    if (type_of(body) != TYPE_NONE && !data_type_ok(type_of(body))) fire(ErrorId::script_invalid_arg, {body});
    request(out, method, url, headers, body, args.binary, args.lines, args.info);
}

void open(Cell* out, Cell* spec, const OpenArgs& args) { to_port(out, *spec, &args); }

}  // namespace kel::url
