/*
 * Gives tests their data paths, scratch folders, whole-file byte I/O and a way to run other
 * programs. Scratch folders sit under one root per process, made on first use and deleted by a
 * static destructor. File and root-creation failures throw, while RunProgram and HaveProgram
 * report failure through their return value.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testsupport {
namespace fs = std::filesystem;

fs::path SharedDir() { return fs::path(SCRIBBET_SHARED_DIR); }
fs::path DataDir() { return fs::path(SCRIBBET_TEST_DATA_DIR); }

namespace {
struct TempRoot {
    fs::path path;
    TempRoot() {
        std::string templ = (fs::temp_directory_path() / "scribbet-test-XXXXXX").string();
        if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
        path = templ;
    }
    ~TempRoot() {
        // With an error_code, a failed removal is ignored instead of throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
}  // namespace

fs::path TempDir() {
    static TempRoot root;
    static std::atomic<int> counter{0};
    // The atomic counter gives concurrent callers different folders: root/0, root/1 and so on.
    fs::path dir = root.path / std::to_string(counter++);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

int RunProgram(const std::vector<std::string>& argv, const std::string& stdoutFile) {
    if (argv.empty()) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!stdoutFile.empty()) {
            int fd = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) {
                dup2(fd, 1);
                close(fd);
            }
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips static destructors; exit here would run ~TempRoot in the child and delete
        // the parent's folders.
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    if (!WIFEXITED(status)) return -1;
    int code = WEXITSTATUS(status);
    // 127 is the child's mark for a failed execvp, so a program that itself exits with 127 also
    // yields -1.
    return code == 127 ? -1 : code;
}

bool HaveProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string p = path;
    std::size_t start = 0;
    // With <=, a trailing empty entry still counts: "/bin:" has size 5, and start 5 gives an empty
    // folder, so the bare name is looked up in the current directory.
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        fs::path candidate = fs::path(p.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace testsupport
