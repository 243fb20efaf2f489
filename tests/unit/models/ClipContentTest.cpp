/*
 * Checks how ClipContent sorts pasteboard items into a kind and derives its title, plain text,
 * file URLs, byte total and fingerprint. It also checks how readClipContent and writeClipContent
 * move content between a FakePasteboard and a ClipContent. Each content is a list of items, and
 * each item is an ordered list of (type, data) representations made with rep. Read tests fill the
 * fake with copyFromOtherApp and compare the filtered items. Write tests compare the fake's items
 * afterwards and check that its change count went up.
 */
#include "models/ClipContent.h"
#include "support/ImageFixtures.h"

#include "models/PasteboardType.h"
#include "seams/PasteboardContent.h"
#include "support/FakePasteboard.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

namespace {

using tessarin::ClipContent;
using tessarin::ClipKind;
using tessarin::test::FakePasteboard;
namespace PT = tessarin::PasteboardType;
using Item = ClipContent::Item;

// Brace-initialises the Representation aggregate from a type and its bytes, so the case tables
// stay short.
ClipContent::Representation rep(const QString& type, const QByteArray& data) {
    return {type, data};
}

// Table-driven; the rows show the precedence rules. A file URL outranks text, and text outranks an
// image in the same content. Html or rtf anywhere, or no known type at all, makes the content rich
// text with a placeholder title. PNG is preferred to TIFF whatever the item order. An image whose
// pixel size cannot be read keeps the image kind but gets a title without dimensions.
TEST(ClipContent, KindAndTitle) {
    // The fixtures are real encoded images of 3×2 and 5×4 pixels, the sizes the image titles
    // expect, so a title with dimensions proves the size was decoded.
    const QByteArray png = tessarin::test::encodedImage(3, 2, "PNG");
    const QByteArray tiff = tessarin::test::encodedImage(5, 4, "TIFF");
    struct Case {
        const char* name;
        QList<Item> items;
        ClipKind kind;
        QString title;
    };
    // The first row shows the title trimming both ends and turning the run of blank lines into one
    // return symbol between spaces. An empty plain text still counts as text, with an empty title.
    const Case cases[] = {
        {"plain text",
         {{rep(PT::plainText, "  hello \n\n world ")}},
         ClipKind::text,
         QStringLiteral("hello \u23CE world")},
        {"text and html",
         {{rep(PT::plainText, "hi"), rep(PT::html, "<b>hi</b>")}},
         ClipKind::richText,
         QStringLiteral("hi")},
        {"rtf in a second item",
         {{rep(PT::plainText, "hi")}, {rep(PT::rtf, "{\\rtf1 hi}")}},
         ClipKind::richText,
         QStringLiteral("hi")},
        {"rtfd only", {{rep(PT::rtfd, "x")}}, ClipKind::richText, QStringLiteral("富文本")},
        {"rtf only", {{rep(PT::rtf, "{\\rtf1 hi}")}}, ClipKind::richText, QStringLiteral("富文本")},
        {"nothing known",
         {{rep(PT::url, "https://example.org/")}},
         ClipKind::richText,
         QStringLiteral("富文本")},
        {"empty plain text is text", {{rep(PT::plainText, "")}}, ClipKind::text, QString()},
        {"png", {{rep(PT::png, png)}}, ClipKind::image, QStringLiteral("图片 3\u00D72")},
        {"tiff only", {{rep(PT::tiff, tiff)}}, ClipKind::image, QStringLiteral("图片 5\u00D74")},
        {"png before tiff even when later",
         {{rep(PT::tiff, tiff)}, {rep(PT::png, png)}},
         ClipKind::image,
         QStringLiteral("图片 3\u00D72")},
        {"undecodable image",
         {{rep(PT::png, "not an image at all")}},
         ClipKind::image,
         QStringLiteral("图片")},
        // An intact header alone does not make an image: its size is not shown.
        {"png cut short",
         {{rep(PT::png, png.left(png.size() - 20))}},
         ClipKind::image,
         QStringLiteral("图片")},
        {"png of its header only",
         {{rep(PT::png, png.left(33))}},
         ClipKind::image,
         QStringLiteral("图片")},
        {"tiff cut short",
         {{rep(PT::tiff, tiff.left(tiff.size() / 2))}},
         ClipKind::image,
         QStringLiteral("图片")},
        {"image with text is text",
         {{rep(PT::png, png), rep(PT::plainText, "caption")}},
         ClipKind::text,
         QStringLiteral("caption")},
        {"file beats text",
         {{rep(PT::fileURL, "file:///tmp/a.txt"), rep(PT::plainText, "/tmp/a.txt")}},
         ClipKind::file,
         QStringLiteral("a.txt")},
        {"files joined",
         {{rep(PT::fileURL, "file:///home/u/My%20Notes.md")},
          {rep(PT::fileURL, "file:///home/u/dir/")},
          {rep(PT::fileURL, "file:///tmp/%E4%B8%AD%E6%96%87.txt")}},
         ClipKind::file,
         QStringLiteral("My Notes.md, dir, 中文.txt")},
        {"unparsable file url ignored",
         {{rep(PT::fileURL, "::not a url::"), rep(PT::plainText, "fallback")}},
         ClipKind::text,
         QStringLiteral("fallback")},
        {"unparsable file url, other item parses",
         {{rep(PT::fileURL, "")}, {rep(PT::fileURL, "file:///b.png")}},
         ClipKind::file,
         QStringLiteral("b.png")},
    };
    // Content is built straight from items, without the pasteboard; the case name is streamed into
    // each failure to tell rows apart.
    for (const Case& c : cases) {
        const ClipContent content(c.items);
        EXPECT_EQ(content.kind(), c.kind) << c.name;
        EXPECT_EQ(content.title(), c.title) << c.name;
    }
}

TEST(ClipContent, PlainTextAndFileUrls) {
    // The literal is split so the hex escape stops at ff and does not swallow the b; that invalid
    // UTF-8 byte is expected to decode to one replacement character.
    const ClipContent content({{rep(PT::plainText, QByteArray("a\xff"
                                                              "b"))},
                               {rep(PT::fileURL, "file:///x/1"), rep(PT::fileURL, "file:///x/2")},
                               {rep(PT::fileURL, "file:///x/3")}});
    EXPECT_EQ(content.plainText(), QStringLiteral("a\uFFFDb"));
    // Only the first file reference of an item counts.
    EXPECT_EQ(content.fileURLs(), (QList<QUrl>{QUrl(QStringLiteral("file:///x/1")),
                                               QUrl(QStringLiteral("file:///x/3"))}));
    // Only data bytes count: 3 for the text plus three file URLs of 11 bytes each, 36 in all. That
    // includes the middle item's second URL, which fileURLs skips.
    EXPECT_EQ(content.totalBytes(), 3 + 11 * 3);
    // Content with no plain-text representation yields an empty optional, not an empty string.
    EXPECT_FALSE(ClipContent({{rep(PT::png, "x")}}).plainText().has_value());
}

// The fingerprint is a 64-character hex digest over the concatenated bytes, so item boundaries do
// not matter but pair order and every byte do.
TEST(ClipContent, Fingerprint) {
    const auto text = rep(PT::plainText, "hello");
    const auto html = rep(PT::html, "<b>hello</b>");
    const ClipContent oneItem({{text, html}});
    // Type bytes then data bytes of every pair, nothing else.
    EXPECT_EQ(oneItem.fingerprint(),
              QStringLiteral("9d0231a6ef1cf9ca44b850d98bd2730d2b8ba7d0d343e81ee42a2e4cd8fec716"));
    // Splitting the same pairs across two items adds no bytes and so gives the same fingerprint.
    EXPECT_EQ(ClipContent({{text}, {html}}).fingerprint(), oneItem.fingerprint());
    // Swapping the two pairs reorders the input and changes the fingerprint.
    EXPECT_NE(ClipContent({{html, text}}).fingerprint(), oneItem.fingerprint());
    // A single changed letter of data changes the fingerprint.
    EXPECT_NE(ClipContent({{rep(PT::plainText, "hellO"), html}}).fingerprint(),
              oneItem.fingerprint());
    // Content with no items still has a fixed fingerprint, the digest of no input at all.
    EXPECT_EQ(ClipContent({}).fingerprint(),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

// readClipContent keeps, in each item, only the representations whose type is allowed, in their
// original order. It drops items left empty and returns nothing when no item survives.
TEST(ClipContent, FromPasteboardKeepsAllowedReadableTypesInOrder) {
    FakePasteboard board;
    const QSet<QString> allowed{PT::plainText, PT::html, PT::png};
    EXPECT_FALSE(readClipContent(board, allowed)); // empty clipboard

    // rtf and tiff are not allowed, so the first item loses rtf and the second item vanishes. The
    // third keeps its zero-length png: an empty representation still counts.
    board.copyFromOtherApp({{rep(PT::rtf, "r"), rep(PT::html, "h"), rep(PT::plainText, "t")},
                            {rep(PT::tiff, "only tiff")},
                            {rep(PT::png, "")}});
    const auto content = readClipContent(board, allowed);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->items(),
              (QList<Item>{{rep(PT::html, "h"), rep(PT::plainText, "t")}, {rep(PT::png, "")}}));

    // When no allowed type is left in any item, the result is empty rather than content with zero
    // items.
    board.copyFromOtherApp({{rep(PT::rtf, "r")}, {rep(PT::tiff, "t")}});
    EXPECT_FALSE(readClipContent(board, allowed));
}

// The limit is 10,485,760 bytes (10 × 1024 × 1024). Content of exactly that size is read; one more
// byte makes the read give nothing.
TEST(ClipContent, SizeLimitIsInclusive) {
    constexpr qint64 limit = 10'485'760;
    // The static_assert ties the test's literal to the class constant at compile time.
    static_assert(ClipContent::maxTotalBytes == limit);
    const QSet<QString> allowed{PT::plainText, PT::png};
    FakePasteboard board;
    // Spread over two items: the limit is on the whole content.
    board.copyFromOtherApp(
        {{rep(PT::png, QByteArray(limit - 10, 'p'))}, {rep(PT::plainText, QByteArray(10, 't'))}});
    // limit − 10 png bytes plus 10 text bytes, in separate items, sum to the limit exactly.
    const auto atLimit = readClipContent(board, allowed);
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->totalBytes(), limit);

    // With 11 text bytes the total is one over the limit.
    board.copyFromOtherApp(
        {{rep(PT::png, QByteArray(limit - 10, 'p'))}, {rep(PT::plainText, QByteArray(11, 't'))}});
    EXPECT_FALSE(readClipContent(board, allowed));

    // Types that are not allowed do not count.
    board.copyFromOtherApp({{rep(PT::tiff, QByteArray(limit, 'x')), rep(PT::plainText, "t")}});
    // The tiff bytes alone reach the limit, but they are filtered out before counting, leaving one
    // byte of text.
    EXPECT_TRUE(readClipContent(board, allowed));
}

// writeClipContent replaces the pasteboard's items. With plainTextOnly it writes one item holding
// just the plain text. If there is no plain text, it writes everything instead.
TEST(ClipContent, Write) {
    const QList<Item> rich{{rep(PT::plainText, "t"), rep(PT::html, "<i>t</i>")},
                           {rep(PT::png, "p")}};
    const QList<Item> noText{{rep(PT::rtf, "r")}, {rep(PT::png, "p")}};
    struct Case {
        const char* name;
        QList<Item> items;
        bool plainTextOnly;
        QList<Item> expected;
    };
    const Case cases[] = {
        {"everything", rich, false, rich},
        {"plain text only", rich, true, {{rep(PT::plainText, "t")}}},
        {"plain text only without text writes all", noText, true, noText},
    };
    for (const Case& c : cases) {
        FakePasteboard board;
        // Each case starts from other content, so the change-count check sees a real write.
        board.copyFromOtherApp({{rep(PT::plainText, "old")}});
        const qint64 before = board.changeCount();
        writeClipContent(board, ClipContent(c.items), c.plainTextOnly);
        EXPECT_EQ(board.items, c.expected) << c.name;
        EXPECT_GT(board.changeCount(), before) << c.name;
    }
}

} // namespace
