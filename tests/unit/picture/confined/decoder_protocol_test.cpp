// The messages between the program and its decoding helpers: what one side writes, the
// other reads back; anything else is refused, never misread.
#include "picture/confined/decoder_protocol.hpp"

#include <gtest/gtest.h>

namespace vitrine::testing {
namespace {

// Round-trips each message through its encode and decode pair, then hands the decoders bytes or
// values they must turn down. Decoders answer with an optional, so a refusal is an empty result
// and never a default value that could pass for data. The first test compares what comes back with
// what went in; the second gathers refusals in a table, built from malformed buffers and from
// well-formed messages carrying a value outside the rules. The two small byte helpers serve that
// second test.
TEST(DecoderProtocol, ReadsBackWhatWasWritten) {
  // The value 2^40 does not fit in 32 bits and -7 needs its sign, so a codec that narrowed a field
  // or lost the sign would fail here.
  const FileIdentity identity{1, 1ull << 40, 12345, -7};
  EXPECT_EQ(decode_identity(encode_identity(identity)), identity);
  EXPECT_EQ(decode_size(encode_size({6000, 4000})), (Size{6000, 4000}));
  EXPECT_EQ(decode_open(encode_open("/a/b c.jpg")), "/a/b c.jpg");
  EXPECT_EQ(decode_formats(encode_formats({PictureFormat::jpeg, PictureFormat::heif})),
            (FormatSet{PictureFormat::jpeg, PictureFormat::heif}));
  EXPECT_EQ(decode_verdict(encode_verdict(true)), true);
  // The optional itself is compared with false: an empty one does not equal false, so a refused
  // message cannot pass for a "no".
  EXPECT_EQ(decode_verdict(encode_verdict(false)), false);
  EXPECT_EQ(decode_failure(encode_failure(LoadFailure::too_large)), LoadFailure::too_large);

  SizesRequest sizes;
  // The second number picks an entry of the profiles list: 0 is the only one there, and -1 must be
  // accepted although it points at none.
  sizes.sizes = {{{1920, 1080}, 0}, {{800, 600}, -1}};
  sizes.profiles = {{1, 2, 3}};
  const std::optional<SizesRequest> sizes_back = decode_sizes(encode_sizes(sizes));
  ASSERT_TRUE(sizes_back);
  ASSERT_EQ(sizes_back->sizes.size(), 2u);
  EXPECT_EQ(sizes_back->sizes[0].size, (Size{1920, 1080}));
  EXPECT_EQ(sizes_back->sizes[1].profile, -1);
  EXPECT_EQ(sizes_back->profiles, sizes.profiles);

  DoneReply done;
  done.upright = {4000, 6000};
  done.held = 3;
  done.profile = {9, 8};
  done.copies = {{0, 3}, {1, 4}};
  done.taken_date = "2024:05:17 14:03:22";
  const std::optional<DoneReply> done_back = decode_done(encode_done(done));
  ASSERT_TRUE(done_back);
  EXPECT_EQ(done_back->upright, done.upright);
  EXPECT_EQ(done_back->held, 3u);
  EXPECT_EQ(done_back->profile, done.profile);
  ASSERT_EQ(done_back->copies.size(), 2u);
  EXPECT_EQ(done_back->copies[1].image, 4u);
  EXPECT_EQ(done_back->taken_date, done.taken_date);
  // A missing date has to come back as missing; an empty text is a different thing, which the
  // decoder refuses in the next test.
  done.taken_date.reset();
  const std::optional<DoneReply> undated_back = decode_done(encode_done(done));
  ASSERT_TRUE(undated_back);
  EXPECT_FALSE(undated_back->taken_date);

  // Only one of the five flags is false, so a flag written to one place and read from another
  // shows up as landlock coming back true.
  const Confinement confinement{true, true, false, true, true};
  const std::optional<Confinement> confinement_back =
      decode_confinement(encode_confinement(confinement));
  ASSERT_TRUE(confinement_back);
  EXPECT_FALSE(confinement_back->landlock);
  EXPECT_TRUE(confinement_back->seccomp);
  EXPECT_TRUE(confinement_back->namespaces);
}

std::vector<std::uint8_t> with_extra_byte(std::vector<std::uint8_t> bytes) {
  bytes.push_back(0);
  return bytes;
}

// The caller must pass at least one byte, since pop_back on an empty vector is undefined.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes) {
  bytes.pop_back();
  return bytes;
}

TEST(DecoderProtocol, RefusesWhatDoesNotParse) {
  SizesRequest bad_profile;
  // With a single profile in the list, index 0 is the last valid one, so 1 points just past the
  // end.
  bad_profile.sizes = {{{10, 10}, 1}};
  bad_profile.profiles = {{1}};
  SizesRequest many;
  // Size and profile are acceptable in every entry, which leaves the count of 65 as the only
  // reason to refuse.
  many.sizes.assign(65, {{10, 10}, -1});
  DoneReply done;
  done.upright = {10, 10};
  // Each call changes its own copy of the reply, so the cases stay independent and differ from a
  // plain reply only in the date.
  const auto dated = [&done](std::string date) {
    DoneReply reply = done;
    reply.taken_date = std::move(date);
    return encode_done(reply);
  };
  std::vector<std::uint8_t> undecided_date = dated("2024:05:17 14:03:22");
  // The date is 19 characters long, so 24 from the end falls five bytes ahead of its first
  // character. This holds only while the date ends the message: a field added after it, or another
  // date length, needs a new offset.
  undecided_date[undecided_date.size() - 24] = 2;  // neither with a date nor without
  const struct {
    const char* what;
    bool parsed;
  } cases[] = {
      {"an empty path", decode_open(encode_open("")).has_value()},
      {"a path with a zero byte", decode_open(encode_open(std::string("a\0b", 3))).has_value()},
      {"formats no program knows", decode_formats(std::vector<std::uint8_t>{0x80}).has_value()},
      {"formats with a byte more",
       decode_formats(with_extra_byte(encode_formats(FormatSet::all()))).has_value()},
      {"a verdict neither yes nor no", decode_verdict(std::vector<std::uint8_t>{2}).has_value()},
      {"a side of 0", decode_size(encode_size({0, 10})).has_value()},
      {"a negative side", decode_size(encode_size({10, -1})).has_value()},
      {"a side beyond the limit", decode_size(encode_size({40000, 10})).has_value()},
      {"a size with a byte more", decode_size(with_extra_byte(encode_size({10, 10}))).has_value()},
      {"an identity cut short", decode_identity(cut(encode_identity({}))).has_value()},
      {"a profile that is not there", decode_sizes(encode_sizes(bad_profile)).has_value()},
      {"more sizes than monitors", decode_sizes(encode_sizes(many)).has_value()},
      {"a reply cut short", decode_done(cut(encode_done(done))).has_value()},
      {"a date cut short", decode_done(cut(dated("2024:05:17 14:03:22"))).has_value()},
      {"an empty date", decode_done(dated("")).has_value()},
      {"a date with a line feed", decode_done(dated("2024:05:17\n14:03:22")).has_value()},
      {"a date with a byte beyond ASCII", decode_done(dated("2024:05:17 \xc3\xa9")).has_value()},
      {"a date beyond its length", decode_done(dated(std::string(33, '1'))).has_value()},
      {"neither a date nor none", decode_done(undecided_date).has_value()},
      {"a failure beyond the reasons", decode_failure(std::vector<std::uint8_t>{200}).has_value()},
      {"unknown confinement bits", decode_confinement(std::vector<std::uint8_t>{32}).has_value()},
  };
  // EXPECT rather than ASSERT lets the remaining rows report too, and the row's text names the
  // message that was wrongly accepted.
  for (const auto& each : cases) EXPECT_FALSE(each.parsed) << each.what;
}

}  // namespace
}  // namespace vitrine::testing
