// A bulk command on a list shown in a view whose every cell assistive
// technology has read: the view (and so its accessible, which searches
// every cell it has made for each row that goes) is told of no row one by
// one; the store is changed apart from it and given back once.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/list/list_commands.h"
#include "ui/list/list_view.h"
#include "ui/list/support/list_fixture.h"
#include "ui/list/tag_rule_commands.h"
#include "ui/support/gui_test.h"

namespace {

constexpr int GROUPS = 1000;  // 1 + 4 x 1,000 rows

class BulkViewTest : public test::ListTest {
 public:
  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 800, 400);
    view_ = new_view(pm_list_view_get_type());
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), GTK_WIDGET(view_));
    gtk_container_add(GTK_CONTAINER(window_), scrolled);
    list.attach(view_, nullptr, nullptr, window_);
    gtk_widget_show_all(window_);
    auto count = +[](BulkViewTest* test) {
      if (gtk_tree_view_get_model(test->view_) != nullptr) ++test->seen_by_view;
    };
    g_signal_connect_swapped(list.store(), "row-changed", G_CALLBACK(count), this);
    g_signal_connect_swapped(list.store(), "row-inserted", G_CALLBACK(count), this);
    g_signal_connect_swapped(list.store(), "row-deleted", G_CALLBACK(count), this);
  }
  void TearDown() override { gtk_widget_destroy(window_); }

  // A tree view of `type` with a column for each of the list's texts.
  static GtkTreeView* new_view(GType type) {
    auto* view = GTK_TREE_VIEW(g_object_new(type, nullptr));
    for (int c = 0; c < COLUMN_COUNT; ++c) {
      GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes(
          "", gtk_cell_renderer_text_new(), "text", c, nullptr);
      gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
      gtk_tree_view_column_set_fixed_width(column, 100);
      gtk_tree_view_append_column(view, column);
    }
    gtk_tree_view_set_fixed_height_mode(view, TRUE);
    return view;
  }

  // Groups of four rows, each row's mark from `mark(member)`.
  void fill(const std::function<const char*(int)>& mark) {
    comment("Sorted List");
    for (int g = 0; g < GROUPS; ++g) {
      header(g + 1);
      for (int m = 0; m < 4; ++m) {
        row("/home/ann/g" + std::to_string(g) + "/file-" + std::to_string(m), 1000, mark(m));
      }
    }
    block->row_count.store(list.size());
    if (mark(0)[0] == 'D') block->deleted_count.store(4 * GROUPS);
    gui::flush_events();
  }

  // Every cell of the list read as a screen reader's "read all" reads it;
  // GTK keeps each cell's accessible once made. Returns how many.
  int read_every_cell() { return read_every_cell(view_); }
  static int read_every_cell(GtkTreeView* view) {
    AtkObject* table = gtk_widget_get_accessible(GTK_WIDGET(view));
    const int n = atk_object_get_n_accessible_children(table);
    for (int i = 0; i < n; ++i) {
      AtkObject* cell = atk_object_ref_accessible_child(table, i);
      if (cell == nullptr) continue;
      atk_object_get_name(cell);
      g_object_unref(cell);
    }
    return n;
  }

  GtkWidget* window_ = nullptr;
  GtkTreeView* view_ = nullptr;
  int seen_by_view = 0;  // row signals while the store was the view's model
};

struct BulkCase {
  const char* command;
  std::function<const char*(int member)> mark;
  std::vector<int> answers;
  std::function<void(BulkViewTest&)> run;
  int rows_after;
};

const char* plain(int) { return " "; }
const char* first_tagged(int m) { return m == 0 ? "*" : " "; }

TEST_F(BulkViewTest, BulkCommandsTellTheViewOfNoRowOneByOne) {
  const int rows = 1 + 5 * GROUPS;
  const BulkCase cases[] = {
      {"Tag All 'D'elected Entries",
       [](int) { return "D"; },
       {'A'},
       [](BulkViewTest& t) { tag_all_deleted(t.list, t.prompter); },
       rows},
      {"Untag All",
       [](int) { return "*"; },
       {'A'},
       [](BulkViewTest& t) { untag_all(t.list, t.prompter); },
       rows},
      {"Remove All tagged Entries",
       first_tagged,
       {'Y', 'A'},
       [](BulkViewTest& t) { remove_all_tagged(t.list, t.prompter); },
       rows - GROUPS},
      {"Remove All NON-Tagged Entries",
       first_tagged,
       {'Y'},
       [](BulkViewTest& t) { remove_all_non_tagged(t.list, t.prompter); },
       1 + 2 * GROUPS},
      {"Remove All 'D'eleted Entries",
       [](int) { return "D"; },
       {'Y'},
       [](BulkViewTest& t) { remove_all_deleted(t.list, t.prompter); },
       1},
      {"Find/Tag",
       plain,
       {},
       [](BulkViewTest& t) { tag_matching(t.list, t.prompter, "*file-1", ""); },
       rows},
      {"Tag Copies By Rule",
       plain,
       {},
       [](BulkViewTest& t) {
         ListContext ctx(t.list, t.prompter);
         apply_rule(ctx, TagRule{}, false);
       },
       rows},
      {"Restore Contents (the rows put back)",
       plain,
       {},
       [](BulkViewTest& t) { t.list.restore_rows(t.list.save_rows()); },
       rows},
      {"a scan's start (the list cleared)", plain, {}, [](BulkViewTest& t) { t.list.clear(); }, 0},
  };
  for (const BulkCase& c : cases) {
    SCOPED_TRACE(c.command);
    list.clear();
    block->tagged_count.store(0);
    block->tagged_bytes.store(0);
    block->deleted_count.store(0);
    prompter.said.clear();
    fill(c.mark);
    list.select(2);
    gui::flush_events();
    ASSERT_EQ(read_every_cell(), (rows + 1) * COLUMN_COUNT) << "the header row counts too";
    prompter.answers.assign(c.answers.begin(), c.answers.end());
    seen_by_view = 0;
    c.run(*this);
    gui::flush_events();
    EXPECT_EQ(list.size(), c.rows_after);
    EXPECT_LE(seen_by_view, 2) << "rows told to the view one by one";
    EXPECT_TRUE(prompter.answers.empty());
    EXPECT_FALSE(list.frozen());
    EXPECT_EQ(gtk_tree_view_get_model(view_), GTK_TREE_MODEL(list.store()));
  }
}

// The accessible of the list's view lets go of the cells read longest ago,
// so a read-all leaves a bounded number for each change to visit; GTK's own
// tree view keeps every one. A cell read again is made anew with its row's
// text of the moment; one read lately is the same cell.
TEST_F(BulkViewTest, AListReadWholeLeavesFewCellsHeldAndEachReadsItsRow) {
  fill(plain);
  GtkTreeView* plain_view = new_view(GTK_TYPE_TREE_VIEW);
  g_object_ref_sink(plain_view);
  gtk_tree_view_set_model(plain_view, GTK_TREE_MODEL(list.store()));
  const int cells = read_every_cell(plain_view);  // the column headers count too
  EXPECT_EQ(list_view_kept_cells(plain_view), cells - COLUMN_COUNT)
      << "GTK's own view keeps every cell";
  g_object_unref(plain_view);

  GtkTreeView* view = new_view(pm_list_view_get_type());
  g_object_ref_sink(view);
  gtk_tree_view_set_model(view, GTK_TREE_MODEL(list.store()));
  AtkTable* table = ATK_TABLE(gtk_widget_get_accessible(GTK_WIDGET(view)));
  AtkObject* first = atk_table_ref_at(table, 1, COL_PATH);
  ASSERT_EQ(read_every_cell(view), cells);
  const int kept = list_view_kept_cells(view);
  EXPECT_GT(kept, 0);
  EXPECT_LE(kept, LIST_VIEW_KEPT_CELLS);

  AtkStateSet* state = atk_object_ref_state_set(first);
  EXPECT_TRUE(atk_state_set_contains_state(state, ATK_STATE_DEFUNCT)) << "read longest ago";
  g_object_unref(state);
  g_object_unref(first);

  const int last_row = list.size() - 1;
  AtkObject* recent = atk_table_ref_at(table, last_row, COL_PATH);
  for (int row = 0; row < 100; ++row) g_object_unref(atk_table_ref_at(table, row, 3));
  AtkObject* again = atk_table_ref_at(table, last_row, COL_PATH);
  EXPECT_EQ(again, recent) << "a cell read lately is kept";
  g_object_unref(again);
  g_object_unref(recent);

  list.tag(1);
  for (int row : {1, 2, last_row}) {
    for (int column = 0; column < COLUMN_COUNT; ++column) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
      AtkObject* cell = atk_table_ref_at(table, row, column);
      ASSERT_NE(cell, nullptr);
      const char* name = atk_object_get_name(cell);
      EXPECT_EQ(std::string(name != nullptr ? name : ""), list.text(row, column));
      g_object_unref(cell);
    }
  }
  EXPECT_EQ(list.text(1, COL_MARK), "*");
  g_object_unref(view);
}

}  // namespace
