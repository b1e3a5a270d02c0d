// The in-process server of a control library: the control class, marked as
// a control with its miscellaneous status and toolbox bitmap, and its
// property page class; their interfaces for the standard automation
// marshaler; the type library as a library of controls.
#include "data_control.h"
#include "library.h"
#include "search_control.h"
#include "tessivar/automation/server.h"

#define TSV_TEXT2(x) #x
#define TSV_TEXT(x) TSV_TEXT2(x)

namespace {

using tsv::controls::kControlClsid;
using tsv::controls::kPageClsid;

// Invisible at run time, set client site first, activate when visible,
// inside-out, cannot link inside, recompose on resize.

constexpr tsv::ServerEntry kControlEntries[] = {
    {.subkey = "Control"},
    {.subkey = "MiscStatus", .text = "0"},
    {.subkey = "MiscStatus\\1", .text = "132497"},
    {.subkey = "ToolboxBitmap32", .text = "{module}, " TSV_TEXT(TSV_CONTROL_TOOLBOX_RESOURCE)},
};

constexpr tsv::ServerClass kClasses[] = {
    {
        .clsid = kControlClsid,
        .progid = tsv::controls::kControlProgId,
        .name = tsv::controls::kControlClassName,
        .create = &tsv::create_instance<tsv::controls::SearchControl>,
        .threading_model = "Apartment",
        .version = "1.0",
        .extra = kControlEntries,
    },
    {
        .clsid = kPageClsid,
        .progid = tsv::controls::kPageProgId,
        .name = "Data_Control",
        .create = &tsv::create_instance<tsv::controls::Data_Control>,
        .threading_model = "Apartment",
        .version = "1.0",
    },
};

constexpr tsv::ServerInterface kInterfaces[] = {
    {tsv::iid_of<_SearchControl>(), "_" TSV_CONTROL_NAME},
    {tsv::iid_of<_SearchControlEvents>(), "__" TSV_CONTROL_NAME},
    {tsv::iid_of<_Data_Control>(), "_Data_Control"},
};

constexpr tsv::ServerModule kModule = {
    .classes = kClasses,
    .interfaces = kInterfaces,
    .typelib = {.libid = tsv::controls::kLibid, .major = 1, .minor = 0, .lcid = 1033, .name = TSV_LIBRARY_NAME,
                .flags = 2},
};

}  // namespace

TSV_SERVER_ENTRY_POINTS(kModule)
