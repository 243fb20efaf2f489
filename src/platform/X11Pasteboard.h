#pragma once

#include "platform/ClipboardMime.h"
#include "platform/Pasteboard.h"

#include <QObject>
#include <QTimer>

class QClipboard;

namespace tessarin {

// The desktop's CLIPBOARD selection as a pasteboard. Every change by another program is
// read at once (its owner may exit right after) and moves the change counter; our own
// writes move it synchronously and are gathered into one offer, published when control
// returns to the event loop, so clear + write ends as one clipboard state.
class X11Pasteboard : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // `clipboard` defaults to the application's and must outlive this object.
    explicit X11Pasteboard(QClipboard* clipboard = nullptr, QObject* parent = nullptr);
    ~X11Pasteboard() override;

    qint64 changeCount() override { return changeCount_; }
    QStringList types() override { return snapshot_.types(); }
    int itemCount() override { return int(snapshot_.items.size()); }
    QStringList itemTypes(int item) override;
    std::optional<QByteArray> itemData(int item, const QString& type) override;

    void clearContents() override;
    void setString(const QString& string, const QString& type) override;
    void writeItems(const QList<ClipContent::Item>& items) override;

    // Publishes gathered writes now rather than at the next turn of the event loop.
    void flush();

private:
    void onClipboardChanged();
    void ownChange();

    QClipboard* clipboard_;
    qint64 changeCount_ = 0;
    ClipboardMime::Snapshot snapshot_;
    QTimer flushTimer_;
    bool publishing_ = false;
};

} // namespace tessarin
