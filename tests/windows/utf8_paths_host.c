/* SPDX-License-Identifier: MIT */
/* Names beyond ASCII through both DLLs, loaded by name as hosts load them.
 * The reentrant functions take a valid UTF-8 path as UTF-8 (é, 日本): they
 * write, replace, read, convert, refuse the work file as its own bitmap and
 * remove it under the wide name, and make no file under the name those bytes
 * spell in the ANSI code page. A path that is not UTF-8 is taken in the ANSI
 * code page as in 1.1, by both libraries; the legacy functions take every
 * path that way, UTF-8 bytes included. Each file is checked through the wide
 * calls. Exits 0 when all is right. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include "ZorvekBitmapReentrant.h"
#include "support/small_host.h"

typedef int32_t(ZORVEK_BITMAP_CALL* write_file_fn)(const char*, const void*, size_t, int32_t, int32_t, int32_t,
                                                   const void*, size_t);
typedef int32_t(ZORVEK_BITMAP_CALL* read_file_fn)(const char*, int32_t, void*, size_t, zorvek_bitmap_info*);
typedef int32_t(ZORVEK_BITMAP_CALL* convert_file_fn)(const char*, const char*, int32_t, int32_t, int32_t, int32_t);
typedef void(ZORVEK_BITMAP_CALL* set_size_fn)(int32_t, int32_t);
typedef int32_t(ZORVEK_BITMAP_CALL* convert_fn)(const char*);

static int failures;

static void check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  failures += !ok;
}

/* Whether the file with this wide name holds exactly these bytes. */
static int wide_file_is(const wchar_t* name, const unsigned char* expected, size_t size) {
  unsigned char got[64];
  FILE* in = _wfopen(name, L"rb");
  if (in == NULL) return 0;
  const size_t n = fread(got, 1, sizeof got, in);
  fclose(in);
  return n == size && memcmp(got, expected, size) == 0;
}

static int wide_exists(const wchar_t* name) { return GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES; }

/* The name that bytes spell in the ANSI code page. */
static const wchar_t* in_ansi(const char* bytes) {
  static wchar_t name[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, bytes, -1, name, MAX_PATH) == 0) name[0] = 0;
  return name;
}

static int write_wide(const wchar_t* name, const char* text) {
  FILE* out = _wfopen(name, L"wb");
  if (out == NULL) return 0;
  const int written = fputs(text, out) >= 0;
  return fclose(out) == 0 && written;
}

static FARPROC need(HMODULE module, const char* name) {
  FARPROC address = module != NULL ? GetProcAddress(module, name) : NULL;
  if (address == NULL) {
    printf("missing %s\n", name);
    ExitProcess(2);
  }
  return address;
}

int main(void) {
  const HMODULE reentrant = LoadLibraryA("ZorvekBitmapReentrant.dll");
  const HMODULE legacy = LoadLibraryA("ZorvekBitmap.dll");
  /* Through void (*)(void), the type that every function pointer may pass through. */
  const write_file_fn write_file = (write_file_fn)(void (*)(void))need(reentrant, "zorvek_bitmap_write_file");
  const read_file_fn read_file = (read_file_fn)(void (*)(void))need(reentrant, "zorvek_bitmap_read_file");
  const convert_file_fn convert_file = (convert_file_fn)(void (*)(void))need(reentrant, "zorvek_bitmap_convert_file");
  const set_size_fn set_size = (set_size_fn)(void (*)(void))need(legacy, "set_size");
  const convert_fn create_bitmap = (convert_fn)(void (*)(void))need(legacy, "create_bitmap");
  printf("ANSI code page %u\n", (unsigned)GetACP());

  static const unsigned char image[] = {0xF1, 0x00, 0xFF};
  unsigned char got[3] = {0};
  zorvek_bitmap_info info;

  /* UTF-8: café.zbm, written, replaced, read back. */
  const char* cafe = "caf\xC3\xA9.zbm";
  check(write_file(cafe, "x", 1, 24, 1, 0, image, 2) == ZORVEK_BITMAP_INVALID_ARGUMENT,
        "a wrong image size is refused before any file");
  check(write_file(cafe, "old", 3, 24, 1, 1, image, sizeof image) == 0, "write_file caf\xC3\xA9.zbm (UTF-8)");
  check(write_file(cafe, "", 0, 24, 1, 0, image, sizeof image) == 0, "write_file replaces it");
  check(wide_file_is(L"caf\u00e9.zbm", small_host_plain, sizeof small_host_plain), "L\"caf\\u00e9.zbm\" holds the bitmap");
  check(!wide_exists(in_ansi(cafe)), "no file under the ANSI reading of those bytes");
  check(read_file(cafe, ZORVEK_BITMAP_FORM_PLAIN, got, sizeof got, &info) == 0 && memcmp(got, image, 3) == 0,
        "read_file caf\xC3\xA9.zbm gives the image");

  /* UTF-8: 日本.work into 日本.zbm, the work file removed after. */
  const char* work = "\xE6\x97\xA5\xE6\x9C\xAC.work";
  const char* nippon = "\xE6\x97\xA5\xE6\x9C\xAC.zbm";
  check(write_wide(L"\u65e5\u672c.work", "\n1F00FF"), "the work file written under its wide name");
  check(convert_file(work, ".\\\xE6\x97\xA5\xE6\x9C\xAC.work", 24, 1, 0, 1) == ZORVEK_BITMAP_BITMAP_OPEN_FAILED,
        "its own name, spelled otherwise, is refused as the bitmap");
  check(convert_file(work, nippon, 24, 1, 1, 1) == 0, "convert_file \xE6\x97\xA5\xE6\x9C\xAC.work (UTF-8)");
  check(wide_file_is(L"\u65e5\u672c.zbm", small_host_packed, sizeof small_host_packed),
        "L\"\\u65e5\\u672c.zbm\" holds the packed bitmap");
  check(!wide_exists(L"\u65e5\u672c.work"), "the work file was removed");
  check(read_file(nippon, ZORVEK_BITMAP_FORM_PACKED, got, sizeof got, &info) == 0 && memcmp(got, image, 3) == 0,
        "read_file \xE6\x97\xA5\xE6\x9C\xAC.zbm gives the image");
  check(read_file("\xE6\x97\xA5.zbm", ZORVEK_BITMAP_FORM_AUTO, got, sizeof got, &info) ==
            ZORVEK_BITMAP_BITMAP_OPEN_FAILED,
        "a missing UTF-8 name is -200");

  /* 1.1-style: bytes of the ANSI code page, not UTF-8 (é is 0xE9 in 1252). */
  const char* ansi = "caf\xE9-ansi.zbm";
  check(write_file(ansi, "", 0, 24, 1, 0, image, sizeof image) == 0, "write_file of an ANSI name");
  check(wide_file_is(in_ansi(ansi), small_host_plain, sizeof small_host_plain), "the ANSI name holds the bitmap");
  check(file_is(ansi, small_host_plain, sizeof small_host_plain), "a 1.1 host finds it by the same bytes");
  check(read_file(ansi, ZORVEK_BITMAP_FORM_PLAIN, got, sizeof got, &info) == 0, "read_file of the ANSI name");

  /* The legacy functions: every name in the ANSI code page, UTF-8 bytes too. */
  set_size(24, 1);
  check(write_wide(L"temp", "\n1F00FF") && create_bitmap("caf\xE9-legacy.zbm") == 0 &&
            wide_file_is(in_ansi("caf\xE9-legacy.zbm"), small_host_plain, sizeof small_host_plain),
        "create_bitmap of an ANSI name");
  const char* utf8_legacy = "caf\xC3\xA9-bytes.zbm";
  check(write_wide(L"temp", "\n1F00FF") && create_bitmap(utf8_legacy) == 0 &&
            wide_file_is(in_ansi(utf8_legacy), small_host_plain, sizeof small_host_plain) &&
            !wide_exists(L"caf\u00e9-bytes.zbm"),
        "create_bitmap takes UTF-8 bytes in the ANSI code page, as it always did");

  FreeLibrary(legacy);
  FreeLibrary(reentrant);
  return failures == 0 ? 0 : 1;
}
