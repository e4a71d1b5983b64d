#include "tests/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testsupport {

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trovane-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::FILE* memory_input(const Bytes& bytes) {
    // fmemopen cannot take an empty buffer; one byte with a size of 0 reads as empty.
    static const char empty = 0;
    void* data = bytes.empty() ? static_cast<void*>(const_cast<char*>(&empty))
                               : static_cast<void*>(const_cast<std::uint8_t*>(bytes.data()));
    return fmemopen(data, bytes.size(), "rb");
}

MemoryOutput::MemoryOutput() {
    file = open_memstream(&data, &size);
}

MemoryOutput::~MemoryOutput() {
    if (file != nullptr) {
        std::fclose(file);
    }
    std::free(data);
}

Bytes MemoryOutput::bytes() {
    std::fflush(file);
    return Bytes(data, data + size);
}

namespace {

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, unsigned long long memory_limit) {
    RunResult result;
    // Output goes to files rather than pipes, so a large output cannot block the child.
    TempDir capture;
    const std::string out_path = capture.file("stdout"), err_path = capture.file("stderr");
    std::vector<std::string> words(argv);
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (auto& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null_in = open("/dev/null", O_RDONLY);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        dup2(null_in, STDIN_FILENO);
        if (memory_limit != 0) {
            struct rlimit limit = {memory_limit, memory_limit};
            setrlimit(RLIMIT_AS, &limit);
        }
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = drain(open(out_path.c_str(), O_RDONLY));
    result.errors = drain(open(err_path.c_str(), O_RDONLY));
    return result;
}

RunResult run_trovane(const std::vector<std::string>& args, unsigned long long memory_limit) {
    std::vector<std::string> argv{TROVANE_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, memory_limit);
}

const std::string kBanner =
    "TROVANE v1.0 - Convert (AMIGA) .LFL files to PCX images\n"
    "Code: Dukavine.\n";

std::string progress_line(unsigned data_offset, const std::string& infile, unsigned strip_count,
                          unsigned height) {
    return "Reading from " + std::to_string(data_offset) + " in " + infile + "... (width " +
           std::to_string(strip_count) + ", height " + std::to_string(height) + ")\n";
}

std::string describe_difference(const Bytes& expected, const Bytes& actual) {
    std::ostringstream out;
    out << "expected " << expected.size() << " bytes, got " << actual.size();
    for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
        if (expected[i] != actual[i]) {
            char line[96];
            std::snprintf(line, sizeof line, "; first difference at offset %zu: expected 0x%02X, got 0x%02X",
                          i, expected[i], actual[i]);
            out << line;
            return out.str();
        }
    }
    if (expected.size() != actual.size()) {
        out << "; one is a prefix of the other";
    }
    return out.str();
}

}  // namespace testsupport
