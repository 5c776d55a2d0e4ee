/* SPDX-License-Identifier: MIT */
/* A host linked against the library at build time through the public header
 * (the import library on Windows): on 32-bit Windows this only links if the
 * header's __stdcall declarations meet the import library's names. Converts
 * one work file in both forms; exits 0 when both bitmap files are right. */
#include <ZorvekBitmap.h>

#include <stdio.h>
#include <string.h>

static int file_is(const char* path, const unsigned char* expected, size_t size) {
  unsigned char got[64];
  FILE* in = fopen(path, "rb");
  if (in == NULL) return 0;
  const size_t n = fread(got, 1, sizeof got, in);
  fclose(in);
  return n == size && memcmp(got, expected, size) == 0;
}

int main(void) {
  static const unsigned char plain[] = {'\n', 0xFD, 24, 0, 1, 0, 0xF1, 0x00, 0xFF};
  static const unsigned char packed[] = {'\n', 0xFD, 24, 0, 1, 0, 0xF1, 0x00, 0x01, 0xFF, 0x01};
  int failures = 0;
  set_size(24, 1);
  set_del_tmp(1);
  for (int form = 0; form < 2; ++form) {
    FILE* work = fopen("temp", "wb");
    if (work == NULL || fputs("\n1F00FF", work) < 0 || fclose(work) != 0) return 2;
    const int32_t code = form == 0 ? create_bitmap("plain.zbm") : created_bitmap_packed("packed.zbm");
    const int right = form == 0 ? file_is("plain.zbm", plain, sizeof plain) : file_is("packed.zbm", packed, sizeof packed);
    printf("%s: result %d, bytes %s\n", form == 0 ? "plain" : "packed", (int)code, right ? "right" : "WRONG");
    failures += code != ZORVEK_BITMAP_OK || !right;
  }
  return failures == 0 ? 0 : 1;
}
