// The values of the Document info, Security, Fonts and Settings tabs without a window:
// stored, read back, and gathered into a conversion whose PDF the independent readers check.
#include "ConverterTestSupport.h"

#include <DocInfoValues.h>
#include <FontsValues.h>
#include <RegistryKey.h>
#include <SecurityValues.h>
#include <SettingsValues.h>
#include <TrueTypeFontList.h>

#include <SampleJob.h>

#include <iterator>
#include <set>
#include <sstream>

using namespace orv::test;

namespace {

constexpr char kValuesPrinter[] = "Tabs PDF";

class TabValuesTest : public ConverterTest {
protected:
    // A job of `pages` pages, each with a line of text in the face.
    std::string TextJob(const std::string& name, int pages = 1, const std::string& face = "DejaVu Sans") {
        VtBuilder b = PageBuilder();
        b.Font(1, face, -12);
        for (int i = 0; i < pages; ++i) {
            b.StartPage(1, 1, 612, 792);
            b.TextState(1);
            b.TextRunWide(10, 100, u"Hello tabs", vt::sample::Advances("Hello tabs", 7));
            b.EndPage();
        }
        b.EndDoc();
        return SaveJob(name, b.Finish());
    }

    // Converts one job with the settings, as the printer's converter does.
    bool ConvertFor(const std::string& job, const std::string& name, const PdfDocSettings& settings) {
        converter = std::make_unique<CPdfConverter>(kValuesPrinter);
        return converter->Convert(std::vector<PdfConvJob>{PdfConvJob{orv::ToWindowsPath(job), nullptr}}, Windows(name).c_str(), nullptr, &settings,
                                  nullptr);
    }

    // The open action as "<page number> <destination type>", "none" without one.
    std::string OpenAction(const std::string& pdf) {
        const std::string qdf = pdf + ".qdf";
        RunCommand("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "'");
        const std::string text = ReadFile(qdf);
        const size_t at = text.find("/OpenAction ");
        if (at == std::string::npos) return "none";
        const int object = std::atoi(text.c_str() + at + 12);
        const size_t body = text.find("\n" + std::to_string(object) + " 0 obj");
        const size_t dest = text.find("/D [", body);
        if (body == std::string::npos || dest == std::string::npos) return "unreadable";
        const int pageObject = std::atoi(text.c_str() + dest + 4);
        const std::string pages = RunCommand("qpdf --show-pages '" + qdf + "'").output;
        const size_t ref = pages.find(": " + std::to_string(pageObject) + " 0 R");
        if (ref == std::string::npos) return "no such page";
        const size_t page = pages.rfind("page ", ref);
        const size_t type = text.find('/', text.find(" R", dest));
        return pages.substr(page + 5, ref - page - 5) + " " + text.substr(type, text.find_first_of(" ]\n", type) - type);
    }

    // Whether pdffonts lists a font whose name contains the face as embedded.
    static bool Embedded(const std::string& pdf, const std::string& face) {
        const std::string out = RunCommand("pdffonts '" + pdf + "'").output;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
            // name, type (one or two words), encoding, emb, sub, uni, object, generation
            if (f.size() >= 8 && f[0].find(face) != std::string::npos) return f[f.size() - 5] == "yes";
        }
        return false;
    }

    // The raw bytes of a value of the printer's key.
    static std::string Raw(LPCSTR name) {
        CPrinterKey key(kValuesPrinter, 0);
        BYTE* data = nullptr;
        DWORD type = 0, size = 0;
        return key.QueryValue(name, &data, &type, &size) ? std::string(reinterpret_cast<char*>(data), size) : "";
    }
};

TEST_F(TabValuesTest, DocInfoRoundTripsAndReachesThePdf) {
    CDocInfoValues v;
    v.Load(kValuesPrinter);
    EXPECT_EQ(v.InitialPage, "1");
    EXPECT_TRUE(v.OddLeft);
    v.Title = "Quarterly report";
    v.Author = "Ada Lovelace";
    v.Subject = "Numbers";
    v.Keywords = "q3, tabs";
    v.PageLayout = 2;
    v.Continuous = v.HideToolbar = v.CenterWindow = TRUE;
    v.OddLeft = FALSE;
    v.ShowPanel = 1;
    v.ZoomIndex = 2;
    v.FitContent = TRUE;
    v.InitialPage = "2";
    ASSERT_TRUE(v.Save(kValuesPrinter));

    CDocInfoValues back;
    back.Load(kValuesPrinter);
    EXPECT_EQ(back.Title, "Quarterly report");
    EXPECT_EQ(back.Author, "Ada Lovelace");
    EXPECT_EQ(back.Keywords, "q3, tabs");
    EXPECT_EQ(back.PageLayout, 2);
    EXPECT_TRUE(back.Continuous && back.HideToolbar && back.CenterWindow && back.FitContent);
    EXPECT_FALSE(back.OddLeft);
    EXPECT_EQ(back.ShowPanel, 1);
    EXPECT_EQ(back.ZoomIndex, 2);
    EXPECT_EQ(back.InitialPage, "2");

    auto settings = MakeSettings();
    back.Gather(settings.get());
    EXPECT_EQ(settings->ViewerInitialPage, 1);  // 0-based, subtracted once
    ASSERT_TRUE(ConvertFor(TextJob("info.vane", 3), "info.pdf", *settings)) << converter->GetErrorText();
    EXPECT_EQ(QpdfCheck(Native("info.pdf")), "");
    EXPECT_EQ(InfoValue(Native("info.pdf"), "Title"), "Quarterly report");
    EXPECT_EQ(InfoValue(Native("info.pdf"), "Author"), "Ada Lovelace");
    EXPECT_EQ(InfoValue(Native("info.pdf"), "Subject"), "Numbers");
    // The open action names the second page, fitting its contents' height.
    EXPECT_EQ(OpenAction(Native("info.pdf")), "2 /FitBV");
}

TEST_F(TabValuesTest, ZoomAndInitialPageCases) {
    // Stored zoom type 4 with a listed or an unlisted percentage.
    const struct {
        DWORD percent;
        int index;
        const char* custom;
    } zooms[] = {{150, 8, ""}, {25, 4, ""}, {133, 12, "133"}, {0, 7, ""}, {100000, 7, ""}};
    for (const auto& z : zooms) {
        CPrinterKey key(kValuesPrinter, 1);
        key.SetDword("ViewerZoomType", 4);
        key.SetDword("ViewerZoomPct", z.percent);
        CDocInfoValues v;
        v.Load(kValuesPrinter);
        EXPECT_EQ(v.ZoomIndex, z.index) << z.percent;
        EXPECT_EQ(v.CustomZoom, z.custom) << z.percent;
        int type = 0, value = 0;
        v.GetZoom(&type, &value);
        EXPECT_EQ(type, 4);
        EXPECT_EQ(value, z.percent == 133 ? 133 : z.index == 7 ? 100 : static_cast<int>(z.percent));
    }
    // An empty custom percentage zooms to 100; the fit choices carry the fit-content flag.
    CDocInfoValues v;
    v.ZoomIndex = CDocInfoValues::kCustomZoomEntry;
    int type = 0, value = 0;
    v.GetZoom(&type, &value);
    EXPECT_EQ(value, 100);
    v.ZoomIndex = 3;
    v.FitContent = TRUE;
    v.GetZoom(&type, &value);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(value, 1);

    // An initial page of zero, empty or not a number: no open action, and nothing stored.
    for (const char* text : {"0", "", "abc", "-3", "99999999999"}) {
        CDocInfoValues w;
        w.InitialPage = text;
        EXPECT_EQ(w.GetInitialPage(), -1) << text;
        ASSERT_TRUE(w.Save(kValuesPrinter));
        CPrinterKey key(kValuesPrinter, 0);
        EXPECT_FALSE(key.ValueExists("ViewerInitialPage")) << text;
        auto settings = MakeSettings();
        w.Gather(settings.get());
        ASSERT_TRUE(ConvertFor(TextJob("one.vane"), "one.pdf", *settings));
        EXPECT_EQ(OpenAction(Native("one.pdf")), "none") << text;
    }

    // Defaults reset the viewer but keep the page layout and the document information.
    CDocInfoValues d;
    d.Title = "kept";
    d.PageLayout = 1;
    d.FullScreen = TRUE;
    d.ZoomIndex = 9;
    d.InitialPage = "7";
    d.ResetViewer();
    EXPECT_EQ(d.Title, "kept");
    EXPECT_EQ(d.PageLayout, 1);
    EXPECT_FALSE(d.FullScreen);
    EXPECT_EQ(d.ZoomIndex, 0);
    EXPECT_EQ(d.InitialPage, "1");
}

TEST_F(TabValuesTest, SecurityStoresPasswordsSealedAndEncryptsThePdf) {
    CSecurityValues v;
    v.Load(kValuesPrinter, 0);
    EXPECT_FALSE(v.Secure);
    EXPECT_TRUE(v.Use128Bits);
    EXPECT_EQ(v.Permissions, -4);
    v.Secure = TRUE;
    v.UseUserPassword = TRUE;
    v.UserPassword = v.UserPassword2 = "open-me";
    v.OwnerPassword = v.OwnerPassword2 = "owner-pw";
    v.Permissions &= ~CSecurityValues::kNoPrinting;
    EXPECT_EQ(v.Permissions, -8);
    ASSERT_TRUE(v.Save(kValuesPrinter, TRUE));
    for (const char* name : {"UserPassword", "OwnerPassword"}) {
        EXPECT_EQ(Raw(name).find("open-me"), std::string::npos) << name;
        EXPECT_EQ(Raw(name).find("owner-pw"), std::string::npos) << name;
    }
    EXPECT_EQ(Raw("UserPassword2"), "");
    EXPECT_EQ(Raw("OwnerPassword2"), "");

    CSecurityValues back;
    back.Load(kValuesPrinter, 0);
    EXPECT_TRUE(back.Secure && back.UseUserPassword && back.Use128Bits);
    EXPECT_EQ(back.UserPassword, "open-me");
    EXPECT_EQ(back.UserPassword2, "open-me");
    EXPECT_EQ(back.OwnerPassword, "owner-pw");
    EXPECT_EQ(back.Permissions, -8);
    EXPECT_EQ(back.GetKeyBits(), 128);

    auto settings = MakeSettings();
    back.Gather(settings.get(), 0, TRUE, 0);
    ASSERT_TRUE(ConvertFor(TextJob("secure.vane"), "secure.pdf", *settings)) << converter->GetErrorText();
    const std::string pdf = Native("secure.pdf");
    EXPECT_EQ(RunCommand("qpdf --requires-password '" + pdf + "'").status, 0);
    EXPECT_NE(RunCommand("qpdf --check '" + pdf + "'").status, 0);
    EXPECT_EQ(QpdfCheck(pdf, "open-me"), "");
    const std::string shown = RunCommand("qpdf --show-encryption --password=open-me '" + pdf + "'").output;
    EXPECT_NE(shown.find("R = 3"), std::string::npos) << shown;
    EXPECT_NE(shown.find("print low resolution: not allowed"), std::string::npos) << shown;
    EXPECT_NE(shown.find("extract for any purpose: allowed"), std::string::npos) << shown;
    // The owner password lifts the restrictions.
    const std::string owner = RunCommand("qpdf --show-encryption --password=owner-pw '" + pdf + "'").output;
    EXPECT_NE(owner.find("Supplied password is owner password"), std::string::npos) << owner;
}

TEST_F(TabValuesTest, SecurityRulesOfOneConversion) {
    CSecurityValues v;
    v.Secure = TRUE;
    v.UserPassword = "stale";  // e.g. from an import, with the box unticked
    v.OwnerPassword = "stored";
    auto settings = MakeSettings();
    v.Gather(settings.get(), 0, FALSE, 0);
    EXPECT_EQ(settings->UserPassword, "");
    EXPECT_EQ(settings->Encryption, 128);

    // Not shown: a fresh random owner password of 32 printable characters every time.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const CString pw = v.GetOwnerPassword(FALSE, 0);
        ASSERT_EQ(pw.GetLength(), 32);
        for (char c : std::string(pw)) EXPECT_TRUE(c >= 32 && c <= 126);
        seen.insert(std::string(pw));
    }
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_EQ(v.GetOwnerPassword(TRUE, 0), "stored");
    EXPECT_EQ(v.GetOwnerPassword(FALSE, CSecurityValues::kCompatKeepOwnerPassword), "stored");
    v.OwnerPassword.Empty();
    EXPECT_EQ(v.GetOwnerPassword(FALSE, CSecurityValues::kCompatKeepOwnerPassword).GetLength(), 32);
    v.Secure = FALSE;
    EXPECT_EQ(v.GetOwnerPassword(TRUE, 0), "");
    EXPECT_EQ(v.GetKeyBits(), 0);

    // 128 bits stored with PDF 1.3 set: 40 bits.
    {
        CPrinterKey key(kValuesPrinter, 1);
        key.SetDword("Encryption", 128);
        key.SetDword("Secure", 1);
    }
    CSecurityValues old;
    old.Load(kValuesPrinter, 0x0103);
    EXPECT_FALSE(old.Use128Bits);
    EXPECT_EQ(old.GetKeyBits(), 40);

    // The switch is stored only when asked (not by the window's close).
    old.Secure = FALSE;
    ASSERT_TRUE(old.Save(kValuesPrinter, FALSE));
    CSecurityValues again;
    again.Load(kValuesPrinter, 0);
    EXPECT_TRUE(again.Secure);

    // Repetitions: the user's while the box is on, the owner's only while it is shown.
    CSecurityValues r;
    r.Secure = r.UseUserPassword = TRUE;
    r.UserPassword = "a";
    r.UserPassword2 = "b";
    EXPECT_EQ(r.Check(FALSE), CSecurityValues::kUserRepeat);
    r.UserPassword2 = "a";
    r.OwnerPassword = "x";
    EXPECT_EQ(r.Check(FALSE), CSecurityValues::kNone);
    EXPECT_EQ(r.Check(TRUE), CSecurityValues::kOwnerRepeat);
    r.Secure = FALSE;
    EXPECT_EQ(r.Check(TRUE), CSecurityValues::kNone);
    // The password to open the document asked for and empty: the PDF would open without one.
    r.Secure = TRUE;
    r.UserPassword = r.UserPassword2 = "";
    EXPECT_EQ(r.Check(FALSE), CSecurityValues::kUserMissing);
    r.UseUserPassword = FALSE;
    EXPECT_EQ(r.Check(FALSE), CSecurityValues::kNone);

    // A password an import left in the clear is sealed on the next load.
    {
        CPrinterKey key(kValuesPrinter, 1);
        key.SetString("OwnerPassword", "imported");
        key.SetString("OwnerPassword2", "imported");
    }
    CSecurityValues imported;
    imported.Load(kValuesPrinter, 0);
    EXPECT_EQ(imported.OwnerPassword, "imported");
    EXPECT_EQ(Raw("OwnerPassword").find("imported"), std::string::npos);
    EXPECT_EQ(Raw("OwnerPassword2"), "");
}

TEST_F(TabValuesTest, SettingsAutoSaveSizeKeepsItsBytes) {
    const struct {
        DWORD stored;
        DWORD shown;
        DWORD typed;  // megabytes the user sets, or the shown ones
        DWORD written;
    } cases[] = {
        {25000000, 25, 25, 25000000},      // a whole number of megabytes
        {999999, 0, 0, 999999},            // shows 0 but keeps its bytes
        {999999, 0, 3, 3000000},           // until the user changes it
        {25000000, 25, 9999, 4294000000},  // clamped to what 32 bits hold
        {25000000, 25, 4294, 4294000000},
    };
    for (const auto& c : cases) {
        CUserProductKey(1).SetDword("AutoSaveMaxSize", c.stored);
        CSettingsValues v;
        v.Load(kValuesPrinter);
        EXPECT_EQ(v.AutoSaveMegabytes, c.shown) << c.stored;
        v.AutoSaveMegabytes = c.typed;
        ASSERT_TRUE(v.Save(kValuesPrinter));
        EXPECT_EQ(CUserProductKey(0).GetDword("AutoSaveMaxSize", 0), c.written) << c.stored << " " << c.typed;
    }
    CSettingsValues fresh;
    EXPECT_EQ(fresh.GetAutoSaveMaxBytes(), 10000000u);
}

TEST_F(TabValuesTest, SettingsRoundTripAndRunEntry) {
    CSettingsValues v;
    v.Load(kValuesPrinter);
    EXPECT_EQ(v.AutoSaveSessions, 10u);
    EXPECT_TRUE(v.SaveSettingsOnClose);
    EXPECT_EQ(v.GetPdfLevel(), 0);
    v.AutoSaveSessions = 3;
    v.SaveSettingsOnClose = FALSE;
    v.PdfLevelIndex = 2;
    v.ShowMasterPassword = TRUE;
    ASSERT_TRUE(v.Save(kValuesPrinter));
    CSettingsValues back;
    back.Load(kValuesPrinter);
    EXPECT_EQ(back.AutoSaveSessions, 3u);
    EXPECT_FALSE(back.SaveSettingsOnClose);
    EXPECT_EQ(back.GetPdfLevel(), 0x0103);
    EXPECT_TRUE(back.ShowMasterPassword);
    auto settings = MakeSettings();
    back.Gather(settings.get());
    EXPECT_EQ(settings->PdfLevel, 0x0103);
    {
        CPrinterKey key(kValuesPrinter, 1);
        key.SetDword("PdfLevel", 77);
    }
    back.Load(kValuesPrinter);
    EXPECT_EQ(back.PdfLevelIndex, 0);

    const struct {
        const char* command;
        BOOL keeps;
    } runs[] = {{"C:\\Program Files\\orvdis2a.exe", TRUE},
                {"C:\\Program Files\\orvdis2a.exe /runonce", FALSE},
                {"\"C:\\Program Files\\ORVDIS2A.EXE\" /RunOnce", FALSE}};
    for (const auto& r : runs) {
        CRegistryKey run;
        ASSERT_TRUE(run.Create(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
        run.SetString("Orbisk dispatcher", r.command);
        EXPECT_EQ(CSettingsValues::RunEntryKeepsRunning(r.command), r.keeps) << r.command;
        CSettingsValues s;
        s.Load(kValuesPrinter);
        EXPECT_EQ(s.KeepRunning, r.keeps) << r.command;
    }
}

TEST_F(TabValuesTest, FontsSplitAndStoreTheEmbedList) {
    CTrueTypeFontList installed;
    installed.Set({"DejaVu Sans", "DejaVu Serif", "Liberation Mono"});
    CFontsValues v;
    v.Load(kValuesPrinter);
    EXPECT_FALSE(v.AlwaysEmbed);
    EXPECT_FALSE(v.ShowAllFonts);

    // Document faces in order; "Carried Face" is not installed (the job carries it).
    std::vector<std::string> embedded, other;
    v.SplitFaces(kValuesPrinter, {"Carried Face", "DejaVu Sans", "dejavu sans", "DejaVu Serif"}, TRUE, installed, &embedded,
                 &other);
    EXPECT_EQ(embedded, std::vector<std::string>({"Carried Face"}));
    EXPECT_EQ(other, std::vector<std::string>({"DejaVu Sans", "DejaVu Serif"}));

    // The user moves DejaVu Sans over: stored; the carried face never is.
    embedded.push_back("DejaVu Sans");
    other = {"DejaVu Serif"};
    ASSERT_TRUE(v.SaveEmbedList(kValuesPrinter, embedded, other, installed));
    EXPECT_TRUE(CFontsValues::IsMarked(kValuesPrinter, "DejaVu Sans"));
    EXPECT_FALSE(CFontsValues::IsMarked(kValuesPrinter, "Carried Face"));
    std::vector<std::string> e2, o2;
    v.SplitFaces(kValuesPrinter, {"DejaVu Sans", "DejaVu Serif"}, TRUE, installed, &e2, &o2);
    EXPECT_EQ(e2, std::vector<std::string>({"DejaVu Sans"}));

    // Converting with the printer's key: the marked face is embedded, the other is not.
    ASSERT_TRUE(ConvertFor(TextJob("sans.vane"), "sans.pdf", *MakeSettings())) << converter->GetErrorText();
    EXPECT_TRUE(Embedded(Native("sans.pdf"), "DejaVuSans"));
    ASSERT_TRUE(ConvertFor(TextJob("serif.vane", 1, "DejaVu Serif"), "serif.pdf", *MakeSettings()));
    EXPECT_FALSE(Embedded(Native("serif.pdf"), "DejaVuSerif"));

    // Moving it back removes the value; always-embed embeds every face and lists them all.
    ASSERT_TRUE(v.SaveEmbedList(kValuesPrinter, {"Carried Face"}, {"DejaVu Sans", "DejaVu Serif"}, installed));
    EXPECT_FALSE(CFontsValues::IsMarked(kValuesPrinter, "DejaVu Sans"));
    v.AlwaysEmbed = TRUE;
    ASSERT_TRUE(v.SaveEmbedList(kValuesPrinter, {}, {}, installed));
    CFontsValues back;
    back.Load(kValuesPrinter);
    EXPECT_TRUE(back.AlwaysEmbed);
    back.SplitFaces(kValuesPrinter, {"DejaVu Sans", "DejaVu Serif"}, TRUE, installed, &e2, &o2);
    EXPECT_EQ(e2.size(), 2u);
    EXPECT_TRUE(o2.empty());
    ASSERT_TRUE(ConvertFor(TextJob("serif2.vane", 1, "DejaVu Serif"), "serif2.pdf", *MakeSettings()));
    EXPECT_TRUE(Embedded(Native("serif2.pdf"), "DejaVuSerif"));
}

}  // namespace
