#pragma once

#include "seams/Workspace.h"

#include <QHash>
#include <QList>

namespace tessarin::test {

// A desktop whose frontmost application the test sets; activations are recorded.
class FakeWorkspace : public Workspace {
public:
    std::optional<RunningApplication> frontmost;
    RunningApplication self{4242, QStringLiteral("Tessarin"), 1};
    QList<RunningApplication> activated;
    int selfActivations = 0;
    QHash<QString, QString> installed; // bundle identifier -> location
    std::optional<QPoint> pointer = QPoint(100, 100);
    std::optional<QPoint> menuOpenAt; // while a pop-up menu is open: where

    // What the window manager does when the user clicks another application's window.
    void bringToFront(qint64 pid, std::optional<QString> bundleIdentifier, quint64 window = 0) {
        frontmost = RunningApplication{pid, std::move(bundleIdentifier), window};
    }

    std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
    RunningApplication currentApplication() override { return self; }
    void activate(const RunningApplication& application) override {
        activated.append(application);
        frontmost = application;
    }
    void activateSelf() override {
        ++selfActivations;
        frontmost = self;
    }
    std::optional<QPoint> pointerLocation() override { return pointer; }
    void menuWillOpen(const QPoint& at) override { menuOpenAt = at; }
    void menuDidClose() override { menuOpenAt.reset(); }
    std::optional<QString> urlForApplication(const QString& bundleIdentifier) override {
        if (auto it = installed.constFind(bundleIdentifier); it != installed.constEnd()) return *it;
        return std::nullopt;
    }
};

} // namespace tessarin::test
