// GmMapInfo: the location information panel (window class CMapInfoFrame, procedure
// MapInfoProc), which the world map frame opens beside the tag of a map the player may travel
// to. It shows the map's name, picture and description, the alliance that holds a territory
// with its tabard, a district chooser (not for guild halls) and, for port maps, the ports of
// other worlds; Travel raises notification 6 and the frame reads the travel record with control
// message 70. It points at its tag with the map window's wedge.
//
// Forms: "GmMapInfo-GuildHall" (guild halls), "GmMapInfo-UsingPortList" (port maps) and
// "GmMapInfo". A port map without a port in another world, an empty port list and a guild hall
// flagged as a port map are logged and shown as a plain map; a port map without a selectable
// port keeps Travel disabled.
// Threads: the main thread only (frame procedures).
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/Controls/UiCtlInstance.h"

#include <cstdint>

enum : uint32_t {
    kMapInfoChildBorder = 0,
    kMapInfoChildCancel = 1,
    kMapInfoChildTravel = 2,
    kMapInfoChildDistrict = 3,
    kMapInfoChildGap = 4,
    kMapInfoChildPorts = 5,
    kMapInfoChildThumb = 6,
    kMapInfoChildTabard = 7,
    kMapInfoChildDesc = 8,
    kMapInfoChildPortsTitle = 9,
    kMapInfoChildTitle = 10,
};
constexpr uint32_t kMapInfoCtlTravel = 70; // out: MapInfoTravel*
constexpr uint32_t kMapInfoNotifyTravel = 6;
constexpr uint32_t kMapInfoNoTerritory = 693;

// The creation record: the map and the tag's place in the world map frame.
struct MapInfoCreate {
    uint32_t map;
    float x, y;
};
// The travel record of control message 70.
struct MapInfoTravel {
    uint32_t language;
    intptr_t argument; // the district number (0 any)
    uint32_t map;
    int32_t region;
};

class CMapInfoFrame : public CUiFrame {
public:
    void OnCreate(intptr_t argument) override;
    void OnDraw(intptr_t argument) override;
    void OnChildNotify(intptr_t argument) override;
    void OnSizeQuery(intptr_t argument) override;
    void SetMap(uint32_t map);
    void Refresh();

    uint32_t language = 18;
    intptr_t argument = -1;
    uint32_t map = 877;
    int32_t region = 7;
    Vector2 pointerTarget{0.0f, 0.0f};
    const wchar_t* form = nullptr;
    FrameSize formSize{0.0f, 0.0f};
};

intptr_t MapInfoProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t MapInfoTabardProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The panel of a frame made by MapInfoProc (null for another frame).
CMapInfoFrame* MapInfoGet(FrameId frame);
