// The whole public API of the Scribbet GIF library in one include. Compile
// with -I<prefix>/include/scribbet as well (the find_package and pkg-config
// files add it): the headers include each other by their layer paths.
#pragma once

#include "version.h"

// Platform: bitmaps, canvas, palettes, picture kinds, streams, threads.
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/clipboard.h"
#include "platform/exceptions.h"
#include "platform/graphic.h"
#include "platform/icon.h"
#include "platform/jpeg.h"
#include "platform/list.h"
#include "platform/metafile.h"
#include "platform/palette.h"
#include "platform/picture.h"
#include "platform/picture_limits.h"
#include "platform/png.h"
#include "platform/replace_file.h"
#include "platform/stream.h"
#include "platform/thread.h"
#include "platform/types.h"

// Colour reduction: pixel access, lookups, ditherers, quantizer, palettes.
#include "gif/colour/color_lookup.h"
#include "gif/colour/dib.h"
#include "gif/colour/dither.h"
#include "gif/colour/gif_error.h"
#include "gif/colour/octree.h"
#include "gif/colour/palettes.h"
#include "gif/colour/reduce.h"

// The stream format: header, colour tables, frames, extensions, warnings.
#include "gif/format/gif_color_map.h"
#include "gif/format/gif_extension.h"
#include "gif/format/gif_file.h"
#include "gif/format/gif_frame.h"
#include "gif/format/gif_item.h"
#include "gif/format/gif_warning.h"

// Rendering: composing, drawing, importing and merging frames.
#include "gif/render/frame_compose.h"
#include "gif/render/frame_draw.h"
#include "gif/render/frame_import.h"
#include "gif/render/frame_merge.h"
#include "gif/render/frame_render.h"
#include "gif/render/paint_options.h"

// The image, its painter, writing preparation and the export of drawings.
#include "gif/image/animation_export.h"
#include "gif/image/gif_image.h"
#include "gif/image/gif_optimize.h"
#include "gif/image/gif_painter.h"

// Optimisation: the smallest file showing the same pictures.
#include "gif/optimizer/gif_optimizer.h"
