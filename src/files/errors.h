// Why a call of the platform failed, the same on every system.
#pragma once

#include <string>

namespace dtfix {

// A call that fails returns the negative of one of these. An error of the
// system that has no name here keeps its native code, as
// -(ERR_NATIVE + code).
enum Error : int {
    ERR_NOT_FOUND = 1,  // no such file, or a directory on the way is missing
    ERR_ACCESS,  // permission denied
    ERR_EXISTS,
    ERR_IS_DIRECTORY,
    ERR_NOT_DIRECTORY,
    ERR_LINK,  // a symbolic link where none may be
    ERR_NO_SPACE,
    ERR_QUOTA,
    ERR_TOO_LARGE,  // beyond a file size limit
    ERR_READ_ONLY,  // a read-only file system
    ERR_IO,
    ERR_IN_USE,  // another program holds the file
    ERR_NOT_SUPPORTED,  // the system or the file system cannot do this
    ERR_INVALID,
    ERR_BAD_HANDLE,
    ERR_NAME_TOO_LONG,
    ERR_TOO_MANY_FILES,
    ERR_NO_MEMORY,
    ERR_NATIVE = 1000,
};

// A short English text for the negative error value `error`, such as
// "Permission denied", for the messages.
std::string error_text(long error);
// The system's own text for one of its native error codes; each system's
// file has one.
std::string native_error_text(int code);

}  // namespace dtfix
