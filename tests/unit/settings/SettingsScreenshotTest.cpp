#include "SettingsFixture.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

QPalette darkPalette() {
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1f, 0x1f, 0x22), text(0xe8, 0xe8, 0xea);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x2f, 0x7d, 0xe1));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    p.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x5a));
    p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4f));
    p.setColor(QPalette::Midlight, QColor(0x44, 0x44, 0x48));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x77, 0x77, 0x7c));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x77, 0x77, 0x7c));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x77, 0x77, 0x7c));
    return p;
}

} // namespace

// Pictures of every tab in a light and a dark theme, for people to look at.
TEST(SettingsScreenshots, EveryTabInLightAndDark) {
    const QString folder = QStringLiteral(TESSARIN_ARTIFACTS_DIR) + "/settings";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QPalette original = QApplication::palette();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const char* names[] = {"general", "menu", "history", "excluded", "shortcuts", "transfer"};
    for (const auto& [theme, palette] :
         {std::pair{"light", QApplication::style()->standardPalette()},
          std::pair{"dark", darkPalette()}}) {
        QApplication::setPalette(palette);
        SettingsFixture f;
        f.trusted = std::string(theme) == "dark"; // both forms of the permission row
        f.hotKeyStatus[0].registered = true;
        f.hotKeyStatus[1].registered = false;
        f.hotKeyStatus[2].registered = true;
        f.settings.setExcludedBundleIDs({"firefox-esr", "org.example.Missing"});
        SettingsView& view = f.make();
        view.show();
        for (int i = 0; i < view.tabs()->count(); ++i) {
            view.tabs()->setCurrentIndex(i);
            QApplication::processEvents();
            const QString path =
                QStringLiteral("%1/settings-%2-%3.png")
                    .arg(folder, QString::fromLatin1(names[i]), QString::fromLatin1(theme));
            EXPECT_TRUE(view.grab().save(path)) << path.toStdString();
        }
    }
    QApplication::setPalette(original);
}
