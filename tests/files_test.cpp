// The program's files as each system treats them, over the real binary:
// the input recognised on an overlay file system, the locks of other
// programs, closed standard streams, reads that fail, a failed conversion's
// new output, memory failures when opening, and inputs of 2 GiB and more.
// Each case is one that once lost or damaged a file, or hung.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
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

#include "app/files.h"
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

#ifdef __linux__
TEST(Locks, NoDeadlockWithAProgramThatHoldsOneKindAndAsksForTheOther) {
    // This process holds a record lock while the conversion starts, then
    // asks for flock too, as a program that takes both would. A conversion
    // that waited for the record lock while holding flock would keep this
    // process from it for ever; one that lets go of flock while it waits
    // lets it through, and converts once both are free.
    TempDir dir;
    const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
    write_file(in, lfltest::make_lfl(picture()));
    write_file(out, Bytes(100, 0xAB));
    const int record_fd = open(out.c_str(), O_RDWR), flock_fd = open(out.c_str(), O_RDWR);
    ASSERT_GE(record_fd, 0);
    ASSERT_GE(flock_fd, 0);
    ASSERT_TRUE(set_lock(record_fd, LockKind::record_lock, true));
    testsupport::RunResult r;
    std::thread conversion([&] { r = run_trovane({in, out}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bool both_held = false;
    for (int attempt = 0; attempt < 200 && !both_held; ++attempt) {
        both_held = flock(flock_fd, LOCK_EX | LOCK_NB) == 0;
        if (!both_held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(both_held) << "the conversion kept flock while it waited for the record lock";
    EXPECT_EQ(pwrite(record_fd, "holder", 6, 0), 6);
    flock(flock_fd, LOCK_UN);
    set_lock(record_fd, LockKind::record_lock, false);
    conversion.join();
    close(flock_fd);
    close(record_fd);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(describe_difference(picture_pcx(), read_file(out)), "");
}

// Sets an environment variable for the programs that the test starts, and
// restores it.
struct ScopedVariable {
    std::string name;
    std::string previous;
    bool was_set;
    ScopedVariable(const std::string& variable, const std::string& value) : name(variable) {
        const char* old = std::getenv(name.c_str());
        was_set = old != nullptr;
        if (was_set) previous = old;
        setenv(name.c_str(), value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (was_set) {
            setenv(name.c_str(), previous.c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
};

// Preloads one of the tests' libraries (tests/preload) into the programs the
// test starts. A sanitizer's runtime then no longer comes first, which it
// is told to allow.
struct Preloaded {
    ScopedVariable preload;
    ScopedVariable sanitizer;
    explicit Preloaded(const std::string& library)
        : preload("LD_PRELOAD", std::string(TROVANE_PRELOAD_DIR) + "/libtrovane_" + library + ".so"),
          sanitizer("ASAN_OPTIONS", "verify_asan_link_order=0") {}
};

TEST(Locks, WhereFlockIsARecordLockOfTheOpenFileAConversionFinishesAndStillWaits) {
    // NFS and SMB clients make flock a record lock on the whole file, owned
    // by the open file: the program's two locks are then one, and its record
    // lock must not wait on its own flock. The preloaded flock makes them so
    // here. timeout ends a conversion that hangs.
    SKIP_WITHOUT_OWN_PROCESS();
    const Preloaded merged("flock_as_record_lock");
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "a record lock held by another program" : "no other lock");
        TempDir dir;
        const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
        write_file(in, lfltest::make_lfl(picture()));
        write_file(out, Bytes(100, 0xAB));
        const int fd = open(out.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        std::thread holder;
        if (held) {
            ASSERT_TRUE(set_lock(fd, LockKind::record_lock, true));
            holder = std::thread([fd] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                EXPECT_EQ(pwrite(fd, "holder", 6, 0), 6);
                set_lock(fd, LockKind::record_lock, false);
            });
        }
        const auto r = testsupport::run_program({"timeout", "30", TROVANE_PATH, in, out});
        if (holder.joinable()) holder.join();
        close(fd);
        EXPECT_EQ(r.status, 0) << (r.status == 124 ? "the conversion hung" : "");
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

#ifdef __linux__
// A command run by the shell in a mount namespace of its own whose /dev is
// empty, as in a container or chroot without devices: no null device can
// be opened. Empty when this cannot be had (it needs root, or user
// namespaces).
std::vector<std::string> without_devices(const std::string& command) {
    const std::string empty_dev = "mount -t tmpfs none /dev";
    for (std::vector<std::string> unshare :
         {std::vector<std::string>{"unshare", "--mount"},
          std::vector<std::string>{"unshare", "--user", "--map-root-user", "--mount"}}) {
        std::vector<std::string> probe = unshare;
        probe.insert(probe.end(), {"/bin/sh", "-c", empty_dev + " && ! test -e /dev/null"});
        if (testsupport::run_program(probe).status == 0) {
            unshare.insert(unshare.end(), {"/bin/sh", "-c", empty_dev + " && " + command});
            return unshare;
        }
    }
    return {};
}

TEST(StandardStreams, ClosedOnesWithoutANullDeviceDoNotBecomeTheFiles) {
    // The closed streams stay closed: the input and the output must each be
    // given a number above them, or the banner lands in the output and the
    // output is read as standard input.
    SKIP_WITHOUT_OWN_PROCESS();
    TempDir dir;
    const std::string in = dir.file("in.lfl");
    write_file(in, lfltest::make_lfl(picture()));
    for (const char* closed : {"<&- >&-", ">&-", "<&- >&- 2>&-", "<&- 2>&-"}) {
        SCOPED_TRACE(closed);
        const std::vector<std::string> command =
            without_devices(std::string("exec \"$0\" \"$1\" \"$2\" ") + closed);
        if (command.empty())
            GTEST_SKIP() << "no mount namespace can be made here (it needs root or user namespaces)";
        const std::string out = dir.file("out.pcx");
        write_file(out, Bytes(5000, 0xAB));
        std::vector<std::string> argv = command;
        argv.insert(argv.end(), {TROVANE_PATH, in, out});
        const auto r = testsupport::run_program(argv);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(describe_difference(picture_pcx(), read_file(out)), "");
        EXPECT_EQ(describe_difference(lfltest::make_lfl(picture()), read_file(in)), "");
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
    // A new output is not left behind, empty.
    const auto into_new = run_trovane({"/proc/self/mem", dir.file("new.pcx")});
    EXPECT_EQ(into_new.status, 1);
    EXPECT_FALSE(testsupport::file_exists(dir.file("new.pcx")));
}
#endif

#ifdef __linux__
TEST(ReadErrors, AConversionThatWaitedForOneThatFailedStillWritesItsOutput) {
    // The failed one removes the new file it created, which the other may
    // have opened already: that one must write under the name, not into the
    // removed file.
    SKIP_WITHOUT_OWN_PROCESS();
    TempDir dir;
    const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
    write_file(in, lfltest::make_lfl(picture()));
    for (int round = 0; round < 20; ++round) {
        fs::remove(out);
        const auto statuses = testsupport::run_trovane_together({{"/proc/self/mem", out}, {in, out}});
        EXPECT_EQ(statuses, (std::vector<int>{1, 0})) << "round " << round;
        EXPECT_EQ(describe_difference(picture_pcx(), read_file(out)), "") << "round " << round;
    }
}
#endif

// ---- The output of a conversion that failed ---------------------------------------

TEST(DiscardedOutput, OnlyAFileThisRunCreatedIsRemovedAndOnlyWhileItsNameLeadsToIt) {
    const struct {
        const char* name;
        bool existed;
        bool replaced;  // by another file under the name, before the conversion failed
    } cases[] = {{"an existing file", true, false},
                 {"a new file", false, false},
                 {"a new file whose name now leads to another", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string out = dir.file("out.pcx"), moved = dir.file("moved.pcx");
        const Bytes existing(5000, 0xAB), other{7, 7, 7};
        if (c.existed) write_file(out, existing);
        testsupport::InputStream input(Bytes{1, 2, 3});
        std::FILE* file = nullptr;
        bool created = false;
        ASSERT_EQ(open_output(out.c_str(), input.file, file, created), OpenStatus::ok);
        EXPECT_EQ(created, !c.existed);
#ifdef __EMSCRIPTEN__
        if (c.replaced) {
            GTEST_SKIP() << "the WebAssembly build identifies Node's open files by their names: one renamed "
                            "while open cannot be told from one put in its place (the web page's own files "
                            "are in memory, where nothing else renames them)";
        }
#endif
        if (c.replaced) {
            fs::rename(out, moved);
            write_file(out, other);
        }
        discard_output(out.c_str(), file, created);
        if (c.existed) {
            EXPECT_EQ(describe_difference(existing, read_file(out)), "");
        } else if (c.replaced) {
            EXPECT_EQ(describe_difference(other, read_file(out)), "");
            EXPECT_TRUE(testsupport::file_exists(moved));
        } else {
            EXPECT_FALSE(testsupport::file_exists(out));
        }
    }
}

#ifndef _WIN32
TEST(DiscardedOutput, ASymbolicLinkThatLeadsNowhereIsWrittenThroughAsBefore) {
    // Creating the name alone fails there, for the name exists: the file it
    // leads to is created, as any program's open would.
    TempDir dir;
    const std::string in = dir.file("in.lfl"), out = dir.file("link.pcx");
    write_file(in, lfltest::make_lfl(picture()));
    std::error_code error;
    fs::create_symlink(fs::u8path(dir.file("target.pcx")), fs::u8path(out), error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    const auto r = run_trovane({in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(describe_difference(picture_pcx(), read_file(dir.file("target.pcx"))), "");
}
#endif

// ---- Many outputs in one process ---------------------------------------------------

TEST(OutputBuffer, ManyOutputsInOneProcessTakeNoMoreMemory) {
    // The web page runs the program once for each file in one module, whose
    // memory is at most 2 GiB: an output buffer of megabytes left behind by
    // each would soon leave no memory for a picture.
    TempDir dir;
    testsupport::InputStream input(Bytes{1, 2, 3});
    for (int round = 0; round < 160; ++round) {
        std::FILE* file = nullptr;
        bool created = false;
        ASSERT_EQ(open_output(dir.file("out.pcx").c_str(), input.file, file, created), OpenStatus::ok);
        std::fputs("a few bytes", file);
        ASSERT_EQ(close_output(file), 0) << "round " << round;
    }
    void* picture = std::malloc(std::size_t{256} << 20);
    EXPECT_NE(picture, nullptr);
    std::free(picture);
}

// ---- Memory failures when opening ----------------------------------------------------

#ifdef __linux__
TEST(MemoryWhenOpening, AnOpenThatFailsForMemoryIsReportedAsSuch) {
    // The preloaded open fails for want of memory on one path, as the system
    // does under a tight limit. The input's failure comes before its header
    // is known; the output's after.
    SKIP_WITHOUT_OWN_PROCESS();
    TempDir dir;
    const std::string in = dir.file("in.lfl"), out = dir.file("out.pcx");
    write_file(in, lfltest::make_lfl(picture()));
    const Preloaded without_memory("open_without_memory");
    const struct {
        std::string refused;
        std::string printed;
    } cases[] = {{in, "Error allocating memory for a picture of 0 x 0 pixels\n"},
                 {out, "Error allocating memory for a picture of 64 x 24 pixels\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        const ScopedVariable refused("TROVANE_OPEN_WITHOUT_MEMORY", c.refused);
        const auto r = run_trovane({in, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.output, kBanner + c.printed);
        EXPECT_FALSE(testsupport::file_exists(out));
    }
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
