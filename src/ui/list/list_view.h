// The main list's tree view: a GtkTreeView whose accessible keeps few cells.
//
// GTK's tree view accessible keeps the accessible of every cell assistive
// technology has ever read, for as long as the model stays, and visits them
// on every change: after a screen reader's "read all" of 50,000 rows it held
// 350,000 cells, and a bulk command (which gives the view its store anew)
// spent seconds dropping them one by one, each with an event on the
// accessibility bus. This view's accessible drops the cells read longest ago
// once it holds more than `LIST_VIEW_KEPT_CELLS`; a cell read again is made
// anew, with the text the row has then.
#pragma once

#include <gtk/gtk.h>

// Enough for every cell of several screens of rows.
constexpr int LIST_VIEW_KEPT_CELLS = 2048;

GType pm_list_view_get_type();

// How many cell accessibles the view's accessible holds now, or -1 when
// this GTK keeps its cells in a way the view does not know (then it keeps
// them all, as GTK does).
int list_view_kept_cells(GtkTreeView* view);
