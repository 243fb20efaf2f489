/*
 * Turns English error details from the system and Qt into alert text. describe scans a fixed table
 * of known English phrases, case-insensitively and in table order; on the first match it puts that
 * phrase's Chinese sentence above the raw detail. showControls writes control characters as U+XXXX
 * codes, and describe runs it on every detail whether or not a phrase matched.
 */
#include "support/ErrorText.h"

#include <utility>

namespace tessarin::ErrorText {

namespace {

// The texts of strerror() and of Qt's file and XML errors, as they appear in errorString().
const std::pair<const char*, const char16_t*> known[] = {
    {"Permission denied", u"没有访问这个文件的权限。"},
    {"Operation not permitted", u"系统不允许这个操作。"},
    {"Read-only file system", u"文件所在的磁盘是只读的。"},
    {"No space left on device", u"磁盘空间不足。"},
    {"Disk quota exceeded", u"磁盘配额已用完。"},
    {"No such file or directory", u"文件或文件夹不存在。"},
    {"Is a directory", u"这是一个文件夹，不是文件。"},
    {"file to open is a directory", u"这是一个文件夹，不是文件。"},
    {"Not a directory", u"路径中的某一部分不是文件夹。"},
    {"File name too long", u"文件名太长。"},
    {"Too many open files", u"同时打开的文件太多。"},
    {"Input/output error", u"读写磁盘时出错。"},
    {"entity expansion limit", u"文件中的实体展开后超出了安全上限，文件可能是恶意构造的。"},
    {"Premature end of document", u"文件在中途结束，内容不完整。"},
    {"Opening and ending tag mismatch", u"开始标签和结束标签不匹配。"},
};

} // namespace

QString describe(const QString& detail) {
    // The first table entry whose phrase occurs anywhere in the detail wins, so a detail holding
    // several known phrases takes the earliest one in the table.
    for (const auto& [english, chinese] : known)
        if (detail.contains(QLatin1String(english), Qt::CaseInsensitive))
            return QString::fromUtf16(chinese) + u'\n' + showControls(detail);
    return showControls(detail);
}

QString showControls(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Covers the C0 controls except line feed and tab, plus DEL and the C1 range
        // U+0080–U+009F. For example, NUL becomes "U+0000" and ESC becomes "U+001B", since toUpper
        // also raises the hex digits.
        const bool control =
            (code < 0x20 && code != u'\n' && code != u'\t') || (code >= 0x7f && code < 0xa0);
        if (control)
            shown += QStringLiteral("U+%1").arg(int(code), 4, 16, QChar(u'0')).toUpper();
        else
            shown += c;
    }
    return shown;
}

} // namespace tessarin::ErrorText
