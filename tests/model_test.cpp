/*
 * Builds the point and triangle tables and checks them as geometry: index ranges, chosen rows,
 * edge pairing, coordinates, radius and winding. The tests work on the global tables Points and
 * TRI and their counts numpoints and numsides, all indexed from 1, which the fixture rebuilds
 * before each test. The last part damages one or more entries on purpose and runs the validation
 * routines, in a child process where the routine is expected to end the program.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "demo/demo.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/machine_fixture.h"

namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;

class ModelTest : public ::testing::Test {
 protected:
  // The tables are global and some tests below overwrite them, so the model is rebuilt for each
  // test rather than shared.
  void SetUp() override {
    ResetMachineForTest();
    BuildModel();
  }
};

TEST_F(ModelTest, CountsAndIndexRangeWithoutMessage) {
  EXPECT_EQ(numpoints, 37);
  EXPECT_EQ(numsides, 70);
  // The start values lie outside the expected range, so the first entry replaces both. Ending at 1
  // and 37 shows that the first and the last point are both in use.
  int lo = 1000, hi = 0;
  for (int i = 1; i <= numsides; ++i) {
    for (int j = 1; j <= 3; ++j) {
      lo = std::min<int>(lo, TRI[i][j]);
      hi = std::max<int>(hi, TRI[i][j]);
    }
  }
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 37);
  EXPECT_EQ(ConsoleCapture(), "");
}

TEST_F(ModelTest, TriangleRows) {
  struct Row {
    int row, a, b, c;
  };
  // Row 11 (1, 9, 3) is where the fan around point 1 closes, from its ring's last point, 9, back
  // to the first, 3. Row 12 closes the fan around point 2 between 31 and 37.
  const Row rows[] = {{1, 1, 4, 5},     {2, 2, 36, 35},   {3, 1, 5, 6},    {4, 2, 35, 34},
                      {11, 1, 9, 3},    {12, 2, 31, 37},  {13, 1, 3, 4},   {14, 2, 37, 36},
                      {15, 11, 5, 4},   {16, 11, 12, 5},  {70, 31, 32, 25}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.row);
    EXPECT_EQ(TRI[r.row][1], r.a);
    EXPECT_EQ(TRI[r.row][2], r.b);
    EXPECT_EQ(TRI[r.row][3], r.c);
  }
}

// A closed, consistently wound surface: every edge A -> B of a triangle is met
// once more, as B -> A, in exactly one other triangle.
TEST_F(ModelTest, EveryEdgeSharedOnceInTheOtherDirection) {
  // Counts each edge by direction, with one spare slot because points start at 1. The step j % 3 +
  // 1 takes 1, 2, 3 to 2, 3, 1, so row (1, 4, 5) counts 1->4, 4->5 and 5->1.
  int directed[maxpoints + 1][maxpoints + 1] = {};
  for (int i = 1; i <= numsides; ++i)
    for (int j = 1; j <= 3; ++j) ++directed[TRI[i][j]][TRI[i][j % 3 + 1]];
  int edges = 0;
  for (int a = 1; a <= maxpoints; ++a) {
    for (int b = 1; b <= maxpoints; ++b) {
      if (directed[a][b] == 0) continue;
      ++edges;
      EXPECT_EQ(directed[a][b], 1) << a << "->" << b;
      EXPECT_EQ(directed[b][a], 1) << b << "->" << a;
    }
  }
  // 70 triangles with 3 edges each give 210 directed edges, two for each of the 105 undirected
  // ones.
  EXPECT_EQ(edges, 2 * 105);  // 37 - 105 + 70 = 2
}

TEST_F(ModelTest, ScaledPoints) {
  const long double deg = kPi / 180.0L;
  // A ring of radius 1/4 at height q lies on the sphere: 1/16 + 3/16 = 1/4, the square of 0.5.
  const long double q = std::sqrt(3.0L) / 4.0L;
  struct Case {
    int index;
    long double x, y, z;
  };
  const Case cases[] = {
      {1, 0, -0.5L, 0},
      {2, 0, 0.5L, 0},
      {3, std::cos(360.0L / 7 * deg) / 4, -q, std::sin(360.0L / 7 * deg) / 4},
      {9, 0.25L, -q, 0},
      {22, 0.5L, 0, 0},
      {37, std::cos(720.0L / 7 * deg) / 4, q, std::sin(720.0L / 7 * deg) / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_NEAR(Points[c.index].x, c.x, 1e-7);
    EXPECT_NEAR(Points[c.index].y, c.y, 1e-7);
    EXPECT_NEAR(Points[c.index].z, c.z, 1e-7);
  }
  // The two poles must be exact, without the tolerance used above.
  EXPECT_EQ(Points[1].y, -0.5f);
  EXPECT_EQ(Points[2].y, 0.5f);
}

TEST_F(ModelTest, RingFourLiesExactlyOnTheEquator) {
  for (int k = 17; k <= 23; ++k) EXPECT_EQ(Points[k].y, 0.0f) << "point " << k;
}

TEST_F(ModelTest, EveryPointAtRadiusHalf) {
  for (int k = 1; k <= numpoints; ++k) {
    const double r = std::sqrt(double(Points[k].x) * Points[k].x +
                               double(Points[k].y) * Points[k].y +
                               double(Points[k].z) * Points[k].z);
    EXPECT_NEAR(r, 0.5, 1e-7) << "point " << k;
  }
}

TEST_F(ModelTest, EveryTriangleWoundOutward) {
  for (int i = 1; i <= numsides; ++i) {
    const Point3& A = Points[TRI[i][1]];
    const Point3& B = Points[TRI[i][2]];
    const Point3& C = Points[TRI[i][3]];
    const double ux = B.x - A.x, uy = B.y - A.y, uz = B.z - A.z;
    const double vx = C.x - A.x, vy = C.y - A.y, vz = C.z - A.z;
    // The cross product of AB and AC; its direction depends on the order in which the row names
    // its corners.
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    // The centroid points away from the centre; the normal must agree with it.
    const double mx = A.x + B.x + C.x, my = A.y + B.y + C.y, mz = A.z + B.z + C.z;
    // The centroid is left undivided by 3, as only the sign matters. A triangle without area gives
    // 0 and fails too.
    EXPECT_GT(nx * mx + ny * my + nz * mz, 0.0) << "triangle " << i;
  }
}

TEST_F(ModelTest, TwentyEightFacesTurnToTheViewerUnrotated) {
  int facing = 0;
  for (int i = 1; i <= numsides; ++i) {
    int64_t x[4], y[4];
    for (int j = 1; j <= 3; ++j) {
      const Point3& p = Points[TRI[i][j]];
      const float z = static_cast<float>(Extended(p.z) + 3);
      x[j] = ProjectX(p.x, z);
      y[j] = ProjectY(p.y, z);
    }
    // Twice the signed area of the projected triangle. A value of 0, a triangle seen edge-on,
    // counts as facing.
    const int64_t s = (x[2] - x[1]) * (y[3] - y[1]) - (y[2] - y[1]) * (x[3] - x[1]);
    if (s >= 0) ++facing;
  }
  EXPECT_EQ(facing, 28);
}

// A model that fails a check: the damage done to the built model, the check that
// finds it, and its one line (the program then ends with code 1).
struct BrokenModel {
  const char* name;
  void (*damage)();
  void (*validate)();
  // Used as a regular expression, so the brackets of a TRI entry are escaped in the cases.
  const char* line;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const BrokenModel& c, std::ostream* os) { *os << c.name; }

class ModelDeathTest : public ModelTest, public ::testing::WithParamInterface<BrokenModel> {};

TEST_P(ModelDeathTest, EndsWithItsErrorLine) {
  GetParam().damage();
  // The exit procedure is set inside the statement, so it is installed only in the child process
  // that is expected to end.
  EXPECT_EXIT(
      {
        SetExitProc(ShowConsoleOnExit);
        GetParam().validate();
      },
      ::testing::ExitedWithCode(1), std::string("^Error: ") + GetParam().line + "\r?\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Checks, ModelDeathTest,
    ::testing::Values(
        BrokenModel{"WrongPointCount", [] { numpoints = 36; }, ValidatePointCount, "numpoints<>maxpoints"},
        BrokenModel{"WrongSideCount", [] { numsides = 69; }, ValidateSideCount, "numsides<>maxsides"},
        BrokenModel{"EntryAboveNumpointsNamesItsRowAndColumn", [] { TRI[12][3] = 38; }, ValidateTriangles,
                    "TRI\\[12,3\\]>numpoints"},
        // The first failing entry in row order is the one reported.
        BrokenModel{"FirstFailingEntryInRowOrderIsReported",
                    [] {
                      // Row 40 is damaged first, yet 9,2 must be reported: the order of the scan
                      // decides, not the order of the damage or the size of the value.
                      TRI[40][1] = 38;
                      TRI[9][2] = 100;
                      TRI[9][3] = 39;
                    },
                    ValidateTriangles, "TRI\\[9,2\\]>numpoints"},
        // The entry is unsigned: 65535 is a large number, not -1.
        BrokenModel{"EntryIsComparedUnsigned", [] { TRI[70][1] = 65535; }, ValidateTriangles,
                    "TRI\\[70,1\\]>numpoints"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the upper bound is tested: 0 and numpoints itself pass.
TEST_F(ModelTest, EntriesZeroAndNumpointsPassValidation) {
  TRI[5][2] = 0;
  TRI[6][1] = 37;
  // A failed check would end the program, so reaching the last line is part of the result.
  ValidateTriangles();
  ValidatePointCount();
  ValidateSideCount();
  EXPECT_EQ(ConsoleCapture(), "");
}

}  // namespace
