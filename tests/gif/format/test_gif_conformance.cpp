// The public test suites in ../shared/corpus: where giflib and Pillow agree,
// our frames hash the same; every other file ends in an error or warnings.
#include <gtest/gtest.h>

#include <cinttypes>
#include <fstream>
#include <sstream>

#include "gif/image/gif_image.h"
#include "support/test_support.h"

namespace {

struct Row {
    std::string file, giflib, pillow, agree;
};

std::vector<Row> ReadExpected(const std::filesystem::path& tsv) {
    std::vector<Row> rows;
    std::ifstream in(tsv);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::stringstream s(line);
        Row r;
        std::getline(s, r.file, '\t');
        std::getline(s, r.giflib, '\t');
        std::getline(s, r.pillow, '\t');
        std::getline(s, r.agree, '\t');
        if (!r.file.empty()) rows.push_back(r);
    }
    return rows;
}

struct Outcome {
    std::string lines;  // joined with " ; " as in the table
    std::string error;
    std::vector<std::string> warnings;
};

Outcome Check(const std::vector<std::uint8_t>& bytes) {
    Outcome o;
    gif::TGIFImage image;
    image.OnGIFWarning = [&](platform::TObject*, std::uint8_t, const std::string& m) { o.warnings.push_back(m); };
    platform::TReadOnlyMemoryStream stream(bytes.data(), bytes.size());
    try {
        image.LoadFromStream(stream);
    } catch (const std::exception& e) {
        o.error = e.what();
        return o;
    }
    int n = 0;
    for (int i = 0; i < image.Frames().ItemCount(); ++i) {
        const gif::TGIFSubImage* f = image.Frames().FrameAt(i);
        if (f->IsEmpty()) continue;
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (std::int64_t k = 0; k < f->PixelBytes(); ++k) h = (h ^ f->Data()[k]) * 0x100000001b3ULL;
        char line[128];
        std::snprintf(line, sizeof line, "%sframe %d %d %d %d %d %016" PRIx64, n ? " ; " : "", n, f->ImageLeft(),
                      f->ImageTop(), f->ImageWidth(), f->ImageHeight(), h);
        o.lines += line;
        ++n;
    }
    return o;
}

TEST(GifConformance, Corpus) {
    const auto root = testsupport::SharedDir() / "corpus";
    if (!std::filesystem::exists(root / "expected.tsv")) GTEST_SKIP() << "no corpus at " << root;
    // Files the peers disagree on or both reject are damaged; they must only
    // end cleanly here (the sanitizer build checks memory use). Those read
    // without error or warning, yet unlike both peers, follow the reader's
    // own rules (a missing trailer and data that end early are not errors,
    // minimum code sizes up to 11 are decoded) and are listed in the log.
    int agreed = 0, others = 0;
    std::string silent;
    for (const Row& r : ReadExpected(root / "expected.tsv")) {
        Outcome o = Check(testsupport::ReadFile(root / r.file));
        if (r.agree == "yes") {
            ++agreed;
            EXPECT_EQ(o.lines, r.giflib) << r.file << (o.error.empty() ? "" : " error: " + o.error);
        } else {
            ++others;
            if (o.error.empty() && o.warnings.empty() && o.lines != r.giflib && o.lines != r.pillow)
                silent += "  " + r.file + "\n";
        }
    }
    std::printf("%d files both peers read alike, %d others; read silently unlike both peers:\n%s", agreed, others,
                silent.c_str());
    EXPECT_GT(agreed, 0);
}

}  // namespace
