/*
 * Builds print jobs in memory, saves them, converts them to PDF and reads the page content back
 * for tests. A job starts in PageBuilder, may gain a font record, and reaches Convert as a saved
 * file; ContentOf chains saving, conversion and checking.
 */
#include "ConverterTestSupport.h"

#include <cstring>

namespace orv::test {

std::unique_ptr<PdfDocSettings> MakeSettings() {
    auto s = std::make_unique<PdfDocSettings>();
    s->OwnerWindow = nullptr;
    s->BookmarkEachJob = 0;
    s->MaxBookmarkLevel = 0;
    std::memset(s->HeadingFormats, 0, sizeof s->HeadingFormats);
    s->BookmarkList = nullptr;
    return s;
}

// The document is left open, so the caller adds pages, then ends and finishes it. At 72 units per
// inch, one device unit is one PDF point.
VtBuilder PageBuilder() {
    VtBuilder b;
    b.toc.resolution = 72;
    b.StartDoc();
    return b;
}

void AddArialFont(VtBuilder& b, DWORD id, LONG height, LONG weight, BYTE italic) {
    Payload p(b.unicode());
    p.U32(id).U32(static_cast<DWORD>(height)).U32(0).U32(0).U32(0).U32(static_cast<DWORD>(weight));
    p.U8(italic).U8(0).U8(0).U8(0).U8(0).U8(0x20).U8(0).U8(0);
    // The face name fills 64 bytes: five letters and a terminator take 12 at two bytes each, and
    // zeros pad the rest.
    p.Str("Arial").Zeros(64 - 12);
    p.F32(1).F32(0).F32(0).F32(1).Zeros(8).Point(0, -100).Point(50, 0);
    b.Record(VTOP_FONT, p);
}

void ConverterTest::SetUp() {
    SetSilentMode(TRUE);
    CPdfFile::VersionPromptsSuppressed = TRUE;
    RegisterStandardCodecs();
}

std::string ConverterTest::SaveJob(const std::string& name, const Bytes& bytes) {
    VtBuilder::Save(Native(name), bytes);
    return Native(name);
}

bool ConverterTest::Convert(const std::vector<std::string>& jobs, const std::string& name,
                            const PdfDocSettings* settings, CPdfThread* thread) {
    std::unique_ptr<PdfDocSettings> defaults = MakeSettings();
    std::vector<PdfConvJob> entries;
    for (const std::string& job : jobs) entries.push_back(PdfConvJob{ToWindowsPath(job), nullptr});
    // Kept in the fixture so that tests can read the error text afterwards; each call replaces the
    // previous converter.
    converter = std::make_unique<CPdfConverter>();
    return converter->Convert(entries, Windows(name).c_str(), thread, settings ? settings : defaults.get(), nullptr);
}

// Failures come back as parenthesised text in place of content, so a failed comparison shows the
// reason.
std::string ConverterTest::ContentOf(const Bytes& job) {
    const std::string path = SaveJob("content.vane", job);
    if (!Convert({path}, "content.pdf")) return "(conversion failed: " + converter->GetErrorText() + ")";
    const std::string problem = QpdfCheck(Native("content.pdf"));
    if (!problem.empty()) return "(qpdf: " + problem + ")";
    const std::string content = PageContent(Native("content.pdf"));
    const std::string grammar = CheckContentGrammar(content);
    return grammar.empty() ? content : "(grammar: " + grammar + ")";
}

}  // namespace orv::test
