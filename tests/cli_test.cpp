// The converter as a program: arguments, files, printed lines and exit
// statuses, over the real binary. One table of rows, each run in a fresh
// folder of files; then the rows that need a limit set on the process, or
// several processes at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#endif

#include "tests/lfl_builder.h"
#include "tests/reference_pcx.h"
#include "tests/sample_scene.h"
#include "tests/strict_pcx_reader.h"
#include "tests/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::describe_difference;
using testsupport::file_exists;
using testsupport::kBanner;
using testsupport::progress_line;
using testsupport::read_file;
using testsupport::run_trovane;
using testsupport::TempDir;
using testsupport::write_file;
namespace fs = std::filesystem;

const std::string kUsage =
    "usage: trovane infile outfile [options]\n"
    "\n"
    "options: -d  (lfl file already decoded)\n";

// A picture whose pixels show whether the input was inverted or not.
lfltest::Picture small_picture() {
    lfltest::Picture p(16, 5);
    for (unsigned y = 0; y < 5; ++y)
        for (unsigned x = 0; x < 16; ++x) p.at(x, y) = static_cast<std::uint8_t>((x / 3 + y) % 16);
    return p;
}

Bytes small_pcx() {
    const auto p = small_picture();
    return pcxtest::reference_pcx(p.pixels, p.width, p.height);
}

const std::string kProgress = progress_line(12, "in.lfl", 2, 5);

// The folder each row runs in.
struct Fixture {
    TempDir dir;
    std::vector<std::pair<std::string, Bytes>> inputs;  // must be left as they are
    Bytes existing_output = Bytes(5000, 0xAB);          // larger than small_pcx()

    Fixture() {
        const Bytes inverted = lfltest::make_lfl(small_picture(), true);
        inputs = {{"in.lfl", inverted},
                  {"plain.lfl", lfltest::make_lfl(small_picture(), false)},
                  {"-dpic.lfl", inverted},
                  {"readonly.lfl", inverted},
                  {"long input name.lfl", inverted},
                  {"画像.lfl", inverted}};
        for (const auto& [name, content] : inputs) write_file(dir.file(name), content);
        fs::permissions(fs::u8path(dir.file("readonly.lfl")), fs::perms::owner_read);
        write_file(dir.file("existing.pcx"), existing_output);
        write_file(dir.file("locked.pcx"), existing_output);
        fs::permissions(fs::u8path(dir.file("locked.pcx")), fs::perms::owner_read);
        fs::create_directory(fs::u8path(dir.file("folder")));
        std::error_code unsupported;  // links and pipes where the platform has them
        fs::create_hard_link(fs::u8path(dir.file("in.lfl")), fs::u8path(dir.file("hard.lfl")), unsupported);
        fs::create_symlink(fs::u8path(dir.file("in.lfl")), fs::u8path(dir.file("soft.lfl")), unsupported);
#ifndef _WIN32
        mkfifo(dir.file("pipe").c_str(), 0644);
#endif
    }

    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(fs::u8path(dir.path))) {
            out.insert(entry.path().filename().u8string());
        }
        return out;
    }
};

// What a row leaves in its output file.
enum class Afterwards { absent, picture, existing };

struct Row {
    std::string name;
    std::vector<std::string> args;  // names relative to the fixture's folder
    int status;
    std::string printed;  // after the banner
    std::string output = "out.pcx";
    Afterwards afterwards = Afterwards::absent;
    const char* skip = nullptr;  // why the row cannot run here
    std::string needs;           // a file the fixture could not make everywhere

    Row(std::string row_name, std::vector<std::string> row_args, int row_status, std::string row_printed)
        : name(std::move(row_name)),
          args(std::move(row_args)),
          status(row_status),
          printed(std::move(row_printed)) {}
};

Row leaves(Row row, const std::string& output, Afterwards afterwards) {
    row.output = output;
    row.afterwards = afterwards;
    return row;
}
Row converts(Row row, const std::string& output = "out.pcx") {
    return leaves(std::move(row), output, Afterwards::picture);
}
Row skipped_if(bool skip, const char* why, Row row) {
    if (skip) row.skip = why;
    return row;
}
Row needs(const std::string& file, Row row) {
    row.needs = file;
    return row;
}

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif
const char* const kNotOnWindows = "Windows has no such file";
const char* const kOnlyOnWindows = "a case of Windows' own file system";
#ifdef __EMSCRIPTEN__
// The WebAssembly build runs under Node here, whose file system shows a pipe
// as a file; the web page it is built for has no pipes.
constexpr bool kUnderNode = true;
#else
constexpr bool kUnderNode = false;
#endif

void run_row(const Row& row) {
    SCOPED_TRACE(row.name);
    Fixture f;
    const char* skip = row.skip;
    if (skip == nullptr && !row.needs.empty() && !file_exists(f.dir.file(row.needs)))
        skip = "cannot be made here";
    if (skip != nullptr) {
        std::printf("[ SKIPPED  ] %s: %s\n", row.name.c_str(), skip);
        return;
    }
    std::set<std::string> expected_names = f.names();
    const testsupport::InDirectory here(f.dir.path);
    const auto r = run_trovane(row.args);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.output, kBanner + row.printed);
    EXPECT_EQ(r.errors, "");
    for (const auto& [name, content] : f.inputs) {
        EXPECT_EQ(describe_difference(content, read_file(f.dir.file(name))), "") << name << " changed";
    }
    switch (row.afterwards) {
    case Afterwards::absent:
        EXPECT_FALSE(file_exists(f.dir.file(row.output))) << row.output;
        break;
    case Afterwards::picture:
        EXPECT_EQ(describe_difference(small_pcx(), read_file(row.output)), "") << row.output;
        expected_names.insert(fs::u8path(row.output).filename().u8string());
        break;
    case Afterwards::existing:
        EXPECT_EQ(describe_difference(f.existing_output, read_file(row.output)), "") << row.output;
        break;
    }
    EXPECT_EQ(f.names(), expected_names) << "files made or removed";
}

std::vector<Row> rows() {
    const std::string open_lfl = "Error opening LFL file ", open_pcx = "Error opening PCX file ";
    const std::string same = " (it is the LFL file)\n";
    const std::string plain_progress = progress_line(12, "plain.lfl", 2, 5);
    return {
        // Too few arguments: the usage, and no file touched.
        {"no arguments", {}, 0, kUsage},
        {"one argument", {"in.lfl"}, 0, kUsage},
        leaves({"one argument that names no file", {"missing.lfl"}, 0, kUsage}, "missing.lfl",
               Afterwards::absent),
        // Conversions, and the option -d by its first two characters after the paths.
        converts({"two paths", {"in.lfl", "out.pcx"}, 0, kProgress}),
        converts({"-d", {"plain.lfl", "out.pcx", "-d"}, 0, plain_progress}),
        converts({"-dx", {"plain.lfl", "out.pcx", "-dx"}, 0, plain_progress}),
        converts({"-decoded", {"plain.lfl", "out.pcx", "-decoded"}, 0, plain_progress}),
        converts({"-d after another word", {"plain.lfl", "out.pcx", "x", "-d"}, 0, plain_progress}),
        converts({"-d twice, and -D", {"plain.lfl", "out.pcx", "-D", "-d", "-d"}, 0, plain_progress}),
        converts({"-D is not -d", {"in.lfl", "out.pcx", "-D"}, 0, kProgress}),
        converts({"a lone minus", {"in.lfl", "out.pcx", "-"}, 0, kProgress}),
        converts({"d without a minus", {"in.lfl", "out.pcx", "d"}, 0, kProgress}),
        converts({"--d", {"in.lfl", "out.pcx", "--d"}, 0, kProgress}),
        converts({"an empty option", {"in.lfl", "out.pcx", ""}, 0, kProgress}),
        // Options are looked for only after the paths.
        converts(
            {"an input named -dpic.lfl", {"-dpic.lfl", "out.pcx"}, 0, progress_line(12, "-dpic.lfl", 2, 5)}),
        {"-d before the paths is the input", {"-d", "in.lfl", "out.pcx"}, 1, open_lfl + "-d\n"},
        // An existing output ends at the new file's size.
        converts({"an existing larger output", {"in.lfl", "existing.pcx"}, 0, kProgress}, "existing.pcx"),
        // Names outside ASCII open, and are printed as they were given.
        converts({"names outside ASCII", {"画像.lfl", "bild-ä.pcx"}, 0, progress_line(12, "画像.lfl", 2, 5)},
                 "bild-ä.pcx"),
        // An input that cannot be opened, or is not a regular file: no output.
        {"a missing input", {"missing.lfl", "out.pcx"}, 1, open_lfl + "missing.lfl\n"},
        {"an empty input path", {"", "out.pcx"}, 1, open_lfl + "\n"},
        {"a folder as input", {"folder", "out.pcx"}, 1, open_lfl + "folder\n"},
        skipped_if(kWindows || kUnderNode, kWindows ? kNotOnWindows : "Node's files show a pipe as a file",
                   {"a pipe as input", {"pipe", "out.pcx"}, 1, open_lfl + "pipe\n"}),
        skipped_if(kWindows, kNotOnWindows,
                   {"/dev/null as input", {"/dev/null", "out.pcx"}, 1, open_lfl + "/dev/null\n"}),
        skipped_if(!kWindows, kOnlyOnWindows, {"NUL as input", {"NUL", "out.pcx"}, 1, open_lfl + "NUL\n"}),
        skipped_if(!kWindows, kOnlyOnWindows, {"CON as input", {"CON", "out.pcx"}, 1, open_lfl + "CON\n"}),
        // An output that cannot be opened.
        {"an output in a missing folder", {"in.lfl", "no/such/out.pcx"}, 1, open_pcx + "no/such/out.pcx\n"},
        {"a folder as output", {"in.lfl", "folder"}, 1, open_pcx + "folder\n"},
        {"an empty output path", {"in.lfl", ""}, 1, open_pcx + "\n"},
        skipped_if(testsupport::can_write_anything(), "read-only files do not stop this user",
                   leaves({"a read-only output", {"in.lfl", "locked.pcx"}, 1, open_pcx + "locked.pcx\n"},
                          "locked.pcx", Afterwards::existing)),
        // The input as output, under any name: refused, and nothing changed.
        {"the same name", {"in.lfl", "in.lfl"}, 1, open_pcx + "in.lfl" + same},
        {"another spelling", {"in.lfl", "./folder/../in.lfl"}, 1, open_pcx + "./folder/../in.lfl" + same},
        needs("hard.lfl", {"a hard link", {"in.lfl", "hard.lfl"}, 1, open_pcx + "hard.lfl" + same}),
        needs("soft.lfl", {"a symbolic link", {"in.lfl", "soft.lfl"}, 1, open_pcx + "soft.lfl" + same}),
        {"a read-only input", {"readonly.lfl", "readonly.lfl"}, 1, open_pcx + "readonly.lfl" + same},
        skipped_if(!kWindows, kOnlyOnWindows,
                   {"another letter case", {"in.lfl", "IN.LFL"}, 1, open_pcx + "IN.LFL" + same}),
        // A failed write: status 255 and no message.
        skipped_if(kWindows || !file_exists("/dev/full"),
                   kWindows ? kNotOnWindows : "no /dev/full here (macOS has none)",
                   {"a full device", {"in.lfl", "/dev/full"}, 255, kProgress}),
    };
}

TEST(Cli, Table) {
    for (const Row& row : rows()) run_row(row);
}

TEST(Cli, RefusesTheInputByItsShortName) {
    Fixture f;
    const std::string input = f.dir.file("long input name.lfl");
    const std::string short_input = testsupport::short_name(input);
    if (short_input.empty()) GTEST_SKIP() << "no short 8.3 names here";
    const auto r = run_trovane({input, short_input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, kBanner + "Error opening PCX file " + short_input + " (it is the LFL file)\n");
    EXPECT_EQ(describe_difference(f.inputs[4].second, read_file(input)), "");
}

#ifdef __linux__
TEST(Cli, RefusesTheInputWhenItCannotBeOpenedForWriting) {
    // A running program cannot be opened for writing, even by root: the
    // refusal must still name the input, not be a bare open error.
    const Bytes before = read_file(TROVANE_PATH);
    const auto r = run_trovane({TROVANE_PATH, TROVANE_PATH});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, kBanner + "Error opening PCX file " TROVANE_PATH " (it is the LFL file)\n");
    EXPECT_TRUE(read_file(TROVANE_PATH) == before);
}
#endif

TEST(Cli, AnOutputNamedLikeAnOptionIsTheOutput) {
    // Options are looked for after the two paths only: "-dout.pcx" in the
    // place of the output is the output, and the input is read inverted.
    // Its 16 bytes are stored plain, 8 x 65534 pixels, so that read
    // inverted they ask for 65520 x 1 pixels at 65523, past the end; read
    // plain they would ask for 8 x 65534 at 12.
    TempDir dir;
    lfltest::LflLayout layout;
    layout.stored_width = 8;
    layout.height = 65534;
    layout.inverted = false;
    const Bytes lfl = lfltest::make_lfl(layout, {0x12, 0x34, 0x56, 0x78});
    write_file(dir.file("in.lfl"), lfl);
    const testsupport::InDirectory here(dir.path);
    const auto r = run_trovane({"in.lfl", "-dout.pcx"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kBanner + progress_line(65523, "in.lfl", 8190, 1));
    const lfltest::Picture expected = lfltest::reference_decode(lfl, false);
    EXPECT_EQ(describe_difference(pcxtest::reference_pcx(expected.pixels, expected.width, expected.height),
                                  read_file(dir.file("-dout.pcx"))),
              "");
}

TEST(Cli, AnOutputThatCannotBeCutIsAFailedWrite) {
#ifndef __linux__
    GTEST_SKIP() << "files sealed against shrinking are Linux's memory files";
#else
    // A memory file sealed against shrinking, holding bytes, reached through
    // /proc/self/fd by the program, which inherits it: it opens, but cannot
    // be cut. That is a failed write: status 255, no message, and the bytes
    // left as they were.
    const int fd = memfd_create("existing-output", MFD_ALLOW_SEALING);
    if (fd < 0) GTEST_SKIP() << "no memory files here";
    const Bytes existing(5000, 0xAB);
    ASSERT_EQ(write(fd, existing.data(), existing.size()), static_cast<ssize_t>(existing.size()));
    ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    const std::string out = "/proc/self/fd/" + std::to_string(fd);
    TempDir dir;
    const std::string in = dir.file("in.lfl");
    write_file(in, lfltest::make_lfl(small_picture()));
    const auto r = run_trovane({in, out});
    Bytes after(existing.size() + 1);
    const ssize_t length = pread(fd, after.data(), after.size(), 0);
    close(fd);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, kBanner + progress_line(12, in, 2, 5));
    EXPECT_EQ(r.errors, "");
    after.resize(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
    EXPECT_EQ(describe_difference(existing, after), "");
#endif
}

#ifdef __linux__
// A small file system of its own for a test, removed when the value goes away.
struct MemoryFileSystem {
    std::string path;
    bool mounted = false;
    explicit MemoryFileSystem(std::string where) : path(std::move(where)) {
        fs::create_directory(path);
        mounted = mount("trovane-test", path.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~MemoryFileSystem() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    MemoryFileSystem(const MemoryFileSystem&) = delete;
    MemoryFileSystem& operator=(const MemoryFileSystem&) = delete;
};
#endif

TEST(Cli, FilesOfOneNumberOnTwoFileSystemsAreTwoFiles) {
#ifndef __linux__
    GTEST_SKIP()
        << "two file systems whose files share numbers are made by mounting Linux's memory file systems";
#else
    // Two fresh memory file systems number their files alike: the first
    // file of each has the same number, on another device. The input on
    // one and an existing output on the other are two files.
    TempDir dir;
    const MemoryFileSystem a(dir.file("a")), b(dir.file("b"));
    if (!a.mounted || !b.mounted) GTEST_SKIP() << "file systems cannot be mounted here (that needs root)";
    const std::string in = a.path + "/in.lfl", out = b.path + "/out.pcx";
    write_file(in, lfltest::make_lfl(small_picture()));
    write_file(out, Bytes(5000, 0xAB));
    struct stat in_info, out_info;
    ASSERT_EQ(stat(in.c_str(), &in_info), 0);
    ASSERT_EQ(stat(out.c_str(), &out_info), 0);
    if (in_info.st_ino != out_info.st_ino || in_info.st_dev == out_info.st_dev)
        GTEST_SKIP() << "the two file systems numbered their files differently";
    const auto r = run_trovane({in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kBanner + progress_line(12, in, 2, 5));
    EXPECT_EQ(describe_difference(small_pcx(), read_file(out)), "");
#endif
}

// ---- Limits and concurrency ---------------------------------------------------

#ifdef TROVANE_SANITIZE
#define SKIP_UNDER_SANITIZER() GTEST_SKIP() << "a sanitizer's runtime needs more than the limit"
#else
#define SKIP_UNDER_SANITIZER() static_cast<void>(0)
#endif

TEST(CliLimits, PictureTooLargeForMemoryLeavesAnExistingOutputAsItWasAndNoNewOne) {
    // The WebAssembly build needs no limit: no 32-bit memory holds 4 GiB.
    if (!kUnderNode) {
        SKIP_WITHOUT_OWN_PROCESS();
    }
    SKIP_UNDER_SANITIZER();
#ifdef __APPLE__
    GTEST_SKIP() << "macOS accepts a limit on the address space but does not enforce it";
#endif
    TempDir dir;
    const std::string in = dir.file("huge.lfl");
    write_file(in, lfltest::make_lfl({65535, 65535, 65535, true, 0}, {}));
    const Bytes existing = small_pcx();
    write_file(dir.file("existing.pcx"), existing);
    const std::string printed = kBanner + progress_line(65535, in, 8191, 65535) +
                                "Error allocating memory for a picture of 65528 x 65535 pixels\n";
    testsupport::Limits limits;
    limits.address_space = 256ull << 20;
    for (const char* name : {"existing.pcx", "new.pcx"}) {
        const auto r = run_trovane({in, dir.file(name)}, limits);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.output, printed) << name;
    }
    EXPECT_EQ(describe_difference(existing, read_file(dir.file("existing.pcx"))), "");
    EXPECT_FALSE(file_exists(dir.file("new.pcx")));
}

TEST(CliLimits, RunsWithA64KiBStack) {
    SKIP_WITHOUT_OWN_PROCESS();
    SKIP_UNDER_SANITIZER();
    TempDir dir;
    const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
    write_file(in, lfltest::make_lfl(small_picture()));
    testsupport::Limits limits;
    limits.stack = 64 << 10;
    const auto r = run_trovane({in, out}, limits);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(describe_difference(small_pcx(), read_file(out)), "");
}

TEST(CliLimits, FileSizeLimitIsAFailedWrite) {
    SKIP_WITHOUT_OWN_PROCESS();
    TempDir dir;
    const std::string in = testsupport::source_file("examples/sample.lfl"), out = dir.file("out.pcx");
    testsupport::Limits limits;
    limits.file_size = 2048;  // the sample's PCX file is 3525 bytes
    const auto r = run_trovane({in, out}, limits);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.output, kBanner + progress_line(12, in, 40, 128));
    EXPECT_EQ(r.errors, "");
}

TEST(CliConcurrency, ConversionsToOneOutputTakeTurns) {
    if (kUnderNode)
        GTEST_SKIP() << "the WebAssembly build takes no locks: its page converts one file at a time";
    TempDir dir;
    const lfltest::Picture a = lfltest::sample_scene(), b = lfltest::sample_scene(320, 120);
    write_file(dir.file("a.lfl"), lfltest::make_lfl(a));
    write_file(dir.file("b.lfl"), lfltest::make_lfl(b));
    const Bytes pcx_a = pcxtest::reference_pcx(a.pixels, a.width, a.height);
    const Bytes pcx_b = pcxtest::reference_pcx(b.pixels, b.width, b.height);
    const std::string out = dir.file("c.pcx");
    for (int round = 0; round < 20; ++round) {
        const auto statuses = testsupport::run_trovane_together({{dir.file("a.lfl"), out},
                                                                 {dir.file("b.lfl"), out},
                                                                 {dir.file("a.lfl"), out},
                                                                 {dir.file("b.lfl"), out}});
        for (int status : statuses) EXPECT_EQ(status, 0) << "round " << round;
        const Bytes result = read_file(out);
        EXPECT_TRUE(result == pcx_a || result == pcx_b)
            << "round " << round << ": "
            << describe_difference(result.size() == pcx_a.size() ? pcx_a : pcx_b, result);
    }
}

}  // namespace
