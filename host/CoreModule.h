// CoreModule: the core as the host uses it: libpexlune.so loaded from the
// host's own folder (PexluneLibrary) and its calls made in UTF-8. Owned by
// CTilloraApp; used on the main loop's thread only.
#pragma once

#include <string>

#include "PexluneLibrary.h"

class CoreModule : public PexluneLibrary {
public:
  // Runs one envelope (UTF-8) through the core; the reply in UTF-8.
  std::string Call(const std::string& request) const;
};
