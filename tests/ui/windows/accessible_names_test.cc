// Every window read by assistive technology: each button, check box and
// entry of each window has an accessible name (the label it stands beside,
// or its own). One row per window: how to open it (and, for a modal
// question, where it is answered).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "settings/settings_file.h"
#include "settings/settings_record.h"
#include "settings/state_file.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/help_viewer.h"
#include "ui/list/path_renderer.h"
#include "ui/list/support/list_fixture.h"
#include "ui/support/gui_test.h"
#include "ui/windows/find_tag.h"
#include "ui/windows/folder_copies_window.h"
#include "ui/windows/main_window.h"
#include "ui/windows/resources.h"
#include "ui/windows/script_writer.h"
#include "ui/windows/settings_window.h"
#include "ui/windows/tag_rule_window.h"

namespace {

bool blank(const char* text) {
  if (text == nullptr) return true;
  for (const char* p = text; *p; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

// A name to find the widget by in a failure message: its id and its type.
std::string described(GtkWidget* widget) {
  std::string id = GTK_IS_BUILDABLE(widget) && gtk_buildable_get_name(GTK_BUILDABLE(widget))
                       ? gtk_buildable_get_name(GTK_BUILDABLE(widget))
                       : gtk_widget_get_name(widget);
  std::string text = id + " (" + G_OBJECT_TYPE_NAME(widget);
  if (GtkWidget* parent = gtk_widget_get_parent(widget))
    text += std::string(" in ") + G_OBJECT_TYPE_NAME(parent);
  return text + ")";
}

// Every button, check box and entry below `widget` (internal children
// included) whose accessible has no name. A combo box is read by its
// chosen text: only the entry it may hold counts.
void unnamed_controls(GtkWidget* widget, std::vector<std::string>& found) {
  const bool control = GTK_IS_BUTTON(widget) || GTK_IS_ENTRY(widget);
  if (control && blank(atk_object_get_name(gtk_widget_get_accessible(widget)))) {
    found.push_back(described(widget));
  }
  if (GTK_IS_COMBO_BOX(widget)) {
    if (gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget))) {
      unnamed_controls(gtk_bin_get_child(GTK_BIN(widget)), found);
    }
    return;
  }
  if (!GTK_IS_CONTAINER(widget)) return;
  struct Walk {
    std::vector<std::string>* found;
  } walk{&found};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        unnamed_controls(child, *static_cast<Walk*>(data)->found);
      },
      &walk);
}

std::vector<std::string> unnamed_controls(GtkWidget* window) {
  std::vector<std::string> found;
  unnamed_controls(window, found);
  return found;
}

class AccessibleNamesTest : public test::ListTest {
 public:
  void SetUp() override {
    main_window_ = gui::open_stand_in_main_window();
    state = std::make_unique<StateRecord>();
    default_state(*state);
    default_settings(settings);
    comment("Sorted List");
    header(1);
    row("/home/ann/a.txt", 1234);
    row("/home/ann/b.txt", 1234, "*");
    comment("End Of List");
    list.select(2);
  }
  void TearDown() override {
    gui::destroy_windows({"TheWinSetting", "TheWinSearch", "TheWinTagRule", "TheWinScript",
                          "TheWinHelp", "TheFinder", "TheWinInfo", "TheWinPMuser",
                          "TheWinFolderCopies"});
    gui::close_stand_in_main_window(main_window_);
  }

  std::unique_ptr<StateRecord> state;
  std::unique_ptr<MainWindow> main;
  SettingsRecord settings;
  GtkWidget* main_window_ = nullptr;
};

// A window laid out by its .ui alone (its code adds no controls).
GtkWidget* from_layout(const char* resource, const char* id) {
  register_resources();
  g_type_ensure(pm_path_renderer_get_type());
  GtkBuilder* builder = gtk_builder_new_from_resource(resource);
  // GTK holds a top-level window of its own once it is made.
  GtkWidget* window = GTK_WIDGET(gtk_builder_get_object(builder, id));
  g_object_unref(builder);
  return window;
}

struct WindowCase {
  const char* window;
  // Opens the window and returns it.
  std::function<GtkWidget*(AccessibleNamesTest&)> open;
};

TEST_F(AccessibleNamesTest, EveryButtonCheckBoxAndEntryOfEveryWindowHasAName) {
  const WindowCase windows[] = {
      {"main window",
       [](AccessibleNamesTest& t) {
         // A second main window, built as the program builds its own; the
         // question boxes stay with the stand-in.
         GtkWidget* questions_over = g_main_window;
         t.main = std::make_unique<MainWindow>();
         t.main->build(*t.block);
         g_main_window = questions_over;
         return GTK_WIDGET(t.main->window);
       }},
      {"settings window",
       [](AccessibleNamesTest& t) {
         open_settings_window(t.settings, 1);
         return settings_window();
       }},
      {"Find/Tag",
       [](AccessibleNamesTest& t) {
         open_find_window(t.list, t.prompter, *t.state, false);
         return find_window();
       }},
      {"Tag By Rule",
       [](AccessibleNamesTest& t) {
         open_tag_rule_window(ListContext(t.list, t.prompter, t.disk), t.dir / "Rules");
         return tag_rule_window();
       }},
      {"script writer",
       [](AccessibleNamesTest& t) {
         open_script_window(t.list, t.prompter, *t.state);
         return script_window();
       }},
      {"file info",
       [](AccessibleNamesTest&) {
         return from_layout("/org/peltomarvish/file_info.ui", "TheWinInfo");
       }},
      {"user output",
       [](AccessibleNamesTest&) {
         return from_layout("/org/peltomarvish/user_output.ui", "TheWinPMuser");
       }},
      {"Folders That Hold Copies",
       [](AccessibleNamesTest& t) {
         open_folder_copies_window(ListContext(t.list, t.prompter, t.disk));
         return folder_copies_window();
       }},
      {"help viewer",
       [](AccessibleNamesTest&) {
         show_help("Stop");
         return gui::wait_for_window("TheWinHelp");
       }},
  };
  for (const WindowCase& w : windows) {
    SCOPED_TRACE(w.window);
    GtkWidget* window = w.open(*this);
    gui::flush_events();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(unnamed_controls(window), std::vector<std::string>{});
    gtk_widget_destroy(window);
    gui::flush_events();
  }
}

// The questions and notices, each checked while it waits for its answer.
TEST_F(AccessibleNamesTest, EveryQuestionBoxHasNamedButtons) {
  struct Question {
    const char* window;
    const char* answer;  // the button that closes it
    std::function<void()> ask;
  };
  const Question questions[] = {
      {"TheWinAskOK", "butOK", [] { show_message("Notice", "a", "b"); }},
      {"TheWinAskYesNo", "ButtonNo", [] { ask_yes_no("Question", "a", "b", 'N'); }},
      {"TheWinAskYesNoAll", "ButtonNo", [] { ask_yes_no_all("Question", "a", "b", 'N'); }},
      {"TheWinAskYesNoNone", "ButtonNo", [] { ask_yes_no_none("Question", "a", "b", 'N'); }},
      {"TheWinAskAO", "button3", [] { ask_file_exists("/tmp/x"); }},
  };
  for (const Question& q : questions) {
    SCOPED_TRACE(q.window);
    std::vector<std::string> unnamed{"never shown"};
    gui::WhenShown answer(q.window, [&](GtkWidget* box) {
      unnamed = unnamed_controls(box);
      gui::click(box, q.answer);
    });
    q.ask();  // a notice does not wait for its answer
    gui::iterate_until([&] { return unnamed.empty() || unnamed[0] != "never shown"; });
    EXPECT_EQ(unnamed, std::vector<std::string>{});
  }
}

}  // namespace
