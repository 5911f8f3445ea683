// Where the program's pictures are decoded: in confined helpers wherever the build has them,
// and never in the program when none can be started; in the program only in a build
// without helpers.
#include <gtest/gtest.h>

#include <chrono>

#include "picture/confined/program_decoding.hpp"
#include "picture_maker.hpp"
#include "temp_folder.hpp"
#ifdef VITRINE_HAVE_HELPERS
#include "picture/confined/decoder_pool.hpp"
#endif

namespace vitrine::testing {
namespace {

// Checks which side decodes a real JPEG written to a temporary folder, with the build flag
// choosing the tests that are compiled. With helpers, a pool is started on a helper path and asked
// both to decode the file and to tell whether it is a picture; without them, the same two
// questions go to the functions program_decoding() returns. The identity check shared by these
// tests returns an empty optional, meaning it has no ready answer, so decoding goes ahead.
const IdentityCheck decode_always = [](const FileIdentity&) { return std::optional<LoadResult>(); };

#ifdef VITRINE_HAVE_HELPERS

TEST(ProgramDecoding, WithoutAHelperToStartNothingIsDecoded) {
  TempFolder folder;
  const std::string path = folder.file("a.jpg");
  ASSERT_TRUE(maker::write_picture(path, maker::plain_spec(64, 48)));
  DecoderPool::Settings settings;
  // Nothing creates this file, so every attempt to start a helper from it fails.
  settings.helper = folder.file("no-such-helper");
  const std::unique_ptr<DecoderPool> pool = DecoderPool::start(settings);
  ASSERT_TRUE(pool) << "a pool without helpers is still a pool: it decodes nothing";
  EXPECT_TRUE(pool->idle_helpers().empty());
  // Repeating the request shows that earlier failures do not change the answer: each attempt
  // reports no_safe_decoder again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DecodeAttempt decoded = pool->decode(path, {}, FormatSet::standard(), decode_always);
    EXPECT_FALSE(decoded.result);
    EXPECT_EQ(decoded.result.failure, LoadFailure::no_safe_decoder);
    EXPECT_FALSE(decoded.identity) << "the file was not even opened";
  }
  EXPECT_FALSE(pool->reads_as_picture(path, FormatSet::standard()));
}

TEST(ProgramDecoding, HelpersDecodeAndTellPictures) {
  TempFolder folder;
  const std::string path = folder.file("a.jpg");
  ASSERT_TRUE(maker::write_picture(path, maker::plain_spec(64, 48)));
  DecoderPool::Settings settings;
  settings.helper = VITRINE_DECODER_PATH;
  const std::unique_ptr<DecoderPool> pool = DecoderPool::start(settings);
  ASSERT_TRUE(pool);
  const DecodeAttempt decoded = pool->decode(path, {}, FormatSet::standard(), decode_always);
  // The assertion has to stop the test on failure, because the next line dereferences the picture.
  ASSERT_TRUE(decoded.result) << failure_name(decoded.result.failure);
  EXPECT_EQ(decoded.result.picture->size(), (Size{64, 48}));
  EXPECT_TRUE(pool->reads_as_picture(path, FormatSet::standard()));
  // The folder itself is a path that exists but holds no picture data, so the answer must be no.
  EXPECT_FALSE(pool->reads_as_picture(folder.path(), FormatSet::standard()));
}

#else

TEST(ProgramDecoding, ABuildWithoutHelpersDecodesInTheProgram) {
  TempFolder folder;
  const std::string path = folder.file("a.jpg");
  ASSERT_TRUE(maker::write_picture(path, maker::plain_spec(64, 48)));
  const Decoding decoding = program_decoding();
  const DecodeAttempt decoded = decoding.decode(path, {}, FormatSet::standard(), decode_always);
  ASSERT_TRUE(decoded.result) << failure_name(decoded.result.failure);
  EXPECT_EQ(decoded.result.picture->size(), (Size{64, 48}));
  EXPECT_TRUE(decoding.reads_as_picture(path, FormatSet::standard()));
}

#endif

}  // namespace
}  // namespace vitrine::testing
