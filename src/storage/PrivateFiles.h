#pragma once

#include <QByteArray>
#include <QString>

// File-system steps for files only the user may read. Failures raise Vault::Error with the
// path and the system's reason.
namespace tessarin::PrivateFiles {

// Creates the folder and any missing parents, then sets the folder itself to 0700, also when
// it already existed with other permissions. Missing parents inside `privateRoot` (the
// program's own folders) are created 0700; those above it (~/.local/share) get the default
// mode, like any other program's.
void createDirectory(const QString& path, const QString& privateRoot);

// Renames without ever replacing an existing file: 0 on success, otherwise the errno value
// (EEXIST when the destination is taken).
int renameWithoutReplacing(const QString& source, const QString& destination);

// Replaces the file so that a crash or power loss at any point leaves either the old file or
// the new one: a hidden temporary file (0600) in the same folder is written and flushed to
// disk, renamed over the target, and the folder is flushed.
void writeAtomically(const QString& path, const QByteArray& bytes);

} // namespace tessarin::PrivateFiles
