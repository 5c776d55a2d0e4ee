/* SPDX-License-Identifier: MIT */
/* What the small C test hosts share: they convert the work file "\n1F00FF"
 * at sizes 24 x 1 and check the bitmap files against these bytes. */
#ifndef ZORVEK_TESTS_SMALL_HOST_H
#define ZORVEK_TESTS_SMALL_HOST_H

#include <stdio.h>
#include <string.h>

static const unsigned char small_host_plain[] = {'\n', 0xFD, 24, 0, 1, 0, 0xF1, 0x00, 0xFF};
static const unsigned char small_host_packed[] = {'\n', 0xFD, 24, 0, 1, 0, 0xF1, 0x00, 0x01, 0xFF, 0x01};

/* Whether the file at path holds exactly size bytes equal to expected. */
static int file_is(const char* path, const unsigned char* expected, size_t size) {
  unsigned char got[64];
  FILE* in = fopen(path, "rb");
  if (in == NULL) return 0;
  const size_t n = fread(got, 1, sizeof got, in);
  fclose(in);
  return n == size && memcmp(got, expected, size) == 0;
}

#endif
