#include "ui/snippets/SnippetDetailView.h"

#include "storage/SnippetStore.h"
#include "ui/ChineseFont.h"
#include "ui/IndicatorStyle.h"
#include "ui/Tones.h"
#include "ui/snippets/PlainTextMirror.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tessarin {

namespace {

// A form row's label tied to its field, so a screen reader reads them together.
QLabel* labelFor(const QString& text, QWidget* field) {
    auto* label = new QLabel(text);
    label->setBuddy(field);
    return label;
}

// Equal texts, without comparing megabytes when both share one buffer (the usual case: the
// form's text is the one it handed to the store).
bool sameText(const QString& a, const QString& b) {
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool sameSnippet(const Snippet& a, const Snippet& b) {
    return a.id == b.id && a.isSecret == b.isSecret && a.isEnabled == b.isEnabled &&
           sameText(a.title, b.title) && sameText(a.content, b.content);
}

} // namespace

SnippetDetailView::SnippetDetailView(SnippetStore& store, QUuid snippetID, int secretClearSeconds,
                                     QWidget* parent)
    : QWidget(parent), store_(store), storeAlive_(&store), id_(snippetID) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(16);

    auto* first = new QGroupBox;
    auto* form = new QFormLayout(first);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    title_ = new QLineEdit;
    title_->setObjectName(QStringLiteral("title"));
    form->addRow(labelFor(QStringLiteral("标题"), title_), title_);
    folderPicker_ = new QComboBox;
    folderPicker_->setObjectName(QStringLiteral("folderPicker"));
    // Long folder titles elide in the picker instead of widening the form past the pane,
    // which would cut off the secret switch's note.
    folderPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    folderPicker_->setMinimumContentsLength(12);
    form->addRow(labelFor(QStringLiteral("分组"), folderPicker_), folderPicker_);
    enabled_ = new QCheckBox(QStringLiteral("在菜单中显示"));
    enabled_->setObjectName(QStringLiteral("enabled"));
    IndicatorStyle::apply(enabled_);
    form->addRow(enabled_);
    secret_ = new QCheckBox(QStringLiteral("机密内容"));
    secret_->setObjectName(QStringLiteral("secret"));
    IndicatorStyle::apply(secret_);
    auto* secretNote = new QLabel(QStringLiteral("粘贴时带隐藏标记，其他剪贴板工具不会记录；%1 "
                                                 "秒后自动清除剪贴板；编辑时默认遮挡。")
                                      .arg(secretClearSeconds));
    secretNote->setObjectName(QStringLiteral("secretNote"));
    secretNote->setWordWrap(true);
    Tones::makeSecondary(secretNote);
    // Under the switch's text, as its second line.
    const int indent = secret_->style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                       secret_->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    secretNote->setContentsMargins(indent, 0, 0, 0);
    auto* secretBox = new QWidget;
    auto* secretColumn = new QVBoxLayout(secretBox);
    secretColumn->setContentsMargins(0, 0, 0, 0);
    secretColumn->setSpacing(2);
    secretColumn->addWidget(secret_);
    secretColumn->addWidget(secretNote);
    form->addRow(secretBox);
    column_->addWidget(first);

    auto* contentSection = new QGroupBox(QStringLiteral("内容"));
    auto* contentColumn = new QVBoxLayout(contentSection);
    maskedRow_ = new QWidget;
    auto* maskedLayout = new QHBoxLayout(maskedRow_);
    maskedLayout->setContentsMargins(0, 0, 0, 0);
    masked_ = new QLineEdit;
    masked_->setObjectName(QStringLiteral("maskedContent"));
    masked_->setEchoMode(QLineEdit::Password);
    masked_->setAccessibleName(QStringLiteral("内容"));
    auto* reveal = new QPushButton(QStringLiteral("显示"));
    reveal->setObjectName(QStringLiteral("reveal"));
    maskedLayout->addWidget(masked_, 1);
    maskedLayout->addWidget(reveal);
    contentColumn->addWidget(maskedRow_);
    content_ = new QPlainTextEdit;
    content_->setObjectName(QStringLiteral("content"));
    QFont mono = ChineseFont::withChinese(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    mono.setPointSizeF(font().pointSizeF());
    content_->setFont(mono);
    content_->setMinimumHeight(200);
    // Tab is text in a snippet (code, tables); Ctrl+Tab leaves the editor, as in other apps.
    content_->setTabChangesFocus(false);
    content_->installEventFilter(this);
    content_->setAccessibleName(QStringLiteral("内容"));
    contentColumn->addWidget(content_, 1);
    conceal_ = new QPushButton(QStringLiteral("遮挡内容"));
    conceal_->setObjectName(QStringLiteral("conceal"));
    contentColumn->addWidget(conceal_, 0, Qt::AlignLeft);
    column_->addWidget(contentSection, 1);
    column_->addStretch(0); // takes the height the masked row leaves

    connect(title_, &QLineEdit::textEdited, this,
            [this](const QString& text) { write([&](Snippet& s) { s.title = text; }); });
    connect(folderPicker_, &QComboBox::activated, this, [this](int index) {
        const QUuid chosen = folderPicker_->itemData(index).toUuid();
        if (onFolderChosen && chosen != folderID_) onFolderChosen(chosen);
    });
    // The state change, not the click: an assistive tool's toggle action sends no click.
    connect(enabled_, &QCheckBox::toggled, this,
            [this](bool on) { write([&](Snippet& s) { s.isEnabled = on; }); });
    connect(secret_, &QCheckBox::toggled, this,
            [this](bool on) { write([&](Snippet& s) { s.isSecret = on; }); });
    connect(masked_, &QLineEdit::textEdited, this,
            [this](const QString& text) { write([&](Snippet& s) { s.content = text; }); });
    // Keeping a text of megabytes in the store per keystroke would stall typing: a long text
    // is handed over once the typing pauses.
    mirror_ = new PlainTextMirror(*content_, this);
    pauseTimer_.setSingleShot(true);
    pauseTimer_.setInterval(contentPauseMs);
    connect(&pauseTimer_, &QTimer::timeout, this, &SnippetDetailView::handOverContent);
    connect(mirror_, &PlainTextMirror::edited, this, [this] {
        contentHeld_ = true;
        if (mirror_->length() > PlainTextMirror::sliceLength)
            pauseTimer_.start();
        else
            handOverContent();
    });
    connect(&store_, &SnippetStore::editsWanted, this, &SnippetDetailView::handOverContent);
    connect(reveal, &QPushButton::clicked, this, [this] { setRevealed(true); });
    connect(conceal_, &QPushButton::clicked, this, [this] { setRevealed(false); });
    refresh(std::nullopt);
}

SnippetDetailView::~SnippetDetailView() {
    // A window closing at quit may outlive the store.
    if (storeAlive_) handOverContent();
    // Before the editor it follows.
    delete mirror_;
}

bool SnippetDetailView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier &&
            (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            focusNextPrevChild(key->key() == Qt::Key_Tab &&
                               !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

Snippet SnippetDetailView::current() const {
    if (auto snippet = store_.snippet(id_)) return *snippet;
    return Snippet{QUuid::createUuid(), {}, {}, false, true};
}

void SnippetDetailView::write(const std::function<void(Snippet&)>& edit) {
    // The content first, so the other edit is not made to an older content.
    if (contentHeld_) handOverContent();
    const std::optional<Snippet> stored = store_.snippet(id_);
    if (!stored) return;
    Snippet edited = *stored;
    edit(edited);
    if (!sameSnippet(edited, *stored)) store_.updateSnippet(edited);
}

void SnippetDetailView::handOverContent() {
    if (!contentHeld_) return;
    contentHeld_ = false;
    pauseTimer_.stop();
    shownContent_ = mirror_->text();
    const QString text = shownContent_;
    write([&](Snippet& s) { s.content = text; });
}

void SnippetDetailView::showContent(const QString& text) {
    contentHeld_ = false;
    pauseTimer_.stop();
    shownContent_ = text;
    mirror_->load(text);
}

bool SnippetDetailView::isContentLoaded() const {
    return mirror_->isLoaded();
}

void SnippetDetailView::setRevealed(bool revealed) {
    revealed_ = revealed;
    refresh(folderID_);
}

void SnippetDetailView::refresh(std::optional<QUuid> folderID) {
    folderID_ = folderID;
    const Snippet snippet = current();
    // Only what differs is set: a field being typed in keeps its cursor.
    if (title_->text() != snippet.title) title_->setText(snippet.title);
    {
        const QSignalBlocker blocker(folderPicker_);
        const QList<SnippetFolder>& folders = store_.folders();
        bool same = folderPicker_->count() == folders.size();
        for (int i = 0; same && i < folderPicker_->count(); ++i)
            same = folderPicker_->itemData(i).toUuid() == folders[i].id &&
                   folderPicker_->itemText(i) == displayTitle(folders[i]);
        if (!same) {
            folderPicker_->clear();
            for (const SnippetFolder& folder : folders)
                folderPicker_->addItem(displayTitle(folder), folder.id);
        }
        folderPicker_->setCurrentIndex(folderID ? folderPicker_->findData(*folderID) : -1);
    }
    {
        const QSignalBlocker enabledBlocker(enabled_);
        const QSignalBlocker secretBlocker(secret_);
        enabled_->setChecked(snippet.isEnabled);
        secret_->setChecked(snippet.isSecret);
    }
    const bool masked = snippet.isSecret && !revealed_;
    maskedRow_->setVisible(masked);
    column_->setStretch(1, masked ? 0 : 1);
    column_->setStretch(2, masked ? 1 : 0);
    content_->setVisible(!masked);
    conceal_->setVisible(!masked && snippet.isSecret);
    // The masked field is filled only while it shows: a line edit lays out all it holds.
    const QString maskedText = masked ? snippet.content : QString();
    if (!sameText(maskedContent_, maskedText)) {
        maskedContent_ = maskedText;
        // Not again what is being typed there: the cursor would jump to the end.
        if (masked_->text() != maskedText) masked_->setText(maskedText);
    }
    // Compared with what the editor was given, not read out of it: that is megabytes per
    // change of the store. Edits it still holds are kept while the stored content is the one
    // they were made to.
    if (!sameText(shownContent_, snippet.content)) showContent(snippet.content);
}

} // namespace tessarin
