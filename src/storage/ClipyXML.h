#pragma once

#include "models/SnippetFolder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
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
// Folders count against the same limit: an empty folder is a few bytes of file.
inline constexpr qsizetype maxImportFolders = maxImportSnippets;
// The format has no attributes and five levels. The XML reader checks each attribute against
// those before it on the element, and keeps every open element: without these bounds a file
// of many attributes or deep nesting takes minutes and gigabytes.
inline constexpr int maxAttributes = 64;
inline constexpr int maxDepth = 256;

// The import was cancelled (see importFolders).
class Cancelled : public Error {
public:
    Cancelled() : Error(QStringLiteral("导入已取消。")) {}
};

// New enabled folders with fresh ids, in document order. Raises Error for an unreadable
// file, one larger than maxImportBytes, with more than maxImportSnippets snippets or
// maxImportFolders folders, an element with more than maxAttributes attributes or nested
// deeper than maxDepth, a document type declaration, an encoding other than UTF-8 (or
// another that keeps ASCII as it is), malformed XML, or a root element other than "folders".
// Once `cancelled` is set (from any thread) it raises Cancelled within a few milliseconds.
QList<SnippetFolder> importFolders(const QString& path,
                                   const std::atomic<bool>* cancelled = nullptr);
// The same for bytes already read; `name` is the file name used in messages.
QList<SnippetFolder> importFolders(const QByteArray& xml, const QString& name,
                                   const std::atomic<bool>* cancelled = nullptr);

// Writes the folders as a pretty-printed UTF-8 document, atomically, readable by the user
// only. Raises Error.
// (`export` itself is a reserved word.)
void exportFolders(const QList<SnippetFolder>& folders, const QString& path);
QByteArray exportFolders(const QList<SnippetFolder>& folders);

} // namespace tessarin::ClipyXML
