// SPDX-License-Identifier: MIT
// The library as a host sees it: loaded by the platform's real loader, its
// five names resolved by name, never linked at build time.
#pragma once

#include <ZorvekBitmap.h>

#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zorvek::testing {

class LoadedLibrary {
 public:
  using SetSize = void(ZORVEK_BITMAP_CALL*)(int32_t, int32_t);
  using SetDelTmp = void(ZORVEK_BITMAP_CALL*)(int32_t);
  using Convert = int32_t(ZORVEK_BITMAP_CALL*)(const char*);
  using EntryRoutine = int32_t(ZORVEK_BITMAP_CALL*)(void*, uint32_t, void*);

  explicit LoadedLibrary(const std::string& path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
    if (handle_ == nullptr) throw std::runtime_error("LoadLibrary failed for " + path + ", error " + std::to_string(GetLastError()));
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
#endif
    set_size = resolve<SetSize>("set_size");
    set_del_tmp = resolve<SetDelTmp>("set_del_tmp");
    create_bitmap = resolve<Convert>("create_bitmap");
    created_bitmap_packed = resolve<Convert>("created_bitmap_packed");
    dll_main = resolve<EntryRoutine>("DllMain");
  }
  ~LoadedLibrary() {
#if defined(_WIN32)
    FreeLibrary(handle_);
#else
    dlclose(handle_);
#endif
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  SetSize set_size;
  SetDelTmp set_del_tmp;
  Convert create_bitmap;
  Convert created_bitmap_packed;
  EntryRoutine dll_main;

 private:
  template <typename Function>
  Function resolve(const char* name) {
#if defined(_WIN32)
    // Through void*: GetProcAddress's FARPROC type says nothing of the real signature.
    void* address = reinterpret_cast<void*>(GetProcAddress(handle_, name));
#else
    void* address = dlsym(handle_, name);
#endif
    if (address == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return reinterpret_cast<Function>(address);
  }

#if defined(_WIN32)
  HMODULE handle_;
#else
  void* handle_;
#endif
};

}  // namespace zorvek::testing
