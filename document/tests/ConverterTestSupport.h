// Test support for the converter: spool files written with the test builder into the
// test's machine root, conversion with settings of the test's choice, and the outline
// and content of the result.
#pragma once

#include <Codec.h>
#include <ContentGrammar.h>
#include <ErrorReport.h>
#include <PdfConverter.h>
#include <PdfTestSupport.h>
#include <VtBuilder.h>

#include <memory>
#include <string>
#include <vector>

namespace orv::test {

using vt::test::Bytes;
using vt::test::Payload;
using vt::test::VtBuilder;

// Settings with every field set, the ones the constructor leaves to the document window too.
std::unique_ptr<PdfDocSettings> MakeSettings();

// A builder for one-page jobs at 72 dpi on a 612 x 792 paper whose printable area starts
// at (100, 100): device (x, y) lands on the PDF point (x + 100, 692 - y).
VtBuilder PageBuilder();

// Records an Arial font of the given em height in pixels (negative: character height),
// weight and italic flag as font `id` of the job.
void AddArialFont(VtBuilder& b, DWORD id, LONG height, LONG weight, BYTE italic);

class ConverterTest : public PdfTest {
protected:
    void SetUp() override;
    // Saves bytes as a spool file in the machine root; its native path.
    std::string SaveJob(const std::string& name, const Bytes& bytes);
    // Converts the native spool files into name; the converter stays for inspection.
    bool Convert(const std::vector<std::string>& jobs, const std::string& name, const PdfDocSettings* settings = nullptr,
                 CPdfThread* thread = nullptr);
    // The one page of a one-record job: its content stream.
    std::string ContentOf(const Bytes& job);

    std::unique_ptr<CPdfConverter> converter;
};

}  // namespace orv::test
