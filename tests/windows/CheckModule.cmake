# Checks the Windows module as a file, the way Windows and a host see it before loading it:
#   cmake -DOBJDUMP=<objdump> -DWINDRES=<windres> -DMODULE=<DLL> -DSYSTEM_DIR=<system32> -P CheckModule.cmake
# - it exports exactly GetPluginFactory, InitDll and ExitDll;
# - every DLL it imports is one of Windows' own (found in a fresh Wine prefix's system32 folder),
#   so the C++ runtime, libgcc, winpthread, zlib, libpng and libjpeg are inside it;
# - its version resource carries the product's identity.
cmake_minimum_required(VERSION 3.22)
set(failures "")

execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump -p failed on ${MODULE}")
endif()

# Exports: the names listed after "[Ordinal/Name Pointer] Table".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" export_table "${headers}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" exported "${export_table}")
list(TRANSFORM exported REPLACE "^\\[ *[0-9]+\\] " "")
list(SORT exported)
if(NOT exported STREQUAL "ExitDll;GetPluginFactory;InitDll")
    string(APPEND failures "The module exports [${exported}], not exactly ExitDll, GetPluginFactory and InitDll.\n")
endif()

# Imports: every "DLL Name:" line.
string(REGEX MATCHALL "DLL Name: [^\n]+" imported "${headers}")
list(TRANSFORM imported REPLACE "^DLL Name: " "")
if(NOT imported)
    string(APPEND failures "objdump lists no imported DLL at all.\n")
endif()
file(GLOB system_dlls RELATIVE "${SYSTEM_DIR}" "${SYSTEM_DIR}/*.dll")
list(TRANSFORM system_dlls TOLOWER)
foreach(dll IN LISTS imported)
    string(TOLOWER "${dll}" lower)
    if(lower MATCHES "^(libstdc|libgcc|libwinpthread|zlib|libz|libpng|libjpeg)" OR NOT lower IN_LIST system_dlls)
        string(APPEND failures "The module imports ${dll}, which is not a Windows system DLL.\n")
    endif()
endforeach()

# The version resource, decompiled.
execute_process(COMMAND "${WINDRES}" -i "${MODULE}" -J coff -O rc OUTPUT_VARIABLE resource RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    string(APPEND failures "windres cannot read the module's resources.\n")
endif()
foreach(expected
        "FILEVERSION 1, 0, 1, 0"
        "PRODUCTVERSION 1, 0, 1, 0"
        "VALUE \"CompanyName\", \"Orvendal\""
        "VALUE \"FileDescription\", \"Quillmere Vocal Saturation Plugin\""
        "VALUE \"ProductName\", \"Quillmere Vocal Saturation Plugin\""
        "VALUE \"FileVersion\", \"1.0.1\""
        "VALUE \"ProductVersion\", \"1.0.1\"")
    string(FIND "${resource}" "${expected}" at)
    if(at EQUAL -1)
        string(APPEND failures "The version resource lacks: ${expected}\n")
    endif()
endforeach()
if(NOT resource MATCHES "VALUE \"LegalCopyright\", \"[^\"]*Orvendal[^\"]*\"")
    string(APPEND failures "The version resource's legal notice does not name Orvendal.\n")
endif()

if(failures)
    message(FATAL_ERROR "${failures}")
endif()
message(STATUS "Exports ${exported}; imports only system DLLs (${imported}); version resource complete")
