// scribbet-gif as a user runs it: output, exit codes, standard input.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli/cli_messages.h"
#include "gif/format/gif_messages.h"
#include "platform/exceptions.h"
#include "support/test_support.h"
#include "tool_run.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using clitest::ErrorStart;
using clitest::StartsWith;
using clitest::Tool;
using clitest::ToolRun;
using clitest::WriteTemp;

// Two frames: a 1 x 1 pixel 0 at (0,0) and a 2 x 1 pixels 1,0 at (1,2) with
// a comment and a looping extension; no trailer.
Bytes TwoFrames() {
    // The packed byte 0x80 announces a global table of 2 entries, black and white, and the 2, 0
    // after the loop sub-block's id 1 is the little-endian loop count 2. Each frame has minimum
    // code size 2, so clear is 4, end is 5 and codes start 3 bits wide, lowest bit first: 0x44
    // 0x01 reads as 4 0 5, and 0x0C 0x0A as 4 1 0 5. Tests below rely on these exact values and on
    // the data stopping after the last frame's terminator.
    return {'G',  'I',  'F',  '8', '9', 'a', 3,   0,   3,   0,   0x80, 0,   0,    0,    0,    0,    255,  255, 255,
            0x21, 0xFF, 11,   'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E',  '2', '.',  '0',  3,    1,    2,    0,   0,
            0x2C, 0,    0,    0,   0,   1,   0,   1,   0,   0,   2,    2,   0x44, 0x01, 0,    0x21, 0xFE, 2,   'h',
            'i',  0,    0x2C, 1,   0,   2,   0,   2,   0,   1,   0,    0,   2,    2,    0x0C, 0x0A, 0};
}

TEST(ScribbetGif, CheckPrintsFrameHashes) {
    const std::string file = WriteTemp(TwoFrames());
    ToolRun r = Tool({"check", file});
    EXPECT_EQ(r.code, 0) << r.err;
    // FNV-1a of the bytes {0} and {1, 0}.
    EXPECT_EQ(r.out, "frame 0 0 0 1 1 af63bd4c8601b7df\nframe 1 1 2 2 1 082f2207b4e88cc4\n");
    // The bytes end without a trailer, so an empty error output also pins that this alone earns no
    // warning.
    EXPECT_EQ(r.err, "");

    // Tool opens the same file as standard input, so equal output shows that the frame lines don't
    // depend on where the bytes came from.
    ToolRun piped = Tool({"check", "-"}, file);
    EXPECT_EQ(piped.code, 0);
    EXPECT_EQ(piped.out, r.out);
}

TEST(ScribbetGif, CheckReportsWarningsAndErrors) {
    Bytes withJunk = TwoFrames();
    // The byte lands where the next block or the trailer would start, so one stray byte gives two
    // warnings, in this order, while the exit code stays 0.
    withJunk.push_back(0x99);
    const std::string junk = WriteTemp(withJunk);
    ToolRun warned = Tool({"check", junk});
    EXPECT_EQ(warned.code, 0);
    EXPECT_EQ(warned.err,
              cli::WarningLine(junk, gif::gifmsg::UnknownBlock) + cli::WarningLine(junk, gif::gifmsg::BadTrailer));
    // One line per frame: both frames are still printed despite the warnings.
    EXPECT_EQ(std::count(warned.out.begin(), warned.out.end(), '\n'), 2);
    ToolRun piped = Tool({"check", "-"}, junk);
    EXPECT_EQ(piped.err, cli::WarningLine(cli::climsg::StandardInput, gif::gifmsg::UnknownBlock) +
                             cli::WarningLine(cli::climsg::StandardInput, gif::gifmsg::BadTrailer));

    // 13 bytes, the length of a GIF signature and screen descriptor together (6 + 7), so the input
    // is not shorter than the fixed header.
    const std::string png = WriteTemp({'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ToolRun bad = Tool({"check", png});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, cli::ErrorLine(png, gif::gifmsg::BadSignature));

    ToolRun missing = Tool({"check", "/nonexistent/file.gif"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(StartsWith(missing.err, ErrorStart("/nonexistent/file.gif", cli::climsg::CannotOpen))) << missing.err;
}

TEST(ScribbetGif, InfoShowsTheStructure) {
    ToolRun r = Tool({"info", WriteTemp(TwoFrames())});
    EXPECT_EQ(r.code, 0) << r.err;
    // Searched as substrings, so the order and the remaining layout of the report stay free; the
    // values come from the bytes in TwoFrames.
    for (const char* want : {"version: 89a", "logical screen: 3 x 3", "global color table: 2 entries", "frames: 2",
                             "bounds 1,2 2 x 1", "loop count 2", "\"hi\"", "warnings: 0"})
        EXPECT_NE(r.out.find(want), std::string::npos) << "missing '" << want << "' in:\n" << r.out;
}

TEST(ScribbetGif, MaxPixelsLimitsTheTotal) {
    // The two frames hold 1 + 2 pixels.
    const std::string file = WriteTemp(TwoFrames());
    // The limit is inclusive: 3 pixels pass at 3. At 2 neither frame is too large alone, so the
    // refusal below can only come from the sum.
    EXPECT_EQ(Tool({"check", "--max-pixels", "3", file}).code, 0);
    EXPECT_EQ(Tool({"check", "--max-pixels=0", file}).code, 0) << "0 is unlimited";
    ToolRun over = Tool({"info", "--max-pixels", "2", file});
    EXPECT_EQ(over.code, 1);
    EXPECT_TRUE(StartsWith(over.err, ErrorStart(file, gif::gifmsg::ImageTooLarge))) << over.err;
    EXPECT_NE(over.err.find("the frames exceed the image limit of 2 pixels"), std::string::npos) << over.err;
    // A malformed number is a usage error, code 2, unlike the 1 for a file that is refused.
    for (const char* bad : {"-1", "x", ""}) EXPECT_EQ(Tool({"check", "--max-pixels", bad, file}).code, 2) << bad;
}

TEST(ScribbetGif, Usage) {
    namespace msg = cli::climsg;
    using platform::Format;
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;  // the error line's, before the usage text
    } cases[] = {
        {{}, 2, msg::MissingCommand},
        {{"--help"}, 0, ""},
        {{"check", "--help"}, 0, ""},
        {{"convert", "x.gif"}, 2, Format(msg::UnknownCommand, "convert")},
        {{"check"}, 2, Format(msg::OneFile, "check")},
        {{"info", "a.gif", "b.gif"}, 2, Format(msg::OneFile, "info")},
        {{"check", "--fast"}, 2, Format(msg::UnknownOptionFor, "--fast", "check")},
        {{"check", "-x", "a.gif"}, 2, Format(msg::UnknownOption, "-x")},
        {{"check", "a.gif", "--max-pixels"}, 2, Format(msg::NeedsNumber, "--max-pixels")},
        {{"check", "--max-pixels=x", "a.gif"}, 2, Format(msg::BadValue, "--max-pixels", "x")},
    };
    // The test creates none of the named files. Expecting 2 instead of the 1 of a file that can't
    // be opened checks that the arguments are judged first.
    for (const Case& c : cases) {
        ToolRun r = Tool(c.args);
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        EXPECT_EQ(r.code, c.code) << joined;
        // Requested help belongs on standard output; after a mistake the usage text goes to
        // standard error.
        EXPECT_NE((c.code == 0 ? r.out : r.err).find("Usage: scribbet-gif"), std::string::npos) << joined;
        if (c.code != 0) {
            // Only the start is compared, because the usage text follows the error line in the
            // same stream.
            EXPECT_TRUE(StartsWith(r.err, cli::ErrorLine({}, c.message))) << joined << ": " << r.err;
        }
    }
}

}  // namespace
