// The binary type library: what the tables put in it, a faithful round
// trip, its text form, and a reader that rejects every malformed input.
#include <gtest/gtest.h>

#include "tessivar/automation/typelib.h"
#include "typelib_calc.h"

namespace {

// Builds the library description from the Calc tables afresh for each use, so a test can damage
// its copy without touching another's. The tests first check the description itself, then write it
// to bytes, read it back and print it as IDL. The reader tests feed in bad input in three ways:
// cut short, with one byte changed, or with one chosen fault whose message is known. The chosen
// faults are made either in the description before it is written or in the finished bytes.
tsv::TypeLibData calc_data() { return tsv::type_library_data(tsv::this_library()); }

TEST(TypeLibrary, HoldsWhatTheTablesSay) {
  const tsv::TypeLibData d = calc_data();
  EXPECT_EQ(d.name, u"CalcLib");
  EXPECT_EQ(d.guid, LIBID_CalcLib);
  EXPECT_EQ(d.lcid, 1033u);
  EXPECT_EQ(d.flags, LIBFLAG_FCONTROL);
  // The tables name no import. This one is there for IDispatch, which stdole defines.
  ASSERT_EQ(d.imports.size(), 1u);
  EXPECT_EQ(d.imports[0].file, u"stdole2.tlb");
  EXPECT_EQ(d.imports[0].guid, tsv::LIBID_stdole);
  ASSERT_EQ(d.types.size(), 3u);

  const tsv::TlbType& calc = d.types[0];
  EXPECT_EQ(calc.kind, TKIND_INTERFACE);
  // The table asks only for dual and nonextensible; the OLE Automation flag is added when the
  // description is built.
  EXPECT_EQ(calc.flags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FNONEXTENSIBLE);
  // IUnknown has 3 methods and IDispatch adds 4, so slots 0 to 6 are inherited. The 12 members
  // take slots 7 to 18, which is why the last one, at index 11, is expected in slot 18.
  EXPECT_EQ(calc.inherited_slots, 7);
  ASSERT_EQ(calc.funcs.size(), 12u);
  // An implemented interface is stored as an index into the library's reference list, so its name
  // is looked up there.
  EXPECT_EQ(d.refs[calc.impls[0].ref].name, u"IDispatch");
  EXPECT_EQ(calc.funcs[11].slot, 18);

  const tsv::TlbType& events = d.types[1];
  EXPECT_EQ(events.kind, TKIND_DISPATCH);
  EXPECT_TRUE(events.funcs.empty());
  // The table gives only hidden here; the dispatchable flag comes with being a dispinterface.
  EXPECT_EQ(events.flags, TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE);

  const tsv::TlbType& coclass = d.types[2];
  EXPECT_EQ(coclass.kind, TKIND_COCLASS);
  EXPECT_EQ(coclass.flags, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
  ASSERT_EQ(coclass.impls.size(), 2u);
  EXPECT_EQ(d.refs[coclass.impls[0].ref].name, u"ICalc");
  EXPECT_EQ(coclass.impls[0].flags, IMPLTYPEFLAG_FDEFAULT);
  EXPECT_EQ(d.refs[coclass.impls[1].ref].name, u"ICalcEvents");
  // Both entries of the coclass are defaults without a clash: one for the interface it implements,
  // the other for the events it raises.
  EXPECT_EQ(coclass.impls[1].flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
}

TEST(TypeLibrary, RoundTripsThroughTheBinaryForm) {
  const tsv::TypeLibData d = calc_data();
  const std::vector<std::uint8_t> bytes = tsv::write_type_library(d);
  tsv::TypeLibData back;
  std::string error;
  ASSERT_EQ(tsv::read_type_library(bytes.data(), bytes.size(), back, &error), S_OK) << error;
  // Equal descriptions show that reading loses nothing the comparison covers, and equal bytes show
  // that writing the result again changes nothing.
  EXPECT_EQ(back, d);
  EXPECT_EQ(tsv::write_type_library(back), bytes);
}

TEST(TypeLibrary, ReadsAsIdlText) {
  // The literal is raw, so \r\n and \" in the help texts are visible backslash sequences: the text
  // form has to escape them. The comparison is exact, down to indentation and the final line
  // break.
  const std::string expected = R"([
  uuid(5B0C7E61-2A4D-4F3B-9C1E-7D2A8B4F6E04),
  version(1.0),
  lcid(1033),
  helpstring("CalcLib"),
  control
]
library CalcLib
{
    importlib("stdole2.tlb");  // stdole 2.0 00020430-0000-0000-C000-000000000046

    [
      uuid(5B0C7E61-2A4D-4F3B-9C1E-7D2A8B4F6E01),
      helpstring("A calculator for tests"),
      dual,
      nonextensible,
      oleautomation
    ]
    interface ICalc : IDispatch {
        // slot 7
        [id(0x68030000), propget, bindable, displaybind]
        HRESULT Flag([out, retval] VARIANT_BOOL* retval);
        // slot 8
        [id(0x68030000), propput, bindable, displaybind]
        HRESULT Flag([in] VARIANT_BOOL value);
        // slot 9
        [id(0x60030000)]
        HRESULT Describe([in, out] BSTR* text,
                         [in, out] short* number,
                         [in] VARIANT value,
                         [out, retval] VARIANT* retval);
        // slot 10
        [id(0x60030001)]
        HRESULT Bump([in, out] short* number,
                     [in, out] BSTR* text);
        // slot 11
        [id(0x60030002), hidden]
        HRESULT Fail([in] long code);
        // slot 12
        [id(0x60030003)]
        HRESULT Optional([in] VARIANT first,
                         [in, optional] VARIANT second,
                         [out, retval] BSTR* retval);
        // slot 13
        [id(0x00000000), propget, helpstring("The name,\r\nwith \"quotes\"")]
        HRESULT Name([out, retval] BSTR* retval);
        // slot 14
        [id(0x00000000), propput, helpstring("The name,\r\nwith \"quotes\"")]
        HRESULT Name([in] BSTR value);
        // slot 15
        [id(0x40030001), propget, nonbrowsable]
        HRESULT Partner([out, retval] ICalc** retval);
        // slot 16
        [id(0x40030001), propputref, nonbrowsable]
        HRESULT Partner([in] ICalc* value);
        // slot 17
        [id(0x60030004), propget]
        HRESULT Apartment([out, retval] long* retval);
        // slot 18
        [id(0x60030005)]
        HRESULT PartnerApartment([out, retval] long* retval);
    };

    [
      uuid(5B0C7E61-2A4D-4F3B-9C1E-7D2A8B4F6E02),
      hidden
    ]
    dispinterface ICalcEvents {
        properties:
        methods:
    };

    [
      uuid(5B0C7E61-2A4D-4F3B-9C1E-7D2A8B4F6E03),
      control
    ]
    coclass Calc {
        [default] interface ICalc;
        [default, source] dispinterface ICalcEvents;
    };
};
)";
  EXPECT_EQ(tsv::type_library_text(calc_data()), expected);
}

// The reader must refuse, never crash on, every truncation and every
// single damaged byte of a good library.
TEST(TypeLibraryReader, RejectsEveryTruncation) {
  const std::vector<std::uint8_t> bytes = tsv::write_type_library(calc_data());
  // The lengths run from 0, an empty input, to one byte short of the whole; the full length is
  // left out because it is valid.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // The copy holds exactly n bytes, so a read past the end leaves the allocation, where a memory
    // checker can notice it, and does not find the rest of the good data.
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    tsv::TypeLibData d;
    std::string error;
    EXPECT_TRUE(FAILED(tsv::read_type_library(part.data(), part.size(), d, &error))) << n;
    EXPECT_FALSE(error.empty());
  }
}

TEST(TypeLibraryReader, SurvivesEveryDamagedByte) {
  const std::vector<std::uint8_t> bytes = tsv::write_type_library(calc_data());
  int refused = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each byte is set to all zeros, to all ones, and to itself with the top bit flipped: 0x41
    // becomes 0x00, 0xFF and 0xC1.
    for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(bytes[i] ^ 0x80)}) {
      std::vector<std::uint8_t> damaged = bytes;
      // A value equal to the original would leave the library undamaged.
      if (damaged[i] == value) continue;
      damaged[i] = value;
      tsv::TypeLibData d;
      std::string error;
      if (FAILED(tsv::read_type_library(damaged.data(), damaged.size(), d, &error))) ++refused;
      else (void)tsv::type_library_text(d);  // what it accepts must be usable
    }
  }
  // Some changes, such as another letter in a name, can still give a readable library, so no
  // single refusal is required, only that some occur.
  EXPECT_GT(refused, 0);
}

TEST(TypeLibraryReader, NamesWhatIsWrong) {
  struct Case {
    const char* what;
    std::function<void(tsv::TypeLibData&)> damage;
    const char* message;
  };
  // These faults go into the description before it is written, so the header and lengths stay
  // right and the reader gets as far as the fault. Function 8 is the getter of Partner, whose
  // parameter has a user-defined type and so a reference to damage. Member kind 3 is none of the
  // INVOKEKIND values, which are 1, 2, 4 and 8.
  const Case cases[] = {
      {"a reference out of range", [](tsv::TypeLibData& d) { d.types[0].impls[0].ref = 99; },
       "implemented interface reference out of range"},
      {"an unknown type kind", [](tsv::TypeLibData& d) { d.types[0].kind = TKIND_ENUM; }, "unknown type kind 0"},
      {"an unknown variant type", [](tsv::TypeLibData& d) { d.types[0].funcs[0].params[0].type.vt = 99; },
       "unknown type 99 of parameter type"},
      {"too many pointers", [](tsv::TypeLibData& d) { d.types[0].funcs[0].params[0].type.pointers = 9; },
       "too many pointer levels"},
      {"a user-defined type out of range",
       [](tsv::TypeLibData& d) { d.types[0].funcs[8].params[0].type.ref = 1000; }, "type reference of parameter type"},
      {"an unknown member kind", [](tsv::TypeLibData& d) { d.types[0].funcs[0].kind = static_cast<INVOKEKIND>(3); },
       "unknown member kind 3"},
      {"a coclass with members", [](tsv::TypeLibData& d) { d.types[2].funcs.push_back({}); }, "a coclass with members"},
      {"an interface with two bases", [](tsv::TypeLibData& d) { d.types[0].impls.push_back({0, 0}); },
       "an interface with more than one base"},
      {"a slot out of range", [](tsv::TypeLibData& d) { d.types[0].funcs[0].slot = 5000; }, "member slot out of range"},
  };
  for (const Case& c : cases) {
    tsv::TypeLibData d = calc_data();
    c.damage(d);
    const std::vector<std::uint8_t> bytes = tsv::write_type_library(d);
    tsv::TypeLibData out;
    std::string error;
    EXPECT_EQ(tsv::read_type_library(bytes.data(), bytes.size(), out, &error), TYPE_E_INVDATAREAD) << c.what;
    // Only a part of the message is matched, so the reader may add details around it.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }

  std::vector<std::uint8_t> good = tsv::write_type_library(calc_data());
  struct Patch {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> patch;
    HRESULT hr;
    const char* message;
  };
  // These faults are made in the finished bytes, since a description cannot express them. A file
  // that is not in the known format gets a different code from one that is but holds bad data.
  // Setting byte 19, the high byte of the string count, to 0x7f asks for more than two thousand
  // million strings.
  const Patch patches[] = {
      {"no header", [](std::vector<std::uint8_t>& b) { b[0] = 'X'; }, TYPE_E_UNSUPFORMAT, "not a type library"},
      {"a newer format", [](std::vector<std::uint8_t>& b) { b[8] = 2; }, TYPE_E_UNSUPFORMAT, "format version 2"},
      {"a wrong length", [](std::vector<std::uint8_t>& b) { b[12] ^= 1; }, TYPE_E_INVDATAREAD, "bytes of data, there are"},
      {"trailing data",
       [](std::vector<std::uint8_t>& b) {
         b.push_back(0);
         // The length at bytes 12 to 15 counts what follows the 16-byte header, low byte first. It
         // is corrected for the added byte; otherwise the length check would fail first and the
         // trailing data would not be reached.
         std::uint32_t n = static_cast<std::uint32_t>(b.size() - 16);
         for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<std::uint8_t>(n >> (8 * i));
       },
       TYPE_E_INVDATAREAD, "unexpected data after the last type"},
      {"a huge string count", [](std::vector<std::uint8_t>& b) { b[19] = 0x7f; }, TYPE_E_INVDATAREAD,
       "count of strings"},
  };
  for (const Patch& p : patches) {
    std::vector<std::uint8_t> b = good;
    p.patch(b);
    tsv::TypeLibData out;
    std::string error;
    EXPECT_EQ(tsv::read_type_library(b.data(), b.size(), out, &error), p.hr) << p.what;
    EXPECT_NE(error.find(p.message), std::string::npos) << p.what << ": " << error;
  }
}

}  // namespace
