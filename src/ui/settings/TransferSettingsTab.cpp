/*
 * Builds the transfer settings page from three sections. The first holds a switch for transfer
 * itself, and the second holds two steppers for its limits. Each control is passed to
 * SettingsBindings::bind together with its setting's getter, setter and change signal. The third
 * section stacks two symbol-led safety notes in slightly smaller text.
 */
#include "ui/settings/TransferSettingsTab.h"

#include "ui/settings/FormSection.h"
#include "ui/settings/SettingsBindings.h"
#include "ui/settings/SymbolLabel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tessarin {

TransferSettingsTab::TransferSettingsTab(AppSettings& settings, QWidget* parent)
    : SettingsForm(parent) {
    using namespace SettingsBindings;

    // An empty title gives a section with only an explanation under the switch.
    auto* enable = addSection(
        {}, QStringLiteral("关闭时 Tessarin 完全不监听网络。开启后，只有在你主动打开“跨设备传输”"
                           "窗口期间才会在局域网内临时监听，关闭窗口或超时立即停止。"));
    auto* enables = enable->addSwitch(QStringLiteral("启用跨设备传输"));
    enables->setObjectName(QStringLiteral("enablesTransfer"));
    bind(enables, settings, &AppSettings::enablesTransfer, &AppSettings::setEnablesTransfer,
         &AppSettings::enablesTransferChanged);

    // The limits stay editable while transfer is off, ready for when it is turned on.
    auto* limits =
        addSection(QStringLiteral("限制"),
                   QStringLiteral("每次打开窗口都会生成新的随机链接，旧的链接立刻失效。"));
    // The session length steps by one minute, and the file size limit below steps by 10 MB. Both
    // take their bounds from ranges defined in AppSettings.
    auto* minutes = limits->addStepper(new StepperRow(QStringLiteral("会话有效期"),
                                                      AppSettings::transferSessionMinutesRange, 1,
                                                      QStringLiteral("分钟")));
    minutes->setObjectName(QStringLiteral("transferSessionMinutes"));
    bind(minutes, settings, &AppSettings::transferSessionMinutes,
         &AppSettings::setTransferSessionMinutes, &AppSettings::transferSessionMinutesChanged);
    auto* megabytes = limits->addStepper(new StepperRow(
        QStringLiteral("单个文件上限"), AppSettings::maxTransferMBRange, 10, QStringLiteral("MB")));
    megabytes->setObjectName(QStringLiteral("maxTransferMB"));
    bind(megabytes, settings, &AppSettings::maxTransferMB, &AppSettings::setMaxTransferMB,
         &AppSettings::maxTransferMBChanged);

    auto* safety = addSection(QStringLiteral("安全说明"));
    auto* notes = new QWidget;
    auto* notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(0, 2, 0, 2);
    notesLayout->setSpacing(10);
    // Each pair gives a symbol and its note, shown in this order.
    for (const auto& [symbol, text] :
         {std::pair{
              QStringLiteral("exclamationmark.shield"),
              QStringLiteral("只在可信网络使用。传输走 HTTP 明文，虽然链接带随机令牌且很快失效，"
                             "但公共 Wi-Fi 上仍可能被同网段的人嗅探。")},
          std::pair{QStringLiteral("qrcode"),
                    QStringLiteral("密码、私钥这类内容请用“离线二维码”，那条路径不经过网络。")}}) {
        auto* note = new SymbolLabel(symbol, text);
        QFont callout = note->textLabel()->font();
        // The notes are set to 94% of the label's point size, so they read as asides to the page
        // text.
        callout.setPointSizeF(callout.pointSizeF() * 0.94);
        note->textLabel()->setFont(callout);
        notesLayout->addWidget(note);
    }
    safety->addRow(notes);
}

} // namespace tessarin
