#include "ui/list/list_colours.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/list/result_list.h"

namespace {

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

struct Hsl {
  double h, s, l;  // hue in turns (0 to 1), saturation and lightness 0 to 1
};

Hsl to_hsl(const GdkRGBA& c) {
  const double high = std::max({c.red, c.green, c.blue});
  const double low = std::min({c.red, c.green, c.blue});
  Hsl out{0.0, 0.0, (high + low) / 2};
  const double range = high - low;
  if (range <= 0.0) return out;
  out.s = out.l > 0.5 ? range / (2.0 - high - low) : range / (high + low);
  if (high == c.red) {
    out.h = (c.green - c.blue) / range + (c.green < c.blue ? 6.0 : 0.0);
  } else if (high == c.green) {
    out.h = (c.blue - c.red) / range + 2.0;
  } else {
    out.h = (c.red - c.green) / range + 4.0;
  }
  out.h /= 6.0;
  return out;
}

double hue_channel(double p, double q, double t) {
  if (t < 0.0) t += 1.0;
  if (t > 1.0) t -= 1.0;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

GdkRGBA from_hsl(const Hsl& c, double alpha) {
  if (c.s <= 0.0) return {c.l, c.l, c.l, alpha};
  const double q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
  const double p = 2 * c.l - q;
  return {hue_channel(p, q, c.h + 1.0 / 3), hue_channel(p, q, c.h),
          hue_channel(p, q, c.h - 1.0 / 3), alpha};
}

}  // namespace

double relative_luminance(const GdkRGBA& c) {
  return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double contrast_ratio(const GdkRGBA& a, const GdkRGBA& b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

GdkRGBA readable_variant(const GdkRGBA& colour, const GdkRGBA& against, double ratio) {
  if (contrast_ratio(colour, against) >= ratio) return colour;
  const Hsl base = to_hsl(colour);
  constexpr int STEPS = 400;  // lightness in steps of 1/400
  GdkRGBA best = colour;
  double best_contrast = contrast_ratio(colour, against);
  // Outwards from the colour's own lightness, lighter and darker by turns:
  // the first that reads is the nearest.
  for (int step = 1; step <= STEPS; ++step) {
    for (int sign : {1, -1}) {
      const double l = base.l + sign * static_cast<double>(step) / STEPS;
      if (l < 0.0 || l > 1.0) continue;
      const GdkRGBA candidate = from_hsl({base.h, base.s, l}, colour.alpha);
      const double contrast = contrast_ratio(candidate, against);
      if (contrast >= ratio) return candidate;
      if (contrast > best_contrast) {
        best = candidate;
        best_contrast = contrast;
      }
    }
  }
  return best;
}

ListColours list_colours(const GdkRGBA& view_background, const GdkRGBA& view_text,
                         const GdkRGBA& selected_background, const GdkRGBA& selected_text) {
  ListColours colours;
  colours.background = view_background;
  colours.text = readable_variant(view_text, view_background);
  colours.comment_text = readable_variant(COMMENT_COLOUR, view_background);
  colours.tag_background = readable_variant(TAG_COLOUR, colours.text);
  colours.plain_background = contrast_ratio(PLAIN_COLOUR, colours.text) >= READABLE_CONTRAST
                                 ? PLAIN_COLOUR
                                 : view_background;
  colours.selected_text = selected_text;
  colours.selected_background = readable_variant(selected_background, selected_text);
  return colours;
}

namespace {

std::string css_colour(const GdkRGBA& c) {
  char text[64];
  std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", static_cast<int>(std::lround(c.red * 255)),
                static_cast<int>(std::lround(c.green * 255)),
                static_cast<int>(std::lround(c.blue * 255)));
  return text;
}

// The rules' own provider on a view (its style context only, so the theme
// can still be read without it).
constexpr const char* PROVIDER_KEY = "pm-list-colours";
constexpr const char* CSS_KEY = "pm-list-colours-css";  // the rules it holds

// A colour of the theme's style for the view in `state`; `fallback` when the
// theme gives none (or a transparent one).
GdkRGBA theme_colour(GtkStyleContext* style, GtkStateFlags state, const char* property,
                     const GdkRGBA& fallback) {
  GdkRGBA* colour = nullptr;
  gtk_style_context_get(style, state, property, &colour, nullptr);
  GdkRGBA value = fallback;
  if (colour != nullptr && colour->alpha >= 0.5) value = *colour;
  if (colour != nullptr) gdk_rgba_free(colour);
  return value;
}

}  // namespace

std::string list_css(const ListColours& colours) {
  // The rules are the view's own (not the screen's): the element name is
  // enough, and they outrank the theme's.
  const std::string v = "treeview";
  std::string css;
  // Every state of an unselected row, then of a selected one (the
  // selected rules come later and are more particular, so they win).
  for (const char* state : {"", ":backdrop", ":disabled", ":backdrop:disabled"}) {
    if (!css.empty()) css += ", ";
    css += v + state;
  }
  css += " { color: " + css_colour(colours.text) +
         "; background-color: " + css_colour(colours.background) + "; }\n";
  bool first = true;
  for (const char* state : {":selected", ":selected:focus", ":selected:backdrop",
                            ":selected:disabled", ":selected:backdrop:disabled"}) {
    if (!first) css += ", ";
    first = false;
    css += v + state;
  }
  css += " { color: " + css_colour(colours.selected_text) +
         "; background-color: " + css_colour(colours.selected_background) + "; }\n";
  return css;
}

void follow_theme_colours(GtkWidget* view, const std::function<void(const ListColours&)>& apply) {
  // The theme as it would draw the view: a style of the view's own place
  // among the widgets, without the rules added below.
  GtkStyleContext* theme = gtk_style_context_new();
  gtk_style_context_set_screen(theme, gtk_widget_get_screen(view));
  GtkWidgetPath* path = gtk_widget_path_copy(gtk_widget_get_path(view));
  gtk_style_context_set_path(theme, path);
  gtk_widget_path_unref(path);
  const GdkRGBA text = theme_colour(theme, GTK_STATE_FLAG_NORMAL, "color", {0.0, 0.0, 0.0, 1.0});
  // A theme that leaves the list transparent: light text means a dark list.
  const GdkRGBA plain_background =
      relative_luminance(text) > 0.5 ? GdkRGBA{0.0, 0.0, 0.0, 1.0} : GdkRGBA{1.0, 1.0, 1.0, 1.0};
  const GdkRGBA background =
      theme_colour(theme, GTK_STATE_FLAG_NORMAL, "background-color", plain_background);
  const auto selected =
      static_cast<GtkStateFlags>(GTK_STATE_FLAG_SELECTED | GTK_STATE_FLAG_FOCUSED);
  const GdkRGBA selected_text = theme_colour(theme, selected, "color", background);
  const GdkRGBA selected_background = theme_colour(theme, selected, "background-color", text);
  g_object_unref(theme);

  const ListColours colours = list_colours(background, text, selected_background, selected_text);
  apply(colours);

  GtkCssProvider* provider = GTK_CSS_PROVIDER(g_object_get_data(G_OBJECT(view), PROVIDER_KEY));
  const std::string css = list_css(colours);
  if (provider == nullptr) {
    provider = gtk_css_provider_new();
    g_object_set_data_full(G_OBJECT(view), PROVIDER_KEY, provider, g_object_unref);
    gtk_style_context_add_provider(gtk_widget_get_style_context(view), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // New rules only when they differ: loading them makes the style change
  // again, which brings the view here again.
  const char* loaded = static_cast<const char*>(g_object_get_data(G_OBJECT(view), CSS_KEY));
  if (loaded != nullptr && css == loaded) return;
  g_object_set_data_full(G_OBJECT(view), CSS_KEY, g_strdup(css.c_str()), g_free);
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
}
