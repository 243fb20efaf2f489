// The colours the windows and menus derive from the desktop's palette, measured under the
// light default, Breeze Dark and Adwaita-dark: text at 4.5:1 against every ground it is
// drawn on, the parts of controls (a switch's track, a focus ring, a check box's box, a
// symbol) at 3:1.
#include "menu/MenuWidget.h"
#include "support/DarkPalette.h"
#include "ui/IndicatorStyle.h"
#include "ui/SymbolImages.h"
#include "ui/Tones.h"
#include "ui/settings/ToggleSwitch.h"
#include "ui/transfer/TransferStyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Fails with the pair's names when `a` and `b` stand less than `least` apart.
void expectContrast(const QColor& a, const QColor& b, double least, const char* what) {
    const double ratio = Tones::contrast(a, b);
    EXPECT_GE(ratio, least) << what << ": " << a.name().toStdString() << " on "
                            << b.name().toStdString();
}

// Restores the application's palette and icon theme after a test.
struct ThemeGuard {
    QPalette palette = QApplication::palette();
    QString iconTheme = QIcon::themeName();
    QStringList searchPaths = QIcon::themeSearchPaths();
    ~ThemeGuard() {
        QApplication::setPalette(palette);
        QIcon::setThemeSearchPaths(searchPaths);
        QIcon::setThemeName(iconTheme);
    }
};

} // namespace

TEST(ThemeContrast, MenusAndControlsReadInEveryTheme) {
    for (const auto& [theme, palette] : themePalettes()) {
        SCOPED_TRACE(theme);
        const QColor base = palette.color(QPalette::Base);
        const QColor window = palette.color(QPalette::Window);

        // Disabled menu rows: the headers "历史记录" and "片段", "还有 N 项匹配…".
        const QPalette menu = MenuWidget::readablePalette(palette);
        const QColor dimmed = menu.color(QPalette::Disabled, QPalette::Text);
        expectContrast(dimmed, base, 4.5, "dimmed menu text on the menu");
        expectContrast(dimmed, window, 4.5, "dimmed menu text on the window");
        EXPECT_LT(Tones::contrast(dimmed, base),
                  Tones::contrast(palette.color(QPalette::Text), base))
            << "dimmed rows still look dimmed";

        // The red of "清空历史记录…" on its button.
        expectContrast(Tones::destructive(palette), palette.color(QPalette::Button), 4.5,
                       "destructive text");

        // Switches on the card (the base colour): the off track, and the focus ring, which
        // stands apart from the on track of the selection colour.
        expectContrast(ToggleSwitch::trackColour(palette, false), base, 3.0, "off switch track");
        expectContrast(Tones::focusRing(palette), base, 3.0, "focus ring");
        expectContrast(IndicatorStyle::outline(palette), base, 3.0, "check box outline");
    }
}

TEST(ThemeContrast, TransferColoursReadOnEveryGround) {
    for (const auto& [theme, palette] : themePalettes()) {
        SCOPED_TRACE(theme);
        const QList<QColor> grounds{
            palette.color(QPalette::Window), TransferStyle::textBackground(palette),
            TransferStyle::controlBackground(palette), TransferStyle::sidebarBackground(palette)};
        for (const QColor& ground : grounds) {
            EXPECT_EQ(ground.alpha(), 255) << "a ground one can measure against";
            expectContrast(TransferStyle::secondary(palette), ground, 4.5, "secondary");
            expectContrast(TransferStyle::orange(palette), ground, 4.5, "orange");
            expectContrast(TransferStyle::tertiary(palette), ground, 3.0, "tertiary");
        }
        EXPECT_EQ(TransferStyle::secondary(palette).alpha(), 255);
        EXPECT_EQ(TransferStyle::tertiary(palette).alpha(), 255);
    }
}

// An icon theme made for light panels (dark glyphs) under a dark palette: our symbols are
// still drawn in the palette's text colour, and in the selection's text colour while selected.
TEST(ThemeContrast, SymbolsTakeThePalettesTextColourWhateverTheIconTheme) {
    ThemeGuard guard;
    QTemporaryDir icons;
    const QString folder = icons.filePath(QStringLiteral("darkglyphs/16x16/places"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile index(icons.filePath(QStringLiteral("darkglyphs/index.theme")));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("[Icon Theme]\nName=darkglyphs\nDirectories=16x16/places\n\n"
                "[16x16/places]\nSize=16\nType=Fixed\n");
    index.close();
    QFile glyph(folder + QStringLiteral("/folder.svg"));
    ASSERT_TRUE(glyph.open(QIODevice::WriteOnly));
    glyph.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                R"(<rect x="2" y="3" width="12" height="10" fill="#232629"/></svg>)");
    glyph.close();
    QIcon::setThemeSearchPaths({icons.path()});
    QIcon::setThemeName(QStringLiteral("darkglyphs"));
    ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("folder")));

    for (const auto& [theme, palette] : themePalettes()) {
        SCOPED_TRACE(theme);
        QApplication::setPalette(palette);
        const QIcon folderSymbol = SymbolImages::image(QStringLiteral("folder"));
        for (const auto& [mode, role] : {std::pair{QIcon::Normal, QPalette::WindowText},
                                         std::pair{QIcon::Selected, QPalette::HighlightedText}}) {
            const QImage drawn = folderSymbol.pixmap(16, 16, mode).toImage();
            const QColor middle = drawn.pixelColor(8, 8);
            EXPECT_EQ(middle.alpha(), 255);
            EXPECT_EQ(middle.rgb(), palette.color(role).rgb()) << int(mode);
        }
    }
}
