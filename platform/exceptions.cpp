/*
 * Fills in the fixed message texts and throws them; each Format overload hands its arguments to
 * Substitute as strings, numbers included, which is why %s and %d are treated alike.
 */
#include "platform/exceptions.h"

namespace platform {

namespace {
// Replaces the conversions of fmt in order with the given texts.
std::string Substitute(const char* fmt, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (const char* p = fmt; *p; ++p) {
        if (*p == '%' && (p[1] == 's' || p[1] == 'd')) {
            // A conversion with no argument left is dropped, and surplus arguments are ignored.
            if (next != args.end()) out += *next++;
            ++p;
        } else if (*p == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}
}  // namespace

std::string Format(const char* fmt, const std::string& a) { return Substitute(fmt, {a}); }
std::string Format(const char* fmt, const std::string& a, const std::string& b) { return Substitute(fmt, {a, b}); }
std::string Format(const char* fmt, long long n) { return Substitute(fmt, {std::to_string(n)}); }

void ListIndexError(long long index) { throw EListError(Format(msg::ListIndexError, index)); }
void AssignError(const char* sourceClass, const char* destClass) {
    // A null source prints as nil, but destClass becomes a std::string and must not be null.
    throw EConvertError(Format(msg::AssignError, sourceClass ? sourceClass : "nil", destClass));
}
void AbstractError() { throw EAbstractError(msg::AbstractError); }
void InvalidCastError() { throw EInvalidCast(msg::InvalidCast); }

}  // namespace platform
