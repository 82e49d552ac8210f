// The pens and brushes the renderer selects for recorded drawing states, read back from
// the target DC at the record that follows each state (the record callback runs before
// its record is handled).
#include <gtest/gtest.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "RendererTestSupport.h"
#include "TestMachine.h"

using renderer::test::MemoryCanvas;
using renderer::test::OnePageJob;
using renderer::test::RendererApi;
using vt::test::Payload;
using vt::test::VtBuilder;

namespace {

// An extended pen with room for its style entries.
struct Pen {
    EXTLOGPEN head;
    DWORD more[16];
};

struct Seen {
    HDC dc = nullptr;
    std::vector<Pen> pens;
    std::vector<LOGPEN> plainPens;
    std::vector<LOGBRUSH> brushes;
};

// At every PatBlt marker: the DC's pen and brush as they are.
int Record(CVtFile*, VtRecord* record, DWORD_PTR user) {
    Seen& seen = *reinterpret_cast<Seen*>(user);
    if (record->opcode != VTOP_PATBLT) return 1;
    HGDIOBJ pen = GetCurrentObject(seen.dc, OBJ_PEN);
    Pen ext{};
    LOGPEN plain{};
    if (GetObjectType(pen) == OBJ_EXTPEN) {
        GetObject(pen, sizeof ext, &ext);
    } else {
        GetObject(pen, sizeof plain, &plain);
        ext.head.elpPenStyle = plain.lopnStyle;
    }
    seen.pens.push_back(ext);
    LOGBRUSH brush{};
    GetObject(GetCurrentObject(seen.dc, OBJ_BRUSH), sizeof brush, &brush);
    seen.brushes.push_back(brush);
    return 2;  // the marker itself is skipped
}

void Marker(VtBuilder& b) { b.Record(VTOP_PATBLT, Payload().U8(0xAA).Rect(0, 0, 1, 1)); }

class RendererState : public orv::test::MachineTest {
protected:
    // Plays the page onto a 24-bit canvas at half scale (source 2 units per pixel).
    Seen Play(const std::vector<BYTE>& job) {
        RendererApi api;
        EXPECT_TRUE(api.Load());
        orv::test::TestMachine::WriteFile(machine.DriveC("state.vane"), std::string(job.begin(), job.end()));
        void* h = api.OpenFile("C:\\state.vane", FALSE, FALSE);
        EXPECT_NE(h, nullptr);
        MemoryCanvas canvas(2480, 3508);
        Seen seen;
        seen.dc = canvas.dc();
        api.SetCallback(h, 0, reinterpret_cast<void*>(&Record), reinterpret_cast<DWORD_PTR>(&seen));
        RECT dest{0, 0, 2480, 3508};
        EXPECT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
        api.CloseFile(h);
        return seen;
    }
};

TEST_F(RendererState, PensFollowDashCapJoinAndWidth) {
    // Played at half scale: 10 page units a dash bit are 5 pixels. The whole period of the
    // byte is the pen's style, dash first; a pen of one pixel is cosmetic.
    struct Case {
        BYTE dash, cap, join;
        WORD width;
        DWORD endCap, joinFlag, deviceWidth;
        std::vector<DWORD> style;  // empty: solid
    } cases[] = {
        {0x00, 0, 0, 10, PS_ENDCAP_ROUND, PS_JOIN_ROUND, 5, {}},
        {0x03, 1, 1, 10, PS_ENDCAP_SQUARE, PS_JOIN_BEVEL, 5, {30, 10}},
        {0x15, 2, 2, 40, PS_ENDCAP_FLAT, PS_JOIN_MITER, 20, {15, 5, 5, 5, 5, 5}},
        {0x1B, 0, 2, 1, 0, 0, 1, {15, 10, 5, 10}},  // at least one pixel, then cosmetic
        {0x55, 2, 0, 4, PS_ENDCAP_FLAT, PS_JOIN_ROUND, 2, {5, 5}},
        {0x0F, 0, 0, 4, PS_ENDCAP_ROUND, PS_JOIN_ROUND, 2, {20, 20}},
        {0x01, 0, 0, 4, PS_ENDCAP_ROUND, PS_JOIN_ROUND, 2, {35, 5}},
        {0x7F, 0, 0, 4, PS_ENDCAP_ROUND, PS_JOIN_ROUND, 2, {5, 35}},
        {0xC0, 0, 0, 4, PS_ENDCAP_ROUND, PS_JOIN_ROUND, 2, {30, 10}},  // gap first: the bits wrap
    };
    Seen seen = Play(OnePageJob([&](VtBuilder& b) {
        for (const Case& c : cases) {
            b.StateDelta(VT_STATE_LINECAP | VT_STATE_LINEJOIN | VT_STATE_PENWIDTH | VT_STATE_PENCOLOR | VT_STATE_DASH,
                         Payload().U8(c.cap).U8(c.join).U16(c.width).U32(VT_COLOR_RGB | 0x123456).U8(c.dash));
            Marker(b);
        }
        b.StateDelta(VT_STATE_DASH, Payload().U8(0xFF));
        Marker(b);
    }));
    ASSERT_EQ(seen.pens.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const EXTLOGPEN& p = seen.pens[i].head;
        SCOPED_TRACE("dash byte " + std::to_string(c.dash));
        EXPECT_EQ(p.elpPenStyle & PS_STYLE_MASK, c.style.empty() ? DWORD(PS_SOLID) : DWORD(PS_USERSTYLE));
        EXPECT_EQ(p.elpPenStyle & PS_TYPE_MASK, c.deviceWidth == 1 ? DWORD(PS_COSMETIC) : DWORD(PS_GEOMETRIC));
        EXPECT_EQ(p.elpPenStyle & PS_ENDCAP_MASK, c.endCap);
        EXPECT_EQ(p.elpPenStyle & PS_JOIN_MASK, c.joinFlag);
        EXPECT_EQ(p.elpWidth, c.deviceWidth);
        EXPECT_EQ(p.elpColor, 0x123456u);
        const auto* entries = reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(&p) +
                                                             offsetof(EXTLOGPEN, elpStyleEntry));
        EXPECT_EQ(std::vector<DWORD>(entries, entries + std::min<DWORD>(p.elpNumEntries, 16)), c.style);
    }
    EXPECT_EQ(seen.pens.back().head.elpPenStyle & PS_STYLE_MASK, static_cast<DWORD>(PS_NULL));
}

TEST_F(RendererState, BrushKindsFollowTheColourReference) {
    Seen seen = Play(OnePageJob([&](VtBuilder& b) {
        b.Record(VTOP_BRUSH, Payload().U32(7).U32(BS_HATCHED).U32(0x0000FF).U32(HS_CROSS).U32(0x00FF00));
        const DWORD refs[] = {VT_COLOR_STOCK | 2, VT_COLOR_STOCK | 5, VT_COLOR_RGB | 0xABCDEF, 7, 0x12345};
        for (DWORD ref : refs) {
            b.StateDelta(VT_STATE_BRUSH, Payload().U32(ref));
            Marker(b);
        }
    }));
    ASSERT_EQ(seen.brushes.size(), 5u);
    EXPECT_EQ(seen.brushes[0].lbStyle, static_cast<UINT>(BS_SOLID));  // stock grey
    EXPECT_EQ(seen.brushes[0].lbColor, 0x808080u);
    EXPECT_EQ(seen.brushes[1].lbStyle, static_cast<UINT>(BS_NULL));
    EXPECT_EQ(seen.brushes[2].lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(seen.brushes[2].lbColor, 0xABCDEFu);
    EXPECT_EQ(seen.brushes[3].lbStyle, static_cast<UINT>(BS_HATCHED));
    EXPECT_EQ(seen.brushes[3].lbColor, 0x0000FFu);
    EXPECT_EQ(seen.brushes[3].lbHatch, static_cast<ULONG_PTR>(HS_CROSS));
    EXPECT_EQ(seen.brushes[4].lbColor, 0xFFFFFFu);  // an unknown brush: the white stock brush
}

}  // namespace
