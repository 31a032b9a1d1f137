// Start-up's load of the boot image: failures end the process with a
// message, since nothing can run without the library.
#include <cstdio>

#include "runtime/core/exit-status.h"
#include "runtime/core/fire.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/block.h"
#include "runtime/io/kelbin/kelbin.h"
#include "runtime/io/kelbin/reader.h"
#include "runtime/memory/collector.h"
#include "runtime/memory/roots.h"

namespace kel::kelbin {
namespace {

// Flushes stdout before printing so earlier pending output comes first, and again after so the
// message is shown before the process ends; it never returns.
[[noreturn]] void fail(const char* message) {
    std::fflush(stdout);
    std::printf("%s\n", message);
    std::fflush(stdout);
    end_process(exit_status::UNCAUGHT_ERROR);
}

}  // namespace

// Reads the boot image's records into the literal block with the collector off, and returns that
// block's cell count from before the read, which is where the new literals start.
uint32_t boot_load(const uint8_t* image, size_t size, bool keep_base, uint32_t library_literals) {
    OpenedFile file;
    // With copy false, an uncompressed image is read in place, so `image` must stay valid for the
    // whole read.
    switch (open_file(image, size, false, file)) {
    case LeadError::not_kelbin:
        fail("Error: Not a Kelbin file!");
    case LeadError::corrupt:
        fail("Error: Kelbin compressed data corrupted!");
    case LeadError::none:
        break;
    }
    bool collecting = collector::active();
    collector::set_active(false);
    uint32_t saved = roots::literal_base();
    Cell literals = roots::literal_block();
    uint32_t base = uint32_t(block::buffer(literals)->cell_count());
    // A nonzero code means the read raised an error, which is still available through
    // error_in_flight().
    uint32_t code =
        protect(catch_level::ERRORS, [&] { read_records(file, literals, true, make_none(), 0, library_literals); });
    if (code) {
        const ErrorInFlight& e = error_in_flight();
        if (e.id == ErrorId::script_kb_invalid_record && e.argc > 0) {
            // The catalog's message of kb-invalid-record with its position.
            std::fflush(stdout);
            std::printf("Error: KELBIN - invalid record at index %d\n", cell_integer(e.args[0]));
            std::fflush(stdout);
            end_process(exit_status::UNCAUGHT_ERROR);
        }
        print_error_in_flight();
        end_process(exit_status::UNCAUGHT_ERROR);
    }
    // Unless keep_base is set, later literal indexes count from the first cell this load added.
    roots::set_literal_base(keep_base ? saved : base);
    collector::set_active(collecting);
    return base;
}

}  // namespace kel::kelbin
