/*
 * Tests TPicture: lookup of graphic kinds by extension and clipboard format, loading and saving,
 * copying, and change notification. FakeKind is a graphic whose content is raw bytes and whose
 * width is their count, so a width check tells which data was loaded. FakeRegistration enters it
 * in the registries, which are shared between tests, and takes it out again at the end of the
 * scope.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/clipboard.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "platform/stream.h"
#include "support/test_support.h"

using namespace platform;

namespace {

// A picture kind whose file is its bytes; a file starting with 'X' is bad.
class FakeKind : public TGraphic {
public:
    std::vector<std::uint8_t> bytes;
    // Stays -1 until a clipboard load runs; 0 then means that no palette, or an empty one, came
    // with the data.
    int paletteEntries = -1;

    const char* ClassName() const override { return "TFakeKind"; }
    void Assign(const TPersistent* source) override {
        // The cast gives null for another kind and for a null source, so both go to the base
        // class.
        if (auto* f = dynamic_cast<const FakeKind*>(source)) {
            bytes = f->bytes;
            Changed(this);
            return;
        }
        TGraphic::Assign(source);
    }
    void Draw(TCanvas&, const TRect&) override {}
    bool Empty() const override { return bytes.empty(); }
    int Width() const override { return static_cast<int>(bytes.size()); }
    int Height() const override { return 1; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(TStream& s) override {
        // Reads from the current position to the end, not from the start of the stream.
        std::vector<std::uint8_t> in(static_cast<std::size_t>(s.Size() - s.Position()));
        if (!in.empty()) s.ReadBuffer(in.data(), static_cast<std::int64_t>(in.size()));
        // The check runs on the local buffer before bytes is replaced, so a rejected file leaves
        // the old content in place.
        if (!in.empty() && in[0] == 'X') throw EInvalidGraphic("fake kind: bad file");
        bytes = std::move(in);
    }
    void SaveToStream(TStream& s) override {
        if (!bytes.empty()) s.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    }
    void LoadFromClipboardFormat(TClipboardFormat, const TClipboardBlock* data, HPALETTE palette) override {
        // A null block is accepted and leaves the graphic empty. The format argument is ignored.
        bytes = data ? *data : std::vector<std::uint8_t>{};
        paletteEntries = GetPaletteEntryCount(palette);
    }
};

// Each call of the returned factory makes a new, empty FakeKind owned by the caller.
TGraphicFactory FakeFactory() {
    return [] { return std::make_unique<FakeKind>(); };
}

// Registers the fake kind for one test and removes it again.
struct FakeRegistration {
    // A clipFormat of 0 registers the file extension only.
    explicit FakeRegistration(TClipboardFormat clipFormat = 0) {
        TPicture::RegisterFileFormat("FaKe", "Fake Pictures", "TFakeKind", FakeFactory());
        if (clipFormat) TPicture::RegisterClipboardFormat(clipFormat, "TFakeKind", FakeFactory());
    }
    ~FakeRegistration() { TPicture::UnregisterGraphicClass("TFakeKind"); }
};

// Returns the full path as a string, ready for LoadFromFile.
std::string Write(const std::filesystem::path& dir, const std::string& name, const std::string& content) {
    auto path = dir / name;
    testsupport::WriteFile(path, std::vector<std::uint8_t>(content.begin(), content.end()));
    return path.string();
}

// Catches only EInvalidGraphic; an unexpected exception type escapes and fails the test.
std::string InvalidGraphicText(const std::function<void()>& f) {
    try {
        f();
    } catch (const EInvalidGraphic& e) {
        return e.what();
    }
    return "no EInvalidGraphic";
}

}  // namespace

TEST(PictureRegistry, PlatformKindsByExtensionWithoutCase) {
    RegisterPlatformPictureKinds();
    RegisterPlatformPictureKinds();  // idempotent
    struct Case {
        const char* ext;
        const char* want;
    } cases[] = {{"bmp", "TBitmap"}, {"BMP", "TBitmap"},   {"jpg", "TJPEGImage"}, {"JPeG", "TJPEGImage"},
                 {"ico", "TIcon"},   {"emf", "TMetafile"}, {"WMF", "TMetafile"}};
    for (const Case& c : cases) {
        auto g = TPicture::CreateGraphicForExtension(c.ext);
        ASSERT_TRUE(g) << c.ext;
        EXPECT_STREQ(g->ClassName(), c.want) << c.ext;
    }
    EXPECT_FALSE(TPicture::CreateGraphicForExtension("gif")) << "the GIF kind is registered by the GIF library";
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_BITMAP));
    EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_ENHMETAFILE));
    EXPECT_FALSE(TPicture::SupportsClipboardFormat(CF_PALETTE));
    // bmp, jpg, jpeg, ico, emf and wmf. The count would be higher if the second registration had
    // added duplicates or another test had left its fake kind registered.
    EXPECT_EQ(TPicture::FileFormats().size(), 6u);
    // The class has two extensions, jpg and jpeg; the first one is returned.
    EXPECT_EQ(GraphicExtension("TJPEGImage"), "jpg");
    std::string filter = GraphicFilter();
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(filter.rfind("All (*.bmp;*.jpg;*.jpeg;*.ico;*.emf;*.wmf)|*.bmp;*.jpg;*.jpeg;*.ico;*.emf;*.wmf|", 0), 0u)
        << filter;
    EXPECT_NE(filter.find("|Bitmaps (*.bmp)|*.bmp"), std::string::npos) << filter;
}

TEST(PictureRegistry, RegisterAndUnregisterAKind) {
    {
        FakeRegistration reg;
        // Registered as "FaKe" and found as "FAKE"; the filter text shows it in lower case.
        auto g = TPicture::CreateGraphicForExtension("FAKE");
        ASSERT_TRUE(g);
        EXPECT_STREQ(g->ClassName(), "TFakeKind");
        EXPECT_NE(GraphicFilter().find("Fake Pictures (*.fake)|*.fake"), std::string::npos);
    }
    EXPECT_FALSE(TPicture::CreateGraphicForExtension("fake"));
    // Lookup by class name must fail too, not just lookup by extension.
    EXPECT_FALSE(TPicture::CreateGraphic("TFakeKind"));
}

TEST(Picture, LoadFromFileByExtensionKeepsOldGraphicOnFailure) {
    FakeRegistration reg;
    auto dir = testsupport::TempDir();
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    picture.LoadFromFile(Write(dir, "good.FAKE", "abc"));
    ASSERT_TRUE(picture.Graphic());
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TFakeKind");
    EXPECT_EQ(picture.Width(), 3);
    EXPECT_EQ(changes, 1);
    TGraphic* before = picture.Graphic();

    struct Case {
        std::string file;
        std::string want;
    } cases[] = {
        {Write(dir, "bad.fake", "Xyz"), "fake kind: bad file"},
        {Write(dir, "picture.xyz", "abc"), "Unknown picture file extension (.xyz)"},
        {Write(dir, "noextension", "abc"), "Unknown picture file extension (.)"},
        {Write(dir, "dotted.dir.Txt", "abc"), "Unknown picture file extension (.Txt)"},
    };
    // The extension is the part after the last dot, and the message keeps its case: dotted.dir.Txt
    // gives .Txt. A name without a dot gives a bare dot.
    for (const Case& c : cases) {
        EXPECT_EQ(InvalidGraphicText([&] { picture.LoadFromFile(c.file); }), c.want) << c.file;
        // Comparing pointers shows that the same object is still held, not an equal replacement.
        EXPECT_EQ(picture.Graphic(), before) << c.file;
    }
    // Still 1 from the first load: the failed loads don't raise OnChange.
    EXPECT_EQ(changes, 1);
    // The extension is known here, so the failure comes from opening the file and has a different
    // exception type.
    EXPECT_THROW(picture.LoadFromFile((dir / "missing.fake").string()), EFOpenError);

    picture.SaveToFile((dir / "copy.fake").string());
    EXPECT_EQ(testsupport::ReadFile(dir / "copy.fake"), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

TEST(Picture, HoldsItsOwnCopyAndForwardsChanges) {
    FakeRegistration reg;
    FakeKind source;
    source.bytes = {1, 2};
    TPicture picture;
    int changes = 0;
    picture.OnChange = [&](TObject*) { ++changes; };
    // This assignment raises the first change; the one forwarded below makes it 2.
    picture.Assign(&source);
    ASSERT_TRUE(picture.Graphic());
    EXPECT_NE(picture.Graphic(), &source);
    // Grows the source to three bytes after the copy, so a shared buffer would give a width of 3.
    source.bytes.push_back(3);
    EXPECT_EQ(picture.Width(), 2) << "the picture's copy is its own";

    picture.Graphic()->Changed(nullptr);
    EXPECT_EQ(changes, 2) << "a change of the held graphic is the picture's change";

    TPicture other;
    other.Assign(&picture);
    // Assigning from another picture copies the graphic it holds, again into a separate object.
    EXPECT_EQ(other.Width(), 2);
    EXPECT_NE(other.Graphic(), picture.Graphic());

    // Bitmap() puts a TBitmap in place of a graphic of another kind. Once a bitmap is held, the
    // next call returns that same one.
    TBitmap& bitmap = picture.Bitmap();  // replaces the fake kind
    EXPECT_EQ(picture.Graphic(), &bitmap);
    EXPECT_EQ(&picture.Bitmap(), &bitmap);
    picture.Assign(nullptr);
    EXPECT_EQ(picture.Graphic(), nullptr);
}

TEST(Picture, UnregisteredKindCannotBeCopied) {
    FakeKind source;  // not registered
    TPicture picture;
    // Storing a copy needs a registered kind. The failure leaves the picture empty.
    EXPECT_THROW(picture.SetGraphic(&source), EConvertError);
    EXPECT_EQ(picture.Graphic(), nullptr);
}

TEST(Picture, LoadFromClipboardTakesFirstRegisteredFormatInClipboardOrder) {
    TClipboardFormat fakeFormat = RegisterClipboardFormat("Scribbet Fake Picture");
    TClipboardFormat unknown = RegisterClipboardFormat("Scribbet Unknown Data");
    // The format number must exist before it is registered for the fake kind, so this follows the
    // two calls above.
    FakeRegistration reg(fakeFormat);
    TMemoryClipboard backend;
    TClipboard clip(&backend);
    // Keeping the clipboard open lets the four blocks pile up as one content, in the order they
    // are set.
    clip.Open();
    clip.SetAsHandle(unknown, {0});
    clip.SetAsHandle(fakeFormat, {5, 6, 7});
    clip.SetAsHandle(CF_BITMAP, {0});
    clip.SetAsHandle(CF_PALETTE, PaletteToClipboardBlock(CreatePalette({{1, 2, 3, 0}, {4, 5, 6, 0}}).get()));
    clip.Close();

    TPicture picture;
    // The unknown format comes first but has no registered kind, so it is passed over. The fake
    // format precedes CF_BITMAP and wins.
    picture.LoadFromClipboard(clip);
    auto* fake = dynamic_cast<FakeKind*>(picture.Graphic());
    ASSERT_TRUE(fake);
    EXPECT_EQ(fake->bytes, (std::vector<std::uint8_t>{5, 6, 7}));
    // The two-entry palette block is handed to the graphic along with its own data.
    EXPECT_EQ(fake->paletteEntries, 2);
    EXPECT_FALSE(backend.IsOpen());

    // Set without Open, this replaces the earlier content, so only the unknown format is left.
    clip.SetAsHandle(unknown, {0});
    EXPECT_EQ(InvalidGraphicText([&] { picture.LoadFromClipboard(clip); }), "Invalid clipboard format");
    EXPECT_EQ(picture.Graphic(), fake) << "a failed paste keeps the picture";
    EXPECT_EQ(InvalidGraphicText([&] { picture.LoadFromClipboardFormat(unknown, nullptr, nullptr); }),
              "Invalid clipboard format");
    // The clipboard must be closed after failed loads as well, not only after the successful one
    // above.
    EXPECT_FALSE(backend.IsOpen());
}

TEST(Picture, ClipboardBitmapBecomesABitmap) {
    TBitmap source(3, 2, TPixelFormat::pf24bit);
    source.Canvas().SetPixel(1, 1, clRed);
    TMemoryClipboard backend;
    TClipboard clip(&backend);
    clip.Assign(source);
    TPicture picture;
    picture.LoadFromClipboard(clip);
    ASSERT_TRUE(picture.Graphic());
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(picture.Width(), 3);
    // Checks the pixel as well as the size, since a blank bitmap of the right width would pass the
    // line before.
    EXPECT_EQ(picture.Bitmap().PixelColor(1, 1), clRed);
}
