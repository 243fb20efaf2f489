/*
 * Tests searching history images by the words recognised in them. It covers menu search over
 * stored image text with emphasised excerpts, excerpt cutting on its own, the installed
 * TesseractRecognizer end to end, and the recogniser's answers when small shell scripts read,
 * hang, crash, fail or are missing. It also covers the cleaning of recognised text and the scaling
 * of large images. Helpers draw an invoice picture, wrap pictures as PNG clips, mark excerpt
 * emphasis with brackets, and drive a popped-up MenuWidget with key events.
 */
#include "menu/MenuWidget.h"
#include "services/ImageTextService.h"
#include "services/SearchExcerpt.h"
#include "services/TesseractRecognizer.h"
#include "unit/menu/MenuFixture.h"

#include <QFont>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;
using namespace std::chrono_literals;

namespace {

const QString invoiceWords = QStringLiteral("增值税电子普通发票\nINVOICE No. 20261213");

// The PNG bytes are written to an in-memory buffer and become the clip's only entry, typed png.
ClipContent pngOf(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return ClipContent({{{PasteboardType::png, bytes}}});
}

// The invoice as a screenshot shows it: black on white, two lines.
QImage invoicePicture() {
    QImage picture(720, 160, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(30);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(24, 20, 680, 50), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("增值税电子普通发票"));
    painter.drawText(QRect(24, 90, 680, 50), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("INVOICE No. 20261213"));
    return picture;
}

// Spans are handled from last to first, so inserting brackets never shifts the start of a span
// still to be marked. For example, "abc" with a span at 1 of length 1 gives "a[b]c".
QString shown(const SearchExcerpt& excerpt) {
    QString marked = excerpt.text;
    for (auto span = excerpt.emphasis.rbegin(); span != excerpt.emphasis.rend(); ++span) {
        marked.insert(span->start + span->length, u']');
        marked.insert(span->start, u'[');
    }
    return marked;
}

// The history menu, shown, searched by typing and chosen from with Enter.
struct TypedMenu {
    MenuWidget menu;
    QList<MenuItem> chosen;
    // The lambdas capture f and this by reference, so the fixture must outlive the menu and the
    // TypedMenu must stay where it was built.
    explicit TypedMenu(MenuFixture& f) {
        menu.setItems(f.menu.build(MenuKind::history, false));
        menu.onSearch = [&f](const QString& q, int limit) {
            return f.menu.searchItems(MenuKind::history, q, limit);
        };
        menu.onChoose = [this](const MenuItem& item) { chosen.append(item); };
        menu.popup(QPoint(10, 10));
    }
    void type(int key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&menu, &press);
    }
    QUuid choose(const QString& query) {
        for (QChar c : query)
            type(Qt::Key_A + (c.toUpper().unicode() - 'A'), QString(c));
        type(Qt::Key_Return, QStringLiteral("\r"));
        // A null QUuid means Return chose nothing.
        return chosen.isEmpty() ? QUuid() : chosen.last().representedObject;
    }
};

} // namespace

TEST(ImageTextSearch, AnImageIsFoundByItsWordsWithTheMatchUnderItsTitle) {
    MenuFixture f;
    f.add(pngOf(invoicePicture()));
    // The newest record comes first, so straight after this add it is the invoice.
    const QUuid invoice = f.history.records().first().id;
    f.history.setImageText(invoice, invoiceWords);
    f.add(pngOf(QImage(40, 30, QImage::Format_RGB32))); // an image with no words read
    f.addTexts(3);

    struct Case {
        const char* query;
        const char* detail; // matches in brackets
    };
    for (const Case& c :
         {Case{"fapiao", "增值税电子普通[发票]"}, Case{"INVOICE 2026", "[INVOICE] No. [2026]1213"},
          Case{"zzs", "[增值税]电子普通发票"}}) {
        const auto rows =
            primaries(f.menu.searchItems(MenuKind::history, QString::fromUtf8(c.query)));
        // The invoice must be the second of the two primary rows for every query; the wordless
        // image never matches.
        ASSERT_EQ(rows.size(), 2u) << c.query;
        EXPECT_EQ(rows[1].representedObject, invoice) << c.query;
        EXPECT_EQ(rows[1].title, QStringLiteral("1. 图片 720×160")) << c.query;
        EXPECT_FALSE(rows[1].image.isNull()) << c.query; // the thumbnail stays
        EXPECT_EQ(shown({rows[1].detail, rows[1].detailEmphasis}), QString::fromUtf8(c.detail))
            << c.query;
    }
    // Found by its title, an image shows no words under it.
    const auto byTitle = primaries(f.menu.searchItems(MenuKind::history, QStringLiteral("tupian")));
    ASSERT_EQ(byTitle.size(), 3u);
    EXPECT_TRUE(byTitle[1].detail.isEmpty() && byTitle[2].detail.isEmpty());
}

TEST(ImageTextSearch, ExcerptShowsTheMatchedLineCutAroundTheMatch) {
    const QString longLine =
        QStringLiteral("0123456789 abcdefghij klmnopqrst FAPIAO uvwxyz 9876543210");
    struct Case {
        const char* query;
        QString text;
        int limit;
        const char* expected;
    };
    // limit caps the excerpt length. With 20, a match inside the long line is cut with an ellipsis
    // on each cut side, a match at the start gets one only at the end, and no match gives empty
    // text.
    const Case cases[] = {
        {"invoice", invoiceWords, 40, "[INVOICE] No. 20261213"},
        {"fapiao", longLine, 20, "…pqrst [FAPIAO] uvwxyz…"},
        {"0123", longLine, 20, "[0123]456789 abcdefghi…"},
        {"nothing", invoiceWords, 40, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            shown(SearchExcerpt::of(SearchQuery(QString::fromUtf8(c.query)), c.text, c.limit)),
            QString::fromUtf8(c.expected))
            << c.query;
}

// The recogniser itself, as installed: an invoice copied, three texts after it, and typing
// "invoice" or "fapiao" in the history menu chooses the picture.
TEST(ImageTextSearch, TesseractReadsAnInvoiceThatTypingThenFinds) {
    MenuFixture f;
    TesseractRecognizer recognizer;
    // This test needs the real recogniser installed, including chi_sim data; an empty
    // missingPackages list is its precondition.
    ASSERT_EQ(recognizer.missingPackages(), QStringList()) << "scripts/install-deps installs them";
    EXPECT_TRUE(recognizer.languages().contains(QStringLiteral("chi_sim")));
    ImageTextService service(f.history, recognizer, f.settings, 0ms);
    QSignalSpy read(&service, &ImageTextService::imageRead);

    f.add(pngOf(invoicePicture()));
    const QUuid invoice = f.history.records().first().id;
    service.recorded(f.history.records().first());
    f.addTexts(3);
    // The test waits up to 60 s for imageRead. Three texts were added in the meantime, so the
    // words are looked up by the invoice's id rather than by position.
    ASSERT_TRUE(read.wait(60000));
    const QString words = f.history.imageTexts().value(invoice);
    EXPECT_TRUE(words.contains(QStringLiteral("发票"))) << words.toStdString();
    EXPECT_TRUE(words.contains(QStringLiteral("20261213"))) << words.toStdString();

    for (const QString& query : {QStringLiteral("invoice"), QStringLiteral("fapiao")}) {
        TypedMenu menu(f);
        EXPECT_EQ(menu.choose(query), invoice)
            << query.toStdString() << " in " << words.toStdString();
    }
}

TEST(ImageTextSearch, RecognizerAnswersEveryImageWhateverTheChildDoes) {
    // Stand-ins for the program, each answering what the image it is fed deserves.
    QTemporaryDir dir;
    // Writes an sh script into the temporary directory with owner read and execute permissions and
    // returns its path.
    auto program = [&](const char* name, const char* script) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        writeAll(path, QByteArray("#!/bin/sh\n") + script + '\n');
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        return path;
    };
    struct Case {
        const char* name;
        QString program;
        QByteArray image;
        Recognition::Outcome outcome;
        QString text;
    };
    const Case cases[] = {
        // What it reads comes from its standard input: a grey picture, no file.
        {"fed", program("fed", R"(test "$1" = stdin && test "$2" = stdout && head -c 2)"),
         encodedImage(20, 20), Recognition::Outcome::read, QStringLiteral("P5")},
        {"hangs",
         program("hangs", "exec sleep 30"),
         encodedImage(20, 20),
         Recognition::Outcome::failed,
         {}},
        {"crashes",
         program("crashes", "kill -SEGV $$"),
         encodedImage(20, 20),
         Recognition::Outcome::failed,
         {}},
        {"exits with an error",
         program("fails", "exit 1"),
         encodedImage(20, 20),
         Recognition::Outcome::failed,
         {}},
        {"undecodable",
         program("unused", "exit 0"),
         QByteArray("not an image"),
         Recognition::Outcome::failed,
         {}},
        {"missing",
         dir.filePath(QStringLiteral("nothing-here")),
         encodedImage(20, 20),
         Recognition::Outcome::unavailable,
         {}},
    };
    for (const Case& c : cases) {
        // Each case gets its own recogniser. The "hangs" script sleeps 30 s, yet its single answer
        // must arrive within the 10 s wait below.
        TesseractRecognizer recognizer({c.program, 300ms});
        QSignalSpy answers(&recognizer, &TextRecognizer::finished);
        recognizer.recognize(c.image);
        ASSERT_TRUE(answers.wait(10000)) << c.name;
        // Processing events after the first signal lets any second emission arrive, so a count of
        // 1 shows each image gets exactly one answer.
        QCoreApplication::processEvents();
        ASSERT_EQ(answers.size(), 1) << c.name;
        const auto result = answers.at(0).at(0).value<Recognition>();
        EXPECT_EQ(result.outcome, c.outcome) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
    }
}

// cleaned() removes spaces between CJK characters but keeps single spaces beside Latin text and
// digits. It also trims lines, collapses runs of spaces, and drops empty lines and the form feed.
TEST(ImageTextSearch, OutputIsCleanedAndLargeImagesScaledDown) {
    EXPECT_EQ(TesseractRecognizer::cleaned(
                  QStringLiteral("增 值 税 电 子 发 票\n\n INVOICE  No. 1 \n\f")),
              QStringLiteral("增值税电子发票\nINVOICE No. 1"));
    EXPECT_EQ(TesseractRecognizer::cleaned(QStringLiteral("发 票 No. 1 号")),
              QStringLiteral("发票 No. 1 号"));
    // prepared() emits binary greyscale PNM ("P5"). With a 500,000-pixel budget, 2000×1000 halves
    // to 1000×500, while 30×20 stays as it is, one byte per pixel after the header.
    const QByteArray big = TesseractRecognizer::prepared(encodedImage(2000, 1000), 500 * 1000);
    EXPECT_TRUE(big.startsWith("P5\n1000 500\n255\n")) << big.left(20).toStdString();
    const QByteArray small = TesseractRecognizer::prepared(encodedImage(30, 20), 2000 * 1000);
    EXPECT_EQ(small.size(), qsizetype(strlen("P5\n30 20\n255\n")) + 30 * 20);
}
