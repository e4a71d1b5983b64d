/*
 * Builds the inputs that golden_test.cpp feeds to the converter and pairs each with two fixed
 * SHA-256 strings, one for the input and one for the expected PCX output. Apart from the sample
 * read from disk, the inputs are drawn here as pictures or spelled out as codes, then wrapped by
 * make_lfl. A changed size, seed, run setting or layout changes the input's bytes, so at least
 * that row's first hash no longer holds.
 */
#include "tests/golden_table.h"

#include "tests/lfl_builder.h"

namespace goldentest {

namespace {

using lfltest::Picture;
using testsupport::Bytes;

Picture all_colours() {
    Picture p(64, 16);
    // Each row holds 16 blocks of 4 pixels and is one colour ahead of the row above: x 60 is
    // colour 15 in row 0, and (15 + 1) % 16 = 0 in row 1.
    for (unsigned y = 0; y < 16; ++y)
        for (unsigned x = 0; x < 64; ++x) p.at(x, y) = static_cast<std::uint8_t>((x / 4 + y) % 16);
    return p;
}

// Short random runs down the columns, often repeating the column to the left.
Picture random_runs(std::uint16_t width, std::uint16_t height, unsigned seed) {
    return lfltest::random_picture(width, height, seed, {9, 2});
}

// The codes follow the picture's own width while the header carries another: 327 over 320 columns,
// 13 over 8. In both rows the picture's width is the stored one rounded down to a multiple of 8.
Bytes with_stored_width(const Picture& p, std::uint16_t stored_width) {
    lfltest::LflLayout layout;
    layout.stored_width = stored_width;
    layout.height = p.height;
    return lfltest::make_lfl(layout, lfltest::encode_pixels(p));
}

}  // namespace

std::vector<Golden> goldens() {
    // Stored 0x1A and 0x0A bytes in both kinds of file, and pixels of
    // colour 10 that the PCX file holds as 0x0A.
    const Bytes plain_codes{0x1A, 0x0A, 0x10, 0x1A, 0x81, 0x3A, 0x0A, 0x1A, 0xBA, 0x1A};
    lfltest::LflLayout layout;
    layout.stored_width = 16;
    layout.height = 10;
    layout.inverted = false;
    const Bytes plain_text_bytes = lfltest::make_lfl(layout, plain_codes);
    Bytes inverted_codes;
    // Complemented here because an inverted file stores the complement of its codes: 0x1A goes in
    // as 0xE5 and is stored as 0x1A.
    for (std::uint8_t b : {0x1A, 0x0A, 0x1A, 0x0A}) inverted_codes.push_back(static_cast<std::uint8_t>(~b));
    layout.inverted = true;
    const Bytes inverted_text_bytes = lfltest::make_lfl(layout, inverted_codes);
    // The flag has to be the opposite of the layout's inverted setting, since it decides whether
    // the test passes -d.
    return {
        {"the shipped sample", testsupport::read_file(testsupport::source_file("examples/sample.lfl")), false,

         "39f67665696fc3c8134f115a70d66546f2e5a022635fff9ae19af592fbc2fee9",
         "b1e84e10eb839c791d8670ecdd8ee4dcffa60ebc54dfe496f7a10bebc2502516"},
        {"all 16 colours", lfltest::make_lfl(all_colours()), false,
         "d01ef19b428474ce8554c2607678cbf14d7e9828985975a72b6b12d76cfa9ce2",
         "17eab1f1136f43ad41cd77219b87ac46713f68b7fc06be0c33c30ebabf268bf6"},
        {"tall, 3000 rows", lfltest::make_lfl(random_runs(24, 3000, 1)), false,
         "728ebdd5b43f717f28d635ea9cbed8219eb6ff3314a6ae86b2c33e2da822dba9",
         "b7713c227fc8c1244436e98711e62ef6426769f63c8c4df08533329c0a653ca9"},
        {"stored width 327", with_stored_width(random_runs(320, 7, 2), 327), false,
         "20b1f3cb3983c68864a2dea00f67f87340a6a30d41d22d0a858ec93b79d9e90f",
         "6257de84a3124e9a9c2ab947cc2cc01b383393287854483ca6790ee788eb0fc6"},
        {"stored width 13", with_stored_width(random_runs(8, 9, 3), 13), false,
         "5ddc24cfd33510acd215c3127f8f543507cde8ccc35380bfd9f95da409246aeb",
         "a9713d3eb45e3ec9ee252351410481cd1e034110f0b35e2cbaf1c34de9f993ed"},
        {"already decoded", lfltest::make_lfl(random_runs(40, 30, 4), false), true,
         "bfea4267bf3c776678cb4084ec654fb60237821f3797534f21c4bbdd10513d0e",
         "512bc1202aada17688b59be5973f8e1550e9a718b43a6adc3f1ac284932b3fbd"},
        {"0x1A and 0x0A, already decoded", plain_text_bytes, true,
         "1e86bf892c36f3586e7dfbeaf3873d3d51eec2773ad9e49ac578bc05b353f874",
         "ef0568c20668d74ed2dab2b49ac6392cb18bc7af8e8d2f2a70c19d9f23540abc"},
        {"0x1A and 0x0A, inverted", inverted_text_bytes, false,
         "cd54e949e0da8df76b1688dab801da5408328a3fb40c561b10057ba53ce67370",
         "7c461d07f5d01cdd957f6882edf6447aefb3aacb5c7f7ccf6f0aba261cf8f9c8"},
        {"a 2 MiB store, 2048 x 1100", lfltest::make_lfl(random_runs(2048, 1100, 5)), false,
         "ce1770ec8f729e87f6fe5582f61a0f61ab3ed960bed9fee70859ca09273cec15",
         "d4675455f0b9dd3320b9468b7963be0f3ba2e819e4999d3c28bee2dc180a9f4f"},
    };
}

}  // namespace goldentest
