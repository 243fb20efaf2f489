/*
 * Tests SettingsView through a SettingsFixture, driving its widgets with QTest clicks and keys.
 * Each test checks both the AppSettings object and the QSettings file behind it. Widgets are found
 * by object name, so those names are part of what these tests pin down. Covered are the tab set,
 * steppers and typed numbers with their bounds, two-way binding, the login and permission rows,
 * the excluded-apps list, the shortcuts tab per session kind, contrast per theme, keyboard and
 * screen-reader reach, and scrolling under larger fonts. Some tests call make() again to see what
 * survives reopening the view.
 */
#include "SettingsFixture.h"

#include "services/ClipboardMonitor.h"
#include "storage/HistoryStore.h"
#include "support/Accessibility.h"
#include "support/DarkPalette.h"
#include "support/QtPrinters.h"
#include "support/StorageTestSupport.h"
#include "ui/settings/AppRow.h"
#include "ui/settings/ExcludedAppsTab.h"
#include "ui/settings/FooterText.h"
#include "ui/settings/FormSection.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/ShortcutsTab.h"
#include "ui/settings/StepperRow.h"
#include "ui/settings/ToggleSwitch.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Returns the tab titles in tab order.
QStringList tabTitles(const SettingsView& view) {
    QStringList titles;
    for (int i = 0; i < view.tabs()->count(); ++i)
        titles.append(view.tabs()->tabText(i));
    return titles;
}

// The texts of the custom rows of the excluded list, in order.
QStringList customRows(const ExcludedAppsTab& tab) {
    // Custom rows are recognised by carrying an id under Qt::UserRole. Section headers and
    // built-in rows carry none, so they are skipped.
    QStringList ids;
    for (int i = 0; i < tab.list()->count(); ++i) {
        const QVariant id = tab.list()->item(i)->data(Qt::UserRole);
        if (id.isValid()) ids.append(id.toString());
    }
    return ids;
}

// Finds a row by the bundleID its AppRow reports; for built-in rows this joins several names with
// " · ". Returns null when no row matches, which the callers compare against.
QListWidgetItem* rowOf(const ExcludedAppsTab& tab, const QString& bundleID) {
    for (int i = 0; i < tab.list()->count(); ++i)
        if (auto* row = qobject_cast<AppRow*>(tab.list()->itemWidget(tab.list()->item(i))))
            if (row->bundleID() == bundleID) return tab.list()->item(i);
    return nullptr;
}

// The same search by the row's display name, for rows whose joined id is long, such as the
// built-ins.
QListWidgetItem* rowNamed(const ExcludedAppsTab& tab, const QString& name) {
    for (int i = 0; i < tab.list()->count(); ++i)
        if (auto* row = qobject_cast<AppRow*>(tab.list()->itemWidget(tab.list()->item(i))))
            if (row->displayName() == name) return tab.list()->item(i);
    return nullptr;
}

// List items are hit-tested in viewport coordinates, so the click goes to the viewport at the
// centre of the item's rectangle.
void click(QListWidget* list, QListWidgetItem* item) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

} // namespace

// Besides the titles and their order, the window must have a fixed 580 by 600 size and every tab
// must have an icon.
TEST(SettingsView, SixTabsInOrderAndAFixedSize) {
    SettingsFixture f;
    SettingsView& view = f.make();
    EXPECT_EQ(tabTitles(view),
              (QStringList{"通用", "菜单", "历史", "排除应用", "快捷键", "跨设备"}));
    EXPECT_EQ(view.size(), QSize(580, 600));
    for (int i = 0; i < view.tabs()->count(); ++i)
        EXPECT_FALSE(view.tabs()->tabIcon(i).isNull()) << i;
}

TEST(SettingsView, MenuTabShowsTheDefaultsAndStepsTheTitleLength) {
    SettingsFixture f;
    f.make();
    // These are the values on a fresh settings file.
    EXPECT_EQ(f.find<StepperRow>("inlineCount")->valueText(), "10");
    EXPECT_EQ(f.find<StepperRow>("groupSize")->valueText(), "10");
    EXPECT_EQ(f.find<StepperRow>("menuTitleLength")->valueText(), "28 个字");
    EXPECT_TRUE(f.find<ToggleSwitch>("showsNumbers")->isChecked());
    EXPECT_FALSE(f.find<ToggleSwitch>("numbersStartAtZero")->isChecked());
    EXPECT_FALSE(f.find<ToggleSwitch>("showsSnippetsFirst")->isChecked());
    EXPECT_TRUE(f.find<ToggleSwitch>("searchesByTyping")->isChecked());

    // One press raises the title length from 28 to 32. The new value reaches AppSettings and the
    // QSettings file at once, with no separate save step.
    QTest::mouseClick(f.find<StepperRow>("menuTitleLength")->plusButton(), Qt::LeftButton);
    EXPECT_EQ(f.find<StepperRow>("menuTitleLength")->valueText(), "32 个字");
    EXPECT_EQ(f.settings.menuTitleLength(), 32);
    EXPECT_EQ(f.defaults.value("menuTitleLength").toInt(), 32);

    // Counting from zero stays available with the numbers hidden.
    QTest::mouseClick(f.find<ToggleSwitch>("showsNumbers"), Qt::LeftButton);
    EXPECT_FALSE(f.settings.showsNumbers());
    // Hiding the numbers must not disable the zero-start switch.
    EXPECT_TRUE(f.find<ToggleSwitch>("numbersStartAtZero")->isEnabled());
}

TEST(SettingsView, SteppersMoveByTheirStepAndStopAtTheBounds) {
    struct Case {
        const char* name;
        int start;
        std::vector<int> presses; // +1 plus, -1 minus
        std::vector<const char*> shown;
    };
    // Each case starts near a bound. maxTransferMB goes 195 to 200 (clamped), stays at 200, then
    // drops by 10 to 190. maxHistory stops at 10. secretClearSeconds stays at 300, then goes down
    // to 295. groupSize stops at 5. inlineCount stops at 0. transferSessionMinutes stops at 60.
    const Case cases[] = {
        {"maxTransferMB", 195, {+1, +1, -1}, {"200 MB", "200 MB", "190 MB"}},
        {"maxHistory", 20, {-1, -1}, {"10 条", "10 条"}},
        {"secretClearSeconds", 300, {+1, -1}, {"300 秒", "295 秒"}},
        {"groupSize", 6, {-1, -1, +1}, {"5", "5", "6"}},
        {"inlineCount", 1, {-1, -1}, {"0", "0"}},
        {"transferSessionMinutes", 59, {+1, +1}, {"60 分钟", "60 分钟"}},
    };
    for (const Case& c : cases) {
        SettingsFixture f;
        const QString name = QString::fromLatin1(c.name);
        f.defaults.setValue(name, c.start);
        // A second AppSettings over the same QSettings reads the start value just stored; the
        // fixture's own object was made before that value existed.
        AppSettings settings(f.defaults); // read the stored start
        // The view is built with no hot-key status, no clear action and empty trust and
        // reauthorize callbacks, since the steppers need none of them.
        SettingsView view(settings, {}, {},
                          SettingsServices{f.loginItem, f.prompts, f.chooser, {}, {}});
        auto* stepper = view.findChild<StepperRow*>(name);
        ASSERT_NE(stepper, nullptr) << c.name;
        for (size_t i = 0; i < c.presses.size(); ++i) {
            QToolButton* button = c.presses[i] > 0 ? stepper->plusButton() : stepper->minusButton();
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(stepper->valueText(), QString::fromUtf8(c.shown[i])) << c.name << " " << i;
        }
        // After all presses, the stored value must equal the stepper's own value.
        EXPECT_EQ(f.defaults.value(name).toInt(), stepper->value()) << c.name;
    }
}

// A typed number above the range stores the upper bound, never the digits that happened to
// fit; one below the range, or text that is no number, stores nothing. "最多保存" is watched by the
// history, as in the program: a typed value must not delete entries it was never meant to.
TEST(SettingsView, TypedNumbersAreClampedNeverCut) {
    struct Case {
        const char* name;
        const char* typed;
        int stored;
    };
    // Where the typed text is below the range, empty or not a number, the value from before typing
    // stays. For maxHistory that is the 300 set below; elsewhere it is the defaults 10, 10, 28,
    // 30, 15 and 100. Above the range the upper bound is stored. For example, maxHistory "1000"
    // stores 300, not a cut "100", and inlineCount "31" stores 30.
    const Case cases[] = {
        {"maxHistory", "1000", 300},
        {"maxHistory", "99999", 300},
        {"maxHistory", "", 300},
        {"maxHistory", "abc", 300},
        {"maxHistory", "-5", 300},
        {"inlineCount", "-5", 10},
        {"inlineCount", "31", 30},
        {"inlineCount", "", 10},
        {"inlineCount", "x", 10},
        {"groupSize", "3", 10},
        {"groupSize", "500", 50},
        {"groupSize", "-1", 10},
        {"menuTitleLength", "8", 28},
        {"menuTitleLength", "800", 80},
        {"menuTitleLength", "", 28},
        {"secretClearSeconds", "1", 30},
        {"secretClearSeconds", "3000", 300},
        {"secretClearSeconds", "?", 30},
        {"transferSessionMinutes", "0", 15},
        {"transferSessionMinutes", "61", 60},
        {"transferSessionMinutes", "-60", 15},
        {"maxTransferMB", "2000", 200},
        {"maxTransferMB", "4", 100},
        {"maxTransferMB", "", 100},
    };
    // One vault-backed history is shared by all cases, so records carry over; each case tops it up
    // to 111 before typing.
    TemporaryDataFolder data;
    Vault vault(data.path(), testKey());
    HistoryStore history(vault);
    int copied = 0; // every entry a new text, so none merges with an older one
    for (const Case& c : cases) {
        SettingsFixture f;
        const QString name = QString::fromLatin1(c.name);
        // 300 is maxHistory's upper bound, so each maxHistory case expects 300, whether it was
        // clamped or left unchanged.
        f.settings.setMaxHistory(300);
        // 111 records exceed the lower limits a wrongly stored maxHistory could take, such as 10.
        // Any bad store would therefore show as lost records. Each add is given the current limit.
        while (history.records().size() < 111)
            history.add(ClipContent({{{QStringLiteral("public.utf8-plain-text"),
                                       QByteArray::number(++copied)}}}),
                        f.settings.maxHistory());
        // Every maxHistory change immediately trims the history, as in the program.
        QObject::connect(&f.settings, &AppSettings::maxHistoryChanged, &history,
                         [&history](int limit) { history.applyLimit(limit); });
        SettingsView& view = f.make();
        // The value before typing serves as the QSettings default below, so a key that was never
        // written still compares with what is shown.
        const int before = f.find<StepperRow>(name)->value();
        const std::string context = c.name + std::string(" \"") + c.typed + "\"";

        StepperField* field = f.find<StepperRow>(name)->field();
        view.show();
        field->setFocus();
        // Select-all and Backspace empty the field; the text is then typed and Return commits it.
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        QTest::keyClick(field, Qt::Key_Return);

        EXPECT_EQ(f.find<StepperRow>(name)->value(), c.stored) << context;
        EXPECT_EQ(f.defaults.value(name, before).toInt(), c.stored) << context;
        // Only maxHistory can trim: the kept count is the smaller of 111 and the stored limit,
        // which gives 111 for 300. Every other case must leave all 111 records.
        const qsizetype kept = name == QStringLiteral("maxHistory") ? std::min(111, c.stored) : 111;
        EXPECT_EQ(history.records().size(), kept) << context;
        // The field must show the stored number again, followed by any unit, so a rejected entry
        // does not stay in the field.
        EXPECT_TRUE(field->text().startsWith(QString::number(c.stored))) << context;
    }
}

TEST(SettingsView, EverySwitchAndPickerIsBoundBothWays) {
    using Getter = bool (AppSettings::*)() const;
    using Setter = void (AppSettings::*)(bool);
    // Each switch's object name, which is also its QSettings key, paired with its getter and
    // setter on AppSettings.
    const std::tuple<const char*, Getter, Setter> switches[] = {
        {"showsStatusItem", &AppSettings::showsStatusItem, &AppSettings::setShowsStatusItem},
        {"pastesAutomatically", &AppSettings::pastesAutomatically,
         &AppSettings::setPastesAutomatically},
        {"showsNumbers", &AppSettings::showsNumbers, &AppSettings::setShowsNumbers},
        {"numbersStartAtZero", &AppSettings::numbersStartAtZero,
         &AppSettings::setNumbersStartAtZero},
        {"showsSnippetsFirst", &AppSettings::showsSnippetsFirst,
         &AppSettings::setShowsSnippetsFirst},
        {"searchesByTyping", &AppSettings::searchesByTyping, &AppSettings::setSearchesByTyping},
        {"clearsHistoryOnQuit", &AppSettings::clearsHistoryOnQuit,
         &AppSettings::setClearsHistoryOnQuit},
        {"capturesRichText", &AppSettings::capturesRichText, &AppSettings::setCapturesRichText},
        {"capturesImages", &AppSettings::capturesImages, &AppSettings::setCapturesImages},
        {"capturesFiles", &AppSettings::capturesFiles, &AppSettings::setCapturesFiles},
        {"capturesSelections", &AppSettings::capturesSelections,
         &AppSettings::setCapturesSelections},
        {"enablesTransfer", &AppSettings::enablesTransfer, &AppSettings::setEnablesTransfer},
    };
    SettingsFixture f;
    f.make();
    for (const auto& [name, get, set] : switches) {
        auto* toggle = f.find<ToggleSwitch>(QString::fromLatin1(name));
        ASSERT_NE(toggle, nullptr) << name;
        // Whatever the default is, a click must flip it, and the flipped value must reach the file
        // under the same name.
        const bool before = (f.settings.*get)();
        EXPECT_EQ(toggle->isChecked(), before) << name;
        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ((f.settings.*get)(), !before) << name;
        EXPECT_EQ(f.defaults.value(QString::fromLatin1(name)).toBool(), !before) << name;
        (f.settings.*set)(before); // a change from elsewhere shows at once
        EXPECT_EQ(toggle->isChecked(), before) << name;
    }

    auto* retention = f.find<QComboBox>("retention");
    EXPECT_EQ(retention->currentText(), "永久保留");
    EXPECT_EQ(retention->count(), 5);
    // setCurrentIndex alone does not emit activated, the user-action signal, so activated is
    // emitted by hand to act like a user's choice.
    retention->setCurrentIndex(2);
    Q_EMIT retention->activated(2);
    // Index 2 of the five choices is one day. Setting thirty days from code must then show in the
    // box.
    EXPECT_EQ(f.settings.retention(), HistoryRetention::oneDay);
    f.settings.setRetention(HistoryRetention::thirtyDays);
    EXPECT_EQ(retention->currentText(), "30 天");

    auto* style = f.find<QComboBox>("statusIconStyle");
    EXPECT_EQ(style->currentText(), "剪贴板图标");
    style->setCurrentIndex(1);
    Q_EMIT style->activated(1);
    EXPECT_EQ(f.settings.statusIconStyle(), StatusIconStyle::appIcon);
    // The style is stored as its enum name in text, not as an index.
    EXPECT_EQ(f.defaults.value("statusIconStyle").toString(), "appIcon");

    // A stepper on another tab also follows a change made from code.
    f.settings.setMaxTransferMB(60);
    EXPECT_EQ(f.find<StepperRow>("maxTransferMB")->valueText(), "60 MB");
}

TEST(SettingsView, HidingTheTrayIconDisablesTheStyleAndSwitchesTheFooter) {
    SettingsFixture f;
    SettingsView& view = f.make();
    // Walks up from the combo box to the FormSection that holds it, to reach that section's header
    // and footer.
    auto* section = view.findChild<QComboBox*>("statusIconStyle")->parentWidget();
    while (section && !qobject_cast<FormSection*>(section))
        section = section->parentWidget();
    ASSERT_NE(section, nullptr);
    FooterText* footer = static_cast<FormSection*>(section)->footer();
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(static_cast<FormSection*>(section)->header()->text(), "系统托盘");
    EXPECT_TRUE(footer->text().startsWith("关闭后图标会从系统托盘移除"));
    EXPECT_TRUE(f.find<QComboBox>("statusIconStyle")->isEnabled());

    // Turning the tray icon off disables the style picker and replaces the footer text. Turning it
    // back on from code restores both.
    QTest::mouseClick(f.find<ToggleSwitch>("showsStatusItem"), Qt::LeftButton);
    EXPECT_FALSE(f.settings.showsStatusItem());
    EXPECT_FALSE(f.find<QComboBox>("statusIconStyle")->isEnabled());
    EXPECT_EQ(footer->text(), "系统托盘图标已关闭。从应用程序菜单再次启动 Tessarin 即可回到设置。");

    f.settings.setShowsStatusItem(true);
    EXPECT_TRUE(f.find<QComboBox>("statusIconStyle")->isEnabled());
    EXPECT_TRUE(footer->text().startsWith("关闭后图标会从系统托盘移除"));
}

// GNOME: the remote-desktop switch is there, bound, and the footer says what pastes now.
TEST(SettingsView, ThePasteSectionSaysHowThisDesktopPastes) {
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "remote desktop offered" : "no remote desktop");
        SettingsFixture f;
        f.offersRemoteDesktopChoice = offered;
        // The footer must end with what describePasting returns, here derived from the current
        // setting. The footer therefore has to be rebuilt whenever that setting changes.
        f.describePasting = [&f] {
            return f.settings.pastesThroughRemoteDesktop() ? QStringLiteral("直接粘贴")
                                                           : QStringLiteral("只复制");
        };
        f.make();
        auto* section = f.find<ToggleSwitch>("pastesAutomatically")->parentWidget();
        while (section && !qobject_cast<FormSection*>(section))
            section = section->parentWidget();
        ASSERT_NE(section, nullptr);
        FooterText* footer = static_cast<FormSection*>(section)->footer();
        ASSERT_NE(footer, nullptr);
        EXPECT_TRUE(footer->text().endsWith(QStringLiteral("\n直接粘贴")))
            << footer->text().toStdString();
        EXPECT_TRUE(footer->text().startsWith(QStringLiteral("自动粘贴需要")));
        auto* remote = f.find<ToggleSwitch>("pastesThroughRemoteDesktop");
        // The remote-desktop switch exists only when offersRemoteDesktopChoice is set; the footer
        // checks above run in both cases.
        ASSERT_EQ(remote != nullptr, offered);
        if (!remote) continue;
        // The switch is on by default. One click turns it off in AppSettings and in the file, and
        // the footer's last line follows.
        EXPECT_TRUE(remote->isChecked());
        QTest::mouseClick(remote, Qt::LeftButton);
        EXPECT_FALSE(f.settings.pastesThroughRemoteDesktop());
        EXPECT_FALSE(f.defaults.value(QStringLiteral("pastesThroughRemoteDesktop")).toBool());
        EXPECT_TRUE(footer->text().endsWith(QStringLiteral("\n只复制")))
            << footer->text().toStdString();
    }
}

TEST(SettingsView, LoginSwitchShowsTheRealStateAfterEveryChange) {
    SettingsFixture f;
    f.loginItem.enabled = true;
    f.make();
    auto* toggle = f.find<ToggleSwitch>("launchesAtLogin");
    EXPECT_TRUE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The switch asks the login item, then shows what the item reports, not what was clicked. A
    // success raises no prompt.
    EXPECT_EQ(f.loginItem.requests, QList<bool>{false});
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(f.prompts.asked.isEmpty());

    // With a failure scripted, the request is still made, the switch springs back to off, and
    // exactly one alert shows a fixed title followed by the failure text.
    f.loginItem.failure = QStringLiteral("无法写入 /x：拒绝访问");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(f.loginItem.requests, (QList<bool>{false, true}));
    EXPECT_FALSE(toggle->isChecked()); // sprang back
    EXPECT_FALSE(f.view->generalTab()->launchesAtLogin());
    ASSERT_EQ(f.prompts.asked.size(), 1);
    EXPECT_EQ(f.prompts.asked[0].kind, "alert");
    EXPECT_EQ(f.prompts.asked[0].texts, (QStringList{"设置开机启动失败", "无法写入 /x：拒绝访问"}));
}

TEST(SettingsView, PermissionRowFollowsTheCheckWhenTheApplicationBecomesActive) {
    SettingsFixture f;
    f.trusted = false;
    f.make();
    f.view->show();
    // One widget is shown when trusted, and the other holds the buttons shown when not; exactly
    // one of them is visible.
    auto* granted = f.find<QWidget>("accessibilityTrusted");
    auto* buttons = f.find<QWidget>("accessibilityButtons");
    EXPECT_FALSE(granted->isVisible());
    EXPECT_TRUE(buttons->isVisible());

    // "重新授权" resets and looks again.
    QPushButton* reset = nullptr;
    for (auto* b : buttons->findChildren<QPushButton*>())
        if (b->text() == "重新授权") reset = b;
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(f.reauthorized, 1);

    // Changing the fake's answer alone changes nothing; the row checks again only when the
    // application reports becoming active.
    f.trusted = true; // granted elsewhere
    EXPECT_FALSE(granted->isVisible());
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(granted->isVisible());
    EXPECT_FALSE(buttons->isVisible());
    EXPECT_TRUE(f.view->generalTab()->isAccessibilityTrusted());
}

TEST(SettingsView, ExcludedAppsAddRemoveAndBuiltInRows) {
    SettingsFixture f;
    // One application the desktop describes, so its row shows its name.
    const QString apps =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/applications";
    // A desktop file is written into the test's data location, so the stored id "ExampleNotes"
    // resolves through StartupWMClass to the file's zh_CN name.
    QDir().mkpath(apps);
    QFile entry(apps + "/org.example.Notes.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Notes\nName[zh_CN]=笔记\n"
                "StartupWMClass=ExampleNotes\nExec=notes\n");
    entry.close();
    // The stored id is the window class, not the desktop file id, and it still finds the entry.
    f.settings.setExcludedBundleIDs({"ExampleNotes"});
    f.make();
    f.view->show();
    // Index 3 is the excluded-apps tab.
    f.view->tabs()->setCurrentIndex(3);
    ExcludedAppsTab& tab = *f.view->excludedAppsTab();
    EXPECT_EQ(customRows(tab), QStringList{"ExampleNotes"});
    auto* notes = qobject_cast<AppRow*>(tab.list()->itemWidget(rowOf(tab, "ExampleNotes")));
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->displayName(), "笔记");
    // Each built-in password manager once, by its name, with what its windows are known by.
    auto* builtIn = qobject_cast<AppRow*>(tab.list()->itemWidget(rowNamed(tab, "KeePassXC")));
    ASSERT_NE(builtIn, nullptr);
    EXPECT_EQ(builtIn->bundleID(), "KeePassXC · org.keepassxc.KeePassXC");
    // Named as the desktop describes it where it is installed.
    EXPECT_NE(rowOf(tab, "kwalletmanager5 · org.kde.kwalletmanager5 · kwalletmanager · "
                         "org.kde.kwalletmanager"),
              nullptr);
    // Two section headers, the one custom row and one row per built-in application; the list holds
    // nothing else.
    EXPECT_EQ(tab.list()->count(),
              2 + 1 + int(ClipboardMonitor::builtInExcludedApps().size())); // headers, custom
    EXPECT_FALSE(tab.removeButton()->isEnabled());

    // Built-in rows cannot be selected, so "移除" never acts on them.
    click(tab.list(), rowNamed(tab, "KeePassXC"));
    EXPECT_EQ(tab.selection(), std::nullopt);
    EXPECT_FALSE(tab.removeButton()->isEnabled());
    // Delete with no selection removes nothing.
    QTest::keyClick(tab.list(), Qt::Key_Delete);
    EXPECT_EQ(f.settings.excludedBundleIDs(), QStringList{"ExampleNotes"});

    // Adding the same application twice, in one choice or in two, leaves one entry.
    f.chooser.answers = {{"firefox-esr", "ExampleNotes", "firefox-esr"},
                         {"org.gnome.Maps"},
                         {"org.gnome.Maps", "firefox-esr"}};
    // The three answers: the first repeats firefox-esr and includes the already listed
    // ExampleNotes, the second adds Maps, and the third repeats both. Only ids not yet present are
    // appended, in order of first appearance, giving ExampleNotes, firefox-esr, org.gnome.Maps.
    QTest::mouseClick(f.find<QPushButton>("addApplications"), Qt::LeftButton);
    QTest::mouseClick(f.find<QPushButton>("addApplications"), Qt::LeftButton);
    QTest::mouseClick(f.find<QPushButton>("addApplications"), Qt::LeftButton);
    EXPECT_EQ(f.chooser.asked, 3);
    const QStringList added{"ExampleNotes", "firefox-esr", "org.gnome.Maps"};
    EXPECT_EQ(f.settings.excludedBundleIDs(), added);
    // The file's list and the custom rows keep that same order.
    EXPECT_EQ(f.defaults.value("excludedBundleIDs").toStringList(), added);
    EXPECT_EQ(customRows(tab), added);

    // Selecting enables "移除"; removing clears the selection and disables it again.
    click(tab.list(), rowOf(tab, "firefox-esr"));
    EXPECT_EQ(tab.selection(), "firefox-esr");
    EXPECT_TRUE(tab.removeButton()->isEnabled());
    QTest::mouseClick(tab.removeButton(), Qt::LeftButton);
    EXPECT_EQ(f.settings.excludedBundleIDs(), (QStringList{"ExampleNotes", "org.gnome.Maps"}));
    EXPECT_EQ(tab.selection(), std::nullopt);
    EXPECT_FALSE(tab.removeButton()->isEnabled());

    // The Delete key removes the selected one too.
    click(tab.list(), rowOf(tab, "ExampleNotes"));
    QTest::keyClick(tab.list(), Qt::Key_Delete);
    EXPECT_EQ(f.settings.excludedBundleIDs(), QStringList{"org.gnome.Maps"});
    EXPECT_EQ(tab.selection(), std::nullopt);
}

// The labels of a shortcuts row, in order.
QStringList shortcutRow(SettingsFixture& f, const QString& name) {
    // Returns an empty list when no widget has that name, so a missing row fails the comparison
    // instead of crashing. Labels with no text are skipped.
    QStringList texts;
    QWidget* row = f.find<QWidget>(name);
    if (!row) return texts;
    for (auto* label : row->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts.append(label->text());
    return texts;
}

// Rows are found by object names equal to their titles. An unregistered combination gets a tag
// between the title and the keys; registered ones show only the title and the keys.
TEST(SettingsView, ShortcutsMarkTheCombinationsHeldElsewhere) {
    SettingsFixture f;
    f.hotKeyStatus[0].registered = false;
    f.hotKeyStatus[1].registered = true;
    f.hotKeyStatus[2].registered = true;
    f.make();
    EXPECT_EQ(shortcutRow(f, "主菜单"), (QStringList{"主菜单", "被占用", "Super+Shift+V"}));
    EXPECT_EQ(shortcutRow(f, "仅历史记录"), (QStringList{"仅历史记录", "Ctrl+Super+V"}));
    EXPECT_EQ(shortcutRow(f, "仅片段"), (QStringList{"仅片段", "Super+Shift+B"}));
}

// Returns the texts of every line edit in the commands section.
QStringList commandFields(ShortcutsTab& tab) {
    QStringList commands;
    for (auto* field : tab.commandsSection()->findChildren<QLineEdit*>())
        commands.append(field->text());
    return commands;
}

TEST(SettingsView, ShortcutsOnSwayShowTheCommandsToBind) {
    SettingsFixture f;
    // The program path has a space, so every command must wrap the whole path in single quotes
    // before the "--menu" argument.
    f.startRoutes({true, false}, QStringLiteral("/home/lei/my apps/tessarin"));
    // With no portal answer, every shortcut needs a hand-bound command. The commands section
    // shows, and the GNOME button does not.
    f.portal.answer(std::nullopt);
    f.make();
    auto* tab = f.view->findChild<ShortcutsTab*>();
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(shortcutRow(f, "主菜单"), (QStringList{"主菜单", "待绑定命令", "Super+Shift+V"}));
    EXPECT_TRUE(tab->commandsSection()->isVisibleTo(tab));
    EXPECT_FALSE(tab->addGnomeButton()->isVisibleTo(tab));
    EXPECT_EQ(commandFields(*tab), (QStringList{"'/home/lei/my apps/tessarin' --menu main",
                                                "'/home/lei/my apps/tessarin' --menu history",
                                                "'/home/lei/my apps/tessarin' --menu snippets"}));
    EXPECT_TRUE(tab->commandsSection()->footer()->text().startsWith("这个桌面不让程序"));
    // Each row's button copies its command.
    auto buttons = tab->commandsSection()->findChildren<QPushButton*>();
    ASSERT_GE(buttons.size(), 2);
    ASSERT_EQ(buttons[1]->text(), QStringLiteral("复制"));
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("'/home/lei/my apps/tessarin' --menu history"));
}

TEST(SettingsView, ShortcutsFollowThePortalWhileTheWindowIsOpen) {
    SettingsFixture f;
    f.hotKeyStatus[0].registered = false; // held in X11 terms: no matter under Wayland
    f.startRoutes({true, false});
    f.make();
    auto* tab = f.view->findChild<ShortcutsTab*>();
    EXPECT_EQ(shortcutRow(f, "仅片段"), (QStringList{"仅片段", "待绑定命令", "Super+Shift+B"}));
    // The portal binds main and snippets but leaves history empty. Those two rows switch to the
    // portal tag, history is tagged as taken, and the commands section stays for it.
    f.portal.answer(QMap<QString, QString>{
        {"main", "Meta+Shift+V"}, {"history", ""}, {"snippets", "Meta+Shift+B"}});
    EXPECT_EQ(shortcutRow(f, "主菜单"), (QStringList{"主菜单", "桌面门户", "Super+Shift+V"}));
    EXPECT_EQ(shortcutRow(f, "仅历史记录"), (QStringList{"仅历史记录", "被占用", "Ctrl+Super+V"}));
    EXPECT_EQ(shortcutRow(f, "仅片段"), (QStringList{"仅片段", "桌面门户", "Super+Shift+B"}));
    // The one the portal could not give a key still has its command.
    EXPECT_TRUE(tab->commandsSection()->isVisibleTo(tab));
    // Once every shortcut has keys, no command is needed and the section hides, with no reopening
    // of the view.
    f.portal.answer(QMap<QString, QString>{
        {"main", "Meta+Shift+V"}, {"history", "Meta+Ctrl+V"}, {"snippets", "Meta+Shift+B"}});
    EXPECT_FALSE(tab->commandsSection()->isVisibleTo(tab));
}

// On KDE the tab speaks of its System Settings, never of sway's configuration.
TEST(SettingsView, ShortcutsOnKdePointToItsSystemSettings) {
    struct Case {
        const char* name;
        std::optional<QMap<QString, QString>> portal;
        bool commands;
        QString commandsFooter;
        QString hotKeysFooter;
        QString mainTag;
    };
    const QMap<QString, QString> all = {
        {"main", "Meta+Shift+V"}, {"history", "Meta+Ctrl+V"}, {"snippets", "Meta+Shift+B"}};
    QMap<QString, QString> oneTaken = all;
    oneTaken["history"] = "";
    // Three portal replies: every key given, history left without keys, and no reply at all. Each
    // decides whether commands show, how both footers start, and the main row's tag.
    const Case cases[] = {
        {"all bound", all, false, "", "这些快捷键由 KDE", "KDE 全局快捷键"},
        {"one without keys", oneTaken, true, "KDE 没有为每个快捷键", "快捷键被占用时",
         "KDE 全局快捷键"},
        {"no portal", std::nullopt, true, "KDE 没有通过桌面门户", "快捷键被占用时", "待绑定命令"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFixture f;
        f.startRoutes({true, false, true});
        f.portal.answer(c.portal);
        f.make();
        auto* tab = f.view->findChild<ShortcutsTab*>();
        ASSERT_NE(tab, nullptr);
        // value(1) is the tag label; it yields an empty string if the row has fewer labels.
        EXPECT_EQ(shortcutRow(f, "主菜单").value(1), c.mainTag);
        EXPECT_EQ(tab->commandsSection()->isVisibleTo(tab), c.commands);
        if (c.commands) {
            const QString footer = tab->commandsSection()->footer()->text();
            EXPECT_TRUE(footer.startsWith(c.commandsFooter)) << footer.toStdString();
            EXPECT_TRUE(footer.contains("系统设置 → 快捷键")) << footer.toStdString();
            // The footer must point to KDE's System Settings and must not mention a bindsym line.
            EXPECT_FALSE(footer.contains("bindsym")) << footer.toStdString();
        }
        EXPECT_TRUE(tab->hotKeysSection()->footer()->text().startsWith(c.hotKeysFooter));
    }
}

TEST(SettingsView, ShortcutsOnGnomeAddTheCustomShortcutsAndSaySo) {
    SettingsFixture f;
    // A shortcut the user already has. It must stay untouched at index 0 after the addition.
    const CustomShortcut user{
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/", "终端",
        "gnome-terminal", "<Super>t"};
    f.customShortcuts.entries = {user};
    f.startRoutes({true, true});
    f.portal.answer(std::nullopt);
    f.make();
    auto* tab = f.view->findChild<ShortcutsTab*>();
    auto* added = tab->findChild<QWidget*>("gnomeShortcutsAdded");
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(tab->addGnomeButton()->isVisibleTo(tab));
    EXPECT_FALSE(added->isVisibleTo(tab));
    EXPECT_TRUE(tab->commandsSection()->footer()->text().startsWith("GNOME 的 Wayland 会话"));

    // Refused: the user is told why, nothing changes.
    f.customShortcuts.failure = QStringLiteral("GNOME 的自定义快捷键列表不允许修改。");
    // With a failure set, a click raises one alert with a fixed title and the failure text, and
    // the button stays visible.
    QTest::mouseClick(tab->addGnomeButton(), Qt::LeftButton);
    ASSERT_EQ(f.prompts.count("alert"), 1);
    EXPECT_EQ(f.prompts.asked[0].texts,
              (QStringList{"无法添加 GNOME 自定义快捷键", *f.customShortcuts.failure}));
    EXPECT_TRUE(tab->addGnomeButton()->isVisibleTo(tab));

    f.customShortcuts.failure.reset();
    QTest::mouseClick(tab->addGnomeButton(), Qt::LeftButton);
    // After success, three entries follow the user's one. The button hides, the note shows, and
    // the history row takes the GNOME tag.
    EXPECT_EQ(f.customShortcuts.entries.size(), 4);
    EXPECT_EQ(f.customShortcuts.entries[0], user);
    EXPECT_FALSE(tab->addGnomeButton()->isVisibleTo(tab));
    EXPECT_TRUE(added->isVisibleTo(tab));
    EXPECT_EQ(shortcutRow(f, "仅历史记录"),
              (QStringList{"仅历史记录", "GNOME 自定义快捷键", "Ctrl+Super+V"}));

    // Opened again later, it still knows (and adds nothing).
    f.make();
    tab = f.view->findChild<ShortcutsTab*>();
    EXPECT_FALSE(tab->addGnomeButton()->isVisibleTo(tab));
    // addCalls counts both clicks, the refused one included, so reopening the view made no further
    // call.
    EXPECT_EQ(f.customShortcuts.addCalls, 2);
}

TEST(SettingsView, ClearHistoryButtonCallsTheAction) {
    SettingsFixture f;
    f.make();
    QTest::mouseClick(f.find<QPushButton>("clearHistory"), Qt::LeftButton);
    EXPECT_EQ(f.clearHistoryCalls, 1);
}

// Under the light default, Breeze Dark and Adwaita-dark every text of every tab stays
// readable: notes, captions, list headings, the action column and the red "清空历史记录…" are
// mixed from (or measured against) the theme's own colours.
TEST(SettingsView, EveryTextIsReadableInEveryTheme) {
    const QPalette original = QApplication::palette();
    // Each tab is made current before checking, so its widgets are laid out and shown while
    // contrastFaults measures them.
    for (const auto& [theme, palette] : themePalettes()) {
        SCOPED_TRACE(theme);
        QApplication::setPalette(palette);
        SettingsFixture f;
        // One combination is unregistered, so the taken tag is among the texts checked.
        f.hotKeyStatus[1].registered = false;
        // Custom exclusions give the excluded list rows to measure.
        f.settings.setExcludedBundleIDs({"firefox-esr", "org.example.Missing"});
        SettingsView& view = f.make();
        view.show();
        for (int i = 0; i < view.tabs()->count(); ++i) {
            view.tabs()->setCurrentIndex(i);
            EXPECT_EQ(contrastFaults(view.tabs()->currentWidget()), QStringList())
                << view.tabs()->tabText(i).toStdString();
        }
    }
    QApplication::setPalette(original);
}

// "关于 Tessarin" sits at the foot of "通用", below every section, and opens the about box.
TEST(SettingsView, GeneralTabEndsWithTheAboutButton) {
    SettingsFixture f;
    SettingsView& view = f.make();
    view.show();
    auto* about = f.find<QPushButton>(QStringLiteral("about"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("关于 Tessarin"));
    EXPECT_TRUE(f.find<QLabel>(QStringLiteral("version"))->text().startsWith("Tessarin "));
    // Every FormSection of the first tab must end above the top edge of the about button, both
    // mapped into the view's coordinates.
    for (FormSection* section : view.tabs()->widget(0)->findChildren<FormSection*>())
        EXPECT_LT(section->mapTo(&view, QPoint(0, section->height())).y(),
                  about->mapTo(&view, QPoint()).y());
    QString title;
    int width = 0;
    // The about box is modal, so a zero-delay timer, run inside its loop, reads the box's title
    // and width and accepts it; otherwise click() would not return.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            width = box->width();
            box->accept();
        }
    });
    about->click();
    EXPECT_EQ(title, QStringLiteral("关于 Tessarin"));
    // Wide enough for the window manager to show the title whole beside its buttons.
    EXPECT_GE(width,
              QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title) +
                  120);
}

// Every control of every tab is a named Tab stop, every row of the excluded list has a name,
// and Ctrl+Tab / Ctrl+PgDn move between the tabs from wherever the focus is.
TEST(SettingsView, KeyboardAndScreenReaderReachEverything) {
    SettingsFixture f;
    f.settings.setExcludedBundleIDs({"firefox-esr", "org.example.Missing"});
    SettingsView& view = f.make();
    view.show();
    QApplication::setActiveWindow(&view);
    // unnamedControls lists controls without an accessible name, and no tab may have any.
    for (int i = 0; i < view.tabs()->count(); ++i) {
        view.tabs()->setCurrentIndex(i);
        EXPECT_EQ(unnamedControls(view.tabs()->currentWidget()), QStringList())
            << view.tabs()->tabText(i).toStdString();
    }

    // It opens on the tabs, named; Tab goes round the tabs and the controls of the shown one,
    // every stop named.
    view.tabs()->setCurrentIndex(0);
    // After showing, focus must be on the tab bar, where the Tab round starts and must end.
    QWidget* first = QApplication::focusWidget();
    ASSERT_EQ(first, view.tabs()->tabBar());
    EXPECT_FALSE(accessibleName(first).isEmpty());
    QStringList nameless;
    int stops = 0;
    // Tab is pressed from wherever the focus is, and the class of every stop without a name is
    // recorded. At most 60 presses are made, so a round that never comes back ends the loop, and
    // the check below fails.
    do {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        ASSERT_NE(now, nullptr);
        if (accessibleName(now).trimmed().isEmpty())
            nameless.append(QString::fromLatin1(now->metaObject()->className()));
    } while (QApplication::focusWidget() != first && ++stops < 60);
    EXPECT_EQ(QApplication::focusWidget(), first) << "Tab comes back round to the tabs";
    // More than three stops shows that Tab went into the shown tab's controls.
    EXPECT_GT(stops, 3);
    EXPECT_EQ(nameless, QStringList());

    // Ctrl+Tab moves to the next tab even from a control inside the first; Ctrl+PgDn and Ctrl+PgUp
    // then step forward and back.
    QWidget* inside = f.find<ToggleSwitch>(QStringLiteral("showsStatusItem"));
    inside->setFocus();
    QTest::keyClick(inside, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(view.tabs()->currentIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(view.tabs()->currentIndex(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(view.tabs()->currentIndex(), 1);
}

// With a desktop font larger than the default (Adwaita's 10 points, and more), every tab
// scrolls far enough to show its last text whole.
TEST(SettingsView, EveryTabScrollsToItsLastTextWithALargerFont) {
    const QFont original = QApplication::font();
    // Two font sizes, 10 and 12 points, are tried.
    for (const qreal points : {10.0, 12.0}) {
        SCOPED_TRACE(points);
        QFont larger = original;
        larger.setPointSizeF(points);
        QApplication::setFont(larger);
        SettingsFixture f;
        SettingsView& view = f.make();
        view.show();
        for (int i = 0; i < view.tabs()->count(); ++i) {
            view.tabs()->setCurrentIndex(i);
            auto* form = qobject_cast<QScrollArea*>(view.tabs()->currentWidget());
            // Tabs that are not scroll areas are skipped.
            if (!form) continue;
            // Events are processed before and after scrolling to the maximum, so the layout is
            // settled and the new position applied before measuring.
            QApplication::processEvents();
            form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
            QApplication::processEvents();
            int lowest = 0;
            for (QLabel* label : form->widget()->findChildren<QLabel*>()) {
                if (!label->isVisibleTo(form->widget())) continue;
                // Tracks the lowest bottom edge of all visible labels, in viewport coordinates; it
                // must fit within the viewport's height.
                lowest = std::max(lowest,
                                  label->mapTo(form->viewport(), QPoint(0, label->height())).y());
                if (label->wordWrap()) { // given the height its lines need
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                        << label->text().left(20).toStdString();
                }
            }
            EXPECT_LE(lowest, form->viewport()->height()) << view.tabs()->tabText(i).toStdString();
        }
    }
    // The original font is restored for the tests that follow.
    QApplication::setFont(original);
}
