#include "app/platform/MovieFrames.h"

#include <QTransform>
#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

namespace platform {

namespace {

struct InputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ScaleFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// Reads packets of `stream` until the decoder gives its first picture.
bool decodeFirst(AVFormatContext* input, AVCodecContext* codec, int stream, AVFrame* frame) {
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!packet) return false;
  while (av_read_frame(input, packet.get()) >= 0) {
    bool ours = packet->stream_index == stream;
    int sent = ours ? avcodec_send_packet(codec, packet.get()) : 0;
    av_packet_unref(packet.get());
    if (sent < 0) continue;
    if (ours && avcodec_receive_frame(codec, frame) == 0) return true;
  }
  avcodec_send_packet(codec, nullptr);
  return avcodec_receive_frame(codec, frame) == 0;
}

}  // namespace

std::optional<QImage> DecodedMovieFrames::firstFrame(const std::string& path) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::unique_ptr<AVFormatContext, InputCloser> input(opened);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return std::nullopt;
  const AVCodec* decoder = nullptr;
  int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream < 0 || !decoder) return std::nullopt;
  std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), input->streams[stream]->codecpar) < 0 ||
      avcodec_open2(codec.get(), decoder, nullptr) < 0)
    return std::nullopt;
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  if (!frame || !decodeFirst(input.get(), codec.get(), stream, frame.get())) return std::nullopt;
  int w = frame->width, h = frame->height;
  if (w <= 0 || h <= 0) return std::nullopt;
  double shrink = std::min({1.0, 640.0 / w, 640.0 / h});
  int dw = std::max(1, static_cast<int>(std::lround(w * shrink))),
      dh = std::max(1, static_cast<int>(std::lround(h * shrink)));
  std::unique_ptr<SwsContext, ScaleFreer> scale(
      sws_getContext(w, h, static_cast<AVPixelFormat>(frame->format), dw, dh, AV_PIX_FMT_RGBA, SWS_BILINEAR,
                     nullptr, nullptr, nullptr));
  if (!scale) return std::nullopt;
  QImage image(dw, dh, QImage::Format_RGBA8888);
  uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
  int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
  sws_scale(scale.get(), frame->data, frame->linesize, 0, h, planes, strides);
  // The display matrix turns the picture the way the movie is meant to be watched.
  if (const uint8_t* matrix =
          av_stream_get_side_data(input->streams[stream], AV_PKT_DATA_DISPLAYMATRIX, nullptr)) {
    double degrees = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
    if (std::isfinite(degrees) && std::lround(degrees) % 360 != 0)
      image = image.transformed(QTransform().rotate(-degrees));
  }
  return image;
}

}  // namespace platform
