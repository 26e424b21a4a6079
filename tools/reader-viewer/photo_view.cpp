#include "photo_view.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace viewer {
namespace {

const wchar_t kClass[] = L"ReaderViewerPhoto";

// What a box shows: the photo as handed out, and the scaled bitmap made
// from it for the box's present size.
struct Box {
    host::PhotoPixels photo;
    bool hasPhoto = false;
    HBITMAP scaled = nullptr;
    int factor = 0;
    HFONT font = nullptr;  // the parent's, for "no photo"
    ~Box() {
        if (scaled != nullptr) DeleteObject(scaled);
    }
};

Box *BoxOf(HWND window) {
    return reinterpret_cast<Box *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// A 32-bit top-down DIB section with each source pixel repeated factor x
// factor times.
HBITMAP Scale(const host::PhotoPixels &p, int factor) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = p.width * factor;
    bmi.bmiHeader.biHeight = -p.height * factor;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) return nullptr;
    auto *out = static_cast<unsigned char *>(bits);
    const size_t outStride = static_cast<size_t>(p.width) * factor * 4;
    for (int y = 0; y < p.height * factor; ++y) {
        const unsigned char *from = &p.rows[static_cast<size_t>(y / factor) * p.stride];
        unsigned char *to = out + y * outStride;
        for (int x = 0; x < p.width * factor; ++x) {
            const unsigned char *px = from + (x / factor) * 3;
            to[4 * x] = px[0];
            to[4 * x + 1] = px[1];
            to[4 * x + 2] = px[2];
            to[4 * x + 3] = 0;
        }
    }
    return bitmap;
}

void Paint(HWND window, Box &box) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_3DSHADOW));
    if (box.hasPhoto) {
        const int factor = PhotoView::Factor(box.photo.width, box.photo.height, client.right, client.bottom);
        if (box.scaled == nullptr || box.factor != factor) {
            if (box.scaled != nullptr) DeleteObject(box.scaled);
            box.scaled = Scale(box.photo, factor);
            box.factor = factor;
        }
        const int w = box.photo.width * factor, h = box.photo.height * factor;
        HDC memory = CreateCompatibleDC(dc);
        if (memory != nullptr && box.scaled != nullptr) {
            HGDIOBJ old = SelectObject(memory, box.scaled);
            BitBlt(dc, (client.right - w) / 2, (client.bottom - h) / 2, w, h, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
        }
        if (memory != nullptr) DeleteDC(memory);
    } else {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_3DHIGHLIGHT));
        HGDIOBJ old = box.font != nullptr ? SelectObject(dc, box.font) : nullptr;
        wchar_t text[64] = {};
        GetWindowTextW(window, text, 64);  // what to say when there is none, in the window's language
        DrawTextW(dc, text, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (old != nullptr) SelectObject(dc, old);
    }
    EndPaint(window, &ps);
}

}  // namespace

bool PhotoView::Register(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &PhotoView::Procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kClass;
    return RegisterClassExW(&wc) != 0;
}

HWND PhotoView::Create(HWND parent, int id, HINSTANCE instance, const wchar_t *noPhoto) {
    return CreateWindowExW(0, kClass, noPhoto, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

void PhotoView::Show(HWND window, const host::PhotoPixels *photo) {
    Box *box = BoxOf(window);
    if (box == nullptr) return;
    if (box->scaled != nullptr) DeleteObject(box->scaled);
    box->scaled = nullptr;
    box->hasPhoto = photo != nullptr && photo->width > 0 && photo->height > 0;
    box->photo = box->hasPhoto ? *photo : host::PhotoPixels();
    InvalidateRect(window, nullptr, FALSE);
}

int PhotoView::Factor(int width, int height, int boxWidth, int boxHeight) {
    if (width <= 0 || height <= 0) return 1;
    return std::max(1, std::min(boxWidth / width, boxHeight / height));
}

LRESULT CALLBACK PhotoView::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case WM_NCCREATE:
        // The window owns its box from here to WM_NCDESTROY.
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(std::make_unique<Box>().release()));
        break;
    case WM_NCDESTROY:
        std::unique_ptr<Box>(BoxOf(window)).reset();
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
    case WM_SETFONT:
        if (Box *box = BoxOf(window)) box->font = reinterpret_cast<HFONT>(w);
        return 0;
    case WM_PAINT:
        if (Box *box = BoxOf(window)) {
            Paint(window, *box);
            return 0;
        }
        break;
    case WM_ERASEBKGND: return 1;  // WM_PAINT fills it all
    default: break;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace viewer
