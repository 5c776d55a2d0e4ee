// SPDX-License-Identifier: MIT
// The libraries as hosts see them: loaded by the platform's real loader,
// their functions resolved by name, never linked at build time.
#pragma once

#include <ZorvekBitmap.h>
#include <ZorvekBitmapReentrant.h>

#include <stdexcept>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace zorvek::testing {

// A shared library loaded by path (by name from the program's folder on
// Windows), unloaded when this goes.
class SharedObject {
 public:
  // Either leaves a loaded library in handle_ or throws. A throw here means the destructor does
  // not run, so it has no null handle to deal with.
  explicit SharedObject(const std::string& path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
    if (handle_ == nullptr) throw std::runtime_error("LoadLibrary failed for " + path + ", error " + std::to_string(GetLastError()));
#else
    // RTLD_NOW binds every undefined function at load, so an unresolved one fails here and not in
    // the middle of a test. RTLD_LOCAL keeps the exports out of the global scope, so two libraries
    // loaded side by side do not satisfy each other's symbols.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
#endif
  }
  // Pointers obtained from resolve() must not be called once this has run, since the code behind
  // them may be unmapped.
  ~SharedObject() {
#if defined(_WIN32)
    FreeLibrary(handle_);
#else
    dlclose(handle_);
#endif
  }
  // A copy would release the same handle a second time, so the object can be neither copied nor
  // moved; hosts hold it in place or through a pointer.
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  // Function must be the export's exact pointer type, calling convention included: the lookup goes
  // by name alone and cannot detect a mismatch.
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

 private:
#if defined(_WIN32)
  HMODULE handle_;
#else
  void* handle_;
#endif
};

// The legacy library's five functions.
class LoadedLibrary : public SharedObject {
 public:
  using SetSize = void(ZORVEK_BITMAP_CALL*)(int32_t, int32_t);
  using SetDelTmp = void(ZORVEK_BITMAP_CALL*)(int32_t);
  using Convert = int32_t(ZORVEK_BITMAP_CALL*)(const char*);
  using EntryRoutine = int32_t(ZORVEK_BITMAP_CALL*)(void*, uint32_t, void*);

  // The base is constructed first, so the library is loaded before the first resolve(). If an
  // export is missing, the throw destroys the base, which unloads the library again.
  explicit LoadedLibrary(const std::string& path)
      : SharedObject(path),
        set_size(resolve<SetSize>("set_size")),
        set_del_tmp(resolve<SetDelTmp>("set_del_tmp")),
        create_bitmap(resolve<Convert>("create_bitmap")),
        created_bitmap_packed(resolve<Convert>("created_bitmap_packed")),
        dll_main(resolve<EntryRoutine>("DllMain")) {}

  SetSize set_size;
  SetDelTmp set_del_tmp;
  Convert create_bitmap;
  Convert created_bitmap_packed;
  // Resolved like the other four, so a library that does not export DllMain by name cannot be
  // constructed, on Linux too.
  EntryRoutine dll_main;
};

// The reentrant library's thirteen functions, typed by the header's own
// declarations so that a change of signature breaks this build.
class LoadedReentrantLibrary : public SharedObject {
 public:
  // decltype does not evaluate its operand, so naming the functions here takes only their types
  // and creates no link-time reference to the library. The compiler does not compare the type with
  // the string beside it, so the two must be kept the same by hand.
  explicit LoadedReentrantLibrary(const std::string& path)
      : SharedObject(path),
        convert_file(resolve<decltype(&zorvek_bitmap_convert_file)>("zorvek_bitmap_convert_file")),
        max_output_size(resolve<decltype(&zorvek_bitmap_max_output_size)>("zorvek_bitmap_max_output_size")),
        convert_buffer(resolve<decltype(&zorvek_bitmap_convert_buffer)>("zorvek_bitmap_convert_buffer")),
        read_buffer(resolve<decltype(&zorvek_bitmap_read_buffer)>("zorvek_bitmap_read_buffer")),
        read_file(resolve<decltype(&zorvek_bitmap_read_file)>("zorvek_bitmap_read_file")),
        write_buffer(resolve<decltype(&zorvek_bitmap_write_buffer)>("zorvek_bitmap_write_buffer")),
        write_file(resolve<decltype(&zorvek_bitmap_write_file)>("zorvek_bitmap_write_file")),
        version(resolve<decltype(&zorvek_bitmap_version)>("zorvek_bitmap_version")),
        result_text(resolve<decltype(&zorvek_bitmap_result_text)>("zorvek_bitmap_result_text")),
        draw(resolve<decltype(&zorvek_bitmap_draw)>("zorvek_bitmap_draw")),
        encode_buffer(resolve<decltype(&zorvek_bitmap_encode_buffer)>("zorvek_bitmap_encode_buffer")),
        encode_file(resolve<decltype(&zorvek_bitmap_encode_file)>("zorvek_bitmap_encode_file")),
        drawing_options(resolve<decltype(&zorvek_bitmap_drawing_options)>("zorvek_bitmap_drawing_options")) {}

  // A new function needs a field here and an initializer above; fields are initialized in the
  // order declared here.
  decltype(&zorvek_bitmap_convert_file) convert_file;
  decltype(&zorvek_bitmap_max_output_size) max_output_size;
  decltype(&zorvek_bitmap_convert_buffer) convert_buffer;
  decltype(&zorvek_bitmap_read_buffer) read_buffer;
  decltype(&zorvek_bitmap_read_file) read_file;
  decltype(&zorvek_bitmap_write_buffer) write_buffer;
  decltype(&zorvek_bitmap_write_file) write_file;
  decltype(&zorvek_bitmap_version) version;
  decltype(&zorvek_bitmap_result_text) result_text;
  decltype(&zorvek_bitmap_draw) draw;
  decltype(&zorvek_bitmap_encode_buffer) encode_buffer;
  decltype(&zorvek_bitmap_encode_file) encode_file;
  decltype(&zorvek_bitmap_drawing_options) drawing_options;
};

}  // namespace zorvek::testing
