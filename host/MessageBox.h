// MessageBox: the host's own messages to the user. Always written to
// standard error; in the window mode also shown as a modal dialog that
// returns when the user closes it. Main loop thread only.
#pragma once

#include <string>

namespace MessageBox {

void Show(const std::string& text, bool graphical);

}  // namespace MessageBox
