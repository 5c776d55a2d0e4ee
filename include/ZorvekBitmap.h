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
 * What the files are after each result (codes in ZorvekBitmapCommon.h):
 *   0: the bitmap file is complete; "temp" was removed if del_tmp was set.
 *   -1: the bitmap file is complete; "temp" could not be removed.
 *   -100: "temp" cannot be opened; the bitmap file, if it could be opened,
 *         is created or emptied.
 *   -200: "temp" is untouched (a path naming "temp" itself is never opened).
 *   -101, -201: the bitmap file may be incomplete; "temp" is kept.
 *   -300: nothing was opened or changed.
 *
 * Paths: byte strings, in the ANSI code page on Windows, for every release.
 *
 * Threading: the settings and the work file name are shared by the whole
 * process, so call the library from one thread at a time. It starts no
 * threads, takes no locks, prints nothing and never throws.
 *
 * Calling convention: on Windows every function is __stdcall (what 32-bit
 * hosts expect of a DLL; x64 has a single convention), exported under its
 * plain undecorated name. Elsewhere the platform's C convention.
 *
 * New programs that need neither the fixed work file nor the process-wide
 * settings may prefer ZorvekBitmapReentrant.h: the same conversions between
 * paths or buffers of their choosing, from any number of threads.
 */
#ifndef ZORVEK_BITMAP_H
#define ZORVEK_BITMAP_H

#include "ZorvekBitmapCommon.h"

#ifdef __cplusplus
extern "C" {
#endif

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
   current directory or absolute. A NULL path is a bitmap file that cannot be
   opened: ZORVEK_BITMAP_BITMAP_OPEN_FAILED (-200), or
   ZORVEK_BITMAP_WORK_OPEN_FAILED (-100) when "temp" cannot be opened either;
   nothing is created or changed. Returns a result code of
   ZorvekBitmapCommon.h, any but the reentrant interface's own two
   (ZORVEK_BITMAP_OUTPUT_TOO_SMALL, ZORVEK_BITMAP_INVALID_ARGUMENT); with
   del_tmp set, ZORVEK_BITMAP_OK or ZORVEK_BITMAP_REMOVE_FAILED (-1) after a
   successful conversion. */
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
