#pragma once

#include <string>

namespace platform {

// A message with a single OK button; returns once the user has dismissed it. The text is UTF-8.
class MessageDialog {
public:
    virtual ~MessageDialog() = default;
    virtual void show(const std::string& text) = 0;
};

} // namespace platform
