/*
 * Exercises menu search over clipboard records and snippet folders. A MenuSearchIndex is built
 * from records and folders, SearchQuery turns typed text into folded words, and search returns
 * matches that point at either a record or a snippet. The tests pin down several behaviours:
 * folding of case, width, punctuation and accents; pinyin by full syllables, initials or a mix;
 * which snippets may be searched; title matches ranking above content matches; and narrowing while
 * typing giving what a fresh index gives. Emphasis spans and the pinyin table are checked
 * directly.
 */
#include "services/MenuSearch.h"
#include "services/MenuSearchIndex.h"
#include "services/PinyinTable.h"

#include <gtest/gtest.h>

using namespace tessarin;

namespace {

// Each record gets a fresh random id, and only kind and title are filled in, so the cases below
// depend on the title alone.
ClipRecord record(const QString& title, ClipKind kind = ClipKind::text) {
    ClipRecord r;
    r.id = QUuid::createUuid();
    r.kind = kind;
    r.title = title;
    return r;
}

// The defaults give a searchable snippet. Setting secret keeps its content out of search, and
// setting enabled to false leaves it out entirely, as the first test's cases show.
Snippet snippet(const QString& title, const QString& content, bool secret = false,
                bool enabled = true) {
    Snippet s;
    s.title = title;
    s.content = content;
    s.isSecret = secret;
    s.isEnabled = enabled;
    return s;
}

// History newest first, then snippets in folder order; what a found entry is called.
struct Library {
    // Expected result lists follow this order for matches of equal rank, and records come before
    // snippets.
    QList<ClipRecord> records{
        record(QStringLiteral("Hello World")),
        record(QStringLiteral("你好世界")),
        record(QStringLiteral("行李箱清单")),
        record(QStringLiteral("ＡＢＣ全角，标点")),
        record(QStringLiteral("report-2024.pdf, 银行卡.png"), ClipKind::file),
        record(QStringLiteral("女生")),
    };
    QList<SnippetFolder> folders;
    // One enabled folder holds a plain, a secret and a disabled snippet. The disabled folder holds
    // an enabled snippet that must still stay hidden.
    Library() {
        SnippetFolder work;
        work.title = QStringLiteral("工作");
        work.snippets = {
            snippet(QStringLiteral("地址"), QStringLiteral("北京市朝阳区")),
            snippet(QStringLiteral("银行密码"), QStringLiteral("hunter2"), true),
            snippet(QStringLiteral("停用的"), QStringLiteral("tingyong"), false, false)};
        SnippetFolder hidden;
        hidden.title = QStringLiteral("隐藏");
        hidden.isEnabled = false;
        hidden.snippets = {snippet(QStringLiteral("隐藏片段"), QStringLiteral("yincang"))};
        folders = {work, hidden};
    }
};

// Takes the record's title when the match has a record and the snippet's title otherwise, so the
// list keeps the index's ranking order.
QStringList found(const MenuSearchIndex& index, const QString& query) {
    QStringList names;
    for (const auto& match : index.search(SearchQuery(query)))
        names.append(match.record ? match.record->title : match.snippet->title);
    return names;
}

} // namespace

TEST(MenuSearch, QueriesFindTheEntriesAPersonExpects) {
    const Library library;
    const MenuSearchIndex index(library.records, library.folders);
    const QString hello = QStringLiteral("Hello World"), nihao = QStringLiteral("你好世界"),
                  luggage = QStringLiteral("行李箱清单"), wide = QStringLiteral("ＡＢＣ全角，标点"),
                  files = QStringLiteral("report-2024.pdf, 银行卡.png"),
                  girl = QStringLiteral("女生"), address = QStringLiteral("地址"),
                  secret = QStringLiteral("银行密码");
    // Each row pairs a query typed as UTF-8 with the titles expected, in rank order; an empty list
    // means nothing may match.
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"hello", {hello}},
        {"WORLD hel", {hello}},             // case and word order do not matter
        {"hello 你好", {}},                 // every word must match
        {"ＡＢＣ", {wide}},                 // full width typed
        {"abc", {wide}},                    // full width stored
        {"全角,", {wide}},                  // "，" is ","
        {"你好", {nihao}},                  // the characters themselves
        {"nihao", {nihao}},                 // full syllables
        {"nh", {nihao}},                    // initials
        {"nih", {nihao}},                   // mixed
        {"nhao", {nihao}},                  // mixed the other way
        {"NHSJ", {nihao}},                  // initials in capitals
        {"xingli", {luggage}},              // 行 as xing
        {"hang", {luggage, files, secret}}, // 行 as hang, also in 银行
        {"yhk", {files}},                   // file names
        {"2024", {files}},                  // digits
        {"nvs", {girl}},                    // ü typed as v
        {"nusheng", {girl}},                // or as u
        {"beijing", {address}},             // snippet content
        {"hunter", {}},                     // a secret snippet's content is never searched
        {"mima", {secret}},                 // its title is
        {"tingyong", {}},                   // disabled snippet
        {"yincang", {}},                    // disabled folder
        {"hx", {}},                         // 好 then 世 would need "hs"
        {"zzz", {}},
        {" ", {hello, nihao, luggage, wide, files, girl, address, secret}}, // no words
    };
    // The query is printed on failure so the failing row can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(found(index, QString::fromUtf8(c.query)), c.expected) << c.query;
}

TEST(MenuSearch, AccentsAndUmlautsFoldAsPeopleTypeThem) {
    const QList<ClipRecord> records{
        record(QStringLiteral("Café au lait")), record(QStringLiteral("RÉSUMÉ.pdf")),
        record(QStringLiteral("naïve Straße")), record(QStringLiteral("绿色")),
        record(QStringLiteral("Łódź")),         record(QStringLiteral("がっこう")),
        record(QStringLiteral("한국어"))};
    // With no folders, only record titles can match.
    const MenuSearchIndex index(records, {});
    const struct {
        const char* query;
        QStringList expected;
    } cases[] = {
        {"cafe", {"Café au lait"}},
        {"café", {"Café au lait"}},       // typed with its accent too
        {"cafe\u0301", {"Café au lait"}}, // or with a combining accent
        {"resume", {"RÉSUMÉ.pdf"}},
        {"naive strasse", {"naïve Straße"}},
        {"lü", {"绿色"}}, // ü, v and u are one letter in pinyin
        {"lv", {"绿色"}},
        {"lu", {"绿色"}},
        {"lǜse", {"绿色"}}, // with its tone mark
        {"lodz", {"Łódź"}},
        {"かっこう", {}}, // kana keep their voicing marks
        {"がっこう", {"がっこう"}},
        {"한국", {"한국어"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(found(index, QString::fromUtf8(c.query)), c.expected) << c.query;
    // Spans are given in positions of the original text. In "un Café", "cafe" starts at index 3
    // and covers the four source characters C, a, f and é.
    EXPECT_EQ(SearchQuery(QStringLiteral("cafe")).emphasis(QStringLiteral("un Café")),
              (std::vector<TextSpan>{{3, 4}}));
}

TEST(MenuSearch, TitleMatchesRankAboveContentMatches) {
    SnippetFolder folder;
    folder.snippets = {snippet(QStringLiteral("周报"), QStringLiteral("本周发布了新版本")),
                       snippet(QStringLiteral("发布说明"), QStringLiteral("版本说明")),
                       snippet(QStringLiteral("杂项"), QStringLiteral("release fabu"))};
    const QList<ClipRecord> records{record(QStringLiteral("没有关系")),
                                    record(QStringLiteral("发布会地址"))};
    const MenuSearchIndex index(records, {folder});
    // "fabu" hits 发布 in two titles and in two contents. 杂项 has it only as Latin letters in its
    // content.
    const auto matches = index.search(SearchQuery(QStringLiteral("fabu")));
    QStringList names;
    QList<bool> inContent;
    for (const auto& match : matches) {
        names.append(match.record ? match.record->title : match.snippet->title);
        inContent.append(match.inContent);
    }
    // Title matches come first, with the record ahead of the snippet, and content matches follow
    // in folder order.
    EXPECT_EQ(names, (QStringList{"发布会地址", "发布说明", "周报", "杂项"}));
    EXPECT_EQ(inContent, (QList<bool>{false, false, true, true}));
    // Typing on ranks as a fresh search: "发布说明" needs its content for "banben" now.
    EXPECT_EQ(found(index, QStringLiteral("fabu banben")), (QStringList{"周报", "发布说明"}));
    // Running "fabu" again after the longer query must give back the first order, so nothing from
    // the previous search may change the ranking.
    EXPECT_EQ(found(index, QStringLiteral("fabu")), names);
}

TEST(MenuSearch, TypingOnFindsWhatAFreshSearchFinds) {
    // One index follows the user's keys, narrowing among its last matches where it can; a
    // fresh index answers each query from scratch.
    const Library library;
    // One index serves every key, so whatever it keeps from the previous query is exercised: the
    // keys grow, shrink, add spaces, swap words and reach the empty query.
    const MenuSearchIndex typing(library.records, library.folders);
    const char* const keys[] = {"h",    "ha",    "han",      "hang",   "han", "h", "he",
                                "hel",  "hel ",  "hel w",    "hel wo", "wo",  "n", "nh",
                                "nh s", "nh sj", "nhx",      "nv",     "nvs", "",  "yh",
                                "yhk",  "yhk 2", "2024 yhk", "yhmm"};
    for (const char* key : keys) {
        const QString query = QString::fromUtf8(key);
        // A freshly built index for each key gives the reference answer.
        EXPECT_EQ(found(typing, query),
                  found(MenuSearchIndex(library.records, library.folders), query))
            << key;
    }
}

TEST(MenuSearch, UnfoldedTextsMatchAsFoldedOnesWithinTheirLength) {
    const QString text = QStringLiteral("ＡＢＣ Report 你好 😀smile 中国 end");
    // The fully folded text is the reference that each unfolded form must agree with.
    const SearchText folded(text);
    const SearchText unfolded = SearchText::unfolded(text, text.size());
    // 13 UTF-16 units reach just past 你好: ＡＢＣ takes 3, the space 1, Report 6, the space 1 and 你好
    // 2, which adds up to 13.
    const SearchText firstTen = SearchText::unfolded(text, 13); // up to 你好
    for (const char* typed : {"abc", "report", "rep", "nh", "nihao", "😀s", "smile", "zg",
                              "zhongguo", "end", "hx", "xyz", "abcd"}) {
        // Only the first word of each query is tested, and every typed string here is a single
        // word.
        const std::u32string word = SearchQuery(QString::fromUtf8(typed)).words().front();
        EXPECT_EQ(unfolded.contains(word), folded.contains(word)) << typed;
        EXPECT_EQ(firstTen.contains(word), SearchText(text.left(13)).contains(word)) << typed;
    }
    // nh lies inside the first 13 units, while zg for 中国 lies beyond them.
    EXPECT_TRUE(firstTen.contains(U"nh"));
    EXPECT_FALSE(firstTen.contains(U"zg"));
}

TEST(MenuSearch, EmphasisMarksWhatEachWordMatchedInSourcePositions) {
    using Spans = std::vector<TextSpan>;
    // Spans are start and length in UTF-16 units of the source text. 𠀀 takes two units, so ab
    // starts at 2, and the ligature ﬁ is one unit although it spells two letters.
    const struct {
        const char* query;
        const char* text;
        Spans expected;
    } cases[] = {
        {"nh", "说你好", {{1, 2}}},
        {"wor hel", "Hello World", {{0, 3}, {6, 3}}},
        {"hel lo", "Hello World", {{0, 5}}}, // touching matches merge
        {"abc", "xＡＢＣ", {{1, 3}}},
        {"ab", "𠀀ab", {{2, 2}}}, // after a character outside the BMP
        {"fi", "ﬁne", {{0, 1}}},  // one ligature spells two letters
        {"zz", "Hello", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SearchQuery(QString::fromUtf8(c.query)).emphasis(QString::fromUtf8(c.text)),
                  c.expected)
            << c.query << " in " << c.text;
}

TEST(MenuSearch, PinyinTableHoldsEveryReadingWithoutTones) {
    // Turns a character into its reading set, expands that into syllable numbers and spells each
    // one. The result is sorted so comparisons do not depend on table order.
    auto readings = [](char32_t c) {
        std::vector<std::string> out;
        for (std::uint16_t n : PinyinTable::syllables(PinyinTable::readingSet(c)))
            out.emplace_back(PinyinTable::syllable(n));
        std::sort(out.begin(), out.end());
        return out;
    };
    using Readings = std::vector<std::string>;
    EXPECT_EQ(readings(U'你'), Readings{"ni"});
    const Readings xing = readings(U'行');
    EXPECT_NE(std::find(xing.begin(), xing.end(), "xing"), xing.end());
    EXPECT_NE(std::find(xing.begin(), xing.end(), "hang"), xing.end());
    // 女 has two readings, and the table spells ü as v.
    EXPECT_EQ(readings(U'女'), (Readings{"nv", "ru"}));
    EXPECT_FALSE(readings(U'𠀀').empty()); // beyond the BMP
    EXPECT_TRUE(readings(U'a').empty());
    EXPECT_TRUE(readings(U'あ').empty());
    // 0x10FFFF, the highest code point, gives an empty set, just as Latin letters and kana do.
    EXPECT_TRUE(readings(0x10FFFF).empty());
}
