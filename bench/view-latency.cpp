// How long a key takes to show in a window: kel runs a script whose window
// holds a focused field, on a pseudo-terminal; the driver types a character
// and times until the frame that holds it has been written. The reference,
// in the same run, is the terminal's own echo: `cat` on a pseudo-terminal in
// canonical mode, timed from a character written to its echo read back.
//
// Keys go in one at a time at varying moments of the view's 33 ms frame.
// Prints the median and the 90th percentile of both, and their ratio.
//
// Usage: bench-view-latency [path/to/kel]   (default: the kel beside it)
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int KEYS = 120;

struct Pty {
    int master = -1;
    pid_t pid = -1;
    std::string output;

    Pty(const std::vector<std::string>& argv, int rows, int columns) {
        winsize ws{};
        ws.ws_row = uint16_t(rows);
        ws.ws_col = uint16_t(columns);
        pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            setenv("TERM", "xterm", 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Pty() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    void send(const std::string& bytes) { (void)!write(master, bytes.data(), bytes.size()); }

    // Reads until `done` holds for the output from `from` on; answers the
    // program's cursor-position questions meanwhile. False after 10 s.
    template <class Done>
    bool read_until(size_t from, Done done) {
        auto limit = Clock::now() + std::chrono::seconds(10);
        size_t asked = from;
        while (!done(std::string_view(output).substr(from))) {
            if (Clock::now() > limit) return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[65536];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return false;
            output.append(buf, size_t(n));
            for (size_t at; (at = output.find("\033[6n", asked)) != std::string::npos; asked = at + 4)
                send("\033[5;1R");
        }
        return true;
    }
};

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void pause_ms(int ms) { poll(nullptr, 0, ms); }

// Types KEYS characters, each once the previous one is shown; a key's time
// ends when the output after it holds the character: with `redrawn`, as the
// end of the last three characters typed (a frame writes the whole text).
std::vector<double> type_into(Pty& pty, bool redrawn) {
    std::vector<double> times;
    std::string typed;
    for (int k = 0; k < KEYS; ++k) {
        char c = char('a' + k % 26);
        typed += c;
        std::string tail = redrawn ? typed.substr(typed.size() > 3 ? typed.size() - 3 : 0) : std::string(1, c);
        pause_ms(20 + (k * 7) % 33);  // a different moment of the frame each time
        size_t from = pty.output.size();
        auto t0 = Clock::now();
        pty.send(std::string(1, c));
        if (!pty.read_until(from, [&](std::string_view out) { return out.find(tail) != std::string_view::npos; })) {
            std::fprintf(stderr, "no output for key %d\n", k);
            break;
        }
        times.push_back(ms_since(t0));
    }
    return times;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = size_t(p * double(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    std::string kel = argc > 1 ? argv[1] : (std::filesystem::path(argv[0]).parent_path() / "kel").string();
    std::string script =
        (std::filesystem::temp_directory_path() / ("kel-latency-" + std::to_string(getpid()) + ".kel")).string();
    std::ofstream(script) << "Kel []\nprint \"ready\"\nview [field 200 \"\"]\n";

    std::vector<double> view, echo;
    {
        Pty pty({kel, script}, 24, 240);
        if (!pty.read_until(0, [](std::string_view out) { return out.find("\033[0J") != std::string_view::npos; })) {
            std::fprintf(stderr, "the window was not drawn\n");
            std::filesystem::remove(script);
            return 1;
        }
        pause_ms(200);
        view = type_into(pty, true);
    }
    {
        Pty pty({"/bin/cat"}, 24, 240);
        pause_ms(200);
        echo = type_into(pty, false);
    }
    std::filesystem::remove(script);

    std::printf("%-40s %8s %8s\n", "key to screen (ms)", "median", "p90");
    std::printf("%-40s %8.2f %8.2f\n", "view: frame holding the key", percentile(view, 0.5), percentile(view, 0.9));
    std::printf("%-40s %8.2f %8.2f\n", "terminal echo (cat)", percentile(echo, 0.5), percentile(echo, 0.9));
    std::printf("ratio median %.1f, p90 %.1f (%zu and %zu keys)\n", percentile(view, 0.5) / percentile(echo, 0.5),
                percentile(view, 0.9) / percentile(echo, 0.9), view.size(), echo.size());
    return 0;
}
