// The program's files as each system treats them, over the real binary:
// the input recognised on an overlay file system, the locks of other
// programs, closed standard streams, reads that fail and inputs of 2 GiB
// and more. Each case is one that once lost or damaged a file.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/mount.h>
#endif
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "tests/lfl_builder.h"
#include "tests/reference_pcx.h"
#include "tests/sample_scene.h"
#include "tests/strict_pcx_reader.h"
#include "tests/test_support.h"

namespace {

using testsupport::Bytes;
using testsupport::describe_difference;
using testsupport::kBanner;
using testsupport::progress_line;
using testsupport::read_file;
using testsupport::run_trovane;
using testsupport::TempDir;
using testsupport::write_file;
namespace fs = std::filesystem;

lfltest::Picture picture() {
    return lfltest::sample_scene(64, 24);
}

Bytes picture_pcx() {
    const lfltest::Picture p = picture();
    return pcxtest::reference_pcx(p.pixels, p.width, p.height);
}

// ---- The input on an overlay file system --------------------------------------

#ifdef __linux__
// An overlay mount, as containers run on, whose lower layer holds the input
// under two hard-linked names. Opening a file of it for writing copies it up
// to the upper layer, with a new identity.
struct Overlay {
    TempDir dir;
    std::string merged = dir.file("merged");
    bool mounted = false;
    std::string why_not;

    explicit Overlay(const Bytes& input) {
        for (const char* layer : {"lower", "upper", "work", "merged"}) fs::create_directory(dir.file(layer));
        write_file(dir.file("lower/in.lfl"), input);
        fs::create_hard_link(dir.file("lower/in.lfl"), dir.file("lower/link.lfl"));
        const std::string options = "lowerdir=" + dir.file("lower") + ",upperdir=" + dir.file("upper") +
                                    ",workdir=" + dir.file("work");
        mounted = mount("overlay", merged.c_str(), "overlay", 0, options.c_str()) == 0;
        if (!mounted) why_not = std::strerror(errno);
    }
    ~Overlay() {
        if (mounted) umount2(merged.c_str(), MNT_DETACH);
    }
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;
};

TEST(Overlay, TheInputUnderAnyOfItsNamesIsRefused) {
    const Bytes input = lfltest::make_lfl(picture());
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"in.lfl", "in.lfl"}, {"in.lfl", "link.lfl"}, {"link.lfl", "in.lfl"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " into " + c.out);
        Overlay overlay(input);
        if (!overlay.mounted) {
            GTEST_SKIP() << "no overlay file system can be mounted here (it needs root): " << overlay.why_not;
        }
        const std::string in = overlay.merged + "/" + c.in, out = overlay.merged + "/" + c.out;
        const auto r = run_trovane({in, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, kBanner + "Error opening PCX file " + out + " (it is the LFL file)\n");
        EXPECT_EQ(describe_difference(input, read_file(in)), "");
        EXPECT_EQ(describe_difference(input, read_file(out)), "");
    }
}
#endif

// ---- Locks held by other programs ---------------------------------------------

#ifndef _WIN32
// The two kinds of lock that programs take on POSIX systems: flock, and
// fcntl's record locks (lockf, and most languages' locking).
enum class LockKind { flock_lock, record_lock };

bool set_lock(int fd, LockKind kind, bool lock) {
    if (kind == LockKind::flock_lock) return flock(fd, lock ? LOCK_EX : LOCK_UN) == 0;
    struct flock whole_file = {};
    whole_file.l_type = lock ? F_WRLCK : F_UNLCK;
    whole_file.l_whence = SEEK_SET;
    return fcntl(fd, F_SETLK, &whole_file) == 0;
}

TEST(Locks, AConversionWaitsForAnotherProgramsLockOfEitherKind) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "Emscripten's lock calls do nothing: the web page converts one file at a time";
#endif
    // This process holds the lock (the program is another), writes into the
    // file a while later, and only then lets go. A conversion that did not
    // wait would be written first and then spoilt by that write.
    const Bytes input = lfltest::make_lfl(picture());
    for (const LockKind kind : {LockKind::flock_lock, LockKind::record_lock}) {
        SCOPED_TRACE(kind == LockKind::flock_lock ? "flock" : "fcntl record lock");
        TempDir dir;
        const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
        write_file(in, input);
        write_file(out, Bytes(100, 0xAB));
        const int fd = open(out.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(set_lock(fd, kind, true));
        std::thread holder([fd, kind] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(pwrite(fd, "holder", 6, 0), 6);
            set_lock(fd, kind, false);
        });
        const auto r = run_trovane({in, out});
        holder.join();
        close(fd);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(describe_difference(picture_pcx(), read_file(out)), "");
    }
}
#endif

// ---- Standard streams the program is started without ---------------------------

#ifndef _WIN32
TEST(StandardStreams, ClosedOnesDoNotBecomeTheOutput) {
    // With descriptor 1 closed, the output would be given it, and the banner
    // and progress line would be written into the PCX file.
    SKIP_WITHOUT_OWN_PROCESS();
    TempDir dir;
    const std::string in = dir.file("in.lfl");
    write_file(in, lfltest::make_lfl(picture()));
    for (const char* closed : {">&-", "<&- >&-", "<&- >&- 2>&-"}) {
        SCOPED_TRACE(closed);
        const std::string out = dir.file("out.pcx");
        write_file(out, Bytes(5000, 0xAB));
        const auto r = testsupport::run_program(
            {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + closed, TROVANE_PATH, in, out});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(describe_difference(picture_pcx(), read_file(out)), "");
    }
}
#endif

#ifdef _WIN32
TEST(StandardStreams, ClosedOnesDoNotBecomeTheOutput) {
    // Started with no standard handles at all: the C library keeps its
    // descriptors 0 to 2 for them all the same, and the output never gets
    // one of them.
    TempDir dir;
    const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
    write_file(in, lfltest::make_lfl(picture()));
    write_file(out, Bytes(5000, 0xAB));
    std::string program = TROVANE_PATH;  // a Unix path under Wine, on drive Z:
    if (!program.empty() && program[0] == '/') program = "Z:" + program;
    std::wstring command;
    for (const std::string& word : {program, in, out}) {
        command += L"\"" + fs::u8path(word).wstring() + L"\" ";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                               nullptr, &startup, &process));
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(describe_difference(picture_pcx(), read_file(out)), "");
}
#endif

// ---- Reads that fail ------------------------------------------------------------

#ifdef __linux__
TEST(ReadErrors, AnInputWhoseReadsFailIsAnErrorAndTouchesNoOutput) {
    // /proc/self/mem is a regular file whose every read here fails (nothing
    // is mapped at its first addresses): not an empty picture, but an error.
    SKIP_WITHOUT_OWN_PROCESS();
    TempDir dir;
    const std::string out = dir.file("existing.pcx");
    const Bytes existing(5000, 0xAB);
    write_file(out, existing);
    const auto r = run_trovane({"/proc/self/mem", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, kBanner + "Error reading LFL file /proc/self/mem\n");
    EXPECT_EQ(describe_difference(existing, read_file(out)), "");
}
#endif

// ---- Inputs of 2 GiB and more -----------------------------------------------------

TEST(LargeFiles, AnInputOf2GiBAndMoreConverts) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP()
        << "the WebAssembly build reads no file of 2 GiB: Node's files and the page's memory are smaller";
#endif
    // A sparse file: the picture, then zeros up to past 2 GiB. A build
    // whose file positions are 32 bits could not even open it.
    TempDir dir;
    const std::string in = dir.file("large.lfl"), out = dir.file("out.pcx");
    write_file(in, lfltest::make_lfl(picture()));
    std::error_code error;
    fs::resize_file(in, (std::uintmax_t{1} << 31) + 4096, error);
    if (error) GTEST_SKIP() << "no file of 2 GiB can be made here: " << error.message();
    const auto r = run_trovane({in, out});
    fs::remove(in);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kBanner + progress_line(12, in, 8, 24));
    EXPECT_EQ(describe_difference(picture_pcx(), read_file(out)), "");
}

}  // namespace
