/* SPDX-License-Identifier: MIT */
/*
 * What both of ZorvekBitmap's interfaces share: the version, the calling
 * convention and export macros, and the result codes. Included by
 * ZorvekBitmap.h (the legacy five functions) and ZorvekBitmapReentrant.h.
 */
#ifndef ZORVEK_BITMAP_COMMON_H
#define ZORVEK_BITMAP_COMMON_H

#include <stdint.h>

#define ZORVEK_BITMAP_VERSION_MAJOR 1
#define ZORVEK_BITMAP_VERSION_MINOR 3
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

/* Result codes, 0 or negative. The legacy conversions return 0 to -300;
   the reentrant interface returns these too (there, "the work file" is the
   work_path given, and -1 comes with delete_work), -400 and -500, and its
   readers -600 to -603. Each code says what happened; what each interface
   leaves of the bitmap file and the work file after it is in that
   interface's header (ZorvekBitmap.h, ZorvekBitmapReentrant.h). In words:
   zorvek_bitmap_result_text of ZorvekBitmapReentrant.h. */
enum {
  /* Conversion done. */
  ZORVEK_BITMAP_OK = 0,
  /* Conversion done and the bitmap file complete, but the work file was to be
     removed and could not be. */
  ZORVEK_BITMAP_REMOVE_FAILED = -1,
  /* The work file cannot be opened for reading and update. */
  ZORVEK_BITMAP_WORK_OPEN_FAILED = -100,
  /* The bitmap file cannot be opened or created, or its path names the work
     file itself. */
  ZORVEK_BITMAP_BITMAP_OPEN_FAILED = -200,
  /* Writing or closing the bitmap file failed (a full disk, say), or putting
     it in place. */
  ZORVEK_BITMAP_BITMAP_WRITE_FAILED = -101,
  /* Reading or closing the work file failed. */
  ZORVEK_BITMAP_WORK_READ_FAILED = -201,
  /* The first names of -101 and -201, which told only of the close: kept for
     hosts written against them. */
  ZORVEK_BITMAP_BITMAP_CLOSE_FAILED = ZORVEK_BITMAP_BITMAP_WRITE_FAILED,
  ZORVEK_BITMAP_WORK_CLOSE_FAILED = ZORVEK_BITMAP_WORK_READ_FAILED,
  /* The call's fixed working memory (a few MiB at most, whatever the image
     size) could not be allocated. */
  ZORVEK_BITMAP_NO_MEMORY = -300,
  /* The reentrant interface's buffers: what it makes does not fit in the
     capacity given; the size it needs is returned beside. */
  ZORVEK_BITMAP_OUTPUT_TOO_SMALL = -400,
  /* The reentrant interface: a size outside 0..65535 or a NULL pointer where
     one is needed. Refused before anything is read, written or created. */
  ZORVEK_BITMAP_INVALID_ARGUMENT = -500,
  /* Reading a bitmap file: the data ends before the 0xFD marker and both
     sizes, or holds no marker where a header line puts it. */
  ZORVEK_BITMAP_NOT_A_BITMAP = -600,
  /* Reading a bitmap file: the body fits neither form, or not the form
     asked for. */
  ZORVEK_BITMAP_DAMAGED = -601,
  /* Reading a bitmap file in the automatic form: the body reads both as
     plain and as packed, and the two images differ. Ask for one form. */
  ZORVEK_BITMAP_AMBIGUOUS = -602,
  /* Reading the bitmap file failed (an I/O error, a file that shrank). */
  ZORVEK_BITMAP_READ_FAILED = -603
};

#ifdef __cplusplus
}
#endif

#endif /* ZORVEK_BITMAP_COMMON_H */
