#pragma once

#include <QString>

namespace platform {

// A message with a single OK button; returns once the user has dismissed it.
class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual void show(const QString& text) = 0;
};

} // namespace platform
