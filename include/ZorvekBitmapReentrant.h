/* SPDX-License-Identifier: MIT */
/*
 * ZorvekBitmapReentrant: the conversions of ZorvekBitmap for new programs.
 * The same bytes as create_bitmap and created_bitmap_packed, without their
 * limits: the caller names both files (or passes buffers), the sizes and
 * flags travel with each call, and nothing is shared between calls.
 *
 * Threading: reentrant. No global or static mutable state, no locks: any
 * number of threads may convert at once, into different bitmap files. It
 * starts no threads, prints nothing and never throws.
 *
 * Arguments: first_size and second_size must lie in 0..65535 (no silent
 * truncation: anything else is ZORVEK_BITMAP_INVALID_ARGUMENT); packed and
 * delete_work are flags, nonzero meaning yes. Paths are zero-terminated byte
 * strings, relative to the current directory or absolute.
 *
 * Calling convention: as ZorvekBitmap.h, __stdcall on Windows, exported under
 * plain undecorated names; elsewhere the platform's C convention. Link
 * ZorvekBitmapReentrant (CMake: ZorvekBitmap::ZorvekBitmapReentrant;
 * pkg-config: ZorvekBitmapReentrant).
 */
#ifndef ZORVEK_BITMAP_REENTRANT_H
#define ZORVEK_BITMAP_REENTRANT_H

#include <stddef.h>

#include "ZorvekBitmapCommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Converts the work file at work_path into the bitmap file at bitmap_path
   (created or replaced): its first line, 0xFD, the two sizes, then the body,
   plain or packed. Reads, writes and removes nothing but these two paths;
   memory is a few MiB whatever the sizes.
   Returns 0, or with delete_work set -1 when the converted work file could
   not be removed; -100 when work_path cannot be opened for reading and update
   (the bitmap file, if it could be opened, is left empty); -200 when
   bitmap_path cannot be opened or names the work file itself; -101 when
   writing or closing the bitmap file fails; -201 when reading or closing the
   work file fails; -300 when the working memory cannot be had; -500 when a
   path is NULL or a size is out of range (nothing touched). The work file is
   kept after every failure. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_convert_file(const char* work_path, const char* bitmap_path,
                                                                       int32_t first_size, int32_t second_size,
                                                                       int32_t packed, int32_t delete_work);

/* The most bytes that zorvek_bitmap_convert_buffer can produce for a work
   file of work_size bytes with these sizes and form, whatever its content:
   a capacity this large never gets -400. 0 when a size is out of range;
   SIZE_MAX when the bound does not fit in a size_t. */
ZORVEK_BITMAP_API size_t ZORVEK_BITMAP_CALL zorvek_bitmap_max_output_size(size_t work_size, int32_t first_size,
                                                                         int32_t second_size, int32_t packed);

/* Converts a work file held in memory (work, work_size bytes) into a bitmap
   file in memory: the same bytes zorvek_bitmap_convert_file would write.
   Writes at most bitmap_capacity bytes at bitmap and sets *bitmap_size to the
   bitmap's size. No I/O.
   Returns 0; -400 when the bitmap needs more than bitmap_capacity bytes
   (*bitmap_size is then the size it needs, and the bytes at bitmap are
   unspecified); -300 when the working memory cannot be had; -500 when a size
   is out of range, bitmap_size is NULL, work is NULL with work_size > 0, or
   bitmap is NULL with bitmap_capacity > 0 (nothing written). A NULL bitmap
   with capacity 0 asks for the size alone (-400 and *bitmap_size). */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_convert_buffer(const void* work, size_t work_size,
                                                                         int32_t first_size, int32_t second_size,
                                                                         int32_t packed, void* bitmap,
                                                                         size_t bitmap_capacity, size_t* bitmap_size);

#ifdef __cplusplus
}
#endif

#endif /* ZORVEK_BITMAP_REENTRANT_H */
