// What distinguishes the three control libraries built from this one body of
// code: the names of the library, the control class and its interfaces, the
// identifiers, and the engine search that the control's Search calls.
//
// The build compiles every source once per library with
// TESSIVAR_CONTROL_LIBRARY set to 1 (Kelmarin), 2 (Dorvasel) or 3 (Pallurin).
#pragma once

#define TSV_CONTROL_KELMARIN 1
#define TSV_CONTROL_DORVASEL 2
#define TSV_CONTROL_PALLURIN 3

#if TESSIVAR_CONTROL_LIBRARY == TSV_CONTROL_KELMARIN
#define TSV_CONTROL_IID "{7801A986-588E-4D88-BDE6-028282FB8749}"
#define TSV_CONTROL_EVENTS_IID "{E791B36E-4C1D-458B-A8DB-84F732AFEDD3}"
#define TSV_PAGE_IID "{E0AA8C8A-28F2-4095-A133-2E00283F2E72}"
#define TSV_CONTROL_CLSID "{7B07D215-0AD5-4929-A48F-0FCD5B3D02DE}"
#define TSV_PAGE_CLSID "{5D157456-D61D-476B-8063-8F5CA3E0143A}"
#define TSV_CONTROL_LIBID "{126F3CE3-8FAE-40A7-B5A1-C8D63D028FDC}"
#define TSV_LIBRARY_NAME "KelmarinLib"
#define TSV_CONTROL_NAME "ProgressiveOne"
#elif TESSIVAR_CONTROL_LIBRARY == TSV_CONTROL_DORVASEL
#define TSV_CONTROL_IID "{F2FCC358-09BB-425B-90AC-17F7081FB31D}"
#define TSV_CONTROL_EVENTS_IID "{07405A57-F62C-4EAE-9B86-217BD63F0393}"
#define TSV_PAGE_IID "{3344F447-8A34-46A7-BF67-E966CFA0C2B3}"
#define TSV_CONTROL_CLSID "{968EC795-1E62-4B77-A2CB-B7D93A7C20C1}"
#define TSV_PAGE_CLSID "{1FD037AB-072F-43B3-9FF0-241CD28C8862}"
#define TSV_CONTROL_LIBID "{5B7072CE-CB9D-455E-9ECA-242D6A92BF82}"
#define TSV_LIBRARY_NAME "DorvaselLib"
#define TSV_CONTROL_NAME "KeywordOne"
#elif TESSIVAR_CONTROL_LIBRARY == TSV_CONTROL_PALLURIN
#define TSV_CONTROL_IID "{126F9DBE-915B-42F9-A286-1B3B421C9AD6}"
#define TSV_CONTROL_EVENTS_IID "{CE94D638-4A8C-4084-B9FF-A40BAF6509F0}"
#define TSV_PAGE_IID "{15B65E9B-68EE-4CD8-B2A7-4108A54F33ED}"
#define TSV_CONTROL_CLSID "{8A8D54B4-B405-4224-8FC4-8E587475B1F7}"
#define TSV_PAGE_CLSID "{0EAA8A61-2D72-4C38-A816-28868E589AF1}"
#define TSV_CONTROL_LIBID "{A800E05E-5F9C-4B21-92D3-403C67700803}"
#define TSV_LIBRARY_NAME "PallurinLib"
#define TSV_CONTROL_NAME "BasicSearchOne"
#else
#error "TESSIVAR_CONTROL_LIBRARY must be 1 (Kelmarin), 2 (Dorvasel) or 3 (Pallurin)"
#endif

#define TSV_WIDEN2(x) u##x
#define TSV_WIDEN(x) TSV_WIDEN2(x)

#include "tessivar/automation/guid.h"

namespace tsv::controls {

inline constexpr CLSID kControlClsid = make_guid(TSV_CONTROL_CLSID);
inline constexpr CLSID kPageClsid = make_guid(TSV_PAGE_CLSID);
inline constexpr GUID kLibid = make_guid(TSV_CONTROL_LIBID);

inline constexpr const char16_t* kLibraryName = TSV_WIDEN(TSV_LIBRARY_NAME);       // "KelmarinLib"
inline constexpr const char16_t* kControlName = TSV_WIDEN(TSV_CONTROL_NAME);       // "ProgressiveOne"
inline constexpr const char16_t* kInterfaceName = TSV_WIDEN("_" TSV_CONTROL_NAME);  // "_ProgressiveOne"
inline constexpr const char16_t* kEventsName = TSV_WIDEN("__" TSV_CONTROL_NAME);    // "__ProgressiveOne"
inline constexpr const char16_t* kControlProgId = TSV_WIDEN(TSV_LIBRARY_NAME "." TSV_CONTROL_NAME);
inline constexpr const char16_t* kPageProgId = TSV_WIDEN(TSV_LIBRARY_NAME ".Data_Control");

// The engine search that Search calls.
enum class EngineSearch { progressive_one, keyword_one, one };
#if TESSIVAR_CONTROL_LIBRARY == TSV_CONTROL_KELMARIN
inline constexpr EngineSearch kEngineSearch = EngineSearch::progressive_one;
#elif TESSIVAR_CONTROL_LIBRARY == TSV_CONTROL_DORVASEL
inline constexpr EngineSearch kEngineSearch = EngineSearch::keyword_one;
#else
inline constexpr EngineSearch kEngineSearch = EngineSearch::one;
#endif

}  // namespace tsv::controls
