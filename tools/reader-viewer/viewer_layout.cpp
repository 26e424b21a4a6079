#include "viewer_layout.h"

#include <algorithm>

namespace viewer {
namespace {

// The spacing, in 96-DPI pixels.
constexpr int kMargin = 10, kLineGap = 2, kSectionGap = 8, kButtonGap = 8, kButtonPad = 24, kButtonMinWidth = 88;
constexpr int kGroupPad = 10, kPhotoGap = 16, kLabelGap = 6, kFieldPad = 7, kRowGap = 3;
constexpr int kListRows = 4;  // the event list keeps room for at least these rows and its header

}  // namespace

Layout Arrange(const LayoutInput &in) {
    Layout out;
    const auto S = [&in](int pixels) { return MulDiv(pixels, static_cast<int>(in.dpi), 96); };
    const auto place = [&out](int id, int x, int y, int w, int h) {
        out.controls.push_back(Placement{id, RECT{x, y, x + std::max(w, 0), y + std::max(h, 0)}});
    };
    const int margin = S(kMargin), inner = std::max(in.width - 2 * margin, 0), right = margin + inner;
    int y = margin;
    const int statusH = std::max(in.lineHeight, in.textHeight(kIdStatus, inner));
    place(kIdStatus, margin, y, inner, statusH);
    y += statusH + S(kLineGap);
    const int messageH = std::max(in.lineHeight, in.textHeight(kIdMessage, inner));
    place(kIdMessage, margin, y, inner, messageH);
    y += messageH + S(kSectionGap);

    // The buttons flow into as many rows as the width needs.
    const int buttonH = std::max(S(26), in.lineHeight + S(12));
    int x = margin;
    for (const LayoutInput::Button &button : in.buttons) {
        const int w = std::max(S(kButtonMinWidth), button.textWidth + S(kButtonPad));
        if (x > margin && x + w > right) {
            x = margin;
            y += buttonH + S(kButtonGap) / 2;
        }
        place(button.id, x, y, w, buttonH);
        x += w + S(kButtonGap);
    }
    y += buttonH + S(kSectionGap);

    // The card: the photo on the left, the fields on the right, then the
    // line that says when the card shown was read.
    const int pad = S(kGroupPad), captionH = in.lineHeight + S(4);
    const int rowH = in.lineHeight + S(kFieldPad), nameRowH = in.nameHeight + S(kFieldPad), gap = S(kRowGap);
    const int fieldsH = nameRowH + (kFieldCount - 1) * rowH + kFieldCount * gap + in.lineHeight;
    const int listLabelH = in.textHeight(kIdListLabel, inner);
    const int below = S(kSectionGap) + listLabelH + S(4) + margin;
    const int listMinH = (kListRows + 1) * (in.lineHeight + S(5)) + S(4);
    int factor = std::max(1, 2 * static_cast<int>(in.dpi) / 96);
    for (; factor > 1; --factor) {
        const int contentH = std::max(factor * kCardPhotoHeight, fieldsH);
        if (y + captionH + contentH + pad + below + listMinH <= in.height) break;
    }
    out.photoFactor = factor;
    const int photoW = factor * kCardPhotoWidth, photoH = factor * kCardPhotoHeight;
    const int contentH = std::max(photoH, fieldsH), groupH = captionH + contentH + pad;
    place(kIdCardGroup, margin, y, inner, groupH);
    const int top = y + captionH;
    place(kIdPhoto, margin + pad, top, photoW, photoH);
    const int labelX = margin + pad + photoW + S(kPhotoGap), labelW = in.labelWidth + S(2);
    const int fieldX = labelX + labelW + S(kLabelGap), fieldW = right - pad - fieldX;
    int rowY = top;
    for (int f = 0; f < kFieldCount; ++f) {
        const int h = f == kName ? nameRowH : rowH;
        place(kIdFieldLabel + f, labelX, rowY + (h - in.lineHeight) / 2, labelW, in.lineHeight);
        place(kIdField + f, fieldX, rowY, fieldW, h);
        rowY += h + gap;
    }
    place(kIdCardState, labelX, rowY, right - pad - labelX, in.lineHeight);
    y += groupH + S(kSectionGap);

    place(kIdListLabel, margin, y, inner, listLabelH);
    y += listLabelH + S(4);
    place(kIdEvents, margin, y, inner, in.height - margin - y);

    const int time = in.timeWidth + S(16), kind = in.kindWidth + S(16);
    const int rest = std::max(inner - time - kind - in.scrollBarWidth - S(4), S(120));
    out.columns[kColumnTime] = time;
    out.columns[kColumnKind] = kind;
    out.columns[kColumnIdentifier] = rest * 55 / 100;
    out.columns[kColumnNumber] = rest - rest * 55 / 100;
    return out;
}

}  // namespace viewer
