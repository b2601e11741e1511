// tillora: the counter's host program. Shows the page in its window, or with
// --headless serves it to any browser on this machine.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "CTilloraApp.h"
#include "HostOptions.h"

int main(int argc, char** argv) {
  // One work folder serves every cashier account of its group: whatever this
  // run makes (and the core it loads, and the engine's own files) stays
  // readable and writable by the group and closed to everyone else.
  umask(007);
  HostOptions options;
  std::string error;
  if (!HostOptions::Parse(argc, argv, options, error)) {
    std::fprintf(stderr, "tillora: %s\n%s", error.c_str(), HostOptions::Usage());
    return 2;
  }
  if (options.showHelp) {
    std::fputs(HostOptions::Usage(), stdout);
    return 0;
  }
  if (options.showVersion) {
    std::printf("tillora %s\n", TILLORA_VERSION);
    return 0;
  }
  const int status = CTilloraApp(std::move(options)).Run();
  // The core has stopped; nothing else needs an orderly end, and the browser
  // engine's own teardown would only delay the exit.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}
