#pragma once

#include <QString>
#include <stdexcept>

namespace telvane {

// Raised when outside text (a frame, a response body, stored JSON) does not have the expected
// shape; what() holds the UTF-8 description.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString &text)
        : std::runtime_error(text.toStdString()) {}
};

} // namespace telvane
