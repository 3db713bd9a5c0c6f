// The window display end to end: the program under a virtual X server, driven by
// xdotool and X client messages, its picture read back from the server's screen
// and set against the scene's colours and the text renderer's own picture. Each
// test is skipped, with the reason, when the tool it needs is not installed.
#include <dlfcn.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/window/window_scaler.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "support/display_run.h"
#include "support/gif_reader.h"
#include "support/lines.h"
#include "support/program_run.h"
#include "support/scratch_dir.h"
#include "support/support.h"
#include "support/video_reader.h"
#include "textmode/text_screen.h"

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define UMBRALUX_HAVE_XLIB_HEADERS 1
#endif

namespace {

using namespace std::chrono_literals;

// The demo's window by its title, which says more after "Umbralux" at times (while
// it holds the exit screen, or tells where a screenshot went).
constexpr char kWindowName[] = "^Umbralux( |$)";
constexpr char kHoldingTitle[] = "Umbralux - press a key or click to close";

class VirtualX {
 public:
  // Starts Xvfb on a free display; display() is empty when it did not start. Tests
  // run side by side, each with its own server, on numbers of its own (from one
  // derived from the process id) rather than the lowest free one. The server runs
  // with -noreset: by default an X server resets itself whenever its last client
  // leaves, and refuses connections while it does, so a program starting while the
  // test's own xdotool or xwininfo had just left was at times told that no display
  // was reachable.
  VirtualX() {
    const int first = 1000 + static_cast<int>(getpid() % 20000);
    for (int number = first; number < first + 10 && display_.empty(); ++number) Launch(number);
  }
  ~VirtualX() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

  // The server goes away at once, as when the connection to it breaks.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  // Xvfb on display `number`: it writes the number to the pipe once it accepts
  // connections, and ends without a word when the number is taken.
  void Launch(int number) {
    int fds[2];
    if (pipe(fds) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, STDIN_FILENO);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      const std::string display = ":" + std::to_string(number);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string written;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') written += c;
    close(fds[0]);
    if (pid < 0) return;
    if (written.empty()) {
      waitpid(pid, nullptr, 0);
      return;
    }
    pid_ = pid;
    display_ = ":" + written;
  }

  pid_t pid_ = -1;
  std::string display_;
};

class WindowDisplay : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "import"}) {
      if (!Installed(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    x_ = std::make_unique<VirtualX>();
    ASSERT_FALSE(x_->display().empty()) << "Xvfb did not start";
    ASSERT_FALSE(dir_.path().empty());
  }

  std::string X(const std::string& command) const {
    return Shell("DISPLAY=" + x_->display() + " " + command);
  }

  // Starts the program in the window, in the test's folder, its console output to
  // a file there.
  void Start(const std::vector<std::string>& arguments, const std::string& directory = {}) {
    RunSettings settings;
    settings.environment = {{"DISPLAY", x_->display()}};
    settings.directory = directory.empty() ? dir_.path() : directory;
    settings.output_file = dir_.path() + "/out";
    program_ = std::make_unique<RunningProgram>(UMBRALUX_BINARY, arguments, settings);
  }

  // The demo's window, once it is mapped.
  std::string FindWindow() {
    std::string id;
    WaitFor(
        [&] {
          id = X("xdotool search --onlyvisible --name " + Quote(kWindowName));
          id = id.substr(0, id.find('\n'));
          return !id.empty();
        },
        20s);
    return id;
  }

  // The program's exit code, or -1 when it did not end in time (the runner then
  // kills it and fails the test with its output) or not normally.
  int WaitForExit(std::chrono::milliseconds limit) { return program_->Wait(limit).status; }

  bool Running() { return program_->Running(); }

  std::string Title(const std::string& id) const {
    std::string title = X("xdotool getwindowname " + id);
    if (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
  }
  // Waits until the window's title is `want`; false when it did not become that.
  bool TitleBecomes(const std::string& id, const std::string& want) {
    return WaitFor([&] { return Title(id) == want; }, 10s);
  }
  pid_t pid() const { return program_->pid(); }

  // Where a run started with --dump=Frames() puts its frames.
  std::string Frames() const { return dir_.path() + "/frames"; }

  // Gives the window the keyboard focus, then waits for 5 frames of a run that
  // dumps into Frames(): the demo is in its frame loop, and the window has taken
  // the events of the focus change.
  void FocusWhileItRuns(const std::string& id) {
    X("xdotool windowfocus --sync " + id);
    ASSERT_TRUE(FramesGoOn(Frames(), 5, 20s)) << "no frames: " << ReadFile(dir_.path() + "/out");
  }

  std::unique_ptr<VirtualX> x_;
  ScratchDir dir_;
  std::unique_ptr<RunningProgram> program_;  // killed at the end of the test if still running
};

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

class Picture {
 public:
  bool Load(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    width_ = static_cast<int>(image.width);
    height_ = static_cast<int>(image.height);
    pixels_.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, pixels_.data(), 0, nullptr) != 0;
  }
  Rgb At(int x, int y) const {
    const size_t i = 3 * (static_cast<size_t>(y) * width_ + x);
    return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
  }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
};

int Field(const std::string& xwininfo, const std::string& name) {
  const size_t at = xwininfo.find(name);
  return at == std::string::npos ? -1 : std::atoi(xwininfo.c_str() + at + name.size());
}

// The demo's colour table entries 0 (backdrop) and 128 (floor), six bits each
// and expanded to eight.
constexpr Rgb kBackdrop{60, 0, 60};
constexpr Rgb kFloor{0, 0, 121};

TEST_F(WindowDisplay, OpensAt960x720AndShowsTheSceneAt4By3) {
  Start({"--display=window", "--scale=3"});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  const std::string info = X("xwininfo -id " + id);
  EXPECT_EQ(Field(info, "Width: "), 960) << info;
  EXPECT_EQ(Field(info, "Height: "), 720) << info;
  const int left = Field(info, "Absolute upper-left X: ");
  const int top = Field(info, "Absolute upper-left Y: ");

  // Past the zoom of the first 100 frames (about 1.7 s at 70 Hz; longer on a busy
  // machine): until then the window's bottom row shows the backdrop around the
  // growing picture, not the floor.
  const std::string shot = dir_.path() + "/root.png";
  Picture picture;
  const auto bottom_is_floor = [&] {
    int floor = 0;
    for (int x = 0; x < 960; x += 3) floor += picture.At(left + x, top + 718) == kFloor;
    return floor > 200;
  };
  WaitFor(
      [&] {
        X("import -window root " + Quote(shot));
        return picture.Load(shot) && picture.width() >= left + 960 && picture.height() >= top + 720 &&
               bottom_is_floor();
      },
      30s);
  ASSERT_GE(picture.width(), left + 960);
  ASSERT_GE(picture.height(), top + 720);

  // The picture fills the whole 960 x 720 window: at 4:3 there is no black band
  // above or below (a 960 x 600 picture would leave 60 rows on each side), and
  // the horizon (between source rows 99 and 100) lies at window row 360.
  int backdrop_top = 0, floor_bottom = 0, above = 0, below = 0, other = 0;
  for (int x = 0; x < 960; x += 3) {
    backdrop_top += picture.At(left + x, top + 1) == kBackdrop;
    floor_bottom += picture.At(left + x, top + 718) == kFloor;
    above += picture.At(left + x, top + 355) == kBackdrop;
    below += picture.At(left + x, top + 365) == kFloor;
  }
  EXPECT_GT(backdrop_top, 250) << "row 1 of the window is not the backdrop";
  EXPECT_GT(floor_bottom, 200) << "row 718 of the window is not the floor";
  EXPECT_GT(above, 200);
  EXPECT_GT(below, 200);
  // The sphere and the dots: colours that are neither backdrop nor floor.
  for (int y = 0; y < 720; y += 4) {
    for (int x = 0; x < 960; x += 4) {
      const Rgb c = picture.At(left + x, top + y);
      other += !(c == kBackdrop) && !(c == kFloor);
    }
  }
  EXPECT_GT(other, 1000);
  EXPECT_TRUE(Running());
  kill(pid(), SIGTERM);
  EXPECT_EQ(WaitForExit(10s), 143);
}

// With the text on standard output only, Esc closes the window and ends the
// program at once.
TEST_F(WindowDisplay, ArrowsDoNotEndTheDemoEscDoesF12SavesAScreenshot) {
  Start({"--display=window", "--scale=2", "--text=terminal", "--dump=" + Frames()});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  FocusWhileItRuns(id);
  // F12 after the arrows: once its screenshot is there, the arrows are in the PC's
  // queue, and 20 frames later the demo has read them and goes on.
  X("xdotool key --delay 100 Up Right F12");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(dir_.path() + "/umbralux-0001.png"); }, 5s));
  ASSERT_TRUE(FramesGoOn(Frames(), 20, 20s)) << "a key other than Esc ended the demo";
  ASSERT_TRUE(Running()) << "a key other than Esc ended the demo";
  EXPECT_TRUE(IsPng(dir_.path() + "/umbralux-0001.png"));
  X("xdotool key Escape");
  EXPECT_EQ(WaitForExit(15s), 0);
  // Where the screenshot went, said on stderr at once; then the exit screen.
  std::vector<std::string> lines = Lines(ReadFile(dir_.path() + "/out"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "umbralux: screenshot saved as " + dir_.path() + "/umbralux-0001.png");
  lines.erase(lines.begin());
  ExpectExitScreen(lines);
}

// F12 says at once, on stderr and for a few seconds in the title, where the
// picture went or why it could not be saved (here the working directory is gone),
// and the failure is not said a second time at the end.
TEST_F(WindowDisplay, F12SaysAtOnceWhereThePictureWentOrWhyNot) {
  const std::string folder = dir_.path() + "/cwd";
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  Start({"--display=window", "--scale=2", "--text=terminal", "--dump=" + Frames()}, folder);
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  FocusWhileItRuns(id);
  const std::string saved = folder + "/umbralux-0001.png";
  const std::string saved_line = "umbralux: screenshot saved as " + saved;
  X("xdotool key F12");
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir_.path() + "/out").find(saved_line) != std::string::npos; }, 10s))
      << ReadFile(dir_.path() + "/out");
  EXPECT_TRUE(TitleBecomes(id, "Umbralux - screenshot saved as " + saved)) << Title(id);
  EXPECT_TRUE(IsPng(saved));
  // After a while the title says the frame again.
  EXPECT_TRUE(WaitFor([&] { return Title(id).starts_with("Umbralux - frame "); }, 20s)) << Title(id);

  ASSERT_TRUE(std::filesystem::remove(saved));
  ASSERT_TRUE(std::filesystem::remove(folder));
  const std::string failed_line = "umbralux: screenshot not saved: cannot create ./umbralux-0002.png: No such file or directory";
  X("xdotool key F12");
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir_.path() + "/out").find(failed_line) != std::string::npos; }, 10s))
      << ReadFile(dir_.path() + "/out");
  EXPECT_TRUE(TitleBecomes(id, "Umbralux - screenshot not saved: cannot create ./umbralux-0002.png: No such file or directory"))
      << Title(id);
  ASSERT_TRUE(Running());
  X("xdotool key Escape");
  EXPECT_EQ(WaitForExit(15s), 0);
  const std::string out = ReadFile(dir_.path() + "/out");
  EXPECT_EQ(out.find(failed_line), out.rfind(failed_line)) << "said twice:\n" << out;
  EXPECT_EQ(out.find(saved_line), out.rfind(saved_line)) << "said twice:\n" << out;
}

// A picture file's pixels as RGB (a dumped frame through its colour table).
std::vector<uint8_t> RgbOf(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  return pixels;
}

// F9 starts a recording from the refresh it comes in, under the next free name, and
// F9 again finishes it: each said on stderr and in the title (the stop once the file
// is finished), which names the file while it runs. The file holds what the window showed meanwhile: dumped
// frames, each after the one before it, none left out.
TEST_F(WindowDisplay, F9RecordsWhatTheWindowShowsBetweenTwoPresses) {
  std::ofstream(dir_.path() + "/umbralux-0001.apng") << "not ours";
  Start({"--display=window", "--scale=1", "--text=terminal", "--record-format=apng", "--image-scale=0",
         "--dump=" + Frames()});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  FocusWhileItRuns(id);
  const std::string path = dir_.path() + "/umbralux-0002.apng";
  X("xdotool key F9");
  const std::string started = "umbralux: recording umbralux-0002.apng\n";
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir_.path() + "/out").find(started) != std::string::npos; }, 10s))
      << ReadFile(dir_.path() + "/out");
  // Once the notice has gone, beside the frame count.
  EXPECT_TRUE(WaitFor(
      [&] {
        const std::string title = Title(id);
        return title.starts_with("Umbralux - frame ") && title.ends_with(" - recording umbralux-0002.apng");
      },
      20s))
      << Title(id);
  X("xdotool key F9");
  const std::string saved = "umbralux: recording saved as " + path + "\n";
  ASSERT_TRUE(WaitFor([&] { return ReadFile(dir_.path() + "/out").find(saved) != std::string::npos; }, 10s))
      << ReadFile(dir_.path() + "/out");
  EXPECT_TRUE(TitleBecomes(id, "Umbralux - recording saved as " + path)) << Title(id);
  X("xdotool key Escape");
  EXPECT_EQ(WaitForExit(15s), 0);
  EXPECT_EQ(ReadFile(dir_.path() + "/umbralux-0001.apng"), "not ours");

  if (!VideoReadable()) GTEST_SKIP() << "built without FFmpeg's libraries: the recording is not read back";
  VideoFile video;
  std::string error;
  ASSERT_TRUE(ReadVideo(path, video, error)) << error;
  // Four seconds of the notice at least, at 70.086 Hz.
  ASSERT_GT(video.frames.size(), 200u);
  std::vector<std::string> dumps;
  for (const auto& entry : std::filesystem::directory_iterator(Frames())) dumps.push_back(entry.path().string());
  std::sort(dumps.begin(), dumps.end());
  size_t at = 0;
  while (at < dumps.size() && RgbOf(dumps[at]) != video.frames[0].rgb) ++at;
  ASSERT_LT(at, dumps.size()) << "the recording's first picture is none of the frames";
  for (size_t i = 1; i < video.frames.size(); ++i) {
    if (video.frames[i].rgb == RgbOf(dumps[at])) continue;  // a refresh without a new frame
    ++at;
    ASSERT_LT(at, dumps.size());
    ASSERT_TRUE(video.frames[i].rgb == RgbOf(dumps[at])) << "refresh " << i << " is not " << dumps[at];
  }
}

// A stopped recording is finished aside while the window goes on; an ending right
// after F9 waits for it: Esc, a signal, and F9 pressed again and again before Esc.
// Each file is whole and said saved once.
TEST_F(WindowDisplay, AnEndingRightAfterF9WaitsForTheRecording) {
  // The format slowest to finish, where the build has it.
  const std::string extension = VideoReadable() ? "mp4" : "apng";
  struct Ending {
    const char* name;
    const char* keys;  // right after the recording has begun
    bool signal;       // SIGTERM once the keys are in
    int files;
    int exit_code;
  };
  for (const Ending& ending : {Ending{"Esc", "F9 Escape", false, 1, 0}, Ending{"signal", "F9", true, 1, 143},
                               Ending{"F9 F9 F9 Esc", "F9 F9 F9 Escape", false, 2, 0}}) {
    SCOPED_TRACE(ending.name);
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().starts_with("umbralux-")) std::filesystem::remove(entry.path());
    }
    std::filesystem::remove(dir_.path() + "/out");
    std::filesystem::remove_all(Frames());
    Start({"--display=window", "--scale=1", "--text=terminal", "--record-format=" + extension, "--image-scale=2",
           "--dump=" + Frames()});
    const std::string id = FindWindow();
    ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
    FocusWhileItRuns(id);
    X("xdotool key F9");
    const std::string first = "umbralux-0001." + extension;
    ASSERT_TRUE(WaitFor([&] { return ReadFile(dir_.path() + "/out").find("recording " + first) != std::string::npos; },
                        10s))
        << ReadFile(dir_.path() + "/out");
    std::this_thread::sleep_for(1s);
    // 50 ms apart: SDL takes a press within a few milliseconds of the same key's
    // release for the key held down, and drops it as a repeat.
    X(std::string("xdotool key --delay 50 ") + ending.keys);
    if (ending.signal) {
      ASSERT_TRUE(WaitFor([&] { return !Title(id).ends_with(first); }, 10s)) << Title(id);
      kill(pid(), SIGTERM);
    }
    EXPECT_EQ(WaitForExit(30s), ending.exit_code);
    const std::string out = ReadFile(dir_.path() + "/out");
    for (int n = 1; n <= ending.files; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "umbralux-%04d.%s", n, extension.c_str());
      const std::string path = dir_.path() + "/" + name;
      const std::string saved = "umbralux: recording saved as " + path + "\n";
      EXPECT_NE(out.find(saved), std::string::npos) << out;
      EXPECT_EQ(out.find(saved), out.rfind(saved)) << out;
      if (!VideoReadable()) continue;
      VideoFile video;
      std::string error;
      EXPECT_TRUE(ReadVideo(path, video, error)) << path << ": " << error;
      EXPECT_FALSE(video.frames.empty()) << path;
    }
  }
}

// The viewer's keys in the window. Space pauses: the title says the frame and
// "paused", two screenshots a second apart are the same and no frame is presented
// (none dumped); Right steps: the next frame, and one dump more; Esc while paused
// ends the demo with 0 and the exit screen.
TEST_F(WindowDisplay, SpacePausesRightStepsAndEscEndsWhilePaused) {
  Start({"--display=window", "--scale=2", "--text=terminal", "--dump=" + Frames()});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  FocusWhileItRuns(id);
  X("xdotool key space");
  std::string title;
  ASSERT_TRUE(WaitFor([&] { return (title = Title(id)).ends_with(", paused"); }, 10s)) << title;
  // A Space taken just after a refresh lets the frame under way finish (drawn,
  // dumped, counted) before the machine halts at its next retrace wait, so the
  // title may still say the frame before it. It is settled once it has been
  // brought up to date again (every 250 ms).
  std::this_thread::sleep_for(600ms);
  title = Title(id);
  ASSERT_TRUE(title.ends_with(", paused")) << title;
  ASSERT_EQ(title.rfind("Umbralux - frame ", 0), 0u) << title;
  const int frame = std::atoi(title.c_str() + std::strlen("Umbralux - frame "));
  ASSERT_GT(frame, 5) << title;
  const auto dumped = [&] {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Frames())) files += entry.is_regular_file();
    return files;
  };
  const auto shot = [&](const std::string& name, Picture& picture) {
    const std::string path = dir_.path() + "/" + name;
    X("import -window " + id + " " + Quote(path));
    return picture.Load(path);
  };
  const auto same = [](const Picture& a, const Picture& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        if (!(a.At(x, y) == b.At(x, y))) return false;
    return true;
  };
  Picture first, second, stepped;
  ASSERT_TRUE(shot("first.png", first));
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(shot("second.png", second));
  EXPECT_TRUE(same(first, second)) << "the picture moved while paused";
  EXPECT_EQ(dumped(), frame) << "frames were presented while paused";
  EXPECT_EQ(Title(id), title);

  X("xdotool key Right");
  const std::string next = "Umbralux - frame " + std::to_string(frame + 1) + ", paused";
  EXPECT_TRUE(TitleBecomes(id, next)) << Title(id);
  ASSERT_TRUE(shot("stepped.png", stepped));
  EXPECT_FALSE(same(second, stepped)) << "the step showed no new frame";
  EXPECT_EQ(dumped(), frame + 1);

  X("xdotool key Escape");
  EXPECT_EQ(WaitForExit(15s), 0);
  ExpectExitScreen(Lines(ReadFile(dir_.path() + "/out")));
}

// Esc right after a burst of letters that fills the PC's keyboard buffer still
// ends the demo. At 5 Hz the demo reads a key every 200 ms, so the burst (a few
// milliseconds a key) has filled the buffer when the Esc comes, and the Esc brings
// the rate back to 70 Hz: without a place kept for it, the demo ran on.
TEST_F(WindowDisplay, EscRightAfterABurstOfKeysEndsTheDemo) {
  Start({"--display=window", "--scale=1", "--text=terminal", "--hz=5", "--dump=" + Frames()});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  FocusWhileItRuns(id);
  std::string burst;
  for (int i = 0; i < 24; ++i) burst += std::string(" ") + static_cast<char>('a' + i);
  X("xdotool key --delay 1" + burst + " Escape");
  EXPECT_EQ(WaitForExit(15s), 0) << "the Esc after the burst was lost: " << Title(id);
  ExpectExitScreen(Lines(ReadFile(dir_.path() + "/out")));
}

#if defined(UMBRALUX_HAVE_XLIB_HEADERS)
// What a window manager sends when the user clicks the close button.
bool SendDeleteWindow(const std::string& display, unsigned long window) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return false;
  auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
  auto intern_atom = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
  auto send_event =
      reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
  auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
  bool sent = false;
  if (open_display && intern_atom && send_event && flush && close_display) {
    if (Display* connection = open_display(display.c_str())) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = intern_atom(connection, "WM_PROTOCOLS", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(intern_atom(connection, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      sent = send_event(connection, window, False, NoEventMask, &event) != 0;
      flush(connection);
      close_display(connection);
    }
  }
  dlclose(x11);
  return sent;
}

TEST_F(WindowDisplay, ClosingTheWindowEndsTheDemoWithTheExitScreenInTheTerminal) {
  if (!Installed("tmux")) GTEST_SKIP() << "tmux is not installed";
  TmuxPane pane(dir_.path());
  pane.StartCommand("DISPLAY=" + x_->display() + " " + Quote(UMBRALUX_BINARY) +
                    " --display=window --dump=" + Quote(Frames()));
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << pane.Capture();
  ASSERT_TRUE(FramesGoOn(Frames(), 5, 20s)) << pane.Capture();
  ASSERT_TRUE(SendDeleteWindow(x_->display(), std::strtoul(id.c_str(), nullptr, 10)));
  ASSERT_TRUE(WaitFor([&] { return pane.Ended(); }, 20s)) << pane.Capture();
  EXPECT_EQ(pane.ExitCode(), 0);
  ExpectExitScreen(Lines(pane.Capture()));
  EXPECT_TRUE(X("xdotool search --onlyvisible --name " + Quote(kWindowName)).empty()) << "the window is still open";
}
#endif


// The screen is 1280x1024 and no window manager runs: fullscreen is the
// program's own to carry out.
struct Geometry {
  int left, top, width, height;
};

class BareWindow : public WindowDisplay {
 protected:
  Geometry WindowGeometry(const std::string& id) const {
    const std::string info = X("xwininfo -id " + id);
    return {Field(info, "Absolute upper-left X: "), Field(info, "Absolute upper-left Y: "),
            Field(info, "Width: "), Field(info, "Height: ")};
  }

  // Waits until the window is `want` (the X server's own idea of it).
  bool WaitForGeometry(const std::string& id, const Geometry& want, Geometry& seen) {
    return WaitFor(
        [&] {
          seen = WindowGeometry(id);
          return seen.left == want.left && seen.top == want.top && seen.width == want.width &&
                 seen.height == want.height;
        },
        10s);
  }

  // Whether the screen shows the scene (past its zoom) exactly in `box`: the
  // backdrop along its top rows, the floor along its bottom rows, black rows just
  // above and below it where the screen has them. Screenshots are taken for a
  // while, since the zoom of the first frames takes a busy machine some time.
  testing::AssertionResult SceneIn(const Geometry& box) {
    const std::string shot = dir_.path() + "/root.png";
    std::string why = "no screenshot";
    for (int attempt = 0; attempt < 30; ++attempt) {
      Picture picture;
      if (X("import -window root " + Quote(shot)).empty() && picture.Load(shot) &&
          picture.width() >= box.left + box.width && picture.height() >= box.top + box.height) {
        int top = 0, bottom = 0, above = 0, below = 0, samples = 0;
        for (int x = box.left; x < box.left + box.width; x += 4, ++samples) {
          top += picture.At(x, box.top + 1) == kBackdrop;
          bottom += picture.At(x, box.top + box.height - 2) == kFloor;
          above += box.top == 0 || picture.At(x, box.top - 1) == Rgb{0, 0, 0};
          below += box.top + box.height == picture.height() ||
                   picture.At(x, box.top + box.height) == Rgb{0, 0, 0};
        }
        if (top > samples * 8 / 10 && bottom > samples * 6 / 10 && above == samples && below == samples) {
          return testing::AssertionSuccess();
        }
        why = "top row backdrop " + std::to_string(top) + ", bottom row floor " + std::to_string(bottom) +
              ", black above " + std::to_string(above) + ", black below " + std::to_string(below) +
              " of " + std::to_string(samples);
      }
      std::this_thread::sleep_for(500ms);
    }
    return testing::AssertionFailure() << "the scene does not fill " << box.width << "x" << box.height
                                       << "+" << box.left << "+" << box.top << ": " << why;
  }

  void AltEnter(const std::string& id) { Press(id, "alt+Return"); }
  void Press(const std::string& id, const std::string& key) {
    X("xdotool windowfocus --sync " + id);
    X("xdotool key " + key);
  }
};

constexpr Geometry kWholeScreen{0, 0, 1280, 1024};
constexpr Geometry kScreenPicture{0, 32, 1280, 960};  // 4:3, black bands of 32 rows
constexpr Geometry kCentredWindow{160, 152, 960, 720};

TEST_F(BareWindow, FullscreenAtStartCoversTheScreenAndAltEnterGoesBackAndForth) {
  Start({"--display=window", "--scale=3", "--fullscreen", "--text=terminal"});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  Geometry seen{};
  EXPECT_TRUE(WaitForGeometry(id, kWholeScreen, seen)) << seen.width << "x" << seen.height;
  EXPECT_TRUE(SceneIn(kScreenPicture));
  AltEnter(id);
  EXPECT_TRUE(WaitForGeometry(id, kCentredWindow, seen)) << seen.width << "x" << seen.height;
  EXPECT_TRUE(SceneIn(kCentredWindow));
  AltEnter(id);
  EXPECT_TRUE(WaitForGeometry(id, kWholeScreen, seen)) << seen.width << "x" << seen.height;
  EXPECT_TRUE(SceneIn(kScreenPicture));
  ASSERT_TRUE(Running());
  kill(pid(), SIGTERM);
  EXPECT_EQ(WaitForExit(10s), 143);
}

TEST_F(BareWindow, AltEnterFromAWindowCoversTheScreenAndComesBack) {
  Start({"--display=window", "--scale=3", "--text=terminal"});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  EXPECT_TRUE(SceneIn(kCentredWindow));
  AltEnter(id);
  Geometry seen{};
  EXPECT_TRUE(WaitForGeometry(id, kWholeScreen, seen)) << seen.width << "x" << seen.height;
  EXPECT_TRUE(SceneIn(kScreenPicture));
  AltEnter(id);
  EXPECT_TRUE(WaitForGeometry(id, kCentredWindow, seen)) << seen.width << "x" << seen.height;
  EXPECT_TRUE(SceneIn(kCentredWindow));
  kill(pid(), SIGTERM);
  EXPECT_EQ(WaitForExit(10s), 143);
}

// F11 does what Alt+Enter does, and the demo never sees it (it keeps running).
TEST_F(BareWindow, F11FromAWindowCoversTheScreenAndComesBack) {
  Start({"--display=window", "--scale=3", "--text=terminal"});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  EXPECT_TRUE(SceneIn(kCentredWindow));
  Press(id, "F11");
  Geometry seen{};
  EXPECT_TRUE(WaitForGeometry(id, kWholeScreen, seen)) << seen.width << "x" << seen.height;
  EXPECT_TRUE(SceneIn(kScreenPicture));
  Press(id, "F11");
  EXPECT_TRUE(WaitForGeometry(id, kCentredWindow, seen)) << seen.width << "x" << seen.height;
  EXPECT_TRUE(SceneIn(kCentredWindow));
  ASSERT_TRUE(Running());
  kill(pid(), SIGTERM);
  EXPECT_EQ(WaitForExit(10s), 143);
}

// A scale whose window would not fit the screen is brought down, with a word.
TEST_F(BareWindow, ScaleLargerThanTheScreenIsClampedWithALine) {
  Start({"--display=window", "--scale=6", "--text=terminal"});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  const Geometry seen = WindowGeometry(id);
  EXPECT_EQ(seen.width, 1280);
  EXPECT_EQ(seen.height, 960);
  kill(pid(), SIGTERM);
  EXPECT_EQ(WaitForExit(10s), 143);
  const std::string out = ReadFile(dir_.path() + "/out");
  EXPECT_NE(out.find("umbralux: --scale=6 (1920x1440) is larger than the screen's usable 1280x1024; "
                     "using --scale=4\n"),
            std::string::npos)
      << out;
}

// The X server goes away under a running window (an ssh -X session dropped):
// one line, exit code 3, and the recording is a complete GIF.
TEST_F(BareWindow, LosingTheXServerEndsWithOneLineExitCode3AndAFinishedRecording) {
  const std::string gif = dir_.path() + "/run.gif";
  Start({"--display=window", "--scale=2", "--record=" + gif});
  ASSERT_FALSE(FindWindow().empty()) << ReadFile(dir_.path() + "/out");
  // Some frames into the recording.
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(gif) && std::filesystem::file_size(gif) > 20000; },
                      30s));
  x_->Kill();
  EXPECT_EQ(WaitForExit(20s), 3);
  const std::string out = ReadFile(dir_.path() + "/out");
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 1u) << out;
  EXPECT_EQ(lines[0], "umbralux: lost the connection to the X display " + x_->display() +
                          "; the demo ends (exit code 3)");
  GifFileData data;
  std::string error;
  ASSERT_TRUE(ReadGifFile(gif, data, error)) << error;
  EXPECT_GT(data.images.size(), 5u);
  EXPECT_EQ(ReadFile(gif).back(), ';') << "the GIF has no trailer";
}

// ---------------------------------------------------------------------------
// Text mode in the window (standard output is a file here, not a terminal)

// The window's picture of a text screen, as the renderer and the window's scaler
// make it at the window's size: `write` fills the text screen of a fresh machine.
std::vector<Rgb> ExpectedText(const std::function<void()>& write, int width, int height) {
  ResetMachineForTest();
  write();
  std::vector<uint8_t> picture(kTextPictureBytes);
  RenderTextScreen(TextMemory(), TextCursor{}, picture.data());
  uint32_t colours[256] = {};
  for (int i = 0; i < kTextColourCount; ++i) {
    for (int k = 0; k < 3; ++k) {
      const uint8_t v = kTextColours[3 * i + k];
      colours[i] = colours[i] << 8 | static_cast<uint32_t>((v << 2) | (v >> 4));
    }
  }
  SharpScaler scaler(kTextPictureWidth, kTextPictureHeight);
  scaler.Resize(width, height);
  std::vector<uint32_t> scaled(static_cast<size_t>(width) * height);
  scaler.Scale(picture.data(), colours, scaled.data(), width * 4, true);
  std::vector<Rgb> expected;
  for (const uint32_t c : scaled) {
    expected.push_back({static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
                        static_cast<int>(c & 0xFF)});
  }
  return expected;
}

class WindowText : public WindowDisplay {
 protected:
  // Waits for the window and the console line `last` (the text is drawn as it
  // is written).
  std::string AwaitText(const std::string& last) {
    const std::string id = FindWindow();
    if (id.empty()) return id;
    WaitFor([&] { return ReadFile(dir_.path() + "/out").find(last) != std::string::npos; }, 20s);
    return id;
  }

  // Whether the window's pixels of text rows [first_row, last_row) are the
  // expected picture's, screenshot after screenshot until they are (the drawing
  // reaches the X server a moment after the console line) or 10 s have passed.
  testing::AssertionResult RowsMatch(const std::string& id, const std::vector<Rgb>& expected,
                                     int first_row, int last_row) {
    std::string differences;
    if (WaitFor([&] { return (differences = RowsDiffer(id, expected, first_row, last_row)).empty(); },
                10s)) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << differences;
  }

  // How the rows differ in one screenshot (the first few pixels that do); empty
  // when they do not.
  std::string RowsDiffer(const std::string& id, const std::vector<Rgb>& expected, int first_row,
                         int last_row) {
    const std::string info = X("xwininfo -id " + id);
    const int left = Field(info, "Absolute upper-left X: ");
    const int top = Field(info, "Absolute upper-left Y: ");
    const int width = Field(info, "Width: ");
    const int height = Field(info, "Height: ");
    if (width != kWidth || height != kHeight) {
      return "the window is " + std::to_string(width) + "x" + std::to_string(height);
    }
    const std::string shot = dir_.path() + "/root.png";
    X("import -window root " + Quote(shot));
    Picture picture;
    if (!picture.Load(shot)) return "no screenshot";
    if (picture.width() < left + kWidth || picture.height() < top + kHeight) return "the window is off the screen";
    int differ = 0;
    std::ostringstream first;
    // Text row r covers window rows 16 r * 720 / 400 onwards.
    for (int y = first_row * kHeight / kTextScreenRows; y < last_row * kHeight / kTextScreenRows; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Rgb seen = picture.At(left + x, top + y);
        const Rgb want = expected[static_cast<size_t>(y) * kWidth + x];
        if (seen == want) continue;
        if (++differ <= 5) {
          first << "\nwindow pixel (" << x << ", " << y << ") is " << seen.r << "," << seen.g << ","
                << seen.b << ", the renderer's " << want.r << "," << want.g << "," << want.b;
        }
      }
    }
    return differ == 0 ? "" : std::to_string(differ) + " pixels differ" + first.str();
  }

  static constexpr int kWidth = 960;   // --scale=3
  static constexpr int kHeight = 720;
};

// After Esc the exit screen is drawn in the window (the banner light cyan on blue
// on row 0, "Contact Info:" on row 2), and stays there, the program still running,
// until a key; F12 meanwhile saves the 720x400 text picture. The "/VGA" switch's
// start-up line opens the window in text mode first: one window throughout.
TEST_F(WindowText, EscShowsTheExitScreenUntilAKey) {
  Start({"--display=window", "--scale=3", "/VGA", "--dump=" + Frames()});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  FocusWhileItRuns(id);
  X("xdotool key Escape");
  ASSERT_EQ(AwaitText("Example Town"), id) << "the window did not stay open for the text";

  const std::vector<Rgb> expected = ExpectedText([] { ExitScreen("Umbralux"); }, kWidth, kHeight);
  // Text rows 0 to 9: everything above the cursor, which blinks on row 10.
  EXPECT_TRUE(RowsMatch(id, expected, 0, 10));
  // The banner's colours themselves, light cyan (the title) on blue.
  int light_cyan = 0, blue = 0;
  for (size_t i = 0; i < static_cast<size_t>(kWidth) * 20; ++i) {
    light_cyan += expected[i] == Rgb{85, 255, 255};
    blue += expected[i] == Rgb{0, 0, 170};
  }
  EXPECT_GT(light_cyan, 500);
  EXPECT_GT(blue, 10000);
  EXPECT_TRUE(Running()) << "the program ended without waiting for a key";
  EXPECT_TRUE(TitleBecomes(id, kHoldingTitle)) << Title(id);

  X("xdotool key F12");
  const std::string shot = dir_.path() + "/umbralux-0001.png";
  Picture saved;
  ASSERT_TRUE(WaitFor([&] { return saved.Load(shot); }, 5s)) << "no screenshot " << shot;
  EXPECT_EQ(saved.width(), 720);
  EXPECT_EQ(saved.height(), 400);
  // The banner's first cell: a blank in light cyan on blue.
  EXPECT_EQ(saved.At(4, 8), (Rgb{0, 0, 170}));
  ASSERT_TRUE(Running()) << "F12 dismissed the text";

  X("xdotool key space");
  EXPECT_EQ(WaitForExit(10s), 0);
}

struct Dismissal {
  const char* name;
  const char* xdotool;  // the command, WINDOW for the window; null: the window manager's close request
};

void PrintTo(const Dismissal& c, std::ostream* os) { *os << c.name; }

class WindowReport : public WindowText, public testing::WithParamInterface<Dismissal> {};

// A heap overflow report at start-up, before the graphics mode was ever entered,
// opens the window; it stays until dismissed, and the exit code stays 1.
TEST_P(WindowReport, StaysUntilDismissedAndEndsWithTheReportsExitCode) {
  Start({"--display=window", "--scale=3", "--heap=60000"});
  const std::string id = AwaitText("Program terminated.");
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  const std::vector<std::string> lines = Lines(ReadFile(dir_.path() + "/out"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Internal Error: Heap overflow.");
  const std::vector<Rgb> expected = ExpectedText(
      [&] {
        for (const std::string& line : lines) ConsoleWriteLine(line);
      },
      kWidth, kHeight);
  EXPECT_TRUE(RowsMatch(id, expected, 0, static_cast<int>(lines.size())));
  // F12 is served while the text waits: its screenshot shows that the program is
  // waiting rather than on its way out.
  X("xdotool windowfocus --sync " + id);
  X("xdotool key F12");
  Picture saved;
  ASSERT_TRUE(WaitFor([&] { return saved.Load(dir_.path() + "/umbralux-0001.png"); }, 10s))
      << "no screenshot of the waiting text";
  ASSERT_TRUE(Running()) << "the program ended without waiting";

  if (GetParam().xdotool != nullptr) {
    std::string command = GetParam().xdotool;
    if (const size_t at = command.find("WINDOW"); at != std::string::npos) command.replace(at, 6, id);
    X("xdotool " + command);
  } else {
#if defined(UMBRALUX_HAVE_XLIB_HEADERS)
    ASSERT_TRUE(SendDeleteWindow(x_->display(), std::strtoul(id.c_str(), nullptr, 10)));
#else
    GTEST_SKIP() << "the X11 headers are not installed";
#endif
  }
  EXPECT_EQ(WaitForExit(10s), 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowReport,
                         testing::Values(Dismissal{"Key", "key Return"},
                                         Dismissal{"Click", "mousemove --window WINDOW 100 100 click 1"},
                                         Dismissal{"Close", nullptr}),
                         [](const testing::TestParamInfo<Dismissal>& info) {
                           return std::string(info.param.name);
                         });

// A stop signal while the text waits ends the program at once, as 128 + signal.
TEST_F(WindowText, SigtermWhileTheTextWaitsEndsAt143) {
  Start({"--display=window", "--scale=3", "--heap=60000"});
  ASSERT_FALSE(AwaitText("Program terminated.").empty());
  ASSERT_TRUE(Running());
  kill(pid(), SIGTERM);
  EXPECT_EQ(WaitForExit(10s), 143);
}

#if defined(UMBRALUX_HAVE_XLIB_HEADERS)
// Closing the window means the user is done: the demo ends as on Esc, its exit
// screen goes to standard output, and the window goes without holding it.
TEST_F(WindowText, ClosingTheWindowEndsWithoutHoldingTheText) {
  Start({"--display=window", "--scale=3", "--dump=" + Frames()});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  ASSERT_TRUE(FramesGoOn(Frames(), 5, 20s)) << ReadFile(dir_.path() + "/out");
  ASSERT_TRUE(SendDeleteWindow(x_->display(), std::strtoul(id.c_str(), nullptr, 10)));
  EXPECT_EQ(WaitForExit(20s), 0);
  ExpectExitScreen(Lines(ReadFile(dir_.path() + "/out")));
}
#endif

// The X server goes away while the window holds the exit screen: the same line
// as when it goes mid-run, and exit code 3.
TEST_F(WindowText, LosingTheXServerWhileTheTextWaitsSaysSoAndEndsWith3) {
  Start({"--display=window", "--scale=3", "--dump=" + Frames()});
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty()) << ReadFile(dir_.path() + "/out");
  FocusWhileItRuns(id);
  X("xdotool key Escape");
  ASSERT_FALSE(AwaitText("Example Town").empty());
  ASSERT_TRUE(TitleBecomes(id, kHoldingTitle)) << Title(id);
  const std::string display = x_->display();
  x_->Kill();
  EXPECT_EQ(WaitForExit(20s), 3);
  const std::vector<std::string> lines = Lines(ReadFile(dir_.path() + "/out"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "umbralux: lost the connection to the X display " + display +
                              "; the demo ends (exit code 3)");
}
}  // namespace
