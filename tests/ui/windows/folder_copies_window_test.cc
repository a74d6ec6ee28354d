// The window "Folders That Hold Copies" in a real X server: its rows, Show
// and the double click, Tag Copies In This Folder with the totals and the
// last copies kept, the window following the list as it changes, an empty
// list, the busy refusal, Help and the accessible names.
#include "ui/windows/folder_copies_window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ui/list/support/list_fixture.h"
#include "ui/support/gui_test.h"

namespace {

using Rows = std::vector<std::string>;

class FolderCopiesWindowTest : public test::ListTest {
 public:
  void SetUp() override {
    main_window_ = gui::open_stand_in_main_window();
    comment("Sorted List");
    header(1);
    put("Photos/2019/a.jpg", "aaaa");
    put("Backup/Photos/2019/a.jpg", "aaaa");
    header(2);
    put("Photos/2020/b.jpg", "bb");
    put("Backup/Photos/2020/b.jpg", "bb");
    header(3);
    put("Backup/only/c", "c");
    put("Backup/only/sub/c", "c");
    header(4);
    put("Music/m", "mmmmmmmm");
    put("Old/m", "mmmmmmmm");
    // In no group, on the disk only: Old holds more than Music's copy.
    test::write_file(dir / "Old/n.txt", "n");
    comment("End Of List");
  }
  void TearDown() override {
    gui::destroy_windows({"TheWinFolderCopies", "TheWinHelp"});
    gui::close_stand_in_main_window(main_window_);
  }
  void put(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
    file(name, bytes);
  }
  GtkWidget* open() {
    open_folder_copies_window(ListContext(list, prompter, disk));
    gui::flush_events();
    return folder_copies_window();
  }
  GtkWidget* w(const char* name) { return gui::named_child(folder_copies_window(), name); }
  GtkTreeView* view() { return GTK_TREE_VIEW(w("TheFolderCopiesList")); }
  // The window's rows: "A | relation | B | files | bytes", the temporary
  // directory left out.
  Rows rows() {
    Rows out;
    GtkTreeModel* model = gtk_tree_view_get_model(view());
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok;
         ok = gtk_tree_model_iter_next(model, &iter)) {
      std::string line;
      for (int c = 0; c < 5; ++c) {
        gchar* text = nullptr;
        gtk_tree_model_get(model, &iter, c, &text, -1);
        std::string t = text;
        g_free(text);
        if (t.rfind(dir.path() + "/", 0) == 0) t = t.substr(dir.path().size() + 1);
        line += (c == 0 ? "" : " | ") + t;
      }
      out.push_back(line);
    }
    return out;
  }
  void select_row(int row) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(view()), path);
    gtk_tree_path_free(path);
    gui::flush_events();
  }
  GtkWidget* main_window_ = nullptr;
};

TEST_F(FolderCopiesWindowTest, ShowsThePairsLargestFirst) {
  GtkWidget* window = open();
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Pelto Marvish Folders That Hold Copies");
  EXPECT_EQ(rows(),
            (Rows{"Music | inside | Old | 1 | 8", "Backup/Photos | identical | Photos | 2 | 6"}));
  EXPECT_EQ(gui::label_text(window, "TheFolderCopiesSummary").substr(0, 40),
            "2 pairs of folders, largest first. Relat");
  EXPECT_TRUE(gtk_widget_get_sensitive(w("ButtonShow")));
  EXPECT_TRUE(gtk_widget_get_sensitive(main_window_)) << "the list stays usable";
  for (const char* name : {"ButtonShow", "ButtonTagFolder", "ButtonClose", "ButtonHelp"}) {
    AtkObject* accessible = gtk_widget_get_accessible(w(name));
    const std::string label = gtk_button_get_label(GTK_BUTTON(w(name)));
    std::string plain;
    for (char ch : label) {
      if (ch != '_') plain += ch;
    }
    EXPECT_EQ(atk_object_get_name(accessible), plain) << name;
  }
}

TEST_F(FolderCopiesWindowTest, ShowAndADoubleClickSelectTheFirstRowOfFolderA) {
  open();
  select_row(1);  // Backup/Photos identical Photos
  gui::click(folder_copies_window(), "ButtonShow");
  gui::flush_events();
  EXPECT_EQ(list.selected_row(), 3) << "Backup/Photos/2019/a.jpg";
  select_row(0);  // Music inside Old
  GtkTreePath* path = gtk_tree_path_new_from_indices(0, -1);
  gtk_tree_view_row_activated(view(), path, gtk_tree_view_get_column(view(), 0));
  gtk_tree_path_free(path);
  gui::flush_events();
  EXPECT_EQ(list.selected_row(), 11) << "Music/m";
}

TEST_F(FolderCopiesWindowTest, TagCopiesInThisFolderKeepsEveryLastCopyAndTheWindowFollows) {
  open();
  select_row(1);
  gui::click(folder_copies_window(), "ButtonTagFolder");
  gui::flush_events();
  EXPECT_EQ(shape(),
            (Rows{"/* Sorted List", "/* Group 1 ", "  Photos/2019/a.jpg",
                  "* Backup/Photos/2019/a.jpg", "/* Group 2 ", "  Photos/2020/b.jpg",
                  "* Backup/Photos/2020/b.jpg", "/* Group 3 ", "  Backup/only/c",
                  "  Backup/only/sub/c", "/* Group 4 ", "  Music/m", "  Old/m", "/* End Of List"}));
  EXPECT_EQ(list.totals_line(), "2 Files Tagged (6 bytes), 0 Files Deleted (0 bytes)");
  expect_counters_match_rows();
  EXPECT_EQ(gui::label_text(folder_copies_window(), "TheTagResult"),
            "Tagged 2 files in 2 groups (6 bytes) below " + (dir / "Backup/Photos"));

  // The backup's copies go from the list: the window shows what is left.
  prompter.answers = {'Y', 'A'};
  remove_all_tagged(list, prompter);
  std::filesystem::remove_all(dir / "Backup/Photos");
  ASSERT_TRUE(gui::iterate_until([&] { return rows().size() == 1; }));
  EXPECT_EQ(rows(), (Rows{"Music | inside | Old | 1 | 8"}));
}

TEST_F(FolderCopiesWindowTest, AnEmptyListHasNothingToShow) {
  list.clear();
  block->row_count = 0;
  GtkWidget* window = open();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(gui::label_text(window, "TheFolderCopiesSummary"),
            "Nothing to show: no folder of the list holds a copy of a file in another folder.");
  EXPECT_FALSE(gtk_widget_get_sensitive(w("ButtonShow")));
  EXPECT_FALSE(gtk_widget_get_sensitive(w("ButtonTagFolder")));
  gui::click(window, "ButtonClose");
  gui::flush_events();
  EXPECT_EQ(folder_copies_window(), nullptr);
}

TEST_F(FolderCopiesWindowTest, HelpShowsItsPageAndABusyListIsRefused) {
  open();
  gui::click(folder_copies_window(), "ButtonHelp");
  GtkWidget* help = gui::wait_for_window("TheWinHelp");
  ASSERT_NE(help, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(help)), "Help on FolderCopies (PeltoMarvish)");
  gui::destroy_windows({"TheWinHelp"});

  block->list_busy = 1;
  gui::click(folder_copies_window(), "ButtonTagFolder");
  gui::flush_events();
  EXPECT_EQ(prompter.said, std::vector<std::string>{"message|List Box Busy|Folders That Hold "
                                                    "Copies|Try after operation is complete"});
  EXPECT_EQ(list.totals_line(), "0 Files Tagged (0 bytes), 0 Files Deleted (0 bytes)");
  gui::press_key(folder_copies_window(), GDK_KEY_Escape);
  gui::flush_events();
  EXPECT_EQ(folder_copies_window(), nullptr);
  prompter.said.clear();
  open_folder_copies_window(ListContext(list, prompter, disk));
  EXPECT_EQ(folder_copies_window(), nullptr);
  EXPECT_EQ(prompter.said.size(), 1u);
  block->list_busy = 0;
}

}  // namespace
