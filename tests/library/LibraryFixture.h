#pragma once
// A library on a fresh MURMELIO_HOME: the store forgets its roots before and after each test, and
// files are made with fixed modification dates so that orders are deterministic.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "library/RecordItem.h"
#include "library/RecordsManager.h"

class LibraryTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path documents() const;
  std::filesystem::path library() const;
  // Writes a file (parents created) and sets its modification time to `mtime` seconds since 1970.
  static void makeFile(const std::filesystem::path& path, double mtime = 1.7e9, const std::string& content = "x");
  static void makeDir(const std::filesystem::path& path, double mtime = 1.7e9);
  static void setMtime(const std::filesystem::path& path, double mtime);
  // A reminder side file {"Key", "Time" (seconds since 1970), "Repeats"}, written as the library does.
  static void makeSideFile(const std::filesystem::path& path, const std::string& key, double time, int64_t repeats);
  // The children's file names, in order.
  static std::vector<std::string> names(const RecordItem::Ptr& folder);
  // Names of every entry directly in `dir`, sorted.
  static std::vector<std::string> listDir(const std::filesystem::path& dir);
  RecordsManager& store() { return RecordsManager::shared(); }
  std::string local() { return store().localName(); }
};
