/*
 * Builds the menu page: grouping, numbering, layout and search sections, with each stepper and
 * switch bound two-way to AppSettings through SettingsBindings. The one exception is reading text
 * in images. When missingRecognizerPackages is not empty, that switch is left unbound, forced off
 * and disabled, and the search footer names the packages it needs. In that case the stored setting
 * is neither read nor written by this tab.
 */
#include "ui/settings/MenuSettingsTab.h"

#include "ui/settings/FooterText.h"
#include "ui/settings/FormSection.h"
#include "ui/settings/SettingsBindings.h"

namespace tessarin {

MenuSettingsTab::MenuSettingsTab(AppSettings& settings,
                                 const QStringList& missingRecognizerPackages, QWidget* parent)
    : SettingsForm(parent) {
    using namespace SettingsBindings;

    auto* groups =
        addSection(QStringLiteral("分组"),
                   QStringLiteral("超出直接显示条数的历史会按组收进子菜单，例如“11 – 20”。"));
    // Both grouping steppers move one step at a time within ranges that AppSettings defines.
    // Values reach the settings only when StepperRow emits committed.
    auto* inline_ = groups->addStepper(
        new StepperRow(QStringLiteral("直接显示的历史条数"), AppSettings::inlineCountRange, 1));
    inline_->setObjectName(QStringLiteral("inlineCount"));
    bind(inline_, settings, &AppSettings::inlineCount, &AppSettings::setInlineCount,
         &AppSettings::inlineCountChanged);
    auto* groupSize = groups->addStepper(
        new StepperRow(QStringLiteral("其余历史每组条数"), AppSettings::groupSizeRange, 1));
    groupSize->setObjectName(QStringLiteral("groupSize"));
    bind(groupSize, settings, &AppSettings::groupSize, &AppSettings::setGroupSize,
         &AppSettings::groupSizeChanged);

    // "Starts at zero" stays usable with the numbers hidden: it still decides the digit
    // keys and the group titles.
    auto* numbers = addSection(QStringLiteral("序号"),
                               QStringLiteral("每个菜单和子菜单的前 10 项都可以直接按数字键选择，"
                                              "按住 Ctrl 再按数字也可以。"));
    auto* shows = numbers->addSwitch(QStringLiteral("标题前显示序号"));
    shows->setObjectName(QStringLiteral("showsNumbers"));
    bind(shows, settings, &AppSettings::showsNumbers, &AppSettings::setShowsNumbers,
         &AppSettings::showsNumbersChanged);
    // Bound independently of the numbers switch, so it stays usable whether or not numbers are
    // shown.
    auto* zero = numbers->addSwitch(QStringLiteral("序号从 0 开始"));
    zero->setObjectName(QStringLiteral("numbersStartAtZero"));
    bind(zero, settings, &AppSettings::numbersStartAtZero, &AppSettings::setNumbersStartAtZero,
         &AppSettings::numbersStartAtZeroChanged);

    auto* layout = addSection(
        QStringLiteral("布局"),
        QStringLiteral("菜单宽度由最长的标题决定，调小可以让菜单更窄；完整内容可以悬停查看。"));
    auto* titleLength = layout->addStepper(new StepperRow(QStringLiteral("标题最多显示"),
                                                          AppSettings::menuTitleLengthRange, 4,
                                                          QStringLiteral("个字")));
    titleLength->setObjectName(QStringLiteral("menuTitleLength"));
    bind(titleLength, settings, &AppSettings::menuTitleLength, &AppSettings::setMenuTitleLength,
         &AppSettings::menuTitleLengthChanged);
    auto* snippetsFirst = layout->addSwitch(QStringLiteral("片段显示在历史记录上方"));
    snippetsFirst->setObjectName(QStringLiteral("showsSnippetsFirst"));
    bind(snippetsFirst, settings, &AppSettings::showsSnippetsFirst,
         &AppSettings::setShowsSnippetsFirst, &AppSettings::showsSnippetsFirstChanged);

    auto* search = addSection(QStringLiteral("搜索"),
                              QStringLiteral("菜单打开后直接打字即可筛选历史记录和片段，中文可用"
                                             "拼音或首字母，例如“nh”找到“你好”；按 Esc 清除。"));
    auto* typing = search->addSwitch(QStringLiteral("在菜单中输入即可搜索"));
    typing->setObjectName(QStringLiteral("searchesByTyping"));
    bind(typing, settings, &AppSettings::searchesByTyping, &AppSettings::setSearchesByTyping,
         &AppSettings::searchesByTypingChanged);
    auto* images = search->addSwitch(QStringLiteral("识别图片中的文字（用于搜索）"));
    images->setObjectName(QStringLiteral("recognizesImageText"));
    // An empty list means nothing is missing, so the switch behaves like the others.
    if (missingRecognizerPackages.isEmpty()) {
        bind(images, settings, &AppSettings::recognizesImageText,
             &AppSettings::setRecognizesImageText, &AppSettings::recognizesImageTextChanged);
    } else {
        // Off and out of reach until the recogniser is there, whatever the setting says.
        images->setChecked(false);
        images->setEnabled(false);
        // The package sentence is appended on a new line after the footer set by addSection. The
        // names are joined with "、" into %1, so a list of "a" and "b" becomes "a、b".
        search->setFooter(search->footer()->text() +
                          QStringLiteral("\n识别图片中的文字需要先安装软件包 %1。")
                              .arg(missingRecognizerPackages.join(QStringLiteral("、"))));
    }
}

} // namespace tessarin
