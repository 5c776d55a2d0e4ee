/* SPDX-License-Identifier: MIT */
/* A 32-bit host built by an old compiler, which keeps the stack only 4-byte
 * aligned: it calls each of the five exports as __stdcall with ESP = 4 mod 16
 * at the call (never the 16 that GCC's code assumes), then checks the result
 * and that the callee popped exactly its arguments. Exits 0 when all is right.
 * Without the DLL's realignment, its SSE2 code faults on an aligned access. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "support/small_host.h"

#if !defined(__i386__)
#error "a 32-bit host"
#endif

struct call_record {
  uint32_t esp_at_call; /* ESP at the call instruction */
  int32_t unbalanced;   /* ESP after the return minus ESP before the arguments */
};

/* int32_t call_misaligned(FARPROC fn, const uint32_t* args, uint32_t count,
 *                         struct call_record* record)
 * Pushes args[count-1] .. args[0] so that ESP = 4 mod 16 at the call, calls
 * fn, and returns its EAX. Written here in assembly: C gives no say over ESP. */
int32_t call_misaligned(FARPROC fn, const uint32_t* args, uint32_t count, struct call_record* record);
__asm__(
    ".text\n"
    ".globl _call_misaligned\n"
    "_call_misaligned:\n"
    "  push %ebp\n"
    "  mov %esp, %ebp\n"
    "  push %esi\n"
    "  push %edi\n"
    "  mov 12(%ebp), %esi\n"       /* args */
    "  mov 16(%ebp), %ecx\n"       /* count */
    "  lea (,%ecx,4), %edx\n"      /* bytes of arguments */
    "  mov %esp, %eax\n"
    "  sub %edx, %eax\n"
    "  sub $16, %eax\n"
    "  and $-16, %eax\n"
    "  add $4, %eax\n"             /* ESP at the call: 4 mod 16 */
    "  mov %eax, %edi\n"
    "  add %edx, %edi\n"           /* ESP before the arguments */
    "  mov %edi, %esp\n"
    "  jecxz 2f\n"
    "1:\n"
    "  push -4(%esi,%ecx,4)\n"
    "  loop 1b\n"
    "2:\n"
    "  mov 20(%ebp), %edx\n"
    "  mov %esp, (%edx)\n"
    "  call *8(%ebp)\n"
    "  mov %esp, %ecx\n"
    "  sub %edi, %ecx\n"
    "  mov 20(%ebp), %edx\n"
    "  mov %ecx, 4(%edx)\n"
    "  lea -8(%ebp), %esp\n"
    "  pop %edi\n"
    "  pop %esi\n"
    "  pop %ebp\n"
    "  ret\n");

static HMODULE library;
static int failures;

/* Calls the export name with args; checks its result (unless any result
 * will do) and the stack. */
static int32_t call(const char* name, const uint32_t* args, uint32_t count, int check, int32_t expected) {
  const FARPROC fn = GetProcAddress(library, name);
  if (fn == NULL) {
    printf("%s: not exported\n", name);
    ++failures;
    return -999;
  }
  struct call_record record = {0, -1};
  const int32_t result = call_misaligned(fn, args, count, &record);
  const int right = (!check || result == expected) && record.esp_at_call % 16 == 4 && record.unbalanced == 0;
  printf("%s: result %d, ESP at call %% 16 = %u, unbalanced by %d bytes: %s\n", name, (int)result,
         (unsigned)(record.esp_at_call % 16), (int)record.unbalanced, right ? "right" : "WRONG");
  failures += !right;
  return result;
}

static int write_work_file(void) {
  FILE* work = fopen("temp", "wb");
  return work != NULL && fputs("\n1F00FF", work) >= 0 && fclose(work) == 0;
}

int main(void) {
  library = LoadLibraryA("ZorvekBitmap.dll");
  if (library == NULL) {
    printf("LoadLibrary(ZorvekBitmap.dll): error %lu\n", (unsigned long)GetLastError());
    return 1;
  }
  const uint32_t sizes[] = {24, 1};
  const uint32_t keep[] = {0};
  const uint32_t plain_path[] = {(uint32_t)(uintptr_t) "plain.zbm"};
  const uint32_t packed_path[] = {(uint32_t)(uintptr_t) "packed.zbm"};
  const uint32_t entry[] = {(uint32_t)(uintptr_t)library, DLL_THREAD_ATTACH, 0};
  call("set_size", sizes, 2, 0, 0);
  call("set_del_tmp", keep, 1, 0, 0);
  if (!write_work_file()) return 2;
  call("create_bitmap", plain_path, 1, 1, 0);
  call("created_bitmap_packed", packed_path, 1, 1, 0);
  call("DllMain", entry, 3, 1, 1);
  if (!file_is("plain.zbm", small_host_plain, sizeof small_host_plain) ||
      !file_is("packed.zbm", small_host_packed, sizeof small_host_packed)) {
    printf("bitmap files WRONG\n");
    ++failures;
  }
  FreeLibrary(library);
  return failures == 0 ? 0 : 1;
}
