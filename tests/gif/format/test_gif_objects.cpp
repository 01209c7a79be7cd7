// Colour tables, block lists and frame bounds and pixels.
#include <gtest/gtest.h>

#include "gif/colour/gif_error.h"
#include "gif/image/gif_image.h"

namespace {

// Exercises colour tables, the frame list and frame bounds directly, without reading or writing
// whole files. Failures show up in two ways, and the two helpers capture one each: ErrorOf runs a
// callable and returns the text of the exception it throws, or an empty string if it throws none,
// while Warnings gathers the messages an image reports through its callback as it carries on.
// Several tests clear the gathered list between steps, so that a check sees just the messages of
// the step before it.
std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

struct Warnings {
    std::vector<std::string> list;
    explicit Warnings(gif::TGIFImage& image) {
        // The handler keeps `this`, so the object must stay at its address for as long as the
        // image may report a warning. Installing it replaces the handler the image had before.
        image.OnGIFWarning = [this](platform::TObject*, std::uint8_t, const std::string& m) { list.push_back(m); };
    }
};

TEST(GifColorMap, FindAppendRemoveAndLookUp) {
    gif::TGIFImage image;
    Warnings w(image);
    gif::TGIFGlobalColorMap& table = image.GlobalColorTable();
    table.AppendColor(platform::clRed);
    table.AppendColor(platform::clBlue);
    table.AppendColor(platform::clRed);
    // Red sits at 0 and 2, and the answer is 2.
    EXPECT_EQ(table.FindColor(platform::clRed), 2) << "unsorted tables answer the last match";
    EXPECT_EQ(table.FindColor(platform::clLime), -1);
    // Blue is already at index 1, so nothing is added and the next append gets index 3.
    EXPECT_EQ(table.AppendColorIfMissing(platform::clBlue), 1);
    EXPECT_EQ(table.AppendColor(static_cast<platform::TColor>(0x7F00FF00)), 3) << "top byte ignored";
    EXPECT_EQ(table.ColorAt(3), platform::clLime);

    // Reading past the four entries warns and falls back to red, the colour entry 0 holds.
    // Removing at a bad index, below, throws the same text instead.
    EXPECT_EQ(table.ColorAt(300), platform::clRed);
    EXPECT_EQ(w.list, std::vector<std::string>{"Invalid color index"});
    EXPECT_EQ(ErrorOf([&] { table.RemoveColorAt(4); }), "Invalid color index");
    // Removal closes the gap: red, blue, red, lime becomes blue, red, lime.
    table.RemoveColorAt(0);
    EXPECT_EQ(table.EntryCount(), 3);
    EXPECT_EQ(table.ColorAt(0), platform::clBlue);

    for (int i = table.EntryCount(); i < 256; ++i) table.AppendColor(platform::RGB(i, 0, 0));
    // The table is full at 256, and the refused append must leave the count unchanged.
    EXPECT_EQ(ErrorOf([&] { table.AppendColor(platform::clWhite); }), "Color table overflow");
    EXPECT_EQ(table.EntryCount(), 256);

    table.ResetTable();
    w.list.clear();
    // With no entry to fall back on, the lookup first warns and then throws.
    EXPECT_EQ(ErrorOf([&] { table.ColorAt(0); }), "Color table is empty");
    EXPECT_EQ(w.list, std::vector<std::string>{"Invalid color index"});
}

TEST(GifColorMap, CapacityAndTableBits) {
    gif::TGIFLocalColorMap t(nullptr);
    t.ReserveEntries(5);
    // Capacity is rounded up beyond the request. The three results fit multiples of 16 as well as
    // powers of two from 16 up, so they do not settle which is used.
    EXPECT_EQ(t.EntryCapacity(), 16);
    t.ReserveEntries(17);
    EXPECT_EQ(t.EntryCapacity(), 32);
    t.ReserveEntries(250);
    EXPECT_EQ(t.EntryCapacity(), 256);
    // The result is the smallest b with 2^b >= count, except that a single entry still needs 1
    // bit: 128 gives 7, 129 gives 8.
    const std::pair<int, int> bits[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {128, 7}, {129, 8}, {256, 8}};
    for (auto [count, want] : bits) {
        t.ResetTable();
        for (int i = 0; i < count; ++i) t.AppendColor(platform::RGB(i, 0, 0));
        EXPECT_EQ(t.TableBits(), want) << count << " entries";
    }
    platform::TMemoryStream short3({1, 2, 3, 4, 5});
    // Two entries need 6 bytes and the stream has 5. The loop left 256 entries in the table, so a
    // count of 0 shows that neither they nor the one complete colour survive the failed read.
    EXPECT_EQ(ErrorOf([&] { t.ReadEntries(short3, 2); }), "Premature end of data");
    EXPECT_EQ(t.EntryCount(), 0);
}

TEST(GifColorMap, SortByUsage) {
    gif::TGIFImage image;
    auto frame = std::make_unique<gif::TGIFSubImage>(&image);
    frame->ApplyBounds(0, 0, 13, 1);
    gif::TGIFLocalColorMap& t = frame->LocalColorMap();
    for (int i = 0; i < 4; ++i) t.AppendColor(platform::RGB(10 * i, 0, 0));
    // Uses: old 0 once, old 1 nine times, old 2 never, old 3 three times.
    const std::uint8_t pixels[13] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3};
    std::copy(pixels, pixels + 13, frame->Data());
    // Sorting by falling use puts old 1 (nine uses) at 0, old 3 (three) at 1 and old 0 (one) at 2,
    // and drops the unused old 2.
    EXPECT_TRUE(t.SortByUsage());
    EXPECT_TRUE(t.IsSorted());
    ASSERT_EQ(t.EntryCount(), 3);
    EXPECT_EQ(t.ColorAt(0), platform::RGB(10, 0, 0));
    EXPECT_EQ(t.ColorAt(1), platform::RGB(30, 0, 0));
    EXPECT_EQ(t.ColorAt(2), platform::RGB(0, 0, 0));
    // The pixels are renumbered along with the table so that the picture stays the same: old 0
    // became 2, old 1 became 0 and old 3 became 1.
    EXPECT_EQ(frame->PixelAt(0, 0), 2);
    EXPECT_EQ(frame->PixelAt(1, 0), 0);
    EXPECT_EQ(frame->PixelAt(12, 0), 1);

    // Already in order with an unused entry at the end: kept as it is.
    t.AppendColor(platform::clWhite);
    // The uses are now 9, 3, 1 and 0, already falling, so the unused white entry is not dropped
    // this time.
    EXPECT_TRUE(t.SortByUsage());
    EXPECT_EQ(t.EntryCount(), 4);
    EXPECT_EQ(t.FindColor(platform::clWhite), 3);

    gif::TGIFLocalColorMap single(nullptr);
    single.AppendColor(platform::clRed);
    EXPECT_FALSE(single.SortByUsage());
    EXPECT_FALSE(single.IsSorted());
    // The frame joins the image only now, so the sort above reached its pixels without the frame
    // being listed.
    image.AddFrame(std::move(frame));
}

TEST(GifList, DeleteDetachAndIndexErrors) {
    gif::TGIFImage image;
    for (int i = 0; i < 3; ++i) image.AddFrame(std::make_unique<gif::TGIFSubImage>(&image));
    gif::TGIFImageList& frames = image.Frames();
    EXPECT_EQ(ErrorOf([&] { frames.ItemAt(3); }), "List index out of bounds (3)");
    gif::TGIFSubImage stranger(&image);
    // The stranger names the same image as its owner but was never added, so Detach answers -1 and
    // the list is untouched.
    EXPECT_EQ(frames.Detach(&stranger), -1);
    EXPECT_EQ(frames.ItemCount(), 3);
    {
        // Freeing a listed frame takes it out of the list.
        std::unique_ptr<gif::TGIFItem> taken(frames.ItemAt(1));
        // Detach returns the former index and drops the entry at once, before `taken` frees the
        // frame at the end of the scope.
        EXPECT_EQ(frames.Detach(taken.get()), 1);
        EXPECT_EQ(frames.ItemCount(), 2);
    }
    frames.DeleteAll();
    EXPECT_EQ(frames.ItemCount(), 0);
    EXPECT_EQ(gif::TGIFTrailer(&image).RequiredVersion(), gif::fv87a);
}

TEST(GifFrame, BoundsGrowTheScreen) {
    gif::TGIFImage image;
    Warnings w(image);
    auto owned = std::make_unique<gif::TGIFSubImage>(&image);
    gif::TGIFSubImage* frame = owned.get();
    image.AddFrame(std::move(owned));
    frame->ApplyBounds(0, 0, 20, 10);
    EXPECT_TRUE(w.list.empty()) << "an empty screen grows silently";
    EXPECT_EQ(image.Width(), 20);
    frame->SetImageLeft(90);
    // Puts the screen back below the 90 + 20 = 110 the frame needs. Messages from this setup are
    // cleared before the real step.
    image.FileHeader().SetScreenWidth(100);
    w.list.clear();
    // Setting the same value again still checks the bounds, so the screen grows from 100 to 110
    // with both warnings.
    frame->SetImageLeft(90);
    EXPECT_EQ(image.Width(), 110);
    EXPECT_EQ(w.list, (std::vector<std::string>{"Image width too small for contained frames",
                                                "Image exceeds Logical Screen size"}));
    EXPECT_EQ(frame->PixelBytes(), 200) << "a move keeps the pixels";

    frame->Data()[5] = 9;
    // The size goes from 20 x 10 to 10 x 10, and the mark set at byte 5 shows whether old pixels
    // were carried over.
    frame->SetImageWidth(10);
    EXPECT_EQ(frame->PixelBytes(), 100);
    EXPECT_EQ(frame->Data()[5], 0) << "a size change gives a fresh zero-filled buffer";

    EXPECT_EQ(ErrorOf([&] { frame->PixelAt(-1, 0); }), "Invalid pixel coordinates");
    EXPECT_EQ(ErrorOf([&] { frame->PixelAt(0, 10); }), "Invalid pixel coordinates");
    frame->SetImageHeight(0);
    // With height 0 no row number is valid, so the range error comes first. With height 5 and
    // width 0, below, row 0 is in range and the empty image is reported.
    EXPECT_EQ(ErrorOf([&] { frame->RowPointer(0); }), "Invalid pixel coordinates");
    frame->SetImageHeight(5);
    frame->SetImageWidth(0);
    EXPECT_EQ(ErrorOf([&] { frame->RowPointer(0); }), "Image is empty");
    EXPECT_TRUE(frame->IsEmpty());
}

TEST(GifFrame, TransparentIndexIsCheckedAgainstTheActiveTable) {
    gif::TGIFImage image;
    Warnings w(image);
    gif::TGIFSubImage frame(&image);
    gif::TGIFGraphicControlExtension gce(&frame);
    // Constructing the extension on the frame already links the two; it is not appended to the
    // frame's blocks here.
    EXPECT_EQ(frame.ControlExtension(), &gce);
    EXPECT_EQ(frame.ActiveColorMap(), &frame.LocalColorMap());
    gce.SetTransparentIndex(20);
    EXPECT_EQ(gce.TransparentIndex(), 20) << "no table: any index";
    for (int i = 0; i < 16; ++i) image.GlobalColorTable().AppendColor(platform::RGB(i, 0, 0));
    // The local table is empty, so the global one becomes active although the frame was never
    // added to the image.
    EXPECT_EQ(frame.ActiveColorMap(), &image.GlobalColorTable());
    gce.SetTransparentIndex(20);
    // Only 0 to 15 are valid now, so 20 is replaced by 0 with a warning.
    EXPECT_EQ(gce.TransparentIndex(), 0);
    EXPECT_EQ(w.list, std::vector<std::string>{"Invalid color index"});
    gce.SetDisposalMethod(gif::fdToPrevious);
    gce.SetHasTransparency(true);
    // The disposal method is stored from bit 2 and transparency in bit 0: 3 * 4 + 1 = 13.
    EXPECT_EQ(gce.Record()[1], (3 << 2) | 1);
    EXPECT_TRUE(frame.IsTransparent());
}

}  // namespace
