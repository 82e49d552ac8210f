// Drives a page of the PDF writer with a sequence of drawing calls chosen by a source of
// numbers, in the shapes the converter makes them (whole paths, state changes, saves,
// clips, text objects); shared by the property test and the fuzz target.
#pragma once

#include <PdfFile.h>

#include <functional>
#include <string>

namespace orv::test {

// next() gives the choices; steps calls are made. Returns the calls made, as numbers.
std::string DrawCalls(CPdfFile& pdf, const std::function<unsigned()>& next, int steps);

// The decoded content stream of the first page of an unencrypted file of this writer
// (object 4, its length in object 5); a text in angle brackets when there is none.
std::string FirstPageContent(const std::string& file);

}  // namespace orv::test
