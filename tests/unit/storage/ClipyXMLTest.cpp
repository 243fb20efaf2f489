/*
 * Tests the importer and exporter for Clipy's snippet XML. It covers which elements become folders
 * and snippets, what a round trip through a file keeps, which characters export drops, and the
 * Chinese error text for input that is malformed, too large, too deep or otherwise refused. Most
 * imports go through importText or importError, which pass bytes under the display name
 * snippets.xml so that expected messages can quote that name. Limits are taken from ClipyXML's own
 * constants, so each case checks the exact bound and one past it. Export either writes a file or
 * returns bytes, and those bytes are fed straight back to import.
 */
#include "storage/ClipyXML.h"
#include "support/ErrorText.h"
#include "support/StorageTestSupport.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Imports from memory under the name snippets.xml. Any exception propagates and fails the calling
// test.
QList<SnippetFolder> importText(const char* xml) {
    return ClipyXML::importFolders(QByteArray(xml), QStringLiteral("snippets.xml"));
}

// Returns the description of the ClipyXML::Error that an import throws, or the sentinel "(no
// error)" when the bytes import. Exceptions of other types are not caught here, so they fail the
// test.
QString importError(const QByteArray& xml) {
    try {
        ClipyXML::importFolders(xml, QStringLiteral("snippets.xml"));
    } catch (const ClipyXML::Error& error) {
        return error.description();
    }
    return QStringLiteral("(no error)");
}

} // namespace

// Only the first <snippets> list of a folder is read and unknown elements are skipped at both
// levels. A snippet without <content> gets a null string, and every imported folder and snippet
// comes back enabled and not secret.
TEST(ClipyXML, ImportsTheClipyStructure) {
    const auto folders = importText(R"(<?xml version="1.0" encoding="UTF-8"?>
<folders>
  <folder>
    <title>常用</title>
    <snippets>
      <snippet><title>Mail</title><content>me@example.com</content></snippet>
      <snippet><title>No content</title></snippet>
      <other><title>ignored</title></other>
    </snippets>
    <snippets><snippet><title>second snippets list: ignored</title></snippet></snippets>
  </folder>
  <folder><title>Empty</title></folder>
  <notAFolder><title>ignored</title></notAFolder>
</folders>)");
    // Two folders result, the Chinese-titled one and Empty, because <notAFolder> is not counted.
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[0].title, QStringLiteral("常用"));
    // Two snippets result: neither <other> nor the entries of the second <snippets> list are read.
    ASSERT_EQ(folders[0].snippets.size(), 2);
    EXPECT_EQ(folders[0].snippets[0].title, QStringLiteral("Mail"));
    EXPECT_EQ(folders[0].snippets[0].content, QStringLiteral("me@example.com"));
    EXPECT_EQ(folders[0].snippets[1].content, QString());
    EXPECT_EQ(folders[1].title, QStringLiteral("Empty"));
    EXPECT_TRUE(folders[1].snippets.isEmpty());
    for (const SnippetFolder& f : folders) {
        EXPECT_TRUE(f.isEnabled);
        for (const Snippet& s : f.snippets)
            EXPECT_TRUE(s.isEnabled && !s.isSecret);
    }
    // Importing again gives new ids.
    const auto again = importText("<folders><folder><title>常用</title></folder></folders>");
    // Ids are created on each import, so the same folder imported twice gets a different id.
    EXPECT_NE(again[0].id, folders[0].id);
    // An empty root gives an empty list, not an error.
    EXPECT_TRUE(importText("<folders/>").isEmpty());
}

// Titles and contents survive export and import, including XML metacharacters, an already escaped
// entity, CRLF, a lone CR, tabs, emoji and surrounding spaces. The enabled and secret flags do not
// survive, because import sets every entry to enabled and not secret.
TEST(ClipyXML, RoundTripKeepsTextButNotFlags) {
    TemporaryDataFolder dir;
    const QString path = dir.root.path() + QStringLiteral("/export.xml");
    SnippetFolder folder;
    folder.title = QStringLiteral("A & B <folder>");
    folder.isEnabled = false;
    folder.snippets = {
        Snippet{QUuid::createUuid(), QStringLiteral("<script>&amp;</script>"),
                QStringLiteral("if (a < b && c > d) {}\r\n  \"引号\" 'x' 中文 🎉\n\ttab\r"), true,
                false},
        Snippet{QUuid::createUuid(), QString(), QString(), false, true},
        Snippet{QUuid::createUuid(), QStringLiteral("  spaces  "), QStringLiteral("   "), false,
                true},
    };
    // A default SnippetFolder is exported as well, to check that an empty folder comes back as a
    // folder with no snippets.
    ClipyXML::exportFolders({folder, SnippetFolder{}}, path);
    const QByteArray xml = readAll(path);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("\n    <title>")) << xml.toStdString(); // pretty-printed

    const auto imported = ClipyXML::importFolders(path);
    ASSERT_EQ(imported.size(), 2);
    EXPECT_EQ(imported[0].title, folder.title);
    // The exported folder had isEnabled false; import still yields true.
    EXPECT_TRUE(imported[0].isEnabled);
    ASSERT_EQ(imported[0].snippets.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(imported[0].snippets[i].title, folder.snippets[i].title);
        EXPECT_EQ(imported[0].snippets[i].content, folder.snippets[i].content);
        EXPECT_FALSE(imported[0].snippets[i].isSecret);
        EXPECT_TRUE(imported[0].snippets[i].isEnabled);
    }
    // The default folder exported second reads back with no snippets.
    EXPECT_TRUE(imported[1].snippets.isEmpty());
}

// Characters XML cannot carry are left out rather than making the file unreadable.
TEST(ClipyXML, ExportOfControlCharactersStaysReadable) {
    SnippetFolder folder;
    folder.snippets = {Snippet{QUuid::createUuid(), QStringLiteral("t"),
                               QStringLiteral("a\x01"
                                              "b\x1b[0m") +
                                   QChar(0xD800) + QStringLiteral("c"),
                               false, true}};
    // Exports to bytes and imports them back. The content holds U+0001, ESC (U+001B) and a lone
    // surrogate U+D800. All three are dropped, leaving "a", "b", the printable "[0m" and "c".
    const auto imported =
        ClipyXML::importFolders(ClipyXML::exportFolders({folder}), QStringLiteral("x"));
    EXPECT_EQ(imported[0].snippets[0].content, QStringLiteral("ab[0mc"));
}

// Each failure class has its own message: wrong root, invalid XML with a line position, unopenable
// path, size over maxImportBytes, more than maxImportSnippets snippets, and an export path that
// cannot be written.
TEST(ClipyXML, ReadableErrors) {
    // Any root but <folders>, also one that only ends in "folders" after a prefix.
    for (const QByteArray& root :
         {QByteArray("<snippets><snippet/></snippets>"),
          QByteArray("<x:folders xmlns:x=\"urn:x\"><x:folder/></x:folders>")}) {
        // Both roots are refused as the wrong format. The prefixed x:folders does not pass even
        // though its local name is folders.
        EXPECT_EQ(importError(root),
                  QStringLiteral("未能读取文件“snippets.xml”，因为它的格式不正确。"));
    }
    // A default namespace leaves the name as it is.
    EXPECT_EQ(
        importText("<folders xmlns=\"urn:x\"><folder><title>t</title></folder></folders>").size(),
        1);
    // Empty input, plain text, mismatched tags, an undefined entity and a malformed document with
    // the wrong root all report invalid XML with a line number. In the last case the parse error
    // is reported instead of the root check.
    for (const QByteArray& bad :
         {QByteArray(), QByteArray("not xml"), QByteArray("<folders><folder></folders>"),
          QByteArray("<folders>&undefined;</folders>"), QByteArray("<snippets><a></snippets>")}) {
        const QString message = importError(bad);
        EXPECT_TRUE(message.startsWith(
            QStringLiteral("未能读取文件“snippets.xml”，因为它不是有效的 XML（第 ")))
            << message.toStdString();
    }

    // A missing path reports that the file could not be opened, and the message quotes only the
    // file name, not the folder.
    try {
        ClipyXML::importFolders(QStringLiteral("/nonexistent/folder/clipy.xml"));
        ADD_FAILURE();
    } catch (const ClipyXML::Error& error) {
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("未能打开文件“clipy.xml”：")))
            << error.what();
    }
    // Too large for any collection: refused before a byte of it is parsed.
    QTemporaryDir dir;
    const QString huge = dir.filePath(QStringLiteral("huge.xml"));
    writeAll(huge, "<folders>");
    // resize extends the file to 110,000,000 bytes without writing them. The expected message
    // shows this rounded to 110 MB against the 64 MB limit, which shows the file was refused by
    // size rather than parsed.
    ASSERT_TRUE(QFile::resize(huge, 110'000'000)); // sparse: no disk needed
    try {
        ClipyXML::importFolders(huge);
        ADD_FAILURE();
    } catch (const ClipyXML::Error& error) {
        EXPECT_EQ(
            error.description(),
            QStringLiteral("未能导入文件“huge.xml”，因为它有 110 MB，超过了可导入的上限 64 MB。"));
    }
    // One byte over: the rounded sizes would read alike, the bytes do not.
    EXPECT_EQ(importError(QByteArray(ClipyXML::maxImportBytes + 1, ' ')),
              QStringLiteral("未能导入文件“snippets.xml”，因为它有 64,000,001 字节，"
                             "超过了可导入的上限 64,000,000 字节。"));

    // The most snippets a file may hold, and one more.
    for (const qsizetype count : {ClipyXML::maxImportSnippets, ClipyXML::maxImportSnippets + 1}) {
        // Builds one folder holding count empty <snippet/> elements. At exactly maxImportSnippets
        // the import succeeds with that many snippets; one more is refused with the limit quoted.
        QByteArray xml = "<folders><folder><snippets>";
        for (qsizetype i = 0; i < count; ++i)
            xml += "<snippet/>";
        xml += "</snippets></folder></folders>";
        if (count == ClipyXML::maxImportSnippets) {
            EXPECT_EQ(ClipyXML::importFolders(xml, QStringLiteral("many.xml"))[0].snippets.size(),
                      count);
        } else {
            EXPECT_EQ(importError(xml),
                      QStringLiteral("未能导入文件“snippets.xml”，因为它有超过 100000 个片段。"));
        }
    }

    // Exporting into a folder that does not exist fails with the store message, which names only
    // out.xml.
    try {
        ClipyXML::exportFolders({}, QStringLiteral("/nonexistent/folder/out.xml"));
        ADD_FAILURE();
    } catch (const ClipyXML::Error& error) {
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("未能存储文件“out.xml”：")))
            << error.what();
    }
}

// What the system and the XML reader say reaches the alert in Chinese, the raw detail on the
// next line; control characters they quote show as their code, never as an empty quote.
TEST(ClipyXML, SystemErrorsReadInChineseWithTheRawDetail) {
    // The description puts a Chinese explanation first, then a newline, then the system's raw
    // text.
    try {
        ClipyXML::exportFolders({}, QStringLiteral("/nonexistent/folder/out.xml"));
        ADD_FAILURE();
    } catch (const ClipyXML::Error& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("文件或文件夹不存在。\n")))
            << error.what();
        EXPECT_TRUE(error.description().contains(QStringLiteral("No such file or directory")))
            << error.what();
    }
    QTemporaryDir dir;
    try {
        // Importing a directory path gets its own message rather than the generic open failure.
        ClipyXML::importFolders(dir.path());
        ADD_FAILURE();
    } catch (const ClipyXML::Error& error) {
        EXPECT_TRUE(error.description().contains(QStringLiteral("这是一个文件夹，不是文件。\n")))
            << error.what();
    }

    // Pairs of raw detail text with what ErrorText::describe shows. Known details gain a Chinese
    // line above the raw text, and unknown ones pass through unchanged. Control characters other
    // than newline and tab are replaced by their U+ code; for example DEL becomes U+007F.
    const struct {
        const char* detail;
        const char* shown;
    } cases[] = {
        {"Permission denied", "没有访问这个文件的权限。\nPermission denied"},
        {"Read-only file system", "文件所在的磁盘是只读的。\nRead-only file system"},
        {"Entity expands to more characters than the entity expansion limit.",
         "文件中的实体展开后超出了安全上限，文件可能是恶意构造的。\nEntity expands to more "
         "characters than the entity expansion limit."},
        {"Unexpected '\x01'.", "Unexpected 'U+0001'."},
        {"two\nlines\tand\x7f", "two\nlines\tandU+007F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText::describe(QString::fromUtf8(c.detail)), QString::fromUtf8(c.shown));
    // A lone NUL becomes U+0000 rather than an empty string.
    EXPECT_EQ(ErrorText::describe(QString(QChar(u'\0'))), QStringLiteral("U+0000"));

    // The reader's own message about a NUL in the document.
    const QString message = importError(QByteArray("<folders>\0</folders>", 20));
    // The message quoting the reader's complaint about the embedded NUL, which is kept because the
    // array is built with an explicit length of 20, may contain no control character other than
    // newline.
    EXPECT_TRUE(std::none_of(message.cbegin(), message.cend(), [](QChar c) {
        return c.unicode() < 0x20 && c != u'\n';
    })) << message.toStdString();
}

// What would make the XML reader take minutes and gigabytes on a few megabytes (it compares
// every attribute of an element with those before it, and keeps every open element) is
// refused in one pass over the bytes; markup the format may hold is read as before.
TEST(ClipyXML, MarkupThatWouldStallTheReaderIsRefusedAndTheRestRead) {
    // A minimal valid document. It is appended after a DOCTYPE so that the DOCTYPE is the only
    // reason that case is refused.
    const QByteArray snippet = "<folders><folder><title>f</title><snippets><snippet><title>t"
                               "</title><content>c</content></snippet></snippets></folder>"
                               "</folders>";
    // Builds a self-closing <folders> root with count attributes a0, a1, and so on. maxAttributes
    // imports and one more is refused.
    auto attributes = [](int count) {
        QByteArray xml = "<folders";
        for (int i = 0; i < count; ++i)
            xml += " a" + QByteArray::number(i) + "=\"x\"";
        return xml + "/>";
    };
    // Builds depth nested elements, counting the <folders> root: depth - 1 levels of <a> inside
    // it. nested(maxDepth) therefore sits exactly at the bound.
    auto nested = [](int depth) {
        return "<folders>" + QByteArray("<a>").repeated(depth - 1) +
               QByteArray("</a>").repeated(depth - 1) + "</folders>";
    };
    // Each case is either refused with a message containing refusal, or read when refusal is
    // empty. The last case puts =, < and > inside a comment, the XML declaration, an attribute
    // value, text and CDATA, and none of them may be counted as attributes or nesting.
    const struct {
        const char* what;
        QByteArray xml;
        const char* refusal; // empty: read
    } cases[] = {
        {"attributes at the bound", attributes(ClipyXML::maxAttributes), ""},
        {"one attribute more", attributes(ClipyXML::maxAttributes + 1),
         "未能导入文件“snippets.xml”，因为它的一个元素带有超过 64 个属性，不是 Clipy "
         "导出的片段文件。"},
        // 1M attributes took minutes; this many would still take seconds unrefused.
        {"200,000 attributes", attributes(200000), "带有超过 64 个属性"},
        {"nesting at the bound", nested(ClipyXML::maxDepth), ""},
        {"one level deeper", nested(ClipyXML::maxDepth + 1), "的元素嵌套超过 256 层"},
        {"a document type", "<!DOCTYPE folders [<!ENTITY a \"b\">]>" + snippet,
         "含有文档类型声明（DOCTYPE）"},
        {"UTF-16", QByteArray("\xFF\xFE<\0f\0", 6), "不是 UTF-8 编码的 XML"},
        {"one folder more than the limit",
         "<folders>" + QByteArray("<folder/>").repeated(ClipyXML::maxImportFolders + 1) +
             "</folders>",
         "因为它有超过 100000 个分组"},
        {"equals signs in text, comments, instructions and values",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- " + QByteArray("= ").repeated(500) +
             " <x a='1'> --><folders x=\"a>b='c'=\"><folder><title>" +
             QByteArray("=").repeated(500) + "</title><![CDATA[<a b=1 c=2>]]></folder></folders>",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString error = importError(c.xml);
        // A refusal whose first character is NUL, that is an empty string, means the document must
        // import without error.
        if (*c.refusal == 0) {
            EXPECT_EQ(error, QStringLiteral("(no error)"));
        } else {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << error.toStdString();
        }
    }
}

// A cancelled import stops with Cancelled, whatever it was reading.
TEST(ClipyXML, CancelledImportStops) {
    // The flag is set before the call, so import must throw Cancelled instead of returning
    // folders. The thousand snippets make sure there is work left to interrupt.
    const std::atomic<bool> cancelled = true;
    QByteArray xml = "<folders><folder><snippets>";
    for (int i = 0; i < 1000; ++i)
        xml += "<snippet><title>t</title><content>c</content></snippet>";
    xml += "</snippets></folder></folders>";
    EXPECT_THROW(ClipyXML::importFolders(xml, QStringLiteral("a.xml"), &cancelled),
                 ClipyXML::Cancelled);
}
