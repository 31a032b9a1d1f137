// The status each fault signal and its code map to. The fault reports
// themselves are driven through the probe program (tests/core).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "runtime/core/exit-status.h"
#include "runtime/platform/faults.h"
#include "runtime/platform/temporary-file.h"

namespace kel::test {
namespace {

using namespace exit_status;

TEST(Faults, EverySignalAndCodeMapsToItsStatus) {
    struct Case {
        const char* name;
        int signal, code;
        bool stack_overflow;
        int32_t status;
    } cases[] = {
        {"segv", SIGSEGV, SEGV_MAPERR, false, ACCESS_VIOLATION},
        {"segv access", SIGSEGV, SEGV_ACCERR, false, ACCESS_VIOLATION},
        {"segv at the stack limit", SIGSEGV, SEGV_MAPERR, true, STACK_OVERFLOW},
        {"bus", SIGBUS, BUS_ADRALN, false, INVALID_ALIGNMENT},
        {"bus near a stack limit", SIGBUS, BUS_ADRERR, true, INVALID_ALIGNMENT},  // only SIGSEGV overflows
        {"ill opcode", SIGILL, ILL_ILLOPC, false, ILLEGAL_INSTRUCTION},
        {"ill operand", SIGILL, ILL_ILLOPN, false, ILLEGAL_INSTRUCTION},
        {"ill privileged opcode", SIGILL, ILL_PRVOPC, false, PRIVILEGED_INSTRUCTION},
        {"trap breakpoint", SIGTRAP, TRAP_BRKPT, false, BREAKPOINT},
        {"trap trace", SIGTRAP, TRAP_TRACE, false, SINGLE_STEP},
        {"fpe integer divide", SIGFPE, FPE_INTDIV, false, INTEGER_DIVIDE_BY_ZERO},
        {"fpe integer overflow", SIGFPE, FPE_INTOVF, false, INTEGER_OVERFLOW},
        {"fpe float divide", SIGFPE, FPE_FLTDIV, false, FLOAT_DIVIDE_BY_ZERO},
        {"fpe float inexact", SIGFPE, FPE_FLTRES, false, FLOAT_INEXACT_RESULT},
        {"fpe float invalid", SIGFPE, FPE_FLTINV, false, FLOAT_INVALID_OPERATION},
        {"fpe float overflow", SIGFPE, FPE_FLTOVF, false, FLOAT_OVERFLOW},
        {"fpe float underflow", SIGFPE, FPE_FLTUND, false, FLOAT_UNDERFLOW},
        {"fpe subscript", SIGFPE, FPE_FLTSUB, false, BOUNDS_EXCEEDED},
        // What has no status of its own is an unknown error.
        {"fpe unknown code", SIGFPE, 0, false, UNKNOWN_ERROR},
        {"abort", SIGABRT, 0, false, UNKNOWN_ERROR},
        {"another signal", SIGUSR1, 0, false, UNKNOWN_ERROR},
    };
    for (const Case& c : cases) EXPECT_EQ(faults::status_for(c.signal, c.code, c.stack_overflow), c.status) << c.name;
}

// Every signal that ends the process first removes the file a whole-file
// write was filling under a temporary name (and only a name still noted);
// the process still ends as the signal says. Each case runs in a child
// process with the handlers installed; SIGXFSZ no longer ends it.
TEST(Faults, EndingSignalsRemoveTheFileBeingWritten) {
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "kel-faults-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    struct Case {
        const char* name;
        int signal;
        bool noted;
        int status;  // the exit status, or 1000 + the signal that ended the child
    } cases[] = {
        {"SIGINT", SIGINT, true, INTERRUPTED},
        {"SIGTERM", SIGTERM, true, 1000 + SIGTERM},
        {"SIGHUP", SIGHUP, true, 1000 + SIGHUP},
        {"SIGABRT", SIGABRT, true, exit_code(UNKNOWN_ERROR)},
        {"a name no longer noted", SIGTERM, false, 1000 + SIGTERM},
        {"SIGXFSZ", SIGXFSZ, true, 7},
    };
    for (const Case& c : cases) {
        const std::string path = dir + "/.f.0123456789ab";
        std::ofstream(path) << "partial";
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            faults::install();
            temporary_file::note(path);
            if (!c.noted) temporary_file::forget();
            raise(c.signal);
            std::_Exit(7);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status), c.status) << c.name;
        EXPECT_EQ(fs::exists(path), !c.noted || c.signal == SIGXFSZ) << c.name;
        fs::remove(path);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kel::test
