/* SPDX-License-Identifier: MIT */
/* The Linux library's side of tests/windows/receipt_dib_host.c: the bits
 * that host took from GDI (a bottom-up 32-bit DIB, BGRX) drawn with the same
 * header and options through the same call. scripts/stages/windows.sh holds
 * the Windows host's file to this one's.
 * Usage: receipt_host DIB_BITS BITMAP_FILE */
#include <ZorvekBitmapReentrant.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "support/receipt.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: receipt_host DIB_BITS BITMAP_FILE\n");
    return 2;
  }
  const ptrdiff_t stride = (ptrdiff_t)RECEIPT_WIDTH * 4;
  const size_t size = (size_t)stride * RECEIPT_HEIGHT;
  unsigned char* bits = malloc(size + 1);
  FILE* in = fopen(argv[1], "rb");
  if (bits == NULL || in == NULL || fread(bits, 1, size + 1, in) != size) {
    fprintf(stderr, "%s: not %zu bytes of a %d x %d DIB\n", argv[1], size, RECEIPT_WIDTH, RECEIPT_HEIGHT);
    return 1;
  }
  fclose(in);
  zorvek_bitmap_drawn drawn;
  const int32_t code =
      zorvek_bitmap_encode_file(argv[2], RECEIPT_HEADER, strlen(RECEIPT_HEADER), bits + (RECEIPT_HEIGHT - 1) * stride,
                                ZORVEK_BITMAP_PIXELS_BGRX, RECEIPT_WIDTH, RECEIPT_HEIGHT, -stride, RECEIPT_OPTIONS, &drawn);
  if (code != ZORVEK_BITMAP_OK) {
    fprintf(stderr, "%s: %s %s\n", argv[2], zorvek_bitmap_result_text(code), drawn.problem);
    return 1;
  }
  free(bits);
  return 0;
}
