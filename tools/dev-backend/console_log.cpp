#include "console_log.h"

#include <iostream>

namespace telvane::devbackend {

void ConsoleLog::line(std::string_view text) {
    const std::lock_guard lock(m_mutex);
    // Flushed per line: the output is usually a pipe read by a script or a test.
    std::cout << text << std::endl;
}

} // namespace telvane::devbackend
