/*
 * Maps "TYPE/NUMBER" names to files compiled in as GResource data under /tillora/ and gives each a
 * content type. Find checks the type against the table and the number for digits before any
 * lookup. A type's fixed content type wins; otherwise an image is judged by its leading bytes and
 * a calendar file by its number, with a generic binary type last. Register must run first.
 */
#include "PageResources.h"

#include <gio/gio.h>

#include <cstring>

extern "C" void tillora_webclient_register_resource(void);

namespace PageResources {

namespace {

struct TypeEntry {
  const char* type;
  const char* contentType;  // null: judged from the content
};

constexpr TypeEntry kTypes[] = {
    {"HTML", "text/html; charset=utf-8"},
    {"JS", "text/javascript; charset=utf-8"},
    {"CSS", "text/css; charset=utf-8"},
    {"PIC", nullptr},
    {"CANLEDER", nullptr},
};

bool AllDigits(std::string_view text) {
  // At most six digits, so "HTML/0130" passes but "HTML/1234567" and "HTML/" do not.
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

const TypeEntry* TypeOf(std::string_view type) {
  for (const TypeEntry& entry : kTypes)
    if (type == entry.type) return &entry;
  return nullptr;
}

bool StartsWith(const guint8* data, gsize size, const char* magic, gsize length) {
  return size >= length && std::memcmp(data, magic, length) == 0;
}

// The calendar's resources: the picker's two scripts and its style sheet.
const char* CalendarType(std::string_view number) {
  // Only number 240 is a style sheet; every other calendar number is served as a script.
  return number == "240" ? "text/css; charset=utf-8" : "text/javascript; charset=utf-8";
}

}  // namespace

void Register() {
  // A function-local static is initialised once, even when threads race, so later calls do
  // nothing.
  static const bool registered = (tillora_webclient_register_resource(), true);
  (void)registered;
}

const char* ImageType(const guint8* data, gsize size) {
  if (StartsWith(data, size, "\x89PNG", 4)) return "image/png";
  if (StartsWith(data, size, "GIF8", 4)) return "image/gif";
  if (StartsWith(data, size, "\xFF\xD8\xFF", 3)) return "image/jpeg";
  if (StartsWith(data, size, "BM", 2)) return "image/bmp";
  // The explicit length makes memcmp compare all four bytes, embedded zeros included.
  if (StartsWith(data, size, "\0\0\1\0", 4)) return "image/x-icon";
  if (StartsWith(data, size, "<svg", 4) || StartsWith(data, size, "<?xml", 5)) return "image/svg+xml";
  return nullptr;
}

PageResource Find(std::string_view typeAndNumber) {
  const size_t slash = typeAndNumber.find('/');
  if (slash == std::string_view::npos) return {};
  const TypeEntry* type = TypeOf(typeAndNumber.substr(0, slash));
  if (!type || !AllDigits(typeAndNumber.substr(slash + 1))) return {};
  // The whole name goes into the path: "PIC/149" becomes /tillora/PIC/149.
  const std::string path = "/tillora/" + std::string(typeAndNumber);
  GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const guint8*>(g_bytes_get_data(bytes, &size));
  const char* contentType = type->contentType;
  if (!contentType && std::string_view(type->type) == "PIC") contentType = ImageType(data, size);
  if (!contentType && std::string_view(type->type) == "CANLEDER")
    contentType = CalendarType(typeAndNumber.substr(slash + 1));
  if (!contentType) contentType = "application/octet-stream";
  return {bytes, contentType};
}

// Looks up the resource and releases its bytes at once.
bool Exists(std::string_view typeAndNumber) {
  PageResource resource = Find(typeAndNumber);
  if (resource.bytes) g_bytes_unref(resource.bytes);
  return resource.bytes != nullptr;
}

}  // namespace PageResources
