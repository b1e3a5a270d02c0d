// The upper case of a text changed a little at a time, against upper-casing
// the whole text afresh: random edits of texts drawn from the characters
// whose upper case depends on their neighbours (Greek accents and final
// sigma, the Lithuanian dot above, Turkic i), and of plain text, in the
// locales whose rules differ.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "tessivar/automation/incremental_upper.h"
#include "tessivar/automation/text.h"
#include "tessivar/automation/bstr.h"

namespace tsv {
namespace {

// Characters a text is drawn from, as UTF-16.
const std::u16string kAlphabet[] = {
    u"a", u"z", u"Q", u"i", u"I", u"j", u" ", u"1", u"'", u".", u"-", u"\u00DF" /* ß */, u"\u0149" /* ŉ */,
    u"\u0131" /* ı */, u"\u0130" /* İ */, u"\u03B1" /* α */, u"\u03AC" /* ά */, u"\u03AE" /* ή */, u"\u0397" /* Η */,
    u"\u03C3", u"\u03C2", u"\u0390" /* ΐ */, u"\u03CA" /* ϊ */, u"\u1F00" /* ἀ */, u"\u1FB3" /* ᾳ */,
    u"\u0301", u"\u0308", u"\u0307", u"\u0345", u"\u0323", u"\u0300", u"\U0001D165" /* a spacing mark, class 216 */,
    u"\uAB70" /* Cherokee */, u"\u01C5" /* ǅ */, u"\uFB00" /* ﬀ */, u"\U00010428" /* Deseret */, u"\u0587" /* և */,
    u"\U0001F600", std::u16string(1, u'\xD800'), std::u16string(1, u'\xDC00'), u"\u00E9", u"e\u0301",
};

std::u16string random_text(std::mt19937& random, std::size_t characters) {
  std::u16string out;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kAlphabet) - 1);
  for (std::size_t i = 0; i < characters; ++i) out += kAlphabet[pick(random)];
  return out;
}

TEST(IncrementalUpperCase, EqualsUpperCasingTheWholeTextAfterEveryEdit) {
  const char* old_locale = std::getenv("LC_ALL");
  const std::string restore = old_locale ? old_locale : "";
  for (const char* locale : {"en_US.UTF-8", "tr_TR.UTF-8", "az_AZ.UTF-8", "lt_LT.UTF-8", "el_GR.UTF-8",
                             "hy_AM.UTF-8", "nl_NL.UTF-8", "de_DE.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    setenv("LC_ALL", locale, 1);
    reload_user_locale();
    std::mt19937 random(20261225);
    for (int run = 0; run < 40; ++run) {
      IncrementalUpperCase upper;
      std::u16string text;
      std::size_t unchanged = 0;
      int failures = 0;
      for (int edit = 0; edit < 300 && failures < 3; ++edit) {
        // Mostly typing at the end, as a user does; now and then a deletion,
        // an insertion or a paste anywhere, or a text replaced whole.
        const int kind = static_cast<int>(random() % 20);
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        if (kind < 12) {
          unchanged = text.size();
          text += random_text(random, 1 + random() % 2);
        } else if (kind < 15) {
          const std::size_t n = std::min<std::size_t>(1 + random() % 3, text.size());
          text.resize(text.size() - n);
          unchanged = text.size();
        } else if (kind < 18) {
          const std::size_t n = std::min<std::size_t>(random() % 3, text.size() - at);
          text.replace(at, n, random_text(random, random() % 3));
          unchanged = at;
        } else if (kind < 19) {
          text.insert(at, random_text(random, 100 + random() % 200));
          unchanged = at;
        } else {
          text = random_text(random, random() % 10);
          unchanged = 0;
        }
        const std::u16string expected = upper_case(std::u16string_view(text));
        if (upper.update(text, unchanged) != expected) {
          ++failures;
          ADD_FAILURE() << "after edit " << edit << " of run " << run << ", text " << to_utf8(text);
        }
      }
    }
  }
  setenv("LC_ALL", restore.c_str(), 1);
  reload_user_locale();
}

// A change of locale between two updates starts afresh.
TEST(IncrementalUpperCase, FollowsTheLocaleAsItChanges) {
  IncrementalUpperCase upper;
  setenv("LC_ALL", "en_US.UTF-8", 1);
  reload_user_locale();
  EXPECT_EQ(upper.update(u"istanbul", 0), u"ISTANBUL");
  setenv("LC_ALL", "tr_TR.UTF-8", 1);
  reload_user_locale();
  EXPECT_EQ(upper.update(u"istanbul", 8), u"\u0130STANBUL");
  setenv("LC_ALL", "C", 1);
  reload_user_locale();
}

}  // namespace
}  // namespace tsv
