// Writes the boot image (environment/boot/boot.h, make_image) to the file
// named by its one argument, then reads it back in boot mode as a check: a
// build never embeds an image that start-up cannot read. With --heap, in a
// process of its own (the heap image fits only a runtime just started),
// loads the KELBIN image from its file, runs the library's statements that
// depend on the build alone, and writes the boot heap image
// (boot::make_heap_image) to the second file.
//
//   make-boot-image OUTPUT
//   make-boot-image --heap KELBIN OUTPUT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "environment/boot/boot.h"
#include "environment/boot/start.h"
#include "runtime/core/system.h"
#include "runtime/datatypes/block.h"
#include "runtime/io/kelbin/kelbin.h"
#include "runtime/memory/stack.h"
#include "runtime/platform/process.h"

using namespace kel;

namespace {

const char* output = nullptr;
const char* kelbin_path = nullptr;

void write_file(const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(output, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "make-boot-image: cannot write %s\n", output);
        end_process(1);
    }
}

void write_image() {
    std::vector<uint8_t> image = boot::make_image();
    Cell* check = block::push_only(1);
    kelbin::decode_boot(image.data(), image.size(), *check);
    write_file(image);
}

// On the large stack, as start-up evaluates the library.
void write_heap_image(void*) {
    with_root_catch([] {
        std::ifstream in(kelbin_path, std::ios::binary);
        std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
        if (image.empty()) {
            std::fprintf(stderr, "make-boot-image: cannot read %s\n", kelbin_path);
            end_process(1);
        }
        // The image holds the terminal platform's environment, whatever
        // the build's environment asks for.
        unsetenv("KEL_VIEW");
        start_runtime();
        write_file(boot::make_heap_image(boot::Image{image.data(), image.size()}));
    });
    end_process(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--heap") == 0) {
        kelbin_path = argv[2];
        output = argv[3];
        platform::init_process(argc, argv);
        platform::run_on_large_stack(write_heap_image, nullptr);
        end_process(1);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-boot-image OUTPUT | make-boot-image --heap KELBIN OUTPUT\n");
        return 2;
    }
    output = argv[1];
    start_runtime();
    with_root_catch(write_image);
    end_process(0);
}
