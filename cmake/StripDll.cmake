# SPDX-License-Identifier: MIT
# Run at install on Windows builds: the installed DLL stripped, its debug
# information kept in DLL.debug beside it, which the DLL names
# (.gnu_debuglink) so that gdb finds it.
#   DLL=<installed DLL> OBJCOPY=<objcopy> STRIP=<strip>
get_filename_component(dir "${DLL}" DIRECTORY)
get_filename_component(name "${DLL}" NAME)
execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${name}" "${name}.debug" WORKING_DIRECTORY "${dir}"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${STRIP}" --strip-all "${name}" WORKING_DIRECTORY "${dir}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${OBJCOPY}" --add-gnu-debuglink=${name}.debug "${name}" WORKING_DIRECTORY "${dir}"
                COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Stripped: ${DLL}, its debug information in ${name}.debug")
