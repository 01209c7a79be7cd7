#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/exceptions.h"
#include "platform/stream.h"

using namespace platform;

namespace {

using Formats = std::vector<TClipboardFormat>;

// A graphic whose clipboard form is fixed by the test. Like the GIF image,
// it may place one format itself while the clipboard is open.
class ClipGraphic : public TGraphic {
public:
    // When set, SaveToClipboardFormat writes to this clipboard before it returns its main block.
    // The graphic does not own it.
    TClipboard* placeOwn = nullptr;
    TClipboardFormat ownFormat = 0;
    // Zero stands for "no format supplied"; the Assign test uses it to show that old content still
    // goes away.
    TClipboardFormat format = CF_BITMAP;
    TClipboardBlock data = TClipboardBlock(3, 0);
    bool withPalette = true;

    ClipGraphic() { data = {1, 2, 3}; }

    const char* ClassName() const override { return "ClipGraphic"; }
    void Draw(TCanvas&, const TRect&) override {}
    bool Empty() const override { return false; }
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(TStream&) override {}
    void SaveToStream(TStream&) override {}
    // The own format is placed first, while the caller's session is still open, so it ends up
    // ahead of the block returned in f and d. With withPalette off, p is left as the caller passed
    // it.
    void SaveToClipboardFormat(TClipboardFormat& f, TClipboardBlock& d, UniquePalette& p) override {
        if (placeOwn) placeOwn->SetAsHandle(ownFormat, {9});
        f = format;
        d = data;
        if (withPalette) p = CreatePalette({{10, 20, 30, 0}, {40, 50, 60, 4}});
    }
};

// Opening and closing work as in the base class and just the data is turned down, so a failure
// appears in the middle of a session.
class RefusingClipboard : public TMemoryClipboard {
public:
    bool SetData(TClipboardFormat, TClipboardBlock) override { return false; }
};

}  // namespace

TEST(ClipboardFormats, NamesGiveStableNumbersAboveStandardRange) {
    TClipboardFormat a = RegisterClipboardFormat("Scribbet Test Format A");
    TClipboardFormat b = RegisterClipboardFormat("Scribbet Test Format B");
    EXPECT_GE(a, FirstRegisteredClipboardFormat);
    EXPECT_NE(a, b);
    // The lookup ignores case, yet the name read back on the next line keeps the spelling of the
    // first registration.
    EXPECT_EQ(RegisterClipboardFormat("SCRIBBET test format a"), a) << "names compare without case";
    EXPECT_EQ(GetClipboardFormatName(a), "Scribbet Test Format A");
    EXPECT_EQ(GetClipboardFormatName(CF_BITMAP), "");
    EXPECT_EQ(GetClipboardFormatName(0xFFFF), "");
    EXPECT_THROW(RegisterClipboardFormat(""), EClipboardException);
    TMemoryClipboard backend;
    EXPECT_EQ(TClipboard(&backend).RegisterFormat("Scribbet Test Format B"), b) << "same table for every backend";
}

TEST(Clipboard, OnlyOneOpenerAndNestedOpensInOneObject) {
    TMemoryClipboard backend;
    TClipboard first(&backend), second(&backend);
    first.Open();
    first.Open();
    // Two Opens and one Close leave the count at one, so the backend must still be held.
    first.Close();
    EXPECT_TRUE(backend.IsOpen()) << "inner Close keeps it open";
    try {
        second.Open();
        FAIL() << "second opener accepted";
    } catch (const EClipboardException& e) {
        EXPECT_STREQ(e.what(), "Cannot open clipboard");
    }
    // SetAsHandle opens the clipboard for itself when its object has not, so it meets the same
    // conflict as an explicit Open.
    EXPECT_THROW(second.SetAsHandle(CF_DIB, {1}), EClipboardException);
    first.Close();
    EXPECT_FALSE(backend.IsOpen());
    EXPECT_NO_THROW(second.SetAsHandle(CF_DIB, {1}));
}

TEST(Clipboard, FirstDataOfASessionReplacesOldContentAndOrderIsKept) {
    TMemoryClipboard backend;
    TClipboard clip(&backend);
    clip.SetAsHandle(CF_DIB, {1});
    clip.SetAsHandle(CF_BITMAP, {2});  // a new session: CF_DIB is gone
    EXPECT_EQ(clip.Formats(), Formats{CF_BITMAP});

    // The outer Open joins the three calls into one session, so only the first of them clears what
    // was there.
    clip.Open();
    clip.SetAsHandle(CF_ENHMETAFILE, {3});
    clip.SetAsHandle(CF_DIB, {4});
    clip.SetAsHandle(CF_ENHMETAFILE, {5});  // replaced in its place
    clip.Close();
    EXPECT_EQ(clip.Formats(), (Formats{CF_ENHMETAFILE, CF_DIB}));
    EXPECT_EQ(clip.GetAsHandle(CF_ENHMETAFILE), TClipboardBlock{5});
    EXPECT_FALSE(clip.GetAsHandle(CF_BITMAP).has_value());
    EXPECT_TRUE(clip.HasFormat(CF_DIB));
    EXPECT_FALSE(backend.IsOpen());
}

TEST(Clipboard, AssignPlacesGraphicFormatsInOrderWithPalette) {
    TMemoryClipboard backend;
    TClipboard clip(&backend);
    clip.SetAsHandle(CF_DIB, {7});  // old content
    TClipboardFormat own = RegisterClipboardFormat("Scribbet Test Own Format");
    ClipGraphic g;
    g.placeOwn = &clip;
    g.ownFormat = own;
    clip.Assign(g);
    // CF_DIB from the earlier session is gone, although the graphic's own nested SetAsHandle came
    // first: it shares Assign's session and must not be wiped by the blocks that follow.
    EXPECT_EQ(clip.Formats(), (Formats{own, CF_BITMAP, CF_PALETTE}));
    EXPECT_EQ(clip.GetAsHandle(CF_BITMAP), (TClipboardBlock{1, 2, 3}));
    UniquePalette pal = PaletteFromClipboardBlock(*clip.GetAsHandle(CF_PALETTE));
    ASSERT_TRUE(pal);
    ASSERT_EQ(pal->Count(), 2);
    EXPECT_EQ((*pal)[1], (TPaletteEntry{40, 50, 60, 4}));
    EXPECT_FALSE(backend.IsOpen());

    ClipGraphic nothing;  // a graphic that supplies no format
    nothing.format = 0;
    nothing.withPalette = false;
    clip.Assign(nothing);
    EXPECT_TRUE(clip.Formats().empty());
}

TEST(Clipboard, RefusedDataRaisesAndClosesAgain) {
    RefusingClipboard backend;
    TClipboard clip(&backend);
    ClipGraphic g;
    try {
        clip.Assign(g);
        FAIL() << "refusal not reported";
    } catch (const EClipboardException& e) {
        EXPECT_STREQ(e.what(), "The clipboard refused the data");
    }
    // The exception must not leave the session open, or other users of the backend would be locked
    // out.
    EXPECT_FALSE(backend.IsOpen());
    // A direct SetAsHandle reports the refusal by its result, where Assign throws.
    EXPECT_FALSE(clip.SetAsHandle(CF_DIB, {1}));
}

TEST(Clipboard, GlobalObjectFollowsReplaceableBackend) {
    auto custom = std::make_unique<TMemoryClipboard>();
    // Kept because the move below gives the backend away; it is not used after the backend is
    // replaced again.
    TMemoryClipboard* raw = custom.get();
    SetClipboardBackend(std::move(custom));
    Clipboard().SetAsHandle(CF_DIB, {42});
    raw->Open();
    EXPECT_EQ(raw->GetData(CF_DIB), TClipboardBlock{42});
    raw->Close();
    SetClipboardBackend(nullptr);
    EXPECT_FALSE(Clipboard().GetAsHandle(CF_DIB).has_value()) << "default backend never saw the data";
}

TEST(ClipboardPalette, BlockConversionBounds) {
    EXPECT_EQ(PaletteFromClipboardBlock({}), nullptr);
    EXPECT_EQ(PaletteFromClipboardBlock({1, 2, 3}), nullptr) << "partial entry only";
    // 1202 bytes hold 300 whole entries of 4 bytes and 2 left over. The count is cut to 256, so
    // writing back gives 1024 bytes.
    TClipboardBlock big(300 * 4 + 2, 0x11);
    UniquePalette p = PaletteFromClipboardBlock(big);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Count(), 256);
    EXPECT_EQ(PaletteToClipboardBlock(p.get()).size(), 256u * 4);
    EXPECT_TRUE(PaletteToClipboardBlock(nullptr).empty());
}
