/*
 * Redraws one terminal line by returning to its start and writing over it. Show remembers in
 * shown_ what is on screen, which lets it skip unchanged text and tells Clear how much to blank.
 * The handler captures this object, so it must not be called after the object is gone.
 */
#include "cli/progress_line.h"

#include <unistd.h>

namespace cli {

ProgressLine::ProgressLine(std::FILE* err, bool quiet) : err_(err), enabled_(!quiet && err && isatty(fileno(err))) {}

platform::TProgressEvent ProgressLine::Handler() {
    if (!enabled_) return {};
    return [this](platform::TObject*, platform::TProgressStage, std::uint8_t percent, bool, const platform::TRect&,
                  const std::string& message) { Show(message, percent); };
}

void ProgressLine::Show(const std::string& message, int percent) {
    if (!enabled_) return;
    std::string line = message + " " + std::to_string(percent) + "%";
    if (!detail_.empty()) line += " " + detail_;
    if (line == shown_) return;
    // Pad over the rest of a longer line shown before.
    const std::size_t pad = shown_.size() > line.size() ? shown_.size() - line.size() : 0;
    // An empty string padded to width pad gives the blanks: 20 characters replaced by 15 need 5.
    std::fprintf(err_, "\r%s%*s", line.c_str(), static_cast<int>(pad), "");
    std::fflush(err_);
    shown_ = std::move(line);
}

void ProgressLine::Clear() {
    if (!enabled_ || shown_.empty()) return;
    std::fprintf(err_, "\r%*s\r", static_cast<int>(shown_.size()), "");
    std::fflush(err_);
    shown_.clear();
}

}  // namespace cli
