// The platform's console: the standard handles, and text for a console or
// terminal whose character set is not the logs' own.
#pragma once

#include <cstddef>
#include <string>

#include "files/errors.h"

namespace dtfix {

class Console {
public:
    virtual ~Console() = default;

    // The process's standard input, output and error: a handle for the
    // file system's calls, or -ERR_BAD_HANDLE where there is none.
    // Standard input is read as bytes, untranslated, on every system. The
    // streams on standard output and error close their handles as the
    // program ends (text_stream.h); a run onto standard output writes
    // through a stream that leaves them open.
    virtual int standard_input() = 0;
    virtual int standard_output() = 0;
    virtual int standard_error() = 0;
    // Whether text for `handle` goes to a console or terminal that shows
    // another character set than Shift-JIS, so that write_console must
    // convert it.
    virtual bool is_console(int handle) = 0;
    // Whether `handle` is a terminal or a console, which a person reads as
    // it is written; a file, a pipe or the null device is none.
    virtual bool is_terminal(int handle) = 0;
    // Shows text on such a console: Shift-JIS bytes, or when `path` a path
    // as the user gave it. 0, or a negative error.
    virtual int write_console(int handle, const char* data, std::size_t size, bool path) = 0;
    // A path as the messages show it in a file or pipe: its bytes as given
    // where paths are bytes; else its Shift-JIS form, with "?" for what
    // Shift-JIS lacks.
    virtual std::string path_for_output(const char* path) = 0;
    // Whether the program expands the wildcards of its arguments itself and
    // takes "/?" for help, as programs do where the shell leaves that to
    // them (Windows).
    virtual bool expands_wildcards() = 0;
    // Whether this process is alone on a console of its own, as when it was
    // started by a double-click or a drop on its icon, which closes as the
    // run ends; never when the output is redirected.
    virtual bool console_alone() = 0;
    // Whether someone can see this process's console and answer it: its
    // window is shown on a desktop that a user sees, its keys come to
    // standard input, and neither a service nor a scheduled task started
    // the process. False where it cannot be told.
    virtual bool console_watched() = 0;
    // Waits until a key is pressed on the console.
    virtual void wait_for_key() = 0;
};

}  // namespace dtfix
