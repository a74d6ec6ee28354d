// The list's own colours against the theme's: the group headers' and
// comment rows' text, and the backgrounds of tagged and untagged rows. On a
// light theme they are the list's usual colours (COMMENT_COLOUR, TAG_COLOUR,
// PLAIN_COLOUR); where the theme's list background or text would make one
// hard to read (a dark theme), a variant of the same hue that reads at a
// contrast of at least 4.5:1 takes its place.
//
// The theme's own colours are held too: a theme dims the list's text when
// the window is in its backdrop or greyed (a question box is open) and may
// give the selected row a background its text does not read on. The list
// keeps the text of its focused state in every state, and a selected row's
// background is moved to a shade that reads under the selected text.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

// The least contrast between a text and its background (WCAG 2, level AA).
inline constexpr double READABLE_CONTRAST = 4.5;

// WCAG 2 relative luminance of the colour (its alpha is not looked at).
double relative_luminance(const GdkRGBA& colour);
// (L1 + 0.05) / (L2 + 0.05), the lighter colour's luminance on top: 1 to 21.
double contrast_ratio(const GdkRGBA& a, const GdkRGBA& b);

// The colour itself when its contrast against `against` is at least
// `ratio`; else the colour of the same hue and saturation whose lightness
// is the nearest to its own that reaches the ratio (the highest contrast
// the hue has, when none does).
GdkRGBA readable_variant(const GdkRGBA& colour, const GdkRGBA& against,
                         double ratio = READABLE_CONTRAST);

struct ListColours {
  GdkRGBA comment_text;      // group headers and comment rows
  GdkRGBA tag_background;    // a tagged row
  GdkRGBA plain_background;  // a row that was untagged
  // The list's text and background in every state, and a selected row's.
  GdkRGBA text{0.0, 0.0, 0.0, 1.0};
  GdkRGBA background{1.0, 1.0, 1.0, 1.0};
  GdkRGBA selected_text{1.0, 1.0, 1.0, 1.0};
  GdkRGBA selected_background{0.0, 0.0, 0.5, 1.0};
};

// The list's colours for a view with this background and text colour:
// the comment text reads against the background, the theme's text reads
// on a tagged row, and an untagged row takes the view's own background when
// the theme's text does not read on PLAIN_COLOUR. The text itself is moved
// to a shade that reads on the background when the theme's does not; the
// selected row keeps the theme's selected text on the nearest shade of the
// theme's selection background that reads.
ListColours list_colours(const GdkRGBA& view_background, const GdkRGBA& view_text,
                         const GdkRGBA& selected_background = {0.0, 0.0, 0.5, 1.0},
                         const GdkRGBA& selected_text = {1.0, 1.0, 1.0, 1.0});

// The style rules, for the view's own style, that draw the list in these
// colours in every state (focused, backdrop, greyed; selected or not).
std::string list_css(const ListColours& colours);

// The colours of the view's theme, read without the list's own rules, and
// the list's colours for them: given to `apply` and, as style rules, to
// the view. Call it again when the view's style changes.
void follow_theme_colours(GtkWidget* view, const std::function<void(const ListColours&)>& apply);
