#pragma once

#include "models/SnippetFolder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <stdexcept>

// Snippets in the XML file of the Clipy clipboard manager:
// <folders><folder><title/><snippets><snippet><title/><content/></snippet>…</snippets></folder>…
// Only titles and contents travel; flags and ids do not.
namespace tessarin::ClipyXML {

// A file that cannot be read, parsed or written, with a readable (Chinese) description.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString description() const { return QString::fromUtf8(what()); }
};

// Far beyond any collection a person keeps (Clipy's own exports are kilobytes); larger
// files are refused before they are parsed, as they would hold the window for minutes and
// take gigabytes.
inline constexpr qint64 maxImportBytes = 64LL * 1000 * 1000; // "64 MB"
inline constexpr qsizetype maxImportSnippets = 100000;

// New enabled folders with fresh ids, in document order. Raises Error for an unreadable
// file, one larger than maxImportBytes or with more than maxImportSnippets snippets,
// malformed XML, or a root element other than "folders".
QList<SnippetFolder> importFolders(const QString& path);
// The same for bytes already read; `name` is the file name used in messages.
QList<SnippetFolder> importFolders(const QByteArray& xml, const QString& name);

// Writes the folders as a pretty-printed UTF-8 document, atomically, readable by the user
// only. Raises Error.
// (`export` itself is a reserved word.)
void exportFolders(const QList<SnippetFolder>& folders, const QString& path);
QByteArray exportFolders(const QList<SnippetFolder>& folders);

} // namespace tessarin::ClipyXML
