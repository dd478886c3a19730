# cmake -DBUILD_DIR=... -DOUT=... -P make_package.cmake
# Builds the Debian package of the build in BUILD_DIR into OUT and unpacks it
# into OUT/root, as dpkg would lay it out but under a scratch root.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND cpack --config "${BUILD_DIR}/CPackConfig.cmake" -G DEB -B "${OUT}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed: ${result}")
endif()
file(GLOB debs "${OUT}/*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one .deb under ${OUT}, found: ${debs}")
endif()
file(CREATE_LINK "${debs}" "${OUT}/idelaunch.deb" SYMBOLIC)
execute_process(COMMAND dpkg-deb -x "${debs}" "${OUT}/root" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x failed: ${result}")
endif()
file(SIZE "${debs}" size)
message(STATUS "package ${debs}: ${size} bytes")
