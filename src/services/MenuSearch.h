#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <string>
#include <vector>

namespace tessarin {

// A run of UTF-16 positions in a text.
struct TextSpan {
    int start = 0;
    int length = 0;

    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

namespace MenuSearch {

// The text as it is compared: lower case (Unicode case folding), full-width and other
// compatibility forms replaced by their plain characters (ＡＢＣ → abc, ， → ,).
std::u32string folded(QStringView text);

} // namespace MenuSearch

// A text made ready to be searched many times: its folded characters, each Han character
// with its pinyin readings.
class SearchText {
public:
    SearchText() = default;
    // `keepsPositions` remembers where each character came from, for `spans`.
    explicit SearchText(QStringView text, bool keepsPositions = false);
    // The first `length` UTF-16 units of `text`, folded only as far as each search reads into
    // them, so that nothing is kept but the text itself (shared, not copied): for the many
    // long texts of a big library, which would cost more memory folded than they do as text.
    static SearchText unfolded(const QString& text, qsizetype length);

    // The first place `word` (folded, no spaces) matches: it matches a run of characters
    // when, character by character, it spells them out, a Han character standing also for
    // the beginning or the whole of any of its readings ("nh", "nihao", "nhao" → 你好).
    // Gives the run's first and last character.
    bool find(std::u32string_view word, int& first, int& last) const;
    bool contains(std::u32string_view word) const {
        int first = 0, last = 0;
        return find(word, first, last);
    }
    // The UTF-16 positions of characters first … last of the source text (needs positions).
    TextSpan span(int first, int last) const;

private:
    struct Unit {
        char32_t c;
        std::uint16_t readings;
    };
    class Folded;
    class Unfolding;
    template <class Units>
    static bool findIn(Units& units, std::u32string_view word, int& first, int& last);
    template <class Units>
    static bool matchesFrom(Units& units, std::size_t start, std::u32string_view word, int& last);

    std::vector<Unit> units_;
    // Unfolded: the text whose first `unfoldedLength_` units are searched; units_ stays empty.
    QString unfolded_;
    qsizetype unfoldedLength_ = -1;
    // With positions: where unit i begins in the source; one more entry for its end.
    std::vector<int> positions_;
};

// What the user typed: its words, every one of which must match.
class SearchQuery {
public:
    SearchQuery() = default;
    explicit SearchQuery(QStringView text);

    bool isEmpty() const { return words_.empty(); }
    const std::vector<std::u32string>& words() const { return words_; }

    // Whatever this query matches, `earlier` matches too: each of its words begins one of
    // ours (a word spelling out a run spells out the run's beginning as well).
    bool narrows(const SearchQuery& earlier) const;
    // Every word matches in at least one of the texts (no words: everything matches).
    bool matches(std::initializer_list<const SearchText*> texts) const;
    // Where every word matches: in the title alone, or only with the content's help.
    enum class Found { nowhere, inTitle, inContent };
    Found find(const SearchText& title, const SearchText& content) const;
    // The characters of `text` the words match (each word's first match), sorted and merged.
    std::vector<TextSpan> emphasis(QStringView text) const;

private:
    std::vector<std::u32string> words_;
};

} // namespace tessarin
