#include "app/board/safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/exceptions.h"
#include "platform/stream.h"

namespace app {

namespace {

namespace fs = std::filesystem;

// A write-only stream over a file descriptor that reports every failed
// write (a full disk included) instead of leaving it to the close.
class TDescriptorStream : public platform::TStream {
public:
    explicit TDescriptorStream(int fd) : fd_(fd) {}
    const char* ClassName() const override { return "TDescriptorStream"; }

    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        const auto* p = static_cast<const char*>(buffer);
        std::int64_t done = 0;
        while (done < count) {
            ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        return done;
    }
    std::int64_t Seek(std::int64_t offset, platform::TSeekOrigin origin) override {
        int whence = origin == platform::TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == platform::TSeekOrigin::soCurrent ? SEEK_CUR
                                                                  : SEEK_END;
        off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
        if (pos < 0) throw platform::EStreamError(platform::msg::InvalidStreamOperation);
        return pos;
    }

private:
    int fd_;
};

// The file a save replaces: a link's target, so the link survives.
fs::path ResolveTarget(const fs::path& name) {
    std::error_code ec;
    if (fs::is_symlink(name, ec)) {
        fs::path resolved = fs::weakly_canonical(name, ec);
        if (!ec) return resolved;
    }
    return name;
}

mode_t NewFileMode(const fs::path& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    // What creating the file directly would have given.
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void SaveGraphicToFile(platform::TGraphic& graphic, const std::string& fileName) {
    const fs::path target = ResolveTarget(fs::path(fileName));
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ".scribbet-save-XXXXXX").string();
    std::vector<char> tempName(pattern.begin(), pattern.end());
    tempName.push_back('\0');
    int fd = ::mkostemp(tempName.data(), O_CLOEXEC);
    if (fd < 0) throw platform::EFCreateError(platform::Format(platform::msg::FCreateError, fileName));

    try {
        // Best effort: without it the file is still whole, only private.
        if (::fchmod(fd, NewFileMode(target)) != 0) errno = 0;
        TDescriptorStream stream(fd);
        graphic.SaveToStream(stream);
        // On disk before it takes the name, so a crash leaves the old file
        // or the whole new one.
        if (::fsync(fd) != 0) throw platform::EWriteError(platform::msg::WriteError);
        int closed = ::close(fd);
        fd = -1;
        if (closed != 0) throw platform::EWriteError(platform::msg::WriteError);
        if (::rename(tempName.data(), target.c_str()) != 0)
            throw platform::EFCreateError(platform::Format(platform::msg::FCreateError, fileName));
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(tempName.data());
        throw;
    }
}

}  // namespace app
