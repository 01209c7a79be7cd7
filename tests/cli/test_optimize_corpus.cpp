// scribbet-gif optimize over every file of the shared corpus (many of them
// damaged on purpose, fuzzer finds among them): each run either fails with
// one clear message and leaves no file, or writes a file that our reader
// reads again; never a crash or a hang. Skipped when the corpus is absent.
#include <gtest/gtest.h>

#include <chrono>

#include "encode_support.h"
#include "tool_run.h"

namespace {

using namespace encodetest;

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
        // The limit keeps each run small; files over it are refused. The
        // sanitizer builds run the optimiser some thirty times slower: their
        // limit is lower, so the larger animations are refused there.
        const clitest::ToolRun r = clitest::Tool(
            {"optimize", "--quiet", "--max-pixels", Sanitized ? "1048576" : "16777216", file.string(), out.string()},
            "/dev/null", std::chrono::seconds(120));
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
            EXPECT_EQ(r.err.rfind(clitest::ErrorStart(file.string(), ""), 0), 0u) << r.err;
            EXPECT_NE(r.err.find('\n'), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(out));
        }
    }
    std::printf("%zu corpus files: %d optimized and read again, %d refused with a message\n", files.size(), written,
                refused);
    EXPECT_GT(written, 0);
}

}  // namespace
