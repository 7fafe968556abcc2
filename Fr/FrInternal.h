// FrInternal: the frame record and the calls between the toolkit's own parts.
#pragma once

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Fr/FrApi.h"

#include <cstddef>
#include <cstdint>

struct FrameRecord;

struct FrameProcEntry {
    FrameProc proc;
    uintptr_t instance;
    uint32_t flags; // bit 31 live, bits 0 to 30 user flags
};

struct FrameSubNode {
    FrameRecord* frame;
    uint32_t code;
    ListLink codeLink;  // in the code's subscriber list (or a broadcast's walk list)
    ListLink frameLink; // in the frame's subscription list
};

struct FrameProcPart {
    Array<FrameProcEntry> stack;
    uint32_t childId;
    FrameId id;
    List<FrameSubNode> subs{static_cast<uint32_t>(offsetof(FrameSubNode, frameLink))};
};

struct FrameRelationPart {
    FrameRecord* parent;
    List<FrameRecord> children;
    List<FrameRecord> layered;
    ListLink siblingLink;
    ListLink layerLink;
    uint32_t layer;
};

struct FrameTimerNode;
struct FrameTimerPart {
    ListLink link; // in the list of frames that have timers
    List<FrameTimerNode> timers;
    uint32_t tick; // serial of the last tick that advanced this frame
};

struct FrameRecord {
    FrameProcPart proc;
    FrameRelationPart rel;
    uint32_t state;
    uint32_t style;
    FrameTimerPart timer;
    intptr_t userValue;
    uint32_t tearingDown; // the procedure stack is being taken down: a nested destroy waits
};

// Ids (FrMsg).
uint32_t FrameIdIsLive(FrameId id);
FrameRecord* FrameGetRecord(FrameId id);
FrameRecord* FrameRecordOf(FrameId frame); // 0 = the root
void FrProcPartConstruct(FrameRecord* r, uint32_t childId);
void FrProcPartDestroy(FrameRecord* r);
void FrProcStackBuild(FrameRecord* r, FrameProc proc, intptr_t argument);
void FrProcStackTeardown(FrameRecord* r);
intptr_t FrNotify(FrameRecord* r, uint32_t code, intptr_t wparam, intptr_t lparam);
FrameRecord* FrRootRecord();

// Relations (FrRelation).
void FrRelationConstruct(FrameRecord* r, FrameRecord* parent);
void FrRelationDestroy(FrameRecord* r);

// Timers (FrTimer).
void FrTimerConstruct(FrameRecord* r);
void FrTimersDestroy(FrameRecord* r);

// Lifecycle (FrApi).
void FrameRecordDestroy(FrameRecord* r);
