# Windows builds make a zip for users instead (cmake/QuillmereWindowsPackage.cmake).
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
    include(cmake/QuillmereWindowsPackage.cmake)
    return()
endif()

# The Debian package: `cpack -G DEB` in a build folder (after a Release build) gives
# quillmere_<version>_<arch>.deb with the VST 3 bundle in /usr/lib/vst3, the factory presets in
# /usr/share/vst3/presets/Orvendal/<product>/, quillmere-render in /usr/bin and its manual page.
# Its dependencies are worked out from the binaries by dpkg-shlibdeps (Debian's dpkg-dev), plus
# the X11 libraries the editor opens at run time, which dpkg-shlibdeps cannot see. lintian
# accepts it without an error or a warning (tests/package/DebianPackageTest.sh).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillmere")
set(CPACK_PACKAGE_VENDOR "${QUILLMERE_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${QUILLMERE_COMPANY_NAME} <${QUILLMERE_COMPANY_EMAIL}>")
# Debian wants a summary that does not start with the package's name and lines of at most 80.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "VST 3 saturation effect for vocals")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "${QUILLMERE_PRODUCT_NAME} adds warmth, density and edge to a voice:\n"
    "a VST 3 effect with three controls (Input drive, Mix and Output level)\n"
    "that any VST 3 host on the machine finds under the effects. The package\n"
    "also brings five factory presets and quillmere-render, a command-line\n"
    "host that renders WAV, AIFF and FLAC files through the plug-in and plots\n"
    "what its settings do.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${QUILLMERE_COMPANY_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# JUCE 7.0.5's X11 code (juce_gui_basics/native/x11) opens these by name when the editor opens.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2")
# A Debian revision: the package is made from this tree, not by Debian from a source tarball.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(QUILLMERE_DEBIAN_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# /usr/share/doc/quillmere: the copyright (ours, JUCE's and the VST 3 SDK's) and the changelog.
set(QUILLMERE_DEBIAN_DOC_DIR "${CMAKE_BINARY_DIR}/debian-doc")
configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in" "${QUILLMERE_DEBIAN_DOC_DIR}/changelog.Debian" @ONLY)
add_custom_command(OUTPUT "${QUILLMERE_DEBIAN_DOC_DIR}/changelog.Debian.gz"
    COMMAND gzip -n -9 -f -k "${QUILLMERE_DEBIAN_DOC_DIR}/changelog.Debian"
    DEPENDS "${QUILLMERE_DEBIAN_DOC_DIR}/changelog.Debian"
    COMMENT "Compressing the Debian changelog"
    VERBATIM)
add_custom_target(quillmere_debian_changelog ALL DEPENDS "${QUILLMERE_DEBIAN_DOC_DIR}/changelog.Debian.gz")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/debian/copyright" "${QUILLMERE_DEBIAN_DOC_DIR}/changelog.Debian.gz"
    DESTINATION share/doc/quillmere COMPONENT QuillmereDebianDocs)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides" RENAME quillmere
    DESTINATION share/lintian/overrides COMPONENT QuillmereDebianDocs)

# cpack strips what it installs (CPACK_STRIP_FILES sets CMAKE_INSTALL_DO_STRIP), as dh_strip
# does: the bundle's module, which the install copies as a folder, here too, and the
# compiler's .comment and .note sections of both binaries. A shared object needs no execute bit.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        set(module \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/vst3/${QUILLMERE_BUNDLE_NAME}/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux/${QUILLMERE_PRODUCT_NAME}.so\")
        if(EXISTS \"\${module}\")
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note --strip-unneeded \"\${module}\" COMMAND_ERROR_IS_FATAL ANY)
            file(CHMOD \"\${module}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endif()
        set(tool \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quillmere-render\")
        if(EXISTS \"\${tool}\")
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note \"\${tool}\" COMMAND_ERROR_IS_FATAL ANY)
        endif()
    endif()
    " COMPONENT QuillmereDebianDocs)

# The plug-in, its presets and the tool: one package for users.
set(CPACK_COMPONENTS_ALL QuillmerePlugin QuillmerePresets QuillmereTools QuillmereDebianDocs)
set(CPACK_DEB_COMPONENT_INSTALL OFF)

include(CPack)
