#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace lumo::test {

/// A file with the given content, for as long as this lives.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& content)
      : m_path(std::filesystem::temp_directory_path() /
               ("lumo-test-" + std::to_string(std::random_device()()))) {
    std::ofstream(m_path, std::ios::binary) << content;
  }

  ~TemporaryFile() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
  }

  std::string Path() const { return m_path.string(); }

 private:
  std::filesystem::path m_path;
};

}  // namespace lumo::test
