/* SPDX-License-Identifier: MIT */
/*
 * ZorvekBitmap: turns an image held as hexadecimal text in the work file
 * "temp" (in the caller's current directory) into a binary 1-bit bitmap file.
 *
 * Calling pattern:
 *   1. set_size(first, second) and set_del_tmp(flag): process-wide settings,
 *      all zero at load, kept until set again.
 *   2. Write the work file "temp": one header line ending in LF, then the image
 *      bytes as pairs of hexadecimal characters, low nibble first.
 *   3. create_bitmap(path) or created_bitmap_packed(path).
 *
 * Threading: the settings and the work file name are shared by the whole
 * process, so call the library from one thread at a time. It starts no
 * threads, takes no locks, prints nothing and never throws.
 *
 * Calling convention: on Windows every function is __stdcall (what 32-bit
 * hosts expect of a DLL; x64 has a single convention), exported under its
 * plain undecorated name. Elsewhere the platform's C convention.
 */
#ifndef ZORVEK_BITMAP_H
#define ZORVEK_BITMAP_H

#include <stdint.h>

#define ZORVEK_BITMAP_VERSION_MAJOR 1
#define ZORVEK_BITMAP_VERSION_MINOR 0
#define ZORVEK_BITMAP_VERSION_PATCH 0

#if defined(_WIN32)
#  define ZORVEK_BITMAP_CALL __stdcall
#  if defined(ZORVEK_BITMAP_BUILDING) && defined(__GNUC__) && defined(__i386__)
/* 32-bit Windows promises callers only a 4-byte aligned stack, and hosts
   built by other compilers give no more: each entry point realigns it, so
   that the SSE2 code behind it may keep 16-byte values there, whatever flags
   the library is built with. */
#    define ZORVEK_BITMAP_API __declspec(dllexport) __attribute__((force_align_arg_pointer))
#  elif defined(ZORVEK_BITMAP_BUILDING)
#    define ZORVEK_BITMAP_API __declspec(dllexport)
#  else
#    define ZORVEK_BITMAP_API __declspec(dllimport)
#  endif
#else
#  define ZORVEK_BITMAP_CALL
#  if defined(ZORVEK_BITMAP_BUILDING)
#    define ZORVEK_BITMAP_API __attribute__((visibility("default")))
#  else
#    define ZORVEK_BITMAP_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of create_bitmap and created_bitmap_packed. */
enum {
  /* Conversion done; the work file was kept, or deleted as asked. */
  ZORVEK_BITMAP_OK = 0,
  /* Conversion done and the bitmap file complete, but del_tmp was set and
     the work file could not be removed. */
  ZORVEK_BITMAP_REMOVE_FAILED = -1,
  /* The work file "temp" cannot be opened for reading and update. The bitmap
     file, if it could be opened, is left empty. */
  ZORVEK_BITMAP_WORK_OPEN_FAILED = -100,
  /* The bitmap file cannot be opened, or its path names the work file itself.
     The work file is untouched. */
  ZORVEK_BITMAP_BITMAP_OPEN_FAILED = -200,
  /* Writing or closing the bitmap file failed (a full disk, say): the bitmap
     file is incomplete, the work file is kept. */
  ZORVEK_BITMAP_BITMAP_CLOSE_FAILED = -101,
  /* Reading or closing the work file failed: the bitmap file may be
     incomplete, the work file is kept. */
  ZORVEK_BITMAP_WORK_CLOSE_FAILED = -201,
  /* The conversion's fixed working memory (under 4 MiB, whatever the image
     size) could not be allocated. Nothing was opened or changed. */
  ZORVEK_BITMAP_NO_MEMORY = -300
};

/* Stores the low 16 bits of each argument as first_size and second_size,
   written in this order, little-endian, into every bitmap header. The packed
   body covers (first_size * second_size) / 8 bytes. No value is rejected. */
ZORVEK_BITMAP_API void ZORVEK_BITMAP_CALL set_size(int32_t first_size, int32_t second_size);

/* Stores the low 8 bits as del_tmp: nonzero deletes "temp" after a
   conversion that succeeded (set_del_tmp(256) stores 0). */
ZORVEK_BITMAP_API void ZORVEK_BITMAP_CALL set_del_tmp(int32_t del_tmp);

/* Plain conversion: "temp" becomes the bitmap file at path (created or
   replaced): the work file's first line, 0xFD, the two sizes, then every
   decoded image byte. path is a zero-terminated byte string relative to the
   current directory or absolute; it must not be NULL. Returns a result code;
   with del_tmp set, 0 or -1 after a successful conversion. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL create_bitmap(const char* path);

/* Packed conversion: as create_bitmap, but the body covers exactly
   (first_size * second_size) / 8 image bytes (bytes no pair filled are 0x00,
   extra pairs are dropped) and each run of 0x00 or of 0xFF bytes is one
   record: value, length (1-255); or value, 0x00, length as 16 bits
   little-endian (256-65535). A longer run is several records of 65535, then
   the remainder. Other bytes are written as they are. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL created_bitmap_packed(const char* path);

/* The loader's entry routine: does nothing and returns 1 (true) for every
   reason. Exported on every platform so that one host can resolve the same
   five names everywhere; hosts never call it themselves. Declared only on
   request (define ZORVEK_BITMAP_DECLARE_DLLMAIN before including): a host
   that is itself a DLL defines a DllMain of its own, with Windows' types. */
#if defined(ZORVEK_BITMAP_BUILDING) || defined(ZORVEK_BITMAP_DECLARE_DLLMAIN)
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL DllMain(void* module, uint32_t reason, void* reserved);
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZORVEK_BITMAP_H */
