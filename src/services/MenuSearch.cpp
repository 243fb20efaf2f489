/*
 * Prepares text for menu search and matches typed words against it. Each code point is folded to
 * lower-case plain characters, and each folded unit carries its pinyin reading set. SearchText
 * holds these units either folded up front or folded lazily into a per-thread buffer as a search
 * reads on. Both forms go through one matcher, which tracks every word prefix reached so far as a
 * bitmask, so a Han unit can advance by itself or by any beginning of one of its syllables.
 * SearchQuery splits folded input at whitespace, caps each word at longestWord, and combines
 * per-word finds into filters, title/content ranking and merged highlight spans.
 */
#include "services/MenuSearch.h"

#include "services/PinyinTable.h"

#include <QChar>
#include <algorithm>
#include <bit>

namespace tessarin {

namespace {

// Words are matched with one bit per typed character; longer words are compared by their
// beginning, which no one types past in a menu anyway.
constexpr std::size_t longestWord = 63;

// n stays at most longestWord (63), so the bit for "whole word spelt" still fits in 64 bits.
constexpr std::uint64_t bit(std::size_t n) {
    return std::uint64_t(1) << n;
}

// Accents and other marks of the Latin, Greek and Cyrillic scripts (combining diacritical
// marks): a search finds "Café" by "cafe", and "lü" the syllable "lv".
constexpr bool isDiacritic(char32_t c) {
    return c >= 0x0300 && c <= 0x036F;
}

// Letters people type as two plain ones, or as their plain base, having no decomposition.
std::u32string_view plainLetters(char32_t c) {
    switch (c) {
    case U'ß':
        return U"ss";
    case U'æ':
        return U"ae";
    case U'œ':
        return U"oe";
    case U'ø':
        return U"o";
    case U'ł':
        return U"l";
    case U'đ':
        return U"d";
    default:
        return {};
    }
}

// The checks run in order: ASCII, full-width, ideographic space, Han with readings, marks,
// decomposition, then case folding. Example: 'Ｃ' (0xFF23) minus 0xFEE0 is 'C', which folds to 'c'.
// 'é' splits into e plus U+0301, and the mark is dropped. depth caps recursion at four levels.
void appendFolded(char32_t c, std::u32string& out, int depth = 0) {
    if (c < 0x80) {
        out += (c >= U'A' && c <= U'Z') ? c + 0x20 : c;
        return;
    }
    if (c >= 0xFF01 && c <= 0xFF5E) { // full-width ASCII
        appendFolded(c - 0xFEE0, out, depth + 1);
        return;
    }
    if (c == 0x3000) { // ideographic space
        out += U' ';
        return;
    }
    // Han characters with readings return here, before any decomposition lookup.
    if (PinyinTable::readingSet(c) != 0) { // the common case in Chinese text
        out += c;
        return;
    }
    if (isDiacritic(c)) return;
    const auto tag = QChar::decompositionTag(c);
    if (tag != QChar::NoDecomposition && depth < 4) {
        const QList<uint> parts = QChar::decomposition(c).toUcs4();
        // Canonically only a base letter and its accents come apart: the marks of kana and
        // Hangul's syllables stay whole.
        const bool accented =
            !parts.isEmpty() &&
            std::all_of(parts.begin() + 1, parts.end(), [](uint p) { return isDiacritic(p); });
        // Non-canonical (compatibility) forms always expand, for example a ligature into its
        // letters. A canonical form expands only when every part after the first is a diacritic.
        if (accented || (tag != QChar::Canonical && !parts.isEmpty())) {
            for (char32_t part : parts)
                appendFolded(part, out, depth + 1);
            return;
        }
    }
    // The plain-letter table is looked up after folding, so 'Æ' first becomes 'æ' and then "ae".
    const char32_t lower = QChar::toCaseFolded(c);
    if (const auto plain = plainLetters(lower); !plain.empty())
        out += plain;
    else
        out += lower;
}

// Calls `each(codePoint, start, end)` for the code points of `text` with their UTF-16 range.
template <typename Each> void forEachCodePoint(QStringView text, Each each) {
    const qsizetype size = text.size();
    // An unpaired surrogate is passed on as its own code unit, covering one position.
    for (qsizetype i = 0; i < size;) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < size && text[i + 1].isLowSurrogate()) {
            each(QChar::surrogateToUcs4(c, text[i + 1]), int(i), int(i + 2));
            i += 2;
        } else {
            each(char32_t(c.unicode()), int(i), int(i + 1));
            ++i;
        }
    }
}

// A typed character spells a character of a syllable; "u" also stands for "ü" ("v").
bool spells(char syllableLetter, char32_t typed) {
    return typed == char32_t(syllableLetter) || (syllableLetter == 'v' && typed == U'u');
}

} // namespace

std::u32string MenuSearch::folded(QStringView text) {
    std::u32string out;
    out.reserve(std::size_t(text.size()));
    forEachCodePoint(text, [&](char32_t c, int, int) { appendFolded(c, out); });
    return out;
}

// Each folded unit records the start and end of its source code point: two entries per unit, so
// 'ß' yields two units that share one range.
SearchText::SearchText(QStringView text, bool keepsPositions) {
    units_.reserve(std::size_t(text.size()));
    std::u32string folded;
    forEachCodePoint(text, [&](char32_t c, int start, int end) {
        folded.clear();
        appendFolded(c, folded);
        for (char32_t f : folded) {
            units_.push_back({f, PinyinTable::readingSet(f)});
            if (keepsPositions) {
                positions_.push_back(start);
                positions_.push_back(end);
            }
        }
    });
}

// The units of a prepared text.
class SearchText::Folded {
public:
    explicit Folded(const std::vector<Unit>& units) : units_(units) {}
    bool has(std::size_t u) const { return u < units_.size(); }
    const Unit& operator[](std::size_t u) const { return units_[u]; }

private:
    const std::vector<Unit>& units_;
};

// The units of an unfolded text, folded as the search reads on into a buffer that serves every
// search of the thread in turn.
class SearchText::Unfolding {
public:
    // Every Unfolding on a thread shares one buffer, and the constructor clears it. find keeps
    // only one alive at a time, finishing with it before it returns.
    explicit Unfolding(QStringView text) : text_(text), units_(buffer()) { units_.clear(); }
    // Folds source characters only until unit u exists or the text runs out, so a match found
    // early never folds the rest.
    bool has(std::size_t u) {
        while (units_.size() <= u && next_ < text_.size())
            foldNext();
        return u < units_.size();
    }
    const Unit& operator[](std::size_t u) const { return units_[u]; }

private:
    static std::vector<Unit>& buffer() {
        thread_local std::vector<Unit> units;
        return units;
    }
    void foldNext() {
        char32_t c = text_[next_].unicode();
        if (QChar::isHighSurrogate(c) && next_ + 1 < text_.size() &&
            text_[next_ + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text_[next_], text_[next_ + 1]);
            ++next_;
        }
        ++next_;
        folded_.clear();
        appendFolded(c, folded_);
        for (char32_t f : folded_)
            units_.push_back({f, PinyinTable::readingSet(f)});
    }

    QStringView text_;
    qsizetype next_ = 0;
    std::vector<Unit>& units_;
    std::u32string folded_;
};

SearchText SearchText::unfolded(const QString& text, qsizetype length) {
    SearchText searched;
    searched.unfolded_ = text;
    // A length past the end is clamped. Any unfoldedLength_ of zero or more marks the lazy form
    // for find.
    searched.unfoldedLength_ = std::min(length, text.size());
    return searched;
}

template <class Units>
bool SearchText::matchesFrom(Units& units, std::size_t start, std::u32string_view word, int& last) {
    const std::size_t n = word.size();
    // Bit q: the first q characters of the word are spelt by the characters seen so far.
    std::uint64_t reached = bit(0);
    for (std::size_t u = start; units.has(u); ++u) {
        const Unit& unit = units[u];
        std::uint64_t next = 0;
        // Visits each reached prefix q, lowest first, by clearing the lowest set bit each turn.
        for (std::uint64_t m = reached; m; m &= m - 1) {
            const std::size_t q = std::size_t(std::countr_zero(m));
            if (unit.c == word[q]) next |= bit(q + 1);
            for (std::uint16_t number : PinyinTable::syllables(unit.readings)) {
                const std::string_view syllable = PinyinTable::syllable(number);
                // A syllable may be spelt only partly, but always from its first letter. Its
                // remaining letters must match the word's following characters.
                for (std::size_t k = 0;
                     k < syllable.size() && q + k < n && spells(syllable[k], word[q + k]); ++k)
                    next |= bit(q + k + 1);
            }
        }
        if (next & bit(n)) {
            last = int(u);
            return true;
        }
        // No prefix survives this unit, so no longer run from this start can match either.
        if (!next) return false;
        reached = next;
    }
    return false;
}

template <class Units>
bool SearchText::findIn(Units& units, std::u32string_view word, int& first, int& last) {
    // The leftmost start wins. For that start, last is the earliest unit that completes the word.
    for (std::size_t start = 0; units.has(start); ++start) {
        if (matchesFrom(units, start, word, last)) {
            first = int(start);
            return true;
        }
    }
    return false;
}

bool SearchText::find(std::u32string_view word, int& first, int& last) const {
    // Truncates like SearchQuery does, which keeps bit(n) within 64 bits for words handed in
    // directly.
    if (word.size() > longestWord) word = word.substr(0, longestWord);
    if (word.empty()) return false;
    if (unfoldedLength_ >= 0) {
        Unfolding units(QStringView(unfolded_).left(unfoldedLength_));
        return findIn(units, word, first, last);
    }
    Folded units(units_);
    return findIn(units, word, first, last);
}

// Returns an empty span without positions or for an out-of-range pair. Example: "Straße" searched
// for "ss" gives units 4..5. positions_[8] is 4 and positions_[11] is 5, so the span is {4,1}.
TextSpan SearchText::span(int first, int last) const {
    if (positions_.empty() || first < 0 || last < first || std::size_t(last) >= units_.size())
        return {};
    const int start = positions_[std::size_t(2 * first)];
    return {start, positions_[std::size_t(2 * last + 1)] - start};
}

SearchQuery::SearchQuery(QStringView text) {
    std::u32string word;
    auto finish = [&] {
        if (word.empty()) return;
        if (word.size() > longestWord) word.resize(longestWord);
        words_.push_back(word);
        word.clear();
    };
    // An ideographic space was already folded to ' ', so it splits words too.
    for (char32_t c : MenuSearch::folded(text)) {
        if (QChar::isSpace(c))
            finish();
        else
            word += c;
    }
    finish();
}

// An earlier query with no words is narrowed by anything. Example: "nih" narrows "ni", because
// "nih" starts with "ni".
bool SearchQuery::narrows(const SearchQuery& earlier) const {
    return std::all_of(
        earlier.words_.begin(), earlier.words_.end(), [&](const std::u32string& old) {
            return std::any_of(words_.begin(), words_.end(),
                               [&](const std::u32string& word) { return word.starts_with(old); });
        });
}

bool SearchQuery::matches(std::initializer_list<const SearchText*> texts) const {
    return std::all_of(words_.begin(), words_.end(), [&](const std::u32string& word) {
        // Null entries are skipped, so a text that is absent simply matches nothing.
        return std::any_of(texts.begin(), texts.end(),
                           [&](const SearchText* text) { return text && text->contains(word); });
    });
}

SearchQuery::Found SearchQuery::find(const SearchText& title, const SearchText& content) const {
    // With no words the result stays inTitle. A single word found in neither text ends the loop
    // with nowhere.
    Found found = Found::inTitle;
    for (const std::u32string& word : words_) {
        if (title.contains(word)) continue;
        if (!content.contains(word)) return Found::nowhere;
        found = Found::inContent;
    }
    return found;
}

std::vector<TextSpan> SearchQuery::emphasis(QStringView text) const {
    std::vector<TextSpan> spans;
    if (words_.empty()) return spans;
    // Built with positions so that span can map matched units back to UTF-16 ranges.
    const SearchText searched(text, true);
    for (const std::u32string& word : words_) {
        int first = 0, last = 0;
        if (searched.find(word, first, last)) spans.push_back(searched.span(first, last));
    }
    std::sort(spans.begin(), spans.end(),
              [](const TextSpan& a, const TextSpan& b) { return a.start < b.start; });
    std::vector<TextSpan> merged;
    for (const TextSpan& s : spans) {
        // Overlapping or touching spans join. Example: {0,3} and {2,4} become {0,6}, and {0,3} and
        // {3,2} become {0,5}.
        if (!merged.empty() && s.start <= merged.back().start + merged.back().length) {
            TextSpan& m = merged.back();
            m.length = std::max(m.start + m.length, s.start + s.length) - m.start;
        } else {
            merged.push_back(s);
        }
    }
    return merged;
}

} // namespace tessarin
