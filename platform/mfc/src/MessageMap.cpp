// Message-map lookup and command routing.
#include <afxwin.h>

// Finds the handler of a message or command by walking from a class's own entry table through its
// base tables, then calls it through a member pointer cast to the type its signature names. The
// root table here holds only the end marker and has no base, which ends the walk. Interface
// updates take the same route: DoUpdate sends a CCmdUI as a command, and the handler sets its
// fields.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
    const bool keyed = message == 0x0111 || message == 0x004E;  // WM_COMMAND, WM_NOTIFY
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nSig != AfxSig_end; ++e) {
            // Registered messages get their number at run time, so it is read through the pointer
            // and nMessage is ignored.
            if (e->pnRegistered) {
                if (message >= 0xC000 && *e->pnRegistered == message) return e;
                continue;
            }
            if (e->nMessage != message) continue;
            // The id range is inclusive: 100 to 110 accepts 110 but not 111.
            if (!keyed || (e->nCode == code && id >= e->nID && id <= e->nLastID)) return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, void*) {
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), 0x0111, static_cast<UINT>(code), id);
    if (!e) return FALSE;
    switch (e->nSig) {
        case AfxSig_vv:
            (this->*e->pfn)();
            return TRUE;
        case AfxSig_vw:
            (this->*AfxFromPmsg<void (CCmdTarget::*)(UINT)>(e->pfn))(id);
            return TRUE;
        case AfxSig_bw:
            // A handler of ON_COMMAND_EX that answers FALSE lets routing go on.
            return (this->*AfxFromPmsg<BOOL (CCmdTarget::*)(UINT)>(e->pfn))(id);
        case AfxSig_cmdui: {
            auto* ui = static_cast<CCmdUI*>(extra);
            if (!ui) return FALSE;
            // Cleared first, so a handler that sets it again makes this return FALSE and routing
            // goes on.
            ui->m_bContinueRouting = FALSE;
            (this->*AfxFromPmsg<void (CCmdTarget::*)(CCmdUI*)>(e->pfn))(ui);
            return !ui->m_bContinueRouting;
        }
        default:
            return FALSE;
    }
}

void CCmdUI::Enable(BOOL on) {
    m_bEnabled = on;
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int check) { m_nCheck = check; }

void CCmdUI::SetText(LPCSTR text) { m_strText = CStringW(orv::AnsiToWide(text ? text : "").c_str()); }

void CCmdUI::SetText(LPCWSTR text) { m_strText = text ? text : u""; }

BOOL CCmdUI::DoUpdate(CCmdTarget* target) {
    // Reset so that afterwards it shows whether this update called Enable.
    m_bEnableChanged = FALSE;
    return target && target->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
}
