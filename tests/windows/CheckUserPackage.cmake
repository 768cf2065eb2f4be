# Builds the Windows user package with CPack, unpacks it, checks its layout, and runs the
# host-boundary suites and the factory-preset check under Wine against what it unpacked:
#   cmake -DBUILD_DIR=<build/windows> -DSCRATCH=<folder> -DWINE_RUN=<wine-run.sh> -DPREFIX=<wine prefix>
#         -DHOST_TESTS=<quillmere_host_tests.exe> -DMODULE=<built DLL> -P CheckUserPackage.cmake
cmake_minimum_required(VERSION 3.22)

set(product "Quillmere Vocal Saturation Plugin")
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}/unpacked")

execute_process(COMMAND "${CMAKE_CPACK_COMMAND}" --config "${BUILD_DIR}/CPackConfig.cmake" -B "${SCRATCH}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(GLOB zips "${SCRATCH}/Quillmere-*-windows-x64.zip")
if(NOT status EQUAL 0 OR NOT zips)
    message(FATAL_ERROR "cpack made no zip:\n${output}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${zips}" WORKING_DIRECTORY "${SCRATCH}/unpacked"
    RESULT_VARIABLE status)
file(GLOB top LIST_DIRECTORIES true "${SCRATCH}/unpacked/*")
if(NOT status EQUAL 0 OR NOT IS_DIRECTORY "${top}")
    message(FATAL_ERROR "The zip does not unpack into one folder")
endif()

set(failures "")
set(bundle "${top}/Common Files/VST3/${product}.vst3")
set(dll "${bundle}/Contents/x86_64-win/${product}.vst3")
set(presets "${top}/VST3 Presets/Orvendal/${product}")
foreach(path "${dll}" "${top}/INSTALL.txt")
    if(NOT EXISTS "${path}")
        string(APPEND failures "missing: ${path}\n")
    endif()
endforeach()
file(GLOB preset_files "${presets}/*.vstpreset")
list(LENGTH preset_files preset_count)
if(NOT preset_count EQUAL 5)
    string(APPEND failures "${preset_count} presets in ${presets}, not the five factory presets\n")
endif()
if(EXISTS "${dll}")
    file(SHA256 "${dll}" packed)
    file(SHA256 "${MODULE}" built)
    if(NOT packed STREQUAL built)
        string(APPEND failures "the zip's module differs from the built one\n")
    endif()
endif()
if(EXISTS "${SOURCE_DIR}/LICENSE" AND NOT EXISTS "${top}/LICENSE.txt")
    string(APPEND failures "the repository's LICENSE is not in the zip\n")
endif()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()

# The unpacked bundle and presets, as Windows programs see them (Wine maps / to Z:).
set(ENV{QUILLMERE_VST3_BUNDLE} "Z:${bundle}")
set(ENV{QUILLMERE_FACTORY_PRESET_DIR} "Z:${presets}")
execute_process(COMMAND "${WINE_RUN}" "${PREFIX}" "${HOST_TESTS}" --gtest_brief=1
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "The unpacked bundle fails the host-boundary suites:\n${output}")
endif()
message(STATUS "The zip unpacks to the bundle, ${preset_count} presets and the install note; its bundle passes the suites")
