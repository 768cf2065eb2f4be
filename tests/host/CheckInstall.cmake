# Installs the build into a scratch root (DESTDIR, prefix /usr) and loads the installed bundle with
# the host-boundary tests: the bundle must land in the VST 3 folder of its install scope.
# cmake -DBUILD_DIR=... -DSCRATCH=... -DINSTALL_DIR=... -DBUNDLE_NAME=... -DHOST_TESTS=... -P CheckInstall.cmake
file(REMOVE_RECURSE "${SCRATCH}")

execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${SCRATCH}/root"
        "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr --component vst3
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
endif()

if(IS_ABSOLUTE "${INSTALL_DIR}")
    set(folder "${SCRATCH}/root${INSTALL_DIR}")
else()
    set(folder "${SCRATCH}/root/usr/${INSTALL_DIR}")
endif()
set(bundle "${folder}/${BUNDLE_NAME}")
string(REGEX REPLACE "\\.vst3$" "" stem "${BUNDLE_NAME}")
file(GLOB library "${bundle}/Contents/*-linux/${stem}.so")
if(NOT library)
    file(GLOB_RECURSE found "${SCRATCH}/root/*")
    message(FATAL_ERROR "No ${stem}.so in ${bundle}; installed: ${found}")
endif()

execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "QUILLMERE_VST3_BUNDLE=${bundle}"
        "${HOST_TESTS}" "--gtest_filter=HostIdentity.ListsExactlyThreeClassRecords*:HostIdentity.Compatibility*"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "The installed bundle ${bundle} does not show hosts the plug-in")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
