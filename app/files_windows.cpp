// The program's files on Windows. Paths and arguments are UTF-8 inside the
// program and UTF-16 towards the system, so that any file name opens and is
// printed as it was given, on every Windows version and code page.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
//
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/files.h"

namespace {

std::wstring wide(const char* utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &text[0], length);
    text.resize(static_cast<std::size_t>(length) - 1);
    return text;
}

std::string utf8(const wchar_t* text) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &bytes[0], length, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(length) - 1);
    return bytes;
}

// The volume's serial number and the file's index on it name one file,
// whatever the spelling, letter case, short name or hard link that led there.
bool identify(HANDLE handle, FileIdentity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(handle, &info) == 0) {
        return false;
    }
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Whether path leads to the file of that identity.
bool names_file(const std::wstring& path, const FileIdentity& file) {
    const HANDLE handle =
        CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    FileIdentity identity;
    const bool same = identify(handle, identity) && same_file(identity, file);
    CloseHandle(handle);
    return same;
}

// How many times open_output opens a name whose file went while it waited.
constexpr int kOpenings = 3;

OpenStatus open_failure() {
    const DWORD error = GetLastError();
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ? OpenStatus::no_memory
                                                                          : OpenStatus::failed;
}

// A stream over an open handle, in binary mode: no line-end translation, and
// 0x1A is a byte like any other.
std::FILE* stream_over(HANDLE handle, int flags, const char* mode) {
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, mode);
    if (file == nullptr) {
        _close(fd);
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
    }
    return file;
}

HANDLE handle_of(std::FILE* file) {
    const int fd = _fileno(file);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

UINT console_code_page = 0;

void restore_console() {
    SetConsoleOutputCP(console_code_page);
}

}  // namespace

OpenStatus open_input(const char* path, std::FILE*& file) {
    // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS; NUL,
    // CON and pipes open, but are not disk files.
    const HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return open_failure();
    }
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return OpenStatus::failed;
    }
    file = stream_over(handle, _O_RDONLY, "rb");
    return file != nullptr ? OpenStatus::ok : open_failure();
}

bool input_size(std::FILE* file, std::uint64_t& size) {
    LARGE_INTEGER length = {};
    if (GetFileSizeEx(handle_of(file), &length) == 0 || length.QuadPart < 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

OpenStatus open_output(const char* path, std::FILE* input, std::FILE*& file, bool& created) {
    FileIdentity input_before;
    if (!identify(handle_of(input), input_before)) {
        return OpenStatus::failed;
    }
    // The name is asked before the file is opened (the input itself may be
    // what cannot be opened for writing, a read-only file), and what was
    // opened after, the input again with it: a file system that copies a
    // file on its first write gives it a new identity. Nothing has been cut.
    const std::wstring name = wide(path);
    if (names_file(name, input_before)) {
        return OpenStatus::is_input;
    }
    for (int opening = 1;; ++opening) {
        // An existing file is opened as it is; only a name that leads
        // nowhere is created, so that the run knows whether the file is its
        // own; one made by another program in between is opened as before.
        // DELETE lets discard_output remove the file it created.
        created = false;
        HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
            handle = CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            created = handle != INVALID_HANDLE_VALUE;
        }
        if (handle == INVALID_HANDLE_VALUE &&
            (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_FILE_EXISTS)) {
            // A device, a file that may be written but not removed, or one
            // made by another program in between.
            handle = CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        }
        if (handle == INVALID_HANDLE_VALUE) {
            return open_failure();
        }
        const bool disk_file = GetFileType(handle) == FILE_TYPE_DISK;
        FileIdentity output, input_after;
        const bool identified = disk_file && identify(handle, output);
        if (identified && (same_file(output, input_before) ||
                           (identify(handle_of(input), input_after) && same_file(output, input_after)))) {
            CloseHandle(handle);
            return OpenStatus::is_input;
        }
        if (disk_file) {
            // Conversions to one file take turns. A lock that cannot be had is
            // done without; one held by another program is waited for.
            OVERLAPPED whole_file = {};
            LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole_file);
        }
        // A run that held the lock before may have removed the file it
        // created (see discard_output): the name is then opened again, a
        // few times at most.
        if (identified && !created && opening < kOpenings && !names_file(name, output)) {
            CloseHandle(handle);
            continue;
        }
        file = stream_over(handle, _O_WRONLY, "wb");
        if (file == nullptr) {
            return open_failure();
        }
        buffer_output(file);
        return OpenStatus::ok;
    }
}

void discard_output(const char* path, std::FILE* file, bool created) {
    // Removed by its handle while still locked, and only while still empty:
    // another conversion that had the lock first may have written its
    // picture into the file this run created. One that waits for it opens
    // the name again.
    const HANDLE handle = handle_of(file);
    FileIdentity output;
    LARGE_INTEGER size = {};
    if (created && GetFileSizeEx(handle, &size) != 0 && size.QuadPart == 0 && identify(handle, output) &&
        names_file(wide(path), output)) {
        FILE_DISPOSITION_INFO remove = {};
        remove.DeleteFile = TRUE;
        SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);
    }
    std::fclose(file);
}

bool cut_to_empty(std::FILE* file) {
    const HANDLE handle = handle_of(file);
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        return true;
    }
    LARGE_INTEGER start = {};
    return std::fflush(file) == 0 && SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) != 0 &&
           SetEndOfFile(handle) != 0 && std::fseek(file, 0, SEEK_SET) == 0;
}

void prepare_process(int& argc, char**& argv) {
    // The arguments as typed, in UTF-16, whatever the code page; kept as
    // UTF-8 for the rest of the run.
    static std::vector<std::string> words;
    static std::vector<char*> pointers;
    int count = 0;
    wchar_t** wide_argv = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide_argv != nullptr) {
        for (int i = 0; i < count; ++i) {
            words.push_back(utf8(wide_argv[i]));
        }
        LocalFree(wide_argv);
        for (auto& word : words) {
            pointers.push_back(&word[0]);
        }
        pointers.push_back(nullptr);
        argc = count;
        argv = pointers.data();
    }
    // A console shows the UTF-8 that is printed; a file or pipe receives it as it is.
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR) {
        console_code_page = GetConsoleOutputCP();
        if (console_code_page != 0 && SetConsoleOutputCP(CP_UTF8) != 0) {
            std::atexit(restore_console);
        }
    }
}
