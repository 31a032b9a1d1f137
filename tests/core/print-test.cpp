// Typed print: item formats, separators, line ends, the GUI output hooks and
// the flush of C stdio.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/print.h"
#include "runtime/platform/gui-hooks.h"
#include "tests/platform/capture.h"

namespace kel::test {
namespace {

using test::ChunkCapture;

// Runs f while a ChunkCapture is alive and returns what the capture took in, reading it before the
// capture goes out of scope.
template <class F>
std::string output_of(F&& f) {
    ChunkCapture capture;
    f();
    return ChunkCapture::text();
}

// Any nonzero logic prints true, as 2 and 1 both show. float64 cases expect up to sixteen
// significant digits (1.0/3.0 gives sixteen 3s) and float32 up to seven. 16777216.0f turns to
// exponent form, 1.677722e+07. Hex always prints eight uppercase digits, so 255 gives 000000FF.
TEST(TypedPrint, ItemFormats) {
    struct Case {
        PrintItem item;
        const char* text;
    } cases[] = {
        {PrintItem::logic(2), "true"},
        {PrintItem::logic(1), "true"},
        {PrintItem::logic(0), "false"},
        {PrintItem::integer(5), "5"},
        {PrintItem::integer(INT32_MIN), "-2147483648"},
        {PrintItem::byte('Z'), "Z"},
        {PrintItem::float64(0.1), "0.1"},
        {PrintItem::float64(2.5), "2.5"},
        {PrintItem::float64(1.0 / 3.0), "0.3333333333333333"},
        {PrintItem::float64(1e300), "1e+300"},
        {PrintItem::float64(-0.0), "-0"},
        {PrintItem::float32(0.1f), "0.1"},
        {PrintItem::float32(1.0f / 3.0f), "0.3333333"},
        {PrintItem::float32(16777216.0f), "1.677722e+07"},
        {PrintItem::text("caf\xC3\xA9"), "caf\xC3\xA9"},
        {PrintItem::text(""), ""},
        {PrintItem::hex(255), "000000FF"},
        {PrintItem::hex(0xDEADBEEF), "DEADBEEF"},
        {PrintItem{9, 255}, "000000FF"},
        {PrintItem{0, 0x1234}, "00001234"},
    };
    // Each case gets its own capture, so one item's output never runs into the next expectation.
    // The streamed text names the case that failed.
    for (const Case& c : cases) {
        EXPECT_EQ(output_of([&] { system_print({c.item}); }), c.text) << c.text;
    }
}

// Each number printer hands back its argument, so it can wrap an expression and still print it.
// The outputs run together with no separator.
TEST(TypedPrint, NumberPrintersReturnTheirArgument) {
    std::string out = output_of([] {
        EXPECT_EQ(print_integer(-7), -7);
        EXPECT_EQ(print_hex_byte(10), 10);
        EXPECT_EQ(print_hex(0xAB), 0xABu);
        EXPECT_EQ(print_float64(0.5), 0.5);
        EXPECT_EQ(print_float32(0.25f), 0.25f);
        EXPECT_EQ(print_byte('!'), '!');
    });
    // Traced piece by piece: -7, then 0A (print_hex_byte gives two digits), then 000000AB
    // (print_hex gives eight), then 0.5, 0.25 and !.
    EXPECT_EQ(out, "-70A000000AB0.50.25!");
}

// print_line joins its items with no separator and ends with one newline, even when the list is
// empty.
TEST(TypedPrint, LinesAndSeparators) {
    EXPECT_EQ(output_of([] {
                  print_line({PrintItem::text("a"), PrintItem::integer(5), PrintItem::float64(2.5)});
              }),
              "a52.5\n");
    EXPECT_EQ(output_of([] { print_line({}); }), "\n");
    // With spacing on, a space goes between items but not after a text ending in newline, return,
    // tab or space, nor after a space byte. An empty text still gets one, giving " 5", and nothing
    // trails the last item.
    struct Case {
        std::vector<PrintItem> items;
        const char* text;
    } spaced[] = {
        {{PrintItem::text("a"), PrintItem::integer(5)}, "a 5"},
        {{PrintItem::integer(5), PrintItem::integer(6), PrintItem::hex(1)}, "5 6 00000001"},
        {{PrintItem::text("a\n"), PrintItem::integer(5)}, "a\n5"},
        {{PrintItem::text("a\r"), PrintItem::integer(5)}, "a\r5"},
        {{PrintItem::text("a\t"), PrintItem::integer(5)}, "a\t5"},
        {{PrintItem::text("a "), PrintItem::integer(5)}, "a 5"},
        {{PrintItem::text(""), PrintItem::integer(5)}, " 5"},
        {{PrintItem::byte(' '), PrintItem::byte('x')}, " x"},
        {{PrintItem::byte('y'), PrintItem::byte('x')}, "y x"},
        {{PrintItem::logic(1), PrintItem::float32(0.5f)}, "true 0.5"},
        {{PrintItem::text("last")}, "last"},
    };
    // system_print_spaced takes a braced list, so each vector is unpacked by its size. Every size
    // other than 1 or 2 takes the three-item branch, which holds only while no case has more than
    // three items.
    for (const Case& c : spaced) {
        std::string out = output_of([&] {
            switch (c.items.size()) {
            case 1:
                system_print_spaced({c.items[0]}, true);
                break;
            case 2:
                system_print_spaced({c.items[0], c.items[1]}, true);
                break;
            default:
                system_print_spaced({c.items[0], c.items[1], c.items[2]}, true);
            }
        });
        EXPECT_EQ(out, c.text);
    }
    // With false the separators are dropped, even between a text and a number.
    EXPECT_EQ(output_of([] { system_print_spaced({PrintItem::text("a"), PrintItem::integer(5)}, false); }), "a5");
}

// Holds every chunk log_chunk receives and the backend's markers in one sequence, so the test
// checks chunking and order together.
std::vector<std::string> events;
// Stands in for the console writer: it ignores the descriptor, records the chunk and reports all
// of it written.
ssize_t log_chunk(int, const void* data, size_t size) {
    events.emplace_back(static_cast<const char*>(data), size);
    return ssize_t(size);
}

// The expected sequence shows the backend's two hooks run once around the whole print_line, not
// around each item. Each item and the newline reach the writer as chunks of their own.
TEST(TypedPrint, GuiIsSuspendedAroundThePrint) {
    // Static, so the pointer handed to install_backend stays valid for as long as it is installed.
    static const gui::Backend backend{[] { events.push_back("<before>"); }, [] { events.push_back("<after>"); },
                                      nullptr};
    events.clear();
    gui::install_backend(&backend);
    console::set_writer(&log_chunk);
    print_line({PrintItem::text("x"), PrintItem::integer(1)});
    // The writer and backend are put back before the check, so later tests run with the default
    // writer and no backend.
    console::set_writer(nullptr);
    gui::install_backend(nullptr);
    EXPECT_EQ(events, (std::vector<std::string>{"<before>", "x", "1", "\n", "<after>"}));
}

// Output a C stdio stream still holds is flushed by every typed print.
TEST(TypedPrint, FlushesCStdio) {
    // A tmpfile stream is not interactive, so stdio buffers it fully and the descriptor shows only
    // what has been flushed.
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs("buffered", f);
    // fputs's text is still in the stdio buffer here, so reading the descriptor gives nothing.
    std::string before = test::file_text(fileno(f));
    // The typed print goes to the capture, not to f, yet its flush still empties f's buffer.
    output_of([] { system_print({PrintItem::text("typed")}); });
    std::string after = test::file_text(fileno(f));
    std::fclose(f);
    EXPECT_EQ(before, "");
    EXPECT_EQ(after, "buffered");
}

}  // namespace
}  // namespace kel::test
