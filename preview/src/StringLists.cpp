/*
 * Cuts a delimited text into trimmed items and joins items again. Splitting uses the regional list
 * separator when the caller names none, while joining relies on it in each case.
 */
#include "StringLists.h"

#include <win/profile.h>

namespace {

CString ListSeparator() {
    char buffer[8] = {};
    GetProfileStringA("Intl", "sList", ",", buffer, sizeof buffer);
    return buffer[0] ? CString(buffer) : CString(",");
}

}  // namespace

// Empty items count: "a; b;" split at ";" gives "a", "b" and "", so 3. An empty text gives 0.
int SplitList(LPCSTR text, CStringArray* parts, LPCSTR separator) {
    parts->RemoveAll();
    CString sep = separator && *separator ? CString(separator) : ListSeparator();
    CString rest = text ? text : "";
    if (rest.IsEmpty()) return 0;
    for (;;) {
        int at = rest.Find(sep);
        CString part = at < 0 ? rest : rest.Left(at);
        part.Trim();
        parts->Add(part);
        if (at < 0) break;
        rest = rest.Mid(at + sep.GetLength());
    }
    return static_cast<int>(parts->GetSize());
}

CString JoinWithListSeparator(const CStringArray* parts) {
    CString sep = ListSeparator(), out;
    for (INT_PTR i = 0; i < parts->GetSize(); ++i) {
        if (i) out += sep;
        out += parts->GetAt(i);
    }
    return out;
}
