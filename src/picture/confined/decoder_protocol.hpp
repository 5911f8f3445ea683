// What the program and its helpers say to each other, and how each message is written as
// bytes. A decoding helper opens no file itself: an opening helper, which parses nothing,
// opens each file for the program, and the program hands the open file on.
//
//   program                          opening helper
//   open(path)                 ->
//                              <-    opened(identity) + file  | failed(why)
//
//   program                          decoding helper
//   decode(formats) + file     ->
//                              <-    header(upright)   | failed(why)
//   sizes(shown sizes)         ->
//                              <-    need_image(size, opacity)   (any number of times)
//   image + memory | no_image  ->
//                              <-    done(picture)     | failed(why)
//
//   check(formats) + file      ->
//                              <-    verdict(reads as a picture or not)
//
// Each helper announces itself once with ready(confinement) when it starts. Everything read
// here comes from the other process and is checked: a message that does not parse is
// none, never a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/pixels/display_image.hpp"
#include "picture/load_result.hpp"
#include "picture/picture.hpp"
#include "picture/confined/confinement.hpp"
#include "support/file_identity.hpp"
#include "support/picture_formats.hpp"

namespace vitrine {

enum class RequestKind : std::uint8_t {
  open = 1,  // to the opening helper
  decode,    // carries the open file
  sizes,
  image,     // carries one shared memory descriptor
  no_image,  // the memory asked for is refused
  check,     // carries the open file
  forbidden_call,
};

enum class ReplyKind : std::uint8_t {
  ready = 1,
  opened,  // carries the open file
  header,
  need_image,
  done,
  failed,
  verdict,
};

// The most bytes a message body may have: paths, and colour profiles in full.
inline constexpr std::size_t max_message_bytes = std::size_t{16} << 20;

struct SizesRequest {
  struct Entry {
    Size size;
    int profile = -1;  // index into profiles; -1 for sRGB
  };
  std::vector<Entry> sizes;
  std::vector<std::vector<std::uint8_t>> profiles;  // ICC profiles, in full
};

struct ImageRequest {
  Size size;
  Opacity opacity = Opacity::opaque;
};

struct DoneReply {
  Size upright;
  std::uint32_t held = 0;             // the image of the held pixels
  std::vector<std::uint8_t> profile;  // of the held pixels; empty for sRGB
  struct Copy {
    std::uint32_t size_index = 0;  // into the sizes asked for
    std::uint32_t image = 0;
  };
  std::vector<Copy> copies;
  // When the photo was taken (Picture::taken_date); at most max_taken_date_bytes printable
  // ASCII characters.
  std::optional<std::string> taken_date;
};

inline constexpr std::size_t max_taken_date_bytes = 32;

// An open request: the path, not empty and without a NUL.
std::vector<std::uint8_t> encode_open(const std::string& path);
std::optional<std::string> decode_open(std::span<const std::uint8_t> body);

// A decode or check request: the formats beyond JPEG and PNG the file may be read as.
std::vector<std::uint8_t> encode_formats(FormatSet formats);
std::optional<FormatSet> decode_formats(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> encode_verdict(bool picture);
std::optional<bool> decode_verdict(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> encode_confinement(const Confinement& confinement);
std::optional<Confinement> decode_confinement(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> encode_identity(const FileIdentity& identity);
std::optional<FileIdentity> decode_identity(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> encode_size(Size size);
// A size with both sides 1..max_picture_side.
std::optional<Size> decode_size(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> encode_sizes(const SizesRequest& request);
std::optional<SizesRequest> decode_sizes(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> encode_image_request(const ImageRequest& request);
std::optional<ImageRequest> decode_image_request(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> encode_image_id(std::uint32_t id);
std::optional<std::uint32_t> decode_image_id(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> encode_done(const DoneReply& reply);
std::optional<DoneReply> decode_done(std::span<const std::uint8_t> body);

std::vector<std::uint8_t> encode_failure(LoadFailure failure);
std::optional<LoadFailure> decode_failure(std::span<const std::uint8_t> body);

}  // namespace vitrine
