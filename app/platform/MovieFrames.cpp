#include "app/platform/MovieFrames.h"

#include <dlfcn.h>

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "app/platform/OpenedFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

// The decoders are opened on the first movie rather than linked: with the seventy-odd libraries
// they bring they cost every start a tenth of a second and 13 MB, and most sessions attach no movie.
struct Av {
  // clang-format off
#define VOVA_AV_CALLS(X)                                                                           \
  X(avformat_open_input) X(avformat_find_stream_info) X(av_find_best_stream) X(avformat_close_input) \
  X(av_read_frame) X(av_stream_get_side_data) X(avcodec_alloc_context3) X(avcodec_free_context)      \
  X(avcodec_parameters_to_context) X(avcodec_open2) X(avcodec_send_packet)                           \
  X(avcodec_receive_frame) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref)                   \
  X(av_frame_alloc) X(av_frame_free) X(av_display_rotation_get) X(sws_getContext) X(sws_scale)       \
  X(sws_freeContext) X(av_dict_set) X(av_dict_free)
  // clang-format on
#define VOVA_AV_MEMBER(name) decltype(&::name) name = nullptr;
  VOVA_AV_CALLS(VOVA_AV_MEMBER)
#undef VOVA_AV_MEMBER
};

#define VOVA_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

// The calls, or null when a library is missing or lacks one of them.
const Av* av() {
  static Av calls;
  static bool loaded = false;
  static std::once_flag once;
  std::call_once(once, [] {
    void* libs[] = {dlopen(VOVA_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
                    dlopen(VOVA_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
                    dlopen(VOVA_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL),
                    dlopen(VOVA_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL)};
    if (std::find(std::begin(libs), std::end(libs), nullptr) != std::end(libs)) return;
    auto find = [&](const char* name) -> void* {
      for (void* lib : libs)
        if (void* f = dlsym(lib, name)) return f;
      return nullptr;
    };
    bool all = true;
#define VOVA_AV_FIND(name) all = (calls.name = reinterpret_cast<decltype(calls.name)>(find(#name))) && all;
    VOVA_AV_CALLS(VOVA_AV_FIND)
#undef VOVA_AV_FIND
    loaded = all;  // the libraries stay open for the life of the process
  });
  return loaded ? &calls : nullptr;
}

#undef VOVA_SONAME
#undef VOVA_AV_CALLS

// Reads packets of `stream` until the decoder gives its first picture.
bool decodeFirst(const Av& a, AVFormatContext* input, AVCodecContext* codec, int stream, AVFrame* frame) {
  AVPacket* made = a.av_packet_alloc();
  if (!made) return false;
  auto freePacket = [&a](AVPacket* p) { a.av_packet_free(&p); };
  std::unique_ptr<AVPacket, decltype(freePacket)> packet(made, freePacket);
  while (a.av_read_frame(input, packet.get()) >= 0) {
    bool ours = packet->stream_index == stream;
    int sent = ours ? a.avcodec_send_packet(codec, packet.get()) : 0;
    a.av_packet_unref(packet.get());
    if (sent < 0) continue;
    if (ours && a.avcodec_receive_frame(codec, frame) == 0) return true;
  }
  a.avcodec_send_packet(codec, nullptr);
  return a.avcodec_receive_frame(codec, frame) == 0;
}

}  // namespace

std::optional<QImage> DecodedMovieFrames::firstFrame(const std::string& path) {
  const Av* calls = av();
  if (!calls) return std::nullopt;
  const Av& a = *calls;
  auto closeInput = [&a](AVFormatContext* c) { a.avformat_close_input(&c); };
  auto freeCodec = [&a](AVCodecContext* c) { a.avcodec_free_context(&c); };
  auto freeFrame = [&a](AVFrame* f) { a.av_frame_free(&f); };
  // Movies lie in folders others shape: only a plain file at the name is opened, through the
  // descriptor opened here, and nothing it names (a playlist's parts, say) is fetched from the web.
  OpenedFile held(QString::fromStdString(path));
  if (!held.isOpen()) return std::nullopt;
  const QByteArray named = held.path().toUtf8();
  AVDictionary* options = nullptr;
  a.av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* opened = nullptr;
  const int began = a.avformat_open_input(&opened, named.constData(), nullptr, &options);
  a.av_dict_free(&options);
  if (began < 0) return std::nullopt;
  std::unique_ptr<AVFormatContext, decltype(closeInput)> input(opened, closeInput);
  if (a.avformat_find_stream_info(input.get(), nullptr) < 0) return std::nullopt;
  const AVCodec* decoder = nullptr;
  int stream = a.av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream < 0 || !decoder) return std::nullopt;
  std::unique_ptr<AVCodecContext, decltype(freeCodec)> codec(a.avcodec_alloc_context3(decoder), freeCodec);
  if (!codec || a.avcodec_parameters_to_context(codec.get(), input->streams[stream]->codecpar) < 0 ||
      a.avcodec_open2(codec.get(), decoder, nullptr) < 0)
    return std::nullopt;
  std::unique_ptr<AVFrame, decltype(freeFrame)> frame(a.av_frame_alloc(), freeFrame);
  if (!frame || !decodeFirst(a, input.get(), codec.get(), stream, frame.get())) return std::nullopt;
  int w = frame->width, h = frame->height;
  if (w <= 0 || h <= 0) return std::nullopt;
  double shrink = std::min({1.0, 640.0 / w, 640.0 / h});
  int dw = std::max(1, static_cast<int>(std::lround(w * shrink))),
      dh = std::max(1, static_cast<int>(std::lround(h * shrink)));
  std::unique_ptr<SwsContext, decltype(a.sws_freeContext)> scale(
      a.sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), dw, dh, AV_PIX_FMT_RGBA, SWS_BILINEAR,
                       nullptr, nullptr, nullptr),
      a.sws_freeContext);
  if (!scale) return std::nullopt;
  QImage image(dw, dh, QImage::Format_RGBA8888);
  uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  a.sws_scale(scale.get(), frame->data, frame->linesize, 0, h, planes, strides);
  // The display matrix turns the picture the way the movie is meant to be watched.
  if (const uint8_t* matrix =
          a.av_stream_get_side_data(input->streams[stream], AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
    double degrees = a.av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isfinite(degrees) && std::lround(degrees) % 360 != 0)
      image = image.transformed(QTransform().rotate(-degrees));
  }
  return image;
}

}  // namespace platform
