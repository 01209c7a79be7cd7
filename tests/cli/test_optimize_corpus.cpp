// scribbet-gif optimize over every file of the shared corpus (many of them
// damaged on purpose, fuzzer finds among them): each run either fails with
// one clear message and leaves no file, or writes a file that our reader
// reads again; never a crash or a hang. Skipped when the corpus is absent.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "encode_support.h"
#include "tool_run.h"

namespace {

using namespace encodetest;

struct TimedRun {
    int code = -1;  // exit code, 128 + signal, or -1 when it was killed for taking too long
    std::string err;
};

// Runs the tool; a run that takes longer than the limit is killed.
TimedRun RunTool(const std::vector<std::string>& args, std::chrono::seconds limit) {
    const fs::path errPath = testsupport::TempDir() / "err";
    pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(SCRIBBET_GIF_TOOL)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    TimedRun run;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.err = clitest::Slurp(errPath);
    return run;
}

TEST(ScribbetGifOptimizeCorpus, EveryFileFailsCleanlyOrDecodesAgain) {
    const fs::path root = testsupport::SharedDir() / "corpus";
    if (!fs::exists(root)) GTEST_SKIP() << "no corpus at " << root;
    // Every file; under the sanitizers, where each run starts slowly, the
    // GIF files (the others fail at the signature).
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && (!Sanitized || e.path().extension() == ".gif")) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 100u);

    const fs::path out = testsupport::TempDir() / "out.gif";
    int written = 0, refused = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        // The limit keeps each run small; files over it are refused.
        const TimedRun r = RunTool({"optimize", "--quiet", "--max-pixels", "16777216", file.string(), out.string()},
                                   std::chrono::seconds(120));
        if (r.code == 0) {
            ++written;
            ASSERT_TRUE(fs::exists(out));
            const Bytes bytes = testsupport::ReadFile(out);
            try {
                ReadGif(bytes);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "the written file does not read again: " << e.what();
            }
            fs::remove(out);
        } else {
            ++refused;
            EXPECT_EQ(r.code, 1) << "-1 is a hang, above 128 a signal; " << r.err;
            EXPECT_EQ(r.err.rfind("scribbet-gif: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find('\n'), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(out));
        }
    }
    std::printf("%zu corpus files: %d optimized and read again, %d refused with a message\n", files.size(), written,
                refused);
    EXPECT_GT(written, 0);
}

}  // namespace
