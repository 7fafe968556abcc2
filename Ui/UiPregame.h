// UiPregame: the pre-game scene, child 5 of the "Game" frame. A full-screen 3-D scene behind the
// login frame, the character selection and the new-character choice: a fixed set of scene
// models with their own lights, haze and post-processing, the account's characters standing as
// preview models on one spot, and a camera on springs that moves between framings (a slow orbit
// behind the login, the chosen character, the character being created). It keeps the character
// slots with their models, dresses each model once its equipment files are in the archive,
// plays the scene's sound and music and passes its children's notifications on to the "Game"
// frame.
//
// Children (procedures from the screen table, Ui/UiScreens.h): 0 the login frame, 1 the
// character selection, 2 the character kind page, 3 "DnStat" (download status, layer 1).
//
// Messages it answers (replies through lparam where noted):
//   70 character creation ended without a character     71 character creation opens
//   72 lparam float*: the current height of the model being created (0 when unknown)
//   73 lparam float[2]: the screen extent {low, high} (-1 to 1) of the model being created
//   74 wparam look word: the model being created takes it   75 wparam UiPregameSlotItem*
//   76 wparam flag: preview the model being created (or none)
//   77 returns (and lparam uint32_t* receives) the slot being created (-1 none)
//   78 returns (and lparam uint32_t* receives) the screen code
//   79 wparam UiAutoLogin*: handed to the login frame    80 wparam GcLoginResult*: logged in
//   81 wparam camera mode 0-3                            82 sends 73 to the character selection
//   83 wparam 0/1: hide or show the current screen
// Notifications to the "Game" frame: Ui/UiGame.h (kUiPreGameNotify...).
//
// Outside data: a character whose summary cannot be read is logged and shown without
// appearance; scene model files that do not load are left out (logged); equipment files that
// never arrive leave the placeholder look while timer 1 keeps checking every second.
//
// Threads: main thread only (a frame procedure, no lock).
#pragma once

#include "Base/rtl/RtlMath.h"
#include "Engine/Frames/FrApi.h"
#include "Ui/UiSpring.h"

#include <cstdint>

class CCharPreviewModel;

// Messages of the scene not named by the "Game" frame (Ui/UiGame.h names 70, 71, 78-80, 82, 83).
enum : uint32_t {
    kUiPreGameCreateHeight = 72,
    kUiPreGameCreateExtent = 73,
    kUiPreGameSetLook = 74,
    kUiPreGameSetSlotItem = 75,
    kUiPreGamePreviewCreated = 76,
    kUiPreGameCreatingSlot = 77,
    kUiPreGameCameraMode = 81,
};

// Children of the scene.
enum : uint32_t {
    kUiPregameChildLogin = 0,
    kUiPregameChildSelect = 1,
    kUiPregameChildKind = 2,
    kUiPregameChildDownload = 3,
};

// Notifications of the character selection (child 1) the scene acts on.
enum : uint32_t {
    kUiPregameSelectEditAccount = 6,
    kUiPregameSelectAdd = 7,       // wparam UiChSelectorAdd* (Ui/Char/UiChSelector.h)
    kUiPregameSelectCreate = 8,    // wparam slot index
    kUiPregameSelectClear = 9,
    kUiPregameSelectRemoved = 10,  // wparam name
    kUiPregameSelectLogout = 11,
    kUiPregameSelectStore = 12,
    kUiPregameSelectRenamed = 13,  // wparam UiChRenamed* (Ui/Char/UiChRename.h)
    kUiPregameSelectEnter = 14,    // wparam UiChEnterGame* (Ui/Char/UiChSelect.h)
    kUiPregameSelectPreview = 15,  // wparam name or null
    kUiPregameSelectAccount = 16,
};

// Message 75: an item for an equipment slot of the model being created.
struct UiPregameSlotItem {
    uint32_t item;
    uint32_t slot;
};

// Camera modes and the inputs each allows.
enum : uint32_t {
    kUiPregameModeLogin = 0,
    kUiPregameModeClose = 1,
    kUiPregameModeCreate = 2,
    kUiPregameModeSelect = 3,
    kUiPregameAllowPitch = 1,
    kUiPregameAllowYaw = 2,
    kUiPregameAllowZoom = 4,
};

// The camera: five springs (the offset is two), the mode and the heights it frames.
struct UiPregameCamera {
    UiSpring pitch;
    UiSpring along, height; // the offset of the target from the spot
    UiSpring distance;
    UiSpring fov;
    UiSpring yaw;
    uint32_t mode;
    uint32_t allow; // kUiPregameAllow...
    float h1, h2, h3;
};

// A camera at rest in mode 0 (pitch 0, offset {-50, 75}, distance 100, 75 degrees, yaw 0).
void UiPregameCameraInit(UiPregameCamera* camera);
// One frame of dt seconds: every spring steps; in mode 0 the yaw turns at 0.01 rad/s.
void UiPregameCameraStep(UiPregameCamera* camera, float dt);
// The target and eye from the springs (current values, or the targets with useTargets).
void UiPregameCameraPoints(const UiPregameCamera& camera, const Vector3& spot, bool useTargets, Vector3* target,
                           Vector3* eye);
// The offset height the framing chooses for a mode from the model's heights and the height
// visible at the spot.
float UiPregameFrameHeight(uint32_t mode, float h2, float h3, float visible);
// The height visible at a distance for a vertical field of view.
float UiPregameVisibleHeight(float distance, float fov);

intptr_t UiPregameProc(const FrameMsg* msg, intptr_t wparam, intptr_t lparam);

// The live scene, for tests and the window that draws it (null / -1 / 0 without a scene).
const UiPregameCamera* UiPregameGetCamera();
uint32_t UiPregameSlotCount();
CCharPreviewModel* UiPregameSlotModel(uint32_t slot);
const wchar_t* UiPregameSlotName(uint32_t slot);
int32_t UiPregamePreviewedSlot();
Vector3 UiPregameSpot();
// The eye and target of the last drawn frame.
void UiPregameLastView(Vector3* eye, Vector3* target);
