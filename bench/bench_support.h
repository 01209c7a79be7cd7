// Inputs shared by the benchmarks: PNG workloads as 24-bit bitmaps.
#pragma once

#include <memory>
#include <string>

#include "platform/bitmap.h"

namespace benchsupport {

// Path of a file under the shared workloads folder (../shared/workloads).
std::string WorkloadPath(const std::string& name);

// Reads a PNG into a 24-bit bitmap; nullptr when the file is missing or unreadable.
std::unique_ptr<platform::TBitmap> LoadPng24(const std::string& path);

// A 24-bit bitmap of width x height covered with copies of `tile` from the
// top-left corner.
std::unique_ptr<platform::TBitmap> Tile24(const platform::TBitmap& tile, int width, int height);

// The named workload tiled up to width x height, or, when it is absent, a
// deterministic smooth picture with noise of that size; made at each call.
std::unique_ptr<platform::TBitmap> TiledWorkload(const std::string& name, int width, int height);

}  // namespace benchsupport
