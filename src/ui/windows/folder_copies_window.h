// The window "Pelto Marvish Folders That Hold Copies" ("Folders That Hold
// Copies..." in File > List Box, and the tool bar's Copies): which folders
// of the list hold copies of which, largest first. Show (or a double
// click) selects the first row of folder A's files in the list; "Tag
// Copies In This Folder" tags the copies below folder A that keep an
// untagged copy outside it (Untag All takes them back).
//
// The window does not hold the main window: rows may be removed, files
// deleted or a new scan run while it is open, and it shows the list as it
// is once the list has stopped changing.
#pragma once

#include <gtk/gtk.h>

#include "ui/list/list_commands.h"

// A busy list gives the "List Box Busy" notice naming "Folders That Hold
// Copies"; an empty list opens the window, which says there is nothing to
// show.
void open_folder_copies_window(ListContext ctx);

// The open window, or null.
GtkWidget* folder_copies_window();
