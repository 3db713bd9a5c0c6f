/*
 * Makes a uniquely named folder with mkdtemp and deletes it recursively at the end; an empty path_
 * marks a failed creation, so nothing is removed.
 */
#include "support/scratch_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

ScratchDir::ScratchDir() {
  std::string pattern = testing::TempDir() + "umbralux-XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) {
    path_ = pattern;
  } else {
    ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
  }
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
