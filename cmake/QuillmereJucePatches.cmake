# Patches of our own to the JUCE modules, for gaps that can only be closed inside JUCE.
#
# Each patch is applied at configure time to a copy of the installed file under the build
# folder, never to the installed JUCE and never to a copy kept in the repository. The patched
# copy's folder goes first on the include path of the one target that needs it, so the rest of
# the build keeps seeing the installed JUCE. Each patch steps aside on a JUCE that no longer has the
# code it mends: one it does not apply to.

option(QUILLMERE_PATCH_JUCE_VST3_PROCESS
       "Where JUCE's VST 3 client allocates in process(), patch a build copy of its buffer mapping"
       ON)

# JUCE 7.0.5's VST 3 client allocates on the audio thread in every process() call (it copies a
# small vector while mapping the host's buffers); 7.0.6 changed that code, and the patch no longer
# applies there. The real-time tests through the bundle check that process() allocates nothing on
# every JUCE. The code sits in
# juce_audio_processors/format_types/juce_VST3Common.h, which only the VST 3 client's translation
# unit includes in this build (we host no VST 3 plug-ins), so the patched copy is put in front of
# that target's include path alone.
function(quillmere_patch_juce_vst3_process target)
    set(juce_version "${QUILLMERE_JUCE_VERSION}")
    set(relative "juce_audio_processors/format_types/juce_VST3Common.h")
    set(patch_file "${PROJECT_SOURCE_DIR}/compat/juce-7.0.5-vst3-process-no-allocation.patch")
    set(overlay "${CMAKE_BINARY_DIR}/juce-patched")
    file(REMOVE_RECURSE "${overlay}")

    if(NOT QUILLMERE_PATCH_JUCE_VST3_PROCESS)
        message(STATUS "Quillmere: JUCE ${juce_version}, VST 3 process() used as JUCE ships it (patch turned off)")
        return()
    endif()

    find_program(QUILLMERE_PATCH_PROGRAM patch REQUIRED)

    # Whether this JUCE has the allocating code: the patch applies to it cleanly.
    execute_process(
        COMMAND "${QUILLMERE_PATCH_PROGRAM}" --dry-run --batch --forward --silent -p1 -d "${JUCE_MODULES_DIR}"
                -i "${patch_file}"
        RESULT_VARIABLE applies
        OUTPUT_QUIET ERROR_QUIET)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${patch_file}" "${JUCE_MODULES_DIR}/${relative}")
    if(NOT applies EQUAL 0)
        message(STATUS "Quillmere: JUCE ${juce_version}, VST 3 process() used as JUCE ships it (no allocating copy to patch)")
        return()
    endif()

    get_filename_component(destination_folder "${overlay}/${relative}" DIRECTORY)
    file(MAKE_DIRECTORY "${destination_folder}")
    file(COPY_FILE "${JUCE_MODULES_DIR}/${relative}" "${overlay}/${relative}")

    execute_process(
        COMMAND "${QUILLMERE_PATCH_PROGRAM}" --batch --forward --silent -p1 -d "${overlay}" -i "${patch_file}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "Quillmere: ${patch_file} does not apply to JUCE ${juce_version}:\n${output}")
    endif()

    target_include_directories(${target} BEFORE PRIVATE "${overlay}")
    message(STATUS "Quillmere: JUCE ${juce_version}, VST 3 process() patched (${patch_file})")
endfunction()
