// The path column's cell renderer. Its "text" is the whole path as shown
// (what assistive technology reads as the cell's name, as the tooltip shows
// it); only what is drawn is cut to the room the column gives: the middle of
// the directory elided, the file name whole (the text renderer's own middle
// ellipsis would cut into a long name).
#pragma once

#include <gtk/gtk.h>

#include <string>

GType pm_path_renderer_get_type();

// The text drawn for the path `whole` in `room` pixels, in the font of
// `widget` and the style given: `whole` itself when it fits.
std::string path_drawn(GtkWidget* widget, const char* whole, PangoStyle style, int room);
