// Coordinate access by number.
#include "demo/demo.h"

float& Coord(Point3& p, int n) {
  switch (n) {
    case 1: return p.x;
    case 2: return p.y;
    default: return p.z;
  }
}
