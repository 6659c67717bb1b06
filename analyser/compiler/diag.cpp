/*
 * Connects the compiler's reports to the support library. DiagInit installs InputPosition as the
 * library's position hook, which answers with the preprocessor's open file and line. With no file
 * open, it answers with the place that the innermost live ReportAt stored in a function-local
 * static. The Report functions hand their text to the library's error, Fatal and Warning calls.
 * ErrText, OutText and InternalError write raw text and flush, and Format builds a printf-style
 * string of any length.
 */
#include "diag.h"

#include <cstdarg>
#include <vector>

#include "alloc.h"
#include "ppio.h"

namespace tulc {

namespace {

// The place that reports without an open input give.
InputPlace& ReportPlace() {
    // Function-local, so it is built on first use and starts with known false; positions are then
    // reported only while a file is open or a ReportAt lives.
    static InputPlace place;
    return place;
}

// The current input position for the support library's diagnostics.
int InputPosition(const char** fileName, unsigned long* line) {
    if (!ppio_has_file()) {
        const InputPlace& place = ReportPlace();
        if (!place.known) return 0;
        *fileName = place.file.c_str();
        *line = place.line;
        return 1;
    }
    *fileName = ppio_file_name().c_str();
    *line = ppio_line();
    return 1;
}

}  // namespace

void DiagInit() { errPositionHook = InputPosition; }

InputPlace CurrentPlace() {
    InputPlace place;
    if (!ppio_has_file()) return place;
    place.known = true;
    place.file = ppio_file_name();
    place.line = ppio_line();
    return place;
}

// The previous place is kept in saved_ and put back by the destructor, so nested ReportAt objects
// unwind in reverse order.
ReportAt::ReportAt(const InputPlace& place) : saved_(ReportPlace()) { ReportPlace() = place; }
ReportAt::~ReportAt() { ReportPlace() = saved_; }

void ReportError(const std::string& message) { error(message.c_str()); }
void ReportFatal(const std::string& message) { Fatal(message.c_str()); }
void ReportWarning(const std::string& message) { Warning(message.c_str()); }

void ErrText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), ErrStream());
    std::fflush(ErrStream());
}

void OutText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), OutStream());
    std::fflush(OutStream());
}

bool ErrorsReported() { return exitStatus != 0; }
void MarkFailed() { exitStatus = 1; }

void ExitProgram(int status) { Exit(status); }

void InternalError(const std::string& message) {
    // The output stream is flushed before the error text, so text already written there appears
    // ahead of the message.
    std::fputs("\n", OutStream());
    std::fflush(OutStream());
    ErrText(message);
    Abort();
}

std::FILE* ErrStream() { return _err ? _err : stderr; }
std::FILE* OutStream() { return _out ? _out : stdout; }

std::string Format(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    // The first vsnprintf only measures, and it works on a copy because a va_list is spent once
    // read. For Format("%u:%s", 7, "ab"), n is 4, the buffer holds 5 bytes with the terminator,
    // and the result is "7:ab". A negative n gives an empty string.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> buf(static_cast<std::size_t>(n > 0 ? n : 0) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    return std::string(buf.data(), static_cast<std::size_t>(n > 0 ? n : 0));
}

}  // namespace tulc
