// The table of recording formats: the extension matcher, the lists made from the
// table, and what the table says is built in against what the build holds.
#include "capture/formats.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/video_reader.h"

namespace {

TEST(RecordingFormats, EachRowIsItsOwnLowerCaseExtension) {
  std::set<std::string_view> extensions;
  for (const RecordingFormat& format : RecordingFormats()) {
    SCOPED_TRACE(std::string(format.extension));
    EXPECT_TRUE(extensions.insert(format.extension).second) << "listed twice";
    EXPECT_EQ(format.extension, "." + std::string(format.name));
    for (const char c : format.extension) EXPECT_FALSE(c >= 'A' && c <= 'Z');
    EXPECT_FALSE(format.what.empty());
    EXPECT_FALSE(format.needs.empty());
    EXPECT_EQ(RecordingFormatOf("run" + std::string(format.extension)), &format);
  }
}

TEST(RecordingFormats, AFileNameIsMatchedByItsEndInAnyLetterCase) {
  const struct {
    const char* path;
    const char* extension;  // null: no format
  } cases[] = {
      {"run.gif", ".gif"},      {"OUT/RUN.GIF", ".gif"},   {"run.WebM", ".webm"},    {"a.b.mKv", ".mkv"},
      {"dir.mp4/x.apng", ".apng"}, {"x.Mp4", ".mp4"},       {".mp4", nullptr},        {"gif", nullptr},
      {"run.gif.txt", nullptr}, {"run.mp4v", nullptr},     {"run.png", nullptr},     {"run.apn", nullptr},
      {"", nullptr},            {"run.gi f", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const RecordingFormat* format = RecordingFormatOf(c.path);
    if (c.extension == nullptr) {
      EXPECT_EQ(format, nullptr);
    } else {
      ASSERT_NE(format, nullptr);
      EXPECT_EQ(format->extension, c.extension);
    }
  }
}

// Video recording is built in exactly where the build has FFmpeg's libraries (the
// test fixtures read videos then).
TEST(RecordingFormats, TheVideoRecordersFormatsAreBuiltInWithFfmpeg) {
  for (const RecordingFormat& format : RecordingFormats()) {
    if (format.recorder != RecorderKind::Video) continue;
    EXPECT_EQ(format.built_in, VideoReadable()) << format.extension;
  }
}

// The lists of this build's formats: joined as a sentence, in the table's order.
TEST(RecordingFormats, TheListsNameTheBuiltInFormatsInOrder) {
  std::string any, quality, video;
  int count = 0;
  for (const RecordingFormat& format : RecordingFormats()) {
    if (!format.built_in) continue;
    ++count;
    any += std::string(any.empty() ? "" : "|") + std::string(format.extension);
    if (format.default_quality >= 0) quality += std::string(quality.empty() ? "" : "|") + std::string(format.extension);
    if (format.recorder == RecorderKind::Video) video += std::string(video.empty() ? "" : "|") + std::string(format.extension);
  }
  // The joints taken out again: what is left is the extensions, in order.
  const auto plain = [](std::string text, const std::string& last) {
    for (size_t at; (at = text.find(", ")) != std::string::npos;) text.replace(at, 2, "|");
    for (size_t at; (at = text.find(last)) != std::string::npos;) text.replace(at, last.size(), "|");
    return text;
  };
  EXPECT_EQ(plain(BuiltInExtensions(), " or "), any);
  EXPECT_EQ(plain(BuiltInExtensions(FormatsWith::Quality, " and "), " and "), quality);
  EXPECT_EQ(plain(BuiltInExtensions(FormatsWith::VideoRecorder), " or "), video);
  if (count >= 2) {
    // "a, b or c": one " or ", before the last.
    const std::string text = BuiltInExtensions();
    EXPECT_EQ(text.find(" or "), text.rfind(" or "));
    EXPECT_EQ(text.find(',', text.find(" or ")), std::string::npos) << text;
  }
}

TEST(RecordingFormats, ALackedFormatsMessageSaysWhatItNeeds) {
  for (const RecordingFormat& format : RecordingFormats()) {
    const std::string message = LackedFormatMessage(format);
    EXPECT_NE(message.find("this build has no " + std::string(format.extension)), std::string::npos) << message;
    EXPECT_NE(message.find(format.needs), std::string::npos) << message;
  }
}

}  // namespace
