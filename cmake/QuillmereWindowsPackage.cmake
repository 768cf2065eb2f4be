# The user packages for Windows. The installer is made by every build
# (cmake/QuillmereWindowsInstaller.cmake). `cpack` in
# build/windows (after a build) gives the zip for those who copy by hand,
# Quillmere-<version>-windows-x64.zip, laid out for the folders Windows hosts look in:
#   Common Files/VST3/<bundle>                          -> C:\Program Files\Common Files\VST3\
#   VST3 Presets/Orvendal/<product>/*.vstpreset         -> %USERPROFILE%\Documents\VST3 Presets\
#   INSTALL.txt (and LICENSE.txt when the repository has a LICENSE)
# The bundle's folder comes from QUILLMERE_VST3_INSTALL_DIR (the windows preset sets it).
#
# The factory presets are the ones the Linux build makes (tools/presets: quillmere-render saves
# the component state the plug-in gives); the plug-in stores the same bytes on both platforms,
# which the Windows tests check under Wine.
# QUILLMERE_FACTORY_PRESET_DIR: cmake/QuillmereWindows.cmake.

set(preset_subfolder "VST3 Presets/${QUILLMERE_COMPANY_NAME}/${QUILLMERE_PRODUCT_NAME}")
install(CODE "
    file(GLOB presets \"${QUILLMERE_FACTORY_PRESET_DIR}/*.vstpreset\")
    if(NOT presets)
        message(FATAL_ERROR \"No factory presets in ${QUILLMERE_FACTORY_PRESET_DIR}: build the release preset first\")
    endif()
    file(INSTALL \${presets} DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${preset_subfolder}\")
    " COMPONENT QuillmerePresets)

set(VERSION "${PROJECT_VERSION}")
set(WEBSITE "${QUILLMERE_COMPANY_WEBSITE}")
set(EMAIL "${QUILLMERE_COMPANY_EMAIL}")
configure_file(packaging/windows/INSTALL.txt.in "${CMAKE_BINARY_DIR}/INSTALL.txt" @ONLY NEWLINE_STYLE CRLF)
install(FILES "${CMAKE_BINARY_DIR}/INSTALL.txt" DESTINATION . COMPONENT QuillmereDocs)
if(EXISTS "${PROJECT_SOURCE_DIR}/LICENSE")
    install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . RENAME LICENSE.txt COMPONENT QuillmereDocs)
endif()

set(CPACK_GENERATOR "ZIP")
set(CPACK_PACKAGE_NAME "Quillmere")
set(CPACK_PACKAGE_VENDOR "${QUILLMERE_COMPANY_NAME}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "Quillmere-${PROJECT_VERSION}-windows-x64")
set(CPACK_COMPONENTS_ALL QuillmerePlugin QuillmerePresets QuillmereDocs)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
