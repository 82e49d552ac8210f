// Tool tips for the child controls of a page or sheet, from a table of control ids and
// string ids of the resource library.
#pragma once

#include <afxcmn.h>

#include <vector>

struct ToolTipEntry {
    UINT controlId;  // 0 ends a table
    UINT stringId;   // 0: the control has no tip
};

class CToolTipHelper {
public:
    CToolTipHelper() = default;
    virtual ~CToolTipHelper() = default;
    CToolTipHelper(const CToolTipHelper&) = delete;
    CToolTipHelper& operator=(const CToolTipHelper&) = delete;

    // Registers the table for the window's child controls and enables tool tips on the
    // window; a second table for the same window joins the first.
    BOOL AddTools(HWND window, const ToolTipEntry* table);
    void RemoveTools();
    // The control id of the child at a client point of the registered window with info
    // filled for it, or -1.
    INT_PTR OnToolHitTest(int x, int y, TOOLINFO* info) const;
    void OnNeedTextA(NMHDR* header, LRESULT* result);
    void OnNeedTextW(NMHDR* header, LRESULT* result);
    CString GetToolText(UINT flags, UINT_PTR idFrom, HWND toolTip) const;
    HWND GetWindow() const { return m_window; }

private:
    HWND m_window = nullptr;
    std::vector<ToolTipEntry> m_table;  // with its terminator when not empty
    CString m_text;
    std::vector<WCHAR> m_wideText;
};

// The child control of the window under a client point: controls before static texts that
// overlap them; the window itself when it is a child under the point; else null.
HWND FindChildAtPoint(HWND window, int x, int y, BOOL includeDisabled);
