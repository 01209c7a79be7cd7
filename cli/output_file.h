// A file written whole or not at all: the bytes go to a new temporary file
// in the target's folder, which replaces the target only once complete. A
// failure, or an interruption by SIGINT, SIGTERM or SIGHUP, removes the
// temporary file and leaves an existing target as it was. The target "-"
// is standard output.
#pragma once

#include <cstdint>
#include <string>

#include "platform/replace_file.h"

namespace cli {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file when Commit did not succeed.
    ~OutputFile();

    // Makes the temporary file (or checks standard output). Answers an
    // error message about the target (which it does not name), empty on
    // success.
    std::string Open(const std::string& target);
    // Writes all bytes, then renames the temporary file over the target
    // (keeping an existing target's permission bits). Answers an error
    // message as Open does, empty on success.
    std::string Commit(const std::uint8_t* data, std::size_t size);

private:
    void Discard();

    platform::TReplacingFile file_;
    bool toStdout_ = false;
};

}  // namespace cli
