#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace cli {

namespace {

// The temporary file of the one output in progress, for the signal handler
// (which may only use async-signal-safe calls: unlink, signal, raise).
char g_tempPath[4096];
volatile std::sig_atomic_t g_haveTemp = 0;

extern "C" void RemoveTempAndDie(int sig) {
    if (g_haveTemp) unlink(g_tempPath);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void InstallSignalHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        action.sa_handler = RemoveTempAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

// The permission bits a new file would get from the process's umask.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

std::string WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::strerror(n < 0 ? errno : EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) {
        g_haveTemp = 0;
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

std::string OutputFile::Open(const std::string& target) {
    target_ = target;
    if (target == "-") {
        // A GIF on a terminal is only noise.
        if (isatty(STDOUT_FILENO)) return "will not write a GIF to a terminal; redirect standard output";
        toStdout_ = true;
        return {};
    }
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) return "Cannot create file " + target + ": no file name";
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return "Cannot create file " + target + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "Cannot create file " + target + ": " + std::strerror(ENOTDIR);
    if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return "Cannot create file " + target + ": " + std::strerror(EISDIR);

    // Hidden, beside the target (so the rename stays on one file system),
    // its name short enough for any file system.
    std::string path = dir + "/." + base.substr(0, 200) + ".XXXXXX";
    if (path.size() >= sizeof g_tempPath) return "Cannot create file " + target + ": " + std::strerror(ENAMETOOLONG);
    InstallSignalHandlers();
    std::memcpy(g_tempPath, path.c_str(), path.size() + 1);
    const int fd = mkstemp(g_tempPath);  // O_CREAT | O_EXCL
    if (fd < 0) return "Cannot create file " + target + ": " + std::strerror(errno);
    g_haveTemp = 1;
    fd_ = fd;
    tempPath_ = g_tempPath;
    return {};
}

std::string OutputFile::Commit(const std::uint8_t* data, std::size_t size) {
    if (toStdout_) {
        const std::string error = WriteAll(STDOUT_FILENO, data, size);
        return error.empty() ? error : "Cannot write standard output: " + error;
    }
    if (fd_ < 0) return "Cannot write " + target_ + ": not open";
    std::string error = WriteAll(fd_, data, size);
    if (error.empty()) {
        // An existing target keeps its permission bits; a new one gets the
        // usual ones, not the temporary file's private 0600.
        struct stat st {};
        const mode_t mode = stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
        if (fchmod(fd_, mode) != 0 || fsync(fd_) != 0) error = std::strerror(errno);
    }
    if (close(fd_) != 0 && error.empty()) error = std::strerror(errno);
    fd_ = -1;
    if (error.empty() && rename(tempPath_.c_str(), target_.c_str()) != 0) error = std::strerror(errno);
    if (!error.empty()) {
        Discard();
        return "Cannot write " + target_ + ": " + error;
    }
    g_haveTemp = 0;
    tempPath_.clear();
    return {};
}

}  // namespace cli
