# The pinyin table of the menu search, generated from the Unicode Han database that Debian's
# unicode-data package ships (Unihan_Readings, compressed or in the Unihan zip). Point
# UNIHAN_READINGS at another copy of that file to build elsewhere.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_file(UNIHAN_READINGS
          NAMES Unihan_Readings.txt.bz2 Unihan_Readings.txt Unihan.zip
          PATHS /usr/share/unicode /usr/share/unicode-data /usr/share/unicode/ucd
          NO_DEFAULT_PATH
          DOC "Unihan_Readings of the Unicode Han database (unicode-data)")
if(NOT UNIHAN_READINGS)
    message(FATAL_ERROR "Unihan_Readings not found: install unicode-data (scripts/install-deps) "
                        "or set UNIHAN_READINGS")
endif()

set(PINYIN_TABLE_SOURCE ${CMAKE_BINARY_DIR}/generated/PinyinTableData.cpp)
add_custom_command(OUTPUT ${PINYIN_TABLE_SOURCE}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
                   COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/generate_pinyin_table.py
                           ${UNIHAN_READINGS} ${PINYIN_TABLE_SOURCE}
                   DEPENDS ${CMAKE_SOURCE_DIR}/cmake/generate_pinyin_table.py ${UNIHAN_READINGS}
                   COMMENT "Generating the pinyin table from ${UNIHAN_READINGS}"
                   VERBATIM)
