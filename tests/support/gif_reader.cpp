/*
 * Decodes a whole GIF with giflib and copies the result into plain vectors, so that nothing in
 * GifFileData points into giflib's memory. The file is opened twice: once by giflib for the
 * contents, and once directly for its first six bytes. Without giflib in the build, ReadGifFile()
 * just reports an error.
 */
#include "support/gif_reader.h"

#include <cstdio>
#include <cstring>

#if UMBRALUX_HAVE_GIF
#include <gif_lib.h>

namespace {

const char* GifMessage(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF error";
}

}  // namespace

bool ReadGifFile(const std::string& path, GifFileData& data, std::string& error) {
  int gif_error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &gif_error);
  if (gif == nullptr) {
    error = "cannot read " + path + ": " + GifMessage(gif_error);
    return false;
  }
  if (DGifSlurp(gif) == GIF_ERROR) {
    error = "cannot read " + path + ": " + GifMessage(gif->Error);
    DGifCloseFile(gif, nullptr);
    return false;
  }
  // A missing colour table gives an empty vector; otherwise each entry adds three bytes, so 256
  // colours make 768.
  auto colours = [](const ColorMapObject* map) {
    std::vector<uint8_t> rgb;
    if (map == nullptr) return rgb;
    for (int i = 0; i < map->ColorCount; ++i) {
      rgb.push_back(map->Colors[i].Red);
      rgb.push_back(map->Colors[i].Green);
      rgb.push_back(map->Colors[i].Blue);
    }
    return rgb;
  };
  // Reset only after decoding has succeeded: on a failure above, the caller's `data` stays as it
  // was.
  data = GifFileData{};
  // The stamp as written (giflib's own answer is derived from the extensions).
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char stamp[6];
    if (std::fread(stamp, 1, sizeof stamp, file) == sizeof stamp) data.version.assign(stamp, sizeof stamp);
    std::fclose(file);
  }
  data.width = gif->SWidth;
  data.height = gif->SHeight;
  data.global_colours = colours(gif->SColorMap);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& saved = gif->SavedImages[i];
    for (int e = 0; e + 1 < saved.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = saved.ExtensionBlocks[e];
      const ExtensionBlock& next = saved.ExtensionBlocks[e + 1];
      // The loop count sits in the sub-block after the application block, low byte first: bytes 1,
      // 5, 1 give 5 + 256 = 261. The loop stops one block early so that `next` exists.
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 &&
          next.Function == CONTINUE_EXT_FUNC_CODE && next.ByteCount >= 3 && next.Bytes[0] == 1) {
        data.loop_count = next.Bytes[1] | (next.Bytes[2] << 8);
      }
    }
    GifImageData image;
    image.left = saved.ImageDesc.Left;
    image.top = saved.ImageDesc.Top;
    image.width = saved.ImageDesc.Width;
    image.height = saved.ImageDesc.Height;
    GraphicsControlBlock control{};
    // Images without a control block keep the defaults of GifImageData.
    if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
      image.delay_cs = control.DelayTime;
      image.disposal = control.DisposalMode;
      image.transparent_index = control.TransparentColor;
    }
    image.local_colours = colours(saved.ImageDesc.ColorMap);
    // The indices are copied here because DGifCloseFile() below frees the raster.
    image.pixels.assign(saved.RasterBits, saved.RasterBits + image.width * image.height);
    data.images.push_back(std::move(image));
  }
  DGifCloseFile(gif, nullptr);
  return true;
}

#else  // !UMBRALUX_HAVE_GIF

bool ReadGifFile(const std::string&, GifFileData&, std::string& error) {
  error = "GIF support is not built in";
  return false;
}

#endif
