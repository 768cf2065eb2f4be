# Runs quillmere_boundary_dump on two bundles and fails, showing the difference, unless the two
# dumps are the same byte for byte.
#
#   cmake -DDUMP=<quillmere_boundary_dump> -DREFERENCE=<bundle> -DBUNDLE=<bundle> -DSCRATCH=<folder>
#         -P CompareDumps.cmake
#
# With REFERENCE and BUNDLE the same bundle, the dump is checked to be the same on every run.

foreach(variable DUMP REFERENCE BUNDLE SCRATCH)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "CompareDumps.cmake needs -D${variable}=...")
    endif()
endforeach()
if(NOT IS_DIRECTORY "${REFERENCE}")
    message(FATAL_ERROR "No bundle at ${REFERENCE}: build it first")
endif()

file(MAKE_DIRECTORY "${SCRATCH}")
set(reference_dump "${SCRATCH}/reference.txt")
set(bundle_dump "${SCRATCH}/bundle.txt")

foreach(side reference bundle)
    if(side STREQUAL "reference")
        set(path "${REFERENCE}")
    else()
        set(path "${BUNDLE}")
    endif()
    execute_process(COMMAND "${DUMP}" "${path}"
        OUTPUT_FILE "${${side}_dump}"
        ERROR_VARIABLE errors
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "quillmere_boundary_dump failed on ${path} (${result}):\n${errors}")
    endif()
endforeach()

file(SHA256 "${reference_dump}" reference_hash)
file(SHA256 "${bundle_dump}" bundle_hash)
file(STRINGS "${bundle_dump}" lines)
list(LENGTH lines line_count)
if(reference_hash STREQUAL bundle_hash)
    message(STATUS "The same ${line_count} lines from ${REFERENCE} and ${BUNDLE}")
    return()
endif()

execute_process(COMMAND diff -u --label "${REFERENCE}" --label "${BUNDLE}" "${reference_dump}" "${bundle_dump}"
    OUTPUT_VARIABLE difference)
message(FATAL_ERROR "Hosts see another plug-in in ${BUNDLE} than in ${REFERENCE}:\n${difference}")
