// The pictures at the left of the wizard pages, drawn at registration:
//   7172  summary page: a checked list on a clipboard
//   7173  DM pages and the libraries page: a bookcase
//   7174  project name pages: a folder with a book in front of it
// Each is 1.5 pixels per dialog unit of its picture control (80 units wide).
#include "lwizard/res/res_internal.h"
#include "port/ui/dlgtemplate.h"

#include <algorithm>
#include <cstdlib>

namespace {

class Canvas {
public:
    Canvas(unsigned id, int w, int h) {
        bmp_.id = id;
        bmp_.width = w;
        bmp_.height = h;
        bmp_.pixels.assign(static_cast<size_t>(w) * h, 0);
    }

    int width() const { return bmp_.width; }
    int height() const { return bmp_.height; }

    void Dot(int x, int y, unsigned rgb) {
        if (x >= 0 && y >= 0 && x < bmp_.width && y < bmp_.height)
            bmp_.pixels[static_cast<size_t>(y) * bmp_.width + x] = rgb;
    }

    void Fill(int x, int y, int w, int h, unsigned rgb) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                Dot(i, j, rgb);
    }

    void Frame(int x, int y, int w, int h, unsigned rgb) {
        Fill(x, y, w, 1, rgb);
        Fill(x, y + h - 1, w, 1, rgb);
        Fill(x, y, 1, h, rgb);
        Fill(x + w - 1, y, 1, h, rgb);
    }

    // Vertical blend from `top` to `bottom` over the whole picture.
    void Gradient(unsigned top, unsigned bottom) {
        for (int y = 0; y < bmp_.height; ++y) {
            unsigned c = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                int a = (top >> shift) & 0xFF, b = (bottom >> shift) & 0xFF;
                int v = a + (b - a) * y / std::max(1, bmp_.height - 1);
                c |= static_cast<unsigned>(v) << shift;
            }
            Fill(0, y, bmp_.width, 1, c);
        }
    }

    // A line `thick` pixels wide.
    void Line(int x0, int y0, int x1, int y1, int thick, unsigned rgb) {
        int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int s = 0; s <= steps; ++s) {
            int x = x0 + (x1 - x0) * s / std::max(1, steps);
            int y = y0 + (y1 - y0) * s / std::max(1, steps);
            Fill(x - thick / 2, y - thick / 2, thick, thick, rgb);
        }
    }

    const BitmapResource& bitmap() const { return bmp_; }

private:
    BitmapResource bmp_;
};

constexpr unsigned kInk = 0x202830;
constexpr unsigned kPaper = 0xF4F1E6;

// A standing book: spine colour, with two bands and a label.
void Book(Canvas& c, int x, int bottom, int w, int h, unsigned spine) {
    c.Fill(x, bottom - h, w, h, spine);
    c.Frame(x, bottom - h, w, h, kInk);
    c.Fill(x + 1, bottom - h + 4, w - 2, 2, 0xE8C870);
    c.Fill(x + 1, bottom - 8, w - 2, 2, 0xE8C870);
    if (w >= 8)
        c.Fill(x + 3, bottom - h + h / 3, w - 6, h / 6, kPaper);
}

BitmapResource Bookcase() {
    Canvas c(7173, 120, 215);
    c.Gradient(0x1E3A5F, 0x5B8DB8);
    const int caseX = 14, caseW = 92, caseTop = 40, caseBottom = 190;
    c.Fill(caseX - 4, caseTop - 4, caseW + 8, caseBottom - caseTop + 8, 0x6B4423);
    c.Fill(caseX, caseTop, caseW, caseBottom - caseTop, 0x3A2616);
    const unsigned spines[] = {0xB03A2E, 0x2E7D32, 0x1565C0, 0xC98A1B, 0x6A1B9A,
                               0x00838F, 0xAD1457, 0x4E342E, 0x558B2F, 0x283593};
    const int shelves[] = {88, 138, 188};
    int k = 0;
    for (int s : shelves) {
        c.Fill(caseX, s, caseW, 4, 0x8D5A30);
        int x = caseX + 3;
        for (int b = 0; b < 7 && x < caseX + caseW - 10; ++b, ++k) {
            int w = 8 + (k * 3) % 4;
            int h = 30 + (k * 7) % 14;
            Book(c, x, s, w, h, spines[k % 10]);
            x += w + 1;
        }
        // The last book of each shelf leans on its neighbour.
        c.Line(x + 2, s - 1, x + 12, s - 34, 6, spines[(k + 3) % 10]);
    }
    // Title plate above the case.
    c.Fill(30, 14, 60, 14, kPaper);
    c.Frame(30, 14, 60, 14, kInk);
    c.Fill(36, 20, 48, 2, kInk);
    return c.bitmap();
}

BitmapResource FolderWithBook() {
    Canvas c(7174, 120, 225);
    c.Gradient(0x1B5E5A, 0x7CC4B5);
    // Folder: tab, back, papers, front.
    const int fx = 10, fy = 70, fw = 100, fh = 80;
    c.Fill(fx, fy - 10, 40, 12, 0xD9A441);
    c.Frame(fx, fy - 10, 40, 12, kInk);
    c.Fill(fx, fy, fw, fh, 0xD9A441);
    c.Frame(fx, fy, fw, fh, kInk);
    c.Fill(fx + 8, fy - 6, fw - 20, 40, kPaper);
    c.Frame(fx + 8, fy - 6, fw - 20, 40, kInk);
    for (int i = 0; i < 4; ++i)
        c.Fill(fx + 14, fy + 2 + i * 7, fw - 34, 2, 0x9AA0A6);
    c.Fill(fx, fy + 24, fw, fh - 24, 0xF0BE5A);
    c.Frame(fx, fy + 24, fw, fh - 24, kInk);
    // A book standing in front of the folder.
    Book(c, 44, 190, 32, 70, 0xB03A2E);
    c.Fill(76, 124, 6, 66, kPaper); // page edges
    c.Frame(76, 124, 6, 66, kInk);
    return c.bitmap();
}

BitmapResource CheckedList() {
    Canvas c(7172, 120, 234);
    c.Gradient(0x2E3B55, 0x8E9CC2);
    // Clipboard with a sheet.
    const int bx = 14, by = 44, bw = 92, bh = 150;
    c.Fill(bx, by, bw, bh, 0x8D5A30);
    c.Frame(bx, by, bw, bh, kInk);
    c.Fill(bx + 6, by + 10, bw - 12, bh - 16, kPaper);
    c.Fill(bx + 30, by - 6, 32, 14, 0xB0B6BE);
    c.Frame(bx + 30, by - 6, 32, 14, kInk);
    // Ticked lines.
    for (int i = 0; i < 5; ++i) {
        int y = by + 26 + i * 22;
        c.Frame(bx + 12, y, 10, 10, kInk);
        c.Line(bx + 14, y + 5, bx + 17, y + 8, 2, 0x2E7D32);
        c.Line(bx + 17, y + 8, bx + 24, y - 1, 2, 0x2E7D32);
        c.Fill(bx + 28, y + 4, bw - 44 - (i % 2) * 12, 3, 0x5F6670);
    }
    // A large tick over the corner of the sheet.
    c.Line(60, 200, 76, 216, 8, 0x2E7D32);
    c.Line(76, 216, 108, 170, 8, 0x2E7D32);
    return c.bitmap();
}

} // namespace

void LwzRegisterBitmaps() {
    AfxRegisterBitmap(CheckedList());
    AfxRegisterBitmap(Bookcase());
    AfxRegisterBitmap(FolderWithBook());
}
