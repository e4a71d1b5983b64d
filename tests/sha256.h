// SHA-256 of a byte string, as lower-case hex: the golden table's check.
#pragma once

#include <string>

#include "tests/test_support.h"

namespace testsupport {

std::string sha256_hex(const Bytes& bytes);

}  // namespace testsupport
