#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/exceptions.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// A write-only stream over a file descriptor that reports every failed
// write instead of leaving it to the close.
class TDescriptorStream : public TStream {
public:
    TDescriptorStream(int fd, int& error) : fd_(fd), error_(error) {}
    const char* ClassName() const override { return "TDescriptorStream"; }

    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        const auto* p = static_cast<const char*>(buffer);
        std::int64_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                break;
            }
            done += n;
        }
        return done;
    }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
        const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                           : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                              : SEEK_END;
        const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
        if (pos < 0) throw EStreamError(msg::InvalidStreamOperation);
        return pos;
    }

private:
    int fd_;
    int& error_;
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

mode_t NewFileMode(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    // What creating the file directly would have given.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

TReplacingFile::~TReplacingFile() { Discard(); }

void TReplacingFile::Fail(bool create) {
    const int error = error_ != 0 ? error_ : EIO;
    Discard();
    error_ = error;
    if (create) throw EFCreateError(Format(msg::FCreateError, fileName_));
    throw EWriteError(msg::WriteError);
}

void TReplacingFile::Open(const std::string& fileName) {
    Discard();
    fileName_ = fileName;
    error_ = 0;
    const fs::path target = ResolveTarget(fs::path(fileName));
    target_ = target.string();
    struct stat st {};
    if (target.filename().empty() || (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        error_ = EISDIR;
        Fail(true);
    }
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    // Hidden, beside the target (so the rename stays on one file system),
    // its name short enough for any file system.
    // Appended piece by piece: GCC 12 at -O3 misreads "." + string&& as an
    // overlapping copy (-Wrestrict).
    std::string hidden = ".";
    hidden += target.filename().string().substr(0, 200);
    hidden += ".XXXXXX";
    const std::string pattern = (folder / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_CREAT | O_EXCL
    if (fd < 0) {
        error_ = errno;
        Fail(true);
    }
    fd_ = fd;
    tempPath_ = name.data();
    stream_ = std::make_unique<TDescriptorStream>(fd_, error_);
}

TStream& TReplacingFile::Stream() {
    if (!stream_) throw EStreamError(msg::InvalidStreamOperation);
    return *stream_;
}

void TReplacingFile::Commit() {
    if (fd_ < 0) throw EStreamError(msg::InvalidStreamOperation);
    // On disk before it takes the name, so a crash leaves the old file or
    // the whole new one; the usual permission bits, not the temporary
    // file's private ones.
    // The bits are best effort (some file systems keep none): the file is
    // whole without them.
    (void)::fchmod(fd_, NewFileMode(target_));
    if (::fsync(fd_) != 0) {
        error_ = errno;
        Fail(false);
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) {
        error_ = errno;
        Fail(false);
    }
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        Fail(true);
    }
    tempPath_.clear();
    stream_.reset();
}

void TReplacingFile::Discard() {
    stream_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
}

void SaveGraphicReplacing(TGraphic& graphic, const std::string& fileName) {
    TReplacingFile file;
    file.Open(fileName);
    graphic.SaveToStream(file.Stream());
    file.Commit();
}

}  // namespace platform
