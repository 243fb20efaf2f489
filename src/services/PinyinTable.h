#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The Mandarin readings of Han characters, without tones ("ü" written "v"), from the
// Unicode Han database compiled into the program.
namespace tessarin::PinyinTable {

// A character's set of readings; 0 for a character that has none.
std::uint16_t readingSet(char32_t c);
// The syllable numbers of a reading set (empty for 0).
std::span<const std::uint16_t> syllables(std::uint16_t readingSet);
// A syllable in lower-case ASCII, e.g. "zhong".
std::string_view syllable(std::uint16_t number);

} // namespace tessarin::PinyinTable
