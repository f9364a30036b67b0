#pragma once

#include <stdexcept>
#include <string>

namespace telvane::devbackend {

// A failure that becomes an HTTP answer: the status plus a JSON "error" text.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string &message)
        : std::runtime_error(message)
        , m_status(status) {}

    int status() const { return m_status; }

private:
    int m_status;
};

inline HttpError badRequest(const std::string &message) {
    return {400, message};
}
inline HttpError unauthorized(const std::string &message) {
    return {401, message};
}
inline HttpError notFound(const std::string &message) {
    return {404, message};
}
inline HttpError conflict(const std::string &message) {
    return {409, message};
}

} // namespace telvane::devbackend
