// The layout tables of the four search dialogs.
#include "tessivar/dialogs/layout.h"

namespace tsv::dialogs {
namespace {

using forms::ControlKind;

constexpr std::u16string_view kSans = u"MS Sans Serif";
constexpr std::u16string_view kFixed = u"Courier New";
// Label3's fixed caption in both type-ahead dialogs.
constexpr std::u16string_view kTypeHint = u"Type in the keyword to find:";

// Fonts: labels sans 8.25 bold, List1 fixed pitch 9.75, Text1 sans 9.75 bold.
constexpr ControlDesign kSearchForm[] = {
    {ControlKind::listbox, "List1", {120, 480, 5055, 2700}, kFixed, 9.75, false, 0, u""},
    {ControlKind::label, "Label1", {120, 120, 2415, 375}, kSans, 8.25, true, 1, u""},
};
// Same as SearchForm, with the list widened from 5055 to 9375 twips and Label2 added above its
// right part.
constexpr ControlDesign kSearchForm2[] = {
    {ControlKind::listbox, "List1", {120, 480, 9375, 2700}, kFixed, 9.75, false, 0, u""},
    {ControlKind::label, "Label1", {120, 120, 2415, 375}, kSans, 8.25, true, 1, u""},
    {ControlKind::label, "Label2", {5340, 120, 2535, 375}, kSans, 8.25, true, 2, u""},
};
// List1 must stay the second entry: build_window reads controls[1] to place lblCount under it.
// Here that gives a top of 840 + 2940 + 15 = 3795 and a bottom of 4080, inside the client height
// of 4125. lblCount takes the entry count, 4, as its tab index, so the indexes here must run from
// 0 without gaps.
constexpr ControlDesign kSearchForm3[] = {
    {ControlKind::textbox, "Text1", {120, 120, 2535, 375}, kSans, 9.75, true, 0, u""},
    {ControlKind::listbox, "List1", {120, 840, 5055, 2940}, kFixed, 9.75, false, 1, u""},
    {ControlKind::label, "Label3", {2760, 120, 2535, 495}, kSans, 8.25, true, 2, kTypeHint},
    {ControlKind::label, "Label1", {120, 600, 2415, 375}, kSans, 8.25, true, 3, u""},
};
// The rule about List1's place holds here too; with five entries, lblCount gets tab index 5.
constexpr ControlDesign kSearchForm4[] = {
    {ControlKind::textbox, "Text1", {120, 120, 2535, 375}, kSans, 9.75, true, 0, u""},
    {ControlKind::listbox, "List1", {120, 840, 9375, 2940}, kFixed, 9.75, false, 1, u""},
    {ControlKind::label, "Label3", {2760, 120, 2775, 495}, kSans, 8.25, true, 2, kTypeHint},
    {ControlKind::label, "Label1", {120, 600, 2415, 375}, kSans, 8.25, true, 3, u""},
    {ControlKind::label, "Label2", {5340, 600, 2535, 375}, kSans, 8.25, true, 4, u""},
};

// Entries must stay in the order of the DialogKind enumerators, because design_of uses the value
// as an index: SearchForm3 is 2 and so takes the third entry.
constexpr DialogDesign kDesigns[] = {
    {DialogKind::SearchForm, "SearchForm", u"Search", {3435, 1560}, {5310, 3630}, kSearchForm},
    {DialogKind::SearchForm2, "SearchForm2", u"Search", {990, 1695}, {9645, 3630}, kSearchForm2},
    {DialogKind::SearchForm3, "SearchForm3", u"Search", {3435, 1560}, {5340, 4125}, kSearchForm3},
    {DialogKind::SearchForm4, "SearchForm4", u"Search", {990, 1695}, {9645, 4125}, kSearchForm4},
};

}  // namespace

// The reference is to a constant table, so callers may keep it. `kind` must be one of the four
// enumerators.
const DialogDesign& design_of(DialogKind kind) { return kDesigns[static_cast<int>(kind)]; }

}  // namespace tsv::dialogs
