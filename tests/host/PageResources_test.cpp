// PageResources: the compiled-in page files and their content types.
#include "PageResources.h"

#include <gtest/gtest.h>

namespace {

// Register runs before any lookup. Find takes an address of the form TYPE/number with no leading
// slash, and returns a GBytes reference that the caller releases with g_bytes_unref.
TEST(PageResources, FindsTheBuiltInFilesByTypeAndNumber) {
  PageResources::Register();
  struct {
    const char* address;
    const char* contentType;
  } const found[] = {
      {"HTML/104", "text/html; charset=utf-8"},
      {"JS/224", "text/javascript; charset=utf-8"},
      {"JS/134", "text/javascript; charset=utf-8"},
  };
  // The content type follows the type part of the address: HTML maps to text/html and JS to
  // text/javascript, both in UTF-8.
  for (const auto& c : found) {
    SCOPED_TRACE(c.address);
    PageResource resource = PageResources::Find(c.address);
    ASSERT_NE(resource.bytes, nullptr);
    EXPECT_STREQ(resource.contentType, c.contentType);
    EXPECT_GT(g_bytes_get_size(resource.bytes), 0u);
    g_bytes_unref(resource.bytes);
  }
}

// Refused: an unknown number, a lower-case type, a missing or empty number, an extra segment, a
// dot segment, a sign, an unknown type, a leading slash, an overlong number; Exists agrees with
// Find on each.
TEST(PageResources, RefusesWhatIsNotAResourceAddress) {
  PageResources::Register();
  for (const char* address : {"HTML/999", "html/104", "HTML/", "HTML", "HTML/104/x", "HTML/../104", "HTML/+104",
                              "EXE/1", "/HTML/104", "HTML/1041234567"}) {
    SCOPED_TRACE(address);
    PageResource resource = PageResources::Find(address);
    EXPECT_EQ(resource.bytes, nullptr);
    EXPECT_FALSE(PageResources::Exists(address));
  }
}

// ImageType judges by the leading bytes alone, and both an svg tag and an XML declaration give
// image/svg+xml.
TEST(PageResources, TellsImagesByTheirFirstBytes) {
  struct {
    std::string bytes;
    const char* type;
  } const cases[] = {
      {"\x89PNG\r\n\x1a\n", "image/png"},   {"GIF89a", "image/gif"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},   {"<svg xmlns=", "image/svg+xml"},
      {"<?xml version", "image/svg+xml"},   {"BM6", "image/bmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_STREQ(PageResources::ImageType(reinterpret_cast<const guint8*>(c.bytes.data()), c.bytes.size()),
                 c.type);
  }
  // Text that matches no signature gives nullptr, and so does a null pointer with size 0.
  EXPECT_EQ(PageResources::ImageType(reinterpret_cast<const guint8*>("text"), 4), nullptr);
  EXPECT_EQ(PageResources::ImageType(nullptr, 0), nullptr);
}

}  // namespace
