// Triangles with corners beyond what FillTriangle is built for.
//
// Such a triangle is cut to a guard band, the rectangle kBandLeft..kBandRight x
// kBandTop..kBandBottom: 8192 pixels of margin on every side of the buffer, and
// narrow enough (16704 x 16584) that every corner of the cut polygon fits in 16 bits
// and no two are more than 32767 apart. The cut polygon is convex and is filled as a
// fan of triangles from its first corner; both ends of every span are painted, so the
// fan leaves no gap along its inner edges.
//
// A cut point is the exact intersection of an edge with a side of the band, rounded
// to the nearest pixel (halves upward). It is computed from the edge's end points in
// an order-independent way, so two triangles that share an edge cut it at the same
// point. Edges lying within the band keep their corners; an edge that is cut moves by
// less than half a pixel, and on the screen, 8192 pixels away from the cut, by less
// than that. Triangles that already suit FillTriangle never come here.
#include "raster/raster.h"

#include <algorithm>

namespace {

constexpr int64_t kBandLeft = -8192;
constexpr int64_t kBandRight = 319 + 8192;
constexpr int64_t kBandTop = -8192;
constexpr int64_t kBandBottom = 199 + 8192;

// A cut keeps at most two corners per edge, so four cuts of a triangle never leave
// more than 3 * 2^4 (a convex one has at most 7; rounded cut points need not be).
constexpr int kMaxCorners = 48;

__extension__ typedef __int128 Wide;

struct Corner {
  int64_t x, y;
};

struct Polygon {
  Corner corner[kMaxCorners];
  int count;
};

bool FitsInt16(int32_t v) { return v >= -32768 && v <= 32767; }

bool CloseEnough(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return d >= -32767 && d <= 32767;
}

// floor(num / den + 1/2) for den != 0.
int64_t RoundedQuotient(Wide num, Wide den) {
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const Wide twice = 2 * num + den;
  const Wide twiceDen = 2 * den;
  Wide q = twice / twiceDen;
  if (twice % twiceDen != 0 && twice < 0) --q;
  return static_cast<int64_t>(q);
}

// The coordinate `along` of the point of segment p-q whose coordinate `across` is
// `at`, where p and q lie on opposite sides of `at`. Writing the exact value as
// (p.along * (q.across - p.across) + (at - p.across) * (q.along - p.along)) /
// (q.across - p.across) gives the same fraction from either end.
int64_t CutAt(int64_t pAcross, int64_t pAlong, int64_t qAcross, int64_t qAlong, int64_t at) {
  const Wide den = static_cast<Wide>(qAcross) - pAcross;
  const Wide num = static_cast<Wide>(pAlong) * den +
                   (static_cast<Wide>(at) - pAcross) * (static_cast<Wide>(qAlong) - pAlong);
  return RoundedQuotient(num, den);
}

// Keeps the part of `in` on the inner side of one side of the band: x >= limit
// (vertical, keepAbove), x <= limit (vertical, !keepAbove), likewise for y.
void CutPolygon(const Polygon& in, Polygon& out, bool vertical, bool keepAbove, int64_t limit) {
  out.count = 0;
  auto across = [vertical](const Corner& c) { return vertical ? c.x : c.y; };
  auto inside = [&](const Corner& c) {
    return keepAbove ? across(c) >= limit : across(c) <= limit;
  };
  for (int i = 0; i < in.count; ++i) {
    const Corner& p = in.corner[i];
    const Corner& q = in.corner[(i + 1) % in.count];
    const bool pIn = inside(p);
    const bool qIn = inside(q);
    if (pIn) out.corner[out.count++] = p;
    if (pIn != qIn) {
      Corner cut;
      if (vertical) {
        cut.x = limit;
        cut.y = CutAt(p.x, p.y, q.x, q.y, limit);
      } else {
        cut.y = limit;
        cut.x = CutAt(p.y, p.x, q.y, q.x, limit);
      }
      out.corner[out.count++] = cut;
    }
  }
}

}  // namespace

void FillLargeTriangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                       uint8_t colour, uint8_t* target) {
  if (FitsInt16(x1) && FitsInt16(y1) && FitsInt16(x2) && FitsInt16(y2) && FitsInt16(x3) &&
      FitsInt16(y3) && CloseEnough(x1, x2) && CloseEnough(x1, x3) && CloseEnough(x2, x3) &&
      CloseEnough(y1, y2) && CloseEnough(y1, y3) && CloseEnough(y2, y3)) {
    FillTriangle(static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                 static_cast<int16_t>(y2), static_cast<int16_t>(x3), static_cast<int16_t>(y3),
                 colour, target);
    return;
  }

  // Rows and columns that the triangle's corners all lie beyond paint nothing.
  if (std::max({x1, x2, x3}) < 0 || std::min({x1, x2, x3}) > 319 || std::max({y1, y2, y3}) < 0 ||
      std::min({y1, y2, y3}) > 199) {
    return;
  }

  Polygon a{{{x1, y1}, {x2, y2}, {x3, y3}}, 3};
  Polygon b;
  CutPolygon(a, b, true, true, kBandLeft);
  CutPolygon(b, a, true, false, kBandRight);
  CutPolygon(a, b, false, true, kBandTop);
  CutPolygon(b, a, false, false, kBandBottom);

  for (int i = 1; i + 1 < a.count; ++i) {
    FillTriangle(static_cast<int16_t>(a.corner[0].x), static_cast<int16_t>(a.corner[0].y),
                 static_cast<int16_t>(a.corner[i].x), static_cast<int16_t>(a.corner[i].y),
                 static_cast<int16_t>(a.corner[i + 1].x), static_cast<int16_t>(a.corner[i + 1].y),
                 colour, target);
  }
}
