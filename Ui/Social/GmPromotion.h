// GmPromotion: the promotion window (CGmPromotionFrame, procedure GmPromotionProc), the in-game
// view's child 270. The view makes it on 0x10000143-0x10000145 (promotion kinds 0-2) with a
// GmPromotionRecord {kind, the notification's value} as creation argument, replacing the one
// before; the window keeps the record. A kind beyond 2 comes from no caller of the client (a
// programming error, asserted, source "GmPromotion") and is kept as 2.
// Threads: the main thread only (a frame procedure).
#pragma once

#include "Engine/Controls/CtlInstance.h"

#include <cstdint>

constexpr uint32_t kGmPromotionKindLast = 2;

struct GmPromotionRecord {
    uint32_t kind;
    uint32_t value;
};

class CGmPromotionFrame : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);

    GmPromotionRecord m_record{};
};

intptr_t GmPromotionProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
