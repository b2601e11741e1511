// PageResources: the page's files compiled into the host program, found by
// resource type and number ("HTML/130", "PIC/149"). Static data; any thread.
#pragma once

#include <glib.h>

#include <string>
#include <string_view>

struct PageResource {
  GBytes* bytes = nullptr;   // owned by the caller (g_bytes_unref)
  const char* contentType = nullptr;
};

namespace PageResources {

// Makes the compiled-in files reachable; once, before the first Find.
void Register();

// The resource at "TYPE/NUMBER", or an empty result (bytes null) when there
// is none: unknown type, a number that is not plain digits, or no such file.
PageResource Find(std::string_view typeAndNumber);
bool Exists(std::string_view typeAndNumber);

// The content type of an image from its first bytes.
const char* ImageType(const guint8* data, gsize size);

}  // namespace PageResources
