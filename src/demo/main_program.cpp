// The main program: start-up, the frame loop and the shutdown, step by step.
#include <cstring>

#include "demo/demo.h"
#include "pc/pc.h"
#include "raster/raster.h"
#include "support/support.h"

uint8_t* VirtualScreen = nullptr;
Palette* ThePalette = nullptr;
int32_t FrameCount = 0;
uint8_t LastKey = 52;
float Zoom = 0.0f;

namespace {

constexpr int32_t kVirtualScreenBytes = 64000;

// The frame counter is a signed 32-bit value that wraps; stepping it through
// uint32_t keeps the wrap defined.
int32_t NextFrameCount(int32_t count) {
  return static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
}

uint8_t UpperKey(uint8_t code) {
  return (code >= 'a' && code <= 'z') ? static_cast<uint8_t>(code - 'a' + 'A') : code;
}

// The stages of a frame for --stats and --stages, in the order the report lists them.
enum Stage { kMotion, kClear, kShadows, kDots, kFaces, kMarker, kPresent };
constexpr const char* kStageNames[] = {"motion", "clear", "shadows", "dots", "faces", "marker", "present"};

}  // namespace

void StartUp() {
  NameStages(kStageNames);
  // The start-up checks and the frame timer have run as module start-ups.
  // The off-screen frame.
  VirtualScreen = static_cast<uint8_t*>(GetMem(kVirtualScreenBytes));
  if (VirtualScreen == nullptr) HeapOverflowReport(kVirtualScreenBytes);
  // The colour table, all black.
  NewPalette(ThePalette);
  // The sphere.
  BuildModel();
  FillColourRamps();
  // Graphics mode, cleared, faded in.
  SetGraphicsMode();
  ClearScreen();
  FadeIn(ThePalette, 16);
  // No key read yet, and no frame drawn (the host may begin further on).
  LastKey = 52;
  FrameCount = FrameCountAtStart();
  // Save the model; every frame starts again from it.
  std::memcpy(&ModelPoints[1], &Points[1], sizeof(Point3) * maxpoints);
}

void FillColourRamps() {
  SetPaletteEntry(ThePalette, 0, 60, 0, 60);
  PaletteGradient(ThePalette, 1, 0, 0, 0, 64, 10, 0, 10);
  PaletteGradient(ThePalette, 64, 10, 0, 10, 128, 0, 0, 120);
  PaletteGradient(ThePalette, 128, 0, 0, 120, 192, 0, 0, 255);
  PaletteGradient(ThePalette, 192, 0, 0, 255, 255, 165, 165, 255);
}

void DrawFrame() {
  StageMark(kMotion, nullptr);
  MoveScene(FrameCount);
  PoseSphere(FrameCount);
  // Backdrop and floor.
  StageMark(kClear, VirtualScreen);
  ClearFrame();
  // A light level with or behind the sphere is drawn first, so the scene covers it.
  StageMark(kMarker, VirtualScreen);
  if (LightVec.z >= 0) DrawLightMarker();
  StageMark(kShadows, VirtualScreen);
  DrawShadows();
  StageMark(kDots, VirtualScreen);
  DrawFloorDots();
  StageMark(kFaces, VirtualScreen);
  DrawFaces();
  // A light in front of the sphere is drawn over everything.
  StageMark(kMarker, VirtualScreen);
  if (LightVec.z < 0) DrawLightMarker();
}

void PresentFrame() {
  Zoom = static_cast<float>(Extended(FrameCount) / 100);
  // Only frames 1 to 100 zoom. The counter wraps to -2^31 after 2^31 frames; a zero
  // or negative zoom would ask for corners far outside the display (and outside
  // 32 bits), so those frames are copied whole like every other frame past 100.
  if (Zoom > 0.0f && Zoom <= 1.0f) {
    // Frames 1 to 100 grow from the centre; the rest of the display keeps colour 0.
    const Extended z = Zoom;
    StretchBlit(static_cast<int16_t>(Round(160 - 159 * z)),
                static_cast<int16_t>(Round(100 - 99 * z)),
                static_cast<int16_t>(Round(159 * z + 160)),
                static_cast<int16_t>(Round(99 * z + 100)), VirtualScreen, 320, 200,
                FrameMemory());
  } else {
    CopyBlock(VirtualScreen, FrameMemory(), kVirtualScreenBytes);
  }
}

bool RunFrame() {
  // At most one key per frame, never waiting for one.
  if (KeyPressed()) LastKey = UpperKey(ReadKey());
  DrawFrame();
  FrameCount = NextFrameCount(FrameCount);
  WaitRetrace();
  StageMark(kPresent, FrameMemory());
  PresentFrame();
  FrameHook(FrameCount);
  return LastKey == kKeyEsc;
}

namespace {

[[noreturn]] void ShutDown() {
  FadeOut(ThePalette, 32);
  SetTextMode();
  DisposePalette(ThePalette);
  FreeMem(VirtualScreen, kVirtualScreenBytes);
  VirtualScreen = nullptr;
  ExitScreen("Umbralux");
  Halt(0);
}

}  // namespace

void RunDemo() {
  StartUp();
  while (!RunFrame()) {
  }
  ShutDown();
}
