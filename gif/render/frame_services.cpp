#include "gif/render/frame_services.h"

namespace gif {

namespace {

class TRenderFrameServices final : public TGIFFrameServices {
public:
    bool AssignFrom(TGIFSubImage&, const platform::TPersistent*) override { return false; }
    bool AssignTo(TGIFSubImage&, platform::TPersistent*) override { return false; }
    std::shared_ptr<platform::TBitmap> FrameBitmap(TGIFSubImage&) override { return nullptr; }
};

}  // namespace

TGIFFrameServices& RenderFrameServices() {
    static TRenderFrameServices services;
    return services;
}

}  // namespace gif
