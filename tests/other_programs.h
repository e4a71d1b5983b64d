// Other programs that the interoperability tests hand the converter's files
// to, or take pictures from.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Whether the program runs, ends with 0 and prints expected_text.
bool answers(const std::vector<std::string>& argv, const std::string& expected_text = "");

// Ends the test for a program the machine lacks: a skip, saying so; a
// failure where TROVANE_REQUIRE_READERS is set, as CI sets it, so that a
// program it installed cannot go missing unnoticed. Call it as the test's
// last statement.
void other_program_missing(const std::string& message);

}  // namespace testsupport
