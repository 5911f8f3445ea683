#include "wall/wall_address.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace vitrine::wall {
namespace {

struct AddressCase {
  const char* text;
  std::optional<WallAddress> expected;
};

TEST(WallAddress, ReadsAddressesAndRefusesTheRest) {
  const AddressCase cases[] = {
      {"mqtt://broker/lobby", WallAddress{false, "", "broker", 1883, "lobby"}},
      {"mqtts://broker/lobby", WallAddress{true, "", "broker", 8883, "lobby"}},
      {"mqtt://wall@10.0.0.2:1884/hall-2", WallAddress{false, "wall", "10.0.0.2", 1884, "hall-2"}},
      {"mqtts://wall@[fd00::1]:8884/a.b_c", WallAddress{true, "wall", "fd00::1", 8884, "a.b_c"}},
      {"mqtt://broker:65535/x", WallAddress{false, "", "broker", 65535, "x"}},
      {"http://broker/lobby", std::nullopt},
      {"mqtt://broker", std::nullopt},
      {"mqtt://broker/", std::nullopt},
      {"mqtt:///lobby", std::nullopt},
      {"mqtt://broker/lob/by", std::nullopt},      // one topic level
      {"mqtt://broker/lob+by", std::nullopt},      // no wildcards
      {"mqtt://broker/lob#", std::nullopt},
      {"mqtt://broker:0/lobby", std::nullopt},
      {"mqtt://broker:65536/lobby", std::nullopt},
      {"mqtt://broker:/lobby", std::nullopt},
      {"mqtt://broker:12x/lobby", std::nullopt},
      {"mqtt://user:secret@broker/lobby", std::nullopt},  // passwords go in a file
      {"mqtt://@broker/lobby", std::nullopt},
      {"mqtt://[fd00::1/lobby", std::nullopt},
      {"mqtt://bro ker/lobby", std::nullopt},
      {"mqtt://broker/01234567890123456789012345678901234567890123456789012345678901234",
       std::nullopt},  // 65 characters
  };
  for (const AddressCase& test : cases) {
    std::string error;
    const std::optional<WallAddress> read = parse_wall_address(test.text, error);
    EXPECT_EQ(read, test.expected) << test.text;
    EXPECT_EQ(error.empty(), read.has_value()) << test.text;
  }
}

TEST(WallAddress, NamesTheBrokerAsMessagesDo) {
  EXPECT_EQ(broker_name({false, "", "broker", 1883, "x"}), "broker:1883");
  EXPECT_EQ(broker_name({true, "", "fd00::1", 8883, "x"}), "[fd00::1]:8883");
}

TEST(WallAddress, ReadsTheOrigin) {
  const std::pair<const char*, std::optional<WallOrigin>> cases[] = {
      {"0,0", WallOrigin{0, 0}},         {"1920,0", WallOrigin{1920, 0}},
      {"-1080,200", WallOrigin{-1080, 200}}, {"1920", std::nullopt},
      {"1920,", std::nullopt},           {",0", std::nullopt},
      {"1 920,0", std::nullopt},         {"1920,0,0", std::nullopt},
      {"99999999,0", std::nullopt},      {"a,b", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    std::string error;
    EXPECT_EQ(parse_wall_origin(text, error), expected) << text;
  }
}

class PasswordFile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() /
               ("vitrine-password-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  std::string write(const std::string& text, mode_t mode) {
    const std::string path = (m_folder / "password").string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::filesystem::path m_folder;
};

TEST_F(PasswordFile, ReadsThePrivateFilesFirstLine) {
  std::string error;
  EXPECT_EQ(read_password_file(write("s3cret\nrest\n", 0600), error), "s3cret");
  EXPECT_EQ(read_password_file(write("s3cret", 0400), error), "s3cret");
  EXPECT_EQ(read_password_file(write("with space\r\n", 0600), error), "with space");
}

TEST_F(PasswordFile, RefusesFilesOthersMayReadAndWhatIsNoFile) {
  std::string error;
  EXPECT_FALSE(read_password_file(write("s3cret\n", 0644), error));
  EXPECT_NE(error.find("chmod 600"), std::string::npos);
  EXPECT_FALSE(read_password_file(write("s3cret\n", 0640), error));
  EXPECT_FALSE(read_password_file(write("s3cret\n", 0602), error));
  EXPECT_FALSE(read_password_file(write(std::string(5000, 'x'), 0600), error));
  EXPECT_FALSE(read_password_file(m_folder.string(), error));
  EXPECT_FALSE(read_password_file((m_folder / "absent").string(), error));
}

}  // namespace
}  // namespace vitrine::wall
