// Transparent huge pages for the tool's heap.
#pragma once

#include <string>

namespace cli {

// Decoding and composing touch every page of large pictures once; with the
// heap backed by transparent huge pages the kernel maps them 2 MiB at a
// time instead of 4 KiB, which takes a third off the CPU time of composing
// a 60-frame 800 x 600 animation. The C library reads its malloc settings
// only at start-up, so on Linux with glibc the tool starts itself once more
// with the setting (the same program, the same argument vector, nothing
// through a shell). Nothing happens when the user has set GLIBC_TUNABLES,
// when SCRIBBET_NO_HUGE_PAGES is set, or when the restart cannot be made:
// the run then goes on as it is.
void RestartWithHugePages(char** argv);

// Whether a run is large enough for the restart to pay (it costs about a
// millisecond, a third of a small file's whole run): encode's pictures
// always (a small PNG may hold a large picture); a GIF file of at least
// 1 MiB, or whose logical screen holds at least 2^16 pixels; standard input
// and anything that cannot be looked at beforehand.
bool WorthHugePages(const std::string& command, const std::string& input);

}  // namespace cli
