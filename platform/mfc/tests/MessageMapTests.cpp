// Message maps: lookup order from the derived class to its bases, ranges, commands that
// let routing go on, and the command-state question.
#include <afxwin.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class CBaseTarget : public CCmdTarget {
public:
    std::string log;
    void OnOpen() { log += "base-open;"; }
    void OnSave() { log += "base-save;"; }
    void OnPage(UINT id) { log += "page" + std::to_string(id) + ";"; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseTarget, CCmdTarget)
    ON_COMMAND(100, OnOpen)
    ON_COMMAND(101, OnSave)
    ON_COMMAND_RANGE(200, 209, OnPage)
END_MESSAGE_MAP()

class CDerivedTarget : public CBaseTarget {
public:
    BOOL pass = FALSE;
    void OnOpenAgain() { log += "derived-open;"; }
    BOOL OnMaybe(UINT id) {
        log += "maybe" + std::to_string(id) + ";";
        return !pass;
    }
    void OnUpdateSave(CCmdUI* ui) { ui->Enable(FALSE); ui->SetCheck(1); ui->SetText("Save as"); }
    void OnUpdatePage(CCmdUI* ui) { ui->ContinueRouting(); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedTarget, CBaseTarget)
    ON_COMMAND(100, OnOpenAgain)
    ON_COMMAND_EX(300, OnMaybe)
    ON_UPDATE_COMMAND_UI(101, OnUpdateSave)
    ON_UPDATE_COMMAND_UI(205, OnUpdatePage)
    ON_BN_CLICKED(400, OnOpenAgain)
    ON_CONTROL(0x0300, 401, OnOpenAgain)
END_MESSAGE_MAP()

TEST(MessageMapTest, CommandsGoToTheMostDerivedHandlerThenToTheBases) {
    CDerivedTarget target;
    struct Case {
        UINT id;
        int code;
        BOOL handled;
        const char* log;
    };
    const Case cases[] = {
        {100, CN_COMMAND, TRUE, "derived-open;"},  // the derived entry hides the base one
        {101, CN_COMMAND, TRUE, "base-save;"},
        {200, CN_COMMAND, TRUE, "page200;"},
        {209, CN_COMMAND, TRUE, "page209;"},
        {210, CN_COMMAND, FALSE, ""},
        {300, CN_COMMAND, TRUE, "maybe300;"},
        {400, 0, TRUE, "derived-open;"},     // BN_CLICKED is a plain command
        {401, 0x0300, TRUE, "derived-open;"},  // EN_CHANGE from control 401
        {401, 0x0400, FALSE, ""},            // another notification of that control
        {999, CN_COMMAND, FALSE, ""},
    };
    for (const Case& c : cases) {
        target.log.clear();
        EXPECT_EQ(target.OnCmdMsg(c.id, c.code, nullptr, nullptr), c.handled) << c.id;
        EXPECT_EQ(target.log, c.log) << c.id;
    }
    target.pass = TRUE;  // an ON_COMMAND_EX handler answering FALSE lets routing go on
    EXPECT_FALSE(target.OnCmdMsg(300, CN_COMMAND, nullptr, nullptr));
}

TEST(MessageMapTest, UpdateHandlersSetTheCommandStateOrPassItOn) {
    CDerivedTarget target;
    CCmdUI save;
    save.m_nID = 101;
    EXPECT_TRUE(save.DoUpdate(&target));
    EXPECT_FALSE(save.m_bEnabled);
    EXPECT_TRUE(save.m_bEnableChanged);
    EXPECT_EQ(save.m_nCheck, 1);
    EXPECT_TRUE(save.m_strText == CStringW(u"Save as"));

    CCmdUI page;
    page.m_nID = 205;
    EXPECT_FALSE(page.DoUpdate(&target));  // it asked to continue routing
    CCmdUI none;
    none.m_nID = 100;
    EXPECT_FALSE(none.DoUpdate(&target));  // a command without an update handler
    EXPECT_TRUE(none.m_bEnabled);
}

UINT g_registered = 0xC123;

class CRegisteredTarget : public CCmdTarget {
public:
    LRESULT OnPing(WPARAM, LPARAM) { return 7; }
    const AFX_MSGMAP* Map() const { return GetMessageMap(); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CRegisteredTarget, CCmdTarget)
    ON_REGISTERED_MESSAGE(g_registered, OnPing)
    ON_MESSAGE(0x0400, OnPing)
END_MESSAGE_MAP()

TEST(MessageMapTest, RegisteredMessagesAreMatchedByTheirVariable) {
    CRegisteredTarget target;
    EXPECT_NE(AfxFindMessageEntry(target.Map(), 0xC123, 0, 0), nullptr);
    EXPECT_EQ(AfxFindMessageEntry(target.Map(), 0xC124, 0, 0), nullptr);
    g_registered = 0xC124;  // the number is read at dispatch time, after registration
    EXPECT_NE(AfxFindMessageEntry(target.Map(), 0xC124, 0, 0), nullptr);
    EXPECT_NE(AfxFindMessageEntry(target.Map(), 0x0400, 0, 0), nullptr);
    EXPECT_EQ(AfxFindMessageEntry(target.Map(), 0x0401, 0, 0), nullptr);
}

}  // namespace
