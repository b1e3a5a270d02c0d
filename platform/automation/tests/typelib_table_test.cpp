// Interface tables: slots checked against the vtable, types deduced from
// the signatures, mistakes in a table reported when it is built.
#include <gtest/gtest.h>

#include "typelib_calc.h"

namespace {

// IUnknown contributes three virtual methods (slots 0 to 2), so A, B and C take slots 3, 4 and 5.
// Plain is not virtual and has no slot, which lets the tests tell the two sorts of member pointer
// apart. Reordering the virtual methods changes the expected numbers below.
struct IThree : IUnknown {
  virtual HRESULT A() = 0;
  virtual HRESULT B(SHORT value) = 0;
  virtual HRESULT C(BSTR* text, VARIANT_BOOL* result) = 0;
  HRESULT Plain() { return S_OK; }
};

}  // namespace

// The macro stands at global scope, so the unnamed namespace is closed before it and reopened
// after it. tsv::iid_of<IThree>() below relies on this declaration.
TSV_DECLARE_IID(IThree, IUnknown, "{5B0C7E61-2A4D-4F3B-9C1E-7D2A8B4F6E10}");

namespace {

// vtable_slot gets the number from the member pointer alone, without an object and without a
// finished table. The ICalc cases start from 7 inherited slots, so Describe at 9 is the third slot
// the interface adds.
TEST(InterfaceTable, MemberPointersNameTheirVtableSlots) {
  struct Case {
    tsv::MemberDesc entry;
    int slot;
  };
  // The expected -1 for Plain is how vtable_slot reports a pointer to a non-virtual member. The
  // identifiers passed here play no part in the result.
  const Case cases[] = {
      {tsv::method(&IThree::A, u"A", 1), 3},
      {tsv::method(&IThree::B, u"B", 2, {u"value"}), 4},
      {tsv::method(&IThree::C, u"C", 3, {u"text"}, tsv::returns), 5},
      {tsv::method(&IThree::Plain, u"Plain", 4), -1},
      {tsv::method(&ICalc::Describe, u"Describe", 5, {u"a", u"b", u"c"}, tsv::returns), 9},
      {tsv::method(&ICalc::PartnerApartment, u"PartnerApartment", 6, tsv::returns), 18},
  };
  for (const Case& c : cases) EXPECT_EQ(tsv::vtable_slot(c.entry.fn), c.slot) << tsv::to_utf8(c.entry.name);
}

// Compares the finished ICalc table with a hand-written copy. Changing the order or the
// identifiers in the interface must be matched by a change here.
TEST(InterfaceTable, CalcTableIsInVtableOrder) {
  struct Row {
    const char16_t* name;
    INVOKEKIND kind;
    DISPID id;
    unsigned slot;
  };
  // A property takes one row per accessor, and its accessors share a dispatch identifier: Flag get
  // and Flag put are both 0x68030000 but sit in slots 7 and 8. The kind is what separates them.
  // Row i belongs to slot 7 + i.
  const Row rows[] = {
      {u"Flag", INVOKE_PROPERTYGET, 0x68030000, 7},      {u"Flag", INVOKE_PROPERTYPUT, 0x68030000, 8},
      {u"Describe", INVOKE_FUNC, 0x60030000, 9},         {u"Bump", INVOKE_FUNC, 0x60030001, 10},
      {u"Fail", INVOKE_FUNC, 0x60030002, 11},            {u"Optional", INVOKE_FUNC, 0x60030003, 12},
      {u"Name", INVOKE_PROPERTYGET, 0, 13},              {u"Name", INVOKE_PROPERTYPUT, 0, 14},
      {u"Partner", INVOKE_PROPERTYGET, 0x40030001, 15},  {u"Partner", INVOKE_PROPERTYPUTREF, 0x40030001, 16},
      {u"Apartment", INVOKE_PROPERTYGET, 0x60030004, 17}, {u"PartnerApartment", INVOKE_FUNC, 0x60030005, 18},
  };
  const tsv::InterfaceDesc& desc = tsv::interface_desc<ICalc>();
  // The loop below uses one index for both sequences, so a size mismatch has to end the test here.
  ASSERT_EQ(desc.members().size(), std::size(rows));
  // IUnknown has 3 methods and IDispatch adds 4, which gives 7. With the 12 rows above, the slot
  // after the last is 7 + 12 = 19.
  EXPECT_EQ(desc.inherited_slots(), 7u);
  EXPECT_EQ(desc.slot_end(), 19u);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const tsv::MemberDesc& m = desc.members()[i];
    EXPECT_EQ(m.name, rows[i].name);
    EXPECT_EQ(m.kind, rows[i].kind);
    EXPECT_EQ(m.id, rows[i].id);
    EXPECT_EQ(m.slot, rows[i].slot);
    // The slot recorded in the table is compared above; this one is worked out again from the
    // member pointer, so the two must agree independently.
    EXPECT_EQ(tsv::vtable_slot(m.fn), static_cast<int>(rows[i].slot));
  }
}

// The type, direction and by-reference mark are deduced from the C++ signature, and the table adds
// names and options. A trailing pointer marked as the result becomes a parameter named retval.
TEST(InterfaceTable, ParameterTypesComeFromTheSignature) {
  struct Row {
    // An index into the ICalc table in the order of the previous test: 0 is Flag get, 2 is
    // Describe, 9 is Partner putref. Inserting a member in the interface shifts these numbers.
    std::size_t member;
    std::size_t param;
    const char16_t* name;
    VARTYPE vt;
    bool by_ref;
    USHORT flags;
  };
  // A plain pointer counts as both in and out, since the callee may read and replace the value. A
  // result pointer is out only, with the retval flag added.
  constexpr USHORT in = PARAMFLAG_FIN, in_out = PARAMFLAG_FIN | PARAMFLAG_FOUT,
                   retval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
  const Row rows[] = {
      {0, 0, u"retval", VT_BOOL, true, retval},           // Flag get: VARIANT_BOOL* declared Boolean
      {1, 0, u"value", VT_BOOL, false, in},               // Flag let
      {2, 0, u"text", VT_BSTR, true, in_out},             // BSTR* is a String by reference
      {2, 1, u"number", VT_I2, true, in_out},             // SHORT* an Integer by reference
      {2, 2, u"value", VT_VARIANT, false, in},            // VARIANT a Variant by value
      {2, 3, u"retval", VT_VARIANT, true, retval},        // the last pointer is the result
      {4, 0, u"code", VT_I4, false, in},
      {5, 1, u"second", VT_VARIANT, false, in | PARAMFLAG_FOPT},
      {7, 0, u"value", VT_BSTR, false, in},
      {9, 0, u"value", VT_USERDEFINED, false, in},        // an interface pointer
      {8, 0, u"retval", VT_USERDEFINED, true, retval},
  };
  const tsv::InterfaceDesc& desc = tsv::interface_desc<ICalc>();
  for (const Row& r : rows) {
    // Both indices are used without a check, so a row must name a member and a parameter that
    // exist in the table.
    const tsv::ParamDesc& p = desc.members()[r.member].params[r.param];
    SCOPED_TRACE(tsv::to_utf8(desc.members()[r.member].name) + " " + std::to_string(r.param));
    EXPECT_EQ(p.name, r.name);
    EXPECT_EQ(p.type.vt, r.vt);
    EXPECT_EQ(p.by_ref, r.by_ref);
    EXPECT_EQ(p.flags, r.flags);
    // VT_USERDEFINED says no more than that the type is described elsewhere, so the interface
    // identifier has to be compared as well. Both such rows belong to Partner, whose type is ICalc
    // itself.
    if (r.vt == VT_USERDEFINED) {
      EXPECT_EQ(p.type.iid, tsv::iid_of<ICalc>());
    }
  }
  // Indices again follow table order: 4 is Fail, 0 is Flag get and 6 is Name get. The help text
  // must keep its line break and quotes unchanged.
  EXPECT_EQ(desc.members()[4].flags, FUNCFLAG_FHIDDEN);
  EXPECT_EQ(desc.members()[0].flags, FUNCFLAG_FBINDABLE | FUNCFLAG_FDISPLAYBIND);
  EXPECT_EQ(desc.members()[6].help, u"The name,\r\nwith \"quotes\"");
}

// Returns the message of the TableError thrown by build, or an empty text when the table builds.
// Since the expected messages are not empty, a mistake that goes unnoticed fails its case. Other
// exception types pass through to the test framework.
std::string table_error(const std::function<void()>& build) {
  try {
    build();
  } catch (const tsv::TableError& e) {
    return e.what();
  }
  return "";
}

TEST(InterfaceTable, MistakesAreReportedWhenTheTableIsBuilt) {
  struct Case {
    const char* what;
    // The faulty table is wrapped in a function so that it throws inside table_error and not while
    // the array of cases is being set up. Some mistakes are found by tsv::method for a single
    // entry, others by describe, which sees the whole table.
    std::function<void()> build;
    const char* message;
  };
  const Case cases[] = {
      {"entries out of slot order",
       [] {
         // B really has slot 4, while the first entry of a table on IUnknown must have slot 3.
         tsv::describe<IThree>(u"IThree", tsv::no_flags,
                               {tsv::method(&IThree::B, u"B", 2, {u"value"}), tsv::method(&IThree::A, u"A", 1)});
       },
       "IThree: entry 0 \"B\" (method) is vtable slot 4, but its place in the table is slot 3"},
      {"a gap",
       [] {
         // A fills slot 3, so slot 4 is due next, but C has slot 5. Leaving out B is thus reported
         // at the entry after the gap.
         tsv::describe<IThree>(u"IThree", tsv::no_flags,
                               {tsv::method(&IThree::A, u"A", 1), tsv::method(&IThree::C, u"C", 3, {u"t"}, tsv::returns)});
       },
       "entry 1 \"C\" (method) is vtable slot 5, but its place in the table is slot 4"},
      {"a non-virtual member",
       [] { tsv::describe<IThree>(u"IThree", tsv::no_flags, {tsv::method(&IThree::Plain, u"Plain", 1)}); },
       "entry 0 \"Plain\" (method) is not a virtual member"},
      {"too few parameter names", [] { tsv::method(&IThree::B, u"B", 2); }, "0 parameter names for 1 parameters"},
      {"a result that is no pointer", [] { tsv::method(&IThree::B, u"B", 2, tsv::returns); },
       "the result must be the last parameter, a pointer"},
      {"an optional Integer", [] { tsv::method(&IThree::B, u"B", 2, {tsv::optional(u"value")}); },
       "only a Variant parameter can be optional"},
      {"a Boolean on a text", [] { tsv::method(&IThree::C, u"C", 3, {tsv::Param(u"text", VT_BOOL)}, tsv::returns); },
       "does not fit the C++ parameter type"},
      {"an interface flag on a member", [] { tsv::method(&IThree::A, u"A", 1, tsv::dual); },
       "an interface or coclass flag on a member"},
      {"a repeated identifier",
       [] {
         // The slots are right here, 3 and then 4, so the shared identifier 1 is the one mistake
         // left to report.
         tsv::describe<IThree>(u"IThree", tsv::no_flags,
                               {tsv::method(&IThree::A, u"A", 1), tsv::method(&IThree::B, u"B", 1, {u"v"})});
       },
       "entry 1 \"B\" (method) repeats the dispatch identifier of entry 0"},
      {"a dispinterface with members",
       [] { tsv::describe<IThree>(u"IThree", tsv::dispinterface, {tsv::method(&IThree::A, u"A", 1)}); },
       "a dispinterface is described without members"},
  };
  for (const Case& c : cases) {
    std::string message = table_error(c.build);
    // Matching a part of the message lets a case omit the interface name in front, as most of them
    // do.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
}

// A table can be found from the moment it is built until it is destroyed. The first lookup also
// fails if an earlier test left an IThree table behind.
TEST(InterfaceTable, TablesAreFoundByIdentifierWhileTheyLive) {
  const GUID iid = tsv::iid_of<IThree>();
  EXPECT_EQ(tsv::find_interface(iid), nullptr);
  {
    const tsv::InterfaceDesc desc = tsv::describe<IThree>(u"IThree", tsv::no_flags, {tsv::method(&IThree::A, u"A", 1)});
    // The address must be that of this local object, so the lookup refers to the table itself and
    // not to a copy.
    EXPECT_EQ(tsv::find_interface(iid), &desc);
    EXPECT_EQ(desc.inherited_slots(), 3u);
    EXPECT_FALSE(desc.is_dispatch());
  }
  // Leaving the block destroyed desc, and its entry must be gone too, or the lookup would return a
  // dangling pointer.
  EXPECT_EQ(tsv::find_interface(iid), nullptr);
  const tsv::InterfaceDesc& calc = tsv::interface_desc<ICalc>();
  EXPECT_EQ(tsv::find_interface(tsv::iid_of<ICalc>()), &calc);
}

// A dispatch identifier alone is ambiguous for a property, so find also needs the call flags. A
// put does not stand in for a putref or the reverse: Flag has no putref entry and Partner no put
// entry, and both lookups give null. A call flagged as method or get still finds the getter.
TEST(InterfaceTable, CallsFindTheirEntryByKind) {
  const tsv::InterfaceDesc& desc = tsv::interface_desc<ICalc>();
  struct Row {
    DISPID id;
    WORD flags;
    int member;  // -1: none
  };
  const Row rows[] = {
      {0x68030000, DISPATCH_PROPERTYGET, 0},
      {0x68030000, DISPATCH_METHOD | DISPATCH_PROPERTYGET, 0},
      {0x68030000, DISPATCH_PROPERTYPUT, 1},
      {0x68030000, DISPATCH_PROPERTYPUTREF, -1},
      {0x40030001, DISPATCH_PROPERTYPUTREF, 9},
      {0x40030001, DISPATCH_PROPERTYPUT, -1},
      {0x60030000, DISPATCH_METHOD, 2},
      {0x60030000, DISPATCH_PROPERTYPUT, -1},
      {0x12345, DISPATCH_METHOD, -1},
  };
  for (const Row& r : rows) {
    const tsv::MemberDesc* m = desc.find(r.id, r.flags);
    // Subtracting the start of the table turns the returned pointer into an index; null becomes -1
    // to match the rows.
    EXPECT_EQ(m ? static_cast<int>(m - desc.members().data()) : -1, r.member) << std::hex << r.id << " " << r.flags;
  }
}

}  // namespace
