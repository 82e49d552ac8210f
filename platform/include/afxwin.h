// The class library's GDI classes: drawing objects and device contexts as thin owners
// of their handles. Handles met without an owner get a temporary wrapper (FromHandle)
// that lives until DeleteTempMap and never deletes the handle.
#pragma once

#include <afx.h>

class CSize : public tagSIZE {
public:
    CSize() : tagSIZE{0, 0} {}
    CSize(int x, int y) : tagSIZE{x, y} {}
    CSize(SIZE size) : tagSIZE(size) {}
    bool operator==(const SIZE& other) const { return cx == other.cx && cy == other.cy; }
    bool operator!=(const SIZE& other) const { return !(*this == other); }
};

class CGdiObject : public CObject {
public:
    CGdiObject() = default;
    ~CGdiObject() override;
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ m_hObject = nullptr;

    operator HGDIOBJ() const { return m_hObject; }
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Takes ownership of a handle; FALSE when this object already owns one.
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();
    int GetObject(int size, LPVOID buffer) const { return ::GetObject(m_hObject, size, buffer); }
    UINT GetObjectType() const { return static_cast<UINT>(::GetObjectType(m_hObject)); }
    BOOL CreateStockObject(int index);

    static CGdiObject* FromHandle(HGDIOBJ object);
    // Frees the temporary wrappers of this thread.
    static void DeleteTempMap();

protected:
    // The wrapper a handle of this kind gets from FromHandle.
    static CGdiObject* MakeWrapper(HGDIOBJ object);
};

class CFont : public CGdiObject {
public:
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT font) { return static_cast<CFont*>(CGdiObject::FromHandle(font)); }
    BOOL CreateFontIndirect(const LOGFONT* font) { return Attach(::CreateFontIndirect(font)); }
    BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                    BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                    BYTE pitchAndFamily, LPCTSTR face) {
        LOGFONT lf{};
        lf.lfHeight = height;
        lf.lfWidth = width;
        lf.lfEscapement = escapement;
        lf.lfOrientation = orientation;
        lf.lfWeight = weight;
        lf.lfItalic = italic;
        lf.lfUnderline = underline;
        lf.lfStrikeOut = strikeOut;
        lf.lfCharSet = charSet;
        lf.lfOutPrecision = outPrecision;
        lf.lfClipPrecision = clipPrecision;
        lf.lfQuality = quality;
        lf.lfPitchAndFamily = pitchAndFamily;
        if (face) lstrcpyn(lf.lfFaceName, face, LF_FACESIZE);
        return CreateFontIndirect(&lf);
    }
    // A size in tenths of a point on the screen (or the given device context).
    BOOL CreatePointFont(int pointSize, LPCTSTR face, class CDC* dc = nullptr) {
        LOGFONT lf{};
        lf.lfHeight = pointSize;
        lf.lfCharSet = DEFAULT_CHARSET;
        if (face) lstrcpyn(lf.lfFaceName, face, LF_FACESIZE);
        return CreatePointFontIndirect(&lf, dc);
    }
    // lfHeight in tenths of a point.
    BOOL CreatePointFontIndirect(const LOGFONTA* font, class CDC* dc = nullptr);
    BOOL CreatePointFontIndirect(const LOGFONTW* font, class CDC* dc = nullptr);
    int GetLogFont(LOGFONTA* font) const { return ::GetObjectA(m_hObject, sizeof *font, font); }
    int GetLogFont(LOGFONTW* font) const { return ::GetObjectW(m_hObject, sizeof *font, font); }
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN pen) { return static_cast<CPen*>(CGdiObject::FromHandle(pen)); }
    BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH brush) { return static_cast<CBrush*>(CGdiObject::FromHandle(brush)); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
};

class CDC : public CObject {
public:
    CDC() = default;
    // Deletes the device context it holds; detach one that must be released instead.
    ~CDC() override;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    HDC m_hAttribDC = nullptr;

    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL Attach(HDC dc);
    HDC Detach();
    static CDC* FromHandle(HDC dc);
    static void DeleteTempMap();
    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    CFont* SelectObject(CFont* font);
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CGdiObject* SelectStockObject(int index);
    CFont* GetCurrentFont() const;
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hAttribDC, index); }

    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hAttribDC); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hAttribDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetBkMode() const { return ::GetBkMode(m_hAttribDC); }
    UINT SetTextAlign(UINT align) { return ::SetTextAlign(m_hDC, align); }
    UINT GetTextAlign() const { return ::GetTextAlign(m_hAttribDC); }

    // Members named like the platform's A/W functions take TCHAR text and are renamed with
    // them, so 8-bit and UTF-16 callers each get their own.
    BOOL GetTextMetrics(LPTEXTMETRIC metrics) const { return ::GetTextMetrics(m_hAttribDC, metrics); }
    UINT GetOutlineTextMetrics(UINT size, LPOUTLINETEXTMETRIC metrics) const {
        return ::GetOutlineTextMetrics(m_hAttribDC, size, metrics);
    }
    int GetTextFace(int size, LPTSTR face) const { return ::GetTextFace(m_hAttribDC, size, face); }
    int GetTextFace(CString& face) const {
        TCHAR buffer[LF_FACESIZE] = {};
        int length = ::GetTextFace(m_hAttribDC, LF_FACESIZE, buffer);
        face = buffer;
        return length;
    }
    CSize GetTextExtent(LPCSTR text, int count) const;
    CSize GetTextExtent(LPCWSTR text, int count) const;
    CSize GetTextExtent(const CStringA& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }
    CSize GetTextExtent(const CStringW& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }
    BOOL GetCharWidth(UINT first, UINT last, LPINT widths) const {
        return ::GetCharWidth(m_hAttribDC, first, last, widths);
    }
    BOOL GetCharABCWidths(UINT first, UINT last, LPABC widths) const {
        return ::GetCharABCWidths(m_hAttribDC, first, last, widths);
    }
    DWORD GetCharacterPlacement(LPCTSTR text, int count, int maxExtent, GCP_RESULTS* results, DWORD flags) const {
        return ::GetCharacterPlacement(m_hAttribDC, text, count, maxExtent, results, flags);
    }
    DWORD GetKerningPairs(DWORD count, LPKERNINGPAIR pairs) const {
        return ::GetKerningPairs(m_hAttribDC, count, pairs);
    }
    DWORD GetGlyphOutline(UINT ch, UINT format, LPGLYPHMETRICS metrics, DWORD size, LPVOID buffer,
                          const MAT2* matrix) const {
        return ::GetGlyphOutline(m_hAttribDC, ch, format, metrics, size, buffer, matrix);
    }
    DWORD GetFontData(DWORD table, DWORD offset, LPVOID buffer, DWORD size) const {
        return ::GetFontData(m_hAttribDC, table, offset, buffer, size);
    }
    DWORD GetFontLanguageInfo() const { return ::GetFontLanguageInfo(m_hAttribDC); }

private:
    CGdiObject* Select(HGDIOBJ object);
};

// Threads of the class library: a CWinThread owns one kernel thread and, with
// m_bAutoDelete, deletes itself (closing the handle) when its thread ends.
typedef UINT (*AFX_THREADPROC)(LPVOID parameter);

class CWinThread : public CObject {
public:
    CWinThread(AFX_THREADPROC proc, LPVOID parameter) : m_pfnThreadProc(proc), m_pThreadParams(parameter) {}
    ~CWinThread() override;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES security = nullptr);
    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    DWORD SuspendThread() { return ::SuspendThread(m_hThread); }
    BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
    int GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
    operator HANDLE() const { return m_hThread; }
    // Called when the thread ends: deletes the object when m_bAutoDelete is set.
    virtual void Delete();

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    AFX_THREADPROC m_pfnThreadProc;
    LPVOID m_pThreadParams;
};

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID parameter, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, LPSECURITY_ATTRIBUTES security = nullptr);
// Ends the calling thread; its CWinThread is deleted first when deleteThread is set (and
// the object auto-deletes).
[[noreturn]] void AfxEndThread(UINT exitCode, BOOL deleteThread = TRUE);
CWinThread* AfxGetThread();
