// Component objects as far as the shell's objects need them: interfaces with reference
// counts, class and interface ids, the task allocator, and CoCreateInstance for the
// classes this platform serves in process (the shell link).
#pragma once

#include <win/types.h>

// Signed, because the top bit marks failure: SUCCEEDED and FAILED just test the sign.
typedef LONG HRESULT;
#ifndef S_OK
// S_OK stands in for all three names in the guard, so a header that defines it earlier has to
// define E_FAIL and E_INVALIDARG too.
#define S_OK ((HRESULT)0L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif
// A success code other than zero: SUCCEEDED(S_FALSE) is true while S_FALSE == S_OK is false, so
// choose the test by which answer matters.
#define S_FALSE ((HRESULT)1L)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// Puts a system error code into the HRESULT form: 2 becomes 0x80070002. Zero and negative values
// pass unchanged, so success stays S_OK and a value that is already a failing HRESULT is not
// wrapped again. The argument is evaluated twice, so it must have no side effects.
#define HRESULT_FROM_WIN32(x) \
    ((HRESULT)(x) <= 0 ? ((HRESULT)(x)) : ((HRESULT)(((x) & 0x0000FFFF) | (7 << 16) | 0x80000000)))

#define CLSCTX_INPROC_SERVER 0x1
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L

// The fields take 4 + 2 + 2 + 8 = 16 bytes with no padding. GUID, IID and CLSID are one type, so
// the compiler does not notice an interface id passed where a class id belongs.
typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID, IID, CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

BOOL IsEqualGUID(REFGUID a, REFGUID b);
#define IsEqualIID IsEqualGUID
#define IsEqualCLSID IsEqualGUID

#define STDMETHODCALLTYPE
// Expands to the start of a declaration only; the parameter list, and = 0 where wanted, follow the
// macro at the place of use.
#define STDMETHOD(name) virtual HRESULT name
#define STDMETHOD_(type, name) virtual type name

// The order of the virtual methods is the binary layout that callers rely on, so append rather
// than insert. The destructor is protected and not virtual: delete through an interface pointer
// does not compile, and a holder gives up its reference with Release.
struct IUnknown {
    // By the COM rule a successful answer already carries a reference for the caller, who must
    // Release it.
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct IMalloc : IUnknown {
    virtual void* Alloc(SIZE_T size) = 0;
    virtual void* Realloc(void* block, SIZE_T size) = 0;
    virtual void Free(void* block) = 0;
    virtual SIZE_T GetSize(void* block) = 0;
    virtual int DidAlloc(void* block) = 0;
    virtual void HeapMinimize() = 0;

protected:
    ~IMalloc() = default;
};
typedef IMalloc* LPMALLOC;

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* classId) = 0;

protected:
    ~IPersist() = default;
};

struct IPersistFile : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(LPCOLESTR fileName, DWORD mode) = 0;
    virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;
    virtual HRESULT SaveCompleted(LPCOLESTR fileName) = 0;
    // By COM convention the name is allocated with the task allocator and the caller frees it with
    // CoTaskMemFree.
    virtual HRESULT GetCurFile(LPOLESTR* fileName) = 0;

protected:
    ~IPersistFile() = default;
};

extern const IID IID_IUnknown;
extern const IID IID_IMalloc;
extern const IID IID_IPersist;
extern const IID IID_IPersistFile;

// COM expects each successful initialization to be balanced by one CoUninitialize on the same
// thread.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD model);
void CoUninitialize();
// Only the classes served in this process are known; others give REGDB_E_CLASSNOTREG.
HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object);
HRESULT CoGetMalloc(DWORD context, LPMALLOC* allocator);
LPVOID CoTaskMemAlloc(SIZE_T size);
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);
