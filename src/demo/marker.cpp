// The light: a 5x5 cross, brightest at its centre.
#include <cstdlib>

#include "demo/demo.h"
#include "support/support.h"

// Projects LightPos once, then stores two five-pixel strokes through that point. Outwards the
// colours run 255, 231, 207, so both strokes write the same 255 where they cross.
void DrawLightMarker() {
  const int16_t sx = static_cast<int16_t>(ProjectX(LightPos.x, LightPos.z));
  const int16_t sy = static_cast<int16_t>(ProjectY(LightPos.y, LightPos.z));
  for (int x = sx - 2; x <= sx + 2; ++x) {
    PutPixel(static_cast<int16_t>(x), sy, static_cast<uint8_t>(255 - 24 * std::abs(sx - x)),
             VirtualScreen);
  }
  for (int y = sy - 2; y <= sy + 2; ++y) {
    PutPixel(sx, static_cast<int16_t>(y), static_cast<uint8_t>(255 - 24 * std::abs(sy - y)),
             VirtualScreen);
  }
}
