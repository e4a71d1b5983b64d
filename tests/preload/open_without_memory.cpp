// Preloaded into the program by the tests of memory failures when opening:
// opening the path in TROVANE_OPEN_WITHOUT_MEMORY fails for want of memory,
// as the system reports it under a tight limit.
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

bool refused(const char* path) {
    const char* refused_path = std::getenv("TROVANE_OPEN_WITHOUT_MEMORY");
    return refused_path != nullptr && std::strcmp(path, refused_path) == 0;
}

using OpenCall = int (*)(const char*, int, ...);

int open_through(const char* name, const char* path, int flags, va_list modes) {
    if (refused(path)) {
        errno = ENOMEM;
        return -1;
    }
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(modes, int)) : 0;
    const auto next = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, name));
    return next(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    const int fd = open_through("open", path, flags, modes);
    va_end(modes);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list modes;
    va_start(modes, flags);
    const int fd = open_through("open64", path, flags, modes);
    va_end(modes);
    return fd;
}
