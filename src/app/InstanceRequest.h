#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace tessarin {

// What a later start of the program asks of the running instance: a plain start reopens it,
// the command-line verbs (`--menu history`, `--settings` …) do what the hot keys and the
// main-menu items do, so any desktop can bind them to keys.
enum class InstanceRequest {
    reopen,
    mainMenu,
    historyMenu,
    snippetsMenu,
    settings,
    snippetEditor,
    transfer,
    // Ends the running instance as the tray's 退出 does (`tessarin --quit`).
    quit,
};

namespace InstanceRequests {

// The line sent over the single-instance socket, without its newline ("menu history").
QByteArray message(InstanceRequest request);
// The request a received line names; nothing for a line no version of the program sends.
std::optional<InstanceRequest> fromMessage(QByteArrayView line);

} // namespace InstanceRequests

} // namespace tessarin
