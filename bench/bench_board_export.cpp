// The drawing pad's save and copy of a 60-snapshot animation, through the
// board logic as the window runs it: the 60-step drawing history of the
// shared workloads drawn onto an 800x600 board, one snapshot per step.
//
//   BM_BoardSave/board_60          ToolButton3Click with the animation
//                                  option: export image, temporary file,
//                                  fsync, rename (CPU of all threads)
//   BM_BoardCopy/board_60          ToolButton2Click onto the in-memory
//                                  clipboard
//   BM_BoardSave/board_60/convert  peer: ImageMagick's convert -delay 40
//                                  -loop 0 of the same 60 pictures into one
//                                  GIF (its CPU time, as a child process)
//   BM_BoardMemory/board_60        one run: the memory a snapshot holds
//                                  (history_MiB_per_snapshot, from the
//                                  allocator) and the most the save holds
//                                  beyond the filled history, sampled at
//                                  every progress report (export_peak_MiB)
// Items are pixels (28.8 M per export).
#include <benchmark/benchmark.h>

#ifdef SCRIBBET_BENCH_BOARD

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/board/board_view.h"
#include "app/board/main_form.h"
#include "bench_support.h"
#include "gif/image/gif_image.h"
#include "platform/canvas.h"
#include "platform/picture.h"

namespace {

constexpr int kSteps = 60;
namespace fs = std::filesystem;

// Bytes the program holds from the allocator now (heap and mapped blocks).
std::size_t HeldBytes() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The window's effects: none, except the save dialog's answer. With
// sampleMemory, the largest HeldBytes() seen at the export's progress
// reports (every few rows of every step).
class QuietView : public app::IBoardView {
public:
    std::string saveName;
    bool sampleMemory = false;
    std::size_t heldPeak = 0;
    void SetStatusText(int, const std::string&) override {}
    void SetButtonCaption(app::TFaceButton, const std::string&) override {}
    void SetButtonFontColor(app::TFaceButton, platform::TColor) override {}
    void SetWidthItemChecked(int) override {}
    void SetGif1Checked(bool) override {}
    void SetCompactGifChecked(bool) override {}
    platform::TPoint CursorPos() override { return {}; }
    void PopupWidthMenu(platform::TPoint) override {}
    std::optional<platform::TColor> ExecuteColorDialog(platform::TColor) override { return std::nullopt; }
    std::optional<std::string> ExecuteOpenDialog() override { return std::nullopt; }
    std::optional<std::string> ExecuteSaveDialog() override { return saveName; }
    void ShowErrorMessage(const std::string&) override {}
    void InvalidateBoard(const platform::TRect&) override {}
    void MinimizeWindow() override {}
    void ProcessMessages() override {}
    void ShowProgress(platform::TProgressStage, int, const std::string&) override {
        if (sampleMemory) heldPeak = std::max(heldPeak, HeldBytes());
    }
    void EndProgress() override {}
    void ShowAnimationPreview(std::unique_ptr<gif::TGIFImage>) override {}
    std::string ProgramFolder() override { return "/"; }
    void OpenDocument(const std::string&) override {}
    void OpenUrl(const std::string&) override {}
    void StartProgram(const std::string&) override {}
};

std::string FramePath(int k) {
    char name[32];
    std::snprintf(name, sizeof name, "board_frames/%02d.png", k);
    return benchsupport::WorkloadPath(name);
}

// A shown board of 800x600 whose history holds the drawing steps, each
// drawn onto the board and recorded as a stroke is. Nullptr when the
// workload is missing.
struct PadBoard {
    QuietView view;
    app::TMainForm form{view};
    PadBoard() {
        // What the program registers at start (the clipboard format too).
        platform::RegisterPlatformPictureKinds();
        gif::RegisterGIFImageKind();
        form.FormCreate();
        form.Image1.SetControlSize(800, 600);
        form.FormShow();
    }
};

bool Fill(PadBoard& pad) {
    for (int k = 0; k < kSteps; ++k) {
        std::unique_ptr<platform::TBitmap> step = benchsupport::LoadPng24(FramePath(k));
        if (!step) return false;
        pad.form.Image1.Canvas().Draw(0, 0, *step);
        pad.form.RecordSnapshot();
    }
    return pad.form.HistoryPos == kSteps;
}

PadBoard* Shared() {
    static std::unique_ptr<PadBoard> pad = [] {
        auto made = std::make_unique<PadBoard>();
        if (!Fill(*made)) return std::unique_ptr<PadBoard>{};
        made->form.GIF1Click();
        made->view.saveName = (fs::temp_directory_path() / "scribbet-bench-board.gif").string();
        return made;
    }();
    return pad.get();
}

void BM_BoardSave(benchmark::State& state) {
    PadBoard* pad = Shared();
    if (!pad) {
        state.SkipWithError("board_frames missing");
        return;
    }
    try {
        for (auto _ : state) pad->form.ToolButton3Click();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetItemsProcessed(state.iterations() * kSteps * 800 * 600);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(pad->view.saveName));
    fs::remove(pad->view.saveName);
}
BENCHMARK(BM_BoardSave)->Name("BM_BoardSave/board_60")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_BoardCopy(benchmark::State& state) {
    PadBoard* pad = Shared();
    if (!pad) {
        state.SkipWithError("board_frames missing");
        return;
    }
    try {
        for (auto _ : state) pad->form.ToolButton2Click();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    state.SetItemsProcessed(state.iterations() * kSteps * 800 * 600);
}
BENCHMARK(BM_BoardCopy)->Name("BM_BoardCopy/board_60")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs argv without a shell; answers whether it exited with 0.
bool Run(const std::vector<std::string>& argv) {
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::freopen("/dev/null", "w", stderr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_BoardSaveConvert(benchmark::State& state) {
    // The real ImageMagick, not a wrapper earlier on the path.
    const std::string convert = "/usr/bin/convert";
    if (access(convert.c_str(), X_OK) != 0 || !fs::exists(FramePath(0))) {
        state.SkipWithError("ImageMagick or board_frames missing");
        return;
    }
    const std::string out = (fs::temp_directory_path() / "scribbet-bench-convert.gif").string();
    std::vector<std::string> argv = {convert, "-delay", "40", "-loop", "0"};
    for (int k = 0; k < kSteps; ++k) argv.push_back(FramePath(k));
    argv.push_back(out);
    for (auto _ : state) {
        const double before = ChildrenCpuSeconds();
        if (!Run(argv)) {
            state.SkipWithError("convert failed");
            return;
        }
        state.SetIterationTime(ChildrenCpuSeconds() - before);
    }
    state.SetItemsProcessed(state.iterations() * kSteps * 800 * 600);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(out));
    fs::remove(out);
}
BENCHMARK(BM_BoardSaveConvert)
    ->Name("BM_BoardSave/board_60/convert")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void BM_BoardMemory(benchmark::State& state) {
    constexpr double MiB = 1024.0 * 1024.0;
    for (auto _ : state) {
        auto pad = std::make_unique<PadBoard>();
        std::unique_ptr<platform::TBitmap> first = benchsupport::LoadPng24(FramePath(0));
        if (!first) {
            state.SkipWithError("board_frames missing");
            return;
        }
        // The board exists before the count starts.
        pad->form.Image1.Canvas().Draw(0, 0, *first);
        first.reset();
        std::size_t history = 0;
        for (int k = 0; k < kSteps; ++k) {
            std::unique_ptr<platform::TBitmap> step = benchsupport::LoadPng24(FramePath(k));
            pad->form.Image1.Canvas().Draw(0, 0, *step);
            step.reset();
            const std::size_t before = HeldBytes();
            pad->form.RecordSnapshot();
            history += HeldBytes() - before;
        }
        pad->form.GIF1Click();
        pad->view.saveName = (fs::temp_directory_path() / "scribbet-bench-memory.gif").string();
        const std::size_t base = HeldBytes();
        pad->view.heldPeak = base;
        pad->view.sampleMemory = true;
        try {
            pad->form.ToolButton3Click();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        pad->view.sampleMemory = false;
        fs::remove(pad->view.saveName);
        state.counters["history_MiB_per_snapshot"] = static_cast<double>(history) / kSteps / MiB;
        state.counters["history_MiB"] = static_cast<double>(history) / MiB;
        state.counters["export_peak_MiB"] = static_cast<double>(pad->view.heldPeak - base) / MiB;
    }
}
BENCHMARK(BM_BoardMemory)->Name("BM_BoardMemory/board_60")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

#endif  // SCRIBBET_BENCH_BOARD
