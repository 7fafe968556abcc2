// StoreError: see StoreError.h.
#include "Ui/Store/StoreError.h"

#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Text/TextApi.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiSkinSupport.h"
#include "Ui/Store/StorePageKit.h"

#include <algorithm>

namespace {

// Draws one requirement as an icon beside its text, for account forms that report whether the
// requirement is met. The icon list is shared by all lines: it is opened on the procedure's first
// use and closed with its last frame, while each line keeps only its two child frames. A line
// starts as unmet and changes its icon cell when the flag message reaches Set.
HFrameImageList g_icons = HFrameImageList::None;

class CStoreRequirementLine : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override {
        // The argument points to the creation value, which is the text id itself; without an
        // argument the id is 0.
        const intptr_t text = argument ? *reinterpret_cast<const intptr_t*>(argument) : 0;
        const CtlImageListImage icon{g_icons, kStoreRequirementCellUnmet};
        FrameCreate(m_frame, kStoreKitRelayout, 0, &CtlImageListProc, reinterpret_cast<intptr_t>(&icon), nullptr);
        FrameCreate(m_frame, kStoreKitRelayout, 1, &CtlTextProc, reinterpret_cast<intptr_t>(TextEncode(TextId(text))), nullptr);
    }
    void OnLayout(intptr_t argument) override {
        const auto* rec = reinterpret_cast<const FrameLayoutRecord*>(argument);
        const FrameId icon = FrameGetChild(m_frame, 0), text = FrameGetChild(m_frame, 1);
        if (!rec || !icon || !text) return;
        const FrameSize is = IconSize();
        // Icon and text are centred separately; the lower bound of 0 keeps a child taller than the
        // line from getting a negative position.
        FrameSetRect(icon, FramePoint{0, std::max(0.0f, (rec->clientHeight - is.h) / 2)}, is);
        const float x = is.w + StoreKitHalfFont(m_frame);
        const FrameSize ts = FrameCalcSize(text, FrameSize{std::max(0.0f, rec->clientWidth - x), rec->clientHeight});
        FrameSetRect(text, FramePoint{x, std::max(0.0f, (rec->clientHeight - ts.h) / 2)}, ts);
    }
    void OnSizeQuery(intptr_t argument) override {
        const auto* q = reinterpret_cast<const FrameSizeQuery*>(argument);
        const FrameId text = FrameGetChild(m_frame, 1);
        if (!q || !q->answer || !text) return;
        const FrameSize is = IconSize();
        const FrameSize ts = FrameCalcSize(text, FrameSize{0, 0});
        *q->answer = FrameSize{is.w + ts.w + StoreKitHalfFont(m_frame), std::max(is.h, ts.h)};
    }
    void Set(bool unmet) {
        const CtlImageListImage icon{g_icons, unmet ? uint32_t(kStoreRequirementCellUnmet) : kStoreRequirementCellMet};
        if (const FrameId child = FrameGetChild(m_frame, 0)) FrameSend(child, 73, reinterpret_cast<intptr_t>(&icon), 0);
    }

private:
    // The icon is as tall as the text line, at least 16 units.
    FrameSize IconSize() const {
        // A half font of 7 gives 14 and so the minimum of 16; a half font of 10 gives 20.
        const float side = std::max(16.0f, 2 * StoreKitHalfFont(m_frame));
        return FrameSize{side, side};
    }
};

} // namespace

intptr_t StoreRequirementLineProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam) {
    switch (msg->code) {
    case kFrameMsgFirstUse:
        UiSkinListOpen(&g_icons, UiSkinListLoad(17, 7, 26, 32, 32, 64, 64, kStoreRequirementTexture, 4));
        return 0;
    case kFrameMsgLastFrame: UiSkinListClose(&g_icons); return 0;
    case kStoreRequirementSet:
        // Set needs the line object of a real frame, so without a frame the message falls through
        // to the general handler.
        if (msg->frame != 0) {
            UiCtlInstanceGetHandler<CStoreRequirementLine>(msg)->Set(wparam != 0);
            return 0;
        }
        break;
    default: break;
    }
    return UiCtlInstanceProc<CStoreRequirementLine>(msg, wparam, lparam);
}
