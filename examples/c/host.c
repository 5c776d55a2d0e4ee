/* SPDX-License-Identifier: MIT */
/* A host as legacy programs write it: load the library at run time by its
 * versioned name, declare the functions it uses, write the work file "temp",
 * convert in both forms and report each result code in words, which the
 * reentrant library gives (it is installed beside the legacy one).
 *
 * Build: cc host.c -o host -ldl (Linux); x86_64-w64-mingw32-gcc host.c -o host.exe
 * Usage: host [IMAGE_TEXT_FILE [FIRST_SIZE SECOND_SIZE [LIBRARY]]]
 * IMAGE_TEXT_FILE holds what to write into "temp" (a header line, then hex
 * pairs); without it a small built-in image of 32 x 2 pixels is used. Writes
 * plain.zbm and packed.zbm into the current directory; exits with 1 if either
 * conversion failed. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#include <windows.h>
/* The DLL's functions are __stdcall (WINAPI). On 32-bit Windows a pointer
 * declared without it would unbalance the stack on every call. */
#define ZB_CALL WINAPI
#define DEFAULT_LIBRARY "ZorvekBitmap.dll" /* found beside this program */
#define WORDS_LIBRARY "ZorvekBitmapReentrant.dll"
typedef HMODULE library_handle;
#define open_library(name) LoadLibraryA(name)
#define find_function(handle, name) ((void*)GetProcAddress(handle, name))
#define close_library(handle) FreeLibrary(handle)
static const char* load_error(void) {
  static char text[32];
  snprintf(text, sizeof text, "error %lu", (unsigned long)GetLastError());
  return text;
}
#else
#include <dlfcn.h>
#define ZB_CALL
/* The versioned name: a host keeps working with the ABI it was built for. */
#define DEFAULT_LIBRARY "libZorvekBitmap.so.1"
#define WORDS_LIBRARY "libZorvekBitmapReentrant.so.1"
typedef void* library_handle;
#define open_library(name) dlopen(name, RTLD_NOW)
#define find_function(handle, name) dlsym(handle, name)
#define close_library(handle) dlclose(handle)
#define load_error() dlerror()
#endif

/* The library's functions, as it exports them: plain C names; DllMain is the
 * loader's, never called by hosts. */
typedef void (ZB_CALL *set_size_fn)(int32_t first_size, int32_t second_size);
typedef void (ZB_CALL *set_del_tmp_fn)(int32_t del_tmp);
typedef int32_t (ZB_CALL *convert_fn)(const char* path);
/* The reentrant library's words for a result code (1.2.0 and later). */
typedef const char* (ZB_CALL *result_text_fn)(int32_t code);

/* 8 image bytes (32 x 2 pixels at one bit each): four blank, two full, then
 * 0xF1 and 0x2E. Each byte is written low nibble first: 0xF1 is "1F". */
static const char built_in_image[] = "host example\n" "00000000" "FFFF" "1F" "E2";

static result_text_fn result_text;

/* The library's words; a library older than 1.2.0 has none. */
static const char* result_in_words(int32_t code) {
  return result_text != NULL ? result_text(code) : "no words for it before version 1.2.0";
}

/* Writes "temp" into the current directory, where the library looks for it:
 * the built-in image, or a copy of the file source. */
static int write_work_file(const char* source) {
  FILE* out = fopen("temp", "wb");
  if (out == NULL) return -1;
  int failed = 0;
  if (source == NULL) {
    failed = fputs(built_in_image, out) == EOF;
  } else {
    FILE* in = fopen(source, "rb");
    char block[4096];
    size_t n;
    failed = in == NULL;
    while (in != NULL && (n = fread(block, 1, sizeof block, in)) > 0) failed |= fwrite(block, 1, n, out) != n;
    if (in != NULL) fclose(in);
  }
  failed |= fclose(out) != 0;
  return failed ? -1 : 0;
}

int main(int argc, char** argv) {
  const char* source = argc > 1 ? argv[1] : NULL;
  const int32_t first_size = argc > 3 ? atoi(argv[2]) : 32;
  const int32_t second_size = argc > 3 ? atoi(argv[3]) : 2;
  const char* library = argc > 4 ? argv[4] : DEFAULT_LIBRARY;

  library_handle handle = open_library(library);
  if (handle == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", library, load_error());
    return 1;
  }
  set_size_fn set_size = (set_size_fn)find_function(handle, "set_size");
  set_del_tmp_fn set_del_tmp = (set_del_tmp_fn)find_function(handle, "set_del_tmp");
  convert_fn create_bitmap = (convert_fn)find_function(handle, "create_bitmap");
  convert_fn created_bitmap_packed = (convert_fn)find_function(handle, "created_bitmap_packed");
  if (!set_size || !set_del_tmp || !create_bitmap || !created_bitmap_packed) {
    fprintf(stderr, "%s lacks a function of the interface\n", library);
    return 1;
  }

  /* Only for the words: without it the codes are still printed. */
  library_handle words = open_library(WORDS_LIBRARY);
  if (words != NULL) result_text = (result_text_fn)find_function(words, "zorvek_bitmap_result_text");

  /* The settings hold for every later conversion until set again. */
  set_size(first_size, second_size);
  set_del_tmp(1);
  int failures = 0;
  for (int packed = 0; packed <= 1; ++packed) {
    /* A successful conversion removed "temp": write it before each call. */
    if (write_work_file(source) != 0) {
      fprintf(stderr, "cannot write the work file \"temp\"\n");
      return 1;
    }
    const char* path = packed ? "packed.zbm" : "plain.zbm";
    const int32_t code = packed ? created_bitmap_packed(path) : create_bitmap(path);
    printf("%s: %d (%s)\n", path, (int)code, result_in_words(code));
    failures += code < 0;
  }
  if (words != NULL) close_library(words);
  close_library(handle);
  return failures == 0 ? 0 : 1;
}
