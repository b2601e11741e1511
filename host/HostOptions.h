// HostOptions: the host program's command line. Parsed once by main on the
// main thread; read-only afterwards.
#pragma once

#include <string>
#include <vector>

struct HostOptions {
  bool headless = false;
  std::string workDir;      // empty: the program's own folder
  int port = 0;             // 0: a free port
  bool testPage = false;    // show the developer test page instead of the counter
  bool showVersion = false;
  bool showHelp = false;
  std::vector<std::string> arguments;  // as given, for a restart

  // False with a message in `error` for a command line it cannot use.
  static bool Parse(int argc, char** argv, HostOptions& options, std::string& error);
  static const char* Usage();
};
