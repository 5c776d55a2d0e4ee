# SPDX-License-Identifier: MIT
# Reads a built ZorvekBitmap.dll (or, with -DREENTRANT=ON,
# ZorvekBitmapReentrant.dll) and fails unless
# - its export table holds exactly the plain names of its interface, each
#   bound to our function (on 32-bit Windows: the __stdcall one popping the
#   right number of argument bytes, set_size@8 and so on);
# - the loader's entry point is the C runtime's DLL entry, and (legacy) that
#   routine calls our DllMain, so the loader's notifications reach it;
# - on 32-bit, every entry point that needs an aligned stack realigns it;
# - it imports only system DLLs: no MinGW runtime that a host lacks.
# Arguments: -DDLL=path -DOBJDUMP=path -DNM=path -DSTDCALL=1 for 32-bit.
cmake_minimum_required(VERSION 3.25)

foreach(arg DLL OBJDUMP NM STDCALL)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "missing -D${arg}=")
  endif()
endforeach()

function(objdump out)
  execute_process(COMMAND ${OBJDUMP} ${ARGN} ${DLL} OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# name -> bytes of arguments, which 32-bit __stdcall adds to the symbol.
if(REENTRANT)
  set(exports zorvek_bitmap_convert_file 24 zorvek_bitmap_max_output_size 16 zorvek_bitmap_convert_buffer 32
      zorvek_bitmap_read_buffer 24 zorvek_bitmap_read_file 20 zorvek_bitmap_write_buffer 40
      zorvek_bitmap_write_file 32 zorvek_bitmap_version 0 zorvek_bitmap_result_text 4
      zorvek_bitmap_draw 36 zorvek_bitmap_encode_buffer 48 zorvek_bitmap_encode_file 40 zorvek_bitmap_drawing_options 0)
else()
  set(exports DllMain 12 create_bitmap 4 created_bitmap_packed 4 set_del_tmp 4 set_size 8)
endif()

objdump(headers -p)
execute_process(COMMAND ${NM} --defined-only ${DLL} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
objdump(file_header -f)

string(REGEX MATCH "ImageBase[ \t]+([0-9a-fA-F]+)" _ "${headers}")
set(image_base "0x${CMAKE_MATCH_1}")

# Address of a function, from the DLL's symbol table.
function(symbol_address name out)
  string(REGEX MATCH "([0-9a-fA-F]+) T ${name}\n" _ "${symbols}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no symbol ${name} in ${DLL}")
  endif()
  math(EXPR address "0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
  set(${out} ${address} PARENT_SCOPE)
endfunction()

function(decorated name out)
  if(STDCALL)
    list(FIND exports ${name} at)
    math(EXPR at "${at} + 1")
    list(GET exports ${at} bytes)
    set(${out} "_${name}@${bytes}" PARENT_SCOPE)
  else()
    set(${out} "${name}" PARENT_SCOPE)
  endif()
endfunction()

# Export table: ordinal -> RVA, and the names pointing at the ordinals.
string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] +[0-9a-fA-F]+ Export RVA" rva_rows "${headers}")
string(FIND "${headers}" "[Ordinal/Name Pointer] Table" names_at)
if(names_at EQUAL -1)
  message(FATAL_ERROR "no export name table in ${DLL}")
endif()
string(SUBSTRING "${headers}" ${names_at} -1 name_section)
string(REGEX MATCH "^[^\n]*\n(\t\\[ *[0-9]+\\] [^\n]+\n)+" name_section "${name_section}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" name_rows "${name_section}")

set(names "")
foreach(row IN LISTS name_rows)
  string(REGEX MATCH "\\[ *([0-9]+)\\] (.+)" _ "${row}")
  set(ordinal_index ${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  list(APPEND names ${name})
  list(GET rva_rows ${ordinal_index} rva_row)
  string(REGEX MATCH "([0-9a-fA-F]+) Export RVA" _ "${rva_row}")
  math(EXPR exported "${image_base} + 0x${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
  if(NOT name STREQUAL "")
    list(FIND exports ${name} known)
    if(known EQUAL -1)
      continue()  # reported below with the whole list
    endif()
    decorated(${name} symbol)
    symbol_address(${symbol} defined)
    if(NOT exported EQUAL defined)
      message(FATAL_ERROR "export ${name} points at ${exported}, but ${symbol} is at ${defined}")
    endif()
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/exported_names.cmake)
if(REENTRANT)
  expect_exports("${names}" "${ZORVEK_BITMAP_REENTRANT_EXPORTS}")
else()
  expect_the_five_exports("${names}")
endif()

# Entry point -> the C runtime's DLL entry -> our DllMain. MinGW's runtime
# calls DllMain by name; if ours were not the one linked, its own empty
# DllMain would take the notifications instead.
if(STDCALL)
  set(c_prefix "_")
  set(entry_symbol "_DllMainCRTStartup@12")
else()
  set(c_prefix "")
  set(entry_symbol "DllMainCRTStartup")
endif()
string(REGEX MATCH "start address (0x[0-9a-fA-F]+)" _ "${file_header}")
math(EXPR entry "${CMAKE_MATCH_1}" OUTPUT_FORMAT HEXADECIMAL)
symbol_address(${entry_symbol} runtime_entry)
if(NOT entry EQUAL runtime_entry)
  message(FATAL_ERROR "entry point ${entry} is not the C runtime's ${entry_symbol} (${runtime_entry})")
endif()
if(REENTRANT)
  set(dll_main_symbol "the runtime's own DllMain")  # the reentrant library needs no notifications
else()
  decorated(DllMain dll_main_symbol)
  symbol_address(${dll_main_symbol} dll_main)
  objdump(runtime_code -d --disassemble=${c_prefix}__DllMainCRTStartup)
  string(REGEX REPLACE "^0x" "" dll_main_hex "${dll_main}")
  string(TOLOWER "${dll_main_hex}" dll_main_hex)
  if(NOT runtime_code MATCHES "call +0*${dll_main_hex} <")
    message(FATAL_ERROR "the C runtime's DLL entry never calls our DllMain at ${dll_main}")
  endif()
endif()

# 32-bit: hosts may call with a 4-byte aligned stack, so an entry point that
# calls on or touches an SSE register must first realign the stack
# (and $-16,%esp). A leaf that does neither needs no alignment at all.
if(STDCALL)
  set(realigned "")
  set(entry_points ${exports})
  list(FILTER entry_points EXCLUDE REGEX "^[0-9]+$")
  foreach(name IN LISTS entry_points)
    decorated(${name} symbol)
    objdump(code -d --no-show-raw-insn --disassemble=${symbol})
    string(FIND "${code}" "<${symbol}>:" body_at)
    string(SUBSTRING "${code}" ${body_at} -1 code)
    # objdump runs on into whatever follows up to the next symbol (a local
    # function has none): a body that reaches its first ret without a jump
    # has one path, and ends there.
    string(FIND "${code}" "\tret" ret_at)
    if(NOT ret_at EQUAL -1)
      string(SUBSTRING "${code}" 0 ${ret_at} straight)
      if(NOT straight MATCHES "\tj[a-z]+ ")
        set(code "${straight}")
      endif()
    endif()
    string(REGEX MATCH "\n[^\n]*(call|%xmm)" first_use "${code}")
    if(NOT first_use)
      continue()
    endif()
    string(FIND "${code}" "${first_use}" use_at)
    string(REGEX MATCH "\n[^\n]*and +\\$0xfffffff0,%esp" realign "${code}")
    set(realign_at -1)
    if(realign)
      string(FIND "${code}" "${realign}" realign_at)
    endif()
    if(realign_at EQUAL -1 OR realign_at GREATER use_at)
      message(FATAL_ERROR "${symbol} uses the stack for calls or SSE before realigning it:\n${code}")
    endif()
    list(APPEND realigned ${name})
  endforeach()
  message(STATUS "entry points that realign the stack: ${realigned}")
endif()

# Imports: system DLLs only.
string(REGEX MATCHALL "DLL Name: [^\n]+" import_rows "${headers}")
set(system_dlls kernel32.dll msvcrt.dll ntdll.dll advapi32.dll user32.dll)
set(imports "")
foreach(row IN LISTS import_rows)
  string(REGEX REPLACE "^DLL Name: " "" dll "${row}")
  list(APPEND imports ${dll})
  string(TOLOWER "${dll}" lower)
  if(NOT lower IN_LIST system_dlls)
    message(FATAL_ERROR "${DLL} imports ${dll}, which a Windows host does not have")
  endif()
endforeach()

message(STATUS "exports: ${names}; entry ${entry_symbol} calls ${dll_main_symbol}; imports: ${imports}")
