// Writes the decoding fuzzer's seed corpus into a folder: small pictures (64 × 64 at most,
// so each run is quick) of every JPEG coding and colour space, every PNG colour type, depth,
// transparency and interlacing, every EXIF orientation and damaged EXIF blocks, headers
// claiming huge sizes, foreign formats, and the small regular files of the hostile set.
//
// usage: write_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "picture_maker.hpp"

namespace fs = std::filesystem;
using namespace vitrine::maker;

namespace {

// Hostile files larger than this (the good photos, the PNG of zeros) would slow every run.
constexpr std::uintmax_t largest_hostile_seed = 16 * 1024;

// Failures are recorded, not thrown, so one seed that cannot be made does not keep the rest from
// being written. Once m_ok is false nothing sets it back, and main turns it into the exit status.
class SeedWriter {
 public:
  explicit SeedWriter(fs::path folder) : m_folder(std::move(folder)) {}

  // Replaces any file of that name. The length comes from content.size(), so zero bytes inside a
  // picture are written like others.
  void bytes(const std::string& name, const std::string& content) {
    const fs::path path = m_folder / name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // Settled before the file is closed; a file that did not open skips both the write and the
    // close, and is reported below.
    const bool written =
        file && std::fwrite(content.data(), 1, content.size(), file) == content.size();
    // Buffered bytes may reach the disk only here, so a failed close counts against the run even
    // after a full fwrite.
    if (file && std::fclose(file) != 0) m_ok = false;
    if (!written) fail(name);
  }

  // A spec that cannot be encoded leaves no file behind, only the recorded failure.
  void picture(const std::string& name, const PictureSpec& spec) {
    const std::optional<std::string> encoded = encode_picture(spec);
    if (!encoded) return fail(name);
    bytes(name, *encoded);
  }

  void fail(const std::string& name) {
    std::fprintf(stderr, "write_seeds: could not write %s\n", name.c_str());
    m_ok = false;
  }

  bool ok() const { return m_ok; }
  const fs::path& folder() const { return m_folder; }

 private:
  fs::path m_folder;
  bool m_ok = true;
};

PictureSpec photo(int width, int height, Format format) {
  PictureSpec spec = plain_spec(width, height, format);
  spec.style = Style::photo;
  spec.background = {90, 140, 200};
  return spec;
}

void write_jpegs(SeedWriter& out) {
  const std::pair<const char*, JpegCoding> codings[] = {
      {"baseline", JpegCoding::baseline},
      {"progressive", JpegCoding::progressive},
      {"arithmetic", JpegCoding::arithmetic},
  };
  const std::pair<const char*, JpegColour> colours[] = {
      {"ycc", JpegColour::ycc},
      {"grey", JpegColour::grey},
      {"cmyk", JpegColour::cmyk},
      {"ycck", JpegColour::ycck},
  };
  // Three codings by four colour spaces give twelve files, such as jpeg-progressive-cmyk.jpg.
  for (const auto& [coding_name, coding] : codings) {
    for (const auto& [colour_name, colour] : colours) {
      // Sides that are no multiple of a block, so the edges are partial.
      PictureSpec spec = photo(37, 23, Format::jpeg);
      spec.jpeg_coding = coding;
      spec.jpeg_colour = colour;
      out.picture(std::string("jpeg-") + coding_name + "-" + colour_name + ".jpg", spec);
    }
  }
  // EXIF defines 1 to 8. The sides differ so that a turn shows in the size: orientations 5 to 8
  // make 40 × 24 stand upright as 24 × 40.
  for (int orientation = 0; orientation <= 8; ++orientation) {
    PictureSpec spec = plain_spec(40, 24, Format::jpeg);
    spec.exif_orientation = orientation;
    out.picture("jpeg-exif" + std::to_string(orientation) + ".jpg", spec);
  }
  for (const int quality : {5, 100}) {
    PictureSpec spec = photo(64, 64, Format::jpeg);
    spec.jpeg_quality = quality;
    out.picture("jpeg-quality" + std::to_string(quality) + ".jpg", spec);
  }
  PictureSpec scans = photo(16, 16, Format::jpeg);
  scans.jpeg_coding = JpegCoding::progressive;
  scans.jpeg_scans = 12;
  out.picture("jpeg-scans12.jpg", scans);
  // As many scans as the decoder accepts, and one more.
  for (const int count : {100, 101}) {
    PictureSpec spec = photo(16, 16, Format::jpeg);
    spec.jpeg_coding = JpegCoding::progressive;
    spec.jpeg_scans = count;
    out.picture("jpeg-scans" + std::to_string(count) + ".jpg", spec);
  }
  for (const JpegCoding coding : {JpegCoding::baseline, JpegCoding::progressive}) {
    PictureSpec spec = photo(48, 32, Format::jpeg);
    spec.jpeg_coding = coding;
    // The name without an ending serves both cut files, and a failed encoding is reported once for
    // the pair.
    const std::string name =
        coding == JpegCoding::baseline ? "jpeg-baseline-cut" : "jpeg-progressive-cut";
    const std::optional<std::string> whole = encode_picture(spec);
    if (!whole) {
      out.fail(name);
      continue;
    }
    out.bytes(name + "-at-half.jpg", whole->substr(0, whole->size() / 2));
    // A JPEG ends in a two-byte end marker, so this cut loses only that, while the one at half
    // loses picture data too.
    out.bytes(name + "-before-end.jpg", whole->substr(0, whole->size() - 2));
  }
  out.picture("jpeg-1x1.jpg", plain_spec(1, 1, Format::jpeg));
  out.picture("jpeg-64x1.jpg", plain_spec(64, 1, Format::jpeg));

  // Each entry departs from a plain orientation in one respect: values outside 1 to 8, a LONG
  // (type 4) in place of a SHORT, two values where one is due, the other byte order, or a
  // directory placed elsewhere. Offset 12 leaves four bytes unused after the eight-byte TIFF
  // header.
  const std::pair<const char*, ExifEntrySpec> exif_cases[] = {
      {"exif-value0", {.value = 0}},
      {"exif-value9", {.value = 9}},
      {"exif-value65535", {.value = 65535}},
      {"exif-long", {.value = 6, .type = 4}},
      {"exif-count2", {.value = 6, .count = 2}},
      {"exif-big-endian", {.value = 8, .big_endian = true}},
      {"exif-ifd-past-end", {.value = 6, .ifd_offset = 40000}},
      {"exif-ifd-gap", {.value = 3, .ifd_offset = 12}},
  };
  for (const auto& [name, entry] : exif_cases) {
    PictureSpec spec = plain_spec(24, 16, Format::jpeg);
    spec.exif = exif_block(entry);
    out.picture(std::string("jpeg-") + name + ".jpg", spec);
  }

  for (const auto& [coding_name, coding] : codings) {
    // 65500 × 65500 is 4,290,250,000 pixels, more than a signed 32-bit count holds. The 32767 × 2
    // header pairs a long side with only 65,534 pixels.
    out.bytes(std::string("jpeg-claims-65500x65500-") + coding_name + ".jpg",
              jpeg_claiming_size(65500, 65500, coding));
    out.bytes(std::string("jpeg-claims-32767x2-") + coding_name + ".jpg",
              jpeg_claiming_size(32767, 2, coding));
  }
  // Twelve million pixels stay below the decoding fuzzer's bound of 36 million for whole decoding.
  out.bytes("jpeg-claims-4000x3000.jpg", jpeg_claiming_size(4000, 3000));
}

void write_pngs(SeedWriter& out) {
  // The depths are those PNG allows for each colour type. Transparency is false for the two types
  // with an alpha channel, for which PNG forbids a tRNS chunk.
  const struct {
    const char* name;
    PngColour colour;
    std::vector<int> depths;
    bool transparency;
  } colours[] = {
      {"grey", PngColour::grey, {1, 2, 4, 8, 16}, true},
      {"grey-alpha", PngColour::grey_alpha, {8, 16}, false},
      {"rgb", PngColour::rgb, {8, 16}, true},
      {"rgba", PngColour::rgba, {8, 16}, false},
      {"palette", PngColour::palette, {1, 2, 4, 8}, true},
  };
  for (const auto& colour : colours) {
    for (const int depth : colour.depths) {
      for (const bool transparency : {false, true}) {
        if (transparency && !colour.transparency) continue;
        for (const bool interlaced : {false, true}) {
          // Neither side is a multiple of eight, so interlacing passes are cut short at the edges
          // and shallow rows end inside a byte: 19 pixels of one bit take three bytes, with five
          // bits unused.
          PictureSpec spec = plain_spec(19, 13, Format::png);
          spec.png_colour = colour.colour;
          spec.png_bit_depth = depth;
          spec.png_transparency = transparency;
          spec.png_interlaced = interlaced;
          // The parts keep the names distinct, as in png-grey-16-trns-adam7.png; a clash would
          // silently replace a seed.
          out.picture(std::string("png-") + colour.name + "-" + std::to_string(depth) +
                          (transparency ? "-trns" : "") + (interlaced ? "-adam7" : "") + ".png",
                      spec);
        }
      }
    }
  }
  // Orientation 6 swaps the sides, so this one stands upright as 20 × 30.
  PictureSpec turned = plain_spec(30, 20, Format::png);
  turned.exif_orientation = 6;
  out.picture("png-exif6.png", turned);
  out.picture("png-photo.png", photo(48, 32, Format::png));
  out.picture("png-1x1.png", plain_spec(1, 1, Format::png));
  out.bytes("png-claims-65535x65535.png", png_claiming_size(65535, 65535));
  // At four bytes a pixel this comes to 4,294,705,156 bytes, just under what 32 unsigned bits hold
  // and far over the signed limit. The header before it claims nearly that many pixels, and the
  // one after has sides of zero, which PNG does not allow.
  out.bytes("png-claims-32767x32767.png", png_claiming_size(32767, 32767));
  out.bytes("png-claims-0x0.png", png_claiming_size(0, 0));
  out.bytes("png-zeros-64x64.png", zero_png(64, 64));
}

void write_foreign(SeedWriter& out) {
  const std::pair<const char*, ForeignFormat> formats[] = {
      {"gif", ForeignFormat::gif}, {"bmp", ForeignFormat::bmp}, {"tiff", ForeignFormat::tiff},
      {"ico", ForeignFormat::ico}, {"ani", ForeignFormat::ani}, {"xpm", ForeignFormat::xpm},
      {"svg", ForeignFormat::svg},
  };
  for (const auto& [name, format] : formats) {
    out.bytes(std::string("foreign-") + name, foreign_picture(format));
  }
}

// The hostile set is written to a folder of its own, and its small regular files are
// copied in: FIFOs, links and folders are no bytes to fuzz.
void copy_hostile(SeedWriter& out) {
  const fs::path hostile = out.folder() / "hostile.tmp";
  std::error_code error;
  // Clears what an interrupted run may have left, so that old files are not copied in as seeds.
  fs::remove_all(hostile, error);
  // A failure is noted and the loop still copies whatever was written.
  if (!write_hostile_set(hostile.string())) out.fail("the hostile set");
  for (const fs::directory_entry& entry : fs::directory_iterator(hostile, error)) {
    // Kept apart from the iterator's error, which is looked at after the loop and must not be
    // overwritten by a single entry's.
    std::error_code entry_error;
    // is_regular_file follows links, hence the separate symlink test. A size that cannot be read
    // comes back as the largest value and so is skipped too. A file of exactly 16,384 bytes is
    // still taken.
    if (!entry.is_regular_file(entry_error) || entry.is_symlink(entry_error) ||
        entry.file_size(entry_error) > largest_hostile_seed) {
      continue;
    }
    // The prefix keeps these files from replacing the seeds written earlier, while overwriting
    // lets the program run again on the same folder.
    const fs::path target = out.folder() / ("hostile-" + entry.path().filename().string());
    if (!fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, entry_error)) {
      out.fail(target.string());
    }
  }
  // Tested before the removal below, which reuses the variable; the outcome of that removal does
  // not count.
  if (error) out.fail(hostile.string());
  fs::remove_all(hostile, error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: write_seeds FOLDER\n", stderr);
    return 2;
  }
  std::error_code error;
  // The error is not looked at here: without a folder the writes that follow fail and are reported
  // one by one.
  fs::create_directories(argv[1], error);
  SeedWriter out{fs::path(argv[1])};
  write_jpegs(out);
  write_pngs(out);
  write_foreign(out);
  copy_hostile(out);
  release_font_caches();
  // 1 means at least one seed failed, though the others may be in place; 2 is kept for wrong
  // usage.
  return out.ok() ? 0 : 1;
}
