// ClientStage: the stage screenshots and the run-until aid (prefix Client), developer aids
// read from the environment. With HV_SCREENSHOTS naming a folder, the update splash's picture
// is written there as "1-update.bmp" the first time its bar passes half way, and the UI
// device's back buffer as "2-login.bmp" once the login screen's frame has been shown for two
// seconds with no text decode pending and the account server's announcements have been on
// show for two seconds too (awaited at most a minute); with HV_RUN_UNTIL=login the client then
// asks the event system to quit. Likewise the back buffer is written as "5-world.bmp" once the
// in-game view has been on show for three seconds with nothing pending, the controlled
// character's figure drawn in full among it (awaited at most two minutes), and
// HV_RUN_UNTIL=world then quits; the in-game view's all-bags window as "6-bags.bmp" (its
// rectangle in "6-bags.txt") the first time it has been on show for a second and a half and
// fifteen frames with no file outstanding and every text decoded; the
// loading screen as "4-loading.bmp" once it has been on show for a second. Files
// are only written inside the named folder. While the login screen waits for its picture, an
// automatic login (message 79) is held back and handed on once the picture is taken. With
// HV_LOG_FILE naming a file, the log's lines of level 1 and up are appended to it (UTF-8), each
// after the seconds since ClientStageInit, from ClientStageInit to ClientStageStop.
// HV_RUN_WINDOWS=1 (with HV_SCREENSHOTS) turns the frame toolkit's text trace on and, once the
// world's picture is taken, describes every window the in-game view shows (a window-table row,
// the party window, the world map, the view's prompts, the start menu's pop-up, the target frame
// while it shows a target, the root's dialogs such as the options and the quit menu, and the
// tooltip) the first time it has been on
// show for a second and a half and fifteen frames with no file outstanding, every text decoded
// and faded in (at most ten seconds): "windows-live/NAME.txt" with the window's frame, what it
// covers and every line of text on show, in the picture's pixels, and the log line "Stage: the
// window NAME is described"; it is described again when it opens anew. With HV_RUN_CREATE each
// creation page is described likewise (CreateChapter ... CreateName) and the leg goes on once
// its description has been taken away (a hand took the display's picture beside it), or after
// ten seconds.
// Threads: ClientStageInit on the entry thread before the loop; the rest on the main thread.
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Frames/FrApi.h"

#include <cstdint>
#include <string>

// Reads the environment (ClientMain, once) and hands the update splash its paint hook when
// screenshots are asked for.
void ClientStageInit();
// Takes the hook back (the shutdown handler).
void ClientStageStop();
// The login screen frame's procedure: the login screen's own, watched for the stage.
intptr_t ClientStageLoginProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The character selection's procedure (UiChSelectProc), watched for the stage: "3-characters.bmp"
// once it has been on show for two seconds with every text decoded and the shown character's
// figure drawn in full (awaited at most a minute; HV_RUN_UNTIL=characters then quits); with HV_AUTO_PLAY=1 it then selects the "character" option's character and plays
// (message 71), once per run.
intptr_t ClientStageSelectProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// HV_RUN_CREATE=NAME: instead of playing, the selection's Create button once the selection's picture
// is taken; the kind page's Next (a role-playing character) a second after it shows; the creation
// pages' Next a second apart up to the name page, where NAME is typed; "3b-creation.bmp" once the
// name page has shown the accepted name for two seconds with nothing pending (the character being
// made shown, its pieces there; awaited at most a minute), and the creation screen's Create. The new
// character enters the world; once the world's picture is taken the client leaves for the
// character selection (as the quit menu's choice, the game connection left), picks the new
// character there as a click on its slot does, takes "3c-created.bmp" with "3c-created.txt" (as
// 3-characters.txt) once the selection shows it, and then ends with
// HV_RUN_UNTIL=world, or plays the new character with HV_AUTO_PLAY=1. A character's name has two
// words: a NAME of one word is created with the family name "Wayfarer"; a NAME that makes no name
// is logged and ignored.
// HV_RUN_STORE=1 adds the store leg (without HV_RUN_CREATE): once the selection's picture is
// taken, its store button; "3d-store.bmp" once the store has shown its start page for two
// seconds with nothing pending (awaited at most a minute), then its catalogue as the catalogue tab
// shows it and "3e-store-catalog.bmp" the same way, then the bar's leave button; back on the
// selection, "3f-store-back.bmp" two seconds after the store's close returned there, and then
// HV_AUTO_PLAY plays on.
// The store frame's procedure (StoreFrameProc), driven for it.
intptr_t ClientStageStoreProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The name HV_RUN_CREATE's value makes: letters in words one space apart, a single word with the
// family name " Wayfarer", at most 19 characters; "" when it makes none.
std::wstring ClientStageCreateName(const std::wstring& given);
// The kind page's procedure (CrKindProc) and the creation frame's (CharCreateProc), driven for it.
intptr_t ClientStageKindProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
intptr_t ClientStageCreateProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The loading screen's procedure (LdFrameProc), watched for the stage.
intptr_t ClientStageLoadingProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);
// The in-game view's procedure (GmViewProc), watched for the stage.
intptr_t ClientStageViewProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// Where a world point falls on a view of that rectangle (frame coordinates, y up) seen from the
// eye toward the target with the field of view (diagonal at 4:3, as the in-game view's
// perspective takes it), the world's up being -z; false behind the eye.
bool ClientStageProject(const Vector3& eye, const Vector3& target, float fieldOfView, const struct FrameRect& r,
                        const Vector3& p, float* x, float* y);

// The stages' settle rule on the event context's millisecond clock, which may pass 2^32 (at a
// map entry it starts again near zero, and may start just below it): true once the screen has
// been on show for `settleMs` since `shownAt` and nothing was seen pending for as long (`busyAt`
// when something last was; null when nothing ever was).
bool ClientStageQuiet(uint32_t now, uint32_t shownAt, const uint32_t* busyAt, uint32_t settleMs);

// The player's own walk under way by its keys: a walk or turn key held, or the character running
// on by itself. The world does not count as settled while it is.
struct GmWalkHeld;
bool ClientStageWalkHeld(const GmWalkHeld& held);

// The path of `name` inside `folder` (a relative folder is taken from the current folder, the
// executable's), or "" when the folder is empty or the name is not a plain file name (no
// separators, no drive, no "..").
std::wstring ClientStagePath(const std::wstring& folder, const wchar_t* name);
