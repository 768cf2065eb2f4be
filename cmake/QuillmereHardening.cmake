# Debian's hardening for the binaries we ship: checked bounds in the C library's string and
# memory calls, stack protectors, and relocations read-only and bound at load time. For
# release builds on Linux (the fortified calls need the optimiser; the sanitizer presets bring
# their own checks). Applied to every target whose code ends up in the package, JUCE's modules
# compiled into them included.
function(quillmere_harden target)
    if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        return()
    endif()
    target_compile_options(${target} PRIVATE
        $<$<CONFIG:Release>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong>)
    if(NOT type STREQUAL "STATIC_LIBRARY")
        target_link_options(${target} PRIVATE $<$<CONFIG:Release>:LINKER:-z,relro,-z,now>)
    endif()
endfunction()
