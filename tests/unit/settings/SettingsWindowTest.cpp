/*
 * Drives the settings window through a fully launched AppDelegate whose settings file and data
 * folder live in a temporary directory. AppFixture builds the environment, launches the delegate,
 * and openSettings finds the view through the window registered under the "settings" key. The
 * first test checks that the window opens only once and that clearing the history asks first. The
 * second checks that the history limit field commits a typed number only on Return. Each test
 * builds its own fixture, so no window, record or setting carries over between tests.
 */
#include "SettingsFixture.h"
#include "app/AppDelegate.h"

#include "models/PasteboardType.h"
#include "storage/HistoryStore.h"
#include "support/FakeHotKeyBackend.h"
#include "support/FakeKeyInjector.h"
#include "support/FakePasteboard.h"
#include "support/FakeSecretStore.h"
#include "support/FakeWorkspace.h"
#include "ui/settings/StepperRow.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

// The running application around a delegate of fakes.
struct AppFixture {
    // Holds both the INI settings file and the data folder, so each fixture starts from empty
    // storage. Declared first, it is built before the members that use its paths and removed after
    // them.
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeKeyInjector keys;
    FakeSecretStore secrets;
    FakePrompts prompts;
    FakeLoginItem loginItem;
    FakeApplicationChooser chooser;
    // Declared last so the delegate is destroyed before loginItem and chooser, whose addresses it
    // is given.
    std::unique_ptr<AppDelegate> app;

    AppFixture() {
        AppEnvironment env{
            defaults, pasteboard, workspace, keys, std::make_unique<FakeHotKeyBackend>(),
            secrets,  prompts};
        env.dataFolder = dir.filePath(QStringLiteral("Tessarin"));
        // Quitting and beeping are no-ops, so a test can trigger either without ending the
        // process. The tray always reports itself available.
        env.terminate = [] {};
        env.beep = [] {};
        env.trayAvailable = [] { return true; };
        env.loginItem = &loginItem;
        env.applicationChooser = &chooser;
        app = std::make_unique<AppDelegate>(std::move(env));
        // A failed launch is reported, but the fixture still finishes building, so the test goes
        // on to fail at its own checks.
        EXPECT_TRUE(app->applicationDidFinishLaunching());
    }
    SettingsView* openSettings() {
        app->showSettings();
        // Yields null when showSettings registered no window or its central widget is not a
        // SettingsView. The tests turn that into an assertion failure rather than a crash.
        QMainWindow* window = app->windows().window(QStringLiteral("settings"));
        return window ? qobject_cast<SettingsView*>(window->centralWidget()) : nullptr;
    }
};

} // namespace

TEST(SettingsWindow, OpensOnceWithItsTitleAndAsksBeforeClearingTheHistory) {
    AppFixture f;
    SettingsView* view = f.openSettings();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(f.openSettings(), view); // a second request only brings it forward
    QMainWindow* window = f.app->windows().window(QStringLiteral("settings"));
    EXPECT_EQ(window->windowTitle(), "Tessarin 设置");

    // No confirm answers are queued on prompts, so the confirmation comes back declined. The one
    // record added here must therefore still be there afterwards.
    f.app->history()->add(ClipContent({{{PasteboardType::plainText, "kept"}}}), 100);
    QTest::mouseClick(view->findChild<QPushButton*>("clearHistory"), Qt::LeftButton);
    ASSERT_EQ(f.prompts.count("confirm"), 1);
    EXPECT_EQ(f.prompts.asked.last().texts,
              (QStringList{"清空全部历史记录？", "片段不受影响。此操作无法撤销。", "清空"}));
    EXPECT_EQ(f.app->history()->records().size(), 1); // declined

    // After close the registry no longer returns a settings window.
    window->close();
    EXPECT_EQ(f.app->windows().window(QStringLiteral("settings")), nullptr);
}

// Each change of the limit deletes entries for good, so the typed digits of "150" must not
// reach it one by one.
TEST(SettingsWindow, TypingAHistoryLimitCommitsOnlyTheFinalNumber) {
    AppFixture f;
    // A hundred records fill the history, so any entry dropped by a premature or refused limit
    // would show in the count.
    for (int i = 0; i < 100; ++i)
        f.app->history()->add(ClipContent({{{PasteboardType::plainText, QByteArray::number(i)}}}),
                              100);
    ASSERT_EQ(f.app->history()->records().size(), 100);
    // Records every value maxHistoryChanged emits, so one commit can be told apart from one per
    // keystroke.
    QList<int> assigned;
    QObject::connect(&f.app->settings(), &AppSettings::maxHistoryChanged,
                     [&](int v) { assigned.append(v); });

    SettingsView* view = f.openSettings();
    ASSERT_NE(view, nullptr);
    // The stepper's tab is made current first, so the field is visible and can take focus.
    view->tabs()->setCurrentIndex(2);
    auto* stepper = view->findChild<StepperRow*>("maxHistory");
    StepperField* field = stepper->field();
    field->setFocus();
    field->selectAll();
    // While typing, the field already shows the number with its unit suffix, yet nothing has been
    // assigned and all 100 records remain.
    QTest::keyClicks(field, "150");
    EXPECT_EQ(field->text(), "150 条");
    EXPECT_TRUE(assigned.isEmpty());
    EXPECT_EQ(f.app->history()->records().size(), 100);

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(assigned, QList<int>{150});
    EXPECT_EQ(f.app->settings().maxHistory(), 150);
    // Raising the limit from its earlier value to 150 keeps every one of the 100 records.
    EXPECT_EQ(f.app->history()->records().size(), 100);

    // A number out of range is not taken: the field returns to the value in force.
    field->selectAll();
    // After 5 is typed, Return emits nothing further. The shown value is checked only once focus
    // has left the field.
    QTest::keyClicks(field, "5");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(assigned, QList<int>{150});
    field->clearFocus();
    EXPECT_EQ(stepper->valueText(), "150 条");
    EXPECT_EQ(f.app->history()->records().size(), 100);
}
