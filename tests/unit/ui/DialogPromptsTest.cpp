/*
 * Answers the modal boxes of DialogPrompts from inside their own event loops. whenModal starts a
 * polling timer before the blocking call; once a QMessageBox is the active modal widget, the timer
 * stops, schedules its own deletion and hands the box to the test, which reads it and clicks a
 * button to end the loop. Texts are compared through plain(), which drops the word joiners the
 * prompts insert. The tests cover which button makes confirm return true, the new-snippet box's
 * texts, layout and parsed answers, the three-button accessibility question, and wrapping that
 * never splits two Han characters.
 */
#include "ui/DialogPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextLayout>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tessarin;

namespace {

// Once the next modal box is up, lets `act` answer it.
void whenModal(std::function<void(QMessageBox&)> act) {
    // Heap-allocated with no parent, so it outlives this function and keeps firing while the
    // prompt blocks; it deletes itself once it has acted.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // The box appears only after the call under test has entered its modal loop, so earlier
        // ticks find nothing and simply wait for the next one.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Stopped before act runs, so no later tick can answer this box or the next one a
            // second time.
            timer->stop();
            timer->deleteLater();
            act(*box);
        }
    });
    timer->start(5);
}

// A box's text as read: without the word joiners that keep its Chinese words on one line.
QString plain(QString text) {
    // text is taken by value, so remove() changes only this copy.
    return text.remove(QChar(0x2060));
}

// Finds a button by its shown text; nullptr when no button carries that text.
QAbstractButton* button(QMessageBox& box, const QString& title) {
    for (auto* b : box.buttons())
        if (b->text() == title) return b;
    return nullptr;
}

} // namespace

TEST(DialogPrompts, ConfirmAnswersTrueOnlyForTheConfirmingButton) {
    // Counts calls of the callback handed to DialogPrompts; the final check expects one per
    // confirm, three in all, whatever the answer.
    int forward = 0;
    DialogPrompts prompts([&] { ++forward; });
    QStringList seen;
    whenModal([&](QMessageBox& box) {
        seen = {plain(box.text()), plain(box.informativeText())};
        // The desktop's button layout decides the order on screen.
        QStringList buttons;
        for (auto* b : box.buttons())
            buttons.append(b->text());
        // Sorted so the comparison holds under any desktop layout; by UTF-16 value "取消" comes
        // before "清空".
        buttons.sort();
        seen += buttons;
        button(box, QStringLiteral("取消"))->click();
    });
    EXPECT_FALSE(prompts.confirm(QStringLiteral("清空全部历史记录？"),
                                 QStringLiteral("片段不受影响。此操作无法撤销。"),
                                 QStringLiteral("清空")));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("清空全部历史记录？"),
                                 QStringLiteral("片段不受影响。此操作无法撤销。"),
                                 QStringLiteral("取消"), QStringLiteral("清空")}));
    whenModal([](QMessageBox& box) { button(box, QStringLiteral("清空"))->click(); });
    EXPECT_TRUE(prompts.confirm(QStringLiteral("m"), QStringLiteral("i"), QStringLiteral("清空")));
    whenModal([](QMessageBox& box) { box.reject(); }); // Escape / window closed
    EXPECT_FALSE(prompts.confirm(QStringLiteral("m"), QStringLiteral("i"), QStringLiteral("清空")));
    EXPECT_EQ(forward, 3);
}

TEST(DialogPrompts, NewSnippetDialogTextsAndAnswers) {
    // The 30 reappears in the checkbox label as "30 秒后".
    auto dialog = DialogPrompts::makeNewSnippetBox(QStringLiteral("收藏"), 30);
    EXPECT_EQ(plain(dialog.box->text()), QStringLiteral("存为片段"));
    EXPECT_EQ(plain(dialog.box->informativeText()),
              QStringLiteral("将保存到“收藏”分组，之后可在“编辑片段…”中调整。"));
    EXPECT_EQ(dialog.field->placeholderText(), QStringLiteral("片段标题（菜单中显示）"));
    EXPECT_EQ(dialog.secret->text(),
              QStringLiteral("机密内容（30 秒后清除剪贴板，并从历史中移除）"));
    EXPECT_FALSE(dialog.secret->isChecked());
    EXPECT_TRUE(dialog.field->text().isEmpty());
    // Field and checkbox stand between the informative text and the buttons.
    dialog.box->show();
    // Vertical offset in the box's own coordinates, so widgets under different parents can be
    // compared.
    const auto top = [&](const QWidget* w) { return w->mapTo(dialog.box.get(), QPoint()).y(); };
    const auto* buttons = dialog.box->findChild<QDialogButtonBox*>();
    // Found by the object name QMessageBox gives its informative-text label.
    const auto* info = dialog.box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(buttons, nullptr);
    ASSERT_NE(info, nullptr);
    EXPECT_LT(top(info), top(dialog.field));
    EXPECT_LT(top(dialog.field), top(dialog.secret));
    // The checkbox's bottom edge may touch the button row but not overlap it.
    EXPECT_LE(top(dialog.secret) + dialog.secret->height(), top(buttons));
    // For people to look at, in both themes.
    QDir().mkpath(QStringLiteral(TESSARIN_ARTIFACTS_DIR));
    dialog.box->grab().save(QStringLiteral(TESSARIN_ARTIFACTS_DIR "/new-snippet-light.png"));
    // The dark palette is set on this box alone, so the second screenshot changes nothing in the
    // application's palette.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x3c, 0x3c, 0x3c));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    dialog.box->setPalette(dark);
    dialog.box->grab().save(QStringLiteral(TESSARIN_ARTIFACTS_DIR "/new-snippet-dark.png"));
    dialog.box->hide();

    DialogPrompts prompts;
    struct Case {
        QString typed;
        bool tick;
        bool save;
        std::optional<Prompts::SnippetDetails> expected;
    };
    // Surrounding spaces and a trailing newline are trimmed ("  密码  \n" gives "密码"); a blank or
    // empty title becomes no title; the checkbox becomes the secret flag; Cancel gives no details
    // at all.
    const QList<Case> cases{
        {QStringLiteral("  密码  \n"), false, true,
         Prompts::SnippetDetails{QStringLiteral("密码"), false}},
        {QStringLiteral("   "), false, true, Prompts::SnippetDetails{std::nullopt, false}},
        {QString(), true, true, Prompts::SnippetDetails{std::nullopt, true}},
        {QStringLiteral("x"), true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        whenModal([&](QMessageBox& box) {
            // findChild takes the first QLineEdit and QCheckBox under the box, which here are the
            // title field and the secret checkbox.
            box.findChild<QLineEdit*>()->setText(c.typed);
            box.findChild<QCheckBox*>()->setChecked(c.tick);
            button(box, c.save ? QStringLiteral("保存") : QStringLiteral("取消"))->click();
        });
        EXPECT_EQ(prompts.newSnippetDetails(QStringLiteral("收藏"), 30), c.expected)
            << c.typed.toStdString();
    }
}

TEST(DialogPrompts, RepairQuestionMapsItsThreeButtons) {
    DialogPrompts prompts;
    // "稍后" dismisses the box without a choice, so it maps to nullopt.
    const QList<std::pair<QString, std::optional<Prompts::PermissionChoice>>> cases{
        {QStringLiteral("重新授权"), Prompts::PermissionChoice::reauthorize},
        {QStringLiteral("打开系统设置"), Prompts::PermissionChoice::openSystemSettings},
        {QStringLiteral("稍后"), std::nullopt},
    };
    for (const auto& [title, expected] : cases) {
        QString message;
        // Structured bindings cannot be captured directly before C++20, so title is copied in
        // through an init-capture.
        whenModal([&, title = title](QMessageBox& box) {
            message = plain(box.text());
            button(box, title)->click();
        });
        EXPECT_EQ(prompts.askToRepairAccessibility(), expected) << title.toStdString();
        // All three answers come from the same box, so the message is the same for each.
        EXPECT_EQ(message, QStringLiteral("无法自动粘贴，内容已复制"));
    }
}

namespace {

// Where each line of the label's text ends, laid out at its shown width as the label does.
// Word joiners (drawn as nothing) are left out of the result.
QStringList shownLines(const QLabel& label) {
    // Laid out with the label's font and word wrap at its content width, so the breaks match where
    // the label itself breaks.
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.contentsRect().width());
        // Joiners are stripped after cutting each line, so a line's last character is the Han
        // character itself rather than a trailing joiner.
        lines.append(label.text().mid(line.textStart(), line.textLength()).remove(QChar(0x2060)));
    }
    layout.endLayout();
    return lines;
}

bool isHan(QChar c) {
    return c.script() == QChar::Script_Han;
}

} // namespace

// Message boxes break their lines between words, never inside a Chinese word: the line
// breaks of every shown text fall at a space or after punctuation.
TEST(DialogPrompts, MessagesBreakOnlyBetweenWords) {
    DialogPrompts prompts;
    QStringList faults;
    int lineCount = 0;
    whenModal([&](QMessageBox& box) {
        for (QLabel* label : box.findChildren<QLabel*>()) {
            // Hidden, empty and non-wrapping labels never break lines, so they are skipped.
            if (!label->isVisible() || label->text().isEmpty() || !label->wordWrap()) continue;
            const QStringList lines = shownLines(*label);
            lineCount += int(lines.size());
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                const QString &end = lines[i], &next = lines[i + 1];
                // Two Han characters meeting across a break mean a word was split; allowed breaks
                // fall after punctuation or at a space, so one side is then not Han. A fault is
                // recorded as the last three characters, a bar, then the first three.
                if (!end.isEmpty() && !next.isEmpty() && isHan(end.back()) && isHan(next.front()))
                    faults.append(end.right(3) + u'|' + next.left(3));
            }
        }
        // Accepting ends alert()'s modal loop so the checks below can run.
        box.accept();
    });
    prompts.alert(
        QStringLiteral("未能读取文件"),
        QStringLiteral("未能读取文件“/home/用户/文档/很长很长的文件名称.xml”：权限不足，"
                       "请确认当前用户可以读取这个文件以及它所在的文件夹，然后重新导入。"
                       "其中的 1000 个片段也会被删除，导入后建议删除这个明文 XML 文件。"));
    // Without at least three lines there would be too few breaks for the fault check to mean
    // anything.
    EXPECT_GT(lineCount, 2) << "the text is long enough to wrap";
    EXPECT_EQ(faults, QStringList());
}
