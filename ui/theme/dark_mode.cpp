/*
 * Keeps the process-wide dark flag, which starts true, behind a plain getter and setter.
 */
#include "dark_mode.h"

namespace telvane {

namespace {
bool g_darkMode = true;
}

bool isDarkMode() {
    return g_darkMode;
}

void setDarkMode(bool dark) {
    g_darkMode = dark;
}

} // namespace telvane
