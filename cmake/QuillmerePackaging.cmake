# Windows builds make a zip for users instead (cmake/QuillmereWindowsPackage.cmake).
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    include(cmake/QuillmereWindowsPackage.cmake)
    return()
endif()

# The Debian package: `cpack -G DEB` in a build folder (after a Release build) gives
# quillmere_<version>_<arch>.deb with the VST 3 bundle in /usr/lib/vst3, the factory presets in
# /usr/share/vst3/presets/Orvendal/<product>/, quillmere-render in /usr/bin and its manual page.
# Its dependencies are worked out from the binaries by dpkg-shlibdeps (Debian's dpkg-dev).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillmere")
set(CPACK_PACKAGE_VENDOR "${QUILLMERE_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${QUILLMERE_COMPANY_NAME} <${QUILLMERE_COMPANY_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QUILLMERE_PRODUCT_NAME}: a VST 3 saturation effect for vocals")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Quillmere adds warmth, density and edge to a voice: a VST 3 effect with three controls\n"
    "(Input drive, Mix and Output level) that any VST 3 host on the machine finds under the\n"
    "effects. The package also brings five factory presets and quillmere-render, a command-line\n"
    "host that renders WAV, AIFF and FLAC files through the plug-in and plots what its\n"
    "settings do.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${QUILLMERE_COMPANY_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The plug-in, its presets and the tool: one package for users.
set(CPACK_COMPONENTS_ALL QuillmerePlugin QuillmerePresets QuillmereTools)
set(CPACK_DEB_COMPONENT_INSTALL OFF)

include(CPack)
