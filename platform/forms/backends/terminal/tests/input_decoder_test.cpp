// Terminal input decoding: keys, sequences, mouse reports, split reads.
#include "input_decoder.h"

#include <gtest/gtest.h>

namespace tsv::term {
namespace {

// Feeds all the bytes in one call and then flushes, so input the decoder would still hold, such as
// a lone Escape, shows up too. Events are joined by single spaces in the order they came out.
std::string decode_all(std::string_view bytes) {
  InputDecoder d;
  std::string out;
  auto add = [&](const std::vector<InputEvent>& evs) {
    for (const InputEvent& e : evs) out += (out.empty() ? "" : " ") + describe(e);
  };
  add(d.feed(bytes));
  add(d.flush());
  return out;
}

// The expected texts are in the form describe() prints, so a change to its wording breaks this
// table as much as a change to the decoding does.
TEST(InputDecoder, DecodesKeysAndSequences) {
  struct Case {
    std::string bytes;
    std::string want;
  } cases[] = {
      {"a", "'a'"},
      {"\r", "Enter"},
      {"\n", "Enter"},
      {"\t", "Tab"},
      {"\x1b[Z", "BackTab"},
      {"\x7f", "Backspace"},
      {"\x08", "Backspace"},
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "Up Down Right Left"},
      {"\x1bOA\x1bOB", "Up Down"},  // application cursor mode
      {"\x1b[1;5A", "C-Up"},
      {"\x1b[1;2B", "S-Down"},
      {"\x1b[5~\x1b[6~", "PageUp PageDown"},
      {"\x1b[H\x1b[F", "Home End"},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "Home End Home End"},
      {"\x1bOH\x1bOF", "Home End"},
      {"\x1b[3~\x1b[2~", "Delete Insert"},
      {"\x1bOP\x1b[11~\x1b[[A", "F1 F1 F1"},
      {"\x1b[12~\x1bOQ", "F2 F2"},
      {"\x0c", "Redraw"},
      {"\x1bx", "M-'x'"},
      {"\x1b\x1b", "Escape Escape"},
      {"\xc3\xa9\xe6\xbc\xa2", "'\xc3\xa9' '\xe6\xbc\xa2'"},
      {"\xff", "'\xef\xbf\xbd'"},
      {"\x1b[99~", "Unknown"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.want);
}

// Reports count columns and rows from 1, events from 0: 10;5 becomes 9,4. In the X10 form the same
// column arrives as byte 42, less 32 for the offset and 1 for the origin. Its button code 3 is a
// release that names no button, printed as button 0.
TEST(InputDecoder, DecodesMouseReports) {
  struct Case {
    std::string bytes;
    std::string want;
  } cases[] = {
      {"\x1b[<0;10;5M", "mouse:press:0@9,4"},
      {"\x1b[<0;10;5m", "mouse:release:0@9,4"},
      {"\x1b[<2;1;1M", "mouse:press:2@0,0"},
      {"\x1b[<64;3;4M", "mouse:wheelup:0@2,3"},
      {"\x1b[<65;3;4M", "mouse:wheeldown:0@2,3"},
      {"\x1b[<32;7;8M", "mouse:move:0@6,7"},
      {"\x1b[<0;120;40M\x1b[<0;120;40m", "mouse:press:0@119,39 mouse:release:0@119,39"},
      // X10 reports: three raw bytes offset by 32.
      {std::string("\x1b[M") + char(32) + char(33 + 9) + char(33 + 4), "mouse:press:0@9,4"},
      {std::string("\x1b[M") + char(32 + 3) + char(33) + char(33), "mouse:release:0@0,0"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all(c.bytes), c.want);
}

TEST(InputDecoder, HoldsPartialSequencesUntilTheyComplete) {
  InputDecoder d;
  EXPECT_TRUE(d.feed("\x1b[").empty());
  EXPECT_TRUE(d.pending());
  auto evs = d.feed("A");
  // ASSERT rather than EXPECT: evs[0] below must not be read from an empty vector.
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].key, Key::Up);
  EXPECT_FALSE(d.pending());

  // The cut falls inside the number 10, so the digits on both sides must join; the column is 9,
  // not 0.
  EXPECT_TRUE(d.feed("\x1b[<0;1").empty());
  evs = d.feed("0;5M");
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(describe(evs[0]), "mouse:press:0@9,4");

  // Two of the three UTF-8 bytes of U+6F22 give no event yet. The last one completes it, and the z
  // in the same read is decoded as a key of its own.
  EXPECT_TRUE(d.feed("\xe6\xbc").empty());
  evs = d.feed("\xa2z");
  ASSERT_EQ(evs.size(), 2u);
  EXPECT_EQ(evs[0].ch, U'\u6f22');
  EXPECT_EQ(evs[1].ch, U'z');
}

// No time passes here: the flush() call stands for the end of the pause.
TEST(InputDecoder, LoneEscapeIsAKeyOnlyAfterThePause) {
  InputDecoder d;
  EXPECT_TRUE(d.feed("\x1b").empty());
  EXPECT_TRUE(d.pending());
  auto evs = d.flush();
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].key, Key::Escape);
  EXPECT_FALSE(d.pending());

  // An Escape whose sequence never completes, then ordinary keys.
  EXPECT_TRUE(d.feed("\x1b[1;").empty());
  std::string all;
  // Flushing gives up on the sequence without losing bytes: the Escape comes first, then each held
  // byte as a key.
  for (const InputEvent& e : d.flush()) all += describe(e) + " ";
  EXPECT_EQ(all, "Escape '[' '1' ';' ");
}

TEST(InputDecoder, NonSequenceAfterEscapeBracketGivesEscapeAndText) {
  // ESC [ followed by a byte that cannot continue a sequence.
  EXPECT_EQ(decode_all(std::string("\x1b[") + "\x01"), "Escape '[' C-Unknown");
}

}  // namespace
}  // namespace tsv::term
