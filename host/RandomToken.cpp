/*
 * Fills 16 bytes from getrandom, retrying on interruption and continuing after short reads. It
 * writes each byte as two lowercase hex digits, high nibble first, and returns an empty token on
 * any other failure.
 */
#include "RandomToken.h"

#include <sys/random.h>

#include <cerrno>

namespace RandomToken {

std::string Make() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::string();
    got += static_cast<size_t>(n);
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char byte : bytes) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 15];
  }
  return token;
}

}  // namespace RandomToken
