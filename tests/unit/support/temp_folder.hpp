// A folder of its own for one test, removed with everything in it afterwards.
#pragma once

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vitrine::testing {

class TempFolder {
 public:
  TempFolder() {
    char* made = g_dir_make_tmp("vitrine-test-XXXXXX", nullptr);
    m_path = made;
    g_free(made);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }
  // Creates an empty file (or one holding `text`) and returns its path.
  std::string touch(const std::string& name, const std::string& text = "") const {
    std::ofstream(file(name), std::ios::binary) << text;
    return file(name);
  }

 private:
  std::string m_path;
};

}  // namespace vitrine::testing
