# Patches of our own to the JUCE modules, for gaps that can only be closed inside JUCE.
#
# Each patch is applied at configure time to a copy of the installed file under the build
# folder, never to the installed JUCE and never to a copy kept in the repository. The patched
# copy's folder goes first on the include path of the one target that needs it, so the rest of
# the build keeps seeing the installed JUCE. Each patch steps aside on the JUCE version that
# fixed the gap.

option(QUILLMERE_PATCH_JUCE_VST3_PROCESS
       "Below JUCE 7.0.6, patch a build copy of the VST 3 client's buffer mapping so process() allocates nothing"
       ON)

# JUCE 7.0.5's VST 3 client allocates on the audio thread in every process() call (it copies a
# small vector while mapping the host's buffers); 7.0.6 fixed it. The code sits in
# juce_audio_processors/format_types/juce_VST3Common.h, which only the VST 3 client's translation
# unit includes in this build (we host no VST 3 plug-ins), so the patched copy is put in front of
# that target's include path alone.
function(quillmere_patch_juce_vst3_process target)
    set(juce_version "${QUILLMERE_JUCE_VERSION}")

    if(NOT QUILLMERE_PATCH_JUCE_VST3_PROCESS OR NOT juce_version VERSION_LESS 7.0.6)
        message(STATUS "Quillmere: JUCE ${juce_version}, VST 3 process() used as JUCE ships it")
        return()
    endif()

    find_program(QUILLMERE_PATCH_PROGRAM patch REQUIRED)

    set(relative "juce_audio_processors/format_types/juce_VST3Common.h")
    set(patch_file "${PROJECT_SOURCE_DIR}/compat/juce-7.0.5-vst3-process-no-allocation.patch")
    set(overlay "${CMAKE_BINARY_DIR}/juce-patched")

    file(REMOVE_RECURSE "${overlay}")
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

    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 "${patch_file}" "${JUCE_MODULES_DIR}/${relative}")

    target_include_directories(${target} BEFORE PRIVATE "${overlay}")
    message(STATUS "Quillmere: JUCE ${juce_version}, VST 3 process() patched (${patch_file})")
endfunction()
