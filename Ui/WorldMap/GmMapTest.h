// GmMapTest: test hooks of the world map (its map table's lookup, its frames' objects read back,
// a location tag rebuilt by hand).
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/WorldMap/GmMapHelpers.h"
#include "Ui/WorldMap/GmMapWindow.h"
#include "Ui/WorldMap/GmMapWorld.h"

#include <cstdint>

// Rebuilds the tag's layers from the services (what the notifications do).
void GmMapLocationTagRebuild(FrameId frame);

// Where the map rows come from: ConstMissionFind, or the lookup put in here (null restores
// the table). The lookup answers null for "no map".
void GmMapSetMapTable(const ConstMissionRow* (*find)(uint32_t map));

// The window object of a map window frame (null for another frame).
CMapWindow* MapWindowGet(FrameId frame);

// The object of a world map frame (null for another frame).
CMapWorld* MapWorldGet(FrameId frame);
