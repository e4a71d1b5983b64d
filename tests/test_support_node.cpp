// Processes for the WebAssembly build's tests, which run inside Node: the
// program (itself WebAssembly under Node) is started through Node's own
// child_process module, as there is no fork() here. Paths are the machine's
// own: the tests and the program both see its files as they are.
#include <cstdio>
#include <sstream>
#include <string>

#include "tests/test_support.h"

namespace {}  // namespace

// In test_support_node.js: the command given as a JSON array of words, run
// with standard output and error going to the two files; its exit status,
// or -1 if it did not exit.
extern "C" int node_run(const char* argv_json, const char* out_path, const char* err_path);
// Every command of a JSON array of commands started at once; their statuses,
// as a JSON array, in the file at statuses_path once all have ended.
extern "C" void node_run_together(const char* runs_json, const char* statuses_path);

namespace {

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string json_words(const std::vector<std::string>& words) {
    std::string out = "[";
    for (const auto& w : words) out += (out.size() > 1 ? "," : "") + json_string(w);
    return out + "]";
}

// The program under Node, as test_support.cpp starts it elsewhere.
std::vector<std::string> trovane_command() {
    std::vector<std::string> argv;
    std::istringstream words(TROVANE_EMULATOR);
    for (std::string word; words >> word;) argv.push_back(word);
    argv.emplace_back(TROVANE_PATH);
    return argv;
}

std::string text_of(const std::string& path) {
    const testsupport::Bytes bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

namespace testsupport {

bool limits_supported() {
    return false;  // they would be Node's
}

RunResult run_program(const std::vector<std::string>& argv, const Limits&) {
    TempDir capture;
    RunResult result;
    result.status =
        node_run(json_words(argv).c_str(), capture.file("stdout").c_str(), capture.file("stderr").c_str());
    result.output = text_of(capture.file("stdout"));
    result.errors = text_of(capture.file("stderr"));
    return result;
}

std::vector<int> run_trovane_together(const std::vector<std::vector<std::string>>& runs) {
    TempDir capture;
    std::string all = "[";
    for (const auto& args : runs) {
        std::vector<std::string> argv = trovane_command();
        argv.insert(argv.end(), args.begin(), args.end());
        all += (all.size() > 1 ? "," : "") + json_words(argv);
    }
    all += "]";
    node_run_together(all.c_str(), capture.file("statuses").c_str());
    std::vector<int> statuses;
    std::string text = file_exists(capture.file("statuses")) ? text_of(capture.file("statuses")) : "";
    int value = 0;
    bool negative = false, in_number = false;
    for (const char c : text) {
        if (c == '-') {
            negative = true;
        } else if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            in_number = true;
        } else if (in_number) {
            statuses.push_back(negative ? -value : value);
            value = 0;
            negative = in_number = false;
        }
    }
    return statuses;
}

}  // namespace testsupport
