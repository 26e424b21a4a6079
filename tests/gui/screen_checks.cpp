/*
 * Judges a screenshot of the viewer against what its window should show, using the controls'
 * actual rectangles and the pixels inside them. Shots and rectangles share screen coordinates, and
 * right and bottom edges are exclusive; colours are stored blue, green, red. CardPhoto supplies a
 * known picture, which CheckPhoto later looks for on the screen, scaled and whitened. The other
 * checks look for blank areas, misplaced controls, cut or blotted text and leftovers of an old
 * frame. Findings go through Check, mostly gathered first so that one message covers them all.
 */
#include "screen_checks.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace viewer_test {
namespace {

// All three channels must exceed 240: 246,243,250 turns white, but 240,250,250 stays because its
// blue is not above the limit.
Bgr Whitened(Bgr p) {
    return p[0] > 240 && p[1] > 240 && p[2] > 240 ? Bgr{255, 255, 255} : p;
}

// The weights add up to 100, so the result stays within 0 to 255 and a grey of 240 gives 240.
int Luminance(Bgr p) {
    return (p[0] * 11 + p[1] * 59 + p[2] * 30) / 100;
}

std::string RectText(const RECT &r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

// Shared edges count as inside.
bool Inside(const RECT &inner, const RECT &outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// Rectangles that only touch do not overlap: IntersectRect finds no common area when one ends at
// 50 and the next starts at 50.
bool Overlap(const RECT &a, const RECT &b) {
    RECT both;
    return IntersectRect(&both, &a, &b) != FALSE;
}

bool Contains(const RECT &r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The buffer starts zeroed, so a failed call yields an empty name.
std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string Name(HWND control) {
    return ClassOf(control) + " " + std::to_string(GetDlgCtrlID(control)) + " '" + Utf8(WindowText(control)) + "'";
}

struct Control {
    HWND window;
    RECT rect;
};

// Walks the direct children only. IsWindowVisible also looks at the parents, so a hidden viewer
// window gives an empty list.
std::vector<Control> VisibleControls(const Viewer &v) {
    std::vector<Control> all;
    for (HWND c = GetWindow(v.window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if (IsWindowVisible(c)) all.push_back(Control{c, ScreenRect(c)});
    }
    return all;
}

// Text pixels: darker than the window's face by a margin that disabled text
// still has.
struct Ink {
    // Held by reference: the shot must outlive the Ink.
    const Shot &shot;
    int face;
    // The bounds come first, so a position off the screen counts as no ink and is never read. With
    // a face of 240, ink is anything below 200.
    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < shot.width && y < shot.height && Luminance(shot.At(x, y)) < face - 40;
    }
    // Whether any pixel of the column x (or the row y) between from and to is ink.
    bool Column(int x, int from, int to) const {
        for (int y = from; y < to; ++y) {
            if (At(x, y)) return true;
        }
        return false;
    }
    bool Row(int y, int from, int to) const {
        for (int x = from; x < to; ++x) {
            if (At(x, y)) return true;
        }
        return false;
    }
};

// A text cut off by its control reaches the control's edge: a button's
// sides (its frame and focus rectangle lie within 5 pixels of them), an
// edit's top or bottom (inside its border of 3), a label's right.
std::string CutText(const Ink &ink, const Control &c) {
    // Returns the edge that the text touches, or an empty string when there is none or the class
    // is not one of the three handled.
    const std::string cls = ClassOf(c.window);
    // A group box has the class Button too; only the type bits of its style tell it from a push
    // button.
    const LONG style = GetWindowLongW(c.window, GWL_STYLE);
    RECT r = c.rect;
    if (cls == "Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) return std::string();  // its caption is on its edge
    if (cls == "Button") {
        // Negative amounts shrink the rectangle. A button from 100 to 200 is tested at columns 105
        // and 194, as the right edge is exclusive.
        InflateRect(&r, -5, -5);
        if (ink.Column(r.left, r.top, r.bottom) || ink.Column(r.right - 1, r.top, r.bottom)) return "left or right";
    } else if (cls == "Edit") {
        InflateRect(&r, -3, -3);
        if (ink.Row(r.top, r.left, r.right) || ink.Row(r.bottom - 1, r.left, r.right)) return "top or bottom";
    } else if (cls == "Static") {
        // Its last row is no sign: the descent of g, y and | reaches it.
        if (ink.Column(r.right - 1, r.top, r.bottom)) return "right";
    }
    return std::string();
}

}  // namespace

// Paints in layers, each test overwriting the earlier ones, so the order of the ifs decides what
// lies in front: the face covers the neck and part of the hair.
std::vector<Bgr> CardPhoto() {
    std::vector<Bgr> p(kPhotoW * kPhotoH);
    for (int y = 0; y < kPhotoH; ++y) {
        for (int x = 0; x < kPhotoW; ++x) {
            const int dx = x - 51, faceY = y - 56, headY = y - 48;
            // Every channel is above 240, so the background must come out pure white on the
            // screen, while the collar's blue of 240 keeps it unchanged.
            Bgr c{246, 243, 250};                                                    // background
            // Widens by two pixels a side with each row: at y = 100 it covers |dx| < 28.
            if (y > 96 && std::abs(dx) < 20 + (y - 96) * 2) c = Bgr{120, 60, 30};    // jacket
            if (y > 96 && std::abs(dx) < 10 - (y - 96) / 3) c = Bgr{240, 250, 250};  // collar
            if (y > 80 && y <= 96 && std::abs(dx) < 11) c = Bgr{120, 160, 215};      // neck
            // An ellipse in integers: the right side is 32400, so it reaches 30 pixels sideways
            // (900 * 36) and 45 up or down (2025 * 16), cut off below row 51.
            if (dx * dx * 36 + headY * headY * 16 < 36 * 16 * 30 * 30 / 16 && y < 52) {
                // A checkerboard of single pixels, so a picture shifted by one pixel or smoothed
                // in scaling cannot match.
                c = (x + y) % 2 ? Bgr{20, 20, 30} : Bgr{60, 40, 110};  // hair
            }
            // The limit is 62500: 25 pixels sideways (625 * 100) and just over 35 up or down (1225
            // * 49 = 60025 still fits), starting at row 40.
            if (dx * dx * 100 + faceY * faceY * 49 < 100 * 49 * 25 * 25 / 49 && y >= 40) {
                c = Bgr{static_cast<unsigned char>(130 + y / 4), static_cast<unsigned char>(170 + y / 8), 225};  // face
                // Two eyes, each 7 pixels wide and 3 rows high, centred 9 pixels either side of
                // the middle; the next line adds a mouth of 13 by 2.
                if (faceY > -10 && faceY < -6 && (std::abs(dx + 9) < 4 || std::abs(dx - 9) < 4)) c = Bgr{60, 30, 20};
                if (faceY > 9 && faceY < 12 && std::abs(dx) < 7) c = Bgr{70, 60, 190};
            }
            p[static_cast<size_t>(y) * kPhotoW + x] = c;
        }
    }
    return p;
}

// Expects the largest whole-number scale that fits the box, centred, with each source pixel drawn
// as a solid k by k square.
void CheckPhoto(const Shot &shot, const RECT &box, const std::vector<Bgr> &source, int minFactor) {
    const int boxW = box.right - box.left, boxH = box.bottom - box.top;
    const int k = std::min(boxW / kPhotoW, boxH / kPhotoH);
    if (!Check(k >= minFactor, "the photo box holds the photo at least " + std::to_string(minFactor) +
                                   " times its size (factor " + std::to_string(k) + ")")) {
        return;
    }
    // An odd remainder puts the extra pixel on the right or bottom: 5 spare pixels give 2 before
    // the photo and 3 after it.
    const int left = box.left + (boxW - k * kPhotoW) / 2, top = box.top + (boxH - k * kPhotoH) / 2;
    if (!Check(left >= 0 && top >= 0 && left + k * kPhotoW <= shot.width && top + k * kPhotoH <= shot.height,
               "the photo box is on the screen")) {
        return;
    }
    int wrong = 0;
    std::string first;
    for (int y = 0; y < k * kPhotoH; ++y) {
        for (int x = 0; x < k * kPhotoW; ++x) {
            // With k = 2, screen pixels 0 and 1 come from source pixel 0, and 2 and 3 from source
            // pixel 1.
            const Bgr want = Whitened(source[static_cast<size_t>(y / k) * kPhotoW + x / k]);
            const Bgr got = shot.At(left + x, top + y);
            // The counter moves only for a differing pixel, thanks to the short circuit, and only
            // the first one writes its position and colours.
            if (got != want && wrong++ == 0) {
                first = "first at (" + std::to_string(x) + "," + std::to_string(y) + "): got " +
                        std::to_string(got[2]) + "," + std::to_string(got[1]) + "," + std::to_string(got[0]) +
                        " (RGB), wanted " + std::to_string(want[2]) + "," + std::to_string(want[1]) + "," +
                        std::to_string(want[0]);
            }
        }
    }
    Check(wrong == 0, "every pixel of the photo area is the scaled, whitened photo (" + std::to_string(wrong) +
                          " differ" + (first.empty() ? "" : "; " + first) + ")");
}

void CheckNotBlank(const Shot &shot, const RECT &window, const RECT &name) {
    std::map<unsigned, int> colours;
    int pixels = 0;
    // The window is clipped to the shot, so a part off the screen is neither read nor counted.
    for (int y = std::max(0L, window.top); y < std::min<long>(shot.height, window.bottom); ++y) {
        for (int x = std::max(0L, window.left); x < std::min<long>(shot.width, window.right); ++x, ++pixels) {
            const Bgr p = shot.At(x, y);
            // Packs the three channels into one number to serve as the map's key.
            ++colours[p[0] | p[1] << 8 | p[2] << 16];
        }
    }
    int most = 0;
    for (const auto &c : colours) most = std::max(most, c.second);
    // Of 1000 pixels the commonest colour may cover 899 but not 900. The message is built even
    // when no pixel was counted, hence its own test before dividing.
    Check(pixels > 0 && most < pixels * 9 / 10 && colours.size() > 50,
          "the window is not blank (" + std::to_string(colours.size()) + " colours; the commonest covers " +
              std::to_string(pixels ? most * 100 / pixels : 0) + "%)");
    // Dark means a channel sum below 200: a grey of 60 (180) counts, one of 70 (210) does not. The
    // name's rectangle is not clipped, so it must lie on the screen.
    int dark = 0;
    for (int y = name.top; y < name.bottom; ++y) {
        for (int x = name.left; x < name.right; ++x) {
            const Bgr p = shot.At(x, y);
            if (p[0] + p[1] + p[2] < 200) ++dark;
        }
    }
    Check(dark > 30, "the name is drawn in its field (" + std::to_string(dark) + " dark pixels)");
}

// Returns the scale factor of the photo box, also when checks have failed.
int CheckLayout(const Viewer &v, const Shot &shot, const std::string &what) {
    Log("-- the layout: " + what);
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const RECT window = ScreenRect(v.window);
    Check(Inside(window, screen), "the window " + RectText(window) + " is on the screen " + RectText(screen));
    RECT client;
    GetClientRect(v.window, &client);
    // GetClientRect starts at 0,0, so its two corners are mapped to screen coordinates before the
    // controls' rectangles are held against it.
    MapWindowPoints(v.window, nullptr, reinterpret_cast<POINT *>(&client), 2);

    const std::vector<Control> controls = VisibleControls(v);
    const RECT group = ScreenRect(v.Control(viewer::kIdCardGroup));
    std::string outside, overlapping, cut;
    // The system colour is taken apart into blue, green, red, the order Luminance weighs.
    const Ink ink{shot, Luminance(Bgr{static_cast<unsigned char>(GetBValue(GetSysColor(COLOR_BTNFACE))),
                                      static_cast<unsigned char>(GetGValue(GetSysColor(COLOR_BTNFACE))),
                                      static_cast<unsigned char>(GetRValue(GetSysColor(COLOR_BTNFACE)))})};
    for (size_t i = 0; i < controls.size(); ++i) {
        const Control &a = controls[i];
        if (!Inside(a.rect, client)) outside += " " + Name(a.window) + " " + RectText(a.rect);
        const std::string edge = CutText(ink, a);
        if (!edge.empty()) cut += " " + Name(a.window) + " (" + edge + ")";
        const bool aIsGroup = a.window == v.Control(viewer::kIdCardGroup);
        // Starting after i visits each pair once and never pairs a control with itself.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            const Control &b = controls[j];
            const bool bIsGroup = b.window == v.Control(viewer::kIdCardGroup);
            // What lies in the group box is inside it; nothing else may touch it.
            if (aIsGroup || bIsGroup) {
                const RECT &other = aIsGroup ? b.rect : a.rect;
                // Only straddling the frame is an error: for a group from 10 to 110, controls at
                // 20 to 60 and 120 to 150 pass, one at 100 to 130 is reported.
                if (Overlap(other, group) && !Inside(other, group)) {
                    overlapping += " " + Name(a.window) + " / " + Name(b.window);
                }
            } else if (Overlap(a.rect, b.rect)) {
                overlapping += " " + Name(a.window) + " / " + Name(b.window);
            }
        }
    }
    Check(outside.empty(), "every control lies inside the window's client area" + outside);
    Check(overlapping.empty(), "no control lies over another" + overlapping);
    Check(cut.empty(), "no text is cut off at its control's edge" + cut);

    const RECT photo = ScreenRect(v.Control(viewer::kIdPhoto));
    const int w = photo.right - photo.left, h = photo.bottom - photo.top, k = w / kPhotoW;
    // The same k has to fit both sides, so a stretched box fails, and k >= 1 rules out a box
    // narrower than the photo.
    Check(k >= 1 && w == k * kPhotoW && h == k * kPhotoH,
          "the photo box is a whole multiple of the photo: " + std::to_string(w) + " x " + std::to_string(h) +
              " (factor " + std::to_string(k) + ")");
    const int rows = v.RowsPerPage();
    Check(rows >= 4, "the event list shows at least 4 rows (" + std::to_string(rows) + ")");
    return k;
}

void CheckNameReadable(const Shot &shot, const RECT &nameField, const std::string &what) {
    RECT inner = nameField;
    // Leaves out the field's border, which would otherwise count as dark pixels.
    InflateRect(&inner, -3, -3);
    int dark = 0;
    // Starts inside out, so the first dark pixel sets all four sides.
    RECT box{inner.right, inner.bottom, inner.left, inner.top};
    for (int y = inner.top; y < inner.bottom; ++y) {
        for (int x = inner.left; x < inner.right; ++x) {
            const Bgr p = shot.At(x, y);
            // A looser limit than the one in CheckNotBlank: a grey of 90 (270) counts here, so the
            // softer edges of strokes are included.
            if (p[0] + p[1] + p[2] >= 300) continue;
            ++dark;
            box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                       std::max<LONG>(box.bottom, y + 1)};
        }
    }
    // With no dark pixel the box is still inside out; without the clamps its two negative sides
    // would multiply to a positive area.
    const int area = std::max(0L, box.right - box.left) * std::max(0L, box.bottom - box.top);
    const int percent = area > 0 ? dark * 100 / area : 100;
    // Drawn as strokes, about half of the characters' box stays paper; a
    // blot is dark nearly all over.
    Check(area > 0 && percent < 50 && box.bottom - box.top >= 16,
          what + ": the name's characters are strokes, not blots (" + std::to_string(percent) + "% of their " +
              std::to_string(box.right - box.left) + " x " + std::to_string(box.bottom - box.top) + " pixels dark)");
}

// oldGroup must be taken before the window is enlarged. The strips where its right and bottom
// edges were are searched for anything but the window's face colour.
void CheckNoStrayLine(const Viewer &v, const Shot &shot, const RECT &oldGroup) {
    const RECT group = ScreenRect(v.Control(viewer::kIdCardGroup));
    std::vector<RECT> children;
    for (HWND c = GetWindow(v.window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        // The group box is left out because it covers every pixel examined and would hide them all
        // from the search.
        if (IsWindowVisible(c) && c != v.Control(viewer::kIdCardGroup)) children.push_back(ScreenRect(c));
    }
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const Bgr background{GetBValue(face), GetGValue(face), GetRValue(face)};
    int stray = 0;
    auto look = [&](int x, int y) {
        // Skips what the group box draws today: its right and bottom frame and the 12 rows around
        // its caption.
        if (!Contains(group, x, y) || x >= group.right - 3 || y >= group.bottom - 3 || y < group.top + 12) return;
        for (const RECT &c : children) {
            if (Contains(c, x, y)) return;
        }
        if (shot.At(x, y) != background) ++stray;
    };
    for (int x = oldGroup.right - 3; x < oldGroup.right; ++x) {
        for (int y = group.top; y < group.bottom; ++y) look(x, y);
    }
    // If the height has not changed, these rows belong to the present frame and look passes over
    // them all.
    for (int y = oldGroup.bottom - 3; y < oldGroup.bottom; ++y) {
        for (int x = group.left; x < group.right; ++x) look(x, y);
    }
    // Without growth in width the right strip would fall on the present frame and be skipped, so
    // finding no stray pixel there would prove nothing.
    Check(group.right > oldGroup.right,
          "the group box grew with the window: " + RectText(oldGroup) + " to " + RectText(group));
    Check(stray == 0, "nothing is left of the group box's old edges inside it (" + std::to_string(stray) +
                          " pixels of another colour than the window's)");
}

}  // namespace viewer_test
