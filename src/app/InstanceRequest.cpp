/*
 * Converts each instance request to the text line sent over the single-instance socket and back,
 * using one table for both directions so the two conversions cannot disagree.
 */
#include "app/InstanceRequest.h"

namespace tessarin::InstanceRequests {

namespace {

struct Name {
    InstanceRequest request;
    const char* message;
};

const Name names[] = {
    {InstanceRequest::reopen, "reopen"},
    {InstanceRequest::mainMenu, "menu main"},
    {InstanceRequest::historyMenu, "menu history"},
    {InstanceRequest::snippetsMenu, "menu snippets"},
    {InstanceRequest::settings, "settings"},
    {InstanceRequest::snippetEditor, "snippets"},
    {InstanceRequest::transfer, "transfer"},
    {InstanceRequest::quit, "quit"},
};

} // namespace

QByteArray message(InstanceRequest request) {
    for (const Name& name : names) {
        if (name.request == request) return QByteArray(name.message);
    }
    // A request missing from the table is sent as a plain reopen.
    return QByteArray("reopen");
}

std::optional<InstanceRequest> fromMessage(QByteArrayView line) {
    for (const Name& name : names) {
        if (line == QByteArrayView(name.message)) return name.request;
    }
    return std::nullopt;
}

} // namespace tessarin::InstanceRequests
