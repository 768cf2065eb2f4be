# Cross-compiling the Windows x64 plug-in on Debian with MinGW-w64 (gcc, posix threads):
# cmake --preset windows. Debian's JUCE serves this build: its CMake package and its prebuilt
# juceaide run on the build machine, its module sources compile for Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(QUILLMERE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLMERE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLMERE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLMERE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${QUILLMERE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUILLMERE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Libraries and headers come from the MinGW tree (and the libraries we build into it, see
# cmake/QuillmereWindowsLibraries.cmake); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${QUILLMERE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's JUCE package lies outside the find root: name it directly.
if(NOT DEFINED JUCE_DIR)
    file(GLOB quillmere_juce_dirs LIST_DIRECTORIES true /usr/lib/x86_64-linux-gnu/cmake/JUCE-*)
    list(SORT quillmere_juce_dirs)
    list(POP_BACK quillmere_juce_dirs quillmere_juce_dir)
    set(JUCE_DIR "${quillmere_juce_dir}" CACHE PATH "Debian's JUCE CMake package")
endif()

# The C++ runtime, libgcc and winpthread go into the DLL and the test programs, so that they
# need nothing but Windows' own DLLs.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
