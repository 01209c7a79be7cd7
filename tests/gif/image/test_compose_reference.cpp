// Composition against an outside reference: the pygif suite gives, per
// case, the picture a viewer shows after each of its frames (RGBA, screen
// sized). Each case of more than one image is played once through a painter
// and every pixel the reference shows opaque must match exactly.
//
// How the suite's frames map onto images: a suite frame ends at an image
// whose graphic control extension has a delay above 0, at the last image,
// and at every image when the case says force-animation (files without
// delays that viewers play as animations). Images in between (no delay)
// are painted but not shown on their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "gif/image/compose_support.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Every case of the suite with more than one image. compared: played and
// checked; otherwise why it is left out.
struct Case {
    const char* name;
    bool compared;
    const char* what;
};
const Case Cases[] = {
    {"animation", true, "four 2x2 frames, kept"},
    {"animation-speed", true, "as animation, other delays"},
    {"animation-no-delays", true, "no graphic control: each image a frame"},
    {"animation-zero-delays", true, "delays of 0: each image a frame"},
    {"animation-multi-image", true, "two images per frame, the second without delay"},
    {"animation-multi-image-explicit-zero-delay", true, "as above, an explicit delay 0 on the second"},
    {"dispose-none", true, "disposal 0 keeps the picture"},
    {"dispose-keep", true, "disposal 1"},
    {"dispose-restore-background", true,
     "disposal 2: the cleared area shows what lay under the animation (the "
     "reference's transparent pixels; only opaque ones are compared)"},
    {"dispose-restore-previous", true, "disposal 3 after an undisposed first image"},
    {"gif87a-animation", true, "four images in an 87a file"},
    {"images-combine", true, "four 1x1 images making one picture"},
    {"images-overlap", true, "two images on one pixel: the last wins"},
    {"high-color", true, "four quadrants with their own 256-colour tables"},
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Cases of one image (or none) compose nothing beyond decoding, which the
// format tests check against the same suite; they are not played here.

using Conf = std::map<std::string, std::map<std::string, std::string>>;

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The suite's INI files: [section], key = value, whole-line # comments
// (values such as "#ffffff" keep their #).
Conf ReadConf(const fs::path& path) {
    Conf conf;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        if (eq != std::string::npos) conf[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    return conf;
}

std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        if (!Trim(item).empty()) out.push_back(Trim(item));
    return out;
}

// The image index at which each suite frame ends.
std::vector<int> FrameEnds(gif::TGIFImage& image, bool forced) {
    std::vector<int> ends;
    const int n = image.Frames().ItemCount();
    for (int i = 0; i < n; ++i) {
        const gif::TGIFGraphicControlExtension* gce = image.Frames().FrameAt(i)->ControlExtension();
        if (forced || i == n - 1 || (gce && gce->DelayHundredths() > 0)) ends.push_back(i);
    }
    return ends;
}

fs::path SuiteDir() { return testsupport::SharedDir() / "corpus" / "pygif"; }

std::string CheckCase(const std::string& name) {
    std::ostringstream fail;
    const fs::path dir = SuiteDir();
    Conf conf = ReadConf(dir / (name + ".conf"));
    gif::TGIFImage image;
    try {
        image.LoadFromFile((dir / conf["config"]["input"]).string());
    } catch (const std::exception& e) {
        return std::string("reading failed: ") + e.what();
    }
    const int w = image.Width(), h = image.Height();
    const std::vector<std::string> frames = SplitList(conf["config"]["frames"]);
    if (std::to_string(w) != conf["config"]["width"] || std::to_string(h) != conf["config"]["height"])
        return "screen " + std::to_string(w) + "x" + std::to_string(h);
    const std::vector<int> ends = FrameEnds(image, conf["config"]["force-animation"] == "yes");
    if (ends.size() != frames.size())
        return "got " + std::to_string(ends.size()) + " frames, want " + std::to_string(frames.size());

    composetest::Play play = composetest::PlayOnce(image);
    if (play.timedOut) return "the play did not end";
    for (std::size_t k = 0; k < frames.size(); ++k) {
        auto& section = conf[frames[k]];
        if (!section.count("pixels")) {
            fail << frames[k] << ": reference not in .rgba form; ";
            continue;
        }
        const auto want = testsupport::ReadFile(dir / section["pixels"]);
        if (want.size() != static_cast<std::size_t>(w) * h * 4) {
            fail << frames[k] << ": reference of " << want.size() << " bytes; ";
            continue;
        }
        const composetest::Shot* shot = nullptr;
        for (const auto& s : play.shots)
            if (s.frame == ends[k]) shot = &s;
        if (!shot) {
            fail << frames[k] << ": image " << ends[k] << " was never painted; ";
            continue;
        }
        int compared = 0, wrong = 0;
        for (int i = 0; i < w * h; ++i) {
            const std::uint8_t* p = &want[static_cast<std::size_t>(i) * 4];
            if (p[3] != 255) continue;
            ++compared;
            const std::uint32_t rgb = std::uint32_t{p[0]} << 16 | p[1] << 8 | p[2];
            const std::uint32_t got = shot->pixels[static_cast<std::size_t>(i)];
            if (got != rgb && wrong++ < 3) {
                fail << frames[k] << " pixel (" << i % w << "," << i / w << "): got ";
                if (got == composetest::Unpainted)
                    fail << "unpainted";
                else
                    fail << std::hex << "0x" << got;
                fail << ", want 0x" << std::hex << rgb << std::dec << "; ";
            }
        }
        if (compared == 0) fail << frames[k] << ": no opaque pixel to compare; ";
        if (wrong > 3) fail << frames[k] << ": " << wrong << " pixels wrong in all; ";
    }
    return fail.str();
}

bool HaveSuite() { return fs::exists(SuiteDir() / "TESTS"); }

TEST(ComposeReference, EveryMultiImageCaseIsListed) {
    if (!HaveSuite()) GTEST_SKIP() << "no pygif suite at " << SuiteDir();
    std::set<std::string> listed;
    for (const Case& c : Cases) listed.insert(c.name);
    std::ifstream tests(SuiteDir() / "TESTS");
    std::string name;
    int played = 0;
    while (tests >> name) {
        Conf conf = ReadConf(SuiteDir() / (name + ".conf"));
        gif::TGIFImage image;
        try {
            image.LoadFromFile((SuiteDir() / conf["config"]["input"]).string());
        } catch (const std::exception&) {
            continue;  // rejected files compose nothing
        }
        if (image.Frames().ItemCount() > 1 || SplitList(conf["config"]["frames"]).size() > 1) {
            EXPECT_TRUE(listed.count(name)) << name << " has several images but is not in the table";
            ++played;
        }
    }
    EXPECT_EQ(played, static_cast<int>(std::size(Cases)));
}

class ComposeReferenceCase : public ::testing::TestWithParam<Case> {};

TEST_P(ComposeReferenceCase, MatchesTheOpaquePixels) {
    const Case& c = GetParam();
    if (!HaveSuite()) GTEST_SKIP() << "no pygif suite at " << SuiteDir();
    if (!c.compared) GTEST_SKIP() << c.what;
    EXPECT_EQ(CheckCase(c.name), "") << c.name << " (" << c.what << ")";
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Pygif, ComposeReferenceCase, ::testing::ValuesIn(Cases), CaseName);

}  // namespace
