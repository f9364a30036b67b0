#pragma once

#include <mutex>
#include <string_view>

namespace telvane::devbackend {

// Whole lines on standard output, flushed at once, from any server thread.
class ConsoleLog {
public:
    void line(std::string_view text);

private:
    std::mutex m_mutex;
};

} // namespace telvane::devbackend
