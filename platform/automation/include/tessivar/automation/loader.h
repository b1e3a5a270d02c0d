// Creation of objects from registered in-process servers.
//
// A class identifier is looked up in the kit's registry (see registry.h);
// only the absolute path registered under its InprocServer32 key is loaded,
// never a path found through a search. A loaded library stays loaded until
// CoFreeUnusedLibraries finds that its DllCanUnloadNow answers S_OK.
#pragma once

#include <cstddef>
#include <string>

#include "tessivar/automation/unknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_ALL = 0x17;

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID riid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);
HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid);  // freed with CoTaskMemFree
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
void CoFreeUnusedLibraries();
void* CoTaskMemAlloc(std::size_t bytes);
void CoTaskMemFree(void* p);

namespace tsv {

// Checks the file of a library before anything loads it, without running any
// of it: a regular file, a 64-bit ELF shared library for this machine whose
// headers, segments and sections all lie within the file (a file cut short
// would crash the process that maps it), which neither anyone may write to
// (mode o+w) nor lies in a directory anyone may write to without the sticky
// bit, unless the host sets TESSIVAR_LOAD_WRITABLE_LIBRARIES=1. Returns true,
// or false with `message` as "PATH: what is wrong with it".
// CoCreateInstance and CoGetClassObject check every library this way and
// fail with CO_E_ERRORINDLL and that message.
[[nodiscard]] bool check_library_file(const std::string& path, std::string& message);

}  // namespace tsv

// Entry points of an in-process server, exported with C linkage.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
