// scribbet-gif: shows a GIF file's structure (info), its decoded frames as
// hashes (check), or writes its frames as PNG files (frames).
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace {
constexpr const char* Usage =
    "Usage: scribbet-gif COMMAND [OPTIONS] FILE [DIR]\n"
    "\n"
    "Commands:\n"
    "  info FILE   print the file's structure: version, logical screen, colour\n"
    "              tables, frames with their extensions, and the warnings met\n"
    "  check FILE  decode every frame and print, for each frame holding an image,\n"
    "              'frame N LEFT TOP WIDTH HEIGHT HASH' (HASH: 64-bit FNV-1a of\n"
    "              the colour indices, rows top to bottom); warnings and errors\n"
    "              go to standard error\n"
    "  frames FILE DIR\n"
    "              write every frame holding an image as DIR/frame-NNN.png (NNN\n"
    "              from 000 in file order): the frame alone at its own size,\n"
    "              transparent pixels with alpha 0; DIR is made when missing\n"
    "\n"
    "Options:\n"
    "  --composed      frames: instead write what a viewer shows after each\n"
    "                  frame, the animation played once over the logical screen\n"
    "                  (one PNG of the screen's size per painted frame; pixels\n"
    "                  never painted have alpha 0; the screen may hold at most\n"
    "                  268435456 pixels); off by default\n"
    "  --max-pixels N  refuse files whose frames hold more than N pixels in all\n"
    "                  (default 4294967296; 0 is unlimited); one frame may hold\n"
    "                  at most 268435456\n"
    "\n"
    "FILE '-' reads standard input.\n"
    "Exit status: 0 done, 1 the file could not be read or an output file could\n"
    "not be written, 2 bad usage.\n";

int BadUsage(const std::string& why) {
    std::fprintf(stderr, "scribbet-gif: %s\n%s", why.c_str(), Usage);
    return 2;
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

// A whole non-negative decimal number; false on anything else.
bool ParseCount(const std::string& text, std::int64_t& value) {
    if (text.empty() || text.size() > 18) return false;
    std::int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args) {
        if (IsHelp(a)) {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    if (args.empty()) return BadUsage("missing command");
    const std::string& command = args[0];
    if (command != "info" && command != "check" && command != "frames")
        return BadUsage("unknown command '" + command + "'");
    cli::ReadOptions options;
    bool composed = false;
    std::vector<std::string> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--composed" && command == "frames") {
            composed = true;
        } else if (a == "--max-pixels" || a.rfind("--max-pixels=", 0) == 0) {
            std::string value;
            if (a == "--max-pixels") {
                if (i + 1 == args.size()) return BadUsage("--max-pixels needs a number");
                value = args[++i];
            } else {
                value = a.substr(std::strlen("--max-pixels="));
            }
            if (!ParseCount(value, options.maxTotalPixels)) return BadUsage("bad --max-pixels '" + value + "'");
        } else if (a.size() > 1 && a[0] == '-') {
            return BadUsage("unknown option '" + a + "'");
        } else {
            files.push_back(a);
        }
    }
    if (command == "frames" && files.size() != 2) return BadUsage("frames takes a FILE and a DIR");
    if (command != "frames" && files.size() != 1) return BadUsage(command + " takes exactly one FILE");
    const std::string& name = files[0];

    // check releases each frame's pixels once hashed; keep that memory in the
    // heap for the next frame instead of handing it back to the system and
    // faulting it in again (the cost that dominated on animations).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);

    cli::InputBytes input;
    std::string error = input.Open(name);
    if (!error.empty()) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    if (command == "frames") return cli::RunFrames(input, files[1], composed, options, stderr);
    return command == "check" ? cli::RunCheck(input, options, stdout, stderr)
                              : cli::RunInfo(input, name, options, stdout, stderr);
}
