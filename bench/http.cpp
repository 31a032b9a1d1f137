// The HTTP client against a server on 127.0.0.1 in the same process, timed
// inside the interpreter with `dt`, median of several runs, references in the
// same run: a 64 MB body read as a binary! against a direct libcurl transfer
// into memory, and 1,000 small GETs against python3's urllib. Then a 100 MB
// GET by whole processes, their peak resident memory and wall time:
// kel's `read/binary` and `read` against python3's urllib (the body read into
// memory) and the curl tool (the body written to /dev/null).
#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/kel-run.h"
#include "bench/python.h"
#include "environment/boot/boot.h"
#include "environment/boot/start.h"
#include "runtime/evaluator/interpreter.h"
#include "runtime/io/lexer.h"
#include "runtime/memory/stack.h"
#include "tests/http/http-server.h"

using namespace kel;

namespace {

constexpr int ROUNDS = 5;

size_t keep_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One plain libcurl GET of the URL into memory, in seconds.
double direct_get(const std::string& url) {
    auto t0 = std::chrono::steady_clock::now();
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    if (curl_easy_perform(easy) != CURLE_OK) std::abort();
    curl_easy_cleanup(easy);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One run of a program to its end: wall seconds and peak resident MB. A
// small python3 process forks and waits for it: a child spawned from this
// process would count this process's own memory in its peak (the memory
// before exec is this one's), while a fork of a small launcher starts from
// the launcher's.
struct Peak {
    double seconds = 0;
    double megabytes = 0;
    bool ok = false;
};
Peak run_process(const std::vector<std::string>& argv) {
    std::string list;
    for (const std::string& a : argv) list += "'" + a + "',";
    std::string script =
        "import os, time\n"
        "argv = [" +
        list +
        "]\n"
        "t = time.perf_counter()\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    fd = os.open('/dev/null', os.O_WRONLY)\n"
        "    os.dup2(fd, 1)\n"
        "    try: os.execvp(argv[0], argv)\n"
        "    finally: os._exit(127)\n"
        "_, status, usage = os.wait4(pid, 0)\n"
        "print('seconds', time.perf_counter() - t)\n"
        "print('kilobytes', usage.ru_maxrss)\n"
        "print('status', status)\n";
    auto got = bench::python_timings(script);
    Peak peak;
    peak.ok = got.count("status") && got["status"] == 0 && got.count("kilobytes");
    peak.seconds = got["seconds"];
    peak.megabytes = got["kilobytes"] / 1024.0;
    return peak;
}

// The run with the least time of three.
Peak best_of_three(const std::vector<std::string>& argv) {
    Peak best;
    for (int i = 0; i < 3; ++i) {
        Peak p = run_process(argv);
        if (!p.ok) return p;
        if (!best.ok || p.seconds < best.seconds) best = p;
    }
    return best;
}

void report(const char* what, double ours, double reference, const char* reference_name) {
    std::printf("%-40s %10.1f ms   %-16s %10.1f ms   ratio %.2f\n", what, ours * 1e3, reference_name, reference * 1e3,
                ours / reference);
}

}  // namespace

int main() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    start_runtime();
    boot::build();
    test::HttpServer server;
    server.route("/big", {"HTTP/1.1 200 OK", {}, std::string(64u << 20, 'x')});
    server.route("/small", {"HTTP/1.1 200 OK", {}, "ok"});
    std::string base = server.base();

    std::vector<double> ours, theirs;
    for (int i = 0; i < ROUNDS; ++i) {
        ours.push_back(bench::run_seconds("to float! dt [read/binary " + base + "/big]"));
        theirs.push_back(direct_get(base + "/big"));
    }
    report("64 MB body (read/binary)", bench::median(ours), bench::median(theirs), "libcurl direct");

    double gets = bench::median({bench::run_seconds("to float! dt [loop 1000 [read " + base + "/small]]"),
                                 bench::run_seconds("to float! dt [loop 1000 [read " + base + "/small]]"),
                                 bench::run_seconds("to float! dt [loop 1000 [read " + base + "/small]]")});
    std::string script = bench::python_best_of(3) +
        "import urllib.request\n"
        "opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))\n"
        "def gets():\n"
        "    for _ in range(1000): opener.open('" +
        base +
        "/small').read()\n"
        "print('gets', best(gets))\n";
    auto python = bench::python_timings(script);
    if (python.count("gets"))
        report("1,000 small GETs", gets, python["gets"], "python3 urllib");
    else
        std::printf("%-40s python3 missing\n", "1,000 small GETs");

    // Whole processes: a 100 MB body.
    constexpr size_t HUNDRED_MB = 100u << 20;
    server.route("/huge", {"HTTP/1.1 200 OK", {}, std::string(HUNDRED_MB, 'x')});
    const std::string huge = base + "/huge";
    char dir_template[] = "/tmp/kel-bench-http-XXXXXX";
    const std::string dir = mkdtemp(dir_template) ? dir_template : "/tmp";
    auto file = [&](const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (f) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
        return path;
    };
    std::printf("\n100 MB GET, whole process (best of 3)      peak RSS      time\n");
    struct Runner {
        const char* name;
        std::vector<std::string> argv;
    } runners[] = {
        {"kel read/binary", {KEL_EXE, file("binary.kel", "Kel []\nx: read/binary " + huge + " print length? x\n")}},
        {"kel read (ASCII text)", {KEL_EXE, file("text.kel", "Kel []\nx: read " + huge + " print length? x\n")}},
        {"python3 urllib .read()",
         {"python3",
          file("urllib.py",
               "import urllib.request\n"
               "o = urllib.request.build_opener(urllib.request.ProxyHandler({}))\n"
               "print(len(o.open('" +
                   huge + "').read()))\n")}},
        {"curl -o /dev/null", {"curl", "-s", "--noproxy", "*", "-o", "/dev/null", huge}},
    };
    for (Runner& r : runners) {
        Peak p = best_of_three(r.argv);
        if (!p.ok)
            std::printf("%-40s failed or missing\n", r.name);
        else
            std::printf("%-40s %8.1f MB %9.1f ms\n", r.name, p.megabytes, p.seconds * 1e3);
    }
    for (const char* name : {"binary.kel", "text.kel", "urllib.py"}) std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
    return 0;
}
