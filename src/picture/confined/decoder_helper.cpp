#include "picture/confined/decoder_helper.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

#include "picture/codecs/decode_limits.hpp"
#include "picture/confined/decoder_protocol.hpp"
#include "picture/codecs/decoding.hpp"
#include "picture/codecs/header_check.hpp"
#include "picture/pixels/image_picture.hpp"
#include "support/file_bytes.hpp"

namespace vitrine {

namespace {

// One conversation, one table of images at a time, on the helper's one thread. A large
// picture is decoded by a second thread too, which only writes the rows of images made
// here: images are made, and let go of, on this thread alone.
Channel* program = nullptr;
// The images made in the program's memory that are still alive, with their numbers.
std::map<cairo_surface_t*, std::uint32_t> shared_images;

[[noreturn]] void end_helper(int status) {
  // Straight out: nothing of the helper's is worth tidying, and nothing must run after.
  ::_exit(status);
}

void reply(ReplyKind kind, const std::vector<std::uint8_t>& body) {
  if (!program->send(static_cast<std::uint8_t>(kind), body)) end_helper(0);
}

// The program's next message; the helper ends when the program has gone or talks nonsense.
ChannelMessage next_request() {
  Expected<ChannelMessage, ChannelError> message = program->receive(max_message_bytes);
  if (!message) end_helper(0);
  return std::move(*message);
}

// Image memory from the program: asked for, mapped here to be written, and unmapped when
// the image goes.
DisplayImage shared_image(Size size, Opacity opacity) {
  reply(ReplyKind::need_image, encode_image_request({size, opacity}));
  ChannelMessage answer = next_request();
  if (answer.kind == static_cast<std::uint8_t>(RequestKind::no_image)) return nullptr;
  const std::optional<std::uint32_t> id = decode_image_id(answer.body);
  if (answer.kind != static_cast<std::uint8_t>(RequestKind::image) || !id ||
      answer.fds.size() != 1) {
    end_helper(1);
  }
  const int stride = image_stride(size.width);
  const std::size_t bytes =
      static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height);
  // The pages are had as the rows are written, by whichever thread writes them, while the
  // picture is decoded: had all at once here, before the first row, a 7 MB image took
  // 10 ms longer to decode and an 800×600 one 0.1 ms longer.
  void* pixels =
      ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, answer.fds.front().get(), 0);
  if (pixels == MAP_FAILED) return nullptr;
  // The image's own address, for forgetting it when it goes; known once it is made.
  auto made = std::make_shared<cairo_surface_t*>(nullptr);
  DisplayImage image = wrap_display_image(
      static_cast<unsigned char*>(pixels), size, opacity, stride,
      [pixels, bytes, made] {
        ::munmap(pixels, bytes);
        shared_images.erase(*made);
      },
      Writes::allowed);
  if (!image) return nullptr;
  *made = image.get();
  shared_images[*made] = *id;
  return image;
}

// The sizes the program wants for a picture of `upright` pixels, asked for once its header
// is read.
std::vector<ShownSize> ask_sizes(Size upright) {
  reply(ReplyKind::header, encode_size(upright));
  const ChannelMessage answer = next_request();
  std::optional<SizesRequest> request = decode_sizes(answer.body);
  if (answer.kind != static_cast<std::uint8_t>(RequestKind::sizes) || !request) end_helper(1);
  std::vector<ProfileRef> profiles;
  for (const std::vector<std::uint8_t>& icc : request->profiles)
    profiles.push_back(ColourProfile::from_icc(icc));
  std::vector<ShownSize> sizes;
  for (const SizesRequest::Entry& entry : request->sizes)
    sizes.emplace_back(entry.size, entry.profile < 0 ? nullptr : profiles[entry.profile]);
  return sizes;
}

// Where the picture went: which images hold it, by their numbers. None when one of them
// is not in the program's memory.
std::optional<DoneReply> describe(const ImagePicture& picture,
                                  const std::vector<ShownSize>& asked) {
  DoneReply done;
  done.upright = picture.size();
  done.taken_date = picture.taken_date();
  const auto held = shared_images.find(picture.display_image().get());
  if (held == shared_images.end()) return std::nullopt;
  done.held = held->second;
  if (const ProfileRef& profile = picture.profile(); profile && !profile->is_srgb())
    done.profile = profile->icc();
  for (const ImagePicture::Copy& copy : picture.copies()) {
    const auto image = shared_images.find(copy.image.get());
    const auto index = std::find(asked.begin(), asked.end(), copy.shown);
    if (image == shared_images.end() || index == asked.end()) return std::nullopt;
    done.copies.push_back({static_cast<std::uint32_t>(index - asked.begin()), image->second});
  }
  return done;
}

// The open file a request carries, as a reader; none when the request carries none.
std::optional<FileReader> given_file(ChannelMessage& request) {
  if (request.fds.size() != 1) end_helper(1);
  Expected<FileReader, FileError> file =
      FileReader::adopt(request.fds.front().release(), max_file_bytes);
  if (!file) {
    reply(ReplyKind::failed, encode_failure(load_failure_of(file.error())));
    return std::nullopt;
  }
  return std::move(*file);
}

void decode_one(FileReader& file, const CodecSet& codecs) {
  std::vector<ShownSize> asked;
  LoadResult loaded = decode_open_file(
      file,
      [&asked](Size upright) {
        asked = ask_sizes(upright);
        return asked;
      },
      codecs);
  if (!loaded) {
    reply(ReplyKind::failed, encode_failure(loaded.failure));
    return;
  }
  const auto* picture = dynamic_cast<const ImagePicture*>(loaded.picture.get());
  std::optional<DoneReply> done = picture ? describe(*picture, asked) : std::nullopt;
  // Every mapping goes before the program is told, so that it can seal the memory.
  loaded = {};
  if (!done) {
    reply(ReplyKind::failed, encode_failure(LoadFailure::decoder_error));
    return;
  }
  reply(ReplyKind::done, encode_done(*done));
}

}  // namespace

void serve_decoding(Channel& channel, const Confinement& confinement, const CodecSet& codecs) {
  program = &channel;
  set_image_allocator(shared_image);
  reply(ReplyKind::ready, encode_confinement(confinement));
  for (;;) {
    ChannelMessage request = next_request();
    switch (static_cast<RequestKind>(request.kind)) {
      case RequestKind::decode:
      case RequestKind::check: {
        const std::optional<FormatSet> formats = decode_formats(request.body);
        if (!formats) end_helper(1);
        std::optional<FileReader> file = given_file(request);
        if (!file) break;
        if (static_cast<RequestKind>(request.kind) == RequestKind::decode) {
          decode_one(*file, codecs.allowing(*formats));
        } else {
          reply(ReplyKind::verdict, encode_verdict(reads_as_picture(*file, *formats)));
        }
        break;
      }
      case RequestKind::forbidden_call: {
        const std::optional<std::uint32_t> which = decode_image_id(request.body);
        if (which) try_forbidden_call(static_cast<ForbiddenCall>(*which));
        reply(ReplyKind::failed, encode_failure(LoadFailure::decoder_error));
        break;
      }
      default:
        end_helper(1);
    }
  }
}

}  // namespace vitrine
