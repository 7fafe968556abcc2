// Geometry fixture of the frame toolkit tests: a 1024 x 768 virtual screen of whole pixels,
// and a procedure whose answers (size query, margins, hit tests) come from a per-frame table
// and which records the placement messages it receives.
#pragma once

#include "FrTestSupport.h"

#include "Engine/Frames/FrInternal.h"

#include <map>

struct FrGeo {
    FrameSize want{0.0f, 0.0f};           // answer to message 52
    FrameMargins margins{0, 0, 0, 0};     // answer to message 19
    int32_t frameHit = -1;                // >= 0: result stored on message 21
    std::vector<FrameRectChangedRecord> moved;
    std::vector<FrameLayoutRecord> laidOut;
    std::vector<FrameSizeQuery> queries;
    std::vector<uint32_t> hits; // codes 20 and 21 in order
};

inline std::map<FrameId, FrGeo>& FrGeoTable() {
    static std::map<FrameId, FrGeo> table;
    return table;
}

inline intptr_t FrGeoProc(const FrameMsg* msg, intptr_t wp, intptr_t lp) {
    FrGeo& g = FrGeoTable()[msg->frame];
    switch (msg->code) {
    case kFrameMsgSizeQuery: {
        auto* q = reinterpret_cast<FrameSizeQuery*>(wp);
        g.queries.push_back(*q);
        *q->answer = g.want;
        return 0;
    }
    case kFrameMsgNonclientMargins:
        *reinterpret_cast<FrameMargins*>(lp) = g.margins;
        return 0;
    case kFrameMsgRectChanged:
        g.moved.push_back(*reinterpret_cast<FrameRectChangedRecord*>(wp));
        return 0;
    case kFrameMsgLayout:
        g.laidOut.push_back(*reinterpret_cast<FrameLayoutRecord*>(wp));
        return 0;
    case kFrameMsgFrameHit:
    case kFrameMsgClientHit:
        g.hits.push_back(msg->code);
        if (msg->code == kFrameMsgFrameHit && g.frameHit >= 0)
            *reinterpret_cast<FrameHitRecord*>(wp)->result = static_cast<uint32_t>(g.frameHit);
        return 0;
    default:
        return FrameDefaultProc(msg, wp, lp);
    }
}

// A frame of the geometry procedure that wants the given size.
inline FrameId FrGeoCreate(FrameId parent, uint32_t style = 0, uint32_t childId = 0, FrameSize want = {0, 0},
                           const wchar_t* name = nullptr) {
    FrameId f = FrameCreate(parent, style, childId, FrGeoProc, 0, name);
    FrGeoTable()[f].want = want;
    return f;
}

// `struct`: a file compiled before this header in the same unit may have included <windows.h>,
// whose function FrameRect hides the type.
inline void FrExpectRect(const struct FrameRect& r, float x1, float y1, float x2, float y2, const char* what = "") {
    EXPECT_NEAR(r.x1, x1, 1e-3f) << what;
    EXPECT_NEAR(r.y1, y1, 1e-3f) << what;
    EXPECT_NEAR(r.x2, x2, 1e-3f) << what;
    EXPECT_NEAR(r.y2, y2, 1e-3f) << what;
}

class FrGeoFixture : public FrFixture {
protected:
    void SetUp() override {
        FrGeoTable().clear();
        FrameScreenStateSet(1024.0f, 768.0f, 1.0f);
        FrFixture::SetUp();
    }
    void TearDown() override {
        FrFixture::TearDown();
        FrGeoTable().clear();
    }
    // A parent frame whose client rectangle is {x1, y1, x2, y2} after the next pass.
    FrameId Parent(float x1, float y1, float x2, float y2, uint32_t style = 0) {
        FrameId p = FrGeoCreate(0, style);
        FrameSetRect(p, FramePoint{x1, y1}, FrameSize{x2 - x1, y2 - y1});
        return p;
    }
};
