// The palette's button pictures, drawn here rather than loaded.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace app {

QPixmap PencilPicture();  // 21 x 21
QPixmap LinePicture();    // 16 x 16
QPixmap CirclePicture();  // 16 x 16
QPixmap SquarePicture();  // 16 x 16
QPixmap UndoPicture();    // 16 x 16
QPixmap RedoPicture();    // 16 x 16

// A picture's greyed form for the disabled state.
QPixmap GreyedPicture(const QPixmap& picture);
// Normal and greyed disabled images.
QIcon ButtonIcon(const QPixmap& picture);

}  // namespace app
