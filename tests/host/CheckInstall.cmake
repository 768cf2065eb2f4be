# Installs the plug-in the two ways the README gives, into a scratch folder, and loads each
# installed bundle with the host-boundary tests: per user (--prefix "$HOME" gives ~/.vst3) and
# system-wide (--prefix /usr gives /usr/lib/vst3, here under DESTDIR).
# cmake -DBUILD_DIR=... -DSCRATCH=... -DBUNDLE_NAME=... -DHOST_TESTS=... [-DFOLDER=...] -P CheckInstall.cmake
file(REMOVE_RECURSE "${SCRATCH}")
string(REGEX REPLACE "\\.vst3$" "" stem "${BUNDLE_NAME}")

function(check_install what expected_folder)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${ARGN}
        "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --component QuillmerePlugin ${install_args}
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what}: cmake --install failed")
    endif()

    set(bundle "${expected_folder}/${BUNDLE_NAME}")
    file(GLOB library "${bundle}/Contents/*-linux/${stem}.so")
    if(NOT library)
        file(GLOB_RECURSE found "${SCRATCH}/*")
        message(FATAL_ERROR "${what}: no ${stem}.so in ${bundle}; installed: ${found}")
    endif()

    execute_process(COMMAND "${CMAKE_COMMAND}" -E env "QUILLMERE_VST3_BUNDLE=${bundle}"
        "${HOST_TESTS}" "--gtest_filter=HostIdentity.ListsExactlyThreeClassRecords*:HostIdentity.Compatibility*"
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${what}: the installed bundle ${bundle} does not show hosts the plug-in")
    endif()
    message(STATUS "${what}: ${bundle}")
endfunction()

set(home "${SCRATCH}/home")
set(install_args --prefix "${home}")
if(FOLDER)
    check_install("per user" "${home}/${FOLDER}" "HOME=${home}")
else()
    check_install("per user" "${home}/.vst3" "HOME=${home}")
endif()

set(install_args --prefix /usr)
if(FOLDER)
    check_install("system-wide" "${SCRATCH}/root/usr/${FOLDER}" "DESTDIR=${SCRATCH}/root")
else()
    check_install("system-wide" "${SCRATCH}/root/usr/lib/vst3" "DESTDIR=${SCRATCH}/root")
endif()

file(REMOVE_RECURSE "${SCRATCH}")
