// The work directory of a test program. The core fixes its work directory
// once per process, so each program makes one folder for all its tests
// (from its own accessor, e.g. CheckoutWorkDir()) and removes it when the
// last test has run (from its gtest environment).
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "support/Helpers.h"

class WorkDirFixture {
public:
  // What the new folder is given besides being empty.
  enum Content : unsigned {
    kEmpty = 0,
    kClientConfig = 1u << 0,  // the sample ClientConfig.xml of the source tree
    kTemplates = 1u << 1,     // the print templates of the source tree
    // CUPS_SERVER names a socket nobody serves, so that until a test starts
    // its own scheduler no print can reach a real one.
    kNoScheduler = 1u << 2,
  };

  // Makes "<temp>/tillora-<tag>-XXXXXX/", fills it as `contents` says and makes
  // it the core's work directory. The path has a trailing "/", the core's
  // spelling of folders; empty when the folder could not be made.
  static std::string Make(std::string_view tag, unsigned contents) {
    namespace fs = std::filesystem;
    std::string pattern =
        (fs::temp_directory_path() / ("tillora-" + std::string(tag) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    const fs::path source(TILLORA_TEST_SOURCE_DIR);
    std::error_code error;  // a missing piece shows in the program's own checks
    if (contents & kClientConfig) {
      fs::copy_file(source / "config" / "ClientConfig.xml", fs::path(pattern) / "ClientConfig.xml",
                    error);
    }
    if (contents & kTemplates) fs::copy(source / "templates", fs::path(pattern) / "templates", error);
    if (contents & kNoScheduler) ::setenv("CUPS_SERVER", (pattern + "/no-cupsd.sock").c_str(), 1);
    const std::string dir = pattern + "/";
    Helpers::SetWorkDir(dir);
    return dir;
  }

  static void Remove(const std::string& dir) {
    if (dir.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};
