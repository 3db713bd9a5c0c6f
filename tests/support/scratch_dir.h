// A fresh temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <string>

class ScratchDir {
 public:
  ScratchDir();  // the test fails when the folder cannot be made
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // A path inside the folder whose directory does not exist, so nothing can be
  // created there, whoever runs the test (root included).
  std::string Missing(const std::string& name) const { return path_ + "/missing/" + name; }

 private:
  std::string path_;
};
