// Where each control of the viewer's window goes, for a client area of any
// size at any DPI: from top to bottom the status and message lines, the
// buttons (in as many rows as they need), the identity card with its photo
// at the largest whole multiple of its size that leaves the event list a few
// rows (1x at least), and the event list, which takes what is left.
#ifndef READER_VIEWER_LAYOUT_H
#define READER_VIEWER_LAYOUT_H

#include <windows.h>

#include <functional>
#include <vector>

#include "viewer_ids.h"

namespace viewer {

// A card photo's size in pixels, as the reader gives it.
constexpr int kCardPhotoWidth = 102, kCardPhotoHeight = 126;

struct LayoutInput {
    int width = 0, height = 0;  // the client area
    UINT dpi = 96;
    int lineHeight = 0;  // of the window's font
    int nameHeight = 0;  // of the name field's font
    int labelWidth = 0;  // the widest field label
    int timeWidth = 0;   // the widest time and kind texts of the event list
    int kindWidth = 0;
    int scrollBarWidth = 0;
    struct Button {
        int id;
        int textWidth;
    };
    std::vector<Button> buttons;  // the visible ones, in order
    // The height of the wrapped text of the control (status, message, list
    // label) in the given width.
    std::function<int(int id, int width)> textHeight;
};

struct Placement {
    int id;
    RECT rect;
};

struct Layout {
    std::vector<Placement> controls;
    int photoFactor = 1;
    int columns[kColumnCount] = {};
};

Layout Arrange(const LayoutInput &in);

}  // namespace viewer

#endif
