# SPDX-License-Identifier: MIT
# A clean install into PREFIX, so that nothing left from an earlier run can
# stand in for a file the install rules no longer deliver.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --config "${CONFIG}"
                COMMAND_ERROR_IS_FATAL ANY)
