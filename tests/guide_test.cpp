// The guide to one frame (docs/a-frame.md): its pictures are what the program draws.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/capture.h"
#include "support/png_reader.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

namespace {

const std::string kDocs = std::string(UMBRALUX_SOURCE_DIR) + "/docs";

bool SamePicture(const PngPicture& a, const PngPicture& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels && a.palette.size() == b.palette.size() &&
         std::equal(a.palette.begin(), a.palette.end(), b.palette.begin(), [](const png_color& x, const png_color& y) {
           return x.red == y.red && x.green == y.green && x.blue == y.blue;
         });
}

// The pictures the guide shows, in the order it shows them.
std::vector<std::string> Linked() {
  std::ifstream file(kDocs + "/a-frame.md");
  std::stringstream text;
  text << file.rdbuf();
  const std::string guide = text.str();
  std::vector<std::string> linked;
  const std::regex picture(R"(\]\(a-frame/([^)]+\.png)\))");
  for (auto m = std::sregex_iterator(guide.begin(), guide.end(), picture); m != std::sregex_iterator(); ++m) {
    linked.push_back((*m)[1]);
  }
  return linked;
}

// Every picture in docs/a-frame/ is shown in the guide, and every picture shown is there.
TEST(Guide, ShowsEveryPictureOfItsFolder) {
  std::vector<std::string> linked = Linked();
  ASSERT_FALSE(linked.empty()) << "docs/a-frame.md shows no picture of docs/a-frame/";
  std::sort(linked.begin(), linked.end());
  linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(kDocs + "/a-frame")) {
    kept.push_back(entry.path().filename());
  }
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(linked, kept);
}

// The stages of frame 132, frame 50's zoomed copy and frame 132 at 4:3, drawn
// again by the program and read back: the same pixels in the same colours. (When
// the drawing changes on purpose, `cmake --build build --target guide-pictures`
// makes them anew.)
TEST(Guide, ThePicturesAreWhatTheProgramDraws) {
  const ScratchDir scratch;
  const std::string made = scratch.path() + "/made";
  for (const char* start : {"--start=132", "--start=50"}) {
    const ProgramRun run = RunProgram(UMBRALUX_BINARY, {"--display=headless", start, "--frames=1", "--stages=" + made});
    ASSERT_EQ(run.status, 0) << run;
  }
  std::set<std::string> checked;
  for (const std::string& name : Linked()) {
    if (!checked.insert(name).second) continue;
    SCOPED_TRACE(name);
    const PngPicture kept = ReadPng(kDocs + "/a-frame/" + name, true);
    ASSERT_TRUE(kept.ok) << "docs/a-frame/" << name << " is not an 8-bit picture";
    PngPicture drawn;
    if (name == "display-000132.png") {
      // As F12 saves the frame at the default --image-scale.
      const PngPicture frame = ReadPng(made + "/frame-000132-07-present.png");
      ASSERT_TRUE(frame.ok);
      ScaledFrame scaled;
      ScaleFrameTo4By3(frame.pixels.data(), 2, scaled);
      drawn = frame;
      drawn.width = static_cast<png_uint_32>(scaled.width);
      drawn.height = static_cast<png_uint_32>(scaled.height);
      drawn.pixels = scaled.pixels;
    } else {
      drawn = ReadPng(made + "/" + name);
      ASSERT_TRUE(drawn.ok) << "the program drew no " << name;
    }
    EXPECT_TRUE(SamePicture(kept, drawn)) << "docs/a-frame/" << name << " is not what the program draws";
  }
  EXPECT_EQ(checked.size(), 9u);
}

}  // namespace
