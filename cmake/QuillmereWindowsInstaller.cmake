# The Windows installer: Quillmere-<version>-windows-x64-setup.exe in the build folder, made by
# Debian's NSIS (makensis) with every build of the windows preset. The script is
# packaging/windows/Quillmere.nsi.in, filled here from the build's identity; its file lists come
# from the built bundle and the factory presets (packaging/windows/make-installer.cmake).
# Included by cmake/QuillmereWindows.cmake; the tests are in tests/windows.

find_program(QUILLMERE_MAKENSIS makensis REQUIRED DOC "NSIS's compiler (Debian's nsis)")

set(QUILLMERE_INSTALLER_DIR "${CMAKE_BINARY_DIR}/installer")
set(QUILLMERE_INSTALLER_FILE "${CMAKE_BINARY_DIR}/Quillmere-${PROJECT_VERSION}-windows-x64-setup.exe")
set(QUILLMERE_INSTALLER_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
# The key of the entry in Windows' list of installed programs.
set(QUILLMERE_UNINSTALL_KEY_NAME "${QUILLMERE_COMPANY_NAME} ${QUILLMERE_PRODUCT_NAME}")
if(NOT EXISTS "${QUILLMERE_INSTALLER_LICENSE}")
    message(FATAL_ERROR "The installer shows and installs ${QUILLMERE_INSTALLER_LICENSE}, which is missing")
endif()

configure_file(packaging/windows/Quillmere.nsi.in "${QUILLMERE_INSTALLER_DIR}/Quillmere.nsi" @ONLY)
configure_file(packaging/windows/README.txt.in "${QUILLMERE_INSTALLER_DIR}/README.txt" @ONLY NEWLINE_STYLE CRLF)

# The presets are the Linux release build's; a new or changed one re-configures.
file(GLOB quillmere_installer_presets CONFIGURE_DEPENDS "${QUILLMERE_FACTORY_PRESET_DIR}/*.vstpreset")

# Runs make-installer.cmake; extra arguments are makensis definitions (-DNAME=value).
function(quillmere_make_installer output)
    set(defines "${ARGN}")
    list(JOIN defines "$<SEMICOLON>" defines)
    set(extra_depends "${QUILLMERE_INSTALLER_DIR}/Quillmere.nsi")
    if(defines)
        # after the installer itself: both write the same file lists
        list(APPEND extra_depends "${QUILLMERE_INSTALLER_FILE}")
    endif()
    add_custom_command(OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=$<GENEX_EVAL:$<TARGET_PROPERTY:Quillmere_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
            "-DPRESET_DIR=${QUILLMERE_FACTORY_PRESET_DIR}" "-DWORK_DIR=${QUILLMERE_INSTALLER_DIR}"
            "-DMAKENSIS=${QUILLMERE_MAKENSIS}" "-DCOMPANY=${QUILLMERE_COMPANY_NAME}"
            "-DPRODUCT=${QUILLMERE_PRODUCT_NAME}" "-DDEFINES=${defines}"
            -P "${PROJECT_SOURCE_DIR}/packaging/windows/make-installer.cmake"
        DEPENDS Quillmere_VST3 ${quillmere_installer_presets} "${QUILLMERE_INSTALLER_LICENSE}" ${extra_depends}
            "${QUILLMERE_INSTALLER_DIR}/README.txt" "${PROJECT_SOURCE_DIR}/packaging/windows/make-installer.cmake"
        COMMENT "Making the Windows installer ${output} (NSIS)"
        VERBATIM)
endfunction()

quillmere_make_installer("${QUILLMERE_INSTALLER_FILE}")
add_custom_target(quillmere_installer ALL DEPENDS "${QUILLMERE_INSTALLER_FILE}")

# The upgrade test's older version: this installer built as 1.0.0 (quickly compressed).
if(QUILLMERE_BUILD_TESTS)
    set(QUILLMERE_OLDER_INSTALLER "${CMAKE_BINARY_DIR}/tests/Quillmere-1.0.0-windows-x64-setup.exe")
    quillmere_make_installer("${QUILLMERE_OLDER_INSTALLER}" -DQUILLMERE_VERSION=1.0.0
        "-DQUILLMERE_OUTFILE=${QUILLMERE_OLDER_INSTALLER}" -DQUILLMERE_COMPRESSOR=zlib)
    add_custom_target(quillmere_older_installer ALL DEPENDS "${QUILLMERE_OLDER_INSTALLER}")
endif()
