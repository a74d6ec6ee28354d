#include "ui/list/path_renderer.h"

#include "core/glib_ptr.h"
#include "list_text/list_rows.h"

namespace {

struct PmPathRenderer {
  GtkCellRendererText parent;
};

struct PmPathRendererClass {
  GtkCellRendererTextClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(PmPathRenderer, pm_path_renderer, GTK_TYPE_CELL_RENDERER_TEXT)

std::string path_drawn(GtkWidget* widget, const char* whole, PangoStyle style, int room) {
  if (whole == nullptr) return "";
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, nullptr);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_style_new(style));
  pango_layout_set_attributes(layout, attributes);
  pango_attr_list_unref(attributes);
  std::string text = fit_path(whole, [&](std::string_view candidate) {
    pango_layout_set_text(layout, candidate.data(), static_cast<int>(candidate.size()));
    int width;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    return width <= room;
  });
  g_object_unref(layout);
  return text;
}

namespace {

// The cut form is the text only while the row is drawn; the whole path is
// the renderer's text again before anything else can read it.
void render_path(GtkCellRenderer* cell, cairo_t* cr, GtkWidget* widget,
                 const GdkRectangle* background_area, const GdkRectangle* cell_area,
                 GtkCellRendererState flags) {
  auto* parent = GTK_CELL_RENDERER_CLASS(pm_path_renderer_parent_class);
  gchar* whole = nullptr;
  PangoStyle style = PANGO_STYLE_NORMAL;
  g_object_get(cell, "text", &whole, "style", &style, nullptr);
  GCharPtr owned(whole);
  gint xpad = 0;
  gtk_cell_renderer_get_padding(cell, &xpad, nullptr);
  const std::string drawn =
      whole != nullptr ? path_drawn(widget, whole, style, cell_area->width - 2 * xpad) : "";
  if (whole == nullptr || drawn == whole) {
    parent->render(cell, cr, widget, background_area, cell_area, flags);
    return;
  }
  g_object_set(cell, "text", drawn.c_str(), nullptr);
  parent->render(cell, cr, widget, background_area, cell_area, flags);
  g_object_set(cell, "text", whole, nullptr);
}

}  // namespace

static void pm_path_renderer_class_init(PmPathRendererClass* klass) {
  GTK_CELL_RENDERER_CLASS(klass)->render = render_path;
}

static void pm_path_renderer_init(PmPathRenderer*) {}
