#include "ui/windows/folder_copies_window.h"

#include <string>
#include <vector>

#include "list_text/list_rows.h"
#include "ui/dialogs/help_viewer.h"
#include "ui/dialogs/modal_window.h"
#include "ui/list/folder_copies_commands.h"
#include "ui/windows/resources.h"

namespace {

constexpr const char* UI_RESOURCE = "/org/peltomarvish/folder_copies_window.ui";

// How often the window looks whether the list changed. It shows the list
// again once the list has stayed the same for a look: a scan's rows do not
// make it count the pairs at each tick.
constexpr guint WATCH_MS = 250;

enum StoreColumn { COL_A, COL_RELATION, COL_B, COL_FILES, COL_BYTES, COL_INDEX };

class FolderCopiesWindow : public ModalWindow {
 public:
  explicit FolderCopiesWindow(ListContext ctx)
      : ModalWindow(gtk_builder_new_from_resource(UI_RESOURCE), "TheWinFolderCopies", &g_open),
        ctx_(std::move(ctx)) {
    auto clicked = [this](const char* name, void (*handler)(FolderCopiesWindow*)) {
      g_signal_connect_swapped(object(name), "clicked", G_CALLBACK(handler), this);
    };
    clicked("ButtonShow", [](FolderCopiesWindow* w) { w->show_folder(); });
    clicked("ButtonTagFolder", [](FolderCopiesWindow* w) { w->tag_folder(); });
    clicked("ButtonClose", [](FolderCopiesWindow* w) { w->close(); });
    clicked("ButtonHelp", [](FolderCopiesWindow*) { show_help("FolderCopies"); });
    g_signal_connect_swapped(object("TheFolderCopiesList"), "row-activated",
                             G_CALLBACK(+[](FolderCopiesWindow* w) { w->show_folder(); }), this);
    g_signal_connect_swapped(selection(), "changed",
                             G_CALLBACK(+[](FolderCopiesWindow* w) { w->update_buttons(); }), this);
    g_signal_connect(window(), "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
                       if (event->keyval != GDK_KEY_Escape) return FALSE;
                       static_cast<FolderCopiesWindow*>(self)->close();
                       return TRUE;
                     }),
                     this);
    refresh();
    show();
    // A companion of the list, not a question: the list stays usable.
    gtk_grab_remove(window());
    let_main_window_go();
    watch_ = g_timeout_add(WATCH_MS, watch_list, this);
    gtk_widget_grab_focus(GTK_WIDGET(object("TheFolderCopiesList")));
  }

  static ModalWindow* g_open;

 private:
  void on_close() override {
    if (watch_ != 0) g_source_remove(watch_);
    watch_ = 0;
  }

  GtkTreeSelection* selection() const {
    return gtk_tree_view_get_selection(GTK_TREE_VIEW(object("TheFolderCopiesList")));
  }
  GtkListStore* store() const { return GTK_LIST_STORE(object("FolderCopiesStore")); }

  // The pair of the selected row, or null.
  const FolderPair* selected_pair() const {
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection(), &model, &iter)) return nullptr;
    gint index = -1;
    gtk_tree_model_get(model, &iter, COL_INDEX, &index, -1);
    if (index < 0 || static_cast<std::size_t>(index) >= copies_.pairs.size()) return nullptr;
    return &copies_.pairs[static_cast<std::size_t>(index)];
  }

  // The pairs of the list as it is now; the row of the same pair stays
  // selected (else the first row is).
  void refresh() {
    const FolderPair* before = selected_pair();
    const std::string kept_a = before != nullptr ? before->a : std::string();
    const std::string kept_b = before != nullptr ? before->b : std::string();
    copies_ = list_folder_copies(ctx_.list);
    seen_generation_ = ctx_.list.generation();
    GtkListStore* s = store();
    gtk_list_store_clear(s);
    int select = copies_.pairs.empty() ? -1 : 0;
    for (std::size_t i = 0; i < copies_.pairs.size(); ++i) {
      const FolderPair& p = copies_.pairs[i];
      if (p.a == kept_a && p.b == kept_b) select = static_cast<int>(i);
      GtkTreeIter iter;
      gtk_list_store_insert_with_values(
          s, &iter, -1, COL_A, display_text(p.a).c_str(), COL_RELATION,
          folder_relation_name(p.relation), COL_B, display_text(p.b).c_str(), COL_FILES,
          thousands(p.files).c_str(), COL_BYTES, thousands(p.bytes).c_str(), COL_INDEX,
          static_cast<gint>(i), -1);
    }
    if (select >= 0) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(select, -1);
      gtk_tree_selection_select_path(selection(), path);
      gtk_tree_path_free(path);
    }
    std::string summary;
    if (copies_.pairs.empty()) {
      summary = "Nothing to show: no folder of the list holds a copy of a file in another folder.";
    } else {
      const auto n = static_cast<std::int64_t>(copies_.pairs.size());
      summary = thousands(n) + (n == 1 ? " pair" : " pairs") +
                " of folders, largest first. Relation: identical (every file below A has a "
                "copy below B, and the reverse), inside (every file below A has a copy below "
                "B), overlap (some).";
      if (!copies_.unlisted_known) {
        summary +=
            "\nSome folders could not be read: their files in no group are not counted there.";
      }
    }
    gtk_label_set_text(GTK_LABEL(object("TheFolderCopiesSummary")), summary.c_str());
    update_buttons();
  }

  void update_buttons() {
    const bool chosen = selected_pair() != nullptr;
    gtk_widget_set_sensitive(GTK_WIDGET(object("ButtonShow")), chosen);
    gtk_widget_set_sensitive(GTK_WIDGET(object("ButtonTagFolder")), chosen);
  }

  static gboolean watch_list(gpointer self) {
    auto* w = static_cast<FolderCopiesWindow*>(self);
    ResultList& list = w->ctx_.list;
    const std::uint64_t now = list.generation();
    if (now != w->seen_generation_ && !list_busy(list)) {
      if (now == w->settling_generation_) {
        w->refresh();
      } else {
        w->settling_generation_ = now;
      }
    }
    return G_SOURCE_CONTINUE;
  }

  void show_folder() {
    const FolderPair* pair = selected_pair();
    const int row = pair != nullptr ? first_row_below(ctx_.list, pair->a) : -1;
    if (row < 0) {
      ctx_.prompter.error_signal();
      return;
    }
    ctx_.list.select(row);
  }

  void tag_folder() {
    Action action(*this);
    const FolderPair* pair = selected_pair();
    if (pair == nullptr) return;
    const std::string folder = pair->a;
    FolderTagSummary done;
    const bool ran = run_holding_busy_word(ctx_.list, ctx_.prompter, list_commands::FOLDER_COPIES,
                                           [&] { done = tag_copies_in_folder(ctx_, folder); });
    if (!ran || closed()) return;
    std::string said = done.tagged_line() + " below " + display_text(folder);
    const std::string alone = done.left_alone_line();
    if (!alone.empty()) said += "\n" + alone;
    gtk_label_set_text(GTK_LABEL(object("TheTagResult")), said.c_str());
  }

  ListContext ctx_;
  FolderCopies copies_;
  std::uint64_t seen_generation_ = 0;
  std::uint64_t settling_generation_ = 0;
  guint watch_ = 0;
};

ModalWindow* FolderCopiesWindow::g_open = nullptr;

}  // namespace

void open_folder_copies_window(ListContext ctx) {
  if (refuse_while_busy(ctx.list, ctx.prompter, list_commands::FOLDER_COPIES)) return;
  ModalWindow::open_or_present(FolderCopiesWindow::g_open, [&] {
    register_resources();
    new FolderCopiesWindow(std::move(ctx));
  });
}

GtkWidget* folder_copies_window() { return ModalWindow::window_of(FolderCopiesWindow::g_open); }
