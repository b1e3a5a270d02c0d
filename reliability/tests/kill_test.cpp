// Writers killed with SIGKILL at random moments. A child process rewrites a
// file over and over, each time with the next generation of its whole
// content; the parent kills it after a random delay and reads the file back.
// It must always parse, hold exactly one generation (never parts of two) and
// never go back to an older generation than one already seen; the next
// writer after the kills removes the temporary files they left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "tessivar/automation/registry.h"
#include "tessivar/forms/form_file.h"

namespace tsv {
namespace {

namespace fs = std::filesystem;

// Kills per writer, and how many of each outcome (killed before the first
// write finished, killed after a whole write) they must include; the loop
// goes on, up to four times as many kills, until both counts are reached.
// A sanitizer build runs the same code paths many times slower; it is there
// for memory errors on both paths, which fewer kills reach just as well,
// while the plain build makes the full count of kills.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TESSIVAR_KILL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TESSIVAR_KILL_SANITIZED 1
#endif
#endif
#ifdef TESSIVAR_KILL_SANITIZED
constexpr int kRounds = 50;
constexpr int kEachOutcome = 10;
#else
constexpr int kRounds = 200;
constexpr int kEachOutcome = kRounds / 10;
#endif
constexpr int kMaxRounds = 4 * kRounds;

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessivar-kill-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Files in the directory that are neither of `keep`: what killed writers
  // left behind.
  int leftovers(std::initializer_list<std::string> keep) const {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) ++n;
    }
    return n;
  }

  struct Figures {
    int advanced = 0;   // rounds after which a newer generation was found
    int unchanged = 0;  // rounds killed before their first write finished
    int kills = 0;
    long last = 0;
    long one_write_us = 0;  // the calibration write
  };

  // Runs the rounds. `write(g)` writes generation g (in the child);
  // `read()` returns the one generation the file holds, or -1 with a test
  // failure when it is malformed or mixed.
  Figures rounds(const std::function<bool(long)>& write, const std::function<long()>& read) {
    Figures f;
    // Kills land anywhere from before the first write to after several:
    // the delays span three times what one write takes in this build. The
    // write timed is the second, over an existing file, as every writer's is.
    EXPECT_TRUE(write(0));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(write(0));
    f.one_write_us = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    const long one_write_us = f.one_write_us;
    std::mt19937 random(20261222);
    long max_delay_us = 3 * std::max(one_write_us, 1000L);
    // At least kRounds kills; more while too few of them came after a whole
    // write (as when a loaded machine makes writes slower than the first one
    // was) or before the first write finished. The delays lengthen or
    // shorten towards the outcome that is short.
    for (int round = 0; round < kMaxRounds; ++round) {
      if (round >= kRounds && f.advanced >= kEachOutcome && f.unchanged >= kEachOutcome) break;
      std::uniform_int_distribution<long> delay_us(0, max_delay_us);
      const long start = f.last + 1;
      pid_t child = fork();
      if (child == 0) {
        for (long g = start;; ++g)
          if (!write(g)) _exit(3);
      }
      EXPECT_GT(child, 0);
      const long wait = delay_us(random);
      timespec pause{wait / 1000000, (wait % 1000000) * 1000};
      nanosleep(&pause, nullptr);
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the writer failed by itself (status " << status
                                       << ")";
      const long g = read();
      if (g < 0) {
        ADD_FAILURE() << "round " << round << " (killed after " << wait << " us)";
        break;
      }
      EXPECT_GE(g, f.last) << "round " << round << ": an older generation came back";
      (g > f.last ? f.advanced : f.unchanged)++;
      f.last = std::max(f.last, g);
      ++f.kills;
      if (f.advanced * 10 < f.kills)
        max_delay_us += max_delay_us / 8;
      else if (f.unchanged * 10 < f.kills && max_delay_us > 8)
        max_delay_us -= max_delay_us / 8;
    }
    return f;
  }

  // Kills on both sides of a finished write, and at least kRounds of them.
  static void expect_both_outcomes(const Figures& f) {
    EXPECT_GE(f.kills, kRounds);
    EXPECT_GE(f.advanced, kEachOutcome) << "few writes finished: the delays are too short to test much";
    EXPECT_GE(f.unchanged, kEachOutcome) << "few kills came before a write finished: the delays are too long";
  }

  fs::path dir_;
};

// The registry: 2000 keys, each naming its generation.
constexpr int kKeys = 2000;

std::string key_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Gen\\K%04d", i);
  return name;
}

TEST_F(KillTest, ARegistryWriterKilledAtAnyMomentLeavesOneWholeGeneration) {
  const std::string path = (dir_ / "registry").string();
  auto write = [&](long g) {
    return update_registry(
               [&](RegistryKey& root) {
                 for (int i = 0; i < kKeys; ++i) {
                   RegistryKey* key = root.create(key_name(i));
                   key->set("", "generation " + std::to_string(g) + " key " + std::to_string(i));
                   key->set("Generation", static_cast<std::uint32_t>(g));
                 }
                 return Status{};
               },
               path)
        .ok();
  };
  auto read = [&]() -> long {
    RegistryKey root;
    Status st = read_registry(root, path);
    if (!st.ok()) {
      ADD_FAILURE() << "the registry does not parse: " << st.error().message;
      return -1;
    }
    const RegistryKey* first = root.find(key_name(0));
    if (!first || !first->value("Generation")) {
      ADD_FAILURE() << "the registry lost its keys";
      return -1;
    }
    const long g = static_cast<long>(std::get<std::uint32_t>(*first->value("Generation")));
    const RegistryKey* gen = root.find("Gen");
    if (gen->subkey_names().size() != static_cast<std::size_t>(kKeys)) {
      ADD_FAILURE() << "the registry holds " << gen->subkey_names().size() << " keys";
      return -1;
    }
    for (int i = 0; i < kKeys; ++i) {
      const RegistryKey* key = root.find(key_name(i));
      const std::string expected = "generation " + std::to_string(g) + " key " + std::to_string(i);
      if (!key || key->text() != expected) {
        ADD_FAILURE() << "key " << i << " is not of generation " << g << ": a mixed file";
        return -1;
      }
    }
    return g;
  };
  Figures f = rounds(write, read);
  std::printf(
      "registry: %d kills, %d after a newer generation, %d before one; last generation %ld; %d files left; "
      "one write %ld us\n",
      f.kills, f.advanced, f.unchanged, f.last, leftovers({"registry", "registry.lock"}), f.one_write_us);
  expect_both_outcomes(f);
  // A fresh transaction after all the kills still works, and clears away
  // the temporary files that killed writers left.
  EXPECT_TRUE(write(f.last + 1));
  EXPECT_EQ(read(), f.last + 1);
  EXPECT_EQ(leftovers({"registry", "registry.lock"}), 0) << "the next writer left temporary files of killed ones";
}

// A form file: 200 controls, each with its generation in its property bag.
constexpr int kControls = 200;

TEST_F(KillTest, AFormFileWriterKilledAtAnyMomentLeavesOneWholeGeneration) {
  const std::string path = (dir_ / "main.form").string();
  auto write = [&](long g) {
    forms::FormDocument doc;
    for (int i = 0; i < kControls; ++i) {
      forms::FormControlRecord c;
      c.progid = "KelmarinLib.ProgressiveOne";
      c.name = "Search" + std::to_string(i);
      c.place = {i, 2 * i, 465, 480};
      c.properties.push_back({u"Generation", Variant(static_cast<std::int32_t>(g))});
      c.properties.push_back({u"DataFieldToSearch", Variant(u"field of generation " + std::u16string(1, u'0' + g % 10))});
      doc.controls.push_back(std::move(c));
    }
    return forms::write_form_file(path, doc).ok();
  };
  auto read = [&]() -> long {
    auto doc = forms::read_form_file(path);
    if (!doc) {
      ADD_FAILURE() << "the form file does not parse: " << doc.error().message;
      return -1;
    }
    if (doc->controls.size() != static_cast<std::size_t>(kControls)) {
      ADD_FAILURE() << "the form file holds " << doc->controls.size() << " controls";
      return -1;
    }
    long g = -1;
    for (const auto& c : doc->controls) {
      if (c.properties.size() != 2 || c.properties[0].value.vt() != VT_I4) {
        ADD_FAILURE() << c.name << " lost its properties";
        return -1;
      }
      const long mine = c.properties[0].value.get().lVal;
      if (g >= 0 && mine != g) {
        ADD_FAILURE() << c.name << " is of generation " << mine << ", the first control of " << g << ": a mixed file";
        return -1;
      }
      g = mine;
    }
    return g;
  };
  Figures f = rounds(write, read);
  std::printf(
      "form file: %d kills, %d after a newer generation, %d before one; last generation %ld; %d files left; "
      "one write %ld us\n",
      f.kills, f.advanced, f.unchanged, f.last, leftovers({"main.form"}), f.one_write_us);
  expect_both_outcomes(f);
  EXPECT_TRUE(write(f.last + 1));
  EXPECT_EQ(read(), f.last + 1);
  EXPECT_EQ(leftovers({"main.form"}), 0) << "the next writer left temporary files of killed ones";
}

}  // namespace
}  // namespace tsv
