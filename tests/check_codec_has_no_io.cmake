# SPDX-License-Identifier: MIT
# The codec is pure: its archive may call nothing that reaches a file, a
# stream or the console. Whatever it calls outside itself shows in nm's list
# of undefined symbols, so the wall holds by the build, not by goodwill.
#   cmake -DARCHIVE=<libzorvek_codec.a> -DNM=<nm> -P check_codec_has_no_io.cmake
execute_process(COMMAND ${NM} --undefined-only --demangle ${ARCHIVE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm could not read ${ARCHIVE}")
endif()
string(REGEX MATCHALL "U [^\n]+" undefined "${listing}")
set(forbidden "")
foreach(entry IN LISTS undefined)
  string(SUBSTRING "${entry}" 2 -1 symbol)
  # C streams and descriptors by name; C++ streams by their classes.
  if(symbol MATCHES "^(f?open|fopen64|open64|f?read|f?write|f?close|fflush|fseeko?|ftello?|f?puts|f?printf|putc|fputc|getc|fgetc|fgets|remove|unlink|rename|stat|fstat|lseek|mmap|creat)$"
     OR symbol MATCHES "basic_(i|o)?fstream|basic_filebuf|std::(cout|cerr|clog|cin)")
    list(APPEND forbidden "${symbol}")
  endif()
endforeach()
if(forbidden)
  list(REMOVE_DUPLICATES forbidden)
  message(FATAL_ERROR "the codec reaches for I/O: ${forbidden}")
endif()
list(LENGTH undefined checked)
message(STATUS "the codec calls no I/O (${checked} undefined references checked)")
