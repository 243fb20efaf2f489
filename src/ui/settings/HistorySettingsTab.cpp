/*
 * Builds the history page: how much is kept and for how long, which kinds are recorded, and a
 * button that clears the history. Every control except that button is bound two-way to AppSettings
 * through SettingsBindings, so each change is stored at once. The button only calls the
 * onClearHistory callback it was given, so this tab never touches stored history itself.
 */
#include "ui/settings/HistorySettingsTab.h"

#include "ui/Tones.h"
#include "ui/settings/FormSection.h"
#include "ui/settings/SettingsBindings.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace tessarin {

HistorySettingsTab::HistorySettingsTab(AppSettings& settings, std::function<void()> onClearHistory,
                                       QWidget* parent)
    : SettingsForm(parent) {
    using namespace SettingsBindings;

    auto* records = addSection(QStringLiteral("记录"));
    auto* limit = records->addStepper(new StepperRow(
        QStringLiteral("最多保存"), AppSettings::maxHistoryRange, 10, QStringLiteral("条")));
    limit->setObjectName(QStringLiteral("maxHistory"));
    bind(limit, settings, &AppSettings::maxHistory, &AppSettings::setMaxHistory,
         &AppSettings::maxHistoryChanged);
    // The titles are listed in allCases() order, the same list passed to bind below, so the
    // picker's index maps directly to a retention case.
    QStringList ages;
    for (HistoryRetention retention : HistoryRetentions::allCases())
        ages.append(HistoryRetentions::title(retention));
    auto* retention = records->addPicker(QStringLiteral("自动删除早于"), ages);
    retention->setObjectName(QStringLiteral("retention"));
    bind(retention, HistoryRetentions::allCases(), settings, &AppSettings::retention,
         &AppSettings::setRetention, &AppSettings::retentionChanged);
    auto* clearsOnQuit = records->addSwitch(QStringLiteral("退出时清空历史"));
    clearsOnQuit->setObjectName(QStringLiteral("clearsHistoryOnQuit"));
    bind(clearsOnQuit, settings, &AppSettings::clearsHistoryOnQuit,
         &AppSettings::setClearsHistoryOnQuit, &AppSettings::clearsHistoryOnQuitChanged);

    auto* kinds = addSection(QStringLiteral("记录的类型"),
                             QStringLiteral("纯文本始终记录。单次复制超过 10 MB 的内容不会保存。"));
    auto* richText = kinds->addSwitch(QStringLiteral("富文本（RTF / HTML）"));
    richText->setObjectName(QStringLiteral("capturesRichText"));
    bind(richText, settings, &AppSettings::capturesRichText, &AppSettings::setCapturesRichText,
         &AppSettings::capturesRichTextChanged);
    auto* images = kinds->addSwitch(QStringLiteral("图片"));
    images->setObjectName(QStringLiteral("capturesImages"));
    bind(images, settings, &AppSettings::capturesImages, &AppSettings::setCapturesImages,
         &AppSettings::capturesImagesChanged);
    auto* files = kinds->addSwitch(QStringLiteral("文件"));
    files->setObjectName(QStringLiteral("capturesFiles"));
    bind(files, settings, &AppSettings::capturesFiles, &AppSettings::setCapturesFiles,
         &AppSettings::capturesFilesChanged);
    auto* selections = kinds->addSwitch(QStringLiteral("记录鼠标选中的文字"));
    selections->setObjectName(QStringLiteral("capturesSelections"));
    bind(selections, settings, &AppSettings::capturesSelections,
         &AppSettings::setCapturesSelections, &AppSettings::capturesSelectionsChanged);

    auto* clear = new QPushButton(QStringLiteral("清空历史记录…"));
    clear->setObjectName(QStringLiteral("clearHistory"));
    // Destructive: red text, like the platform's destructive buttons, light enough to read
    // on a dark theme's buttons.
    QPalette pal = clear->palette();
    // Only ButtonText is replaced; the rest of the button's palette stays as it was.
    // Tones::destructive is given that palette to work from.
    pal.setColor(QPalette::ButtonText, Tones::destructive(pal));
    clear->setPalette(pal);
    // The button is wrapped in a row with a trailing stretch so that it keeps its natural width at
    // the left instead of filling the row.
    auto* row = new QWidget;
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(clear);
    rowLayout->addStretch(1);
    addSection()->addRow(row);
    // The callback is captured by value; if it is empty, a click does nothing.
    connect(clear, &QPushButton::clicked, this, [onClearHistory] {
        if (onClearHistory) onClearHistory();
    });
}

} // namespace tessarin
