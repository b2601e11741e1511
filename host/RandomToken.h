// RandomToken: the gateway's secret, 128 bits from the system's random
// source as 32 lowercase hexadecimal digits. Any thread.
#pragma once

#include <string>

namespace RandomToken {

// Empty when the system's random source fails.
std::string Make();

}  // namespace RandomToken
