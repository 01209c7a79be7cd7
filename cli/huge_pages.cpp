/*
 * Restarts the program once with a glibc malloc setting in its environment, and judges from the
 * command, the file's size and a GIF's header whether that pays. The variable itself marks the
 * restarted run, so no other state is kept.
 */
#include "cli/huge_pages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace cli {

void RestartWithHugePages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (std::getenv("GLIBC_TUNABLES") || std::getenv("SCRIBBET_NO_HUGE_PAGES")) return;
    // Marks the restarted run too, so that it never restarts again.
    if (setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 0) != 0) return;
    // execv returns only on failure; /proc/self/exe is this same binary, whatever argv[0] says.
    execv("/proc/self/exe", argv);
    // Not restarted: go on without the setting.
    unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}

bool WorthHugePages(const std::string& command, const std::string& input) {
    if (command == "encode" || input == "-") return true;
    struct stat st {};
    if (stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    if (st.st_size >= (std::int64_t{1} << 20)) return true;
    std::FILE* file = std::fopen(input.c_str(), "rb");
    if (!file) return true;
    unsigned char header[10] = {};
    const bool read = std::fread(header, 1, sizeof header, file) == sizeof header;
    std::fclose(file);
    if (!read || header[0] != 'G' || header[1] != 'I' || header[2] != 'F') return false;
    const std::int64_t w = header[6] | header[7] << 8, h = header[8] | header[9] << 8;
    // 256 x 256 is exactly 65536 and counts as large; 255 x 257, one pixel less, does not.
    return w * h >= (std::int64_t{1} << 16);
}

}  // namespace cli
