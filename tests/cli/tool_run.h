// Runs the real scribbet-gif as a user does: arguments, standard input from a
// file, standard output and error captured, exit code.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_messages.h"
#include "support/test_support.h"

namespace clitest {

struct ToolRun {
    int code = -1;
    std::string out, err;
};

inline std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A run that outlasts limit (when given) is killed and answers code -1.
inline ToolRun Tool(const std::vector<std::string>& args, const std::string& stdinFile = "/dev/null",
                    std::chrono::seconds limit = std::chrono::seconds::zero()) {
    const auto dir = testsupport::TempDir();
    const std::string outPath = (dir / "out").string(), errPath = (dir / "err").string();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(stdinFile.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(SCRIBBET_GIF_TOOL)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ToolRun r;
    int status = 0;
    if (limit == std::chrono::seconds::zero()) {
        waitpid(pid, &status, 0);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
}

// The start of the error line about file for a message whose text follows
// the template up to its first value ("%s"): the rest is the system's.
inline std::string ErrorStart(const std::string& file, const std::string& message) {
    std::string line = cli::ErrorLine(file, message.substr(0, message.find('%')));
    line.pop_back();  // the newline
    return line;
}

inline bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// The bytes as a file in a new temporary folder; answers its path.
inline std::string WriteTemp(const std::vector<std::uint8_t>& bytes) {
    const auto path = testsupport::TempDir() / "in.gif";
    testsupport::WriteFile(path, bytes);
    return path.string();
}

}  // namespace clitest
