// Files the tool refuses, each with the status text that says why: one table for the
// job in-process, the real binary and the Windows build under Wine.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct RefusedFile {
  std::string name;   // the file's name, as a test writes it
  std::string bytes;  // its contents
  std::string text;   // its status text, with "{file}" where the name goes

  // The status text when the file was named as `named` (the 012 text quotes it).
  std::string Text(const std::string& named) const;
};

// Every way a file fails acceptance: not an image (014), a format version other than the
// accepted one (013), a checksum that does not match or an image cut off (012).
std::vector<RefusedFile> RefusedFiles();

}  // namespace testing_support
