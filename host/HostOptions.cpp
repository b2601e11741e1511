/*
 * Turns argv into HostOptions in one pass. Every argument, and every value an option takes, is
 * also kept in `arguments` so that a restart can repeat the command line. The first option it
 * cannot use ends the parse with a message, and options.port may already be changed by then. A
 * repeated option keeps its last value.
 */
#include "HostOptions.h"

#include <cerrno>
#include <cstdlib>

namespace {

// "" and anything over five characters fail first; strtol must then use every character and land
// in 0..65535. "70000" has five characters but fails the range; "8o" stops on 'o'; "-1" is below
// zero.
bool ParsePort(const std::string& text, int& port) {
  if (text.empty() || text.size() > 5) return false;
  char* end = nullptr;
  errno = 0;
  long value = std::strtol(text.c_str(), &end, 10);
  if (errno || *end || value < 0 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

}  // namespace

bool HostOptions::Parse(int argc, char** argv, HostOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    options.arguments.push_back(arg);
    // An option that needs a value is complete only when one more argument follows; "--port" given
    // last falls to the unknown-or-incomplete branch.
    const bool hasValue = i + 1 < argc;
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--version") {
      options.showVersion = true;
    } else if (arg == "--help" || arg == "-h") {
      options.showHelp = true;
    } else if (arg == "--workdir" && hasValue) {
      // ++i consumes the value so that the loop does not read it as an option.
      options.workDir = argv[++i];
      options.arguments.push_back(options.workDir);
      // The comma expression sets the message and returns false in one statement.
      if (options.workDir.empty()) return error = "--workdir needs a folder", false;
    } else if (arg == "--port" && hasValue) {
      const std::string value = argv[++i];
      options.arguments.push_back(value);
      if (!ParsePort(value, options.port)) return error = "--port needs a number from 0 to 65535", false;
    } else if (arg == "--page" && hasValue) {
      const std::string value = argv[++i];
      options.arguments.push_back(value);
      if (value != "test" && value != "main") return error = "--page is either test or main", false;
      // "main" sets testPage back to false, so a later --page overrides an earlier one.
      options.testPage = value == "test";
    } else {
      error = "unknown or incomplete option: " + arg;
      return false;
    }
  }
  return true;
}

const char* HostOptions::Usage() {
  return "usage: tillora [--headless] [--workdir DIR] [--port N] [--page test|main]\n"
         "       tillora --version | --help\n"
         "\n"
         "Shows the counter in its window. With --headless it opens no window and\n"
         "prints the page's address instead, for any browser on this machine; it\n"
         "then runs until interrupted (SIGINT or SIGTERM).\n"
         "\n"
         "  --workdir DIR   the folder of the settings, the database and the logs\n"
         "                  (by default the program's own folder)\n"
         "  --port N        the loopback port of the page (0, the default: a free one)\n"
         "  --page test     show the developer test page instead of the counter\n";
}
