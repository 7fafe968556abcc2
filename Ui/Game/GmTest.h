// GmTest: test hooks of the in-game view's smaller parts (the cinematic effects, labels, match
// intro, skill monitor, target panel and start menu): their links replaced by a table of the
// test's own (null puts the bound one back) and their state read back.
#pragma once

#include "Engine/Frames/FrApi.h"
#include "Ui/Game/GmCinematicEffects.h"
#include "Ui/Game/GmMatch.h"
#include "Ui/Game/GmSkMonitor.h"
#include "Ui/Game/GmTarget.h"
#include "Ui/Game/StartMenuBar.h"

#include <cstdint>

void GmCinematicSetLinks(const GmCinematicLinks* links);

// The live labels (ascending frame ids).
uint32_t GmLabelCount();

void GmMatchSetLinks(const GmMatchLinks* links);

// The monitor's and an agent row's state (zeros for another frame).
GmSkMonitor GmSkMonitorRead(FrameId monitor);
GmSkMonitorAgent GmSkMonitorAgentRead(FrameId agentFrame);

void GmTargetSetLinks(const GmTargetLinks* links);

// The menu's 20 items: entries and kStartMenuSeparator.
uint32_t StartMenuOrder(uint32_t index);

// Replaces the state reader (null: the services).
void StartMenuSetStateHook(StartMenuState (*reader)());
