/*
 * Runs an outside program and looks for a text in its output and errors joined, or ends a test for
 * want of one.
 */
#include "tests/other_programs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/test_support.h"

namespace testsupport {

bool answers(const std::vector<std::string>& argv, const std::string& expected_text) {
    const auto r = run_program(argv);
    return r.status == 0 && (r.output + r.errors).find(expected_text) != std::string::npos;
}

void other_program_missing(const std::string& message) {
    // Being set is enough: a value of 0 also fails.
    if (std::getenv("TROVANE_REQUIRE_READERS") != nullptr) {
        FAIL() << message;
    }
    GTEST_SKIP() << message;
}

}  // namespace testsupport
