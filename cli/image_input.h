// The pictures of encode's input files, told apart by their first bytes:
// PNG, BMP and JPEG files hold one picture each, read into a 24-bit bitmap
// as a board holds a drawing; a GIF file holds one picture per frame with
// an image, each frame rendered alone at its own size into an 8-bit bitmap.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "platform/bitmap.h"

namespace gif {
class TGIFImage;
}

namespace cli {

enum class PictureKind { Unknown, Png, Bmp, Jpeg, Gif };

PictureKind SniffPicture(const std::uint8_t* data, std::size_t size);

class PictureSource {
public:
    PictureSource();
    ~PictureSource();
    PictureSource(const PictureSource&) = delete;
    PictureSource& operator=(const PictureSource&) = delete;

    // Reads the file and, for a GIF, its frames (warnings go to err).
    // Answers an error message about the file (which it does not name),
    // empty on success.
    std::string Open(const std::string& name, const ReadOptions& options, std::FILE* err);
    const std::string& Name() const { return name_; }
    PictureKind Kind() const { return kind_; }
    int PictureCount() const;
    // Picture k (0-based) as a bitmap; raises the reader's error on a
    // damaged file. A GIF frame's bitmap is its cached rendering, released
    // by Release(k).
    std::shared_ptr<const platform::TBitmap> Picture(int k);
    void Release(int k);
    // Drops the file's bytes and frames once its pictures were taken.
    void Close();

private:
    std::string name_;
    PictureKind kind_ = PictureKind::Unknown;
    std::unique_ptr<InputBytes> bytes_ = std::make_unique<InputBytes>();
    std::unique_ptr<gif::TGIFImage> gif_;
    std::vector<int> frameIndex_;  // the frames with an image
};

}  // namespace cli
