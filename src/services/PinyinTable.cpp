/*
 * Reads the generated tables in two steps: readingSet maps a character through its page in pageOf
 * to a slot holding a 1-based offset into readingSets, and syllables reads the count-prefixed list
 * of syllable numbers found there.
 */
#include "services/PinyinTable.h"

#include "services/PinyinTableData.h"

namespace tessarin::PinyinTable {

using namespace PinyinTableData;

std::uint16_t readingSet(char32_t c) {
    const char32_t page = c >> pageBits;
    if (page >= char32_t(pageCount)) return 0;
    const std::uint16_t slotPage = pageOf[page];
    if (slotPage == 0xFFFF) return 0;
    return slots[(std::size_t(slotPage) << pageBits) + (c & ((1u << pageBits) - 1))];
}

std::span<const std::uint16_t> syllables(std::uint16_t set) {
    if (set == 0) return {};
    const std::uint16_t* at = readingSets + (set - 1);
    return {at + 1, std::size_t(*at)};
}

std::string_view syllable(std::uint16_t number) {
    if (number >= syllableCount) return {};
    const std::uint16_t start = syllableStart[number];
    // Each syllable's text ends one byte before the next one's start, so syllableStart needs
    // syllableCount + 1 entries.
    return {syllableText + start, std::size_t(syllableStart[number + 1] - start - 1)};
}

} // namespace tessarin::PinyinTable
