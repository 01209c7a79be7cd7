// The bit fields of the format's packed bytes, named once.
#pragma once

#include <cstdint>

namespace gif::packed {

// Logical screen descriptor byte 4; the table fields also in image
// descriptor byte 9.
inline constexpr std::uint8_t ColorTableFlag = 0x80;  // a colour table follows
inline constexpr std::uint8_t TableSizeMask = 0x07;   // the table holds 2 << value entries
inline constexpr std::uint8_t ScreenResolutionMask = 0x70;
inline constexpr int ScreenResolutionShift = 4;
inline constexpr std::uint8_t ScreenSortFlag = 0x08;

// Image descriptor byte 9.
inline constexpr std::uint8_t InterlaceFlag = 0x40;
inline constexpr std::uint8_t ImageSortFlag = 0x20;
inline constexpr std::uint8_t ImageReservedMask = 0x18;
// What a frame keeps of a packed byte read from a file when it has no table.
inline constexpr std::uint8_t ImageKeptMask = InterlaceFlag | ImageReservedMask;

// Graphic control extension byte 1.
inline constexpr std::uint8_t TransparencyFlag = 0x01;
inline constexpr std::uint8_t UserInputFlag = 0x02;
inline constexpr std::uint8_t DisposalMask = 0x1C;
inline constexpr int DisposalShift = 2;

// Looping application extension: the low three bits of a sub-block's first
// byte name it (1 loop count, 2 buffer size).
inline constexpr std::uint8_t LoopSubBlockIdMask = 0x07;
inline constexpr std::uint8_t LoopCountSubBlock = 1;
inline constexpr std::uint8_t BufferSizeSubBlock = 2;

}  // namespace gif::packed
