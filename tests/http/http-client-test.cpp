// The HTTP client against the test server on 127.0.0.1: what goes on the
// wire for each request shape, and the values made of each answer, through
// `read`, `write`, `load`, `do` and `save` of the booted library.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/datatypes/actions.h"
#include "runtime/datatypes/binary.h"
#include "runtime/datatypes/string.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/io/http-client.h"
#include "runtime/io/lexer.h"
#include "runtime/platform/shared-library.h"
#include "tests/boot-library.h"
#include "tests/http/http-server.h"
#include "tests/kel-eval.h"
#include "tests/process.h"
#include "tests/support.h"

namespace kel::test {
namespace {

// Each test gets a new fixture and therefore its own HttpServer, so routes and recorded requests
// never carry over between tests. The proxy settings are removed once for the suite and restored
// after its last test.
struct HttpClient : ::testing::Test {
    static void SetUpTestSuite() {
        boot_library();
        WithoutProxies::remove();
    }
    static void TearDownTestSuite() { WithoutProxies::restore(); }
    HttpServer server;
};

// Evaluates Kel code where "URL" stands for the server's base address.
Evaluated evaluate(const HttpServer& server, std::string code) {
    // Each pass searches again from the start of the code and replaces one "URL" with the base
    // address. For example, "read URL/a" becomes "read " followed by the base and "/a".
    for (size_t at; (at = code.find("URL")) != std::string::npos;) code.replace(at, 3, server.base());
    return test::evaluate(code);
}

// The request's head lines (request line first) and its body.
struct Recorded {
    std::vector<std::string> head;
    std::string body;
};
// The head is everything before the first blank line. Without one, the whole request is the head
// and the body stays empty. Tracing "GET /a HTTP/1.1\r\nHost: h": the first line ends at 15, the
// next search starts at 17, and the second search finds no "\r\n", so "Host: h" runs to the end
// and the loop stops. An empty head still yields one empty line.
Recorded split(const std::string& request) {
    Recorded r;
    size_t end = request.find("\r\n\r\n");
    std::string head = request.substr(0, end);
    for (size_t at = 0; at <= head.size();) {
        size_t stop = head.find("\r\n", at);
        if (stop == std::string::npos) stop = head.size();
        r.head.push_back(head.substr(at, stop - at));
        at = stop + 2;
    }
    // The + 4 skips the "\r\n\r\n" separator itself.
    if (end != std::string::npos) r.body = request.substr(end + 4);
    return r;
}

TEST_F(HttpClient, RequestsCarryExactlyTheirHeadersAndBody) {
    // Host is always expected as the second head line, carrying the server's own port.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
    // These headers are expected only in cases without a header block of their own (a plain read,
    // or a write of a bare string), and after any given headers.
    const std::vector<std::string> defaults = {"Content-Type: application/x-www-form-urlencoded",
                                               "Accept-Charset: UTF-8",
                                               "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64)"};
    struct Case {
        const char* code;
        std::vector<std::string> head;  // after the request line and Host
        bool with_defaults;
        std::string body;  // libcurl's Content-Length follows the headers
    };
    // A get drops its body ("ignored" sends no body and no Content-Length). A binary body keeps
    // its zero byte, hence the two-byte std::string. Header values such as "<t>" and a percent
    // escape in the path pass through unchanged.
    const Case cases[] = {
        {"read URL/a", {"GET /a HTTP/1.1"}, true, ""},
        {"write URL/a [get [Accept \"text/x\" X-Test 1]]",
         {"GET /a HTTP/1.1", "Accept: text/x", "X-Test: 1"},
         false,
         ""},
        {"write URL/a [get [] \"ignored\"]", {"GET /a HTTP/1.1"}, false, ""},
        {"write URL/a [put [] \"x\"]", {"PUT /a HTTP/1.1"}, false, "x"},
        {"write URL/a [patch [X-Y: <t>] #{00FF}]", {"PATCH /a HTTP/1.1", "X-Y: <t>"}, false, std::string("\0\xFF", 2)},
        {"write URL/a [delete []]", {"DELETE /a HTTP/1.1"}, false, ""},
        {"write URL/a \"\xC3\xA9\"", {"POST /a HTTP/1.1"}, true, "\xC3\xA9"},
        {"write URL/a%20b [post [] \"12\"]", {"POST /a%20b HTTP/1.1"}, false, "12"},
    };
    for (const Case& c : cases) {
        // Clearing first lets the size check below see only this case's request.
        server.clear();
        Evaluated out = evaluate(server, c.code);
        EXPECT_EQ(out.error, -1) << c.code;
        std::vector<std::string> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u) << c.code;
        Recorded got = split(requests[0]);
        // The expected head is built in wire order: request line, Host, the case's headers as
        // given, the defaults, then Content-Length only for a non-empty body. For example, put "x"
        // gives "PUT /a HTTP/1.1", Host, "Content-Length: 1".
        std::vector<std::string> want = {c.head[0], host};
        want.insert(want.end(), c.head.begin() + 1, c.head.end());
        if (c.with_defaults) want.insert(want.end(), defaults.begin(), defaults.end());
        if (!c.body.empty()) want.push_back("Content-Length: " + std::to_string(c.body.size()));
        EXPECT_EQ(got.head, want) << c.code;
        EXPECT_EQ(got.body, c.body) << c.code;
    }
}

TEST_F(HttpClient, AnswersBecomeValues) {
    // Each route gives the status line, the header lines and the body that the server answers
    // with.
    server.route("/t", {"HTTP/1.1 200 OK", {}, "hi\r\nthere"});
    server.route("/l", {"HTTP/1.1 200 OK", {}, "a\r\nb\nc"});
    server.route("/c", {"HTTP/1.1 200 OK", {"Set-Cookie: a=1", "set-cookie: b=2", "X-A:b", "X-B: \t c d "}, ""});
    server.route("/r1", {"HTTP/1.1 302 Found", {"Location: /r2", "X-First: 1"}, "moved"});
    server.route("/r2", {"HTTP/1.1 200 OK", {"X-Second: 2"}, "final"});
    server.route("/f", {"HTTP/1.1 302 Found", {"Location: file:///etc/hostname"}, ""});
    struct Case {
        const char* code;
        const char* want;
    };
    // read turns CRLF into a newline (^/ when molded), while read/binary keeps bytes 0D 0A.
    // read/lines splits on both CRLF and a lone LF. A 404 still reads as its body text, but load
    // of it gives none. Repeated Set-Cookie lines in any case gather into one block. Header lookup
    // here ignores case, leading blanks of a value are dropped and trailing ones kept. After a
    // redirect, the info holds only the final answer's headers.
    const Case cases[] = {
        {"read URL/t", "\"hi^/there\""},
        {"read/binary URL/t", "#{68690D0A7468657265}"},
        {"read/lines URL/l", "[\"a\" \"b\" \"c\"]"},
        {"x: write/info URL/t [head []] reduce [x/1 map? x/2 x/3]", "[200 true none]"},
        {"read URL/nothing-here", "\"not found\""},
        {"first read/info URL/nothing-here", "404"},
        {"x: read/info URL/c reduce [select x/2 'Set-Cookie select x/2 'x-a select x/2 'X-B x/3]",
         "[[\"a=1\" \"b=2\"] \"b\" \"c d \" \"\"]"},
        {"x: read/info URL/r1 reduce [x/1 select x/2 'X-First select x/2 'X-Second x/3]", "[200 none \"2\" \"final\"]"},
        {"load URL/nothing-here", "none"},
    };
    for (const Case& c : cases) {
        Evaluated out = evaluate(server, c.code);
        EXPECT_EQ(out.error, -1) << c.code;
        EXPECT_EQ(out.text, c.want) << c.code;
    }
}

TEST_F(HttpClient, ScriptsLoadDoAndSaveUrls) {
    server.route("/v", {"HTTP/1.1 200 OK", {}, "1 + 2"});
    server.route("/s", {"HTTP/1.1 200 OK", {}, "Kel []\nx: 40 x + 2"});
    // Loading plain text gives a block of the values in it.
    EXPECT_EQ(evaluate(server, "load URL/v").text, "[1 + 2]");
    // An image served as image/png goes through the png codec.
    Evaluated png = evaluate(server, "to string! enbase/base save/as none make image! [2x1 9.8.7.255] 'png 16");
    ASSERT_EQ(png.error, -1);
    // The molded string has quotes around it, which this drops.
    std::string hex = png.text.substr(1, png.text.size() - 2);
    std::string bytes;
    // Each pair of hex digits becomes one byte; "0D", for example, becomes 13.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    server.route("/i", {"HTTP/1.1 200 OK", {"Content-Type: image/png"}, bytes});
    // The image/png content type makes load decode the body, giving back the image's size and its
    // first pixel.
    EXPECT_EQ(evaluate(server, "i: load URL/i reduce [type? i i/size first i]").text, "[image! 2x1 9.8.7.255]");
    // do runs the script after its "Kel []" header: x is 40 and x + 2 gives 42.
    EXPECT_EQ(evaluate(server, "do URL/s").text, "42");
    server.clear();
    // save sends the molded block as the body of a POST.
    EXPECT_EQ(evaluate(server, "save URL/p [a \"b\"]").error, -1);
    std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    Recorded got = split(requests[0]);
    EXPECT_EQ(got.head[0], "POST /p HTTP/1.1");
    EXPECT_EQ(got.body, "a \"b\"");
}

TEST_F(HttpClient, BadRequestsAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* code;
        ErrorId error;
    };
    // These cover a value with LF or CR, a name containing a colon or space, an empty name, a name
    // without a value, and a method word that is not ASCII.
    const Case cases[] = {
        {"write URL [get [X \"a^/b\"]]", ErrorId::script_invalid_arg},
        {"write URL [get [X \"a^Mb\"]]", ErrorId::script_invalid_arg},
        {"write URL [get [\"a:b\" \"1\"]]", ErrorId::script_invalid_arg},
        {"write URL [get [\"a b\" \"1\"]]", ErrorId::script_invalid_arg},
        {"write URL [get [\"\" \"1\"]]", ErrorId::script_invalid_arg},
        {"write URL [get [X]]", ErrorId::script_invalid_arg},
        {"write URL reduce [to word! \"g\xC3\xA9t\" []]", ErrorId::script_invalid_arg},
    };
    // The server is cleared once and checked once after all the cases, so none of the refusals may
    // open a connection.
    server.clear();
    for (const Case& c : cases) EXPECT_EQ(evaluate(server, c.code).error, id(c.error)) << c.code;
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClient, FailedTransportsRaiseNoConnect) {
    // A redirect to a file: URL ends as a transport failure, not as a read of the file.
    server.route("/f", {"HTTP/1.1 302 Found", {"Location: file:///etc/hostname"}, ""});
    int closed_port;
    {
        // Once this server goes out of scope, its port serves as an address with nothing listening
        // on it.
        HttpServer gone;
        closed_port = gone.port();
    }
    EXPECT_EQ(evaluate(server, "read URL/f").error, id(ErrorId::access_no_connect));
    std::string nowhere = "read http://127.0.0.1:" + std::to_string(closed_port) + "/";
    EXPECT_EQ(evaluate(server, nowhere).error, id(ErrorId::access_no_connect));
}

TEST_F(HttpClient, WithoutLibcurlRequestsRaiseNoConnect) {
    server.route("/a", {"HTTP/1.1 200 OK", {}, "answer"});
    {
        // While this object lives, loading the library is refused, so requests fail without
        // reaching the server. After it ends, the same read succeeds, so an earlier refused load
        // is not remembered.
        platform::RefusedLoading refused;
        EXPECT_EQ(evaluate(server, "read URL/a").error, id(ErrorId::access_no_connect));
        EXPECT_EQ(evaluate(server, "write URL/a \"x\"").error, id(ErrorId::access_no_connect));
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(evaluate(server, "read URL/a").text, "\"answer\"");
}

TEST_F(HttpClient, ABodyBeyondTheLimitRaisesTooLong) {
    server.route("/big", {"HTTP/1.1 200 OK", {}, "123456789"});
    // set_body_limit returns the previous limit, which is restored before the next read. A 9-byte
    // body over a limit of 4 raises too-long; once the limit is restored, the same body reads in
    // full.
    int64_t before = http_client::set_body_limit(4);
    int error = evaluate(server, "read URL/big").error;
    http_client::set_body_limit(before);
    EXPECT_EQ(error, id(ErrorId::script_too_long));
    EXPECT_EQ(evaluate(server, "read URL/big").text, "\"123456789\"");
}

TEST_F(HttpClient, HeaderLinesBecomeAMap) {
    struct Case {
        std::string text;
        const char* want;
    };
    // Lines without a colon or with an empty name are dropped, and an empty value becomes "". The
    // lone byte FF becomes the character U+00FF (C3 BF), while the valid é stays as it is. A last
    // line without CRLF still counts.
    const Case cases[] = {
        {"A: 1\r\nB:2\r\n", "#[A: \"1\" B: \"2\"]"},
        {"no colon\r\n: empty name\r\nC:\r\n", "#[C: \"\"]"},
        {"Set-Cookie: x\r\nset-cookie: y\r\nSET-COOKIE: z\r\n", "#[Set-Cookie: [\"x\" \"y\" \"z\"]]"},
        {"D: \xFF\xC3\xA9\r\n", "#[D: \"\xC3\xBF\xC3\xA9\"]"},
        {"E: no line end", "#[E: \"no line end\"]"},
        // Names whose text would not load back as a word stay strings.
        {"[: a\r\n1: b\r\n;: c\r\n/a: d\r\nFFh: e\r\nX-Ok: f\r\n",
         "#[\"[\" \"a\" \"1\" \"b\" \";\" \"c\" \"/a\" \"d\" \"FFh\" \"e\" X-Ok: \"f\"]"},
    };
    for (const Case& c : cases) {
        // The stack top is saved and restored around each case, so the map and text slots pushed
        // here do not pile up across cases.
        Cell* saved = stack::state.top;
        Cell* map = stack::push(make_none());
        http_client::parse_headers(map, reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
        Cell* text = stack::push(make_none());
        string::ks_make_at(*text, 16);
        MoldOptions flat;
        // Flat molding keeps the whole map on one line, as the expected strings are written.
        flat.flat = true;
        actions::mold(*map, *text, flat);
        // The buffer is sized from the molded text's measured byte length, then filled with its
        // bytes.
        std::string got(size_t(binary::measure(*text, -1, false)), '\0');
        binary::write(reinterpret_cast<uint8_t*>(got.data()), *text, -1, false);
        EXPECT_EQ(got, c.want) << c.text;
        stack::state.top = saved;
    }
}

// Redirects are followed as curl -L follows them: 301, 302 and 303 as a GET
// without a body, 307 and 308 with the method and the body.
TEST_F(HttpClient, RedirectsOfABodyFollowTheStatus) {
    server.route("/echo", {"HTTP/1.1 200 OK", {}, "echoed"});
    // Each status gets its own route redirecting to /echo. The original request and the followed
    // one should make exactly two requests.
    for (int status : {301, 302, 303, 307, 308}) {
        std::string from = "/r" + std::to_string(status);
        server.route(from, {"HTTP/1.1 " + std::to_string(status) + " Moved", {"Location: /echo"}, "moved"});
        // keeps is true only for 307 and 308; for these the method, the body and Content-Length
        // all carry over.
        bool keeps = status >= 307;
        for (const char* method : {"POST", "PUT"}) {
            std::string code = std::string("write URL") + from + " [" + method + " [X-A: \"1\"] \"xyz\"]";
            server.clear();
            Evaluated out = evaluate(server, code);
            EXPECT_EQ(out.text, "\"echoed\"") << code;
            std::vector<std::string> requests = server.requests();
            ASSERT_EQ(requests.size(), 2u) << code;
            Recorded first = split(requests[0]), second = split(requests[1]);
            EXPECT_EQ(first.body, "xyz") << code;
            EXPECT_EQ(second.head[0], (keeps ? std::string(method) : "GET") + " /echo HTTP/1.1") << code;
            EXPECT_EQ(second.body, keeps ? "xyz" : "") << code;
            bool has_length =
                std::find(second.head.begin(), second.head.end(), "Content-Length: 3") != second.head.end();
            EXPECT_EQ(has_length, keeps) << code;
            // The custom header X-A survives every redirect, whatever the status.
            EXPECT_NE(std::find(second.head.begin(), second.head.end(), "X-A: 1"), second.head.end()) << code;
        }
    }
}

// Credentials stay with their origin: a redirect to another port drops
// Authorization and Cookie, one to the same origin keeps them.
TEST_F(HttpClient, RedirectsToAnotherOriginDropCredentials) {
    // A server on a second port counts as another origin.
    HttpServer other;
    other.route("/echo", {"HTTP/1.1 200 OK", {}, "there"});
    server.route("/echo", {"HTTP/1.1 200 OK", {}, "here"});
    server.route("/away", {"HTTP/1.1 302 Found", {"Location: " + other.base() + "/echo"}, ""});
    server.route("/near", {"HTTP/1.1 302 Found", {"Location: /echo"}, ""});
    const std::string headers = " [get [Authorization \"Basic eDp5\" Cookie \"a=1\" X-B \"2\"]]";
    EXPECT_EQ(evaluate(server, "write URL/away" + headers).text, "\"there\"");
    ASSERT_EQ(other.requests().size(), 1u);
    std::vector<std::string> head = split(other.requests()[0]).head;
    // The redirected head is exactly the request line, Host and X-B. Authorization and Cookie are
    // gone, and no default headers appear.
    EXPECT_EQ(
        head,
        (std::vector<std::string>{"GET /echo HTTP/1.1", "Host: 127.0.0.1:" + std::to_string(other.port()), "X-B: 2"}));
    // For a same-origin redirect, the second recorded request (index 1) is the followed one, and
    // it keeps both credentials.
    server.clear();
    EXPECT_EQ(evaluate(server, "write URL/near" + headers).text, "\"here\"");
    ASSERT_EQ(server.requests().size(), 2u);
    head = split(server.requests()[1]).head;
    EXPECT_NE(std::find(head.begin(), head.end(), "Authorization: Basic eDp5"), head.end());
    EXPECT_NE(std::find(head.begin(), head.end(), "Cookie: a=1"), head.end());
}

// A TLS server whose certificate no authority signed: the peer is verified,
// so the request fails as a transport failure.
TEST_F(HttpClient, HttpsVerifiesThePeer) {
    // The process id in the directory name keeps concurrent runs from sharing key files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kel-https-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string key = (dir / "key.pem").string(), cert = (dir / "cert.pem").string();
    Command make;
    make.argv = {"openssl", "req",   "-x509",         "-newkey", "rsa:2048", "-nodes", "-days",
                 "1",       "-subj", "/CN=127.0.0.1", "-keyout", key,        "-out",   cert};
    ProcessResult made = run_process(make);
    ASSERT_EQ(made.status, 0) << "openssl is needed for this test: " << made.end() << made.err;
    int port;
    {
        // The probe borrows a free port that s_server can then take.
        HttpServer probe;  // a free port, given back at once
        port = probe.port();
    }
    Command serve;
    serve.argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert", cert,
                  "-key",    key,        "-www"};
    serve.stdout_file = "/dev/null";
    serve.merge_output = true;
    Child server_process(serve);
    // Waits until the server accepts connections, up to the hang limit.
    bool ready = false;
    // The loop tries a TCP connect every 100 ms until one succeeds or HANG_LIMIT passes. Each try
    // uses a fresh socket and closes it.
    for (auto end = std::chrono::steady_clock::now() + HANG_LIMIT; !ready && std::chrono::steady_clock::now() < end;) {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        ready = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(s);
        if (!ready) usleep(100000);
    }
    // -2 stands for "no request made" when the server never became ready, and EXPECT_TRUE(ready)
    // reports that case.
    int error = ready ? evaluate(server, "read https://127.0.0.1:" + std::to_string(port) + "/").error : -2;
    // The server is stopped and the directory removed before the expectations run.
    server_process.signal(SIGTERM);
    server_process.finish();
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(ready);
    EXPECT_EQ(error, id(ErrorId::access_no_connect));
}

}  // namespace
}  // namespace kel::test
