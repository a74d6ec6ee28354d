#include "ui/list/list_view.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

struct PmListView {
  GtkTreeView parent;
};

struct PmListViewClass {
  GtkTreeViewClass parent_class;
};

struct PmListViewAccessible {
  GtkTreeViewAccessible parent;
  std::uint64_t reads;  // cells handed out so far: each cell's stamp is the count at its last read
  gboolean dropping;    // cells are being dropped (a dropped cell's event may read another)
};

struct PmListViewAccessibleClass {
  GtkTreeViewAccessibleClass parent_class;
};

void pm_list_view_accessible_table_init(AtkTableIface* iface);
void pm_list_view_accessible_component_init(AtkComponentIface* iface);

AtkTableIface* parent_table_iface = nullptr;
AtkComponentIface* parent_component_iface = nullptr;

}  // namespace

GType pm_list_view_accessible_get_type();

G_DEFINE_TYPE(PmListView, pm_list_view, GTK_TYPE_TREE_VIEW)

G_DEFINE_TYPE_WITH_CODE(PmListViewAccessible, pm_list_view_accessible,
                        GTK_TYPE_TREE_VIEW_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE, pm_list_view_accessible_table_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT,
                                                  pm_list_view_accessible_component_init))

namespace {

// GTK 3.24 keeps a tree view's cells in a hash table, the one field of the
// accessible's private part, keyed by a record whose first field is the
// cell; each cell carries its record as "gtk-tree-view-accessible-data".
// Removing a record from the table is how GTK itself lets a cell go (its
// row removed): the cell is marked defunct and released. The layout is
// checked on a real cell before it is relied on.
struct CellRecord {
  GtkCellAccessible* cell;
};

enum class Layout { UNCHECKED, KNOWN, UNKNOWN };
Layout layout = Layout::UNCHECKED;

GQuark record_quark() { return g_quark_from_static_string("gtk-tree-view-accessible-data"); }
GQuark stamp_quark() { return g_quark_from_static_string("pm-list-view-last-read"); }

GHashTable* cell_table(GtkTreeViewAccessible* accessible) {
  return *reinterpret_cast<GHashTable**>(accessible->priv);
}

// Whether the cells of `accessible` are kept as described above, judged
// once from `cell`, a cell it has just handed out.
bool layout_known(GtkTreeViewAccessible* accessible, AtkObject* cell) {
  if (layout == Layout::UNCHECKED && GTK_IS_CELL_ACCESSIBLE(cell)) {
    auto* record = static_cast<CellRecord*>(g_object_get_qdata(G_OBJECT(cell), record_quark()));
    const bool known = gtk_get_major_version() == 3 && gtk_get_minor_version() == 24 &&
                       accessible->priv != nullptr && cell_table(accessible) != nullptr &&
                       record != nullptr && record->cell == GTK_CELL_ACCESSIBLE(cell) &&
                       g_hash_table_lookup(cell_table(accessible), record) == record;
    layout = known ? Layout::KNOWN : Layout::UNKNOWN;
  }
  return layout == Layout::KNOWN;
}

// Lets go of the cells read longest ago until half the allowance is held.
// Cells GTK made without handing them out (the focused one) count as read
// now. Each pass costs the allowance and comes after half of it was read
// anew.
void drop_cells_read_longest_ago(PmListViewAccessible* self) {
  GHashTable* table = cell_table(&self->parent);
  if (g_hash_table_size(table) <= static_cast<guint>(LIST_VIEW_KEPT_CELLS)) return;
  std::vector<std::pair<std::uint64_t, gpointer>> held;
  held.reserve(g_hash_table_size(table));
  GHashTableIter iter;
  gpointer key;
  g_hash_table_iter_init(&iter, table);
  while (g_hash_table_iter_next(&iter, &key, nullptr)) {
    GObject* cell = G_OBJECT(static_cast<CellRecord*>(key)->cell);
    auto stamp = reinterpret_cast<std::uintptr_t>(g_object_get_qdata(cell, stamp_quark()));
    held.emplace_back(stamp != 0 ? stamp : self->reads, key);
  }
  const auto keep = static_cast<std::ptrdiff_t>(LIST_VIEW_KEPT_CELLS / 2);
  const auto drop = held.end() - keep;
  std::nth_element(held.begin(), drop, held.end());
  self->dropping = TRUE;
  for (auto it = held.begin(); it != drop; ++it) g_hash_table_remove(table, it->second);
  self->dropping = FALSE;
}

// Every cell handed out passes here: it is stamped as read now, and the
// oldest cells go when too many are held.
AtkObject* note_read(AtkObject* object, AtkObject* cell) {
  auto* self = reinterpret_cast<PmListViewAccessible*>(object);
  if (cell == nullptr || self->dropping || !layout_known(&self->parent, cell)) return cell;
  if (g_object_get_qdata(G_OBJECT(cell), record_quark()) == nullptr) return cell;  // not a row's
  g_object_set_qdata(G_OBJECT(cell), stamp_quark(),
                     reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(++self->reads)));
  drop_cells_read_longest_ago(self);
  return cell;
}

AtkObject* ref_child(AtkObject* object, gint index) {
  return note_read(
      object, ATK_OBJECT_CLASS(pm_list_view_accessible_parent_class)->ref_child(object, index));
}

AtkObject* ref_at(AtkTable* table, gint row, gint column) {
  return note_read(ATK_OBJECT(table), parent_table_iface->ref_at(table, row, column));
}

AtkObject* ref_accessible_at_point(AtkComponent* component, gint x, gint y,
                                   AtkCoordType coord_type) {
  return note_read(ATK_OBJECT(component),
                   parent_component_iface->ref_accessible_at_point(component, x, y, coord_type));
}

void pm_list_view_accessible_table_init(AtkTableIface* iface) {
  parent_table_iface = static_cast<AtkTableIface*>(g_type_interface_peek_parent(iface));
  iface->ref_at = ref_at;
}

void pm_list_view_accessible_component_init(AtkComponentIface* iface) {
  parent_component_iface = static_cast<AtkComponentIface*>(g_type_interface_peek_parent(iface));
  iface->ref_accessible_at_point = ref_accessible_at_point;
}

}  // namespace

static void pm_list_view_accessible_class_init(PmListViewAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->ref_child = ref_child;
}

static void pm_list_view_accessible_init(PmListViewAccessible* self) {
  self->reads = 0;
  self->dropping = FALSE;
}

static void pm_list_view_class_init(PmListViewClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), pm_list_view_accessible_get_type());
}

static void pm_list_view_init(PmListView*) {}

int list_view_kept_cells(GtkTreeView* view) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view));
  if (!GTK_IS_TREE_VIEW_ACCESSIBLE(accessible)) return -1;
  auto* tree = GTK_TREE_VIEW_ACCESSIBLE(accessible);
  if (layout == Layout::UNCHECKED) {
    // Judged from the first row's first cell, made for the purpose.
    const int columns = static_cast<int>(gtk_tree_view_get_n_columns(view));
    if (atk_object_get_n_accessible_children(accessible) <= columns) return -1;
    AtkObject* cell = atk_object_ref_accessible_child(accessible, columns);
    layout_known(tree, cell);
    if (cell != nullptr) g_object_unref(cell);
  }
  if (layout != Layout::KNOWN) return -1;
  return static_cast<int>(g_hash_table_size(cell_table(tree)));
}
