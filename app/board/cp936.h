// Code page 936 (GBK) conversions through the C library's iconv.
#pragma once

#include <cstddef>
#include <string>

namespace app {

// The first `count` bytes of `utf8` as encoded in code page 936, decoded
// back to UTF-8. A double-byte character cut in half is dropped. Raises
// platform::EConvertError when the text has no code page 936 form or the
// converter is unavailable.
std::string Cp936Prefix(const std::string& utf8, std::size_t count);

}  // namespace app
