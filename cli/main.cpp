// scribbet-gif: shows a GIF file's structure (info), its decoded frames as
// hashes (check), writes its frames as PNG files (frames), makes a GIF of
// pictures as the drawing pad saves them (encode), or makes a GIF smaller
// (optimize).
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_messages.h"
#include "cli/commands.h"
#include "cli/huge_pages.h"
#include "platform/picture_limits.h"
#include "scribbet/version.h"

namespace {
namespace climsg = cli::climsg;

// Printed with fputs, not as a printf format, since the text holds bare percent signs ("1% more
// bytes"). Defaults and ranges are spelled out by hand, so a change to DefaultLossy, to
// maxTotalPixels (2^32 = 4294967296) or to a range tested in ParseArguments has to be made here as
// well.
constexpr const char* Usage =
    "Usage: scribbet-gif COMMAND [OPTIONS] FILE...\n"
    "\n"
    "Commands:\n"
    "  info FILE   print the file's structure: version, logical screen, colour\n"
    "              tables, frames with their extensions, and the warnings met\n"
    "  check FILE  decode every frame and print, for each frame holding an image,\n"
    "              'frame N LEFT TOP WIDTH HEIGHT HASH' (HASH: 64-bit FNV-1a of\n"
    "              the colour indices, rows top to bottom); warnings and errors\n"
    "              go to standard error\n"
    "  frames FILE DIR\n"
    "              write every frame holding an image as DIR/frame-NNN.png (NNN\n"
    "              from 000 in file order): the frame alone at its own size,\n"
    "              transparent pixels with alpha 0; DIR is made when missing\n"
    "  encode OUT.gif IN...\n"
    "              make a GIF of pictures as the drawing pad saves its board:\n"
    "              each IN is a PNG, BMP or JPEG file (one picture, as a 24-bit\n"
    "              bitmap) or a GIF file (one picture per frame, each frame\n"
    "              alone at its own size), known by its content; one picture\n"
    "              gives a still GIF, several need --animate\n"
    "  optimize IN.gif OUT.gif\n"
    "              make a GIF smaller without changing what a viewer shows at\n"
    "              each frame's time: the frames are written anew from the\n"
    "              pictures shown (frames that change nothing merged into the\n"
    "              one before, each cropped to what changed, transparency,\n"
    "              disposal and colour tables chosen for the fewest bytes, idle\n"
    "              extensions dropped), or IN's own frames with their data\n"
    "              recompressed, every other byte kept, when that is smaller\n"
    "              (only that where IN leaves what some pixels show to the\n"
    "              reader, where a frame's graphic controls disagree, or\n"
    "              where images follow a frame without one);\n"
    "              when neither is smaller than IN, IN's bytes are\n"
    "              written unchanged ('already optimal')\n"
    "\n"
    "Options:\n"
    "  --json          info: the same facts as one JSON object (keys: file, bytes,\n"
    "                  version, screen, tables, frames, warnings, error); off by\n"
    "                  default\n"
    "  --composed      frames: instead write what a viewer shows after each\n"
    "                  frame, the animation played once over the logical screen\n"
    "                  (one PNG of the screen's size per painted frame; pixels\n"
    "                  never painted have alpha 0; the screen may hold at most\n"
    "                  268435456 pixels); off by default\n"
    "  --max-pixels N  refuse GIF files whose frames hold more than N pixels in\n"
    "                  all, and pictures (PNG, BMP, JPEG) of more than N\n"
    "                  (default 4294967296; one frame or picture may hold at\n"
    "                  most 268435456); 0 lifts every limit\n"
    "  --animate       encode: an animation of every picture in the order given,\n"
    "                  looping for ever; off by default\n"
    "  --delay CS      encode --animate: each frame's delay in hundredths of a\n"
    "                  second, 0 to 65535 (default: 30 for up to 29 pictures,\n"
    "                  100 - N for N = 30 to 89 pictures, 10 from 90 on)\n"
    "  --reduce METHOD encode: the colours of each picture: none (its own, at\n"
    "                  most 256), system20, halftone, systemgray, mono,\n"
    "                  grayramp, websafe, quantize (2^BITS colours of the\n"
    "                  picture), quantizesystem (default websafe)\n"
    "  --dither KIND   encode: nearest, floyd, stucki, sierra, jajuni,\n"
    "                  stevensonarce, burkes (default nearest)\n"
    "  --bits N        encode --reduce quantize: 1 to 8 (default 8)\n"
    "  --encoder KIND  encode: lzw or rle (default lzw)\n"
    "  --optimize      encode: write the smallest file showing the same\n"
    "                  pictures, as optimize does; off by default\n"
    "  --lossy[=N]     optimize, encode --optimize: let the compression show a\n"
    "                  pixel in a colour at most N away from its own (N 1 to\n"
    "                  255, default 20: the root mean square of the red, green\n"
    "                  and blue differences), for longer runs and a smaller\n"
    "                  file; errors do not add up from frame to frame; off by\n"
    "                  default\n"
    "  --threads N     optimize, encode --optimize: threads for the slowest\n"
    "                  trials, on large photographic frames (0 to 64; default\n"
    "                  0: as many as the machine runs at once, at most 4); the\n"
    "                  file is the same whatever N\n"
    "  --effort N      optimize, encode --optimize: how hard to search for the\n"
    "                  smallest file, 1 to 3 (default 3, the smallest; 2 about\n"
    "                  0.55 of the time for 1% more bytes; 1 about 0.3 of the\n"
    "                  time for 2.5% more); every level shows the same\n"
    "                  pictures\n"
    "  --force         optimize: write the optimised file even when it is not\n"
    "                  smaller than IN; off by default\n"
    "  --verbose       optimize, encode: sizes, frames and, with --lossy, the\n"
    "                  PSNR against the exact pictures on standard error\n"
    "  --unify         optimize: instead use the frame-merging optimiser (every\n"
    "                  frame's colours first put in one global table, most used\n"
    "                  first); off by default\n"
    "  --pack          optimize: instead use the frame-merging optimiser, each\n"
    "                  colour table sorted by use; off by default\n"
    "  --quiet         encode, optimize: no progress line (shown on standard\n"
    "                  error only when it is a terminal); off by default\n"
    "  --version       print the version and exit\n"
    "  --help, -h      print this text and exit\n"
    "\n"
    "FILE '-' reads standard input; OUT '-' writes standard output. encode and\n"
    "optimize write a temporary file beside OUT and put it in OUT's place only\n"
    "when complete: on failure OUT is left as it was.\n"
    "Exit status: 0 done, 1 a file could not be read or an output file could\n"
    "not be written, 2 bad usage.\n";

// The reason is printed ahead of the long usage text, both to standard error, so that standard
// output stays free for a command's results. The result is main's exit code 2.
int BadUsage(const std::string& why) {
    cli::Fail(stderr, {}, why, 2);
    std::fputs(Usage, stderr);
    return 2;
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

// A whole non-negative decimal number; false on anything else.
bool ParseCount(const std::string& text, std::int64_t& value) {
    // Eighteen digits are at most 999999999999999999, below the int64 limit of about 9.2 * 10^18,
    // so the loop cannot overflow. Leading zeros count towards the eighteen.
    if (text.empty() || text.size() > 18) return false;
    std::int64_t v = 0;
    for (char c : text) {
        // Signs, spaces and points are refused too, so "-1" and "+5" fail and callers need not
        // test for negative values.
        if (c < '0' || c > '9') return false;
        // "42" gives 0 * 10 + 4 = 4, then 4 * 10 + 2 = 42.
        v = v * 10 + (c - '0');
    }
    // Stored only once the whole text has proved good: on failure the caller's value, often a
    // default, is unchanged.
    value = v;
    return true;
}

// One row of an option's value table: the word typed on the command line and the setting it
// selects. A plain aggregate, so that the tables below can be constexpr.
template <class T>
struct Named {
    const char* name;
    T value;
};

// The words are those Usage lists for --reduce; a new method needs a row here and a mention there.
constexpr Named<gif::TReductionMethod> Reductions[] = {
    {"none", gif::rdNone},
    {"system20", gif::rdSystem20},
    {"halftone", gif::rdHalftone256},
    {"systemgray", gif::rdSystemGray},
    {"mono", gif::rdMonochrome},
    {"grayramp", gif::rdGrayRamp},
    {"websafe", gif::rdWebSafe},
    {"quantize", gif::rdQuantize},
    {"quantizesystem", gif::rdQuantizeSystem},
};
constexpr Named<gif::TDitherKind> Dithers[] = {
    {"nearest", gif::dkNearest}, {"floyd", gif::dkFloydSteinberg},     {"stucki", gif::dkStucki},
    {"sierra", gif::dkSierra},   {"jajuni", gif::dkJarvisJudiceNinke}, {"stevensonarce", gif::dkStevensonArce},
    {"burkes", gif::dkBurkes},
};
constexpr Named<std::uint8_t> Encoders[] = {{"lzw", gif::GIFEncoderLZW}, {"rle", gif::GIFEncoderRLE}};

// Linear search by exact, case-sensitive name: "LZW" does not find "lzw". The table's length N is
// deduced from the array, so adding a row needs no other change here.
template <class T, std::size_t N>
bool Lookup(const Named<T> (&table)[N], const std::string& name, T& value) {
    for (const auto& entry : table)
        if (name == entry.name) {
            value = entry.value;
            return true;
        }
    // value is untouched when no row matches.
    return false;
}

// All that the command line says. Options shared by encode and optimize are stored in both
// structures, and main hands the command only its own.
struct Parsed {
    // Filled by --max-pixels, then copied into encode.read and optimize.read at the end of
    // parsing; the other commands take it directly.
    cli::ReadOptions read;
    bool composed = false;
    bool json = false;
    cli::EncodeOptions encode;
    cli::OptimizeOptions optimize;
    // The arguments that are not options, in their order. Their meaning depends on the command:
    // encode has the output first and then its inputs, optimize the input and then the output,
    // frames the input and then the folder.
    std::vector<std::string> files;
};

// Parses the options of one command; answers an error text, empty when
// the arguments are good.
std::string ParseArguments(const std::string& command, const std::vector<std::string>& args, Parsed& p) {
    const bool encode = command == "encode", optimize = command == "optimize";
    // These record that an option was present, which its value cannot always tell: "--threads 0"
    // and "--effort 3" store just what the defaults hold.
    bool delayGiven = false, bitsGiven = false, threadsGiven = false, effortGiven = false;
    // Starts after args[0], the command. Options and files may be mixed in any order; takeValue
    // moves i past an argument it uses as a value.
    for (std::size_t i = 1; i < args.size(); ++i) {
        // Bound to the element, not to i, so messages still quote the option after takeValue has
        // moved on.
        const std::string& a = args[i];
        // "--name VALUE" or "--name=VALUE".
        std::string name = a, value;
        bool inlineValue = false;
        // Splits at the first '=': "--delay=50" becomes name "--delay" and value "50". Arguments
        // with a single dash are left whole.
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            name = a.substr(0, a.find('='));
            value = a.substr(a.find('=') + 1);
            inlineValue = true;
        }
        // Gives the inline value if there is one, else takes the next argument, whatever it looks
        // like: "--threads --quiet" takes "--quiet" as the value, which ParseCount then refuses.
        // False means that the arguments ran out.
        auto takeValue = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 == args.size()) return false;
            value = args[++i];
            return true;
        };
        auto flag = [&](bool allowed, bool& target) -> std::string {
            // A switch takes no value, so "--json=1" is refused just as an option of another
            // command is.
            if (!allowed || inlineValue) return platform::Format(climsg::UnknownOptionFor, a, command);
            target = true;
            return {};
        };
        std::string error;
        if (name == "--json") {
            error = flag(command == "info", p.json);
        } else if (name == "--composed") {
            error = flag(command == "frames", p.composed);
        } else if (name == "--animate") {
            error = flag(encode, p.encode.animate);
        } else if (name == "--optimize") {
            error = flag(encode, p.encode.optimize);
        } else if (name == "--lossy") {
            // "--lossy" alone or "--lossy=N": the value is never the next
            // argument, which is a file.
            if (!encode && !optimize) return platform::Format(climsg::UnknownOptionFor, a, command);
            // Stands when no value is given, as ParseCount is then not called.
            std::int64_t v = cli::DefaultLossy;
            // 0 is refused because it is the stored value for exact pictures, which leaving the
            // option out already gives. "--lossy=" has an empty value and fails in ParseCount.
            if (inlineValue && (!ParseCount(value, v) || v < 1 || v > 255))
                return platform::Format(climsg::BadValue, name, value) + climsg::LossyRange;
            // Set for both commands, so that this branch need not ask which one is running.
            p.encode.lossy = p.optimize.lossy = static_cast<int>(v);
        } else if (name == "--force") {
            error = flag(optimize, p.optimize.force);
        } else if (name == "--verbose") {
            // flag sets one target, so a local takes the result and is then copied to both
            // commands' settings.
            bool verbose = false;
            error = flag(encode || optimize, verbose);
            p.encode.verbose = p.optimize.verbose = verbose;
        } else if (name == "--unify") {
            error = flag(optimize, p.optimize.unify);
        } else if (name == "--pack") {
            error = flag(optimize, p.optimize.pack);
        } else if (name == "--quiet") {
            bool quiet = false;
            error = flag(encode || optimize, quiet);
            p.encode.quiet = p.optimize.quiet = quiet;
        } else if ((encode || optimize) && name == "--threads") {
            // For info, check and frames the condition above fails, and the argument ends in the
            // unknown-option branch further down.
            std::int64_t v = 0;
            if (!takeValue()) return platform::Format(climsg::NeedsNumber, name);
            // Only the upper bound needs a test: ParseCount gives no negative number, and 0 is a
            // valid choice.
            if (!ParseCount(value, v) || v > 64)
                return platform::Format(climsg::BadValue, name, value) + climsg::ThreadsRange;
            p.encode.threads = p.optimize.threads = static_cast<int>(v);
            threadsGiven = true;
        } else if ((encode || optimize) && name == "--effort") {
            std::int64_t v = 0;
            if (!takeValue()) return platform::Format(climsg::NeedsNumber, name);
            if (!ParseCount(value, v) || v < 1 || v > 3)
                return platform::Format(climsg::BadValue, name, value) + climsg::EffortRange;
            p.encode.effort = p.optimize.effort = static_cast<int>(v);
            effortGiven = true;
        } else if (name == "--max-pixels") {
            if (!takeValue()) return platform::Format(climsg::NeedsNumber, name);
            // Parsed straight into the setting, with no upper bound besides the eighteen digits; 0
            // is accepted and lifts the limits.
            if (!ParseCount(value, p.read.maxTotalPixels)) return platform::Format(climsg::BadValue, name, value);
        } else if (encode && name == "--delay") {
            std::int64_t v = 0;
            if (!takeValue()) return platform::Format(climsg::NeedsNumber, name);
            // RunEncode narrows the delay to 16 bits, so 65535 is the largest that survives the
            // cast.
            if (!ParseCount(value, v) || v > 65535)
                return platform::Format(climsg::BadValue, name, value) + climsg::DelayRange;
            p.encode.delay = static_cast<int>(v);
            delayGiven = true;
        } else if (encode && name == "--bits") {
            std::int64_t v = 0;
            if (!takeValue()) return platform::Format(climsg::NeedsNumber, name);
            if (!ParseCount(value, v) || v < 1 || v > 8)
                return platform::Format(climsg::BadValue, name, value) + climsg::BitsRange;
            p.encode.bits = static_cast<int>(v);
            bitsGiven = true;
        } else if (encode && name == "--reduce") {
            // A missing value and an unknown word share one message; in the first case the quoted
            // value is empty.
            if (!takeValue() || !Lookup(Reductions, value, p.encode.reduction))
                return platform::Format(climsg::BadValue, name, value);
        } else if (encode && name == "--dither") {
            if (!takeValue() || !Lookup(Dithers, value, p.encode.dither))
                return platform::Format(climsg::BadValue, name, value);
        } else if (encode && name == "--encoder") {
            if (!takeValue() || !Lookup(Encoders, value, p.encode.encoder))
                return platform::Format(climsg::BadValue, name, value);
        } else if (a.size() > 1 && a[0] == '-') {
            // Reached by what no branch above took, for example "--delay" with a command other
            // than encode. A single-dash argument such as "-x" gets the message that does not name
            // the command.
            error = name.rfind("--", 0) == 0 ? platform::Format(climsg::UnknownOptionFor, a, command)
                                             : platform::Format(climsg::UnknownOption, a);
        } else {
            // A lone "-" comes here as well, since the test above asks for more than one
            // character; it stands for standard input or output.
            p.files.push_back(a);
        }
        if (!error.empty()) return error;
    }
    // Checks between options wait until the loop is done, so that "--delay 5 --animate" and
    // "--animate --delay 5" are treated alike.
    if (delayGiven && !p.encode.animate) return climsg::DelayNeedsAnimate;
    // quantizesystem does not accept --bits either.
    if (bitsGiven && p.encode.reduction != gif::rdQuantize) return climsg::BitsNeedQuantize;
    // The test for encode is needed: the optimize command stores its --lossy in p.encode too,
    // where p.encode.optimize stays false, and would be refused here. The value itself shows
    // whether the option was given, as it is at least 1 then.
    if (encode && p.encode.lossy > 0 && !p.encode.optimize) return climsg::LossyNeedsOptimize;
    if (encode && threadsGiven && !p.encode.optimize) return climsg::ThreadsNeedOptimize;
    if (encode && effortGiven && !p.encode.optimize) return climsg::EffortNeedsOptimize;
    // Copied after the loop because --max-pixels may stand anywhere among the arguments.
    p.encode.read = p.optimize.read = p.read;
    // Pictures (PNG, BMP, JPEG, icons) meet the same bound as one GIF frame:
    // at most min(N, 2^28) pixels, none with --max-pixels 0.
    platform::SetMaxPicturePixels(p.read.maxTotalPixels == 0
                                      ? 0
                                      : std::min(p.read.maxTotalPixels, platform::DefaultMaxPicturePixels));

    if (command == "frames" && p.files.size() != 2) return climsg::FramesArguments;
    // An output and at least one input. A forgotten output name goes unnoticed when two or more
    // pictures are given: the first is then taken as the output.
    if (encode && p.files.size() < 2) return climsg::EncodeArguments;
    if (optimize && p.files.size() != 2) return climsg::OptimizeArguments;
    // What remains is info and check, with one file each.
    if (!encode && !optimize && command != "frames" && p.files.size() != 1)
        return platform::Format(climsg::OneFile, command);
    return {};
}
}  // namespace

int main(int argc, char** argv) {
    // Leaves out the program's name, so args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help and version are looked for in every argument before anything is checked, so they work
    // without a command and beside arguments that would be refused. The first of them found wins.
    for (const auto& a : args) {
        if (IsHelp(a)) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::printf("scribbet-gif %s\n", SCRIBBET_VERSION_STRING);
            return 0;
        }
    }
    if (args.empty()) return BadUsage(climsg::MissingCommand);
    const std::string& command = args[0];
    // The command has to come first: "--quiet optimize a.gif b.gif" is refused with "--quiet" as
    // the unknown command. Later code relies on this list, taking whatever is none of the other
    // four to be info.
    if (command != "info" && command != "check" && command != "frames" && command != "encode" && command != "optimize")
        return BadUsage(platform::Format(climsg::UnknownCommand, command));
    Parsed p;
    const std::string usageError = ParseArguments(command, args, p);
    // Past this line p.files holds as many names as the command needs, so the indexing below needs
    // no further checks.
    if (!usageError.empty()) return BadUsage(usageError);
    // Before anything is read, so that the restarted run reads it all.
    if (cli::WorthHugePages(command, command == "encode" ? std::string() : p.files[0])) cli::RestartWithHugePages(argv);

    // check releases each frame's pixels once hashed; keep that memory in the
    // heap for the next frame instead of handing it back to the system and
    // faulting it in again (the cost that dominated on animations).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Free memory at the top of the heap is kept until it exceeds 64 MiB. Setting these thresholds
    // also stops glibc from adjusting them by itself during the run.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);

    // Branches off before the common Open below, because its first file is the output and it opens
    // its inputs itself.
    if (command == "encode") {
        const std::vector<std::string> inputs(p.files.begin() + 1, p.files.end());
        return cli::RunEncode(inputs, p.files[0], p.encode, stderr);
    }
    const std::string& name = p.files[0];
    // Owns the bytes that the commands below read through pointers, so it has to live until they
    // return.
    cli::InputBytes input;
    const std::string error = input.Open(name);
    if (!error.empty()) return cli::Fail(stderr, cli::InputName(name), error);
    if (command == "optimize") return cli::RunOptimize(input, name, p.files[1], p.optimize, stderr);
    if (command == "frames") return cli::RunFrames(input, name, p.files[1], p.composed, p.read, stderr);
    if (command == "check") return cli::RunCheck(input, name, p.read, stdout, stderr);
    // Only info is left here.
    return p.json ? cli::RunInfoJson(input, name, p.read, stdout, stderr)
                  : cli::RunInfo(input, name, p.read, stdout, stderr);
}
