#pragma once

#include <QWidget>

namespace tessarin {

// A file name on at most two lines; a longer one loses its middle, so both its beginning and
// its extension stay readable.
class ElidedNameLabel : public QWidget {
public:
    ElidedNameLabel(QString name, int maxWidth, QWidget* parent = nullptr);

    // The text as shown, line breaks aside.
    QString shownText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList lines() const;

    QString name_;
    int maxWidth_;
};

} // namespace tessarin
