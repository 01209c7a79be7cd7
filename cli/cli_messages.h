// Every line scribbet-gif writes to standard error, one form for every
// command:
//   scribbet-gif: FILE: message            an error about a file
//   scribbet-gif: message                  an error about no file (usage)
//   scribbet-gif: FILE: warning: message   a warning about a file
// The messages are the library's own texts (gif/format/gif_messages.h and
// the other layers' tables) or the texts below; "%s" stands for a value.
// Tests build the lines they expect through these names, not by hand.
#pragma once

#include <cstdio>
#include <string>

#include "platform/exceptions.h"

namespace cli {

namespace climsg {

inline constexpr const char* Program = "scribbet-gif";

// Usage (exit 2)
inline constexpr const char* MissingCommand = "missing command";
inline constexpr const char* UnknownCommand = "unknown command '%s'";
inline constexpr const char* UnknownOption = "unknown option '%s'";
inline constexpr const char* UnknownOptionFor = "unknown option '%s' for %s";
inline constexpr const char* NeedsNumber = "%s needs a number";
inline constexpr const char* BadValue = "bad %s '%s'";
inline constexpr const char* DelayRange = " (0 to 65535)";
inline constexpr const char* BitsRange = " (1 to 8)";
inline constexpr const char* LossyRange = " (1 to 255)";
inline constexpr const char* LossyNeedsOptimize = "--lossy needs --optimize";
inline constexpr const char* ThreadsRange = " (0 to 64)";
inline constexpr const char* ThreadsNeedOptimize = "--threads needs --optimize";
inline constexpr const char* EffortRange = " (1 to 3)";
inline constexpr const char* EffortNeedsOptimize = "--effort needs --optimize";
// optimize and encode --optimize, on standard error.
inline constexpr const char* AlreadyOptimal = "already optimal: %s bytes";
// "IN bytes -> OUT bytes (P %)", "N frames -> M".
inline constexpr const char* SizeReport = "%s -> %s";
inline constexpr const char* FramesReport = "%s frames -> %s";
inline constexpr const char* PsnrReport = "PSNR %s dB against the exact pictures";
inline constexpr const char* Recompressed = "the input's frames recompressed as they stand";
inline constexpr const char* MergeChangesPictures = "merging the frames would change what they show: not taken";
inline constexpr const char* DelayNeedsAnimate = "--delay needs --animate (a still GIF has no delay)";
inline constexpr const char* BitsNeedQuantize = "--bits needs --reduce quantize";
inline constexpr const char* FramesArguments = "frames takes a FILE and a DIR";
inline constexpr const char* EncodeArguments = "encode takes OUT.gif and at least one IN";
inline constexpr const char* OptimizeArguments = "optimize takes IN.gif and OUT.gif";
inline constexpr const char* OneFile = "%s takes exactly one FILE";
inline constexpr const char* PicturesWithoutAnimate =
    "%s pictures given; one picture makes a still GIF, --animate makes an animation of several (see scribbet-gif "
    "--help)";

// Files (exit 1); %s is the system's reason where there is one.
inline constexpr const char* CannotOpen = "Cannot open file: %s";
inline constexpr const char* CannotRead = "Cannot read file: %s";
inline constexpr const char* CannotCreate = "Cannot create file: %s";
inline constexpr const char* CannotWrite = "Cannot write file: %s";
inline constexpr const char* NotAFolder = "not a folder";
inline constexpr const char* CannotMakeFolder = "Cannot make folder: %s";
inline constexpr const char* TerminalOutput = "will not write a GIF to a terminal; redirect standard output";
inline constexpr const char* NotAPicture = "not a PNG, BMP, JPEG or GIF file";
inline constexpr const char* NoPicture = "no picture to encode: the input holds no frame with an image";
inline constexpr const char* NoFrame = "holds no frame; a GIF needs one";
inline constexpr const char* FrameNotRendered = "frame %s could not be rendered";
inline constexpr const char* EmptyPicture = "the picture is empty";
inline constexpr const char* PngOutOfMemory = "out of memory for the PNG writer";
inline constexpr const char* UnifyHint =
    " (the input has pixels beyond its colour table; --unify maps them to its first colour)";
inline constexpr const char* EmptyScreen = "the logical screen is empty; no frames composed";
inline constexpr const char* ScreenTooLarge = "the logical screen of %s exceeds the limit of %s pixels";

// Names standing for "-".
inline constexpr const char* StandardInput = "standard input";
inline constexpr const char* StandardOutput = "standard output";

}  // namespace climsg

// The name a message gives a file: as given, "-" as the stream it stands for.
inline std::string InputName(const std::string& name) { return name == "-" ? climsg::StandardInput : name; }
inline std::string OutputName(const std::string& name) { return name == "-" ? climsg::StandardOutput : name; }

// The whole line, newline included; an empty file leaves the file out.
inline std::string ErrorLine(const std::string& file, const std::string& message) {
    return std::string(climsg::Program) + ": " + (file.empty() ? "" : file + ": ") + message + "\n";
}
inline std::string WarningLine(const std::string& file, const std::string& message) {
    return ErrorLine(file, "warning: " + message);
}

// Writes the error line; answers the exit code.
inline int Fail(std::FILE* err, const std::string& file, const std::string& message, int code = 1) {
    std::fputs(ErrorLine(file, message).c_str(), err);
    return code;
}
inline void Warn(std::FILE* err, const std::string& file, const std::string& message) {
    std::fputs(WarningLine(file, message).c_str(), err);
}
// What a command reports besides errors and warnings (sizes, "already
// optimal"): the error line's form.
inline void Note(std::FILE* err, const std::string& file, const std::string& message) {
    std::fputs(ErrorLine(file, message).c_str(), err);
}

}  // namespace cli
