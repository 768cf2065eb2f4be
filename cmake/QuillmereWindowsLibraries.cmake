# The libraries the Windows build links statically that Debian has no MinGW build of: libpng and
# libjpeg, which JUCE's image code uses (Debian's JUCE turns its bundled copies off). Both are
# built at configure time from Debian's own source packages (apt-get source, which needs a
# deb-src entry: scripts/lib/common.sh adds one), cross-compiled with the same toolchain file.
# The built libraries stay in the build folder, so later configures and builds reuse them.
# zlib is Debian's libz-mingw-w64-dev.
#
# Defines the imported targets quillmere::png, quillmere::jpeg and quillmere::zlib.

set(QUILLMERE_WINDOWS_LIBRARIES_DIR "${CMAKE_BINARY_DIR}/windows-libraries" CACHE PATH
    "Where the Windows builds of libpng and libjpeg are unpacked, built and installed")
set(quillmere_libs_prefix "${QUILLMERE_WINDOWS_LIBRARIES_DIR}/prefix")
set(quillmere_libs_stamp "${quillmere_libs_prefix}/built-from.txt")

find_library(QUILLMERE_MINGW_ZLIB NAMES libz.a REQUIRED
             DOC "zlib for MinGW-w64, static (Debian's libz-mingw-w64-dev)")

function(quillmere_run_step what)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Quillmere: ${what} failed:\n${output}")
    endif()
endfunction()

function(quillmere_build_windows_libraries)
    set(sources "${QUILLMERE_WINDOWS_LIBRARIES_DIR}/src")
    file(REMOVE_RECURSE "${sources}" "${quillmere_libs_prefix}")
    file(MAKE_DIRECTORY "${sources}")

    find_program(QUILLMERE_APT_GET apt-get REQUIRED)
    execute_process(COMMAND "${QUILLMERE_APT_GET}" source --quiet --quiet libpng1.6 libjpeg-turbo
                    WORKING_DIRECTORY "${sources}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Quillmere: apt-get source libpng1.6 libjpeg-turbo failed; apt needs a deb-src entry "
                            "for Debian's main archive (scripts/lib/common.sh: quillmere_ensure_source_packages):\n${output}")
    endif()
    file(GLOB png_source LIST_DIRECTORIES true "${sources}/libpng1.6-*")
    file(GLOB jpeg_source LIST_DIRECTORIES true "${sources}/libjpeg-turbo-*")
    list(FILTER png_source EXCLUDE REGEX "\\.(tar|dsc)")
    list(FILTER jpeg_source EXCLUDE REGEX "\\.(tar|dsc)")
    if(NOT IS_DIRECTORY "${png_source}" OR NOT IS_DIRECTORY "${jpeg_source}")
        message(FATAL_ERROR "Quillmere: no unpacked libpng1.6 or libjpeg-turbo source in ${sources}")
    endif()

    if(DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
        set(jobs "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}")
    else()
        # A few jobs are plenty for two small libraries, also on a shared machine.
        cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
        if(jobs GREATER 4)
            set(jobs 4)
        endif()
    endif()

    set(common
        -G "${CMAKE_GENERATOR}"
        "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}"
        -DCMAKE_BUILD_TYPE=Release
        "-DCMAKE_INSTALL_PREFIX=${quillmere_libs_prefix}"
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON)
    if(CMAKE_C_COMPILER_LAUNCHER)
        list(APPEND common "-DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}")
    endif()

    message(STATUS "Quillmere: building libpng for Windows from ${png_source}")
    quillmere_run_step("configuring libpng" "${CMAKE_COMMAND}" -S "${png_source}" -B "${QUILLMERE_WINDOWS_LIBRARIES_DIR}/build-png"
        ${common} -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
        "-DZLIB_LIBRARY=${QUILLMERE_MINGW_ZLIB}" "-DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include")
    quillmere_run_step("building libpng" "${CMAKE_COMMAND}" --build "${QUILLMERE_WINDOWS_LIBRARIES_DIR}/build-png"
        --target install -j ${jobs})

    message(STATUS "Quillmere: building libjpeg for Windows from ${jpeg_source}")
    quillmere_run_step("configuring libjpeg" "${CMAKE_COMMAND}" -S "${jpeg_source}" -B "${QUILLMERE_WINDOWS_LIBRARIES_DIR}/build-jpeg"
        ${common} -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON)
    quillmere_run_step("building libjpeg" "${CMAKE_COMMAND}" --build "${QUILLMERE_WINDOWS_LIBRARIES_DIR}/build-jpeg"
        --target jpeg-static -j ${jobs})
    # The library and its headers only (its programs are not needed); jpegint.h too, because
    # JUCE's JPEG reader defines JPEG_INTERNALS, which makes jpeglib.h include it.
    file(COPY "${QUILLMERE_WINDOWS_LIBRARIES_DIR}/build-jpeg/libjpeg.a" DESTINATION "${quillmere_libs_prefix}/lib")
    file(COPY "${QUILLMERE_WINDOWS_LIBRARIES_DIR}/build-jpeg/jconfig.h" DESTINATION "${quillmere_libs_prefix}/include")
    foreach(header jpeglib.h jmorecfg.h jerror.h jpegint.h)
        file(COPY "${jpeg_source}/${header}" DESTINATION "${quillmere_libs_prefix}/include")
    endforeach()

    get_filename_component(png_name "${png_source}" NAME)
    get_filename_component(jpeg_name "${jpeg_source}" NAME)
    file(WRITE "${quillmere_libs_stamp}" "${png_name}\n${jpeg_name}\n")
    file(REMOVE_RECURSE "${sources}" "${QUILLMERE_WINDOWS_LIBRARIES_DIR}/build-png" "${QUILLMERE_WINDOWS_LIBRARIES_DIR}/build-jpeg")
endfunction()

if(NOT EXISTS "${quillmere_libs_stamp}")
    quillmere_build_windows_libraries()
endif()
file(STRINGS "${quillmere_libs_stamp}" quillmere_libs_built_from)
message(STATUS "Quillmere: Windows libraries from Debian's ${quillmere_libs_built_from} (${quillmere_libs_prefix})")

find_library(QUILLMERE_WINDOWS_PNG NAMES libpng16.a libpng.a PATHS "${quillmere_libs_prefix}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_library(QUILLMERE_WINDOWS_JPEG NAMES libjpeg.a PATHS "${quillmere_libs_prefix}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

add_library(quillmere::zlib STATIC IMPORTED)
set_target_properties(quillmere::zlib PROPERTIES IMPORTED_LOCATION "${QUILLMERE_MINGW_ZLIB}")

add_library(quillmere::png STATIC IMPORTED)
set_target_properties(quillmere::png PROPERTIES
    IMPORTED_LOCATION "${QUILLMERE_WINDOWS_PNG}"
    INTERFACE_INCLUDE_DIRECTORIES "${quillmere_libs_prefix}/include"
    INTERFACE_LINK_LIBRARIES quillmere::zlib)

# libjpeg-turbo leaves out its `boolean` typedef when windows.h came first, which JUCE's JPEG
# reader needs: compat/mingw/jpeglib.h supplies it ahead of the real header.
add_library(quillmere::jpeg STATIC IMPORTED)
set_target_properties(quillmere::jpeg PROPERTIES
    IMPORTED_LOCATION "${QUILLMERE_WINDOWS_JPEG}"
    INTERFACE_INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/compat/mingw;${quillmere_libs_prefix}/include")
