// The window display on a Wayland compositor with no X server: a headless sway
// (it draws into memory with its software renderer), the window found in sway's
// tree, its picture read back with grim and set against the scene's colours. Each
// test is skipped, with the reason, when sway, swaymsg, grim or python3 is not
// installed.
#include <fcntl.h>
#include <grp.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/window/window_scaler.h"
#include "support/display_run.h"
#include "support/lines.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;

// A headless sway of the test's own, with its runtime folder in `dir`. sway
// refuses to run as root, so a root test runs it as nobody (the test, as root, can
// still reach its sockets).
class HeadlessSway {
 public:
  explicit HeadlessSway(const std::string& dir) : runtime_(dir + "/run") {
    const std::string config = dir + "/sway.config";
    std::ofstream(config) << "xwayland disable\noutput HEADLESS-1 resolution 1024x768\n";
    std::filesystem::create_directory(runtime_);
    const bool root = geteuid() == 0;
    if (root) {
      chmod(dir.c_str(), 0755);
      chown(runtime_.c_str(), kNobody, kNobody);
    }
    chmod(runtime_.c_str(), 0700);
    const std::string log = dir + "/sway.log";
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int null_fd = open("/dev/null", O_RDONLY);
      const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(null_fd, STDIN_FILENO);
      dup2(log_fd, STDOUT_FILENO);
      dup2(log_fd, STDERR_FILENO);
      if (root && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
      setenv("HOME", dir.c_str(), 1);
      setenv("WLR_BACKENDS", "headless", 1);
      setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
      setenv("WLR_RENDERER", "pixman", 1);
      execlp("sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready once both of its sockets are there.
    WaitFor(
        [&] {
          std::error_code error;
          for (const auto& entry : std::filesystem::directory_iterator(runtime_, error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) display_ = name;
            if (name.rfind("sway-ipc.", 0) == 0) ipc_ = entry.path().string();
          }
          return !display_.empty() && !ipc_.empty();
        },
        20s);
  }
  ~HeadlessSway() {
    if (pid_ > 0) {
      kill(-pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return !display_.empty() && !ipc_.empty(); }
  const std::string& runtime() const { return runtime_; }
  const std::string& display() const { return display_; }

  // A command with this compositor as its display (and no X server).
  std::string Run(const std::string& command) const {
    return Shell("env -u DISPLAY XDG_RUNTIME_DIR=" + Quote(runtime_) + " WAYLAND_DISPLAY=" + display_ +
                 " SWAYSOCK=" + Quote(ipc_) + " " + command);
  }

 private:
  static constexpr uid_t kNobody = 65534;
  std::string runtime_;
  std::string display_;
  std::string ipc_;
  pid_t pid_ = -1;
};

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The demo's colour table entries 0 (backdrop) and 128 (floor), expanded to 8 bits.
constexpr Rgb kBackdrop{60, 0, 60};
constexpr Rgb kFloor{0, 0, 121};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  bool Load(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  }
  Rgb At(int x, int y) const {
    const size_t i = 3 * (static_cast<size_t>(y) * width + x);
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

// The window's place on the output and its title, from sway's tree.
struct Placed {
  int x = 0, y = 0, width = 0, height = 0;
  std::string title;
};

constexpr char kFindWindow[] = R"(python3 -c '
import json, sys
def walk(node):
    if node.get("app_id") == "umbralux":
        r, w = node["rect"], node["window_rect"]
        print(r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"], node.get("name") or "")
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))')";

class WaylandWindow : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"sway", "swaymsg", "grim", "python3"}) {
      if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_FALSE(dir_.path().empty());
    sway_ = std::make_unique<HeadlessSway>(dir_.path());
    ASSERT_TRUE(sway_->ready()) << "sway did not start: " << ReadFile(dir_.path() + "/sway.log");
  }

  RunSettings Settings(std::vector<std::pair<std::string, std::string>> more = {}) const {
    RunSettings settings;
    settings.unset = {"DISPLAY"};
    settings.environment = {{"WAYLAND_DISPLAY", sway_->display()}, {"XDG_RUNTIME_DIR", sway_->runtime()}};
    for (auto& variable : more) settings.environment.push_back(std::move(variable));
    settings.directory = dir_.path();
    settings.output_file = dir_.path() + "/out";
    return settings;
  }

  // The demo's window as sway's tree has it now; width 0 while it is not there.
  Placed Window() const {
    Placed placed;
    std::istringstream line(sway_->Run("swaymsg -t get_tree | " + std::string(kFindWindow)));
    line >> placed.x >> placed.y >> placed.width >> placed.height;
    std::getline(line >> std::ws, placed.title);
    return placed;
  }

  // The demo's window once sway has mapped it; width 0 when it never appeared.
  Placed FindWindow() const {
    Placed placed;
    WaitFor(
        [&] {
          placed = Window();
          return placed.width > 0 && placed.height > 0;
        },
        20s);
    return placed;
  }

  ScratchDir dir_;
  std::unique_ptr<HeadlessSway> sway_;
};

// The window appears on Wayland alone and shows the scene at 4:3, letterboxed in
// the tile sway gives it; closing it (sway's kill, the compositor's close request)
// ends the demo with its exit screen on standard output and no window held.
TEST_F(WaylandWindow, ShowsTheSceneAndClosesLikeEsc) {
  RunningProgram program(UMBRALUX_BINARY, {"--display=window"}, Settings());
  Placed window = FindWindow();
  ASSERT_GT(window.width, 0) << "no window in sway's tree: " << ReadFile(dir_.path() + "/out");
  // "Umbralux", and the frame count once the picture is shown.
  EXPECT_EQ(window.title.substr(0, 8), "Umbralux") << window.title;
  ScaleRect box{};
  int left = 0, top = 0;

  // Screenshots until the scene is past its zoom (the bottom row is the floor).
  // The window's place is read again with each one: sway may first list a new
  // window at the top of the output and move it below its title bar a moment
  // later.
  const std::string shot = dir_.path() + "/output.png";
  Picture picture;
  std::string why = "no screenshot";
  const bool shown = WaitFor(
      [&] {
        const Placed before = Window();
        if (!sway_->Run("grim " + Quote(shot) + " && echo ok").starts_with("ok") || !picture.Load(shot)) {
          return false;
        }
        window = Window();
        // A screenshot taken while the window moved is not judged.
        if (window.width <= 0 || window.x != before.x || window.y != before.y || window.width != before.width ||
            window.height != before.height) {
          why = "the window moved while the screenshot was taken";
          return false;
        }
        box = Letterbox(window.width, window.height);
        left = window.x + box.x;
        top = window.y + box.y;
        if (picture.width < window.x + window.width || picture.height < window.y + window.height) {
          return false;
        }
        int backdrop = 0, floor = 0, black_beside = 0, samples = 0;
        for (int x = left; x < left + box.w; x += 4, ++samples) {
          backdrop += picture.At(x, top + 1) == kBackdrop;
          floor += picture.At(x, top + box.h - 2) == kFloor;
        }
        // The bands beside (or above and below) the picture are black.
        int band_samples = 0;
        for (int y = window.y; y < window.y + window.height; y += 8) {
          for (int x = window.x; x < window.x + window.width; x += 8) {
            if (x >= left && x < left + box.w && y >= top && y < top + box.h) continue;
            ++band_samples;
            black_beside += picture.At(x, y) == Rgb{0, 0, 0};
          }
        }
        why = "top row backdrop " + std::to_string(backdrop) + ", bottom row floor " + std::to_string(floor) +
              " of " + std::to_string(samples) + ", black " + std::to_string(black_beside) + " of " +
              std::to_string(band_samples) + " outside the picture";
        return backdrop > samples * 8 / 10 && floor > samples * 6 / 10 && black_beside == band_samples;
      },
      30s);
  EXPECT_TRUE(shown) << "the scene does not fill " << box.w << "x" << box.h << "+" << left << "+" << top
                     << ": " << why;
  // The sphere and the dots: colours that are neither backdrop nor floor.
  int other = 0;
  for (int y = top; y < top + box.h; y += 4) {
    for (int x = left; x < left + box.w; x += 4) {
      const Rgb c = picture.At(x, y);
      other += !(c == kBackdrop) && !(c == kFloor);
    }
  }
  EXPECT_GT(other, 1000);

  ASSERT_TRUE(program.Running());
  sway_->Run("swaymsg '[app_id=umbralux] kill'");
  EXPECT_EQ(program.Wait(20s).status, 0);
  ExpectExitScreen(Lines(ReadFile(dir_.path() + "/out")));
}

// A window that cannot be drawn into is an error line and a failed run, never a
// run that ends with 0 having shown nothing: here SDL is told to keep the window
// surface off its renderers, which leaves Wayland windows without one.
TEST_F(WaylandWindow, NoSurfaceIsAnErrorNotASilentRun) {
  const ProgramRun run = RunningProgram(UMBRALUX_BINARY, {"--display=window", "--frames=5"},
                                        Settings({{"SDL_FRAMEBUFFER_ACCELERATION", "0"}}))
                             .Wait(20s);
  EXPECT_EQ(run.status, 2) << ReadFile(dir_.path() + "/out");
  const std::vector<std::string> lines = Lines(ReadFile(dir_.path() + "/out"));
  ASSERT_EQ(lines.size(), 1u) << ReadFile(dir_.path() + "/out");
  EXPECT_TRUE(lines[0].starts_with("umbralux: cannot draw into a window: ")) << lines[0];
}

}  // namespace
