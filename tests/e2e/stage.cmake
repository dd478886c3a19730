# cmake -DBUILD_DIR=... -DSTAGE=... -P stage.cmake
# A fresh install of the build into STAGE, so no program left over from an
# earlier build is tested.
file(REMOVE_RECURSE "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${STAGE}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed: ${result}")
endif()
# Lintian overrides and the package's docs belong to the package alone.
foreach(package_only share/lintian share/doc)
    if(EXISTS "${STAGE}/${package_only}")
        message(FATAL_ERROR "cmake --install put ${package_only} in place; only the package has it")
    endif()
endforeach()
