/*
 * Turns the messages exchanged with the helpers into byte bodies and back. Each encode function
 * writes its fields in a fixed order, and the decode function of the same message reads them in
 * that order, checks them and gives none when something is missing, out of range or left over. A
 * body carries neither its kind nor a version, so the caller must already know which decoder to
 * use, and a change to a layout has to be made on both sides at once. The functions share no
 * state.
 */
#include "picture/confined/decoder_protocol.hpp"

#include <algorithm>

#include "picture/codecs/decode_limits.hpp"

namespace vitrine {

namespace {

class Writer {
 public:
  void u8(std::uint8_t value) { m_bytes.push_back(value); }
  // Least significant byte first, whatever the byte order of the machine: 0x01020304 goes out as
  // 04 03 02 01.
  void u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void u64(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  // A negative number goes out as its two's complement, so -1 becomes ff ff ff ff and Reader::i32
  // turns it back into -1.
  void i32(int value) { u32(static_cast<std::uint32_t>(value)); }
  // The length goes first, because nothing else marks where a blob ends; an empty one is just four
  // zero bytes.
  void blob(std::span<const std::uint8_t> bytes) {
    u32(static_cast<std::uint32_t>(bytes.size()));
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  }
  // Moves the bytes out, so it has to be the last call on a Writer.
  std::vector<std::uint8_t> take() { return std::move(m_bytes); }

 private:
  std::vector<std::uint8_t> m_bytes;
};

// Reads what a Writer wrote; every read past the end, or a body with bytes left over,
// makes the whole message none.
class Reader {
 public:
  // Keeps only a view: the body must outlive the Reader.
  explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  std::optional<std::uint8_t> u8() {
    if (m_at >= m_bytes.size()) return std::nullopt;
    return m_bytes[m_at++];
  }
  std::optional<std::uint32_t> u32() {
    // The subtraction cannot wrap, because every read checks what is left before it moves m_at,
    // which therefore never passes the end.
    if (m_bytes.size() - m_at < 4) return std::nullopt;
    std::uint32_t value = 0;
    // Each byte is widened before the shift; as a plain int, a high byte shifted by 24 could run
    // into the sign bit.
    for (int i = 0; i < 4; ++i) value |= std::uint32_t{m_bytes[m_at++]} << (8 * i);
    return value;
  }
  std::optional<std::uint64_t> u64() {
    if (m_bytes.size() - m_at < 8) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{m_bytes[m_at++]} << (8 * i);
    return value;
  }
  std::optional<int> i32() {
    const std::optional<std::uint32_t> value = u32();
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
  }
  std::optional<std::vector<std::uint8_t>> blob() {
    const std::optional<std::uint32_t> length = u32();
    // The claimed length is held against the bytes left before anything is allocated, so a short
    // body claiming four billion bytes costs nothing. In a body of 10 bytes, 6 remain after the
    // length, and a length of 7 is refused.
    if (!length || m_bytes.size() - m_at < *length) return std::nullopt;
    std::vector<std::uint8_t> bytes(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at),
                                    m_bytes.begin() + static_cast<std::ptrdiff_t>(m_at + *length));
    m_at += *length;
    return bytes;
  }
  // Both sides must lie between 1 and max_picture_side, so code that gets a Size from here need
  // not guard against zero or negative sides.
  std::optional<Size> size() {
    const std::optional<int> width = i32();
    const std::optional<int> height = i32();
    if (!width || !height || *width < 1 || *height < 1 || *width > max_picture_side ||
        *height > max_picture_side) {
      return std::nullopt;
    }
    return Size{*width, *height};
  }
  bool finished() const { return m_at == m_bytes.size(); }

 private:
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_at = 0;
};

// `value` when the reader used every byte, else none.
template <typename T>
std::optional<T> whole(const Reader& reader, std::optional<T> value) {
  // Must run after the last read: a size followed by one stray byte, 9 bytes instead of 8, gives
  // none even though both numbers were good.
  if (!reader.finished()) return std::nullopt;
  return value;
}

// The most sizes and copies one picture is asked for: one per monitor, with room to spare.
constexpr std::uint32_t max_sizes = 64;

}  // namespace

// The body is the bare path without a length, since the path is the only field.
std::vector<std::uint8_t> encode_open(const std::string& path) {
  return {path.begin(), path.end()};
}

std::optional<std::string> decode_open(std::span<const std::uint8_t> body) {
  std::string path(body.begin(), body.end());
  // A zero byte inside would end the path early once it is used as a C string: "a", zero, "b"
  // would name the file "a".
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::vector<std::uint8_t> encode_formats(FormatSet formats) {
  return {formats.byte()};
}

std::optional<FormatSet> decode_formats(std::span<const std::uint8_t> body) {
  if (body.size() != 1) return std::nullopt;
  return FormatSet::from_byte(body[0]);
}

std::vector<std::uint8_t> encode_verdict(bool picture) {
  return {static_cast<std::uint8_t>(picture ? 1 : 0)};
}

std::optional<bool> decode_verdict(std::span<const std::uint8_t> body) {
  // Only 0 and 1 count as a verdict; a 2 makes the message none rather than true.
  if (body.size() != 1 || body[0] > 1) return std::nullopt;
  return body[0] == 1;
}

std::vector<std::uint8_t> encode_confinement(const Confinement& confinement) {
  Writer out;
  // One bit for each measure: limits and seccomp alone give 1 + 8 = 9.
  out.u8(static_cast<std::uint8_t>((confinement.limits ? 1 : 0) |
                                   (confinement.no_new_privs ? 2 : 0) |
                                   (confinement.landlock ? 4 : 0) | (confinement.seccomp ? 8 : 0) |
                                   (confinement.namespaces ? 16 : 0)));
  return out.take();
}

std::optional<Confinement> decode_confinement(std::span<const std::uint8_t> body) {
  Reader in(body);
  const std::optional<std::uint8_t> bits = in.u8();
  // 31 is all five bits set. A further flag needs its own bit in both functions and a higher bound
  // here, or its messages are refused.
  if (!bits || *bits > 31) return std::nullopt;
  return whole(in, std::optional<Confinement>(Confinement{(*bits & 1) != 0, (*bits & 2) != 0,
                                                          (*bits & 4) != 0, (*bits & 8) != 0,
                                                          (*bits & 16) != 0}));
}

std::vector<std::uint8_t> encode_identity(const FileIdentity& identity) {
  Writer out;
  out.u64(identity.device);
  out.u64(identity.inode);
  // The signed fields travel as their bit patterns and are cast back on reading, so a time before
  // the epoch survives the trip.
  out.u64(static_cast<std::uint64_t>(identity.size));
  out.u64(static_cast<std::uint64_t>(identity.modified_ns));
  return out.take();
}

std::optional<FileIdentity> decode_identity(std::span<const std::uint8_t> body) {
  Reader in(body);
  const auto device = in.u64();
  const auto inode = in.u64();
  const auto size = in.u64();
  const auto modified = in.u64();
  if (!device || !inode || !size || !modified) return std::nullopt;
  // Every body of exactly 32 bytes gives an identity; the values themselves are not judged.
  return whole(in, std::optional<FileIdentity>(FileIdentity{*device, *inode,
                                                            static_cast<std::int64_t>(*size),
                                                            static_cast<std::int64_t>(*modified)}));
}

std::vector<std::uint8_t> encode_size(Size size) {
  Writer out;
  out.i32(size.width);
  out.i32(size.height);
  return out.take();
}

std::optional<Size> decode_size(std::span<const std::uint8_t> body) {
  Reader in(body);
  const std::optional<Size> size = in.size();
  return whole(in, size);
}

// Layout: the number of sizes, 12 bytes for each, the number of profiles, then each profile as a
// blob. Entries name a profile by its index, so sizes can share one. The limit of max_sizes is
// applied only on reading.
std::vector<std::uint8_t> encode_sizes(const SizesRequest& request) {
  Writer out;
  out.u32(static_cast<std::uint32_t>(request.sizes.size()));
  for (const SizesRequest::Entry& entry : request.sizes) {
    out.i32(entry.size.width);
    out.i32(entry.size.height);
    out.i32(entry.profile);
  }
  out.u32(static_cast<std::uint32_t>(request.profiles.size()));
  for (const std::vector<std::uint8_t>& profile : request.profiles) out.blob(profile);
  return out.take();
}

std::optional<SizesRequest> decode_sizes(std::span<const std::uint8_t> body) {
  Reader in(body);
  SizesRequest request;
  const std::optional<std::uint32_t> count = in.u32();
  // Checked before the loop, so that the count cannot make the list grow beyond max_sizes.
  if (!count || *count > max_sizes) return std::nullopt;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::optional<Size> size = in.size();
    const std::optional<int> profile = in.i32();
    if (!size || !profile) return std::nullopt;
    request.sizes.push_back({*size, *profile});
  }
  const std::optional<std::uint32_t> profiles = in.u32();
  if (!profiles || *profiles > max_sizes) return std::nullopt;
  for (std::uint32_t i = 0; i < *profiles; ++i) {
    std::optional<std::vector<std::uint8_t>> profile = in.blob();
    if (!profile) return std::nullopt;
    request.profiles.push_back(std::move(*profile));
  }
  // This check has to wait until here, because the profiles follow the entries that refer to them.
  // -1 passes and refers to none of them; with two profiles, 0 and 1 pass as well and 2 is
  // refused.
  for (const SizesRequest::Entry& entry : request.sizes)
    if (entry.profile < -1 || entry.profile >= static_cast<int>(request.profiles.size()))
      return std::nullopt;
  return whole(in, std::optional<SizesRequest>(std::move(request)));
}

std::vector<std::uint8_t> encode_image_request(const ImageRequest& request) {
  Writer out;
  out.i32(request.size.width);
  out.i32(request.size.height);
  out.u8(request.opacity == Opacity::opaque ? 0 : 1);
  return out.take();
}

std::optional<ImageRequest> decode_image_request(std::span<const std::uint8_t> body) {
  Reader in(body);
  const std::optional<Size> size = in.size();
  const std::optional<std::uint8_t> opacity = in.u8();
  if (!size || !opacity || *opacity > 1) return std::nullopt;
  return whole(in, std::optional<ImageRequest>(ImageRequest{
                       *size, *opacity == 0 ? Opacity::opaque : Opacity::translucent}));
}

std::vector<std::uint8_t> encode_image_id(std::uint32_t id) {
  Writer out;
  out.u32(id);
  return out.take();
}

// Any four bytes are accepted; whether the id belongs to an image is for the caller to find out.
std::optional<std::uint32_t> decode_image_id(std::span<const std::uint8_t> body) {
  Reader in(body);
  const std::optional<std::uint32_t> id = in.u32();
  return whole(in, id);
}

std::vector<std::uint8_t> encode_done(const DoneReply& reply) {
  Writer out;
  out.i32(reply.upright.width);
  out.i32(reply.upright.height);
  out.u32(reply.held);
  out.blob(reply.profile);
  out.u32(static_cast<std::uint32_t>(reply.copies.size()));
  for (const DoneReply::Copy& copy : reply.copies) {
    out.u32(copy.size_index);
    out.u32(copy.image);
  }
  out.u8(reply.taken_date ? 1 : 0);
  // The date is written only after a flag of 1; without a date the body ends with the flag 0.
  if (reply.taken_date)
    out.blob({reinterpret_cast<const std::uint8_t*>(reply.taken_date->data()),
              reply.taken_date->size()});
  return out.take();
}

// The size and image numbers of the copies come back as read, since the request they refer to is
// not known here.
std::optional<DoneReply> decode_done(std::span<const std::uint8_t> body) {
  Reader in(body);
  DoneReply reply;
  const std::optional<Size> upright = in.size();
  const std::optional<std::uint32_t> held = in.u32();
  std::optional<std::vector<std::uint8_t>> profile = in.blob();
  const std::optional<std::uint32_t> count = in.u32();
  // One check serves all four reads: after a failed read the later ones may start at the wrong
  // byte, but their values are then thrown away together.
  if (!upright || !held || !profile || !count || *count > max_sizes) return std::nullopt;
  reply.upright = *upright;
  reply.held = *held;
  reply.profile = std::move(*profile);
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::optional<std::uint32_t> index = in.u32();
    const std::optional<std::uint32_t> image = in.u32();
    if (!index || !image) return std::nullopt;
    reply.copies.push_back({*index, *image});
  }
  const std::optional<std::uint8_t> has_date = in.u8();
  if (!has_date || *has_date > 1) return std::nullopt;
  if (*has_date == 1) {
    const std::optional<std::vector<std::uint8_t>> date = in.blob();
    // An empty date is refused because a missing one is told by the flag.
    if (!date || date->empty() || date->size() > max_taken_date_bytes) return std::nullopt;
    // Printable ASCII only, so line breaks, control characters and UTF-8 sequences never get into
    // the date.
    const bool printable = std::all_of(
        date->begin(), date->end(), [](std::uint8_t byte) { return byte >= 0x20 && byte < 0x7f; });
    if (!printable) return std::nullopt;
    reply.taken_date = std::string(date->begin(), date->end());
  }
  return whole(in, std::optional<DoneReply>(std::move(reply)));
}

std::vector<std::uint8_t> encode_failure(LoadFailure failure) {
  Writer out;
  out.u8(static_cast<std::uint8_t>(failure));
  return out.take();
}

std::optional<LoadFailure> decode_failure(std::span<const std::uint8_t> body) {
  Reader in(body);
  const std::optional<std::uint8_t> value = in.u8();
  // decoder_crashed serves as the highest value allowed; a failure numbered above it would be
  // refused until this bound is moved.
  if (!value || *value > static_cast<std::uint8_t>(LoadFailure::decoder_crashed))
    return std::nullopt;
  return whole(in, std::optional<LoadFailure>(static_cast<LoadFailure>(*value)));
}

}  // namespace vitrine
