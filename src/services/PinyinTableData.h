#pragma once

#include <cstdint>

// The pinyin table generated at build time from the Unicode Han database (see
// cmake/generate_pinyin_table.py for its layout). Read it through PinyinTable.
namespace tessarin::PinyinTableData {

extern const int pageBits;
extern const int pageCount;
extern const int syllableCount;
extern const char syllableText[];
extern const std::uint16_t syllableStart[];
extern const std::uint16_t readingSets[];
extern const std::uint16_t pageOf[];
extern const std::uint16_t slots[];

} // namespace tessarin::PinyinTableData
