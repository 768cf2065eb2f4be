# Warnings are errors in our own sources. JUCE's own translation units keep their defaults:
# g++ 12 reports false positives inside JUCE that are not ours to fix.
set(QUILLMERE_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wconversion
    -Wsign-conversion -Wdouble-promotion -Wcast-align -Wnull-dereference -Werror)

# JUCE's headers are read as system headers in our sources, so its own warnings stay its own.
list(APPEND QUILLMERE_WARNING_FLAGS -isystem "${JUCE_MODULES_DIR}")

function(quillmere_strict_warnings)
    foreach(source IN LISTS ARGN)
        set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_OPTIONS ${QUILLMERE_WARNING_FLAGS})
    endforeach()
endfunction()

# Tests and tools: warnings are errors too, without the strict numeric-conversion checks that
# test tables and command-line parsing would drown in casts.
set(QUILLMERE_LIGHT_WARNING_FLAGS -Wall -Wextra -Wshadow -Werror -isystem "${JUCE_MODULES_DIR}")

function(quillmere_warnings)
    foreach(source IN LISTS ARGN)
        set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_OPTIONS ${QUILLMERE_LIGHT_WARNING_FLAGS})
    endforeach()
endfunction()
