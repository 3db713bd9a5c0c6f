// The demo core: the sphere model, the scene's motion and projection, the floor
// and its shadows, the face shading, the light marker, and the main program.
//
// Tables count from 1, as the model is described: entry 0 of each table is unused.
#pragma once

#include <cstdint>

#include "support/support.h"

// Reals ---------------------------------------------------------------------

// The nearest integer, an exact half to the even neighbour.
int32_t Round(long double value);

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
// Whether FillTriangle takes these corners as they are: each fits in 16 bits and no
// two are more than 32767 apart in x or in y.
bool FitsFillTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3);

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
// Start-up step 5: the colour ramps of ThePalette (backdrop, shadow, floor, sphere
// and dots).
void FillColourRamps();
// One pass of the frame loop (steps 1 to 12); returns true when Esc was read.
bool RunFrame();
// Steps 2 to 9 of a frame: animate and draw the frame FrameCount into VirtualScreen.
void DrawFrame();
// Step 12: show the frame FrameCount (already incremented) on the display.
void PresentFrame();
