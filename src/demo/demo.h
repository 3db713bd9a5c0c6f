// The demo core: the sphere model, the scene's motion and projection, the floor
// and its shadows, the face shading, the light marker, and the main program.
//
// Tables count from 1: entry 0 of each table is unused.
#pragma once

#include <cstdint>

#include "extended/extended.h"
#include "support/support.h"

// Sphere model ----------------------------------------------------------------

constexpr int maxpoints = 37;
constexpr int maxsides = 70;

struct Point3 {
  float x, y, z;
};
// Coordinate number n (1..3 = x, y, z) of a point.
float& Coord(Point3& p, int n);

struct ScreenPoint {
  int16_t x, y;
};

extern Point3 Points[maxpoints + 1];
extern Point3 ModelPoints[maxpoints + 1];
extern int16_t numpoints;
extern uint16_t TRI[maxsides + 1][4];  // columns 1..3
extern int16_t numsides;
extern ScreenPoint ProjTri[maxsides + 1][4];  // corners 1..3

void BuildModel();
// BuildModel's three validations; each failure writes one line and ends the program.
void ValidatePointCount();
void ValidateSideCount();
void ValidateTriangles();

// Scene animation and projection ---------------------------------------------

extern float FloorY;
extern Point3 LightPos;
extern Point3 ObjectPos;
extern Point3 LightVec;

int32_t ProjectX(float x, float z);
int32_t ProjectY(float y, float z);
void RotatePoints(uint8_t a, uint8_t b, float angle);
// The scene motion and the pose of the sphere for the frame animated with
// FrameCount = frame.
void MoveScene(int32_t frame);
void PoseSphere(int32_t frame);

// Floor and shadows --------------------------------------------------------------

void ClearFrame();
void DrawShadows();
void DrawFloorDots();
// Where the ray from LightPos through P meets the floor plane FloorY, the depth Z
// kept at 0.1 or more.
void ShadowPoint(const Point3& P, float& X, float& Z);

// Face shading -----------------------------------------------------------------

void CrossProduct(Point3 A, Point3 B, Point3& R);
float VectorAngle(Point3 A, Point3 B);
// The colour of a face at `angle` radians from the light: 255 facing it, 1 facing away.
uint8_t FaceColour(float angle);
void DrawFaces();

// Light marker -------------------------------------------------------------------

void DrawLightMarker();

// Main program -------------------------------------------------------------------

extern uint8_t* VirtualScreen;
extern Palette* ThePalette;  // the demo's Palette
extern int32_t FrameCount;
extern uint8_t LastKey;
extern float Zoom;

// The main program's own steps: start-up after the module start-ups, the frame
// loop until Esc, and the shutdown. Ends the program.
[[noreturn]] void RunDemo();
// The start-up after the module start-ups, up to the frame loop: the VirtualScreen
// and the Palette allocated, the model built, the colour ramps filled, graphics
// mode cleared and faded in, LastKey and FrameCount set, the model saved into
// ModelPoints. RunDemo begins with it; test fixtures call it as well, so that every
// frame they check has passed through the program's own start-up.
void StartUp();
// The colour ramps of ThePalette (backdrop, shadow, floor, sphere and dots), set at
// start-up before graphics mode.
void FillColourRamps();
// One pass of the frame loop: a key, the drawing, the count, the retrace wait and
// the presentation; returns true when Esc was read.
bool RunFrame();
// Animates and draws the frame FrameCount into VirtualScreen.
void DrawFrame();
// Shows the frame FrameCount (already incremented) on the display.
void PresentFrame();
