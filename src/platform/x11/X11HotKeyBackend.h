#pragma once

#include "seams/HotKeyBackend.h"

#include <QAbstractNativeEventFilter>
#include <QList>
#include <map>

struct xcb_connection_t;

namespace tessarin {

// Passive key grabs on the root window over the application's own X11 connection; the
// presses arrive through Qt's native event filter on the main thread. Grabbing on the
// connection Qt reads also lets the menu a hot key opens take the keyboard while the keys
// are still held.
class X11HotKeyBackend : public HotKeyBackend, private QAbstractNativeEventFilter {
public:
    X11HotKeyBackend();
    ~X11HotKeyBackend() override;

    bool installEventHandler(std::function<void(quint32 id)> pressed) override;
    bool registerHotKey(const HotKeyCombo& combo, quint32 id) override;
    void unregisterHotKey(quint32 id) override;

private:
    struct Grab {
        quint8 keycode = 0;
        quint16 modifiers = 0;
    };
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // The X modifier bits that Super, Alt and NumLock are mapped to on this keyboard.
    void readModifierMapping();
    QList<quint16> variants(quint16 modifiers) const;
    void ungrab(const Grab& grab, const QList<quint16>& which);

    xcb_connection_t* connection_ = nullptr;
    quint32 root_ = 0;
    quint16 superMask_ = 0;
    quint16 altMask_ = 0;
    quint16 numLockMask_ = 0;
    bool filterInstalled_ = false;
    std::function<void(quint32)> pressed_;
    std::map<quint32, Grab> grabs_;
};

} // namespace tessarin
