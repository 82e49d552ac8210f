// The page display's drawing: the sheet outline, the page played by the renderer, the
// marks of blank, deleted and turned pages, the placeholder of an empty list, and the
// background redraw thread with its off-screen bitmap.
#include <algorithm>
#include <win/gdidraw.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "BitmapUtil.h"
#include "OffscreenBitmap.h"
#include "PageDisplayEx.h"
#include "PageGeometry.h"
#include "PathFunctions.h"
#include "ProductPaths.h"
#include "ReaderDll.h"
#include "ResourceText.h"
#include "StringIds.h"

namespace {

// Record callback of a page played by the worker: stop at the next record once the
// worker was asked to end; on the window thread always go on.
int RecordCallback(void*, void*, DWORD_PTR user) {
    auto* worker = reinterpret_cast<CBkRedrawThread*>(user);
    return worker && worker->IsStopRequested() ? 0 : 1;
}

// Turns a bitmap a quarter turn counter-clockwise: target (y, width - 1 - x) = source (x, y)
// in top-down image coordinates. The bits and header are allocated here and freed by the
// caller with free(); FALSE on any failure.
BOOL RotateBitmap90(HDC dc, HBITMAP bitmap, BYTE** bitsOut, BITMAPINFO** infoOut) {
    BITMAP bm{};
    if (!GetObject(bitmap, sizeof bm, &bm)) return FALSE;
    auto* info = static_cast<BITMAPINFO*>(calloc(1, sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD)));
    if (!info) return FALSE;
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    if (!GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr, info, DIB_RGB_COLORS)) {
        free(info);
        return FALSE;
    }
    int bpp = info->bmiHeader.biBitCount;
    int width = info->bmiHeader.biWidth, height = std::abs(info->bmiHeader.biHeight);
    size_t sourceStride = ((static_cast<size_t>(bpp) * width + 31) / 32) * 4;
    size_t targetStride = ((static_cast<size_t>(bpp) * height + 31) / 32) * 4;
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = 0;
    info->bmiHeader.biHeight = height;  // bottom-up rows
    auto* source = static_cast<BYTE*>(malloc(sourceStride * height));
    auto* target = static_cast<BYTE*>(calloc(targetStride, static_cast<size_t>(width)));
    if (!source || !target) {
        free(source);
        free(target);
        free(info);
        return FALSE;
    }
    // The rows are read in bands of about 32 KB (at least one row each); scan line k of a
    // bottom-up picture is memory row k.
    int band = std::max(1, static_cast<int>(32768 / std::max<size_t>(sourceStride, 1)));
    for (int scan = 0; scan < height; scan += band) {
        int lines = std::min(band, height - scan);
        if (GetDIBits(dc, bitmap, static_cast<UINT>(scan), static_cast<UINT>(lines), source + scan * sourceStride, info,
                      DIB_RGB_COLORS) != lines) {
            free(source);
            free(target);
            free(info);
            return FALSE;
        }
    }
    // Memory row r of a bottom-up DIB is image row height - 1 - r.
    auto pixel = [&](int, int y) -> const BYTE* { return source + (height - 1 - y) * sourceStride; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int tx = y, ty = width - 1 - x;  // target image coordinates, target is height wide
            BYTE* trow = target + (width - 1 - ty) * targetStride;
            const BYTE* srow = pixel(x, y);
            if (bpp >= 8) {
                int n = bpp / 8;
                memcpy(trow + tx * n, srow + x * n, static_cast<size_t>(n));
            } else if (bpp == 4) {
                BYTE v = (srow[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F;
                trow[tx / 2] |= static_cast<BYTE>(v << ((tx & 1) ? 0 : 4));
            } else {
                BYTE v = (srow[x / 8] & (128 >> (x % 8))) ? 1 : 0;
                if (v) trow[tx / 8] |= static_cast<BYTE>(128 >> (tx % 8));
            }
        }
    }
    free(source);
    info->bmiHeader.biWidth = height;
    info->bmiHeader.biHeight = width;
    *bitsOut = target;
    *infoOut = info;
    return TRUE;
}

}  // namespace

// ---- the worker -------------------------------------------------------------------------

CBkRedrawThread::CBkRedrawThread(CPageDisplayEx* display) : display_(display) {
    drawRegion_.CreateRectRgn(0, 0, 0, 0);
    pendingRegion_.CreateRectRgn(0, 0, 0, 0);
    idle_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    InitializeCriticalSection(&lock_);
}

CBkRedrawThread::~CBkRedrawThread() {
    Stop();
    CloseHandle(idle_);
    DeleteCriticalSection(&lock_);
}

int CBkRedrawThread::Run() {
    ++passesRun_;
    HWND window = display_->m_hWnd;
    CRgn region;
    region.CreateRectRgn(0, 0, 0, 0);
    {
        CCritSecLock hold(&lock_);
        region.CopyRgn(&drawRegion_);
    }
    RECT client;
    ::GetClientRect(window, &client);
    HDC screen = ::GetDC(window);
    if (!screen) return 0;
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    SIZE size{std::max<LONG>(1, client.right), std::max<LONG>(1, client.bottom)};
    if (memory && CreateOffscreenBitmap(screen, size, memory, &bitmap, &previous)) {
        FillRect(memory, &client, GetSysColorBrush(COLOR_BTNFACE));
        CDC dc;
        dc.Attach(memory);
        display_->RedrawRegion(&dc, &region);
        dc.Detach();
        // A stopped pass shows nothing: the window keeps its last complete picture and the
        // region is painted again once the caller has changed the display.
        if (!IsStopRequested()) {
            SelectClipRgn(screen, region);
            BitBlt(screen, 0, 0, size.cx, size.cy, memory, 0, 0, SRCCOPY);
            SelectClipRgn(screen, nullptr);
            ++passesShown_;
        }
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    if (memory) DeleteDC(memory);
    ::ReleaseDC(window, screen);
    return 0;
}

UINT CBkRedrawThread::Finish() {
    if (display_->m_hWnd && IsWindow(display_->m_hWnd))
        ::PostMessage(display_->m_hWnd, CPageDisplayEx_WM_BKREDRAWDONE, 0, 0);
    return CWorkerThread::Finish();
}

BOOL CPageDisplayEx::IsRedrawRunning() const {
    return worker_ && WaitForSingleObject(worker_->idle_, 0) != WAIT_OBJECT_0;
}

void CPageDisplayEx::StopBackgroundRedraw() {
    if (!worker_) return;
    BOOL running = IsRedrawRunning();
    worker_->Stop();
    if (!running) return;
    // The done messages of the stopped pass are handled now; what was pending is not drawn
    // by a new pass before the caller has changed the display: the whole window is painted
    // again afterwards instead.
    if (m_hWnd) {
        MSG msg;
        while (PeekMessage(&msg, m_hWnd, CPageDisplayEx_WM_BKREDRAWDONE, CPageDisplayEx_WM_BKREDRAWDONE, PM_REMOVE)) {
        }
    }
    {
        CCritSecLock hold(&worker_->lock_);
        worker_->pendingRegion_.SetRectRgn(0, 0, 0, 0);
        worker_->pendingState_ = NULLREGION;
    }
    SetEvent(worker_->idle_);
    if (worker_->frameRepaint_ && m_hWnd) {
        worker_->frameRepaint_ = FALSE;
        ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
    }
    if (m_hWnd) Invalidate(TRUE);
}

void CPageDisplayEx::OnPaintMessage() {
    selection_.RestoreScreen();
    CRgn update;
    update.CreateRectRgn(0, 0, 0, 0);
    int type = ::GetUpdateRgn(m_hWnd, update, FALSE);
    if (type == NULLREGION || type == ERROR) {
        ::ValidateRect(m_hWnd, nullptr);
        return;
    }
    ::ValidateRgn(m_hWnd, update);
    if (!worker_) {
        CClientDC dc(this);
        RedrawRegion(&dc, &update);
        selection_.DrawMarks();
        NotifyChange(PDC_SELECTION);
        return;
    }
    if (IsRedrawRunning()) {
        CCritSecLock hold(&worker_->lock_);
        worker_->pendingState_ = worker_->pendingRegion_.CombineRgn(&worker_->pendingRegion_, &update, RGN_OR);
        return;
    }
    ResetEvent(worker_->idle_);
    {
        CCritSecLock hold(&worker_->lock_);
        worker_->drawRegion_.CopyRgn(&update);
    }
    if (!worker_->Start(FALSE, THREAD_PRIORITY_NORMAL)) SetEvent(worker_->idle_);
}

void CPageDisplayEx::OnRedrawDone() {
    if (!worker_) return;
    worker_->WaitForEnd();
    SetEvent(worker_->idle_);
    // The frame (the scroll bars) asked to be drawn during the pass: it is drawn now, and
    // only it. Invalidating the window for it would draw the whole page again for a frame.
    if (worker_->frameRepaint_) {
        worker_->frameRepaint_ = FALSE;
        ::SendMessage(m_hWnd, WM_NCPAINT, 1, 0);
    }
    BOOL restart = FALSE;
    {
        CCritSecLock hold(&worker_->lock_);
        if (worker_->pendingState_ != NULLREGION) {
            worker_->drawRegion_.CopyRgn(&worker_->pendingRegion_);
            worker_->pendingRegion_.SetRectRgn(0, 0, 0, 0);
            worker_->pendingState_ = NULLREGION;
            restart = TRUE;
        }
    }
    if (restart) {
        ResetEvent(worker_->idle_);
        if (worker_->Start(FALSE, THREAD_PRIORITY_NORMAL)) return;
        SetEvent(worker_->idle_);
    }
    selection_.DrawMarks();
    NotifyChange(PDC_SELECTION);
}

// ---- drawing ----------------------------------------------------------------------------

void CPageDisplayEx::RedrawRegion(CDC* dc, CRgn* region) {
    int top;
    {
        CCritSecLock hold(&lock_);
        PrepareLayout(dc);
        DrawFocusFrame(dc);
        top = GetTopPage();
    }
    DrawPages(dc, top, region);
}

BOOL CPageDisplayEx::DrawPages(CDC* dc, int sheet, CRgn* update) {
    HDC h = dc->m_hDC;
    SheetPaper paper = PaperOfSheet(sheet);
    RECT sheetRect, content;
    CalcLayout(dc, paper, &sheetRect, &content, FALSE);
    if (zoom_) {
        OffsetRect(&sheetRect, offsetX_, offsetY_);
        OffsetRect(&content, offsetX_, offsetY_);
        FillRect(h, &sheetRect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        FrameRect(h, &sheetRect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    } else {
        DrawSheetOutline(dc, sheetRect, TRUE);
    }
    BOOL ok = TRUE;
    {
        CCritSecLock hold(&lock_);
        pageRects_[0] = content;
    }
    if (pageCount_ == 0) {
        HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 192));
        FillRect(h, &content, yellow);
        DeleteObject(yellow);
        DrawPlaceholder(dc, content);
    } else if (!update || update->RectInRegion(&sheetRect)) {
        // The whole paper at its own scale: the printed page lies on it 1:1, at the offset
        // of its printable area, as in the PDF.
        ok = DrawPage(dc, SlotToPage(sheet), sheetRect, worker_ != nullptr);
    }
    if (!zoom_) DrawSheetOutline(dc, sheetRect, FALSE);
    SelectClipRgn(h, nullptr);
    return ok;
}

BOOL CPageDisplayEx::DrawPage(CDC* dc, const JobPage& page, const RECT& rect, BOOL onWorker) {
    CReaderDll* reader = CReaderDll::Instance();
    if (!reader || !page.job || !page.job->GetHandle()) return FALSE;
    int slot = PageToSlot(page);
    const SlotInfo* info = slot >= 0 ? &slots_[slot] : nullptr;
    void* handle = page.job->GetHandle();
    HDC h = dc->m_hDC;
    BOOL portrait = reader->GetOrientation(handle, static_cast<DWORD>(page.page)) == 1;
    BOOL rotate = portrait != firstPagePortrait_ && pageRotation_ != 2 && info && info->paper.id == 0;
    int w = rect.right - rect.left, ht = rect.bottom - rect.top;
    HDC target = h;
    HDC memory = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    RECT dest = rect;
    if (rotate) {
        memory = CreateCompatibleDC(h);
        if (memory && CreateOffscreenBitmap(h, SIZE{ht, w}, memory, &bitmap, &previous)) {
            target = memory;
            dest = RECT{0, 0, ht, w};
        } else {
            if (memory) DeleteDC(memory);
            memory = nullptr;
            rotate = FALSE;
        }
    }
    BOOL isOnWorker = onWorker && worker_ && GetCurrentThreadId() != GetWindowThreadProcessId(m_hWnd, nullptr);
    reader->SetColoredTextType(handle, 0);
    reader->SetEmbFontGraphics(handle, FALSE);
    reader->SetRespaceText(handle, TRUE);
    reader->SetCallback(handle, 0, reinterpret_cast<void*>(&RecordCallback),
                        isOnWorker ? reinterpret_cast<DWORD_PTR>(worker_) : 0);
    BOOL drawn = FALSE;
    if (info && info->blank) {
        drawn = blankFile_ && blankFile_->GetHandle() &&
                reader->DrawPage(blankFile_->GetHandle(), 0, target, &dest, 4, FALSE, nullptr);
    } else {
        reader->EnablePathEscapes(handle, FALSE);
        reader->EnableXorReduction(handle, FALSE);
        drawn = reader->DrawPage(handle, static_cast<DWORD>(page.page), target, &dest, fitMode_, FALSE, nullptr);
    }
    reader->ClearCallback(handle, 0);
    reader->ClearCallback(handle, 1);
    if (rotate) {
        SelectObject(memory, previous);
        BYTE* bits = nullptr;
        BITMAPINFO* bi = nullptr;
        if (drawn && RotateBitmap90(memory, bitmap, &bits, &bi)) {
            StretchDIBitsBanded(h, rect.left, rect.top, w, ht, 0, 0, bi->bmiHeader.biWidth, bi->bmiHeader.biHeight,
                                bits, bi, DIB_RGB_COLORS, SRCCOPY, pageRotation_ == 1 ? 32768 : 0);
            free(bits);
            free(bi);
        }
        DeleteObject(bitmap);
        DeleteDC(memory);
    }
    if (info && info->deleted) {
        int width = GetDeviceCaps(h, LOGPIXELSX) / 40;
        if (width < 2) width = 1;
        HPEN pen = CreatePen(PS_SOLID, width, RGB(255, 0, 0));
        HGDIOBJ old = SelectObject(h, pen);
        RECT x = rect;
        InflateRect(&x, -w / 5, -ht / 5);
        MoveToEx(h, x.left, x.top, nullptr);
        LineTo(h, x.right, x.bottom);
        MoveToEx(h, x.right, x.top, nullptr);
        LineTo(h, x.left, x.bottom);
        SelectObject(h, old);
        DeleteObject(pen);
    }
    return drawn;
}

// The blank-page file of the user's data folder, opened read-only on the window thread so
// a pass only plays it. Without a data folder there is none: a file in whatever the current
// folder is would be untrusted.
void CPageDisplayEx::OpenBlankFile() {
    char folder[MAX_PATH] = {};
    if (GetUserDataDir(folder) <= 0 || !folder[0]) return;
    bool absolute = (folder[0] && folder[1] == ':') || (folder[0] == '\\' && folder[1] == '\\');
    if (!absolute) return;
    char path[MAX_PATH * 2] = {};
    if (!JoinPath(folder, "blank.vt", path)) return;
    if (!FileExists(path, FALSE)) return;
    auto* file = new CSpoolFile();
    if (!file->Open(path, FALSE, FALSE)) {
        delete file;
        return;
    }
    blankFile_ = file;
}

void CPageDisplayEx::DrawSheetOutline(CDC* dc, const RECT& r, BOOL fill) {
    HDC h = dc->m_hDC;
    LONG L = r.left, T = r.top, R = r.right, B = r.bottom;
    HGDIOBJ oldPen = SelectObject(h, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(h, GetStockObject(WHITE_BRUSH));
    POINT outline[] = {{L, T}, {L, B - 1}, {R - 1, B - 1}, {R - 1, T + 9}, {R - 10, T + 9}, {R - 10, T}, {L, T}};
    BeginPath(h);
    Polyline(h, outline, 7);
    EndPath(h);
    fill ? StrokeAndFillPath(h) : StrokePath(h);
    POINT fold[] = {{R - 10, T}, {R - 10, T + 9}, {R - 1, T + 9}, {R - 10, T}};
    BeginPath(h);
    Polyline(h, fold, 4);
    EndPath(h);
    StrokeAndFillPath(h);
    POINT corner[] = {{R - 9, T}, {R, T}, {R, T + 9}};
    HGDIOBJ nullPen = SelectObject(h, GetStockObject(NULL_PEN));
    SelectObject(h, GetSysColorBrush(COLOR_BTNFACE));
    Polygon(h, corner, 3);
    SelectObject(h, nullPen);
    SelectObject(h, oldBrush);
    SelectObject(h, oldPen);
}

void CPageDisplayEx::DrawPlaceholder(CDC* dc, const RECT& r) {
    HDC h = dc->m_hDC;
    int W = r.right - r.left, H = r.bottom - r.top;
    if (W <= 0 || H <= 0) return;
    int mx = W / 10, my = H / 10;
    int spacing = pagegeom::PlaceholderLineSpacing(r);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(128, 128, 128));
    HGDIOBJ old = SelectObject(h, pen);
    for (int y = r.top + my; y < r.bottom - my; y += spacing) {
        MoveToEx(h, r.left + mx, y, nullptr);
        LineTo(h, r.right - mx, y);
    }
    SelectObject(h, old);
    DeleteObject(pen);
    int height = GetDeviceCaps(h, LOGPIXELSY) * 9 / 72;
    int x = r.left + mx, y = r.top + my;
    if (height < spacing / 2) {
        height = spacing / 2;
        y += spacing / 8;
    }
    LOGFONTA lf{};
    lf.lfHeight = -height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = PROOF_QUALITY;
    lstrcpynA(lf.lfFaceName, "MS Sans Serif", LF_FACESIZE);
    HFONT font = CreateFontIndirectA(&lf);
    HGDIOBJ oldFont = SelectObject(h, font);
    // The label says that the sheet is no page: a "1" on it read as the document's first.
    const CString label = LoadText(IDS_DOC_NO_PAGES, "No pages");
    SIZE text{};
    GetTextExtentPoint32A(h, label, label.GetLength(), &text);
    RECT box{x, y, x + text.cx + text.cy, y + text.cy * 11 / 8};
    HGDIOBJ oldBrush = SelectObject(h, GetStockObject(BLACK_BRUSH));
    RoundRect(h, box.left, box.top, box.right, box.bottom, 3, 3);
    SelectObject(h, oldBrush);
    SetTextColor(h, RGB(255, 255, 255));
    SetBkMode(h, TRANSPARENT);
    DrawTextA(h, label, label.GetLength(), &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(h, oldFont);
    DeleteObject(font);
}

RECT CPageDisplayEx::FocusFrameRect() const {
    RECT frame = sheetRect_, client{};
    InflateRect(&frame, 10, 10);
    ::GetClientRect(m_hWnd, &client);
    IntersectRect(&frame, &frame, &client);
    return frame;
}

void CPageDisplayEx::DrawFocusFrame(CDC* dc) {
    if (!(style_ & PDS_FOCUS) || IsRectEmpty(&sheetRect_)) return;
    HDC h = dc->m_hDC;
    RECT frame = FocusFrameRect();
    HRGN saved = CreateRectRgn(0, 0, 0, 0);
    int had = GetClipRgn(h, saved);
    ExcludeClipRect(h, sheetRect_.left, sheetRect_.top, sheetRect_.right, sheetRect_.bottom);
    FrameRect(h, &frame, GetSysColorBrush(COLOR_BTNFACE));
    if (hasFocus_) DrawFocusRect(h, &frame);
    SelectClipRgn(h, had == 1 ? saved : nullptr);
    DeleteObject(saved);
}
