// AttribSummary: the character summary page of the attributes window, shown inside a scrolled
// view: a fixed heading, a line with the summary record's text and a group of stat lines taken
// from the record's six values. The record is the character service's named-value record
// (0x1000002A created, 0x1000002B text changed, 0x1000002C values changed); before it exists the
// text line stays hidden and the stat lines keep no value.
//
//   AttribSummaryPageProc  children 2 the heading, 1 the text line (hidden while the text is
//                          empty), 4 the stat group of kind 1
//   AttribStatGroupProc    creation argument the group kind: 0 heading 68597 with stats 3, 4, 5,
//                          1; 1 heading 68600 with stat 2
//   AttribStatLineProc     creation argument the stat type 0-5: a client stat line with its label,
//                          tooltip and value (type 3 with value 0 shows text 63456)
//
// Threads: the frame system's thread.
#pragma once

#include "Engine/Controls/CtlInstance.h"

#include <cstdint>

struct CharCliNamedValues;

enum : uint32_t {
    kAttribSummaryChildText = 1,
    kAttribSummaryChildHeading = 2,
    kAttribSummaryChildGroup = 4,
    kAttribStatTypes = 6,
};

// A stat type's value in a record (0 for a type without one).
uint32_t AttribStatValue(const CharCliNamedValues& record, uint32_t type);

class CAttribSummaryPage : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void OnLayout(const FrameLayoutRecord* record);
    void OnSizeQuery(FrameSizeQuery* query);
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

private:
    void Heading();
    void TextLine(const CharCliNamedValues* record);
};

class CAttribStatGroup : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void OnLayout(const FrameLayoutRecord* record);
    void OnSizeQuery(FrameSizeQuery* query);
};

class CAttribStatLine : public CCtlInstance {
public:
    void OnCreate(intptr_t argument);
    void OnLayout(const FrameLayoutRecord* record);
    void OnSizeQuery(FrameSizeQuery* query);
    intptr_t OnControl(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

    uint32_t m_type = kAttribStatTypes;

private:
    void Value(const CharCliNamedValues* record);
};

intptr_t AttribSummaryPageProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AttribStatGroupProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t AttribStatLineProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
