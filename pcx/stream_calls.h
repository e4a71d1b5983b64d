// The writer's stream calls, which differ between C libraries. One thread
// writes the output, so the stream's unlocked forms are used where the
// library has them (CMake looks for each); the ISO forms elsewhere.
// Where the library's FILE shows its buffer (GNU libc), the writer may also
// put bytes straight into that buffer, as putc_unlocked itself does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

inline void stream_put(unsigned char byte, std::FILE* file) {
#if TROVANE_HAVE_PUTC_UNLOCKED
    putc_unlocked(byte, file);
#else
    std::putc(byte, file);
#endif
}

inline void stream_write(const std::uint8_t* bytes, std::size_t count, std::FILE* file) {
#if TROVANE_HAVE_FWRITE_UNLOCKED
    fwrite_unlocked(bytes, 1, count, file);
#else
    std::fwrite(bytes, 1, count, file);
#endif
}

// The free part of the stream's own buffer: bytes written from next on, up
// to end, are the stream's next bytes once stream_commit says how far they
// go. Empty where the library does not show its buffer, before the stream's
// first write, and for a line-buffered or unbuffered stream: then every
// byte goes through stream_put. Any other call on the stream ends the window.
struct StreamWindow {
    unsigned char* next = nullptr;
    unsigned char* end = nullptr;
};

inline StreamWindow stream_window(std::FILE* file) {
    StreamWindow window;
#if TROVANE_HAVE_STREAM_WINDOW
    window.next = reinterpret_cast<unsigned char*>(file->_IO_write_ptr);
    window.end = reinterpret_cast<unsigned char*>(file->_IO_write_end);
#else
    (void)file;
#endif
    return window;
}

inline void stream_commit(std::FILE* file, const StreamWindow& window) {
#if TROVANE_HAVE_STREAM_WINDOW
    if (window.next != nullptr) {
        file->_IO_write_ptr = reinterpret_cast<char*>(window.next);
    }
#else
    (void)file;
    (void)window;
#endif
}
