/* SPDX-License-Identifier: MIT */
/*
 * ZorvekBitmapReentrant: the conversions of ZorvekBitmap for new programs.
 * The same bytes as create_bitmap and created_bitmap_packed, without their
 * limits: the caller names both files (or passes buffers), the sizes and
 * flags travel with each call, and nothing is shared between calls. Beside
 * them, bitmap files are written from image bytes and read back into them.
 *
 * Threading: reentrant. No locks, and no mutable state shared between calls
 * but one atomic counter that helps name the file written beside a bitmap
 * path: any number of threads may convert at once, into different bitmap
 * files. It starts no threads, prints nothing and never throws.
 *
 * Arguments: first_size and second_size must lie in 0..65535 (no silent
 * truncation: anything else is ZORVEK_BITMAP_INVALID_ARGUMENT); packed and
 * delete_work are flags, nonzero meaning yes. Paths are zero-terminated byte
 * strings, relative to the current directory or absolute.
 *
 * Paths on Windows (since 1.2.0): a path that is valid UTF-8 is taken as
 * UTF-8 and reached through the wide-character calls, so any name Windows
 * can hold is reached; any other path is taken in the ANSI code page, as
 * 1.1 took every path. Plain ASCII means the same either way, and a name in
 * the ANSI code page with bytes above 0x7F is almost never valid UTF-8: the
 * one kind that changes meaning is ANSI text that itself spells UTF-8, a
 * letter such as Ã (0xC3) followed by a symbol such as © (0xA9), which is
 * now é. The legacy functions of ZorvekBitmap.h keep the ANSI code page for
 * every path. Elsewhere a path's bytes are the file's name.
 *
 * Calling convention: as ZorvekBitmap.h, __stdcall on Windows, exported under
 * plain undecorated names; elsewhere the platform's C convention. Link
 * ZorvekBitmapReentrant (CMake: ZorvekBitmap::ZorvekBitmapReentrant;
 * pkg-config: ZorvekBitmapReentrant).
 */
#ifndef ZORVEK_BITMAP_REENTRANT_H
#define ZORVEK_BITMAP_REENTRANT_H

#include <stddef.h>
#include <stdint.h>

#include "ZorvekBitmapCommon.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Converts the work file at work_path into the bitmap file at bitmap_path:
   its first line, 0xFD, the two sizes, then the body, plain or packed. The
   bitmap file is written beside its path, as a new file named
   ".zbm-" and 12 hex digits ".tmp", and replaces it only when whole, so
   every failure leaves bitmap_path as it was. Through a symbolic link to a
   file, that file is replaced; a dangling link is itself replaced by the
   file, and nothing is ever created where it points; a hard-linked path is
   replaced under that name only, the other names keeping the old data; an
   existing file keeps its mode, and becomes the caller's; devices are
   written directly. Nothing is synced to the disk. Reads, writes and
   removes nothing but these two paths and the file beside; memory is a few
   MiB whatever the sizes.
   Returns ZORVEK_BITMAP_OK, or with delete_work set
   ZORVEK_BITMAP_REMOVE_FAILED (-1) when the converted work file could not be
   removed; ZORVEK_BITMAP_WORK_OPEN_FAILED (-100) when work_path cannot be
   opened for reading and update; ZORVEK_BITMAP_BITMAP_OPEN_FAILED (-200)
   when the bitmap file cannot be created (a missing folder, no rights, a
   directory) or bitmap_path names the work file itself;
   ZORVEK_BITMAP_BITMAP_WRITE_FAILED (-101) when writing the bitmap file or
   putting it in place fails; ZORVEK_BITMAP_WORK_READ_FAILED (-201) when
   reading or closing the work file fails; ZORVEK_BITMAP_NO_MEMORY (-300)
   when the working memory cannot be had; ZORVEK_BITMAP_INVALID_ARGUMENT
   (-500) when a path is NULL or a size is out of range (nothing touched).
   The work file is kept after every failure. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_convert_file(const char* work_path, const char* bitmap_path,
                                                                       int32_t first_size, int32_t second_size,
                                                                       int32_t packed, int32_t delete_work);

/* The most bytes that zorvek_bitmap_convert_buffer can produce for a work
   file of work_size bytes with these sizes and form, whatever its content:
   a capacity this large never gets ZORVEK_BITMAP_OUTPUT_TOO_SMALL. 0 when a size is out of range;
   SIZE_MAX when the bound does not fit in a size_t. */
ZORVEK_BITMAP_API size_t ZORVEK_BITMAP_CALL zorvek_bitmap_max_output_size(size_t work_size, int32_t first_size,
                                                                         int32_t second_size, int32_t packed);

/* Converts a work file held in memory (work, work_size bytes) into a bitmap
   file in memory: the same bytes zorvek_bitmap_convert_file would write.
   Writes at most bitmap_capacity bytes at bitmap and sets *bitmap_size to the
   bitmap's size. No I/O.
   Returns ZORVEK_BITMAP_OK; ZORVEK_BITMAP_OUTPUT_TOO_SMALL (-400) when the
   bitmap needs more than bitmap_capacity bytes (*bitmap_size is then the size
   it needs, and the bytes at bitmap are unspecified); ZORVEK_BITMAP_NO_MEMORY
   (-300) when the working memory cannot be had;
   ZORVEK_BITMAP_INVALID_ARGUMENT (-500) when a size is out of range,
   bitmap_size is NULL, work is NULL with work_size > 0, or bitmap is NULL
   with bitmap_capacity > 0 (nothing written). A NULL bitmap with capacity 0
   asks for the size alone (ZORVEK_BITMAP_OUTPUT_TOO_SMALL and *bitmap_size). */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_convert_buffer(const void* work, size_t work_size,
                                                                         int32_t first_size, int32_t second_size,
                                                                         int32_t packed, void* bitmap,
                                                                         size_t bitmap_capacity, size_t* bitmap_size);

/* ---- Image bytes in and out ----
   The image of a bitmap file is (first_size * second_size + 7) / 8 bytes:
   every pixel, one bit each, rows unpadded. A plain body stores them all. A
   packed body stores first_size * second_size / 8 of them, so when the pixel
   count is not a multiple of 8 its last pixels are not stored and read back
   as 0: the same as converting the image's hexadecimal text, which drops
   their pair. */

/* The forms of the readers; ZORVEK_BITMAP_FORM_AUTO establishes the form
   from the body: the form that fits, or plain when both fit and give the
   same image. */
enum { ZORVEK_BITMAP_FORM_AUTO = -1, ZORVEK_BITMAP_FORM_PLAIN = 0, ZORVEK_BITMAP_FORM_PACKED = 1 };

/* What a reader found. Fixed for 1.x: later fields come with new functions. */
typedef struct zorvek_bitmap_info {
  size_t  header_size;   /* bytes before the marker: the header line, its LF included when it has one */
  int32_t first_size;    /* 0..65535, as stored */
  int32_t second_size;   /* 0..65535, as stored */
  int32_t form;          /* the form the body was read in: PLAIN or PACKED (PLAIN when both give the same
                            image); the form asked for when the body was not read
                            (ZORVEK_BITMAP_OUTPUT_TOO_SMALL) or AUTO when it
                            could not be established */
  size_t  image_size;    /* (first_size * second_size + 7) / 8: every pixel, rows unpadded */
} zorvek_bitmap_info;

/* Reads the image of the bitmap file held in memory (bitmap, bitmap_size
   bytes) into image, in form (ZORVEK_BITMAP_FORM_*). A plain body longer than
   the image holds more pairs than the image, which are skipped; one that
   holds first_size * second_size / 8 bytes but not the last partial byte
   reads that byte as 0. No I/O.
   Returns ZORVEK_BITMAP_OK; ZORVEK_BITMAP_OUTPUT_TOO_SMALL when image_size
   exceeds image_capacity (a NULL image with capacity 0 asks for the size);
   ZORVEK_BITMAP_NOT_A_BITMAP when no header is found;
   ZORVEK_BITMAP_DAMAGED when the body fits neither form, or not the form
   asked for; ZORVEK_BITMAP_AMBIGUOUS (FORM_AUTO) when both forms fit and give
   different images; ZORVEK_BITMAP_NO_MEMORY when the reader's blocks (about
   1 MiB) cannot be had; ZORVEK_BITMAP_INVALID_ARGUMENT for a NULL info, a
   NULL bitmap with a size, a NULL image with a capacity, or a form outside
   -1..1. *info is filled whenever the header was found, on failures too; the
   bytes at image are unspecified after a failure.
   Bounded by the data: the header is found in time linear in bitmap_size,
   whatever the bytes, and a body too short to hold the image in the form
   asked (under FORM_AUTO, in either) is ZORVEK_BITMAP_DAMAGED before any
   size is answered. Plain needs first_size * second_size / 8 bytes; packed
   at least the shortest records that expand to that count: 4 bytes for each
   whole 65535, then 1 for a rest of 1, 2 up to 255, 3 for 256, 4 above (a
   blank 16 x 16 image is the 2 bytes 00 20). The bound that remains: a
   packed body may claim up to 16,384 image bytes per body byte, which only
   reading it refutes. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_read_buffer(const void* bitmap, size_t bitmap_size,
                                                                      int32_t form, void* image,
                                                                      size_t image_capacity, zorvek_bitmap_info* info);

/* The same from the bitmap file at bitmap_path, read in blocks: memory is
   about 1 MiB besides the caller's image, whatever the file's size. The
   header line is not copied: it is the file's first info->header_size bytes.
   Returns as zorvek_bitmap_read_buffer, and ZORVEK_BITMAP_BITMAP_OPEN_FAILED
   when bitmap_path cannot be opened as a regular file (missing, a
   directory, a device), ZORVEK_BITMAP_READ_FAILED when reading it fails;
   ZORVEK_BITMAP_INVALID_ARGUMENT for a NULL bitmap_path too. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_read_file(const char* bitmap_path, int32_t form, void* image,
                                                                    size_t image_capacity, zorvek_bitmap_info* info);

/* Writes the bitmap file of image (image_size bytes) into memory: header
   (header_size bytes; an LF is added when it does not end with one), 0xFD,
   the sizes, the body plain (packed nonzero: packed). Byte for byte what
   zorvek_bitmap_convert_buffer makes of the header line followed by the
   image's hexadecimal text. Writes at most bitmap_capacity bytes at bitmap
   and sets *bitmap_size to the bitmap's size. No I/O.
   Returns ZORVEK_BITMAP_OK; ZORVEK_BITMAP_OUTPUT_TOO_SMALL when the bitmap
   needs more than bitmap_capacity bytes (*bitmap_size is then the size it
   needs; a NULL bitmap with capacity 0 asks for it);
   ZORVEK_BITMAP_NO_MEMORY; ZORVEK_BITMAP_INVALID_ARGUMENT when a size is
   outside 0..65535, image_size is not (first_size * second_size + 7) / 8,
   the header holds an LF before its end, bitmap_size is NULL, or a pointer
   is NULL with a size or capacity. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_write_buffer(const void* header, size_t header_size,
                                                                       int32_t first_size, int32_t second_size,
                                                                       int32_t packed, const void* image,
                                                                       size_t image_size, void* bitmap,
                                                                       size_t bitmap_capacity, size_t* bitmap_size);

/* The same into the file at bitmap_path, which it replaces only when whole,
   as zorvek_bitmap_convert_file does: every failure leaves bitmap_path as it
   was. Returns ZORVEK_BITMAP_OK; ZORVEK_BITMAP_BITMAP_OPEN_FAILED when the
   file cannot be created; ZORVEK_BITMAP_BITMAP_WRITE_FAILED when writing it
   or putting it in place fails (a full disk; on Windows a target open
   elsewhere); ZORVEK_BITMAP_NO_MEMORY; ZORVEK_BITMAP_INVALID_ARGUMENT as
   zorvek_bitmap_write_buffer, and for a NULL bitmap_path. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_write_file(const char* bitmap_path, const void* header,
                                                                     size_t header_size, int32_t first_size,
                                                                     int32_t second_size, int32_t packed,
                                                                     const void* image, size_t image_size);

/* ---- Pixels in memory (since 1.3.0) ----
   A picture in memory drawn into a 1-bit image by the drawing engine of
   zorvek-bitmap: colours to grey by the sRGB weights, transparency over the
   background, then the tool's scaling, turning, tone, thresholds and
   dithering. For the same pixels and options every build (Linux, both
   DLLs) gives the bytes that `zorvek-bitmap encode` gives for a PNG of
   those pixels with the same options as flags.

   pixels points at the top row; stride is the bytes from a row to the one
   below it, negative for a bottom-up buffer (a DIB of positive height:
   pixels then points at the top row, the last in memory). A row holds
   width pixels of the layout's bytes; for BITS it is (width + 7) / 8 bytes,
   and there alone a stride of 0 means rows unpadded, as in a bitmap file.
   width and height run from 1 to 1048576; the drawn sizes must fit 1..65535.

   options: NULL or "" for the defaults; else words separated by white space
   ('#' starts a comment to the end of its line), each NAME or NAME=VALUE,
   the tool's --NAME VALUE without its dashes, split at the first '=':
   "dither=atkinson serpentine width=384 threshold=local=31". A later word
   for a name replaces an earlier one, so that a profile's text and a
   host's own words can be joined. zorvek_bitmap_drawing_options() lists
   them. An unknown name, a value out of range or options that do not go
   together are ZORVEK_BITMAP_INVALID_ARGUMENT with drawn->problem naming
   the option and why.

   Sizes: a NULL image (or bitmap) with capacity 0, or too small a capacity,
   is ZORVEK_BITMAP_OUTPUT_TOO_SMALL with *drawn (and *bitmap_size) filled
   with the exact size that will be written: a host that allocates what it
   is told and calls again gets ZORVEK_BITMAP_OK. zorvek_bitmap_draw knows
   the size before it draws; the encode calls draw the picture whole to
   decide the form, each time they are called.

   Threads and memory: reentrant, nothing shared, no thread started. Memory:
   beside the caller's buffers, a few rows of the output's width, what
   rotate, flip=vertical, a local threshold's window and the two passes of
   normalize and threshold=auto need (over the caller's pixels, never a copy
   of them), and for the encode calls the image drawn (a bit a pixel), all
   within max-memory (256 MiB by default): past it,
   ZORVEK_BITMAP_INVALID_ARGUMENT saying how much is needed.
   ZORVEK_BITMAP_NO_MEMORY when memory runs out below it. */

/* The layouts of pixels. */
enum {
  ZORVEK_BITMAP_PIXELS_GREY = 0,       /* 1 byte a pixel: 0 black to 255 white */
  ZORVEK_BITMAP_PIXELS_GREY_ALPHA = 1, /* grey, then alpha (0 transparent, 255 opaque) */
  ZORVEK_BITMAP_PIXELS_RGB = 2,
  ZORVEK_BITMAP_PIXELS_RGBA = 3,       /* alpha not premultiplied */
  ZORVEK_BITMAP_PIXELS_RGBX = 4,       /* the fourth byte ignored */
  ZORVEK_BITMAP_PIXELS_BGR = 5,
  ZORVEK_BITMAP_PIXELS_BGRA = 6,       /* a 32-bit Windows DIB with alpha */
  ZORVEK_BITMAP_PIXELS_BGRX = 7,       /* a 32-bit Windows DIB as GDI leaves it */
  ZORVEK_BITMAP_PIXELS_BITS = 8        /* 1 bit a pixel, most significant first, 1 black: the image convention */
};

/* What a drawing call made. Fixed for 1.x. */
typedef struct zorvek_bitmap_drawn {
  int32_t first_size;  /* the bitmap's width in pixels */
  int32_t second_size; /* its height */
  size_t  image_size;  /* (first_size * second_size + 7) / 8 */
  int32_t form;        /* the form written: ZORVEK_BITMAP_FORM_PLAIN or _PACKED (draw: _AUTO) */
  char    problem[160]; /* what was refused, in words, after ZORVEK_BITMAP_INVALID_ARGUMENT; else "" */
} zorvek_bitmap_drawn;

/* Draws the pixels into image (image_capacity bytes): image_size bytes,
   rows unpadded, the last partial byte's unused bits 0.
   Returns ZORVEK_BITMAP_OK; ZORVEK_BITMAP_OUTPUT_TOO_SMALL (see Sizes);
   ZORVEK_BITMAP_INVALID_ARGUMENT for a NULL drawn, a layout outside 0..8,
   pixels that the sizes and stride do not describe, or refused options
   (drawn->problem says which); ZORVEK_BITMAP_NO_MEMORY. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_draw(const void* pixels, int32_t layout, int32_t width,
                                                               int32_t height, ptrdiff_t stride, const char* options,
                                                               void* image, size_t image_capacity,
                                                               zorvek_bitmap_drawn* drawn);

/* The bitmap file of the pixels drawn, into memory: header (header_size
   bytes; an LF is added when it does not end with one), 0xFD, the sizes,
   the body in the form of the `form` option: by default auto, the file
   that reads back under ZORVEK_BITMAP_FORM_AUTO and keeps every pixel
   (packed where its body is shorter than the image's count and no black
   pixel lies in a last partial byte, which the packed form drops; else
   plain, with one byte past the image where the plain file would also read
   as packed); drawn->form says which. *bitmap_size is the file's size.
   Returns as zorvek_bitmap_draw, and ZORVEK_BITMAP_INVALID_ARGUMENT for a
   NULL bitmap_size, a header holding an LF before its end, or a NULL
   header with a size. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_encode_buffer(
    const void* header, size_t header_size, const void* pixels, int32_t layout, int32_t width, int32_t height,
    ptrdiff_t stride, const char* options, void* bitmap, size_t bitmap_capacity, size_t* bitmap_size,
    zorvek_bitmap_drawn* drawn);

/* The same into the file at bitmap_path, which it replaces only when whole,
   as zorvek_bitmap_write_file does. Returns as zorvek_bitmap_encode_buffer
   (but never ZORVEK_BITMAP_OUTPUT_TOO_SMALL), and as
   zorvek_bitmap_write_file for the file. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_encode_file(const char* bitmap_path, const void* header,
                                                                      size_t header_size, const void* pixels,
                                                                      int32_t layout, int32_t width, int32_t height,
                                                                      ptrdiff_t stride, const char* options,
                                                                      zorvek_bitmap_drawn* drawn);

/* The drawing options, as static text owned by the library: one option a
   line, five fields separated by tabs: name, kind (switch, integer,
   decimal, choice or text), the spelling of its value (a range such as
   0..100, choices separated by |, a pattern such as N|auto|local[=WINDOW];
   empty for a switch), its default (empty for none), its words. A client
   that builds controls from it writes into its options text only what its
   user set: some options change what others mean (threshold alone implies
   dither=none). Never NULL; safe from any thread. */
ZORVEK_BITMAP_API const char* ZORVEK_BITMAP_CALL zorvek_bitmap_drawing_options(void);

/* The library's version: MAJOR * 10000 + MINOR * 100 + PATCH, as built. */
ZORVEK_BITMAP_API int32_t ZORVEK_BITMAP_CALL zorvek_bitmap_version(void);

/* One short English sentence for a result code of ZorvekBitmapCommon.h, of
   either interface ("the work file cannot be opened"), and "unknown result
   code" for any other value. Never NULL; the text is static, owned by the
   library, lives as long as the library is loaded and is never to be freed
   or changed. Safe from any thread. Since 1.2.0. */
ZORVEK_BITMAP_API const char* ZORVEK_BITMAP_CALL zorvek_bitmap_result_text(int32_t code);

#ifdef __cplusplus
}
#endif

#endif /* ZORVEK_BITMAP_REENTRANT_H */
