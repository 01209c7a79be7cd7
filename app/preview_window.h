// The animation preview: the export image played in a small window of its
// own through the image's Draw, whose threaded painter plays the frames
// with the file's delays into the image's still bitmap. Plays until closed.
#pragma once

#include <QWidget>
#include <memory>

#include "platform/bitmap.h"

namespace gif {
class TGIFImage;
}

namespace app {

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    // Takes the image; a window of the main window, freed when closed.
    PreviewWindow(std::unique_ptr<gif::TGIFImage> image, QWidget* parent);
    ~PreviewWindow() override;

    gif::TGIFImage& Image() { return *image_; }
    // Frames the painter has shown so far.
    int PaintedFrames() const { return painted_; }
    // What the window shows now, at the image's size.
    const platform::TBitmap& Shown() const { return *shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<gif::TGIFImage> image_;
    std::unique_ptr<platform::TBitmap> shown_;
    int painted_ = 0;
};

}  // namespace app
