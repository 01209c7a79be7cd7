// Progress of a long command on standard error: one line rewritten in place
// ("Converting... 42% (picture 3 of 60)"), shown only when standard error
// is a terminal and the user did not ask for quiet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/graphic.h"

namespace cli {

class ProgressLine {
public:
    ProgressLine(std::FILE* err, bool quiet);
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool Enabled() const { return enabled_; }
    // A handler for a graphic's OnProgress; nothing when not enabled.
    platform::TProgressEvent Handler();
    // Text shown after the percentage, e.g. "(picture 3 of 60)".
    void SetDetail(std::string detail) { detail_ = std::move(detail); }
    void Show(const std::string& message, int percent);
    // Wipes the line, so that what follows starts on a clean one.
    void Clear();

private:
    std::FILE* err_;
    bool enabled_;
    std::string detail_;
    std::string shown_;
};

}  // namespace cli
