#pragma once

namespace pmx::file::posix {

// Reports a failed system call's error number as a file exception, through the layer's one
// mapping (Filesystem::ProcessErrorCode). Stateless; safe from any thread.
class Error {
public:
    // Throws the file exception (or std::bad_alloc) for `error`; returns only for 0, after
    // which the caller reports UnknownException.
    static void HandleError(int error);
    // HandleError(errno).
    static void HandleLastError();
    // HandleError, then UnknownException when that returned.
    [[noreturn]] static void ThrowError(int error);
    [[noreturn]] static void ThrowLastError();
};

}  // namespace pmx::file::posix
