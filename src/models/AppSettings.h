/*
 * Declares the settings object: a getter, a setter and a changed signal per property, backed by a
 * QSettings reference that is read in the constructor and written on every set. Listeners connect
 * to aboutToChange for a notice before any property moves, and to the per-property signals for the
 * new value. Integer properties have a Range constant that bounds both reads and writes.
 */
#pragma once

#include "models/HistoryRetention.h"
#include "models/StatusIconStyle.h"

#include <QObject>
#include <QStringList>

// Only a reference to QSettings is held, so a forward declaration is enough here.
class QSettings;

namespace tessarin {

// The user settings. Defaults answer reads without being written; integers are
// kept in their ranges (clamped on read without write-back); every assignment publishes
// the new value and persists at once under the key named like the property.
class AppSettings : public QObject {
    Q_OBJECT
public:
    // An inclusive bound, assuming lower is not above upper. For example, {5, 50}.clamp(70) is 50,
    // clamp(2) is 5 and clamp(5) stays 5.
    struct Range {
        int lower;
        int upper;
        int clamp(int v) const { return v < lower ? lower : (v > upper ? upper : v); }
    };
    // Both bounds are inclusive. The registered defaults must lie inside them because readInt
    // returns a default without clamping it.
    static constexpr Range maxHistoryRange{10, 300};
    // The only range here that admits 0.
    static constexpr Range inlineCountRange{0, 30};
    static constexpr Range groupSizeRange{5, 50};
    static constexpr Range menuTitleLengthRange{12, 80};
    static constexpr Range secretClearSecondsRange{5, 300};
    static constexpr Range transferSessionMinutesRange{1, 60};
    static constexpr Range maxTransferMBRange{5, 200};

    // `defaults` must outlive this object.
    explicit AppSettings(QSettings& defaults, QObject* parent = nullptr);

    // Writes made directly through this store do not update the cached fields or emit any signal,
    // because the fields are read only in the constructor.
    QSettings& defaults() const { return defaults_; }

    // Getters return the values read at construction or last assigned by a setter; they never read
    // the store.
    int maxHistory() const { return maxHistory_; }
    int inlineCount() const { return inlineCount_; }
    int groupSize() const { return groupSize_; }
    int menuTitleLength() const { return menuTitleLength_; }
    bool showsNumbers() const { return showsNumbers_; }
    bool numbersStartAtZero() const { return numbersStartAtZero_; }
    bool showsSnippetsFirst() const { return showsSnippetsFirst_; }
    // Typing in an open menu searches it.
    bool searchesByTyping() const { return searchesByTyping_; }
    // The words in images are read so that typing finds them (where a recogniser is
    // installed).
    bool recognizesImageText() const { return recognizesImageText_; }
    bool capturesRichText() const { return capturesRichText_; }
    bool capturesImages() const { return capturesImages_; }
    bool capturesFiles() const { return capturesFiles_; }
    // Text selected with the mouse (the PRIMARY selection) is recorded as copies are.
    bool capturesSelections() const { return capturesSelections_; }
    HistoryRetention retention() const { return retention_; }
    bool clearsHistoryOnQuit() const { return clearsHistoryOnQuit_; }
    int secretClearSeconds() const { return secretClearSeconds_; }
    bool pastesAutomatically() const { return pastesAutomatically_; }
    // On GNOME, typing the paste into Wayland windows through mutter's remote-desktop service
    // (GNOME shows its screen-sharing icon briefly each time).
    bool pastesThroughRemoteDesktop() const { return pastesThroughRemoteDesktop_; }
    QStringList excludedBundleIDs() const { return excludedBundleIDs_; }
    bool showsStatusItem() const { return showsStatusItem_; }
    StatusIconStyle statusIconStyle() const { return statusIconStyle_; }
    bool enablesTransfer() const { return enablesTransfer_; }
    int transferSessionMinutes() const { return transferSessionMinutes_; }
    int maxTransferMB() const { return maxTransferMB_; }

    // Each setter emits aboutToChange, then its changed signal, then persists. An integer setter
    // given an out-of-range value does this twice: once with the raw value and once with the
    // clamped one.
    void setMaxHistory(int v);
    void setInlineCount(int v);
    void setGroupSize(int v);
    void setMenuTitleLength(int v);
    void setShowsNumbers(bool v);
    void setNumbersStartAtZero(bool v);
    void setShowsSnippetsFirst(bool v);
    void setSearchesByTyping(bool v);
    void setRecognizesImageText(bool v);
    void setCapturesRichText(bool v);
    void setCapturesImages(bool v);
    void setCapturesFiles(bool v);
    void setCapturesSelections(bool v);
    void setRetention(HistoryRetention v);
    void setClearsHistoryOnQuit(bool v);
    void setSecretClearSeconds(int v);
    void setPastesAutomatically(bool v);
    void setPastesThroughRemoteDesktop(bool v);
    void setExcludedBundleIDs(const QStringList& v);
    void setShowsStatusItem(bool v);
    void setStatusIconStyle(StatusIconStyle v);
    void setEnablesTransfer(bool v);
    void setTransferSessionMinutes(int v);
    void setMaxTransferMB(int v);

Q_SIGNALS:
    // Before any property changes (windows redraw from it).
    void aboutToChange();
    void maxHistoryChanged(int value);
    void inlineCountChanged(int value);
    void groupSizeChanged(int value);
    void menuTitleLengthChanged(int value);
    void showsNumbersChanged(bool value);
    void numbersStartAtZeroChanged(bool value);
    void showsSnippetsFirstChanged(bool value);
    void searchesByTypingChanged(bool value);
    void recognizesImageTextChanged(bool value);
    void capturesRichTextChanged(bool value);
    void capturesImagesChanged(bool value);
    void capturesFilesChanged(bool value);
    void capturesSelectionsChanged(bool value);
    void retentionChanged(tessarin::HistoryRetention value);
    void clearsHistoryOnQuitChanged(bool value);
    void secretClearSecondsChanged(int value);
    void pastesAutomaticallyChanged(bool value);
    void pastesThroughRemoteDesktopChanged(bool value);
    void excludedBundleIDsChanged(const QStringList& value);
    void showsStatusItemChanged(bool value);
    void statusIconStyleChanged(tessarin::StatusIconStyle value);
    void enablesTransferChanged(bool value);
    void transferSessionMinutesChanged(int value);
    void maxTransferMBChanged(int value);

private:
    using IntSignal = void (AppSettings::*)(int);
    using BoolSignal = void (AppSettings::*)(bool);
    // setter is the property's own public setter, called again with the clamped value when value
    // lies outside range.
    void assignInt(int& field, int value, Range range, const char* key, IntSignal changed,
                   void (AppSettings::*setter)(int));
    void assignBool(bool& field, bool value, const char* key, BoolSignal changed);
    int readInt(const char* key, Range range) const;
    bool readBool(const char* key) const;
    void persist(const char* key, const QVariant& value);

    // Every read and persist goes through this one store.
    QSettings& defaults_;
    int maxHistory_;
    int inlineCount_;
    int groupSize_;
    int menuTitleLength_;
    bool showsNumbers_;
    bool numbersStartAtZero_;
    bool showsSnippetsFirst_;
    bool searchesByTyping_;
    bool recognizesImageText_;
    bool capturesRichText_;
    bool capturesImages_;
    bool capturesFiles_;
    bool capturesSelections_;
    // Fields have no initialisers; the constructor assigns each one from the store.
    HistoryRetention retention_;
    bool clearsHistoryOnQuit_;
    int secretClearSeconds_;
    bool pastesAutomatically_;
    bool pastesThroughRemoteDesktop_;
    QStringList excludedBundleIDs_;
    bool showsStatusItem_;
    StatusIconStyle statusIconStyle_;
    bool enablesTransfer_;
    int transferSessionMinutes_;
    int maxTransferMB_;
};

} // namespace tessarin
