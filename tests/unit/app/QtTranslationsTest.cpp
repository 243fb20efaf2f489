/*
 * Checks that installQtTranslations loads Qt's own Simplified Chinese catalogue, so standard
 * dialog buttons show Chinese labels. It then removes and deletes the returned translator, so
 * later tests in the process see Qt's default texts.
 */
#include "app/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

using namespace tessarin;

TEST(QtTranslations, StandardButtonsSpeakChinese) {
    QTranslator* translator = installQtTranslations(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "Qt's zh_CN catalogue (qt6-translations-l10n) is missing";
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QCoreApplication::removeTranslator(translator);
    delete translator;
}
