/* SPDX-License-Identifier: MIT */
/* A host that is itself a DLL: it includes our header, defines the DllMain
 * that Windows gives every DLL, and links our import library. If the header
 * declared our DllMain, this file would not compile. */
#include <windows.h>

#include <ZorvekBitmap.h>

static LONG attached;

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)module;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) attached = 1;
  return TRUE;
}

/* Converts "temp" in the current directory into path in the plain form, at
 * 24 x 1 pixels; -1000 if this DLL's own DllMain was never called. */
__declspec(dllexport) int32_t host_dll_convert(const char* path) {
  if (!attached) return -1000;
  set_size(24, 1);
  set_del_tmp(0);
  return create_bitmap(path);
}
