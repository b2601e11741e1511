// The ways a "Global.dat" comes back damaged from a power cut or a bad disk:
// shared by the settings' own tests and the tests that log in after a
// restart on such a file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/TestText.h"
#include "config/GlobalDatFile.h"

struct SettingsFileDamage {
  const char* name;
  // The damaged bytes, given the file's good bytes.
  std::function<std::string(std::string)> damage;
};

// startTag: a start tag the file holds (as "<LocalLogin"), whose first bytes
// one kind of damage overwrites.
inline std::vector<SettingsFileDamage> SettingsFileDamages(std::u16string startTag) {
  const std::string scrambledZeroUnit = GlobalDatFile::Encode(u"").substr(0, 2);
  return {
      {"cut to nothing", [](std::string) { return std::string(); }},
      {"cut to one byte", [](std::string b) { return b.substr(0, 1); }},
      {"cut after a third", [](std::string b) { return b.substr(0, b.size() / 3 & ~1u); }},
      {"cut in the middle, odd", [](std::string b) { return b.substr(0, b.size() / 2 | 1u); }},
      {"cut inside the last end tag", [](std::string b) { return b.substr(0, b.size() - 12); }},
      {"zero unit in the middle",
       [scrambledZeroUnit](std::string b) { return b.replace(b.size() / 2 & ~1u, 2, scrambledZeroUnit); }},
      {"bytes overwritten over a start tag",
       [startTag](std::string b) {
         const std::size_t unit = GlobalDatFile::Decode(b).find(startTag);
         return b.replace(unit * 2, 24, 24, '\x5a');
       }},
      {"stored unscrambled", [](std::string b) { return U8(GlobalDatFile::Decode(b)); }},
  };
}
