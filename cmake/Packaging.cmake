# `make package`: a Debian package built by CPack. Its dependencies are the shared libraries the
# binary links (dpkg-shlibdeps) plus what it only loads at run time.

set(TESSARIN_MAINTAINER "Tessarin developers <tessarin@example.org>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessarin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tessarin developers")
set(CPACK_PACKAGE_CONTACT ${TESSARIN_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "clipboard manager with an encrypted history and phone transfer")
# The long description below the summary line; CPack indents it.
set(CPACK_PACKAGE_DESCRIPTION
    "Tessarin lives in the system tray and keeps an encrypted history of
everything you copy: text, rich text, images and files. Any earlier item goes
back into the application you were using, from the tray menu or from menus
that global hot keys open at the pointer. It also keeps text snippets in
folders, and a short-lived server on the local network lets a phone that
scans a QR code exchange texts and files with this computer through a web
page.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Loaded at run time, so shlibdeps cannot see them: the X11 platform plugin, the SVG plugins
# that draw the icons, Qt's Chinese standard texts, and libsecret, which QtKeychain opens to
# reach the Secret Service.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, qt6-translations-l10n, libsecret-1-0")
# The key of the encrypted history lives in a Secret Service (or KWallet); without one the
# program says so at start. TIFF clipboard images, Chinese glyphs and colour emoji come from
# these too, and the words inside images that the history search finds come from Tesseract, run
# as a child.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "gnome-keyring | kwalletmanager | keepassxc, qt6-image-formats-plugins, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei, fonts-noto-color-emoji, tesseract-ocr, tesseract-ocr-chi-sim, tesseract-ocr-eng")
include(CPack)
