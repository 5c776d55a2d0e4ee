/* SPDX-License-Identifier: MIT */
/* A host linked against the library at build time through the public header
 * (the import library on Windows): on 32-bit Windows this only links if the
 * header's __stdcall declarations meet the import library's names. Converts
 * one work file in both forms; exits 0 when both bitmap files are right. */
#include <ZorvekBitmap.h>

#include <stdio.h>
#include <string.h>

#include "support/small_host.h"

/* Hosts written against the first names of -101 and -201 keep compiling,
   to the same codes. */
_Static_assert(ZORVEK_BITMAP_BITMAP_CLOSE_FAILED == -101 && ZORVEK_BITMAP_BITMAP_WRITE_FAILED == -101,
               "-101 under both names");
_Static_assert(ZORVEK_BITMAP_WORK_CLOSE_FAILED == -201 && ZORVEK_BITMAP_WORK_READ_FAILED == -201,
               "-201 under both names");

int main(void) {
  int failures = 0;
  set_size(24, 1);
  set_del_tmp(1);
  for (int form = 0; form < 2; ++form) {
    FILE* work = fopen("temp", "wb");
    if (work == NULL || fputs("\n1F00FF", work) < 0 || fclose(work) != 0) return 2;
    const int32_t code = form == 0 ? create_bitmap("plain.zbm") : created_bitmap_packed("packed.zbm");
    const int right = form == 0 ? file_is("plain.zbm", small_host_plain, sizeof small_host_plain)
                                : file_is("packed.zbm", small_host_packed, sizeof small_host_packed);
    printf("%s: result %d, bytes %s\n", form == 0 ? "plain" : "packed", (int)code, right ? "right" : "WRONG");
    failures += code != ZORVEK_BITMAP_OK || !right;
  }
  return failures == 0 ? 0 : 1;
}
