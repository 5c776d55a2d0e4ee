/* SPDX-License-Identifier: MIT */
/* A host as new programs write it, on the reentrant interface: no "temp",
 * no process-wide settings. It converts a small built-in image held in
 * memory in both forms, then a work file of its own naming into a bitmap
 * file; reads that file back into image bytes and writes them out again
 * without any hexadecimal text; and reports each result code, in the
 * library's words.
 *
 * Build: cc reentrant_host.c -o reentrant_host -lZorvekBitmapReentrant
 *        (or CMake: target_link_libraries(... ZorvekBitmap::ZorvekBitmapReentrant))
 * Usage: reentrant_host
 * Writes plain.zbm, packed.zbm, file.zbm (from image.work) and image.zbm
 * (from the image read back) into the current directory; exits with 1 if a
 * call failed. */
#include <ZorvekBitmapReentrant.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* 8 image bytes (32 x 2 pixels at one bit each): four blank, two full, then
 * 0xF1 and 0x2E. Each byte is written low nibble first: 0xF1 is "1F". */
static const char work[] = "host example\n" "00000000" "FFFF" "1F" "E2";

static int save(const char* path, const void* bytes, size_t size) {
  FILE* out = fopen(path, "wb");
  if (out == NULL) return -1;
  const int failed = fwrite(bytes, 1, size, out) != size;
  return fclose(out) != 0 || failed ? -1 : 0;
}

int main(void) {
  int failures = 0;
  for (int32_t packed = 0; packed <= 1; ++packed) {
    /* The bound holds for any content of this size: one buffer suffices. */
    const size_t capacity = zorvek_bitmap_max_output_size(strlen(work), 32, 2, packed);
    unsigned char* bitmap = malloc(capacity);
    size_t size = 0;
    const int32_t code = bitmap == NULL ? ZORVEK_BITMAP_NO_MEMORY
                                        : zorvek_bitmap_convert_buffer(work, strlen(work), 32, 2, packed, bitmap,
                                                                       capacity, &size);
    const char* path = packed ? "packed.zbm" : "plain.zbm";
    printf("%s: %d (%s), %u bytes\n", path, (int)code, zorvek_bitmap_result_text(code), (unsigned)size);
    failures += code != 0 || save(path, bitmap, size) != 0;
    free(bitmap);
  }

  /* Files: any paths; the work file is removed only because we ask. */
  if (save("image.work", work, strlen(work)) != 0) return 1;
  const int32_t code = zorvek_bitmap_convert_file("image.work", "file.zbm", 32, 2, 1, 1);
  printf("file.zbm: %d (%s)\n", (int)code, zorvek_bitmap_result_text(code));
  failures += code != 0;

  /* Back into image bytes: ask for the size, then read. The form is known
     here; ZORVEK_BITMAP_FORM_AUTO would establish it. */
  zorvek_bitmap_info info;
  int32_t read = zorvek_bitmap_read_file("file.zbm", ZORVEK_BITMAP_FORM_PACKED, NULL, 0, &info);
  unsigned char* image = read == ZORVEK_BITMAP_OUTPUT_TOO_SMALL ? malloc(info.image_size) : NULL;
  if (image != NULL) read = zorvek_bitmap_read_file("file.zbm", ZORVEK_BITMAP_FORM_PACKED, image, info.image_size, &info);
  printf("read: %d (%s), %u bytes, %d x %d, %s\n", (int)read, zorvek_bitmap_result_text(read), (unsigned)info.image_size, (int)info.first_size,
         (int)info.second_size, info.form == ZORVEK_BITMAP_FORM_PACKED ? "packed" : "plain");
  failures += read != 0;
  /* And out again, straight from the bytes: the same file. */
  const int32_t written = image == NULL ? ZORVEK_BITMAP_NO_MEMORY
                                        : zorvek_bitmap_write_file("image.zbm", "host example", 12, info.first_size,
                                                                   info.second_size, 1, image, info.image_size);
  printf("image.zbm: %d (%s)\n", (int)written, zorvek_bitmap_result_text(written));
  failures += written != 0;
  free(image);
  return failures == 0 ? 0 : 1;
}
