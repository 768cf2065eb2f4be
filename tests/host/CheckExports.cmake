# Checks that the VST 3 module exports exactly its entry points and nothing else.
# cmake -DNM=<nm> -DMODULE=<library inside the bundle> -DEXPECTED="GetPluginFactory;ModuleEntry;ModuleExit" -P CheckExports.cmake
execute_process(COMMAND "${NM}" -D --defined-only --format=posix "${MODULE}"
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${MODULE}")
endif()

string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(exported)
foreach(line IN LISTS lines)
    string(REGEX MATCH "^[^ ]+" name "${line}")
    list(APPEND exported "${name}")
endforeach()
list(SORT exported)
set(expected ${EXPECTED})
list(SORT expected)

if(NOT exported STREQUAL expected)
    message(FATAL_ERROR "The module exports:\n  ${exported}\nbut must export exactly:\n  ${expected}")
endif()
message(STATUS "Exports exactly: ${exported}")
