// Files replaced whole or not at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/replace_file.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The full sequence for a replacement: Open, write through Stream, then Commit. Without the last
// step the target keeps its old contents. Errors pass to the caller.
void Replace(const fs::path& name, const Bytes& bytes) {
    platform::TReplacingFile file;
    file.Open(name.string());
    file.Stream().WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    file.Commit();
}

// Bare names in no particular order, so the tests compare only how many there are.
std::vector<fs::path> Entries(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    return out;
}

TEST(ReplacingFile, ReplacesKeepingModeAndLinks) {
    const fs::path dir = testsupport::TempDir();
    const fs::path real = dir / "real.gif", link = dir / "link.gif";
    testsupport::WriteFile(real, {1, 2, 3});
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, link);
    // Opened through the link, yet the new bytes must reach real.gif and the link must not turn
    // into a regular file.
    Replace(link, {4, 5});
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
    EXPECT_EQ(testsupport::ReadFile(real), (Bytes{4, 5}));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(dir).size(), 2u) << "no temporary file left";
}

TEST(ReplacingFile, AnUncommittedOrFailedFileLeavesTheTargetAlone) {
    const fs::path dir = testsupport::TempDir();
    const fs::path target = dir / "keep.gif";
    testsupport::WriteFile(target, {9, 9});
    {
        platform::TReplacingFile file;
        file.Open(target.string());
        file.Stream().WriteByte(1);
        EXPECT_TRUE(fs::exists(file.TempPath()));
    }  // dropped without Commit
    EXPECT_EQ(testsupport::ReadFile(target), (Bytes{9, 9}));
    // Leaving the block must also have removed the temporary file.
    EXPECT_EQ(Entries(dir).size(), 1u);

    struct Case {
        fs::path name;
        int error;
    };
    fs::create_directory(dir / "folder");
    // In turn: the parent folder does not exist, the name is itself a folder, and a regular file
    // stands where a folder is needed.
    const Case refused[] = {{dir / "missing" / "a.gif", ENOENT}, {dir / "folder", EISDIR}, {target / "a.gif", ENOTDIR}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name.string());
        platform::TReplacingFile file;
        try {
            file.Open(c.name.string());
            ADD_FAILURE() << "no error";
        } catch (const platform::EFCreateError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + c.name.string());
            // The system error code stays readable on the object after Open has thrown.
            EXPECT_EQ(file.Error(), c.error);
        }
    }
    // keep.gif and folder; none of the refused opens left a file behind.
    EXPECT_EQ(Entries(dir).size(), 2u);
}

}  // namespace
