// What a person checks on a screenshot of the viewer: the photo as the
// reader gave it, whole multiples of its pixels; every control on the screen
// and none over another; every text whole; a name of many strokes readable;
// no line left behind when the window grows.
#ifndef READER_VIEWER_TEST_SCREEN_CHECKS_H
#define READER_VIEWER_TEST_SCREEN_CHECKS_H

#include <string>
#include <vector>

#include "viewer_driver.h"

namespace viewer_test {

const int kPhotoW = 102, kPhotoH = 126;

// A portrait in which every feature the viewer could get wrong shows: a
// near-white background (whitened), a collar at exactly 240 (kept), hair of
// one-pixel stripes (smoothing would blur them), colours in every channel.
std::vector<Bgr> CardPhoto();

// The photo box shows the whitened photo, each pixel as a k x k square, k
// the largest whole factor that fits, centred; at least minFactor.
void CheckPhoto(const Shot &shot, const RECT &box, const std::vector<Bgr> &source, int minFactor);
// Not blank: the window is not one colour, and the name field has text drawn in it.
void CheckNotBlank(const Shot &shot, const RECT &window, const RECT &name);
// The window on the screen, its controls inside it and none over another
// (but those in the card's group box), the photo box a whole multiple of the
// photo, the event list with a few rows, and no text cut off at a control's
// edge. Gives the photo box's factor.
int CheckLayout(const Viewer &v, const Shot &shot, const std::string &what);
// The characters in the name field are drawn as strokes, not as solid blots.
void CheckNameReadable(const Shot &shot, const RECT &nameField, const std::string &what);
// Nothing of the group box's frame is left where its edges were before the
// window grew (oldGroup, in screen coordinates).
void CheckNoStrayLine(const Viewer &v, const Shot &shot, const RECT &oldGroup);

}  // namespace viewer_test

#endif
