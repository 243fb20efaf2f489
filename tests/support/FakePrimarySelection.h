#pragma once

#include "platform/PrimarySelection.h"

#include <optional>

namespace tessarin::test {

// PRIMARY as a value: what was last offered, and whether that was a secret.
class FakePrimarySelection : public PrimarySelection {
public:
    std::optional<QString> text;
    bool concealed = false;
    int writes = 0;

    void setText(const QString& t, bool c) override {
        text = t;
        concealed = c;
        ++writes;
    }
    void clearOwn() override {
        text.reset();
        concealed = false;
    }
};

} // namespace tessarin::test
