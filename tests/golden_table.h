// The golden pictures: a few LFL files made from integers alone, so that
// they are the same everywhere, each with the hashes of its bytes and of the
// PCX file that every build must write for it. golden_test.cpp checks the
// program against them; make_test_pictures writes them out for the web
// page's test.
#pragma once

#include <vector>

#include "tests/test_support.h"

namespace goldentest {

struct Golden {
    const char* name;
    testsupport::Bytes lfl;
    bool already_decoded;
    const char* lfl_sha256;
    const char* pcx_sha256;
};

std::vector<Golden> goldens();

}  // namespace goldentest
