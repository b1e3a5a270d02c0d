// A small host for the terminal tests: builds one form like the search
// dialogs (or a message box, or a property page), shows it through the forms
// runtime, and writes what came back to a file, one "key:value" a line.
//
//   tsv_term_host --form SearchForm|SearchForm2|SearchForm3|SearchForm4|sheet|msgbox
//                 --out FILE [--rows FILE] [--caption TEXT] [--label1 TEXT] [--label2 TEXT]
//                 [--slow-fill N] [--term TERM] [--trap-term 1] [--remote FIFO]
//                 [--crash 1]
//                 [--prompt TEXT] [--title TEXT] [--help FILE] [--context N] [--details TEXT]
//
// Rows are UTF-8 lines; for the two-column forms "column 1<TAB>column 2",
// padded here to the two-column row format with column 1 as the row's value.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <thread>

#include "tessivar/automation/apartment.h"
#include "tessivar/forms/backend.h"
#include "tessivar/forms/form.h"
#include "tessivar/forms/runtime.h"
#include "tessivar/forms/text.h"

using namespace tsv::forms;

namespace {

const Font kLabelFont{u"MS Sans Serif", 8.25, true};
const Font kListFont{u"Courier New", 9.75, false};
const Font kTextFont{u"MS Sans Serif", 9.75, true};

std::u16string u16(const std::string& s) { return tsv::from_utf8(s); }
std::string u8(std::u16string_view s) { return tsv::to_utf8(s); }

struct Options {
  std::map<std::string, std::string> v;
  std::string get(const std::string& k, const std::string& d = "") const {
    auto it = v.find(k);
    return it == v.end() ? d : it->second;
  }
};

int show_search_form(const Options& o, std::ofstream& out) {
  const std::string name = o.get("form");
  const bool two = name == "SearchForm2" || name == "SearchForm4";
  const bool ahead = name == "SearchForm3" || name == "SearchForm4";
  Form form(name);
  form.set_client_origin(two ? TwipsPoint{990, 1695} : TwipsPoint{3435, 1560});
  form.set_client_size({two ? 9645 : (ahead ? 5340 : 5310), ahead ? 4125 : 3630});
  const int list_w = two ? 9375 : 5055;
  TextBox* text1 = nullptr;
  Label* label2 = nullptr;
  Label* label1 = nullptr;
  ListBox* list = nullptr;
  if (ahead) {
    text1 = &form.add_textbox("Text1", {120, 120, 2535, 375}, kTextFont, 0);
    form.add_label("Label3", {2760, 120, two ? 2775 : 2535, 495}, kLabelFont, 2)
        .set_caption(u"Type in the keyword to find:");
    label1 = &form.add_label("Label1", {120, 600, 2415, 375}, kLabelFont, 3);
    if (two) label2 = &form.add_label("Label2", {5340, 600, 2535, 375}, kLabelFont, 4);
    list = &form.add_listbox("List1", {120, 840, list_w, 2940}, kListFont, 1, true);
  } else {
    label1 = &form.add_label("Label1", {120, 120, 2415, 375}, kLabelFont, 1);
    if (two) label2 = &form.add_label("Label2", {5340, 120, 2535, 375}, kLabelFont, 2);
    list = &form.add_listbox("List1", {120, 480, list_w, 2700}, kListFont, 0, true);
  }

  if (two) list->set_two_columns(TwoColumns{});
  if (!o.get("rows").empty()) {
    std::ifstream in(o.get("rows"));
    std::string line;
    while (std::getline(in, line)) {
      if (!two) {
        list->add_item(u16(line));
        continue;
      }
      auto tab = line.find('\t');
      std::u16string c1 = u16(line.substr(0, tab));
      std::u16string c2 = tab == std::string::npos ? u"" : u16(line.substr(tab + 1));
      // Column 1 padded to 40 display columns, as the engine writes rows.
      std::u16string row = pad_to_display_width(c1, 40);
      row += u"   ";
      row += c2.empty() ? spaces(4) : c2;
      list->add_item(row, c1);
    }
  }
  // A slow data source: rows arrive in bursts of 300 every 20 ms, so a fill
  // of N bursts lasts well over the half second after which the runtime
  // reports its progress, and never pauses long enough to count as ended.
  const int bursts = std::atoi(o.get("slow-fill", "0").c_str());
  for (int b = 0, n = 0; b < bursts; ++b) {
    if (form.fill_cancel_requested()) {
      out << "fill-stopped:" << n << "\n";
      break;
    }
    for (int i = 0; i < 300; ++i, ++n) list->add_item(u16("ROW " + std::to_string(1000 + n)));
    ::usleep(20000);
  }
  form.set_caption(u16(o.get("caption", "Search")));
  label1->set_caption(u16(o.get("label1", "")));
  if (label2) label2->set_caption(u16(o.get("label2", "")));

  std::string pick;
  bool picked = false;
  // As the search dialogs do: with no row selected there is nothing to pick.
  auto take = [&] {
    std::int32_t row = list->list_index();
    if (row < 0) return;
    if (two) {
      auto v = list->row_value(row);
      pick = v ? u8(*v) : "";
    } else {
      pick = u8(list->text());
    }
    picked = true;
    form.unload();
  };
  list->on_dblclick = [&] {
    out << "event:dblclick\n";
    take();
  };
  list->on_keypress = [&](std::int16_t& key) {
    out << "key:" << key << "\n";
    if (key == '!' && o.get("crash") == "1") {
      out.flush();
      std::abort();  // a fault in the host while its dialog is up
    }
    if (key == 13) {
      out << "event:enter\n";
      take();
    }
  };
  int keyups = 0;
  if (text1) {
    text1->on_keyup = [&](std::int16_t& code, std::int16_t shift) {
      ++keyups;
      out << "keyup:" << code << ":" << shift << ":" << u8(text1->text()) << "\n";
      std::u16string typed = upper_case(std::u16string_view(text1->text()));
      std::int32_t row = list->find_first_with_prefix(typed, two ? std::optional<std::int32_t>(40)
                                                                 : std::nullopt);
      if (row >= 0) list->set_top_index(row);
    };
  }

  // Calls from another thread, queued for this one while the dialog is up:
  // each line read from the FIFO posts one ("caption TEXT" or "unload").
  std::thread remote;
  if (!o.get("remote").empty()) {
    const tsv::ApartmentId home = tsv::current_apartment();
    remote = std::thread([&form, home, path = o.get("remote")] {
      std::ifstream fifo(path);
      std::string line;
      while (std::getline(fifo, line)) {
        if (line.rfind("caption ", 0) == 0) {
          std::u16string text = u16(line.substr(8));
          tsv::apartment_post(home, [&form, text] { form.set_caption(text); });
        } else if (line == "unload") {
          tsv::apartment_post(home, [&form] { form.unload(); });
        }
      }
    });
  }

  Status st = form.show_modal();
  if (remote.joinable()) remote.join();
  if (!st) {
    out << "error:" << st.error().message << "\n";
    std::cerr << "show failed: " << st.error().message << "\n";
    return 2;
  }
  if (picked) out << "pick:" << pick << "\n";
  else out << "closebox\n";
  out << "top:" << list->top_index() << "\n";
  out << "selected:" << list->list_index() << "\n";
  if (text1) out << "text:" << u8(text1->text()) << "\nkeyups:" << keyups << "\n";
  std::cout << (picked ? "picked [" + pick + "]" : std::string("closed")) << std::endl;
  return 0;
}

int show_sheet(const Options&, std::ofstream& out) {
  Form form("PropertySheet", FormKind::property_sheet);
  form.set_client_size({5925, 3495 + 600});
  const Font page{u"MS Sans Serif", 8.25, false};
  form.add_label("lblDataFieldToSearch", {240, 120, 2700, 240}, page, 7)
      .set_caption(u"Data Field To Search:");
  auto& field = form.add_textbox("txtDataFieldToSearch", {240, 360, 2700, 330}, page, 8);
  form.add_label("lblSearchFormCaption", {3000, 120, 2700, 225}, page, 5)
      .set_caption(u"Search Form Caption:");
  auto& caption = form.add_textbox("txtSearchFormCaption", {3000, 360, 2700, 330}, page, 6);
  auto& frame = form.add_frame("Frame1", {120, 840, 5730, 1095}, kLabelFont, 0);
  frame.set_caption(u"Search Column #1");
  form.add_label("lblField_Number1", {120, 360, 2700, 240}, page, 3, &frame)
      .set_caption(u"Column #1 (Field Number)");
  auto& number = form.add_textbox("txtField_Number1", {120, 600, 2700, 330}, page, 1, &frame);
  form.add_label("lblField1_Caption", {2880, 360, 2685, 240}, page, 4, &frame)
      .set_caption(u"Column #1 Caption:");
  auto& cap1 = form.add_textbox("txtField1_Caption", {2880, 600, 2700, 330}, page, 2, &frame);
  // A second page, hidden behind the first as a property sheet keeps it.
  auto& hidden = form.add_frame("Page2", {120, 120, 5730, 2400}, page, 20);
  hidden.set_caption(u"Other page");
  hidden.set_visible(false);
  form.add_label("lblHidden", {120, 360, 2700, 240}, page, 21, &hidden).set_caption(u"Hidden label");
  auto& hidden_box = form.add_textbox("txtHidden", {120, 600, 2700, 330}, page, 0, &hidden);
  hidden_box.set_text(u"hidden text");
  auto& ok = form.add_button("OK", {2400, 3600, 1080, 375}, page, 9);
  ok.set_caption(u"OK");
  ok.is_default = true;
  auto& cancel = form.add_button("Cancel", {3600, 3600, 1080, 375}, page, 10);
  cancel.set_caption(u"Cancel");
  cancel.is_cancel = true;
  auto& apply = form.add_button("Apply", {4800, 3600, 1080, 375}, page, 11);
  apply.set_caption(u"Apply");
  form.set_caption(u"Property Pages");
  number.set_text(u"0");
  std::string clicked = "closebox";
  ok.on_click = [&] { clicked = "OK"; form.unload(); };
  cancel.on_click = [&] { clicked = "Cancel"; form.unload(); };
  apply.on_click = [&] { out << "click:Apply\n"; };
  Status st = form.show_modal();
  if (!st) {
    out << "error:" << st.error().message << "\n";
    return 2;
  }
  out << "click:" << clicked << "\n";
  out << "field:" << u8(field.text()) << "\ncaption:" << u8(caption.text())
      << "\nnumber:" << u8(number.text()) << "\ncap1:" << u8(cap1.text()) << "\n";
  out << "focus:" << (form.focused() ? form.focused()->name() : std::string("none")) << "\n";
  return 0;
}

int show_msgbox(const Options& o, std::ofstream& out) {
  MessageBoxRequest req;
  req.prompt = u16(o.get("prompt", "Only use Letters in Searchable Fields"));
  req.title = u16(o.get("title", "Search"));
  req.buttons = std::atoi(o.get("buttons", "0").c_str());
  req.help_file = u16(o.get("help", ""));
  req.help_context = std::atoi(o.get("context", "0").c_str());
  req.details = u16(o.get("details", ""));
  MessageBoxAnswer a = message_box(req);
  out << "answer:" << static_cast<int>(a) << "\n";
  std::cout << "answer " << static_cast<int>(a) << std::endl;
  return 0;
}

int g_signal_fd = -1;

// A host's own SIGTERM handler: notes the signal and carries on.
void on_term(int) {
  const char line[] = "signal:15\n";
  if (::write(g_signal_fd, line, sizeof line - 1) < 0) {}
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    if (k.rfind("--", 0) == 0) o.v[k.substr(2)] = argv[i + 1];
  }
  if (!o.get("term").empty()) ::setenv("TERM", o.get("term").c_str(), 1);
  if (o.get("trap-term") == "1") {
    g_signal_fd = ::open(o.get("out", "/dev/null").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    struct sigaction sa {};
    sa.sa_handler = on_term;
    ::sigaction(SIGTERM, &sa, nullptr);
  }
  CoInitialize(nullptr);
  std::ofstream out(o.get("out", "/dev/null"), std::ios::app);
  out << "started\npid:" << ::getpid() << "\n";
  out.flush();
  const std::string form = o.get("form");
  int rc;
  if (form == "msgbox") rc = show_msgbox(o, out);
  else if (form == "sheet") rc = show_sheet(o, out);
  else rc = show_search_form(o, out);
  out << "done\n";
  return rc;
}
