# Client code of the Wayland protocols described in src/platform/wayland/protocols, and of
# KDE Plasma's fake input and window management from Debian's plasma-wayland-protocols: each
# NAME.xml gives NAME-client-protocol.h (included by that name) and its glue code, in one C
# library. Adding a description to the folder needs no edit here.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)
if(NOT WAYLAND_SCANNER)
    find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
endif()

file(GLOB WAYLAND_PROTOCOLS CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/platform/wayland/protocols/*.xml)
find_package(PlasmaWaylandProtocols REQUIRED)
list(APPEND WAYLAND_PROTOCOLS ${PLASMA_WAYLAND_PROTOCOLS_DIR}/fake-input.xml
     ${PLASMA_WAYLAND_PROTOCOLS_DIR}/plasma-window-management.xml)
set(WAYLAND_PROTOCOLS_DIR ${CMAKE_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${WAYLAND_PROTOCOLS_DIR})
set(WAYLAND_PROTOCOL_SOURCES)
foreach(xml IN LISTS WAYLAND_PROTOCOLS)
    get_filename_component(name ${xml} NAME_WE)
    set(header ${WAYLAND_PROTOCOLS_DIR}/${name}-client-protocol.h)
    set(code ${WAYLAND_PROTOCOLS_DIR}/${name}-protocol.c)
    add_custom_command(OUTPUT ${header}
                       COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
                       DEPENDS ${xml} VERBATIM)
    add_custom_command(OUTPUT ${code}
                       COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
                       DEPENDS ${xml} VERBATIM)
    list(APPEND WAYLAND_PROTOCOL_SOURCES ${header} ${code})
endforeach()

add_library(tessarin_wayland_protocols STATIC ${WAYLAND_PROTOCOL_SOURCES})
set_target_properties(tessarin_wayland_protocols PROPERTIES AUTOMOC OFF AUTORCC OFF)
target_include_directories(tessarin_wayland_protocols PUBLIC ${WAYLAND_PROTOCOLS_DIR})
target_link_libraries(tessarin_wayland_protocols PUBLIC PkgConfig::WAYLAND_CLIENT)
