// Simple MAPI through its loader: a message sent lands in the user's outbox as a MIME
// message that Python's mail parser reads back with the attachment whole, and bad
// requests are refused with the standard codes.
#include <mapi.h>
#include <win/module.h>
#include <win/user.h>
#include <win/msgbox.h>
#include <win/profile.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "PlantedTool.h"
#include "TestMachine.h"

namespace {

class SimpleMapi : public orv::test::MachineTest {
protected:
    void SetUp() override {
        setenv("ORV2_HEADLESS", "1", 1);
        library_ = LoadLibraryA("mapi32.dll");
        ASSERT_NE(library_, nullptr);
        send_ = reinterpret_cast<LPMAPISENDMAIL>(reinterpret_cast<void*>(GetProcAddress(library_, "MAPISendMail")));
        ASSERT_NE(send_, nullptr);
    }
    void TearDown() override {
        if (library_) FreeLibrary(library_);
    }
    std::string Outbox() const {
        std::string native;
        orv::ToNativePath(orv::UserProfilePath() + "\\Local Settings\\Application Data\\Mail\\Outbox", native);
        return native;
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Outbox(), ec)) found.push_back(entry.path().string());
        return found;
    }
    // What the mail parser reads from the message.
    static std::string Parse(const std::string& message, const std::string& attachment) {
        const std::string command = "python3 '" MAPI_TEST_DIR "/check_outbox.py' '" + message + "' '" + attachment + "'";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return {};
        std::string out;
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
        return out;
    }

    HMODULE library_ = nullptr;
    LPMAPISENDMAIL send_ = nullptr;
};

TEST_F(SimpleMapi, AMessageWithAPdfLandsInTheOutboxWholeAndParses) {
    // Every byte value, and more than one base64 line, so any damage shows.
    std::string pdf = "%PDF-1.4\n";
    for (int i = 0; i < 3000; ++i) pdf += static_cast<char>(i * 7 % 256);
    const std::string native = machine.DriveC("Docs/Annual report.pdf");
    orv::test::TestMachine::WriteFile(native, pdf);

    char path[] = "C:\\Docs\\Annual report.pdf", name[] = "Annual report.pdf";
    char to1[] = "ann@example.org", to2[] = "SMTP:bob@example.org", bobName[] = "Bob \"B\" Smith";
    char cc[] = "carol@example.org", bcc[] = "dave@example.org";
    MapiFileDesc file{0, 0, static_cast<ULONG>(-1), path, name, nullptr};
    MapiRecipDesc recips[] = {{0, MAPI_TO, to1, nullptr, 0, nullptr},
                              {0, MAPI_TO, bobName, to2, 0, nullptr},
                              {0, MAPI_CC, cc, nullptr, 0, nullptr},
                              {0, MAPI_BCC, bcc, nullptr, 0, nullptr}};
    // A line break in the subject must not start a header of its own.
    char subject[] = "Report \xe9t\xe9\r\nBcc: eve@example.org", text[] = "Here it is.";
    MapiMessage message{};
    message.lpszSubject = subject;
    message.lpszNoteText = text;
    message.nRecipCount = 4;
    message.lpRecips = recips;
    message.nFileCount = 1;
    message.lpFiles = &file;
    ASSERT_EQ(SUCCESS_SUCCESS, send_(0, 0, &message, MAPI_LOGON_UI | MAPI_DIALOG, 0));

    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::filesystem::path(messages[0]).extension(), ".eml");
    EXPECT_EQ(Parse(messages[0], native),
              "To: ann@example.org, \"Bob \\\"B\\\" Smith\" <bob@example.org>\n"
              "Cc: carol@example.org\n"
              "Bcc: dave@example.org\n"
              "Subject: Report \xc3\xa9t\xc3\xa9  Bcc: eve@example.org\n"
              "Body: Here it is.\n"
              "Attachment: Annual report.pdf application/pdf whole\n"
              "Defects: 0\n");
}

TEST_F(SimpleMapi, AFileAloneMakesAMessageWithNoRecipients) {
    const std::string native = machine.DriveC("x.pdf");
    orv::test::TestMachine::WriteFile(native, "%PDF-1.3\n%%EOF\n");
    char path[] = "C:\\x.pdf";
    MapiFileDesc file{0, 0, static_cast<ULONG>(-1), path, nullptr, nullptr};
    MapiMessage message{};
    message.nFileCount = 1;
    message.lpFiles = &file;
    orv::TakeMessageBoxes();
    // The home folder holds the machine root here, so the message names it by "~".
    const char* realHome = std::getenv("HOME");
    const std::string savedHome = realHome ? realHome : "";
    setenv("HOME", machine.Root().c_str(), 1);
    const ULONG sent = send_(0, 0, &message, MAPI_LOGON_UI | MAPI_DIALOG, 0);
    if (realHome) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
    ASSERT_EQ(SUCCESS_SUCCESS, sent);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(Parse(messages[0], native), "To: \nCc: \nBcc: \nSubject: \nBody: \nAttachment: x.pdf application/pdf whole\nDefects: 0\n");
    // No mail program took it: the user is told that, and where the message is.
    const auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("was not sent"), std::string::npos) << boxes[0].text;
    const std::string shown = "~/" + std::filesystem::relative(messages[0], machine.Root()).string();
    EXPECT_NE(boxes[0].text.find("as\n" + shown + "\n"), std::string::npos) << boxes[0].text;
    // A caller that allows no dialog hears nothing.
    ASSERT_EQ(SUCCESS_SUCCESS, send_(0, 0, &message, 0, 0));
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());
}

TEST_F(SimpleMapi, BadRequestsAreRefusedAndWriteNothing) {
    char missing[] = "C:\\nowhere.pdf", addr[] = "a@example.org";
    MapiFileDesc file{0, 0, static_cast<ULONG>(-1), missing, nullptr, nullptr};
    MapiRecipDesc badClass{0, 7, addr, nullptr, 0, nullptr};
    MapiRecipDesc empty{0, MAPI_TO, nullptr, nullptr, 0, nullptr};
    struct Case {
        const char* what;
        MapiMessage message;
        ULONG expected;
    } cases[] = {
        {"a missing attachment", {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 1, &file},
         MAPI_E_ATTACHMENT_NOT_FOUND},
        {"an unknown recipient class", {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1, &badClass, 0, nullptr},
         MAPI_E_BAD_RECIPTYPE},
        {"a recipient without name or address", {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1, &empty, 0, nullptr},
         MAPI_E_INVALID_RECIPS},
        {"a count without its array", {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 2, nullptr, 0, nullptr},
         MAPI_E_INVALID_RECIPS},
    };
    for (auto& c : cases) EXPECT_EQ(c.expected, send_(0, 0, &c.message, 0, 0)) << c.what;
    EXPECT_EQ(MAPI_E_FAILURE, send_(0, 0, nullptr, 0, 0));
    EXPECT_TRUE(Messages().empty());
}

// The desktop's mail program composes the message (kept in the outbox either way); one
// someone left in the folder a print starts from never does, whatever PATH says.
TEST_F(SimpleMapi, TheMailProgramIsNeverTakenFromTheCurrentFolder) {
    orv::test::TestMachine::WriteFile(machine.DriveC("x.pdf"), "%PDF-1.3\n%%EOF\n");
    char path[] = "C:\\x.pdf";
    MapiFileDesc file{0, 0, static_cast<ULONG>(-1), path, nullptr, nullptr};
    MapiMessage message{};
    message.nFileCount = 1;
    message.lpFiles = &file;
    orv::test::PlantedTool tool(machine.Root(), "xdg-email");
    for (const auto& [search, runs] : tool.Cases()) {
        SCOPED_TRACE("PATH " + search);
        setenv("PATH", search.c_str(), 1);
        EXPECT_EQ(SUCCESS_SUCCESS, send_(0, 0, &message, 0, 0));
        EXPECT_EQ(tool.TakeRan(), runs);
    }
}

TEST_F(SimpleMapi, TheMachineHasSimpleMapi) {
    // Mail programs announce Simple MAPI in WIN.INI; the platform's own always is there.
    EXPECT_EQ(1u, GetProfileIntA("Mail", "MAPI", 0));
    EXPECT_NE(GetProcAddress(library_, "MAPILogon"), nullptr);
}

}  // namespace
