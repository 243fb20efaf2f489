/*
 * Checks how clipboard offers in MIME form become pasteboard items and types, and how items are
 * written back to MIME form. The `offer` helper builds a QMimeData from format and byte pairs, and
 * `ClipboardMime::read` turns it into a snapshot whose contents and types are compared. One test
 * drives a two-phase path instead: `markerFormats` picks the formats worth reading at once,
 * `snapshot` builds types from format names plus whatever bytes are in the `ReadData` map, and
 * `pendingFormats` says which formats still need reading for the types asked. The last test writes
 * items with `write` and reads them back, expecting the same items.
 */
#include "platform/ClipboardMime.h"

#include "models/PasteboardType.h"

#include <QMimeData>
#include <gtest/gtest.h>

namespace {

using namespace tessarin;
namespace PT = PasteboardType;
using Item = ClipContent::Item;

// Sets each pair in list order; a format given twice keeps only its last bytes, because `setData`
// replaces earlier data for the same format.
std::unique_ptr<QMimeData> offer(const QList<std::pair<QString, QByteArray>>& formats) {
    auto data = std::make_unique<QMimeData>();
    for (const auto& [format, bytes] : formats)
        data->setData(format, bytes);
    return data;
}

TEST(ClipboardMime, ReadMapsTypesAndSplitsFileLists) {
    // `TARGETS` and `application/x-qt-image` show up in neither contents nor types. The UTF-8
    // plain text wins over the bare `text/plain` ("latin"), and the unknown Mozilla format is only
    // listed as a type.
    const auto browser = offer({{QStringLiteral("TARGETS"), "x"},
                                {QStringLiteral("text/html"), "<b>hi</b>"},
                                {QStringLiteral("text/plain"), "latin"},
                                {QStringLiteral("text/plain;charset=utf-8"), "h\xC3\xAF"},
                                {QStringLiteral("application/x-qt-image"), "x"},
                                {QStringLiteral("text/x-moz-url-priv"), "https://example.org"}});
    auto snapshot = ClipboardMime::read(*browser);
    EXPECT_EQ(snapshot.contents(),
              (QList<Item>{{{PT::html, "<b>hi</b>"}, {PT::plainText, "h\xC3\xAF"}}}));
    // Unmapped format names are kept verbatim after the mapped types, so a consumer can still see
    // that they were offered.
    EXPECT_EQ(snapshot.types(),
              (QStringList{PT::html, PT::plainText, QStringLiteral("text/x-moz-url-priv")}));

    // A file copy: the URI list has a comment line and CRLF endings, and also mixes a web URL into
    // the file URLs. Two RTF formats are offered, and there is a GNOME file list that repeats what
    // the URI list holds.
    const auto files = offer(
        {{QStringLiteral("x-special/gnome-copied-files"), "copy\nfile:///a"},
         {QStringLiteral("text/uri-list"), "# "
                                           "comment\r\nfile:///home/u/a%20b.txt\r\nhttps://"
                                           "example.org/x\r\nfile:///tmp/\xE4\xB8\xAD.txt\r\n"},
         {QStringLiteral("text/plain"), "/home/u/a b.txt"},
         {QStringLiteral("image/png"), "png"},
         {QStringLiteral("application/rtf"), "{\\rtf1}"},
         {QStringLiteral("text/rtf"), "{\\rtf1 second}"}});
    snapshot = ClipboardMime::read(*files);
    // Traced: the comment line is dropped, and each file URL starts an item. The https URL lands
    // in the first item as `url`, and the other formats also join only the first item. Raw UTF-8
    // bytes E4 B8 AD in the path come out percent-encoded, and only the `application/rtf` bytes
    // are kept.
    EXPECT_EQ(snapshot.contents(), (QList<Item>{{{PT::fileURL, "file:///home/u/a%20b.txt"},
                                                 {PT::url, "https://example.org/x"},
                                                 {PT::plainText, "/home/u/a b.txt"},
                                                 {PT::png, "png"},
                                                 {PT::rtf, "{\\rtf1}"}},
                                                {{PT::fileURL, "file:///tmp/%E4%B8%AD.txt"}}}));
    const ClipContent content(snapshot.contents());
    EXPECT_EQ(content.kind(), ClipKind::file);
    // The title joins the percent-decoded file names of all items, so "a%20b.txt" reads as "a
    // b.txt".
    EXPECT_EQ(content.title(), QStringLiteral("a b.txt, 中.txt"));
}

TEST(ClipboardMime, TypesAreKnownBeforeTheBytesAndOnlyAskedOnesAreRead) {
    const QStringList formats{QStringLiteral("TARGETS"),
                              QStringLiteral("image/png"),
                              QStringLiteral("image/tiff"),
                              QStringLiteral("UTF8_STRING"),
                              QStringLiteral("text/plain;charset=utf-8"),
                              QStringLiteral("text/uri-list"),
                              QStringLiteral("x-kde-passwordManagerHint")};
    // Only the password-manager hint is read before anything else, since its value decides whether
    // the whole clip is concealed.
    EXPECT_EQ(ClipboardMime::markerFormats(formats),
              QStringList{QStringLiteral("x-kde-passwordManagerHint")});
    ClipboardMime::ReadData read{{QStringLiteral("x-kde-passwordManagerHint"), "secret"}};
    // The `ReadData` map holds format names and optional bytes. A format absent from it is unread,
    // and `std::nullopt` means reading it failed.
    auto snapshot = ClipboardMime::snapshot(formats, read);
    // Before any content is read: every type it may hold, the marker's meaning included.
    EXPECT_EQ(snapshot.types(), (QStringList{PT::png, PT::tiff, PT::plainText, PT::fileURL, PT::url,
                                             PT::kdePasswordManagerHint, PT::concealed}));
    EXPECT_TRUE(snapshot.contents().value(0).contains({PT::concealed, ""}));
    // Each requested type maps back to one format to fetch. `url` and `fileURL` share
    // `text/uri-list`, and `plainText` asks for the UTF-8 text rather than `UTF8_STRING`.
    EXPECT_EQ(snapshot.pendingFormats({PT::png, PT::plainText, PT::url, PT::fileURL}),
              (QStringList{QStringLiteral("image/png"), QStringLiteral("text/plain;charset=utf-8"),
                           QStringLiteral("text/uri-list")}));

    // The URI list turns out to hold two files; the PNG could not be read.
    read.insert(QStringLiteral("text/uri-list"), "file:///a\nfile:///b\n");
    // A failed read counts as read: it adds no item, yet the format is no longer pending.
    read.insert(QStringLiteral("image/png"), std::nullopt);
    read.insert(QStringLiteral("text/plain;charset=utf-8"), "t");
    snapshot = ClipboardMime::snapshot(formats, read);
    // With the bytes in, `url` disappears because the list held only file URLs, and the two files
    // become two items. The marker's hint and `concealed` stay on the first item.
    EXPECT_EQ(snapshot.contents(), (QList<Item>{{{PT::plainText, "t"},
                                                 {PT::fileURL, "file:///a"},
                                                 {PT::kdePasswordManagerHint, "secret"},
                                                 {PT::concealed, ""}},
                                                {{PT::fileURL, "file:///b"}}}));
    EXPECT_TRUE(snapshot.types().contains(PT::png)); // offered, though unreadable
    EXPECT_EQ(snapshot.pendingFormats({PT::png, PT::plainText, PT::url, PT::fileURL}),
              QStringList());
    // `tiff` was never requested, so its format is still pending.
    EXPECT_EQ(snapshot.pendingFormats({PT::tiff}), QStringList{QStringLiteral("image/tiff")});
}

TEST(ClipboardMime, PasswordManagerHintIsReadAsConcealed) {
    const auto secret = offer({{QStringLiteral("text/plain"), "hunter2"},
                               {QStringLiteral("x-kde-passwordManagerHint"), "secret"}});
    // Only the hint value "secret" makes the clip concealed; any other value is kept just as the
    // raw hint type.
    EXPECT_TRUE(ClipboardMime::read(*secret).types().contains(PT::concealed));
    const auto other = offer({{QStringLiteral("text/plain"), "x"},
                              {QStringLiteral("x-kde-passwordManagerHint"), "other"}});
    const QStringList types = ClipboardMime::read(*other).types();
    EXPECT_FALSE(types.contains(PT::concealed));
    EXPECT_TRUE(types.contains(PT::kdePasswordManagerHint));
}

TEST(ClipboardMime, WriteOffersEveryTypeAndReadsBackTheSameItems) {
    const QList<Item> items{{{PT::plainText, "t"},
                             {PT::html, "<i>t</i>"},
                             {PT::fileURL, "file:///x/1.txt"},
                             {PT::rtf, "{\\rtf1}"},
                             {PT::png, "p"},
                             {PT::tiff, "t"}},
                            {{PT::fileURL, "file:///x/2.txt"}}};
    const auto written = ClipboardMime::write(items);
    // Plain text is offered as both the UTF-8 and the bare format. File URLs go out both as a URI
    // list and as a GNOME file list, and RTF under both RTF names, so readers expecting either
    // form find it.
    EXPECT_EQ(written->formats(),
              (QStringList{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain"),
                           QStringLiteral("text/html"), QStringLiteral("text/uri-list"),
                           QStringLiteral("x-special/gnome-copied-files"),
                           QStringLiteral("text/rtf"), QStringLiteral("application/rtf"),
                           QStringLiteral("image/png"), QStringLiteral("image/tiff")}));
    // The URI list collects the file URLs of every item, each line ending in CRLF.
    EXPECT_EQ(written->data(QStringLiteral("text/uri-list")),
              "file:///x/1.txt\r\nfile:///x/2.txt\r\n");
    // The GNOME list starts with the "copy" verb and separates lines with a single newline, with
    // no newline at the end.
    EXPECT_EQ(written->data(QStringLiteral("x-special/gnome-copied-files")),
              "copy\nfile:///x/1.txt\nfile:///x/2.txt");
    EXPECT_EQ(ClipboardMime::read(*written).contents(), items);

    // `concealed` is written as the hint "secret", and no URI list is offered when no item has a
    // file URL.
    const auto concealed = ClipboardMime::write({{{PT::concealed, ""}, {PT::plainText, "pw"}}});
    EXPECT_EQ(concealed->data(QStringLiteral("x-kde-passwordManagerHint")), "secret");
    EXPECT_FALSE(concealed->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_TRUE(ClipboardMime::read(*concealed).types().contains(PT::concealed));
}

} // namespace
