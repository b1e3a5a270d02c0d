// The in-process server of a control library: the control class, with its
// miscellaneous status and toolbox bitmap, and its property page class. What
// registration writes besides (names, programmatic identifiers, the Control
// key, interfaces, the type library as a library of controls) comes from the
// library's description (tables.cpp).
#include "data_control.h"
#include "library.h"
#include "search_control.h"
#include "tessivar/automation/server.h"

#define TSV_TEXT2(x) #x
#define TSV_TEXT(x) TSV_TEXT2(x)

namespace {

// Invisible at run time, set client site first, activate when visible,
// inside-out, cannot link inside, recompose on resize.
constexpr tsv::ServerEntry kControlEntries[] = {
    {.subkey = "MiscStatus", .text = "0"},
    {.subkey = "MiscStatus\\1", .text = "132497"},
    {.subkey = "ToolboxBitmap32", .text = "{module}, " TSV_TEXT(TSV_CONTROL_TOOLBOX_RESOURCE)},
};

constexpr tsv::ServerClass kClasses[] = {
    {
        .clsid = tsv::controls::kControlClsid,
        .create = &tsv::create_instance<tsv::controls::SearchControl>,
        .extra = kControlEntries,
    },
    {
        .clsid = tsv::controls::kPageClsid,
        .create = &tsv::create_instance<tsv::controls::Data_Control>,
    },
};

constexpr tsv::ServerModule kModule = {.classes = kClasses};

}  // namespace

TSV_SERVER_ENTRY_POINTS(kModule)
