/*
 * Forwards frame assignment and rendering requests to the free functions of this layer, through
 * one stateless object shared by all callers.
 */
#include "gif/render/frame_services.h"

#include "gif/render/frame_import.h"
#include "gif/render/frame_render.h"

namespace gif {

namespace {

class TRenderFrameServices final : public TGIFFrameServices {
public:
    bool AssignFrom(TGIFSubImage& frame, const platform::TPersistent* source) override {
        return AssignFrameFrom(frame, source);
    }
    bool AssignTo(TGIFSubImage& frame, platform::TPersistent* dest) override { return AssignFrameTo(frame, dest); }
    // The gif:: prefix is needed: inside the class the bare name finds this method, which would
    // call itself.
    std::shared_ptr<platform::TBitmap> FrameBitmap(TGIFSubImage& frame) override { return gif::FrameBitmap(frame); }
};

}  // namespace

TGIFFrameServices& RenderFrameServices() {
    static TRenderFrameServices services;
    return services;
}

}  // namespace gif
