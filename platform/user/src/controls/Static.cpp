// The static control: text (left, centred, right, without wrapping), an icon or a bitmap,
// and rectangles, frames and etched lines.
#include <win/gdidraw.h>
#include "ControlSupport.h"

namespace orv::controls {
namespace {

// Shows a label, picture, rectangle, frame or etched line, chosen on each paint from the type bits
// of the window style. The constructor and the STM_ messages put a handle in image_, and Paint
// reads it as an icon or a bitmap according to that type. Other state, such as text and font,
// comes from the base class. Clicks matter only with SS_NOTIFY, which also decides whether the
// mouse sees the control at all.
class Static : public Control {
public:
    Static(HWND window, const CREATESTRUCTW* create) : Control(window) {
        // An icon or a bitmap named in the template as "#id" comes from the creating module.
        DWORD type = create->style & SS_TYPEMASK;
        if ((type == SS_ICON || type == SS_BITMAP) && create->lpszName && create->lpszName[0] == u'#') {
            long id = 0;
            // Reads decimal digits up to the first other character: "#101" goes through 1 and 10
            // to 101.
            for (const char16_t* p = create->lpszName + 1; *p >= u'0' && *p <= u'9'; ++p) id = id * 10 + (*p - u'0');
            // Resource ids have 16 bits, so 0 and anything from 65536 up are refused and image_
            // stays null, which Paint takes as nothing to draw.
            if (id > 0 && id < 65536 && type == SS_ICON) image_ = LoadIconW(create->hInstance, MAKEINTRESOURCEW(id));
        }
    }

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_GETDLGCODE:
                return DLGC_STATIC;
            case WM_NCHITTEST:
                // HTTRANSPARENT lets the mouse reach the window beneath, so a plain label doesn't
                // swallow clicks meant for what it lies on.
                return (Style() & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
            case WM_LBUTTONDOWN:
                if (Style() & SS_NOTIFY) Notify(STN_CLICKED);
                return 0;
            case WM_LBUTTONDBLCLK:
                if (Style() & SS_NOTIFY) Notify(STN_DBLCLK);
                return 0;
            // The icon comes in wParam here but in lParam for STM_SETIMAGE. The former handle goes
            // back to the caller, and this class destroys neither the old nor the new one, so
            // their lifetime is the caller's concern.
            case STM_SETICON: {
                HANDLE old = image_;
                image_ = reinterpret_cast<HANDLE>(wParam);
                Redraw();
                return reinterpret_cast<LRESULT>(old);
            }
            case STM_GETICON:
                return reinterpret_cast<LRESULT>(image_);
            case STM_SETIMAGE: {
                HANDLE old = image_;
                // The image kind in wParam is not looked at; the window style alone decides how
                // Paint uses the handle.
                image_ = reinterpret_cast<HANDLE>(lParam);
                Redraw();
                return reinterpret_cast<LRESULT>(old);
            }
            case STM_GETIMAGE:
                return reinterpret_cast<LRESULT>(image_);
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        DWORD style = Style();
        DWORD type = style & SS_TYPEMASK;
        // The parent is asked through WM_CTLCOLORSTATIC for the background brush, which the cases
        // below use for whatever the picture or text leaves uncovered.
        HBRUSH background = ParentColours(dc, WM_CTLCOLORSTATIC);
        switch (type) {
            case SS_BLACKRECT:
            case SS_GRAYRECT:
            case SS_WHITERECT: {
                static const int kColours[] = {COLOR_WINDOWFRAME, COLOR_BTNSHADOW, COLOR_WINDOW};
                // The three rectangle types have consecutive values in the order of the table:
                // SS_WHITERECT - SS_BLACKRECT is 2, which picks COLOR_WINDOW. The frame types
                // below work alike, so the table order must not change.
                FillRect(dc, &client, GetSysColorBrush(kColours[type - SS_BLACKRECT]));
                break;
            }
            case SS_BLACKFRAME:
            case SS_GRAYFRAME:
            case SS_WHITEFRAME: {
                static const int kColours[] = {COLOR_WINDOWFRAME, COLOR_BTNSHADOW, COLOR_WINDOW};
                FillRect(dc, &client, background);
                FrameRect(dc, &client, GetSysColorBrush(kColours[type - SS_BLACKFRAME]));
                break;
            }
            case SS_ETCHEDFRAME:
                FillRect(dc, &client, background);
                DrawEdge(dc, &client, EDGE_ETCHED, BF_RECT);
                break;
            case SS_ETCHEDHORZ:
                FillRect(dc, &client, background);
                DrawEdge(dc, &client, EDGE_ETCHED, BF_TOP);
                break;
            case SS_ETCHEDVERT:
                FillRect(dc, &client, background);
                DrawEdge(dc, &client, EDGE_ETCHED, BF_LEFT);
                break;
            case SS_ICON:
                FillRect(dc, &client, background);
                if (image_) {
                    int x = 0, y = 0;
                    if (style & SS_CENTERIMAGE) {
                        // A client width of 100 and an icon of 32 give x = 34. In a client smaller
                        // than the icon the offset is negative and both sides are cut evenly.
                        x = (client.right - GetSystemMetrics(SM_CXICON)) / 2;
                        y = (client.bottom - GetSystemMetrics(SM_CYICON)) / 2;
                    }
                    DrawIcon(dc, x, y, static_cast<HICON>(image_));
                }
                break;
            case SS_BITMAP:
                FillRect(dc, &client, background);
                if (image_) {
                    // Zeroed first, so that a handle GetObjectW can't describe leaves a size of 0
                    // by 0 and nothing is copied.
                    BITMAP info{};
                    GetObjectW(image_, sizeof info, &info);
                    HDC memory = CreateCompatibleDC(dc);
                    HGDIOBJ old = SelectObject(memory, image_);
                    BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
                    // The bitmap has to leave the memory DC before that is deleted, since a bitmap
                    // can be selected into only one DC at a time and the next paint selects it
                    // again.
                    SelectObject(memory, old);
                    DeleteDC(memory);
                }
                break;
            // No background is filled here; the whole client area is the parent's to draw. The
            // item lives on the stack, which works because SendMessageW returns only after the
            // parent has handled it.
            case SS_OWNERDRAW: {
                DRAWITEMSTRUCT item{ODT_STATIC, static_cast<UINT>(Id()), 0, ODA_DRAWENTIRE, 0, window_, dc, client, 0};
                SendMessageW(GetParent(window_), WM_DRAWITEM, static_cast<WPARAM>(Id()),
                             reinterpret_cast<LPARAM>(&item));
                break;
            }
            default: {
                FillRect(dc, &client, background);
                HGDIOBJ oldFont = SelectObject(dc, Font());
                UINT format = DT_EXPANDTABS;
                if (type == SS_CENTER) format |= DT_CENTER | DT_WORDBREAK;
                else if (type == SS_RIGHT) format |= DT_RIGHT | DT_WORDBREAK;
                else if (type == SS_LEFT) format |= DT_LEFT | DT_WORDBREAK;
                else format |= DT_LEFT | DT_SINGLELINE;
                if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
                // DT_VCENTER works only together with DT_SINGLELINE, so word wrapping is taken
                // out. SS_CENTER with SS_CENTERIMAGE thus ends as one line centred both ways.
                if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
                if (style & SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
                if (style & SS_PATHELLIPSIS) format |= DT_PATH_ELLIPSIS;
                DrawLabel(dc, Text(), &client, format, !IsWindowEnabled(window_));
                SelectObject(dc, oldFont);
                break;
            }
        }
        // Drawn last and for every type, so that the fills above don't cover the edge.
        if (style & SS_SUNKEN) DrawEdge(dc, &client, BDR_SUNKENOUTER, BF_RECT);
    }

    HANDLE image_ = nullptr;
};

}  // namespace

void RegisterStatic() { RegisterControlClass(u"Static", ControlProc<Static>); }

}  // namespace orv::controls
