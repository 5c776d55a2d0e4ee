/* SPDX-License-Identifier: MIT */
/* Loads host_dll.dll (which loads ZorvekBitmap.dll through its imports) and
 * converts through it; exits 0 when the bitmap file is right. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t (*convert_fn)(const char* path);

int main(void) {
  static const unsigned char expected[] = {'\n', 0xFD, 24, 0, 1, 0, 0xF1, 0x00, 0xFF};
  FILE* work = fopen("temp", "wb");
  if (work == NULL || fputs("\n1F00FF", work) < 0 || fclose(work) != 0) return 2;
  const HMODULE host = LoadLibraryA("host_dll.dll");
  if (host == NULL) {
    printf("LoadLibrary(host_dll.dll): error %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  /* Through void (*)(void), the type that every function pointer may pass through. */
  const convert_fn convert = (convert_fn)(void (*)(void))GetProcAddress(host, "host_dll_convert");
  const int32_t code = convert != NULL ? convert("out.bmp") : -999;
  unsigned char got[64];
  size_t n = 0;
  FILE* in = fopen("out.bmp", "rb");
  if (in != NULL) {
    n = fread(got, 1, sizeof got, in);
    fclose(in);
  }
  const int right = n == sizeof expected && memcmp(got, expected, n) == 0;
  printf("result %d, bytes %s\n", (int)code, right ? "right" : "WRONG");
  FreeLibrary(host);
  return code == 0 && right ? 0 : 1;
}
