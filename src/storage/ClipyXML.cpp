#include "storage/ClipyXML.h"

#include "support/ByteCountFormat.h"
#include "support/ErrorText.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <string_view>
#include <vector>

namespace tessarin::ClipyXML {

namespace {

QString fileNameOf(const QString& path) {
    return QFileInfo(path).fileName();
}

// The role of an open element in the document's structure; only the first "title",
// "content" and "snippets" child of an element counts.
enum class Role {
    other,
    root,
    folder,
    folderTitle,
    snippets,
    snippet,
    snippetTitle,
    snippetContent
};

struct FolderState {
    SnippetFolder folder;
    bool hasTitle = false;
    bool hasSnippets = false;
};

struct SnippetState {
    Snippet snippet;
    bool hasTitle = false;
    bool hasContent = false;
};

// XML 1.0 cannot carry some characters at all (most C0 controls, lone surrogates, U+FFFE,
// U+FFFF), not even as references; a file holding them could not be read back.
QString xmlSafe(const QString& text) {
    QString safe;
    safe.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            safe.append(c);
            safe.append(text[++i]);
            continue;
        }
        const char16_t u = c.unicode();
        const bool allowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u < 0xD800) ||
                             (u > 0xDFFF && u < 0xFFFE);
        if (allowed) safe.append(c);
    }
    return safe;
}

// Carriage returns are written as references: a parser turns raw ones into line feeds.
void writeText(QXmlStreamWriter& writer, const QString& name, const QString& text) {
    writer.writeStartElement(name);
    const QStringList pieces = xmlSafe(text).split(u'\r');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) writer.writeEntityReference(QStringLiteral("#13"));
        if (!pieces[i].isEmpty()) writer.writeCharacters(pieces[i]);
    }
    writer.writeEndElement();
}

[[noreturn]] void tooLarge(const QString& name, qint64 bytes) {
    QString size = ByteCountFormat::file(bytes);
    QString limit = ByteCountFormat::file(maxImportBytes);
    // "64 MB, more than the limit of 64 MB" tells nothing: then the bytes themselves.
    if (size == limit) {
        const QLocale numbers(QLocale::Chinese, QLocale::China);
        size = numbers.toString(bytes) + QStringLiteral(" 字节");
        limit = numbers.toString(maxImportBytes) + QStringLiteral(" 字节");
    }
    throw Error(QStringLiteral("未能导入文件“%1”，因为它有 %2，超过了可导入的上限 %3。")
                    .arg(name, size, limit));
}

[[noreturn]] void notClipy(const QString& name, const QString& reason) {
    throw Error(QStringLiteral("未能导入文件“%1”，因为它%2，不是 Clipy 导出的片段文件。")
                    .arg(ErrorText::showControls(name), reason));
}

void checkCancelled(const std::atomic<bool>* cancelled) {
    if (cancelled && cancelled->load(std::memory_order_relaxed)) throw Cancelled();
}

// One linear pass over the markup before the XML reader sees it, refusing what would make
// the reader slow beyond the file's size: many attributes on one element (the reader compares
// each with every one before it) and document type declarations (default attributes,
// entities). Comments, processing instructions and CDATA sections are skipped whole. The
// bytes are taken as ASCII-compatible: UTF-16 and UTF-32, which are not, are refused.
void checkMarkup(const QByteArray& xml, const QString& name, const std::atomic<bool>* cancelled) {
    const std::string_view text(xml.constData(), size_t(xml.size()));
    if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE") ||
        text.substr(0, 4).find('\0') != std::string_view::npos)
        throw Error(QStringLiteral("未能导入文件“%1”，因为它不是 UTF-8 编码的 XML。")
                        .arg(ErrorText::showControls(name)));
    constexpr size_t checkEvery = 1 << 16;
    size_t nextCheck = 0;
    // Past the end of `what` searched from `from`, or the end of the text when it is missing
    // (the reader then reports the unfinished markup).
    auto after = [&](size_t from, std::string_view what) {
        const size_t found = text.find(what, from);
        return found == std::string_view::npos ? text.size() : found + what.size();
    };
    size_t i = 0;
    for (;;) {
        const size_t open = text.find('<', i);
        if (open == std::string_view::npos) return;
        if (open >= nextCheck) {
            checkCancelled(cancelled);
            nextCheck = open + checkEvery;
        }
        const std::string_view rest = text.substr(open);
        if (rest.starts_with("<!--")) {
            i = after(open + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            i = after(open + 9, "]]>");
        } else if (rest.starts_with("<?")) {
            i = after(open + 2, "?>");
        } else if (rest.starts_with("<!")) {
            notClipy(name, QStringLiteral("含有文档类型声明（DOCTYPE）"));
        } else {
            // A tag: every attribute has one "=" outside the quoted values.
            int attributes = 0;
            char quote = 0;
            size_t j = open + 1;
            for (; j < text.size(); ++j) {
                const char c = text[j];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=') {
                    if (++attributes > maxAttributes)
                        notClipy(name,
                                 QStringLiteral("的一个元素带有超过 %1 个属性").arg(maxAttributes));
                } else if (c == '>') {
                    break;
                }
            }
            i = j;
        }
    }
}

} // namespace

QList<SnippetFolder> importFolders(const QString& path, const std::atomic<bool>* cancelled) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("未能打开文件“%1”：%2")
                        .arg(fileNameOf(path), ErrorText::describe(file.errorString())));
    if (file.size() > maxImportBytes) tooLarge(fileNameOf(path), file.size());
    // A file that grows while it is read, or a device, stops at one byte past the limit.
    const QByteArray xml = file.read(maxImportBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("未能读取文件“%1”：%2")
                        .arg(fileNameOf(path), ErrorText::describe(file.errorString())));
    return importFolders(xml, fileNameOf(path), cancelled);
}

QList<SnippetFolder> importFolders(const QByteArray& xml, const QString& name,
                                   const std::atomic<bool>* cancelled) {
    if (xml.size() > maxImportBytes) tooLarge(name, xml.size());
    checkMarkup(xml, name, cancelled);
    QXmlStreamReader reader(xml);
    qsizetype snippetCount = 0;
    qsizetype folderCount = 0;
    std::vector<Role> open;
    QString rootName;
    QList<SnippetFolder> folders;
    FolderState folder;
    SnippetState snippet;
    QString* capture = nullptr; // the text being collected, descendants' text included
    size_t captureDepth = 0;

    while (!reader.atEnd()) {
        checkCancelled(cancelled);
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (open.size() >= size_t(maxDepth))
                notClipy(name, QStringLiteral("的元素嵌套超过 %1 层").arg(maxDepth));
            // The qualified name: <x:folders> is not <folders>, whatever x stands for.
            const QStringView element = reader.qualifiedName();
            const Role parent = open.empty() ? Role::other : open.back();
            Role role = Role::other;
            if (open.empty()) {
                rootName = element.toString();
                role = element == u"folders" ? Role::root : Role::other;
            } else if (parent == Role::root && element == u"folder") {
                if (++folderCount > maxImportFolders)
                    throw Error(QStringLiteral("未能导入文件“%1”，因为它有超过 %2 个分组。")
                                    .arg(name)
                                    .arg(maxImportFolders));
                folder = FolderState();
                role = Role::folder;
            } else if (parent == Role::folder && element == u"title" && !folder.hasTitle) {
                folder.hasTitle = true;
                role = Role::folderTitle;
            } else if (parent == Role::folder && element == u"snippets" && !folder.hasSnippets) {
                folder.hasSnippets = true;
                role = Role::snippets;
            } else if (parent == Role::snippets && element == u"snippet") {
                if (++snippetCount > maxImportSnippets)
                    throw Error(QStringLiteral("未能导入文件“%1”，因为它有超过 %2 个片段。")
                                    .arg(name)
                                    .arg(maxImportSnippets));
                snippet = SnippetState();
                role = Role::snippet;
            } else if (parent == Role::snippet && element == u"title" && !snippet.hasTitle) {
                snippet.hasTitle = true;
                role = Role::snippetTitle;
            } else if (parent == Role::snippet && element == u"content" && !snippet.hasContent) {
                snippet.hasContent = true;
                role = Role::snippetContent;
            }
            open.push_back(role);
            if (!capture) {
                if (role == Role::folderTitle) capture = &folder.folder.title;
                if (role == Role::snippetTitle) capture = &snippet.snippet.title;
                if (role == Role::snippetContent) capture = &snippet.snippet.content;
                if (capture) captureDepth = open.size();
            }
            break;
        }
        case QXmlStreamReader::EndElement: {
            const Role role = open.back();
            if (capture && open.size() == captureDepth) capture = nullptr;
            open.pop_back();
            if (role == Role::snippet) folder.folder.snippets.append(snippet.snippet);
            if (role == Role::folder) folders.append(folder.folder);
            break;
        }
        case QXmlStreamReader::Characters:
            if (capture) capture->append(reader.text());
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        throw Error(
            QStringLiteral("未能读取文件“%1”，因为它不是有效的 XML（第 %2 行第 %3 列）：\n%4")
                .arg(ErrorText::showControls(name))
                .arg(reader.lineNumber())
                .arg(reader.columnNumber())
                .arg(ErrorText::describe(reader.errorString())));
    if (rootName != u"folders")
        throw Error(QStringLiteral("未能读取文件“%1”，因为它的格式不正确。").arg(name));
    return folders;
}

QByteArray exportFolders(const QList<SnippetFolder>& folders) {
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("folders"));
    for (const SnippetFolder& folder : folders) {
        writer.writeStartElement(QStringLiteral("folder"));
        writeText(writer, QStringLiteral("title"), folder.title);
        writer.writeStartElement(QStringLiteral("snippets"));
        for (const Snippet& s : folder.snippets) {
            writer.writeStartElement(QStringLiteral("snippet"));
            writeText(writer, QStringLiteral("title"), s.title);
            writeText(writer, QStringLiteral("content"), s.content);
            writer.writeEndElement();
        }
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

void exportFolders(const QList<SnippetFolder>& folders, const QString& path) {
    const QByteArray xml = exportFolders(folders);
    QSaveFile file(path);
    // Every snippet is in it in plain text, secret ones too: for the user's eyes only.
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
                         file.write(xml) == xml.size() && file.commit();
    if (!written)
        throw Error(QStringLiteral("未能存储文件“%1”：%2")
                        .arg(fileNameOf(path), ErrorText::describe(file.errorString())));
}

} // namespace tessarin::ClipyXML
