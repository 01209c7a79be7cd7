// Files for the targets that go through the file system as the product does.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

// A folder of this process's own (named from prefix and the process id, the
// prefix of the first call kept), removed at exit.
inline const std::filesystem::path& WorkFolder(const std::string& prefix) {
    struct Folder {
        std::filesystem::path path;
        explicit Folder(const std::string& p)
            : path(std::filesystem::temp_directory_path() / (p + std::to_string(::getpid()))) {
            std::filesystem::create_directories(path);
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder(prefix);
    return folder.path;
}

// One memory file for the process, which a command opens by Path() as it
// opens a file on disk.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, 0)), path_("/proc/self/fd/" + std::to_string(fd_)) {}
    const std::string& Path() const { return path_; }
    // The file's whole content becomes data; false when that failed.
    bool Hold(const std::uint8_t* data, std::size_t size) const {
        if (fd_ < 0 || ftruncate(fd_, 0) != 0) return false;
        return size == 0 || pwrite(fd_, data, size, 0) == static_cast<ssize_t>(size);
    }

private:
    int fd_;
    std::string path_;
};

}  // namespace fuzz
