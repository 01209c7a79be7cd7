// Temporary: conversion, BMP I/O, masks and clipboard land with the bitmap work.
#include "platform/bitmap.h"
#include "platform/exceptions.h"

namespace platform {
// Refuses to change format, load, save or exchange clipboard data by throwing EInvalidGraphic
// before touching the bitmap or the arguments. CreateMask alone returns a result: a new pf1bit
// bitmap of the same size, built without reading this picture's pixels or transparent colour.
void TBitmap::SetPixelFormat(TPixelFormat) { throw EInvalidGraphic(msg::InvalidPixelFormat); }
void TBitmap::LoadFromStream(TStream&) { throw EInvalidGraphic(msg::InvalidBitmap); }
void TBitmap::SaveToStream(TStream&) { throw EInvalidGraphic(msg::InvalidBitmap); }
std::unique_ptr<TBitmap> TBitmap::CreateMask() const { return std::make_unique<TBitmap>(width_, height_, TPixelFormat::pf1bit); }
void TBitmap::LoadFromClipboardFormat(TClipboardFormat, const TClipboardBlock*, HPALETTE) { throw EInvalidGraphic(msg::UnknownClipboardFormat); }
void TBitmap::SaveToClipboardFormat(TClipboardFormat&, TClipboardBlock&, UniquePalette&) { throw EInvalidGraphic(msg::UnknownClipboardFormat); }
}  // namespace platform
