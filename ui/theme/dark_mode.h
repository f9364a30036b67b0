#pragma once

namespace telvane {

// The process-wide look: true for dark. Views read it whenever they draw, so a change shows at
// the next repaint of each view.
bool isDarkMode();
void setDarkMode(bool dark);

} // namespace telvane
