/*
 * Gives the tests temporary files, streams and child processes behind one interface, with Windows
 * and POSIX branches picked by the preprocessor. Path strings pass through to_path and from_path
 * wherever the file system library is used, so UTF-8 names survive on Windows. TempDir lies under
 * the streams and the process runners: each owns a folder below one shared root and drops it on
 * destruction. A converter run goes from run_trovane, which puts the program before the arguments,
 * to run_program, which starts the process, waits for its end and only then reads the captured
 * files back.
 */
#include "tests/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// Paths as the platform's programs take them. Under Wine, the build's
// paths are Unix paths, which Windows programs see on drive Z:.
std::string native_path(std::string path) {
#ifdef _WIN32
    // Only a path that begins with a slash gets the drive: "/src/a.lfl" ends as "Z:\src\a.lfl",
    // while "C:/src/a.lfl" just has its slashes turned.
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
    }
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
#endif
    return path;
}

// A narrow string given to fs::path on Windows need not be read as UTF-8, so it is widened
// explicitly here. Elsewhere the bytes pass through unchanged.
fs::path to_path(const std::string& utf8) {
#ifdef _WIN32
    // A length of -1 makes the count include the terminating null: "ab" gives 3, and the resize
    // below cuts the string back to 2. A failed conversion gives 0; the buffer then still holds
    // one character, so the resize leaves an empty path instead of wrapping below zero.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &wide[0], length);
    wide.resize(wide.size() - 1);
    return fs::path(wide);
#else
    return fs::path(utf8);
#endif
}

std::string from_path(const fs::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &text[0], length, nullptr, nullptr);
    text.resize(text.size() - 1);
    return text;
#else
    return path.string();
#endif
}

// Its callers are the two run_program bodies below, and neither is compiled under Emscripten,
// hence the attribute.
[[maybe_unused]] std::string text_of_file(const std::string& path) {
    const Bytes bytes = read_file(path);
    std::string text(bytes.begin(), bytes.end());
#ifdef _WIN32
    // The platform's own line ends, read back as the program means them.
    std::string lines;
    // Only a carriage return directly before a newline is dropped, so "a\r\nb\r" becomes "a\nb\r".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines.push_back(text[i]);
    }
    text = lines;
#endif
    return text;
}

}  // namespace

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A file that cannot be opened reads as no bytes, just like an empty one; a caller that must tell
// them apart asks file_exists.
Bytes read_file(const std::string& path) {
    std::ifstream in(to_path(path), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The stream is closed on return, so the bytes can be read back, or given
// to another process, straight after the call.
void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(to_path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// symlink_status does not follow links, so a dangling link counts as existing. A path whose state
// cannot be found out counts too, since only a definite not_found gives false.
bool file_exists(const std::string& path) {
    std::error_code ignored;
    return fs::symlink_status(to_path(path), ignored).type() != fs::file_type::not_found;
}

std::string short_name(const std::string& path) {
#ifdef _WIN32
    const std::wstring wide = to_path(path).native();
    const DWORD length = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (length == 0) return "";
    // The first call's length counts the terminating null and the second's does not, so resizing
    // to the second also removes the null.
    std::wstring name(length, L'\0');
    const DWORD written = GetShortPathNameW(wide.c_str(), &name[0], length);
    name.resize(written);
    const std::string result = from_path(fs::path(name));
    // Getting the same path back means there is no separate short name to test with, which is
    // reported as empty.
    return result == path ? "" : result;
#else
    static_cast<void>(path);
    return "";
#endif
}

// The old directory is recorded before the body changes it. The working directory belongs to the
// whole process, so relative paths in other threads move as well. If the change throws, the
// destructor does not run and the directory stays as it was.
InDirectory::InDirectory(const std::string& path) : previous(from_path(fs::current_path())) {
    fs::current_path(to_path(path));
}

InDirectory::~InDirectory() {
    fs::current_path(to_path(previous));
}

bool can_write_anything() {
    // Asked of the file system itself: root on POSIX systems, and Wine run
    // by root, write to read-only files.
    TempDir dir;
    const std::string probe = dir.file("read-only");
    write_file(probe, {1});
    fs::permissions(to_path(probe), fs::perms::owner_read);
    std::ofstream out(to_path(probe), std::ios::binary | std::ios::app);
    const bool writable = out.is_open();
    out.close();
    // Write permission comes back before dir is destroyed: Windows may refuse to delete a
    // read-only file, and TempDir ignores removal errors, so the folder would stay behind.
    fs::permissions(to_path(probe), fs::perms::owner_all);
    return writable;
}

std::string source_file(const std::string& relative) {
    return native_path(std::string(TROVANE_SOURCE_DIR) + "/" + relative);
}

namespace {

// A folder of a fresh name in parent.
fs::path make_fresh_folder(const fs::path& parent, const std::string& prefix) {
    static std::mt19937_64 random(std::random_device{}());
    for (;;) {
        fs::path candidate = parent / (prefix + std::to_string(random() % 1000000000));
        std::error_code error;
        if (fs::create_directory(candidate, error)) {
            return candidate;
        }
        // A folder that already exists gives false without an error, and the loop draws again. A
        // real error, such as a missing parent, would repeat for ever, so it ends the program.
        if (error) {
            std::fprintf(stderr, "cannot make a temporary folder in %s: %s\n", from_path(parent).c_str(),
                         error.message().c_str());
            std::abort();
        }
    }
}

// The folder that every temporary folder goes in. Under CTest it is the
// run's own (TROVANE_TEST_ROOT), made before the first test and removed
// after the last however the tests ended, a crash or a time-out included;
// a test program run by hand uses the system's temporary folder.
const fs::path& temporary_root() {
    // Worked out on the first call and kept, so later changes to the environment have no effect.
    // An empty variable counts as unset. A failure to create the given root is ignored here
    // because make_fresh_folder then reports it and aborts.
    static const fs::path root = [] {
        const char* given = std::getenv("TROVANE_TEST_ROOT");
        if (given == nullptr || *given == '\0') return fs::temp_directory_path();
        fs::path path = to_path(native_path(given));
        std::error_code ignored;
        fs::create_directories(path, ignored);
        return path;
    }();
    return root;
}

}  // namespace

TempDir::TempDir() : path(from_path(make_fresh_folder(temporary_root(), "trovane-test-"))) {}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken away its folder's own permissions, which would stop the removal. The
    // owner's rights are added to the others, and errors go to a variable because a destructor
    // must not throw.
    fs::permissions(to_path(path), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(to_path(path), ignored);
}

std::string TempDir::file(const std::string& name) const {
    // The name should be relative: joining an absolute path with this operator discards the
    // folder.
    return from_path(to_path(path) / to_path(name));
}

InputStream::InputStream(const Bytes& bytes) {
    write_file(dir.file("input"), bytes);
    file = std::fopen(dir.file("input").c_str(), "rb");
}

// The body runs before dir is destroyed, so the stream is closed when its folder is removed;
// Windows would not delete the file while it is open. The null check lets a test close the stream
// early, provided that it then sets file to null.
InputStream::~InputStream() {
    if (file != nullptr) std::fclose(file);
}

OutputStream::OutputStream() {
    file = std::fopen(dir.file("output").c_str(), "wb");
}

OutputStream::~OutputStream() {
    if (file != nullptr) std::fclose(file);
}

Bytes OutputStream::bytes() {
    // The file is read back through a separate stream, which sees only what has left this one's
    // buffer. The stream stays open, so a test can write more and ask again.
    std::fflush(file);
    return read_file(dir.file("output"));
}

namespace {

// The program and what it runs in: a cross build's emulator, if its tests
// need one to start it (Wine runs a Windows build's tests whole instead).
std::vector<std::string> trovane_command() {
    std::vector<std::string> argv;
#ifdef TROVANE_EMULATOR
    // The emulator's setting is split at white space, so "emu -L /lib" becomes three words before
    // the program's path, and no single word can contain a space.
    std::istringstream words(TROVANE_EMULATOR);
    for (std::string word; words >> word;) argv.push_back(word);
#endif
    argv.emplace_back(TROVANE_PATH);
    return argv;
}

}  // namespace

#ifdef _WIN32

namespace {

// One argument as CommandLineToArgvW will split it back out.
std::wstring quoted(const std::string& word) {
    const std::wstring arg = to_path(word).native();
    // Backslashes are literal unless a quote follows, so a word without blanks or quotes needs no
    // change. An empty word must still be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes matter only before a quote, so a run is held until the next character is
        // known. Before a quote, n of them become 2n + 1, the last one escaping the quote: one
        // becomes three. Before anything else they stay as they are.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(to_path(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts argv with standard output and error going to the two files.
HANDLE start(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    std::wstring command;
    for (const auto& word : argv) command += (command.empty() ? L"" : L" ") + quoted(word);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable("NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable(out, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable(err, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    // With no application name, the program is taken from the command's first word and searched
    // for on the PATH. The command must be a writable buffer, as CreateProcessW may modify it.
    const BOOL started =
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The child has its own inherited handles, so these copies are closed whether or not it
    // started. The process handle stays open for finish to wait on and close.
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started) return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

int finish(HANDLE process) {
    if (process == nullptr) return -1;
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    // Exit codes have 32 bits here; keeping the low eight gives the 0 to 255 range of WEXITSTATUS,
    // so 0x101 becomes 1.
    return static_cast<int>(code & 0xFF);
}

}  // namespace

bool limits_supported() {
    return false;
}

RunResult run_program(const std::vector<std::string>& argv, const Limits&) {
    // Windows has no limits of this kind for a process, not even on the
    // size of the files it writes.
    TempDir capture;
    RunResult result;
    std::vector<std::string> words(argv);
    words[0] = native_path(words[0]);
    result.status = finish(start(words, capture.file("stdout"), capture.file("stderr")));
    result.output = text_of_file(capture.file("stdout"));
    result.errors = text_of_file(capture.file("stderr"));
    return result;
}

std::vector<int> run_trovane_together(const std::vector<std::vector<std::string>>& runs) {
    TempDir capture;
    std::vector<HANDLE> processes;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::vector<std::string> argv{native_path(TROVANE_PATH)};
        argv.insert(argv.end(), runs[i].begin(), runs[i].end());
        const std::string n = std::to_string(i);
        processes.push_back(start(argv, capture.file("out" + n), capture.file("err" + n)));
    }
    std::vector<int> statuses;
    statuses.reserve(processes.size());
    // Waiting begins only after every process has been started, so that they overlap. The statuses
    // follow the order of runs, not the order of ending.
    for (HANDLE process : processes) statuses.push_back(finish(process));
    return statuses;
}

#elif !defined(__EMSCRIPTEN__)  // the WebAssembly build's are in test_support_node.cpp

namespace {

// A program that writes without end stops at this size, unless the test
// sets a limit of its own: no test's file comes near it.
constexpr unsigned long long kFileSizeLimit = 256ull << 20;

void set_limit(int resource, unsigned long long value) {
    if (value != 0) {
        // rlim_t may be 32 bits: a value beyond it is no limit.
        const auto most = static_cast<unsigned long long>(std::numeric_limits<rlim_t>::max());
        const auto bound = static_cast<rlim_t>(value < most ? value : most);
        // The soft and the hard limit are both set, so an unprivileged program cannot raise its
        // own bound again.
        struct rlimit limit = {bound, bound};
        setrlimit(resource, &limit);
    }
}

pid_t start(const std::vector<std::string>& argv, const Limits& limits, const std::string& out,
            const std::string& err) {
    // execvp wants pointers to writable characters, so the words are copied; words must not change
    // once the pointers are taken.
    std::vector<std::string> words(argv);
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (auto& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null_in = open("/dev/null", O_RDONLY);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        dup2(null_in, STDIN_FILENO);
        // Set in the child after the fork, so the test program's own limits stay as they are.
        set_limit(RLIMIT_AS, limits.address_space);
        set_limit(RLIMIT_STACK, limits.stack);
        set_limit(RLIMIT_FSIZE, limits.file_size != 0 ? limits.file_size : kFileSizeLimit);
        execvp(pointers[0], pointers.data());
        // Reached only if execvp fails. _exit skips the exit handlers and the buffered output
        // copied from the parent, which exit would run and print a second time; 127 is the shell's
        // status for a command not found.
        _exit(127);
    }
    return pid;
}

int finish(pid_t pid) {
    int status = 0;
    // A failed fork arrives as -1, which waitpid would take to mean any child, and so could
    // collect another run's status.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A program ended by a signal, such as the one for exceeding the file size limit, has no exit
    // status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

bool limits_supported() {
#ifdef TROVANE_EMULATOR
    return false;  // they would be the emulator's
#else
    return true;
#endif
}

RunResult run_program(const std::vector<std::string>& argv, const Limits& limits) {
    // Output goes to files rather than pipes, so a large output cannot block the child.
    TempDir capture;
    RunResult result;
    result.status = finish(start(argv, limits, capture.file("stdout"), capture.file("stderr")));
    result.output = text_of_file(capture.file("stdout"));
    result.errors = text_of_file(capture.file("stderr"));
    return result;
}

std::vector<int> run_trovane_together(const std::vector<std::vector<std::string>>& runs) {
    TempDir capture;
    std::vector<pid_t> processes;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        std::vector<std::string> argv = trovane_command();
        argv.insert(argv.end(), runs[i].begin(), runs[i].end());
        const std::string n = std::to_string(i);
        processes.push_back(start(argv, {}, capture.file("out" + n), capture.file("err" + n)));
    }
    std::vector<int> statuses;
    statuses.reserve(processes.size());
    for (pid_t pid : processes) statuses.push_back(finish(pid));
    return statuses;
}

#endif

RunResult run_trovane(const std::vector<std::string>& args, const Limits& limits) {
    std::vector<std::string> argv = trovane_command();
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, limits);
}

bool runs_by_path() {
#if defined(TROVANE_EMULATOR) || defined(_WIN32) || defined(__EMSCRIPTEN__)
    return false;
#else
    return true;
#endif
}

const std::string kBanner =
    "TROVANE v1.0 - Convert (AMIGA) .LFL files to PCX images\n"
    "Code: Dukavine.\n";

// The width printed is the strip count, not pixels: 12, "a.lfl", 40 and 128 give "Reading from 12
// in a.lfl... (width 40, height 128)".
std::string progress_line(unsigned data_offset, const std::string& infile, unsigned strip_count,
                          unsigned height) {
    return "Reading from " + std::to_string(data_offset) + " in " + infile + "... (width " +
           std::to_string(strip_count) + ", height " + std::to_string(height) + ")\n";
}

std::string describe_difference(const Bytes& expected, const Bytes& actual) {
    if (expected == actual) return "";
    std::ostringstream out;
    out << "expected " << expected.size() << " bytes, got " << actual.size();
    for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (expected[i] != actual[i]) {
            char values[48];
            std::snprintf(values, sizeof values, ": expected 0x%02X, got 0x%02X", expected[i], actual[i]);
            return out.str() + "; first difference at offset " + std::to_string(i) + values;
        }
    }
    // No common offset differed, yet the strings are unequal, so their lengths differ and the
    // shorter one, perhaps empty, begins the longer.
    return out.str() + "; one is a prefix of the other";
}

}  // namespace testsupport
