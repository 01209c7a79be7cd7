#include "cli/huge_pages.h"

#include <unistd.h>

#include <cstdlib>

namespace cli {

void RestartWithHugePages(char** argv) {
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (std::getenv("GLIBC_TUNABLES") || std::getenv("SCRIBBET_NO_HUGE_PAGES")) return;
    // Marks the restarted run too, so that it never restarts again.
    if (setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 0) != 0) return;
    execv("/proc/self/exe", argv);
    // Not restarted: go on without the setting.
    unsetenv("GLIBC_TUNABLES");
#else
    (void)argv;
#endif
}

}  // namespace cli
