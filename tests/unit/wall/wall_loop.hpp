// What the in-process tests of the wall share: running the test thread's event loop while
// the machines talk through the broker, the files a wall shows, and a picture source that
// hands its pictures over as the program's does.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "picture/decode.hpp"
#include "picture/picture_source.hpp"
#include "fakes.hpp"
#include "temp_folder.hpp"

namespace vitrine::testing {

// Runs the test thread's event loop until `done` holds; false when `limit` passes first.
bool run_until(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
// Runs the event loop for `time`, whatever happens meanwhile.
void run_for(std::chrono::milliseconds time);

// When a source hands over the pictures asked of it: on the event loop later, as the
// program's loading service does, or before fetch returns, as a source may.
enum class Delivering { later, at_once };

// The files a wall shows, in a folder of their own (its path with no link in it, as the
// machines resolve what they are ordered to show), and the sizes a fake decoder gives them.
class PictureFiles {
 public:
  PictureFiles()
      : m_root(std::filesystem::canonical(m_folder.path()).string()),
        m_sizes(std::make_shared<std::map<std::string, Size>>()) {}

  const std::string& root() const { return m_root; }
  std::string path(const std::string& name) const { return m_root + "/" + name; }
  // Writes the file `name` below the root (its bytes are only its name) and has the decoder
  // give a picture of `size` for it.
  std::string add(const std::string& name, Size size) {
    const std::string file = path(name);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << "picture " << name;
    decodes(file, size);
    return file;
  }
  // The decoder gives a picture of `size` for `file`, wherever it is.
  void decodes(const std::string& file, Size size) { (*m_sizes)[file] = size; }
  // The name of `path` below the root, or `path` itself when it is not below it.
  std::string relative(const std::string& path) const {
    return path.starts_with(m_root + "/") ? path.substr(m_root.size() + 1) : path;
  }
  DecodeFile decoder() const {
    return [sizes = m_sizes](const std::string& path, const ShownSizes&) -> LoadResult {
      const auto found = sizes->find(path);
      if (found == sizes->end()) return LoadResult::failed(LoadFailure::decoder_error);
      return LoadResult::of(std::make_shared<FakePicture>(path, found->second));
    };
  }

 private:
  TempFolder m_folder;
  std::string m_root;
  // Shared with the decoders, which deliveries still on their way may run after a test.
  std::shared_ptr<std::map<std::string, Size>> m_sizes;
};

class FakeSource final : public PictureSource {
 public:
  explicit FakeSource(DecodeFile decode, Delivering delivering = Delivering::later)
      : m_decode(std::move(decode)), m_delivering(delivering) {}
  PendingFetch fetch(const std::string& path, ShownSizes shown_sizes, Delivery deliver) override;
  bool reads_as_picture(const std::string&, FormatSet) override { return true; }

 private:
  DecodeFile m_decode;
  Delivering m_delivering;
};

}  // namespace vitrine::testing
