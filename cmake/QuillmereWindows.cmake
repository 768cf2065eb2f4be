# The Windows x64 module (preset "windows", cross-built with MinGW-w64): the libraries JUCE's
# image code links, a static runtime, and the module's version resource. Included by the top
# CMakeLists.txt after the plug-in's targets exist, on Windows only.

include(cmake/QuillmereWindowsLibraries.cmake)

# JUCE's modules name their Windows system libraries themselves; the image libraries and zlib
# are ours to give (Debian's JUCE uses the system's copies, never its bundled ones).
# libjpeg first: its folder of compat/mingw must precede the shared include folder.
target_link_libraries(Quillmere PUBLIC quillmere::jpeg quillmere::png quillmere::zlib)

# The version resource: JUCE 7.0.5's CMake writes one (resources.rc) for applications only. Ours
# steps aside when a JUCE gives the plug-in its own; tests/windows checks the strings either way.
get_target_property(quillmere_vst3_sources Quillmere_VST3 SOURCES)
list(FILTER quillmere_vst3_sources INCLUDE REGEX "resources\\.rc$")
if(NOT quillmere_vst3_sources)
    string(REPLACE "." "," QUILLMERE_RC_VERSION_COMMAS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    set(QUILLMERE_VERSION_RC "${CMAKE_BINARY_DIR}/QuillmereVersion.rc")
    configure_file(cmake/QuillmereVersion.rc.in "${QUILLMERE_VERSION_RC}" @ONLY)
    target_sources(Quillmere_VST3 PRIVATE "${QUILLMERE_VERSION_RC}")
else()
    message(STATUS "Quillmere: JUCE ${QUILLMERE_JUCE_VERSION} writes the module's version resource itself")
endif()

# Release modules carry no symbol table: a host needs only the exports.
target_link_options(Quillmere_VST3 PRIVATE $<$<CONFIG:Release>:-s>)

# The factory presets the user package and its tests take: the Linux release build's, made by
# tools/presets (cmake/QuillmereWindowsPackage.cmake says why they serve Windows as they are).
set(QUILLMERE_FACTORY_PRESET_DIR "${PROJECT_SOURCE_DIR}/build/release/presets" CACHE PATH
    "Folder of the factory presets (.vstpreset) for the Windows package: the Linux release build's")

# The installer, made by every build.
include(cmake/QuillmereWindowsInstaller.cmake)
