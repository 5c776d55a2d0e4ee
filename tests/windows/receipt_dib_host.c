/* SPDX-License-Identifier: MIT */
/* A Windows host as docs/windows.md shows it: a picture drawn by GDI, its
 * bits taken by GetDIBits as a bottom-up 32-bit DIB (BGRX, the top row last
 * in memory), drawn for a 384-dot receipt printer by ZorvekBitmapReentrant.dll,
 * loaded by name, into a file whose name, beyond ASCII, the host holds as a
 * wide string and passes in UTF-8. Checks that the file is there under that
 * name and holds what the DLL draws from the same rows handed over top-down;
 * leaves the bits in dib.bgrx, from which scripts/stages/windows.sh has the
 * Linux library draw the file that this one must equal. Exits 0 when all is
 * right. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ZorvekBitmapReentrant.h"
#include "support/receipt.h"

typedef int32_t(ZORVEK_BITMAP_CALL* encode_file_fn)(const char* bitmap_path, const void* header, size_t header_size,
                                                    const void* pixels, int32_t layout, int32_t width, int32_t height,
                                                    ptrdiff_t stride, const char* options, zorvek_bitmap_drawn* drawn);
typedef int32_t(ZORVEK_BITMAP_CALL* encode_buffer_fn)(const void* header, size_t header_size, const void* pixels,
                                                      int32_t layout, int32_t width, int32_t height, ptrdiff_t stride,
                                                      const char* options, void* bitmap, size_t bitmap_capacity,
                                                      size_t* bitmap_size, zorvek_bitmap_drawn* drawn);
typedef const char*(ZORVEK_BITMAP_CALL* result_text_fn)(int32_t code);

static int failures;

static void check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  failures += !ok;
}

static FARPROC need(HMODULE module, const char* name) {
  FARPROC address = module != NULL ? GetProcAddress(module, name) : NULL;
  if (address == NULL) {
    printf("missing %s\n", name);
    ExitProcess(2);
  }
  return address;
}

static void fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  const RECT area = {left, top, right, bottom};
  const HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &area, brush);
  DeleteObject(brush);
}

/* A receipt's picture in a DIB section: a grey ramp across the top (black
 * at the left), coloured bars, a grey disc ringed in black, a thick
 * diagonal; the bottom rows left white. Returned deselected, as GetDIBits
 * wants it. */
static HBITMAP paint(void) {
  BITMAPINFO info;
  memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = RECEIPT_WIDTH;
  info.bmiHeader.biHeight = -RECEIPT_HEIGHT; /* drawn top-down; GetDIBits turns it over */
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = NULL;
  const HDC dc = CreateCompatibleDC(NULL);
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  if (dc == NULL || bitmap == NULL) return NULL;
  const HGDIOBJ before = SelectObject(dc, bitmap);
  fill(dc, 0, 0, RECEIPT_WIDTH, RECEIPT_HEIGHT, RGB(255, 255, 255));
  for (int x = 0; x < RECEIPT_WIDTH; ++x) {
    const BYTE level = (BYTE)(x * 255 / (RECEIPT_WIDTH - 1));
    fill(dc, x, 0, x + 1, 60, RGB(level, level, level));
  }
  static const COLORREF bars[] = {RGB(220, 30, 30), RGB(30, 160, 60), RGB(40, 60, 200), RGB(250, 210, 0)};
  for (int i = 0; i < 4; ++i) fill(dc, 10 + 60 * i, 80, 60 + 60 * i, 200, bars[i]);
  const HPEN ring = CreatePen(PS_SOLID, 4, RGB(0, 0, 0));
  const HBRUSH disc = CreateSolidBrush(RGB(128, 128, 128));
  const HGDIOBJ pen_before = SelectObject(dc, ring), brush_before = SelectObject(dc, disc);
  Ellipse(dc, 270, 75, 460, 265);
  const HPEN diagonal = CreatePen(PS_SOLID, 3, RGB(60, 60, 60));
  SelectObject(dc, diagonal);
  MoveToEx(dc, 10, 270, NULL);
  LineTo(dc, 470, 215);
  SelectObject(dc, pen_before);
  SelectObject(dc, brush_before);
  DeleteObject(ring);
  DeleteObject(diagonal);
  DeleteObject(disc);
  GdiFlush();
  SelectObject(dc, before);
  DeleteDC(dc);
  return bitmap;
}

static unsigned char* wide_file(const wchar_t* name, size_t* size) {
  FILE* in = _wfopen(name, L"rb");
  if (in == NULL) return NULL;
  unsigned char* bytes = malloc(1 << 20);
  *size = bytes != NULL ? fread(bytes, 1, 1 << 20, in) : 0;
  fclose(in);
  return bytes;
}

int main(void) {
  const HMODULE dll = LoadLibraryA("ZorvekBitmapReentrant.dll");
  /* Through void (*)(void), the type that every function pointer may pass through. */
  const encode_file_fn encode_file = (encode_file_fn)(void (*)(void))need(dll, "zorvek_bitmap_encode_file");
  const encode_buffer_fn encode_buffer = (encode_buffer_fn)(void (*)(void))need(dll, "zorvek_bitmap_encode_buffer");
  const result_text_fn result_text = (result_text_fn)(void (*)(void))need(dll, "zorvek_bitmap_result_text");

  const HBITMAP picture = paint();
  check(picture != NULL, "GDI drew the picture into a DIB section");
  if (picture == NULL) return 1;

  /* As a host takes any HBITMAP: a bottom-up 32-bit DIB, rows of 4-byte
     pixels needing no padding, the fourth byte 0 (BGRX, not BGRA). */
  BITMAPINFO info;
  memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = RECEIPT_WIDTH;
  info.bmiHeader.biHeight = RECEIPT_HEIGHT;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const ptrdiff_t stride = (ptrdiff_t)RECEIPT_WIDTH * 4;
  unsigned char* bits = malloc((size_t)stride * RECEIPT_HEIGHT);
  const HDC screen = CreateCompatibleDC(NULL);
  check(bits != NULL && GetDIBits(screen, picture, 0, RECEIPT_HEIGHT, bits, &info, DIB_RGB_COLORS) == RECEIPT_HEIGHT,
        "GetDIBits gave every row");
  DeleteDC(screen);
  DeleteObject(picture);
  if (bits == NULL) return 1;
  const unsigned char* top_row = bits + (RECEIPT_HEIGHT - 1) * stride;
  check(top_row[0] == 0 && top_row[1] == 0 && top_row[2] == 0 && bits[0] == 255 && bits[1] == 255 && bits[2] == 255,
        "bottom-up: the ramp's black top-left pixel is last in memory, a white bottom row first");

  /* A name beyond ASCII, held wide as Windows programs hold names, passed in UTF-8. */
  const wchar_t* name = L"re\u00e7u-\u9818\u53ce\u66f8.zbm";
  char path[MAX_PATH * 3];
  check(WideCharToMultiByte(CP_UTF8, 0, name, -1, path, (int)sizeof path, NULL, NULL) > 0, "the name in UTF-8");

  zorvek_bitmap_drawn drawn;
  const int32_t code = encode_file(path, RECEIPT_HEADER, strlen(RECEIPT_HEADER), top_row, ZORVEK_BITMAP_PIXELS_BGRX,
                                   RECEIPT_WIDTH, RECEIPT_HEIGHT, -stride, RECEIPT_OPTIONS, &drawn);
  printf("zorvek_bitmap_encode_file: %s%s%s\n", result_text(code), drawn.problem[0] ? ": " : "", drawn.problem);
  check(code == ZORVEK_BITMAP_OK, "encode_file of the bottom-up DIB");
  check(drawn.first_size == 384 && drawn.second_size == 384 * RECEIPT_HEIGHT / RECEIPT_WIDTH,
        "the printer's 384 dots across, the height in proportion");

  /* The same rows handed over top-down, into memory. */
  unsigned char* top_down = malloc((size_t)stride * RECEIPT_HEIGHT);
  if (top_down == NULL) return 1;
  for (int y = 0; y < RECEIPT_HEIGHT; ++y) memcpy(top_down + y * stride, top_row - y * stride, (size_t)stride);
  size_t size = 0;
  zorvek_bitmap_drawn again;
  encode_buffer(RECEIPT_HEADER, strlen(RECEIPT_HEADER), top_down, ZORVEK_BITMAP_PIXELS_BGRX, RECEIPT_WIDTH,
                RECEIPT_HEIGHT, stride, RECEIPT_OPTIONS, NULL, 0, &size, &again);
  unsigned char* expected = malloc(size);
  check(expected != NULL &&
            encode_buffer(RECEIPT_HEADER, strlen(RECEIPT_HEADER), top_down, ZORVEK_BITMAP_PIXELS_BGRX, RECEIPT_WIDTH,
                          RECEIPT_HEIGHT, stride, RECEIPT_OPTIONS, expected, size, &size, &again) == ZORVEK_BITMAP_OK,
        "encode_buffer of the rows top-down");
  size_t got_size = 0;
  unsigned char* got = wide_file(name, &got_size);
  check(got != NULL, "the file is there under its wide name");
  check(got != NULL && expected != NULL && got_size == size && memcmp(got, expected, size) == 0,
        "it holds the bytes drawn from the rows top-down");

  FILE* out = fopen(RECEIPT_DIB_BITS, "wb");
  check(out != NULL && fwrite(bits, 1, (size_t)stride * RECEIPT_HEIGHT, out) == (size_t)stride * RECEIPT_HEIGHT &&
            fclose(out) == 0,
        "the DIB's bits left in " RECEIPT_DIB_BITS);
  free(got);
  free(expected);
  free(top_down);
  free(bits);
  FreeLibrary(dll);
  return failures == 0 ? 0 : 1;
}
