// A page drawn again, as a window draws the pages on show at every repaint, costs its
// drawing: the renderer keeps what the first drawing inflated while the file is open.
#include <gtest/gtest.h>

#include "GdiRenderer.h"
#include "RendererTestSupport.h"
#include "SpoolTestUtil.h"

using renderer::test::MemoryCanvas;
using vt::test::CountingDeflate;
using vt::test::Payload;
using vt::test::VtBuilder;

namespace {

class RendererRedraw : public vt::test::SpoolTest {};

TEST_F(RendererRedraw, ASecondDrawingOfAPageInflatesNoPackedRecord) {
    CountingDeflate& codec = CountingDeflate::Registered();
    VtBuilder b;
    b.StartDoc();
    b.StartPage(9, 1, 4960, 7016);
    // Two black bands, each in a packed record of its own.
    for (int top : {1000, 4000}) {
        const vt::test::Bytes blt = Payload().U8(0x00).Rect(500, top, 4000, top + 1000);
        const vt::test::Bytes packed = VtBuilder::Compress(blt, CODEC_DEFLATE);
        b.toc.maxRecord = std::max<DWORD>(b.toc.maxRecord, DWORD(blt.size()));
        b.LongRecord(VTOP_PATBLT, codec.id, DWORD(packed.size()), DWORD(blt.size()), packed);
    }
    b.EndPage();
    b.EndDoc();
    CGdiRenderer renderer;
    ASSERT_TRUE(renderer.Open(Put("bands.vane", b.Finish()).c_str(), FALSE, FALSE)) << renderer.GetLastErrorText();
    RECT dest{0, 0, 496, 702};
    int inflates[2] = {};
    int black[2] = {};
    for (int pass = 0; pass < 2; ++pass) {
        MemoryCanvas canvas(496, 702);
        codec.calls = 0;
        ASSERT_TRUE(renderer.DrawPage(0, canvas.dc(), &dest, 1, FALSE, nullptr)) << renderer.GetLastErrorText();
        inflates[pass] = codec.calls;
        black[pass] = canvas.CountColor(RGB(0, 0, 0));
    }
    EXPECT_EQ(inflates[0], 2);
    EXPECT_EQ(inflates[1], 0) << "the second drawing inflated the page's records again";
    EXPECT_GT(black[0], 496 * 702 / 8);
    EXPECT_EQ(black[1], black[0]);
    renderer.Close();
    EXPECT_EQ(renderer.GetPackedCache().GetBytes(), 0u);  // let go with the file
}

}  // namespace
