/*
 * Loads every user setting from a QSettings store at construction and writes each change straight
 * back. Reads go through readValue, which prefers what the store holds and falls back to the
 * registered default table, so defaults are never written. The readers then reject values that do
 * not parse, keeping the default, and clamp integers into their Range. Each setter runs the same
 * sequence: aboutToChange, assign the field, emit the property's changed signal, then persist and
 * sync. An integer setter given an out-of-range value calls itself again with the clamped value,
 * so only in-range integers reach the store from a setter.
 */
#include "models/AppSettings.h"

#include <QHash>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace tessarin {

namespace {

// Registered defaults: they answer reads of keys that hold nothing and are never written.
const QHash<QString, QVariant>& registeredDefaults() {
    // Keys here must match the keys the constructor and setters use. A key missing from this table
    // makes readValue return an invalid QVariant, which readInt turns into 0 and readBool into
    // false.
    static const QHash<QString, QVariant> values{
        {QStringLiteral("maxHistory"), 100},
        {QStringLiteral("inlineCount"), 10},
        {QStringLiteral("groupSize"), 10},
        {QStringLiteral("menuTitleLength"), 28},
        {QStringLiteral("showsNumbers"), true},
        {QStringLiteral("numbersStartAtZero"), false},
        {QStringLiteral("showsSnippetsFirst"), false},
        {QStringLiteral("searchesByTyping"), true},
        {QStringLiteral("recognizesImageText"), true},
        {QStringLiteral("capturesRichText"), true},
        {QStringLiteral("capturesImages"), true},
        {QStringLiteral("capturesFiles"), true},
        {QStringLiteral("capturesSelections"), false},
        {QStringLiteral("retention"), 0},
        {QStringLiteral("clearsHistoryOnQuit"), false},
        {QStringLiteral("secretClearSeconds"), 30},
        {QStringLiteral("pastesAutomatically"), true},
        {QStringLiteral("pastesThroughRemoteDesktop"), true},
        {QStringLiteral("excludedBundleIDs"), QStringList()},
        {QStringLiteral("showsStatusItem"), true},
        {QStringLiteral("statusIconStyle"), QStringLiteral("symbol")},
        {QStringLiteral("enablesTransfer"), false},
        {QStringLiteral("transferSessionMinutes"), 15},
        {QStringLiteral("maxTransferMB"), 100},
    };
    return values;
}

// A key present in the store wins even when its value is one the readers reject. The default table
// answers only keys the store lacks, and a key in neither gives an invalid QVariant.
QVariant readValue(const QSettings& defaults, const QString& key) {
    if (defaults.contains(key)) return defaults.value(key);
    return registeredDefaults().value(key);
}

// Text that is no number is tried as 0, and a raw value fromRawValue does not accept falls back to
// forever. setRetention writes int(v), which is the form read back here.
HistoryRetention readRetention(const QSettings& defaults) {
    bool ok = false;
    const qint64 raw = readValue(defaults, QStringLiteral("retention")).toLongLong(&ok);
    return HistoryRetentions::fromRawValue(ok ? raw : 0).value_or(HistoryRetention::forever);
}

// Accepts a string list, a lone string (as one entry), or a variant list whose entries are all
// strings. A list holding any non-string, or any other type, gives an empty list rather than a
// partial one.
QStringList readExcludedBundleIDs(const QSettings& defaults) {
    const QVariant v = readValue(defaults, QStringLiteral("excludedBundleIDs"));
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    // An ini file gives a one-entry list back as a plain string.
    if (v.typeId() == QMetaType::QString) return QStringList{v.toString()};
    if (v.typeId() != QMetaType::QVariantList) return {};
    const QVariantList list = v.toList();
    const bool allStrings = std::all_of(list.cbegin(), list.cend(), [](const QVariant& e) {
        return e.typeId() == QMetaType::QString;
    });
    return allStrings ? v.toStringList() : QStringList();
}

// Only a string naming a style StatusIconStyles knows is accepted; a number, a list or an unknown
// name gives symbol, the same as the registered default.
StatusIconStyle readStatusIconStyle(const QSettings& defaults) {
    const QVariant v = readValue(defaults, QStringLiteral("statusIconStyle"));
    if (v.typeId() != QMetaType::QString) return StatusIconStyle::symbol;
    return StatusIconStyles::fromRawValue(v.toString()).value_or(StatusIconStyle::symbol);
}

} // namespace

// Every field is filled here, so no getter sees an uninitialised member. Nothing is written back,
// so a clamped or rejected stored value stays in the store as it was.
AppSettings::AppSettings(QSettings& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
    maxHistory_ = readInt("maxHistory", maxHistoryRange);
    inlineCount_ = readInt("inlineCount", inlineCountRange);
    groupSize_ = readInt("groupSize", groupSizeRange);
    menuTitleLength_ = readInt("menuTitleLength", menuTitleLengthRange);
    showsNumbers_ = readBool("showsNumbers");
    numbersStartAtZero_ = readBool("numbersStartAtZero");
    showsSnippetsFirst_ = readBool("showsSnippetsFirst");
    searchesByTyping_ = readBool("searchesByTyping");
    recognizesImageText_ = readBool("recognizesImageText");
    capturesRichText_ = readBool("capturesRichText");
    capturesImages_ = readBool("capturesImages");
    capturesFiles_ = readBool("capturesFiles");
    capturesSelections_ = readBool("capturesSelections");
    retention_ = readRetention(defaults_);
    clearsHistoryOnQuit_ = readBool("clearsHistoryOnQuit");
    secretClearSeconds_ = readInt("secretClearSeconds", secretClearSecondsRange);
    pastesAutomatically_ = readBool("pastesAutomatically");
    pastesThroughRemoteDesktop_ = readBool("pastesThroughRemoteDesktop");
    excludedBundleIDs_ = readExcludedBundleIDs(defaults_);
    showsStatusItem_ = readBool("showsStatusItem");
    statusIconStyle_ = readStatusIconStyle(defaults_);
    enablesTransfer_ = readBool("enablesTransfer");
    transferSessionMinutes_ = readInt("transferSessionMinutes", transferSessionMinutesRange);
    maxTransferMB_ = readInt("maxTransferMB", maxTransferMBRange);
}

// Doubles count only when they are whole, finite and below 1e18 in size, so that they fit in a
// qint64; anything else is parsed as 64-bit integer text. Clamping works on the 64-bit value, so
// for maxHistory "99999999999" gives 300 instead of wrapping when cast to int, "500" gives 300 and
// "3" gives 10.
int AppSettings::readInt(const char* key, Range range) const {
    const QVariant stored = readValue(defaults_, QLatin1String(key));
    bool ok = false;
    qint64 value = 0;
    if (stored.typeId() == QMetaType::Double || stored.typeId() == QMetaType::Float) {
        // 12.5 is not a whole number; 12.0 is.
        const double number = stored.toDouble();
        ok = std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 1e18;
        value = ok ? qint64(number) : 0;
    } else {
        value = stored.toString().toLongLong(&ok);
    }
    // Text that is no whole number ("abc", "12.5", "") is unusable: the setting keeps its default.
    if (!ok) return registeredDefaults().value(QLatin1String(key)).toInt();
    if (value < range.lower) return range.lower;
    if (value > range.upper) return range.upper;
    return int(value);
}

bool AppSettings::readBool(const char* key) const {
    // Stored booleans come back typed, or as text from a settings file: "true"/"false"/"1"/"0"
    // in any case. Anything else ("yes", "2", a list) keeps the default rather than a guess.
    const QString text = readValue(defaults_, QLatin1String(key)).toString();
    // A stored bool converts to "true" or "false" and a stored int to its digits, so typed values
    // and file text take the same path; an int 2 becomes "2" and falls through to the default.
    if (text.compare(u"true", Qt::CaseInsensitive) == 0 || text == u"1") return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0 || text == u"0") return false;
    return registeredDefaults().value(QLatin1String(key)).toBool();
}

// sync after every write makes each setter write the store at once rather than leaving the change
// to QSettings' later flush.
void AppSettings::persist(const char* key, const QVariant& value) {
    defaults_.setValue(QLatin1String(key), value);
    defaults_.sync();
}

// Emits the requested value before clamping. Example: setMaxHistory(500) assigns 500 and emits
// maxHistoryChanged(500), then clamp gives 300 and setMaxHistory(300) runs, emitting aboutToChange
// and maxHistoryChanged(300) and persisting 300. The call chain ends there because 300 is already
// in range, so listeners can see the raw value once, but the store receives only 300.
void AppSettings::assignInt(int& field, int value, Range range, const char* key, IntSignal changed,
                            void (AppSettings::*setter)(int)) {
    Q_EMIT aboutToChange();
    field = value;
    Q_EMIT(this->*changed)(value);
    const int clamped = range.clamp(value);
    if (clamped != value) {
        (this->*setter)(clamped);
        return;
    }
    persist(key, field);
}

// There is no equality check: setting the current value still emits both signals and rewrites the
// store.
void AppSettings::assignBool(bool& field, bool value, const char* key, BoolSignal changed) {
    Q_EMIT aboutToChange();
    field = value;
    Q_EMIT(this->*changed)(value);
    persist(key, value);
}

void AppSettings::setMaxHistory(int v) {
    assignInt(maxHistory_, v, maxHistoryRange, "maxHistory", &AppSettings::maxHistoryChanged,
              &AppSettings::setMaxHistory);
}
void AppSettings::setInlineCount(int v) {
    assignInt(inlineCount_, v, inlineCountRange, "inlineCount", &AppSettings::inlineCountChanged,
              &AppSettings::setInlineCount);
}
void AppSettings::setGroupSize(int v) {
    assignInt(groupSize_, v, groupSizeRange, "groupSize", &AppSettings::groupSizeChanged,
              &AppSettings::setGroupSize);
}
void AppSettings::setMenuTitleLength(int v) {
    assignInt(menuTitleLength_, v, menuTitleLengthRange, "menuTitleLength",
              &AppSettings::menuTitleLengthChanged, &AppSettings::setMenuTitleLength);
}
void AppSettings::setSecretClearSeconds(int v) {
    assignInt(secretClearSeconds_, v, secretClearSecondsRange, "secretClearSeconds",
              &AppSettings::secretClearSecondsChanged, &AppSettings::setSecretClearSeconds);
}
void AppSettings::setTransferSessionMinutes(int v) {
    assignInt(transferSessionMinutes_, v, transferSessionMinutesRange, "transferSessionMinutes",
              &AppSettings::transferSessionMinutesChanged, &AppSettings::setTransferSessionMinutes);
}
void AppSettings::setMaxTransferMB(int v) {
    assignInt(maxTransferMB_, v, maxTransferMBRange, "maxTransferMB",
              &AppSettings::maxTransferMBChanged, &AppSettings::setMaxTransferMB);
}

void AppSettings::setShowsNumbers(bool v) {
    assignBool(showsNumbers_, v, "showsNumbers", &AppSettings::showsNumbersChanged);
}
void AppSettings::setNumbersStartAtZero(bool v) {
    assignBool(numbersStartAtZero_, v, "numbersStartAtZero",
               &AppSettings::numbersStartAtZeroChanged);
}
void AppSettings::setShowsSnippetsFirst(bool v) {
    assignBool(showsSnippetsFirst_, v, "showsSnippetsFirst",
               &AppSettings::showsSnippetsFirstChanged);
}
void AppSettings::setSearchesByTyping(bool v) {
    assignBool(searchesByTyping_, v, "searchesByTyping", &AppSettings::searchesByTypingChanged);
}
void AppSettings::setRecognizesImageText(bool v) {
    assignBool(recognizesImageText_, v, "recognizesImageText",
               &AppSettings::recognizesImageTextChanged);
}
void AppSettings::setCapturesRichText(bool v) {
    assignBool(capturesRichText_, v, "capturesRichText", &AppSettings::capturesRichTextChanged);
}
void AppSettings::setCapturesImages(bool v) {
    assignBool(capturesImages_, v, "capturesImages", &AppSettings::capturesImagesChanged);
}
void AppSettings::setCapturesFiles(bool v) {
    assignBool(capturesFiles_, v, "capturesFiles", &AppSettings::capturesFilesChanged);
}
void AppSettings::setCapturesSelections(bool v) {
    assignBool(capturesSelections_, v, "capturesSelections",
               &AppSettings::capturesSelectionsChanged);
}
void AppSettings::setClearsHistoryOnQuit(bool v) {
    assignBool(clearsHistoryOnQuit_, v, "clearsHistoryOnQuit",
               &AppSettings::clearsHistoryOnQuitChanged);
}
void AppSettings::setPastesAutomatically(bool v) {
    assignBool(pastesAutomatically_, v, "pastesAutomatically",
               &AppSettings::pastesAutomaticallyChanged);
}
void AppSettings::setPastesThroughRemoteDesktop(bool v) {
    assignBool(pastesThroughRemoteDesktop_, v, "pastesThroughRemoteDesktop",
               &AppSettings::pastesThroughRemoteDesktopChanged);
}
void AppSettings::setShowsStatusItem(bool v) {
    assignBool(showsStatusItem_, v, "showsStatusItem", &AppSettings::showsStatusItemChanged);
}
void AppSettings::setEnablesTransfer(bool v) {
    assignBool(enablesTransfer_, v, "enablesTransfer", &AppSettings::enablesTransferChanged);
}

// Persisted as the enum's integer value, which readRetention parses back with toLongLong.
void AppSettings::setRetention(HistoryRetention v) {
    Q_EMIT aboutToChange();
    retention_ = v;
    Q_EMIT retentionChanged(v);
    persist("retention", int(v));
}

// Persisted as the raw string from StatusIconStyles, the only form readStatusIconStyle accepts.
void AppSettings::setStatusIconStyle(StatusIconStyle v) {
    Q_EMIT aboutToChange();
    statusIconStyle_ = v;
    Q_EMIT statusIconStyleChanged(v);
    persist("statusIconStyle", StatusIconStyles::rawValue(v));
}

// Stored as given; readExcludedBundleIDs copes with an ini file handing a one-entry list back as a
// plain string.
void AppSettings::setExcludedBundleIDs(const QStringList& v) {
    Q_EMIT aboutToChange();
    excludedBundleIDs_ = v;
    Q_EMIT excludedBundleIDsChanged(v);
    persist("excludedBundleIDs", v);
}

} // namespace tessarin
