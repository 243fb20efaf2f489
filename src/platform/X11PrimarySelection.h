#pragma once

#include "platform/PrimarySelection.h"

class QClipboard;

namespace tessarin {

// The PRIMARY selection through Qt's X11 clipboard (QClipboard::Selection).
class X11PrimarySelection : public PrimarySelection {
public:
    // `clipboard` defaults to the application's and must outlive this object.
    explicit X11PrimarySelection(QClipboard* clipboard = nullptr);

    void setText(const QString& text, bool concealed) override;
    void clearOwn() override;

private:
    QClipboard* clipboard_;
};

} // namespace tessarin
