// What a failed file operation returns: which file, the system's error code and its text,
// so that whoever shows the failure can say what failed and why.
#pragma once

#include <cstdint>
#include <string>

struct FileError {
    std::string path;
    uint32_t code = 0;   // errno natively, GetLastError() under Win32; 0 when none applies
    std::string reason;  // the system's text for code, or what went wrong
};

// The system's text for an error code (errno natively, a GetLastError() value under
// Win32), without a trailing line break.
std::string SystemErrorText(uint32_t code);

// The error code of the last failed system call on this thread (errno natively,
// GetLastError() under Win32).
uint32_t LastSystemError();

// The error of the last failed system call on path: its code and text.
FileError LastFileError(const std::string& path);

// "PATH: REASON", for messages and trace lines.
std::string Describe(const FileError& error);
