// The pad's open and save, on the board logic without a window: the first
// byte chooses the file's extension (GIF, BMP, PNG, JPEG) and the save
// options (animation of the snapshots, compact GIF); the rest is the file.
// With bit 4 set the rest is pasted instead, as another program would leave
// it on the clipboard: the same two bits choose its format ("GIF Image", a
// bitmap, a packed DIB, an enhanced metafile) and the top three where the
// last click was (the paste's place, on or off the board).
// Whatever opened or was pasted is saved as the pad saves it. A save may be refused with
// a message (a board whose GIF uses no colour cannot be unified), but then
// it must leave no file; a save that succeeds must write a file that reads
// back as a GIF with at least one frame, and that giflib reads as ours
// does. Anything else is a finding, not only a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/board/main_form.h"
#include "fake_view.h"
#include "fuzz_files.h"
#include "fuzz_limits.h"
#include "gif/image/gif_image.h"
#include "peer_check.h"
#include "platform/clipboard.h"
#include "platform/exceptions.h"
#include "platform/picture.h"
#include "platform/picture_limits.h"
#include "platform/png.h"
#include "platform/stream.h"
#include "same_pictures.h"

namespace {

[[noreturn]] void Finding(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_board_open: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The board reads GIF frames under the library's default limits. A file
// that reads under the small ones reads the same under those (no limit is
// met on the way), so only such files go on to the board.
bool GifWithinSmallLimits(const std::uint8_t* data, std::size_t size) {
    gif::TGIFImage probe;
    fuzz::SetSmallGifLimits(probe);
    probe.OnGIFWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
    platform::TReadOnlyMemoryStream stream(data, size);
    try {
        probe.LoadFromStream(stream);
    } catch (const platform::Exception& e) {
        return std::string(e.what()).rfind(platform::msg::ImageTooLarge, 0) != 0;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        // As the pad registers them at start.
        platform::RegisterPlatformPictureKinds();
        platform::RegisterPngPictureKind();
        gif::RegisterGIFImageKind();
        return true;
    }();
    (void)registered;
    fuzz::SetSmallPictureLimit();
    if (size == 0) return 0;
    static const char* const extensions[] = {"gif", "bmp", "png", "jpg"};
    const int kind = data[0] & 3;
    const bool animate = (data[0] & 4) != 0, compact = (data[0] & 8) != 0, paste = (data[0] & 0x10) != 0;
    const std::uint8_t* file = data + 1;
    const std::size_t fileSize = size - 1;
    // A pasted GIF is read under the library's default limits too.
    if (kind == 0 && !GifWithinSmallLimits(file, fileSize)) return 0;

    const std::filesystem::path& folder = fuzz::WorkFolder("scribbet-fuzz-board-");
    const std::filesystem::path input = folder / (std::string("in.") + extensions[kind]);
    const std::filesystem::path output = folder / "out.gif";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(fileSize));
    }

    apptest::FakeView view;
    app::TMainForm form(view);
    form.FormCreate();
    form.Image1.SetControlSize(64, 48);
    form.FormShow();
    try {
        if (paste) {
            const platform::TClipboardFormat formats[] = {gif::GIFClipboardFormat, platform::CF_BITMAP, platform::CF_DIB,
                                                          platform::CF_ENHMETAFILE};
            platform::Clipboard().Clear();
            platform::Clipboard().SetAsHandle(formats[kind], platform::TClipboardBlock(file, file + fileSize));
            form.ReleasePoint = platform::TPoint{(data[0] >> 5 & 3) * 30 - 20, (data[0] >> 7) * 40 - 5};
            form.N14Click();
        } else {
            form.OpenPictureFile(input.string());
        }
    } catch (const platform::Exception&) {
        // A picture that does not open, or a paste of nothing usable, is
        // refused with a message.
    }
    if (form.HistoryCount() == 0) {
        form.FormClose();
        return 0;
    }
    if (animate != form.GIF1Checked) form.GIF1Click();
    // The optimiser tries many encodings of every picture, each on the
    // animation's whole screen (the widest by the tallest snapshot): under
    // the fuzzer's instrumentation a compact save of 2^16 screen pixels
    // takes a tenth of a second and more, so it runs on up to 2^13 screen
    // pixels in all (the pipeline target gives it larger pictures).
    std::int64_t width = 0, height = 0, count = 0;
    for (const auto& entry : *form.History) {
        width = std::max<std::int64_t>(width, entry->Snapshot->Width());
        height = std::max<std::int64_t>(height, entry->Snapshot->Height());
        ++count;
    }
    form.CompactGifChecked = compact && width * height * count <= (std::int64_t{1} << 13);
    view.saveAnswer = output.string();
    std::filesystem::remove(output);
    try {
        form.ToolButton3Click();
    } catch (const platform::Exception& e) {
        if (std::filesystem::exists(output)) Finding("a refused save left a file", e.what());
        form.FormClose();
        return 0;
    }
    gif::TGIFImage saved;
    try {
        saved.LoadFromFile(output.string());
    } catch (const platform::Exception& e) {
        Finding("the saved file does not read back", e.what());
    }
    if (saved.Frames().ItemCount() == 0) Finding("the saved file has no frame", output.string());
    {
        std::ifstream in(output, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        fuzz::ExpectPeerReadsAlike(bytes, saved, "the pad's save");
    }
    if (form.CompactGifChecked) {
        // The compact save shows what the plain one does.
        const std::filesystem::path plainOutput = folder / "plain.gif";
        form.CompactGifChecked = false;
        view.saveAnswer = plainOutput.string();
        std::filesystem::remove(plainOutput);
        gif::TGIFImage plain;
        try {
            form.ToolButton3Click();
            plain.LoadFromFile(plainOutput.string());
        } catch (const platform::Exception& e) {
            Finding("the plain save fails where the compact one did not", e.what());
        }
        const std::string difference = fuzz::PicturesDiffer(fuzz::Compose(plain), fuzz::Compose(saved));
        if (!difference.empty()) Finding("the compact save shows other pictures", difference);
    }
    form.FormClose();
    return 0;
}
