// An object's RC4 key as the stream writer takes it: its bytes, or null when the document
// is not encrypted.
#pragma once

#include <afx.h>

inline const BYTE* KeyBytes(const CString& key) {
    return key.IsEmpty() ? nullptr : reinterpret_cast<const BYTE*>(static_cast<const char*>(key));
}
