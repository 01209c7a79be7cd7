#include "app/preview_window.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <exception>

#include "app/bitmap_image.h"
#include "app/board/form_texts.h"
#include "app/startup.h"
#include "gif/image/gif_image.h"
#include "platform/canvas.h"

namespace app {

namespace {
// Larger pictures are shown scaled down to fit.
constexpr int kMaxSide = 640;

QSize WindowSize(int width, int height) {
    QSize size(std::max(width, 1), std::max(height, 1));
    if (size.width() > kMaxSide || size.height() > kMaxSide) size.scale(kMaxSide, kMaxSide, Qt::KeepAspectRatio);
    return size.expandedTo(QSize(1, 1));
}
}  // namespace

PreviewWindow::PreviewWindow(std::unique_ptr<gif::TGIFImage> image, QWidget* parent)
    : QWidget(parent, Qt::Window), image_(std::move(image)) {
    EnsurePainterWakeup();
    setObjectName(QStringLiteral("PreviewWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowTitle(QString::fromUtf8(texts::PreviewTitle));
    shown_ = std::make_unique<platform::TBitmap>(std::max(image_->Width(), 1), std::max(image_->Height(), 1),
                                                 platform::TPixelFormat::pf32bit);
    // Each frame the painter puts into the still bitmap is copied at the
    // next paint. The painter runs this in the main thread.
    image_->OnFramePainted = [this](platform::TObject*) {
        ++painted_;
        update();
    };
    setFixedSize(WindowSize(image_->Width(), image_->Height()));
}

PreviewWindow::~PreviewWindow() {
    // Stops the painter and waits for its thread before the window goes.
    image_.reset();
}

void PreviewWindow::paintEvent(QPaintEvent*) {
    const platform::TRect all{0, 0, shown_->Width(), shown_->Height()};
    // The first call starts the painter and waits for the first frame; later
    // ones copy the still bitmap the painter keeps up to date.
    try {
        image_->Draw(shown_->Canvas(), all);
    } catch (const std::exception&) {
        // A frame that cannot be shown leaves the last picture.
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, size() != QSize(shown_->Width(), shown_->Height()));
    painter.drawImage(rect(), BitmapToImage(*shown_, QRect(0, 0, shown_->Width(), shown_->Height())));
}

}  // namespace app
