/*
 * Cuts text to a byte length in code page 936 by a round trip: encode from UTF-8, truncate the
 * bytes, decode back. Each direction uses its own short-lived converter, strict when encoding and
 * lenient about an incomplete last character when decoding.
 */
#include "app/board/cp936.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "platform/exceptions.h"

namespace app {
namespace {

constexpr const char* kCodePage = "CP936";

class Converter {
public:
    // When this throws, the destructor does not run, so iconv_close never gets the invalid handle.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw platform::EConvertError(std::string("No converter from ") + from + " to " + to);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() { iconv_close(cd_); }

    // Converts all of `in`; an incomplete sequence at the end is dropped
    // when `dropIncompleteTail`, any other failure raises.
    std::string Run(const std::string& in, bool dropIncompleteTail) {
        std::vector<char> src(in.begin(), in.end());
        std::string out;
        char* inPtr = src.data();
        std::size_t inLeft = src.size();
        char buffer[256];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t r = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (r != static_cast<std::size_t>(-1)) continue;
            // The buffer is full, but iconv has advanced inPtr and inLeft, so the next pass goes
            // on from there.
            if (errno == E2BIG) continue;
            if (errno == EINVAL && dropIncompleteTail) break;
            throw platform::EConvertError("Text cannot be converted to code page 936");
        }
        return out;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::string Cp936Prefix(const std::string& utf8, std::size_t count) {
    std::string encoded = Converter(kCodePage, "UTF-8").Run(utf8, false);
    // With count 2, "a" plus a double-byte character is cut from 3 bytes to 2, and decoding
    // returns just "a".
    if (encoded.size() > count) encoded.resize(count);
    return Converter("UTF-8", kCodePage).Run(encoded, true);
}

}  // namespace app
