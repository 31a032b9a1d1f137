// Writing files: line ends, /lines, /append, /seek, /part, the conversion
// before the open, the failures of write, and a whole-file write replacing
// the file without ever leaving it half-written.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "runtime/datatypes/float.h"
#include "runtime/platform/files.h"
#include "tests/boot/run-kel.h"
#include "tests/files/files-fixture.h"

namespace kel::test {
namespace {

TEST_F(Files, LineFeedsAreWrittenAsTheyAre) {
    Cell& f = file(at("out"));
    for (bool binary : {false, true}) {
        ASSERT_EQ(write(&f, text("a\nb\xC3\xA9\n"), nullptr, nullptr, {.binary = binary}), -1);
        EXPECT_EQ(contents(at("out")), "a\nb\xC3\xA9\n");
    }
    ASSERT_EQ(write(&f, binary("x\r\ny")), -1);
    EXPECT_EQ(contents(at("out")), "x\r\ny");
}

TEST_F(Files, LinesWriteEachValueOfABlockEndedByALineFeed) {
    Cell& f = file(at("out"));
    Cell& blk = slot();
    block::make_at(blk, 4);
    block::append_cell(blk, text("one"));
    block::append_cell(blk, text("t\xC3\xA9"));
    block::append_cell(blk, integer(12));  // molded
    block::append_cell(blk, binary("AB"));
    int64_t written = 0;
    ASSERT_EQ(write(&f, blk, nullptr, nullptr, {.lines = true}, &written), -1);
    EXPECT_EQ(contents(at("out")), "one\nt\xC3\xA9\n12\nAB\n");
    EXPECT_EQ(written, 14);
    ASSERT_EQ(write(&f, text("single"), nullptr, nullptr, {.lines = true}), -1);
    EXPECT_EQ(contents(at("out")), "single\n");
}

// Strings of one-byte units and binaries are written a piece at a time
// (64 KB pieces): texts that end just before, at and past a piece's end, a
// two-byte character across it, empty values, a value written from its
// index, and a wider string or a molded value among them (the whole block
// then converted first) give the same bytes, and the count written.
TEST_F(Files, PlainValuesAndLinesOfThemAreWrittenWhateverTheirLengths) {
    constexpr size_t PIECE = 64 * 1024;
    const std::string e_acute = "\xC3\xA9";  // one unit, two bytes
    std::vector<std::string> every_length;
    for (size_t n = 1; n <= 40; ++n) {
        every_length.push_back(std::string(n, 'a'));
        every_length.push_back(std::string(n - 1, 'b') + e_acute);
        every_length.push_back(e_acute + std::string(n - 1, 'c'));
    }
    struct Case {
        const char* what;
        std::vector<std::string> texts;  // UTF-8
        bool binary_second, wide_last, integer_last;
    };
    const Case cases[] = {
        {"short lines", {"one", "", "t" + e_acute}, false, false, false},
        {"one byte short of a piece", {std::string(PIECE - 2, 'a'), "b"}, false, false, false},
        {"a piece exactly", {std::string(PIECE - 1, 'a'), "b"}, false, false, false},
        {"past a piece", {std::string(PIECE, 'a'), std::string(3 * PIECE + 5, 'c')}, false, false, false},
        {"a two-byte character across a piece's end",
         {std::string(PIECE - 1, 'a') + e_acute + "z"},
         false,
         false,
         false},
        {"a binary among them", {"x", std::string(PIECE + 7, 'y'), "z"}, true, false, false},
        {"a wider string among them", {std::string(PIECE + 1, 'a'), "w"}, false, true, false},
        {"a molded value among them", {"m", std::string(2 * PIECE, 'n')}, false, false, true},
        {"every length to 40, alone and with a two-byte character at its end or start", every_length, false, false,
         false},
    };
    Cell& f = file(at("out"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cell& blk = slot();
        block::make_at(blk, int32_t(c.texts.size() + 1));
        std::string want;
        for (size_t i = 0; i < c.texts.size(); ++i) {
            block::append_cell(blk, c.binary_second && i == 1 ? binary(c.texts[i]) : text(c.texts[i]));
            want += c.texts[i] + "\n";
        }
        if (c.wide_last) {
            block::append_cell(blk, text_of({'w', 0x20AC}));
            want += "w\xE2\x82\xAC\n";
        }
        if (c.integer_last) {
            block::append_cell(blk, integer(42));
            want += "42\n";
        }
        int64_t written = 0;
        ASSERT_EQ(write(&f, blk, nullptr, nullptr, {.lines = true}, &written), -1);
        EXPECT_EQ(contents(at("out")), want);
        EXPECT_EQ(written, int64_t(want.size()));
        // Each text alone, whole and from its second character.
        for (const std::string& t : c.texts) {
            Cell& one = text(t);
            ASSERT_EQ(write(&f, one, nullptr, nullptr, {}, &written), -1);
            EXPECT_EQ(contents(at("out")), t);
            EXPECT_EQ(written, int64_t(t.size()));
            if (t.size() < 2 || (t[0] & 0x80)) continue;
            one.data1 = 1;
            ASSERT_EQ(write(&f, one, nullptr, nullptr, {.lines = true}), -1);
            EXPECT_EQ(contents(at("out")), t.substr(1) + "\n");
        }
    }
}

// A string of wider units (two- or four-byte), and any value that writes
// as its molded text (a tag!, a file!), are written a piece at a time from
// their series, as strings of one-byte units are (no C++ buffer of their
// whole length): characters of two, three and four bytes across a piece's
// end, from the index, with /part (code points) and /lines, give the same
// bytes and the count written; a block of lines holding such values is
// converted into a binary! first, a flush of its buffer (16 KB) falling
// inside a value. A character that cannot be written, however late, leaves
// every file as it was: the text is looked at before the write.
TEST_F(Files, WiderStringsAndMoldedValuesAreWrittenAPieceAtATime) {
    constexpr size_t PIECE = 64 * 1024;
    const std::string e_acute = "\xC3\xA9", euro = "\xE2\x82\xAC", clef = "\xF0\x9D\x84\x9E";
    // The first n code points of UTF-8 text.
    auto first = [](const std::string& t, size_t n) {
        size_t at = 0;
        for (; at < t.size() && n > 0; --n) {
            ++at;
            while (at < t.size() && (uint8_t(t[at]) & 0xC0) == 0x80) ++at;
        }
        return t.substr(0, at);
    };
    std::vector<std::string> texts;
    for (size_t k = 1; k <= 4; ++k) {
        texts.push_back(std::string(PIECE - k, 'a') + euro + "b" + e_acute);
        texts.push_back(std::string(PIECE - k, 'a') + clef + "b");
    }
    std::string mixed;
    while (mixed.size() < 3 * PIECE) mixed += "x" + e_acute + euro + clef;
    texts.push_back(mixed);
    Cell& f = file(at("out"));
    for (const std::string& t : texts) {
        SCOPED_TRACE(t.size());
        Cell& one = text(t);
        ASSERT_GT(memory::buffer_of(cell_node(one))->unit(), 1u);
        int64_t written = 0;
        ASSERT_EQ(write(&f, one, nullptr, nullptr, {}, &written), -1);
        EXPECT_EQ(contents(at("out")), t);
        EXPECT_EQ(written, int64_t(t.size()));
        ASSERT_EQ(write(&f, one, nullptr, nullptr, {.lines = true}, &written), -1);
        EXPECT_EQ(contents(at("out")), t + "\n");
        EXPECT_EQ(written, int64_t(t.size() + 1));
        Cell part = integer(int32_t(PIECE - 2));
        ASSERT_EQ(write(&f, one, &part, nullptr, {}, &written), -1);
        EXPECT_EQ(contents(at("out")), first(t, PIECE - 2));
        one.data1 = 1;
        ASSERT_EQ(write(&f, one), -1);
        EXPECT_EQ(contents(at("out")), t.substr(1));
        one.data1 = 0;
        // As a tag! and a file! (no character of either needs an escape).
        Cell& tag = slot();
        tag = Cell{TYPE_TAG, 0, cell_node(one), 0};
        ASSERT_EQ(write(&f, tag, nullptr, nullptr, {}, &written), -1);
        EXPECT_EQ(contents(at("out")), "<" + t + ">");
        EXPECT_EQ(written, int64_t(t.size() + 2));
        ASSERT_EQ(write(&f, tag, &part), -1);
        EXPECT_EQ(contents(at("out")), first("<" + t, PIECE - 2));
        Cell& name = slot();
        name = Cell{TYPE_FILE, 0, cell_node(one), 0};
        ASSERT_EQ(write(&f, name, nullptr, nullptr, {.lines = true}), -1);
        EXPECT_EQ(contents(at("out")), "%" + t + "\n");
    }
    // A block of lines: a wider string, a tag!, a binary! and a number.
    Cell& blk = slot();
    block::make_at(blk, 4);
    block::append_cell(blk, text(mixed));
    Cell tag{TYPE_TAG, 0, cell_node(text(texts[0])), 0};
    block::append_cell(blk, tag);
    block::append_cell(blk, binary(std::string(PIECE + 3, '\xFF')));
    block::append_cell(blk, integer(42));
    const std::string want = mixed + "\n<" + texts[0] + ">\n" + std::string(PIECE + 3, '\xFF') + "\n42\n";
    int64_t written = 0;
    ASSERT_EQ(write(&f, blk, nullptr, nullptr, {.lines = true}, &written), -1);
    EXPECT_EQ(contents(at("out")), want);
    EXPECT_EQ(written, int64_t(want.size()));
    // A surrogate three pieces in, alone, as a tag! and in a block of lines.
    std::vector<uint32_t> late(3 * PIECE, 'a');
    late.push_back(0x20AC);
    late.push_back(0xD800);
    Cell& bad = text_of(late);
    Cell& bad_tag = slot();
    bad_tag = Cell{TYPE_TAG, 0, cell_node(bad), 0};
    Cell& bad_lines = slot();
    block::make_at(bad_lines, 2);
    block::append_cell(bad_lines, text("fine"));
    block::append_cell(bad_lines, bad);
    put("old", "old");
    put("linked", "old");
    ASSERT_EQ(::link(at("linked").c_str(), at("link2").c_str()), 0);
    Cell seek = integer(1);
    for (const Cell* value : {&bad, &bad_tag, &bad_lines}) {
        bool lines = value == &bad_lines;
        EXPECT_EQ(write(&file(at("new")), *value, nullptr, nullptr, {.lines = lines}),
                  id(ErrorId::script_invalid_char));
        EXPECT_FALSE(fs::exists(at("new")));
        EXPECT_EQ(write(&file(at("old")), *value, nullptr, nullptr, {.lines = lines}),
                  id(ErrorId::script_invalid_char));
        EXPECT_EQ(write(&file(at("link2")), *value, nullptr, nullptr, {.lines = lines}),
                  id(ErrorId::script_invalid_char));
        EXPECT_EQ(write(&file(at("old")), *value, nullptr, nullptr, {.append = true, .lines = lines}),
                  id(ErrorId::script_invalid_char));
        EXPECT_EQ(write(&file(at("old")), *value, nullptr, &seek, {.lines = lines}), id(ErrorId::script_invalid_char));
        EXPECT_EQ(contents(at("old")), "old");
        EXPECT_EQ(contents(at("linked")), "old");
    }
}

TEST_F(Files, AppendAddsAndSeekOverwritesWithoutTruncating) {
    Cell& f = file(put("f", "hello world"));
    ASSERT_EQ(write(&f, text("!"), nullptr, nullptr, {.append = true}), -1);
    EXPECT_EQ(contents(at("f")), "hello world!");
    Cell zero = integer(0), six = integer(6);
    ASSERT_EQ(write(&f, text("HE"), nullptr, &zero), -1);
    EXPECT_EQ(contents(at("f")), "HEllo world!");
    ASSERT_EQ(write(&f, text("W"), nullptr, &six), -1);
    EXPECT_EQ(contents(at("f")), "HEllo World!");
    ASSERT_EQ(write(&f, text("x")), -1);  // a plain write truncates
    EXPECT_EQ(contents(at("f")), "x");
}

TEST_F(Files, PartLimitsTheWriteAndZeroWritesNothing) {
    struct Case {
        const char* what;
        int32_t part;
        bool binary_value, lines_block;
        const char* expected;
        int64_t result;
    };
    const Case cases[] = {
        {"string, part 0", 0, false, false, "", 0},
        {"binary, part 0", 0, true, false, "", 0},
        {"block of lines, part 0", 0, false, true, "", 0},
        {"string, part 3", 3, false, false, "abc", 3},
        {"binary, part 3", 3, true, false, "abc", 3},
        {"block of lines, part 1", 1, false, true, "abcdef\n", 7},
        {"string, part beyond", 50, false, false, "abcdef", 6},
        {"string, negative part", -1, false, false, "previous", -1},
        {"binary, negative part", -5, true, false, "previous", -1},
    };
    Cell& f = file(at("f"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("f", "previous");
        Cell& value = c.binary_value ? binary("abcdef") : text("abcdef");
        Cell& blk = slot();
        if (c.lines_block) {
            block::make_at(blk, 2);
            block::append_cell(blk, value);
            block::append_cell(blk, text("second"));
        }
        Cell part = integer(c.part);
        int64_t written = 99;
        ASSERT_EQ(write(&f, c.lines_block ? blk : value, &part, nullptr, {.lines = c.lines_block}, &written), -1);
        EXPECT_EQ(contents(at("f")), c.expected);
        EXPECT_EQ(written, c.result);
    }
}

TEST_F(Files, PartAndSeekOfWriteMustBeIntegersAndNothingIsWrittenOtherwise) {
    Cell& f = file(put("f", "keep"));
    Cell real = float_::make_cell(2.0);
    Cell arg = make_none();
    EXPECT_EQ(error_of([&] { simple_io::write(&f, text("new"), &real, nullptr, false, false, false); }, &arg),
              id(ErrorId::script_invalid_refine_arg));
    EXPECT_EQ(type_of(arg), TYPE_REFINEMENT);
    EXPECT_EQ(write(&f, text("new"), nullptr, &text("x")), id(ErrorId::script_invalid_refine_arg));
    EXPECT_EQ(contents(at("f")), "keep");
}

// Every byte is converted before the file is opened: a value that cannot be
// written leaves the file as it was. A surrogate has no UTF-8 a reader
// takes back, so it is refused as a code point past U+10FFFF is.
TEST_F(Files, AConversionErrorLeavesTheFileUntouched) {
    for (uint32_t bad : {0x110000u, 0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu}) {
        Cell& f = file(put("f", "keep"));
        Cell& blk = slot();
        block::make_at(blk, 2);
        block::append_cell(blk, text("fine"));
        block::append_cell(blk, text_of({'b', 'a', 'd', bad}));
        EXPECT_EQ(write(&f, blk, nullptr, nullptr, {.lines = true}), id(ErrorId::script_invalid_char)) << bad;
        EXPECT_EQ(write(&f, text_of({bad}), nullptr, nullptr, {.append = true}), id(ErrorId::script_invalid_char));
        EXPECT_EQ(contents(at("f")), "keep") << bad;
    }
    Cell& f = file(at("edges"));
    ASSERT_EQ(write(&f, text_of({0xD7FF, 0xE000, 0x10FFFF})), -1);
    EXPECT_EQ(contents(at("edges")), "\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF");
}

// An open that fails is cannot-open; a write that fails after the open is
// cannot-write with the file and the system's reason.
TEST_F(Files, AFailedWriteRaisesCannotWriteWithTheReason) {
    Cell& blk = slot();
    block::make_at(blk, 2);
    block::append_cell(blk, text("a"));
    block::append_cell(blk, text("b"));
    Cell& full = file("/dev/full");
    Cell arg = make_none();
    EXPECT_EQ(error_of([&] { simple_io::write(&full, text("x"), nullptr, nullptr, false, false, false); }, &arg),
              id(ErrorId::access_cannot_write));
    EXPECT_EQ(cell_node(arg), cell_node(full));
    ASSERT_EQ(error_in_flight().argc, 2);
    EXPECT_EQ(utf8(error_in_flight().args[1]), std::strerror(ENOSPC));
    EXPECT_EQ(write(&full, blk, nullptr, nullptr, {.lines = true}), id(ErrorId::access_cannot_write));

    fs::create_directory(at("dir"));
    for (const std::string& name : {at("dir"), at("dir/"), at("missing/f"), at(std::string(256, 'n'))})
        EXPECT_EQ(write(&file(name), text("x")), id(ErrorId::access_cannot_open)) << name;
}

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The system's reason a failed write carries (access/cannot-write's second
// argument).
std::string reason() {
    const auto& e = error_in_flight();
    return e.argc == 2 ? Files::utf8(e.args[1]) : std::string("(no reason)");
}

// A write cut short (here by the file size limit, as a full disk would) is
// a failure, not a success of the bytes that made it. A whole-file write
// leaves the file as it was: the old contents whole, no file where there
// was none, nothing left beside it. /append writes in place.
TEST_F(Files, AFailedWriteLeavesTheFileAsItWas) {
    struct Case {
        const char* what;
        const char* old;  // null: no file before
        bool append;
        const char* after;  // null: no file after
    };
    const Case cases[] = {
        {"a new file", nullptr, false, nullptr},
        {"an existing file", "old!", false, "old!"},
        {"an empty file", "", false, ""},
        {"appending", "ab", true, "abab"},
    };
    fs::create_directory(at("d"));
    std::string path = at("d/f");
    in_child_process([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            4, 4
        };
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            fs::remove(path);
            if (c.old) put("d/f", c.old);
            EXPECT_EQ(write(&file(path), text("abcdefgh"), nullptr, nullptr, {.append = c.append}),
                      id(ErrorId::access_cannot_write));
            EXPECT_EQ(reason(), std::strerror(EFBIG));
            EXPECT_EQ(fs::exists(path), c.after != nullptr);
            if (c.after) {
                EXPECT_EQ(contents(path), c.after);
            }
            EXPECT_EQ(names_in(at("d")).size(), c.after ? 1u : 0u);
        }
        // Lines written a piece at a time fail alike.
        put("d/f", "old!");
        Cell& lines = slot();
        block::make_at(lines, 2);
        block::append_cell(lines, text("abc"));
        block::append_cell(lines, text("defgh"));
        EXPECT_EQ(write(&file(path), lines, nullptr, nullptr, {.lines = true}), id(ErrorId::access_cannot_write));
        EXPECT_EQ(contents(path), "old!");
        EXPECT_EQ(names_in(at("d")).size(), 1u);
    });
}

// On a full file system (a 64 KB tmpfs of a few inodes, mounted in a mount
// namespace of this process's own; skipped where that is not allowed) a
// write that does not fit leaves the old file whole, whether the data or
// the new file's inode found no room.
TEST_F(Files, AFullFileSystemKeepsTheOldFile) {
    std::string mnt = at("mnt");
    fs::create_directory(mnt);
    if (geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k,nr_inodes=4") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    std::string old(40000, 'o');
    std::string path = mnt + "/f";
    put("mnt/f", old);
    EXPECT_EQ(write(&file(path), text(std::string(40000, 'n'))), id(ErrorId::access_cannot_write));
    EXPECT_EQ(reason(), std::strerror(ENOSPC));
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(names_in(mnt), std::vector<std::string>{"f"});
    // The inodes left taken: the new file cannot even be made.
    put("mnt/g", "");
    put("mnt/h", "");
    EXPECT_EQ(write(&file(path), text("new")), id(ErrorId::access_cannot_write));
    EXPECT_EQ(contents(path), old);
    EXPECT_EQ(names_in(mnt), (std::vector<std::string>{"f", "g", "h"}));
    ::umount2(mnt.c_str(), MNT_DETACH);
}

// A whole-file write replaces the file the path names, keeping what made
// it that file: its mode, the links that lead to it, the other names it
// has, the descriptor /proc gives it.
TEST_F(Files, AReplacedFileKeepsItsModeAndLinks) {
    Cell& value = text("new");
    auto write_to = [&](const std::string& path) { EXPECT_EQ(write(&file(path), value), -1) << path; };

    put("private", "old");
    fs::permissions(at("private"), fs::perms(0640));
    write_to(at("private"));
    EXPECT_EQ(contents(at("private")), "new");
    EXPECT_EQ(fs::status(at("private")).permissions(), fs::perms(0640));

    // A new file gets 0666 under the umask, as any file it creates.
    mode_t mask = ::umask(022);
    ::umask(mask);
    write_to(at("fresh"));
    EXPECT_EQ(fs::status(at("fresh")).permissions(), fs::perms(0666 & ~mask));

    // Through links, relative to their own directory: the links stay, their
    // target changes; a dangling link gets its target made.
    fs::create_directory(at("sub"));
    put("target", "old");
    fs::create_symlink("../target", at("sub/link"));
    fs::create_symlink("sub/link", at("chain"));
    write_to(at("chain"));
    EXPECT_TRUE(fs::is_symlink(at("chain")));
    EXPECT_TRUE(fs::is_symlink(at("sub/link")));
    EXPECT_EQ(contents(at("target")), "new");
    fs::create_symlink("made", at("dangling"));
    write_to(at("dangling"));
    EXPECT_TRUE(fs::is_symlink(at("dangling")));
    EXPECT_EQ(contents(at("made")), "new");

    // A file with another name is written in place, so both names see it.
    put("one", "old");
    fs::create_hard_link(at("one"), at("two"));
    write_to(at("one"));
    EXPECT_EQ(contents(at("two")), "new");
    EXPECT_TRUE(fs::equivalent(at("one"), at("two")));

    // /proc/self/fd/N names what the descriptor has open: that file changes.
    put("open", "old");
    int fd = ::open(at("open").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    write_to("/proc/self/fd/" + std::to_string(fd));
    char seen[8] = {};
    EXPECT_EQ(::pread(fd, seen, sizeof seen, 0), 3);
    EXPECT_STREQ(seen, "new");
    ::close(fd);

    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"chain", "dangling", "fresh", "made", "one", "open", "private", "sub", "target",
                                        "two"}));
}

// Where the new file cannot stand in for the old one, the write goes in
// place as before: a file owned by someone else keeps its owner, and a
// writable file in a directory where nothing can be made is still written.
// Run as root, the child drops to an unprivileged user for the second.
TEST_F(Files, AFileThatCannotBeReplacedIsWrittenInPlace) {
    constexpr uid_t NOBODY = 65534;
    bool root = geteuid() == 0;
    if (root) {
        put("theirs", "old");
        ASSERT_EQ(::chown(at("theirs").c_str(), NOBODY, NOBODY), 0);
        fs::permissions(at("theirs"), fs::perms(0604));
        EXPECT_EQ(write(&file(at("theirs")), text("new")), -1);
        struct stat st;
        ASSERT_EQ(::stat(at("theirs").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, NOBODY);
        EXPECT_EQ(st.st_gid, NOBODY);
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        EXPECT_EQ(contents(at("theirs")), "new");
    }
    fs::create_directory(at("locked"));
    put("locked/f", "old");
    fs::permissions(at("locked/f"), fs::perms(0666));
    fs::permissions(at("locked"), fs::perms(0555));
    fs::permissions(dir, fs::perms(0755));
    in_child_process([&] {
        if (root) {
            ASSERT_EQ(::setgid(NOBODY), 0);
            ASSERT_EQ(::setuid(NOBODY), 0);
        }
        EXPECT_EQ(write(&file(at("locked/f")), text("new")), -1);
        EXPECT_EQ(contents(at("locked/f")), "new");
        EXPECT_EQ(write(&file(at("locked/g")), text("new")), id(ErrorId::access_cannot_open));
        EXPECT_EQ(names_in(at("locked")), std::vector<std::string>{"f"});
    });
}

// The roads that rewrite a file in place (a second hard link, a directory
// where nothing can be made, an owner the new file cannot take) reserve the
// room for the new contents before the first byte changes. On a full file
// system (a 1 MB tmpfs in a mount namespace of this process's own; skipped
// where that is not allowed) a write that does not fit leaves the file as it
// was; one that fits, longer or shorter, leaves exactly the new bytes, the
// shorter one even with no room left at all.
TEST_F(Files, AFileRewrittenInPlaceOnAFullDiskKeepsItsContents) {
    constexpr uid_t NOBODY = 65534;
    const std::string mnt = at("small");
    fs::create_directory(mnt);
    fs::permissions(dir, fs::perms(0755));
    if (geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    enum class Road { hard_link, locked_directory, foreign_owner };
    struct Case {
        const char* what;
        Road road;
    } cases[] = {
        {"a second hard link", Road::hard_link},
        {"a directory where nothing can be made", Road::locked_directory},
        {"an owner the new file cannot take", Road::foreign_owner},
    };
    const std::string old(300000, 'o');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m,mode=755"), 0);
        // A directory anyone may fill, for the filler that takes the last
        // bytes of room.
        fs::create_directory(mnt + "/spare");
        fs::permissions(mnt + "/spare", fs::perms::all);
        std::string path = mnt + "/f";
        if (c.road == Road::foreign_owner) {
            fs::create_directory(mnt + "/shared");
            fs::permissions(mnt + "/shared", fs::perms::all);
            path = mnt + "/shared/f";
        }
        put(path.substr(dir.size()), old);
        if (c.road == Road::hard_link) fs::create_hard_link(path, mnt + "/g");
        if (c.road == Road::locked_directory) {
            ASSERT_EQ(::chown(path.c_str(), NOBODY, NOBODY), 0);
        }
        fs::permissions(path, fs::perms(0666));
        const std::string home = path.substr(0, path.rfind('/'));
        std::vector<std::string> names = names_in(home);
        in_child_process([&] {
            if (c.road != Road::hard_link) {
                ASSERT_EQ(::setgid(NOBODY), 0);
                ASSERT_EQ(::setuid(NOBODY), 0);
            }
            EXPECT_EQ(write(&file(path), text(std::string(1200000, 'n'))), id(ErrorId::access_cannot_write));
            EXPECT_EQ(reason(), std::strerror(ENOSPC));
            EXPECT_EQ(contents(path), old);
            EXPECT_EQ(names_in(home), names);

            const std::string longer(600000, 'l');
            EXPECT_EQ(write(&file(path), text(longer)), -1);
            EXPECT_EQ(contents(path), longer);
            {
                std::ofstream filler(mnt + "/spare/filler", std::ios::binary);
                const std::string block(4096, 'x');
                while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {}
            }
            EXPECT_EQ(write(&file(path), text("short")), -1);
            EXPECT_EQ(contents(path), "short");
            if (c.road == Road::hard_link) {
                EXPECT_EQ(contents(mnt + "/g"), "short");
            }
        });
        ASSERT_EQ(::umount2(mnt.c_str(), MNT_DETACH), 0);
    }
}

// While a whole-file write fills its new file, that file has no name where
// the file system allows it: a process killed meanwhile, even by SIGKILL,
// leaves nothing beside the file it was to replace, which stays whole. The
// child is killed once it holds a file of the directory open (retried with
// more bytes if it finished before it could be seen).
TEST_F(Files, AWriteKilledMidwayLeavesNothingBehind) {
    int probe = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0) GTEST_SKIP() << "this file system has no unnamed files";
    ::close(probe);
    const std::string path = put("f", "old");
    bool seen = false;
    for (size_t size = size_t(1) << 25; !seen && size <= size_t(1) << 28; size *= 2) {
        std::string data(size, 'n');
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            files::replace_file(path, data.data(), int64_t(data.size()));
            std::_Exit(0);
        }
        const std::string fds = "/proc/" + std::to_string(child) + "/fd";
        for (int status; !seen && waitpid(child, &status, WNOHANG) == 0;) {
            std::error_code ignored;
            for (const auto& e : fs::directory_iterator(fds, ignored)) {
                // Not the old file itself, which is opened first for a look.
                std::string open = fs::read_symlink(e.path(), ignored).string();
                if (open.rfind(dir, 0) == 0 && open != path) seen = true;
            }
        }
        if (seen) {
            ::kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        } else {
            ASSERT_EQ(contents(path), data) << "the write that finished";
            put("f", "old");
        }
    }
    ASSERT_TRUE(seen) << "the write was never seen under way";
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"f"});
    EXPECT_EQ(contents(path), "old");
}

// A write past the file size limit is a failed write like any other (it
// used to end kel by SIGXFSZ with status 153 and no word): the script
// catches cannot-write with the system's reason, the old file stays whole
// and nothing is left beside it. A child process gets SIGXFSZ's default
// back.
TEST(WriteLimits, AWritePastTheFileSizeLimitFailsAsAnError) {
    TempDir work;
    work.write("t.txt", "old");
    work.write("w.kel",
               "Kel []\n"
               "e: try [write %t.txt append/dup copy {} {x} 200000]\n"
               "print [e/id e/arg2]\n"
               "print read %t.txt\n"
               "print call/wait/shell {kill -s XFSZ $$}\n");
    Command c = kel_command({"w.kel"});
    c.argv.insert(c.argv.begin(), {"/bin/sh", "-c", "ulimit -f 64 && exec \"$@\"", "sh"});
    c.dir = work.path;
    c.merge_output = true;
    ProcessResult r = run_process(c);
    EXPECT_EQ(r.status, 0) << r.end() << "\n" << r.out;
    EXPECT_EQ(r.out,
              std::string("cannot-write ") + std::strerror(EFBIG) + "\nold\n" + std::to_string(128 + SIGXFSZ) + "\n");
    EXPECT_EQ(names_in(work.path), (std::vector<std::string>{"t.txt", "w.kel"}));
}

// Captures standard output into a file while it lives.
struct CapturedStdout {
    int saved;
    std::string path;
    explicit CapturedStdout(std::string p) : saved(::dup(1)), path(std::move(p)) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    ~CapturedStdout() {
        ::dup2(saved, 1);
        ::close(saved);
    }
};

TEST_F(Files, WriteStdoutWritesTheDataAsItIs) {
    {
        CapturedStdout capture(at("stdout"));
        simple_io::write_stdout(text("caf\xC3\xA9\n"));
        simple_io::write_stdout(binary("\r\n\xFF"));
    }
    EXPECT_EQ(contents(at("stdout")), "caf\xC3\xA9\n\r\n\xFF");
}

// Where the bytes go to a new file, a block of lines is looked at as it is
// written: a value met late that is not plain (a number to mold, a wider
// string) drops what was made, and the whole block is converted and written
// once. The other roads (a file rewritten in place, /append, /seek, standard
// output) look at every value first, so none gives a byte twice, and a value
// refused late leaves every file as it was.
TEST_F(Files, ABlockFoundNotPlainLateIsWrittenOnceOnEveryRoad) {
    constexpr size_t PIECE = 64 * 1024;
    const std::string big(3 * PIECE + 1, 'a');
    Cell& blk = slot();
    block::make_at(blk, 4);
    block::append_cell(blk, text(big));
    block::append_cell(blk, text("b"));
    block::append_cell(blk, integer(42));
    block::append_cell(blk, text_of({'w', 0x20AC}));
    Cell& bad = slot();
    block::make_at(bad, 2);
    block::append_cell(bad, text(big));
    block::append_cell(bad, text_of({'w', 0xD800}));
    const std::string want = big + "\nb\n42\nw\xE2\x82\xAC\n";
    put("old", "old");
    put("linked", "old");
    ASSERT_EQ(::link(at("linked").c_str(), at("link2").c_str()), 0);
    put("appended", "x");
    struct Road {
        const char* what;
        std::string name, before;
        WriteFlags flags;
        std::string after;
    };
    const Road roads[] = {
        {"a new file", "new", "", {.lines = true}, want},
        {"a file replaced", "old", "old", {.lines = true}, want},
        {"a second hard link: in place", "link2", "old", {.lines = true}, want},
        {"append", "appended", "x", {.append = true, .lines = true}, "x" + want},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(write(&file(at(r.name)), bad, nullptr, nullptr, r.flags), id(ErrorId::script_invalid_char));
        EXPECT_EQ(fs::exists(at(r.name)) ? contents(at(r.name)) : "", r.before);
        int64_t written = 0;
        ASSERT_EQ(write(&file(at(r.name)), blk, nullptr, nullptr, r.flags, &written), -1);
        EXPECT_EQ(contents(at(r.name)), r.after);
        EXPECT_EQ(written, int64_t(want.size()));
    }
    EXPECT_EQ(contents(at("linked")), want);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"appended", "link2", "linked", "new", "old"}));
    Cell seek = integer(1);
    ASSERT_EQ(write(&file(at("old")), blk, nullptr, &seek, {.lines = true}), -1);
    EXPECT_EQ(contents(at("old")), want.substr(0, 1) + want);
    {
        CapturedStdout capture(at("stdout"));
        ASSERT_EQ(write(nullptr, blk, nullptr, nullptr, {.lines = true}), -1);
    }
    EXPECT_EQ(contents(at("stdout")), want);
}

}  // namespace
}  // namespace kel::test
