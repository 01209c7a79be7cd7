// Files written whole or not at all: the data goes into a new temporary
// file in the target's folder, which replaces the target only once it is
// complete and on disk. A failure leaves no half-written file and an
// existing target as it was.
#pragma once

#include <memory>
#include <string>

#include "platform/graphic.h"
#include "platform/stream.h"

namespace platform {

class TReplacingFile {
public:
    TReplacingFile() = default;
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;
    // Removes the temporary file unless Commit succeeded.
    ~TReplacingFile();

    // Makes the temporary file beside fileName; for a symbolic link beside
    // the file it names, which is then replaced while the link stays.
    // Raises EFCreateError "Cannot create file %s" (Error() holds the
    // system's reason) when the folder takes no new file or fileName is a
    // folder.
    void Open(const std::string& fileName);
    // Writes the temporary file; a failed write (a full disk) raises
    // EWriteError.
    TStream& Stream();
    // Gives the file an existing target's permission bits (else those a new
    // file gets), puts it on disk and renames it over the target. Raises
    // EWriteError, or EFCreateError when the rename fails; the temporary
    // file is gone then.
    void Commit();
    // Drops the temporary file (nothing once committed).
    void Discard();

    const std::string& TempPath() const { return tempPath_; }
    // The errno of the last failure; 0 when none.
    int Error() const { return error_; }

private:
    [[noreturn]] void Fail(bool create);

    std::string fileName_;
    std::string target_;
    std::string tempPath_;
    int fd_ = -1;
    int error_ = 0;
    std::unique_ptr<TStream> stream_;
};

// Saves the graphic in its own format under fileName through a
// TReplacingFile.
void SaveGraphicReplacing(TGraphic& graphic, const std::string& fileName);

}  // namespace platform
