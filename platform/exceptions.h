// The platform's exception classes and their fixed message texts.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Fixed texts. Those with a %s or %d are formatted by the raiser.
namespace msg {
inline constexpr const char* ScanLineOutOfRange = "Scan line index out of range";
inline constexpr const char* ImageNotBitmap = "Can only modify an image if it contains a bitmap";
// Source class first, then destination: a null source and TGraphic give "Cannot assign a nil to a
// TGraphic".
inline constexpr const char* AssignError = "Cannot assign a %s to a %s";
inline constexpr const char* ListIndexError = "List index out of bounds (%d)";
// The dot is part of the text, so pass the extension without one: bmp gives (.bmp).
inline constexpr const char* UnknownExtension = "Unknown picture file extension (.%s)";
inline constexpr const char* FCreateError = "Cannot create file %s";
inline constexpr const char* FOpenError = "Cannot open file %s";
// Raised as EClipboardException by RegisterClipboardFormat and as EInvalidGraphic by TGraphic's
// clipboard methods, so the text alone does not tell the class.
inline constexpr const char* UnknownClipboardFormat = "Invalid clipboard format";
inline constexpr const char* CannotOpenClipboard = "Cannot open clipboard";
inline constexpr const char* InvalidBitmap = "Bitmap image is not valid";
inline constexpr const char* JPEGError = "JPEG error #%d";
inline constexpr const char* InvalidStreamOperation = "Invalid stream operation";
inline constexpr const char* OutOfResources = "Out of system resources";
inline constexpr const char* OutOfMemory = "Out of memory";
inline constexpr const char* ReadError = "Stream read error";
inline constexpr const char* WriteError = "Stream write error";
inline constexpr const char* InvalidCast = "Invalid class typecast";
inline constexpr const char* AbstractError = "Abstract Error";
inline constexpr const char* InvalidPixelFormat = "Invalid pixel format";
inline constexpr const char* InvalidIcon = "Invalid icon";
inline constexpr const char* InvalidMetafile = "Metafile is not valid";
inline constexpr const char* OperationAborted = "Operation aborted";
inline constexpr const char* ThreadCreateError = "Thread creation error: %s";
}  // namespace msg

// printf-style formatting of the fixed texts (only %s and %d are used).
std::string Format(const char* fmt, const std::string& a);
std::string Format(const char* fmt, const std::string& a, const std::string& b);
// An int argument converts to long long and lands here, so -1 becomes the text -1.
std::string Format(const char* fmt, long long n);

// Deriving from std::runtime_error lets a std::exception handler catch the whole family.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// Defines a class that only passes its message on. Base must be complete at that point, so a base
// is listed before what derives from it; the semicolon comes from the use.
#define SCRIBBET_EXCEPTION(Name, Base)                               \
    class Name : public Base {                                       \
    public:                                                          \
        explicit Name(const std::string& message) : Base(message) {} \
    }

// Silent abort: stops an operation without an error message.
class EAbort : public Exception {
public:
    // EAbort is an Exception too, so a handler that shows messages must catch EAbort first to keep
    // it silent.
    EAbort() : Exception(msg::OperationAborted) {}
    explicit EAbort(const std::string& m) : Exception(m) {}
};
SCRIBBET_EXCEPTION(EOutOfMemory, Exception);
SCRIBBET_EXCEPTION(EOutOfResources, Exception);
SCRIBBET_EXCEPTION(EConvertError, Exception);
SCRIBBET_EXCEPTION(EInvalidGraphic, Exception);
// Not derived from EInvalidGraphic, so a handler for that class misses it.
SCRIBBET_EXCEPTION(EInvalidGraphicOperation, Exception);
SCRIBBET_EXCEPTION(EListError, Exception);
SCRIBBET_EXCEPTION(EInvalidCast, Exception);
SCRIBBET_EXCEPTION(EAbstractError, Exception);
SCRIBBET_EXCEPTION(EClipboardException, Exception);
// One handler for this class also takes the read, write, create and open errors below.
SCRIBBET_EXCEPTION(EStreamError, Exception);
SCRIBBET_EXCEPTION(EReadError, EStreamError);
SCRIBBET_EXCEPTION(EWriteError, EStreamError);
SCRIBBET_EXCEPTION(EFCreateError, EStreamError);
SCRIBBET_EXCEPTION(EFOpenError, EStreamError);
// Caught by an EInvalidGraphic handler too, so a separate EJPEG handler has to come before it.
SCRIBBET_EXCEPTION(EJPEG, EInvalidGraphic);
SCRIBBET_EXCEPTION(EThread, Exception);

#undef SCRIBBET_EXCEPTION

// Raisers for the texts with arguments.
[[noreturn]] void ListIndexError(long long index);
[[noreturn]] void AssignError(const char* sourceClass, const char* destClass);
// Marked noreturn so that a value-returning function may end in this call without a return.
[[noreturn]] void AbstractError();
[[noreturn]] void InvalidCastError();

}  // namespace platform
