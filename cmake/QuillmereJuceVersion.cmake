# Which JUCE the build is on, and the bridges that follow from what that JUCE does. Every
# decision that depends on the JUCE being built against is made here, once; the host boundary's
# guards (vst3/) do not depend on it and are built on every JUCE.
#
# Included by the top CMakeLists.txt after JUCE is found and before juce_add_plugin.

# The JUCE version, as "major.minor.build", read from juce_core's header so that an installed JUCE
# and a source checkout are treated alike. For messages and the build's identity only.
file(STRINGS "${JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" quillmere_juce_version_lines
     REGEX "^#define JUCE_(MAJOR_VERSION|MINOR_VERSION|BUILDNUMBER) +[0-9]+")
string(REGEX REPLACE "[^;]*JUCE_[A-Z_]+ +([0-9]+)" "\\1" QUILLMERE_JUCE_VERSION "${quillmere_juce_version_lines}")
string(REPLACE ";" "." QUILLMERE_JUCE_VERSION "${QUILLMERE_JUCE_VERSION}")
if(NOT QUILLMERE_JUCE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "Cannot read JUCE's version from ${JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h")
endif()

# Bridge: the SDK version every class record names. JUCE 7.0.5 bundles VST 3 SDK 3.7.2, 7.0.9
# bundles 3.7.8. The SDK's header keeps a version string that is already defined, so where the
# bundled SDK names another version than the plug-in's, a compile definition on the VST 3 target
# sets it (vst3/Vst3Boundary.cmake); where it names the same, JUCE's stands.
file(STRINGS "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK/pluginterfaces/vst/vsttypes.h"
     quillmere_sdk_version_line REGEX "^#define kVstVersionString")
string(REGEX REPLACE ".*\"(VST [0-9.]+)\".*" "\\1" QUILLMERE_JUCE_SDK_VERSION_STRING "${quillmere_sdk_version_line}")
if(QUILLMERE_JUCE_SDK_VERSION_STRING STREQUAL QUILLMERE_VST3_SDK_VERSION_STRING)
    set(QUILLMERE_BRIDGE_SDK_VERSION_STRING OFF)
else()
    set(QUILLMERE_BRIDGE_SDK_VERSION_STRING ON)
endif()

# juce_add_plugin's extra options. A JUCE that writes moduleinfo.json into the bundle (7.0.6 and
# later) would list the plug-in's classes there while the factory also answers the compatibility
# class; hosts and Steinberg's validator accept only one of the two, and the factory is what every
# JUCE answers alike: the manifest is left out.
set(QUILLMERE_JUCE_PLUGIN_OPTIONS)
if(COMMAND juce_enable_vst3_manifest_step)
    list(APPEND QUILLMERE_JUCE_PLUGIN_OPTIONS VST3_AUTO_MANIFEST FALSE)
endif()

if(QUILLMERE_BRIDGE_SDK_VERSION_STRING)
    message(STATUS "Quillmere: JUCE ${QUILLMERE_JUCE_VERSION} bundles ${QUILLMERE_JUCE_SDK_VERSION_STRING}; class records name ${QUILLMERE_VST3_SDK_VERSION_STRING}")
else()
    message(STATUS "Quillmere: JUCE ${QUILLMERE_JUCE_VERSION} bundles ${QUILLMERE_JUCE_SDK_VERSION_STRING}, as the class records name it")
endif()

# Bridge: JUCE's image and compression code on the system's libpng, libjpeg and zlib. Debian's
# JUCE builds on them itself (its juce_core.h sets JUCE_INCLUDE_PNGLIB_CODE, JUCE_INCLUDE_JPEGLIB_CODE
# and JUCE_INCLUDE_ZLIB_CODE to 0); a JUCE that would compile its own copies into every binary
# (JUCE as its makers ship it, 7.0.9 from its tarball) takes the system's too, so that the module
# and the tool carry no copy of a library the system ships (Debian's packaging refuses one) and
# the editor's picture is decoded by the same libpng on every JUCE. Linux only: the Windows build
# brings its own (cmake/QuillmereWindowsLibraries.cmake).
set(QUILLMERE_BRIDGE_SYSTEM_IMAGE_LIBRARIES OFF)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    file(STRINGS "${JUCE_MODULES_DIR}/juce_core/juce_core.h" quillmere_system_png_line
         REGEX "^#define JUCE_INCLUDE_PNGLIB_CODE 0")
    if(NOT quillmere_system_png_line)
        set(QUILLMERE_BRIDGE_SYSTEM_IMAGE_LIBRARIES ON)
        message(STATUS "Quillmere: JUCE ${QUILLMERE_JUCE_VERSION} would embed libpng, libjpeg and zlib; the system's are used")
    endif()
endif()

# quillmere_use_system_image_libraries(TARGET): where the bridge above is on, the JUCE modules that
# TARGET compiles, and its dependents, take libpng, libjpeg and zlib from the system.
function(quillmere_use_system_image_libraries target)
    if(NOT QUILLMERE_BRIDGE_SYSTEM_IMAGE_LIBRARIES)
        return()
    endif()
    if(NOT TARGET PkgConfig::QUILLMERE_SYSTEM_IMAGE_LIBRARIES)
        find_package(PkgConfig REQUIRED)
        pkg_check_modules(QUILLMERE_SYSTEM_IMAGE_LIBRARIES REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
    endif()
    target_compile_definitions(${target} PUBLIC JUCE_INCLUDE_PNGLIB_CODE=0 JUCE_INCLUDE_JPEGLIB_CODE=0
                                                JUCE_INCLUDE_ZLIB_CODE=0)
    target_link_libraries(${target} PUBLIC PkgConfig::QUILLMERE_SYSTEM_IMAGE_LIBRARIES)
endfunction()
