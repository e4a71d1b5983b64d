// The program's two files: opening, identifying, locking, cutting and closing
// them. This and the process setup are all that differs between platforms:
// files_posix.cpp (the web page's build too) and files_windows.cpp implement
// it, and nothing else in the program opens a file or asks the system about
// one.
#pragma once

#include <cstdint>
#include <cstdio>

// What makes two names one file: the device or volume, and the file's number on it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.volume == b.volume && a.index == b.index;
}

// no_memory: the system had no memory for the file's stream or its opening.
enum class OpenStatus { ok, failed, is_input, no_memory };

// Opens path for binary reading, as a regular file only: a folder, pipe or
// device could be opened but not read and positioned as a picture, and would
// "convert" to nothing. Never waits for a writer. Never gives the file the
// number of a standard stream, even one that is closed.
OpenStatus open_input(const char* path, std::FILE*& file);

// The size in bytes of a file opened by open_input. False when the system
// cannot tell.
bool input_size(std::FILE* file, std::uint64_t& size);

// Opens path for binary writing, creating it if needed but never cutting it:
// an existing file is cut only by cut_to_empty, once the conversion can go
// ahead. Returns is_input, having changed nothing, when path names the open
// input under any spelling or link, before or after the output is opened.
// Otherwise takes an exclusive lock on the file, of every kind the system
// has, waiting while another program holds one, so that conversions to one
// file take turns; a file that cannot be locked is written without a lock.
// created tells whether this run made the file. Never gives the file the
// number of a standard stream.
OpenStatus open_output(const char* path, std::FILE* input, std::FILE*& file, bool& created);

// Closes an output that the conversion did not write. One that this run
// created is removed, if it is still empty and path still leads to it: a
// failed conversion leaves no empty file behind, an existing one stays as
// it was, and so does the picture another conversion wrote into it.
void discard_output(const char* path, std::FILE* file, bool created);

// Cuts a file opened by open_output to empty. Streams that are not files
// (devices, pipes, a test's stream) have nothing to cut. False on failure.
bool cut_to_empty(std::FILE* file);

// Closes the output: 0 when every write and the close, which writes what the
// stream still holds, succeeded; -1 otherwise.
int close_output(std::FILE* file);

// Sets up the process before anything is printed or opened: on POSIX
// systems a standard stream that is closed is opened on the null device,
// where there is one, so that what is printed there goes nowhere (Windows'
// C library keeps the numbers itself). Gives the
// arguments as UTF-8 strings (on Windows they are fetched as UTF-16 and
// converted; elsewhere they are used as the system passes them). A failed
// write to a file too large for a limit is then an error of that write, not
// the end of the process.
void prepare_process(int& argc, char**& argv);

// Gives an output stream a buffer of its own: with the C library's default
// of a few KiB, a picture of megabytes takes hundreds of write calls.
// Called by open_output on each platform; output_buffer.cpp has it, and
// output_buffer_web.cpp the web page's.
void buffer_output(std::FILE* file);
