// The drawing routines against plain versions of themselves, written without tables
// or shared work, on many inputs: whatever the routines compute once and reuse must
// leave every byte as the plain forms leave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "demo/demo.h"
#include "raster/raster.h"
#include "support/scene_fixture.h"

namespace {

// DrawFloorDots in its plain form: every row and column projected where it is used.
void PlainDrawFloorDots() {
  for (int i = -15; i <= 15; ++i) {
    for (int j = 1; j <= 31; ++j) {
      const uint8_t colour = static_cast<uint8_t>(255 - 4 * j);
      int32_t row = ProjectY(FloorY, static_cast<float>(j));
      if (row <= 199) {
        const int32_t column = ProjectX(static_cast<float>(i), static_cast<float>(j));
        if (column >= 0 && column <= 319) VirtualScreen[row * 320 + column] = colour;
      }
      const float ceiling = static_cast<float>(Extended(FloorY) + 5);
      row = ProjectY(ceiling, static_cast<float>(j));
      if (row >= 0) {
        const int32_t column = ProjectX(static_cast<float>(i), static_cast<float>(j));
        if (column >= 0 && column <= 319) VirtualScreen[row * 320 + column] = colour;
      }
    }
  }
}

// DrawShadows in its plain form: every corner of every triangle cast and projected.
void PlainDrawShadows() {
  for (int i = 1; i <= numsides; ++i) {
    int32_t x[4];
    int32_t y[4];
    for (int j = 1; j <= 3; ++j) {
      float X;
      float Z;
      ShadowPoint(Points[TRI[i][j]], X, Z);
      x[j] = ProjectX(X, Z);
      y[j] = ProjectY(FloorY, Z);
      ProjTri[i][j] = {static_cast<int16_t>(std::clamp<int32_t>(x[j], INT16_MIN, INT16_MAX)),
                       static_cast<int16_t>(std::clamp<int32_t>(y[j], INT16_MIN, INT16_MAX))};
    }
    if (FitsFillTriangle(x[1], y[1], x[2], y[2], x[3], y[3])) {
      FillTriangle(ProjTri[i][1].x, ProjTri[i][1].y, ProjTri[i][2].x, ProjTri[i][2].y,
                   ProjTri[i][3].x, ProjTri[i][3].y, 64, VirtualScreen);
    } else {
      FillLargeTriangle(x[1], y[1], x[2], y[2], x[3], y[3], 64, VirtualScreen);
    }
  }
}

// DrawFaces in its plain form: every corner of every face projected.
void PlainDrawFaces() {
  for (int i = 1; i <= numsides; ++i) {
    for (int j = 1; j <= 3; ++j) {
      const Point3& p = Points[TRI[i][j]];
      ProjTri[i][j] = {static_cast<int16_t>(ProjectX(p.x, p.z)),
                       static_cast<int16_t>(ProjectY(p.y, p.z))};
    }
    const ScreenPoint* c = ProjTri[i];
    if (TriangleOrientation(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y) < 0) continue;
    const Point3& p1 = Points[TRI[i][1]];
    const Point3& p2 = Points[TRI[i][2]];
    const Point3& p3 = Points[TRI[i][3]];
    Point3 E1;
    Point3 E2;
    E1.x = static_cast<float>(Extended(p2.x) - p1.x);
    E1.y = static_cast<float>(Extended(p2.y) - p1.y);
    E1.z = static_cast<float>(Extended(p2.z) - p1.z);
    E2.x = static_cast<float>(Extended(p3.x) - p2.x);
    E2.y = static_cast<float>(Extended(p3.y) - p2.y);
    E2.z = static_cast<float>(Extended(p3.z) - p2.z);
    Point3 N;
    CrossProduct(E1, E2, N);
    const uint8_t colour = FaceColour(VectorAngle(N, LightVec));
    FillTriangle(c[1].x, c[1].y, c[2].x, c[2].y, c[3].x, c[3].y, colour, VirtualScreen);
  }
}

class DrawingPathsTest : public SceneTest {
 protected:
  std::vector<uint8_t> Screen() const { return {screen_.begin() + 16, screen_.end() - 16}; }
  std::vector<ScreenPoint> Corners() const {
    std::vector<ScreenPoint> out;
    for (int i = 1; i <= maxsides; ++i)
      for (int j = 1; j <= 3; ++j) out.push_back(ProjTri[i][j]);
    return out;
  }
  // Runs the plain and the real version of a stage on the same pose; the pictures and
  // the corners they leave in ProjTri must be the same.
  void ExpectSame(void (*plain)(), void (*real)(), const char* what) {
    ClearFrame();
    plain();
    const std::vector<uint8_t> want = Screen();
    const std::vector<ScreenPoint> wantCorners = Corners();
    ClearFrame();
    for (int i = 1; i <= maxsides; ++i)
      for (int j = 1; j <= 3; ++j) ProjTri[i][j] = {-999, -999};
    real();
    ASSERT_TRUE(Screen() == want) << what;
    const std::vector<ScreenPoint> gotCorners = Corners();
    for (size_t n = 0; n < gotCorners.size(); ++n) {
      ASSERT_EQ(gotCorners[n].x, wantCorners[n].x) << what << ", corner " << n;
      ASSERT_EQ(gotCorners[n].y, wantCorners[n].y) << what << ", corner " << n;
    }
    ASSERT_TRUE(GuardsIntact());
  }
};

// Poses of the run, the frames with shadow corners at the clamped depth and beyond 16
// bits among them, and lights moved away from the path of the motion.
std::vector<int32_t> Frames() {
  std::vector<int32_t> frames = {0, 1, 2506, 2507, 8614, 8615};
  for (int32_t f = 0; f < 12000; f += 7) frames.push_back(f);
  return frames;
}

TEST_F(DrawingPathsTest, FacesMatchThePlainForm) {
  for (const int32_t frame : Frames()) {
    MoveScene(frame);
    PoseSphere(frame);
    ExpectSame(PlainDrawFaces, DrawFaces, ("frame " + std::to_string(frame)).c_str());
  }
  // The sphere moved about in front of the eye, some points repeated in TRI.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> shift(-1.5f, 1.5f);
  std::uniform_int_distribution<int> point(1, maxpoints);
  for (int n = 0; n < 300; ++n) {
    MoveScene(n * 17);
    PoseSphere(n * 17);
    const float dx = shift(rng), dy = shift(rng);
    for (int k = 1; k <= numpoints; ++k) {
      Points[k].x += dx;
      Points[k].y += dy;
    }
    if (n % 3 == 0) TRI[1 + n % numsides][1 + n % 3] = static_cast<uint16_t>(point(rng));
    ExpectSame(PlainDrawFaces, DrawFaces, ("moved sphere " + std::to_string(n)).c_str());
  }
}

TEST_F(DrawingPathsTest, ShadowsMatchThePlainForm) {
  for (const int32_t frame : Frames()) {
    MoveScene(frame);
    PoseSphere(frame);
    ExpectSame(PlainDrawShadows, DrawShadows, ("frame " + std::to_string(frame)).c_str());
  }
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> across(-3.0f, 3.0f), height(0.6f, 4.0f), depth(0.5f, 6.0f);
  for (int n = 0; n < 500; ++n) {
    MoveScene(n * 31);
    PoseSphere(n * 31);
    LightPos = {across(rng), height(rng), depth(rng)};
    ExpectSame(PlainDrawShadows, DrawShadows, ("light " + std::to_string(n)).c_str());
  }
}

// Floor heights over the whole range the motion gives and beyond it (the dots stay in
// the buffer for any floor below the eye with the ceiling above it).
TEST_F(DrawingPathsTest, FloorDotsMatchThePlainForm) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> height(-4.99f, -0.01f);
  std::vector<float> floors = {-3.3f, -0.7f, -2.0f, -1.0f, -4.0f};
  for (int n = 0; n < 2000; ++n) floors.push_back(height(rng));
  for (int frame = 0; frame < 400; ++frame) {
    MoveScene(frame * 13);
    floors.push_back(FloorY);
  }
  for (const float floor_y : floors) {
    FloorY = floor_y;
    ClearFrame();
    PlainDrawFloorDots();
    const std::vector<uint8_t> want = Screen();
    ClearFrame();
    DrawFloorDots();
    ASSERT_TRUE(Screen() == want) << "FloorY " << floor_y;
    ASSERT_TRUE(GuardsIntact());
  }
}

}  // namespace

namespace {

// RotatePoints in its plain form, through Coord on every access.
void PlainRotatePoints(uint8_t a, uint8_t b, float angle) {
  const float c = static_cast<float>(Cos(angle));
  const float s = static_cast<float>(Sin(angle));
  for (int i = 1; i <= numpoints; ++i) {
    const Extended u = Coord(Points[i], a);
    const Extended v = Coord(Points[i], b);
    Coord(Points[i], a) = static_cast<float>(u * c - v * s);
    Coord(Points[i], b) = static_cast<float>(u * s + v * c);
  }
}

// Every pair of coordinate numbers, equal ones and numbers beyond 3 (Coord's z)
// included, on random points and angles: the same bits.
TEST_F(DrawingPathsTest, RotatePointsMatchesThePlainForm) {
  std::mt19937 rng(19);
  std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f), angle(-700.0f, 700.0f);
  const uint8_t numbers[] = {0, 1, 2, 3, 4, 255};
  for (const uint8_t a : numbers) {
    for (const uint8_t b : numbers) {
      for (int n = 0; n < 20; ++n) {
        for (int k = 1; k <= numpoints; ++k) {
          Points[k] = {coordinate(rng), coordinate(rng), coordinate(rng)};
        }
        Point3 start[maxpoints + 1];
        std::memcpy(start, Points, sizeof Points);
        const float turn = angle(rng);
        PlainRotatePoints(a, b, turn);
        Point3 want[maxpoints + 1];
        std::memcpy(want, Points, sizeof Points);
        std::memcpy(Points, start, sizeof Points);
        RotatePoints(a, b, turn);
        ASSERT_EQ(std::memcmp(want, Points, sizeof Points), 0)
            << "a " << int{a} << ", b " << int{b} << ", angle " << turn;
      }
    }
  }
}

// The pose of many frames against the plain form: copy, three rotations, then
// ObjectPos added coordinate by coordinate through Coord.
TEST_F(DrawingPathsTest, PoseMatchesThePlainForm) {
  for (int32_t frame = 0; frame < 100000; frame += 97) {
    MoveScene(frame);
    const Extended F = frame;
    std::memcpy(&Points[1], &ModelPoints[1], sizeof(Point3) * maxpoints);
    PlainRotatePoints(2, 3, static_cast<float>(F * 0.0254_x));
    PlainRotatePoints(1, 3, static_cast<float>(F * 0.0221_x));
    PlainRotatePoints(1, 2, static_cast<float>(F * 0.0272_x));
    for (int i = 1; i <= numpoints; ++i) {
      for (int n = 1; n <= 3; ++n) {
        float& v = Coord(Points[i], n);
        v = static_cast<float>(Extended(v) + Coord(ObjectPos, n));
      }
    }
    Point3 want[maxpoints + 1];
    std::memcpy(want, Points, sizeof Points);
    PoseSphere(frame);
    ASSERT_EQ(std::memcmp(want, Points, sizeof Points), 0) << "frame " << frame;
  }
}

}  // namespace
