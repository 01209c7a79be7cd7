/*
 * Sends finished output to standard output, or into a temporary file that then takes the target's
 * place. Open must come first: it picks the route that Commit follows. For a file it also copies
 * the temporary name into globals for the signal handler, which have room for one output at a
 * time.
 */
#include "cli/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>

#include "cli/cli_messages.h"
#include "platform/exceptions.h"

namespace cli {

namespace {

// The temporary file of the one output in progress, for the signal handler
// (which may only use async-signal-safe calls: unlink, signal, raise).
char g_tempPath[4096];
volatile std::sig_atomic_t g_haveTemp = 0;

extern "C" void RemoveTempAndDie(int sig) {
    if (g_haveTemp) unlink(g_tempPath);
    // The default action is put back before the signal is raised again, so the process still ends
    // as killed by that signal.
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

std::string WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    // One write may take only part of the bytes: 10 taken of 25 leaves 15 for the next round. An
    // interrupted call is repeated, and a result of 0 counts as EIO, so the loop cannot spin.
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::strerror(n < 0 ? errno : EIO);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

const char* Reason(int error) { return std::strerror(error != 0 ? error : EIO); }

}  // namespace

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
    g_haveTemp = 0;
    file_.Discard();
}

std::string OutputFile::Open(const std::string& target) {
    if (target == "-") {
        // A GIF on a terminal is only noise.
        if (isatty(STDOUT_FILENO)) return climsg::TerminalOutput;
        toStdout_ = true;
        return {};
    }
    InstallSignalHandlers();
    try {
        file_.Open(target);
    } catch (const platform::EFCreateError&) {
        return platform::Format(climsg::CannotCreate, Reason(file_.Error()));
    } catch (const std::exception& e) {
        return e.what();
    }
    const std::string& temp = file_.TempPath();
    if (temp.size() < sizeof g_tempPath) {
        std::memcpy(g_tempPath, temp.c_str(), temp.size() + 1);
        // Set only after the whole name is in place, since the handler trusts the flag.
        g_haveTemp = 1;
    }
    return {};
}

std::string OutputFile::Commit(const std::uint8_t* data, std::size_t size) {
    if (toStdout_) {
        const std::string error = WriteAll(STDOUT_FILENO, data, size);
        return error.empty() ? error : platform::Format(climsg::CannotWrite, error);
    }
    try {
        file_.Stream().WriteBuffer(data, static_cast<std::int64_t>(size));
        file_.Commit();
    } catch (const std::exception&) {
        // Taken before Discard, so that cleaning up cannot change the reason reported.
        const int error = file_.Error();
        Discard();
        return platform::Format(climsg::CannotWrite, Reason(error));
    }
    g_haveTemp = 0;
    return {};
}

}  // namespace cli
